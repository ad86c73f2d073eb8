#pragma once
// Pronouncing dictionary: a sorted text file of words with their syllabified phonemes
// ("HELLO  HH AH0 - L OW1"), loaded once into two parallel lists and searched by binary
// search. A lookup is accepted only when its syllable count matches the lyric word's.
// The entries' texts lie one after another in one buffer that the lists point into, so a
// dictionary of a hundred thousand words loads in one pass with two allocations.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

namespace varnelo {

struct Dictionary {
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;  // the lists point into dictText
    Dictionary& operator=(const Dictionary&) = delete;
    Dictionary(Dictionary&&) = default;
    Dictionary& operator=(Dictionary&&) = default;

    std::vector<char> dictText;                       // every entry's word and pronunciation
    std::vector<std::string_view> dictWords;          // the words, in file order
    std::vector<std::string_view> dictPronunciations;  // the pronunciation of the word at the same index
    int32_t dictLoaded = 0;
};

// Loads the file at path; a file that cannot be opened leaves the dictionary empty and
// not loaded (no error).
void dictLoad(Dictionary& dictionary, const std::string& path);
// The same on a text already in memory.
void dictLoadText(Dictionary& dictionary, std::string_view text);
// The stored pronunciation of key, or nothing; it lives as long as the dictionary.
std::optional<std::string_view> dictSearch(const Dictionary& dictionary, std::string_view key);
// A copy of the pronunciation of a normalised word (hyphens between syllables), when
// found with the same number of syllables.
std::optional<std::string> dictLookup(const Dictionary& dictionary, std::string_view word);

}  // namespace varnelo
