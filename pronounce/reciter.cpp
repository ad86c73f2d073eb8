#include "pronounce/reciter.h"

namespace varnelo {

bool isVowelLetter(char) { return false; }
bool isConsonantLetter(char) { return false; }
std::string reciterTranslate(std::string_view) { return {}; }
bool reciterMatchLeft(const ReciterRule&, std::string_view, int) { return false; }
bool reciterMatchRight(const ReciterRule&, std::string_view, int) { return false; }
std::string reciterHyphenate(std::string_view, std::string_view) { return {}; }

}  // namespace varnelo
