#pragma once
// Word pronunciation: a lyric word (hyphens between its syllables) becomes a phoneme
// string cut into the same syllables, from explicit "@" phonemes, the dictionary or the
// letter-to-sound rules, and is checked against the inventory before it is used.
#include <string>
#include <string_view>

#include "pronounce/dictionary.h"

namespace varnelo {

std::string wordPronounce(const Dictionary& dictionary, std::string_view word);
std::string wordNormalize(std::string_view word);
void removeChar(std::string& text, char c);
// Returns when every token is an inventory name and every syllable holds a vowel;
// otherwise ends the run naming the word.
void checkPronunciation(std::string_view phonemes, std::string_view word);
// Length of the token at the start of text, read greedily three, two, then one
// character at a time (a trailing stress digit included); 0 when none is found.
// index receives the phoneme's index.
int readPhonemeToken(std::string_view text, int32_t& index);

}  // namespace varnelo
