#pragma once
// Pronouncing dictionary: a sorted text file of words with their syllabified phonemes
// ("HELLO  HH AH0 - L OW1"), loaded once into two parallel lists and searched by binary
// search. A lookup is accepted only when its syllable count matches the lyric word's.
// The lists point into the file's text, kept whole: loading finds the entry lines and
// their words in one vectorised pass, and a pronunciation is spelt out (blanks dropped,
// HH and JH written H and J) only when a lookup finds it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "driver/memory.h"

namespace varnelo {

struct Dictionary {
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;  // the lists point into dictText
    Dictionary& operator=(const Dictionary&) = delete;
    Dictionary(Dictionary&&) = default;
    Dictionary& operator=(Dictionary&&) = default;

    std::unique_ptr<MappedFile> dictMapping;  // the file, mapped into memory
    std::vector<char> dictText;               // or its text as read
    std::vector<std::string_view> dictWords;  // the words, in file order
    // The pronunciation of the word at the same index as the file writes it; for a line
    // without a blank, the word itself (the same view).
    std::vector<std::string_view> dictPronunciations;
    int32_t dictLoaded = 0;
};

// No dictionary may be larger than this, nor hold a line longer than this (line feed not
// counted).
inline constexpr size_t DICT_MAX_BYTES = size_t{64} << 20;
inline constexpr size_t DICT_LINE_MAX = 4096;

// Loads the file at path; a file that cannot be opened leaves the dictionary empty and
// not loaded (no error). A file over the limits above, or whose words are not in byte
// order, ends the run naming the file and the line.
void dictLoad(Dictionary& dictionary, const std::string& path);
// The same on a text already in memory; name stands for the file in messages.
void dictLoadText(Dictionary& dictionary, std::string_view text, const std::string& name = "dictionary");
// The stored pronunciation of key, or nothing.
std::optional<std::string> dictSearch(const Dictionary& dictionary, std::string_view key);
// The pronunciation at index as the loader stores it: blanks dropped, HH and JH as H and J.
std::string dictPronunciation(const Dictionary& dictionary, size_t index);
// A copy of the pronunciation of a normalised word (hyphens between syllables), when
// found with the same number of syllables.
std::optional<std::string> dictLookup(const Dictionary& dictionary, std::string_view word);

}  // namespace varnelo
