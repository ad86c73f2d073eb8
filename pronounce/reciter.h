#pragma once
// RECITER letter-to-sound engine: walks a framed word left to right, applying at each
// position the first rule of the table whose letters and contexts fit, and writing the
// rule's letter-by-letter aligned output; then restores the word's syllable breaks.
#include <string>
#include <string_view>

#include "pronounce/reciter_rules.h"

namespace varnelo {

bool isVowelLetter(char c);
bool isConsonantLetter(char c);

// framed: a blank, the word's letters and apostrophes, a blank.
std::string reciterTranslate(std::string_view framed);
bool reciterMatchLeft(const ReciterRule& rule, std::string_view text, int position);
bool reciterMatchRight(const ReciterRule& rule, std::string_view text, int position);
// aligned: the translation without its first character and its last two; word: the
// normalised word with its hyphens.
std::string reciterHyphenate(std::string_view aligned, std::string_view word);

}  // namespace varnelo
