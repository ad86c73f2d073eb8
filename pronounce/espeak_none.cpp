// The build without espeak-ng (-DVARNELO_ESPEAK=OFF): it knows no language, so lyrics are
// English only and an English word that the dictionary and the letter-to-sound rules
// cannot sing has no last fallback.
#include "pronounce/espeak.h"

namespace varnelo {

std::optional<std::string> espeakTranscribe(std::string_view, std::string_view) { return std::nullopt; }

bool espeakKnowsLanguage(std::string_view) { return false; }

bool espeakStarted() { return false; }

}  // namespace varnelo
