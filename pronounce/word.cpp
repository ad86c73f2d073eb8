#include "pronounce/word.h"

namespace varnelo {

std::string wordPronounce(const Dictionary&, std::string_view) { return {}; }
std::string wordNormalize(std::string_view) { return {}; }
void removeChar(std::string&, char) {}
void checkPronunciation(std::string_view, std::string_view) {}
int readPhonemeToken(std::string_view, int32_t&) { return 0; }

}  // namespace varnelo
