#pragma once
// Pronouncing dictionary: a sorted text file of words with their syllabified phonemes
// ("HELLO  HH AH0 - L OW1"), loaded once and searched by binary search. A lookup is
// accepted only when its syllable count matches the lyric word's.
// The file's text is kept whole and the index holds only where each entry line starts,
// two bytes an entry, and the file is read into memory whole (never mapped: a file changed
// while a run reads it cannot pull its text away). The word runs from there to the first blank, the pronunciation from
// that blank to the end of the entry. Loading takes the text 4 KiB at a time: it finds the
// line feeds 64 bytes at once, then settles each line on bit masks of its first 32 or 64
// bytes, and checks the byte order on the first sixteen bytes of each word. A
// pronunciation is spelt out (blanks dropped, HH and JH written H and J) only when a
// lookup finds it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/large_buffer.h"


namespace varnelo {

// The words of the dictionary, in file order. The text is cut into pages of 64 KiB; entry
// i starts at offsets[i] in the last page p with pageFirst[p] <= i, so an entry costs two
// bytes of index.
struct DictWordList {
    static constexpr unsigned PAGE_SHIFT = 16;

    const char* text = nullptr;             // the dictionary's text, followed by zero bytes
    std::unique_ptr<uint16_t[]> offsets;    // of each entry line, in its page
    std::unique_ptr<uint32_t[]> pageFirst;  // the first entry of each page, or of a later one
    size_t pages = 0;
    size_t count = 0;

    size_t size() const { return count; }
    // Where entry index starts in text.
    size_t start(size_t index) const;
    // The word of entry index: up to its first blank, or the end of its entry.
    std::string_view operator[](size_t index) const;
};

// The pronunciations of the dictionary, at the same index as their words: the text after
// each word's blank, spelt out as dictPronunciation spells it when one is asked for.
struct DictPronunciationList {
    const DictWordList* words = nullptr;

    size_t size() const { return words ? words->size() : 0; }
    std::string operator[](size_t index) const;
};

struct Dictionary {
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;  // dictWords points into the text
    Dictionary& operator=(const Dictionary&) = delete;
    Dictionary(Dictionary&& other) noexcept { *this = std::move(other); }
    Dictionary& operator=(Dictionary&& other) noexcept {
        dictText = std::move(other.dictText);
        dictWords = std::move(other.dictWords);
        dictLoaded = other.dictLoaded;
        return *this;
    }

    LargeBuffer<char> dictText;  // the file's text as read, followed by zero bytes
    DictWordList dictWords;                   // each entry's word; its pronunciation follows it
    DictPronunciationList dictPronunciations{&dictWords};
    int32_t dictLoaded = 0;
};

// No dictionary may be larger than this, nor hold a line longer than this (line feed not
// counted).
inline constexpr size_t DICT_MAX_BYTES = size_t{64} << 20;
inline constexpr size_t DICT_LINE_MAX = 4096;

// Loads the file at path and returns 0; a file that cannot be opened or read (none, a
// folder) leaves the dictionary empty and not loaded and returns the system's error number,
// which the caller may report. A file over the limits above, or whose words are not in byte
// order, ends the run naming the file and the line. A UTF-8 byte order mark at the start
// is passed over.
//
// Which lines hold an entry: capital, those whose word begins with a capital (every other
// line is passed over, those beginning with an apostrophe too); capitalOrApostrophe, also
// those whose word begins with an apostrophe and a capital ('TIS, 'TWAS), which a lyric
// sung outside --strict may look up. The lines so added sort before every word of capitals.
enum class DictWordStart { capital, capitalOrApostrophe };
int dictLoad(Dictionary& dictionary, const std::string& path, DictWordStart wordStart = DictWordStart::capital);
// How the loader scans the text: with the widest vectors this processor has, with 16-byte
// vectors, or byte by byte. Each reads every text the same way.
enum class DictScanner { best, sse2, plain };
// The same on a text already in memory; name stands for the file in messages.
void dictLoadText(Dictionary& dictionary, std::string_view text, const std::string& name = "dictionary",
                  DictScanner scanner = DictScanner::best, DictWordStart wordStart = DictWordStart::capital);
// True when an entry can be found by a lyric: a word of capitals and apostrophes, a blank,
// a pronunciation. A file in a form the loader cannot use (lower-case words, tabs, UTF-16,
// not text at all) has none.
bool dictHasUsableEntry(const Dictionary& dictionary);
// The stored pronunciation of key, or nothing.
std::optional<std::string> dictSearch(const Dictionary& dictionary, std::string_view key);
// The pronunciation at index as the loader stores it: blanks dropped, HH and JH as H and J;
// for a line without a blank, the word itself.
std::string dictPronunciation(const Dictionary& dictionary, size_t index);
// A copy of the pronunciation of a normalised word (hyphens between syllables), when
// found with the same number of syllables.
std::optional<std::string> dictLookup(const Dictionary& dictionary, std::string_view word);

}  // namespace varnelo
