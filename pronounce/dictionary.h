#pragma once
// Pronouncing dictionary: a sorted text file of words with their syllabified phonemes
// ("HELLO  HH AH0 - L OW1"), loaded once into two parallel lists and searched by binary
// search. A lookup is accepted only when its syllable count matches the lyric word's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/grow.h"

namespace varnelo {

struct Dictionary {
    std::unique_ptr<GrowList<std::string>> dictWords = growCreate<std::string>();
    std::unique_ptr<GrowList<std::string>> dictPronunciations = growCreate<std::string>();
    int32_t dictLoaded = 0;
};

// Loads the file at path; a file that cannot be opened leaves the dictionary empty and
// not loaded (no error).
void dictLoad(Dictionary& dictionary, const std::string& path);
// The same on a text already in memory.
void dictLoadText(Dictionary& dictionary, std::string_view text);
// The stored pronunciation of key, or null; owned by the dictionary.
const std::string* dictSearch(const Dictionary& dictionary, std::string_view key);
// A copy of the pronunciation of a normalised word (hyphens between syllables), when
// found with the same number of syllables.
std::optional<std::string> dictLookup(const Dictionary& dictionary, std::string_view word);

}  // namespace varnelo
