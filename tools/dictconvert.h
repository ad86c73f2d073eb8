#pragma once
// Dictionary converter: turns Festival's syllabified CMU dictionary (cmudict-0.4.out, one
// entry a line: ("hello" nil (((hh ax) 0) ((l ow) 1)))) into the file the pronouncing
// dictionary loads (HELLO  HH AH0 - L OW1): words in upper case, the first entry of a word
// only, each syllable's stress digit on its vowel, lines sorted by byte value. Only entries
// that the loader accepts and that pass the syllable check are written.
#include <cstdint>
#include <string>
#include <string_view>

namespace varnelo {

struct DictConvertResult {
    std::string text;              // the dictionary file
    int32_t sourceEntries = 0;     // entry lines of the source
    int32_t words = 0;             // lines written
    int32_t duplicates = 0;        // later entries of a word already written
    int32_t malformed = 0;         // entry lines that could not be read
    int32_t unusableWords = 0;     // words holding characters that no lyric word keeps
    int32_t unknownPhonemes = 0;   // a phoneme the inventory lacks
    int32_t noVowel = 0;           // no vowel in the whole word
    int32_t runTogether = 0;       // phonemes that read back as another phoneme (N G as NG)
    int32_t mergedSyllables = 0;   // syllables without a vowel, joined to a neighbour
    int32_t leftOut = 0;           // words the bundled dictionary leaves out on purpose
};

DictConvertResult dictConvert(std::string_view source);

// One line of counts for the converter's report.
std::string dictConvertSummary(const DictConvertResult& result);

// A source larger than this is refused (Festival's file is about 10 MB).
inline constexpr size_t DICT_CONVERT_MAX_SOURCE = size_t{256} << 20;

// The converter's whole run: reads the source file, converts it and writes the output,
// which is put in place only when complete (an earlier file stays as it was on any
// failure). Returns 0 with the summary in report, or 1 with the message: a source that is a
// folder, a device or a pipe, too large, without a single entry, the same file as the
// output, an output that cannot be written (with the reason). Throws nothing.
int dictConvertFiles(const std::string& source, const std::string& output, std::string& report);

}  // namespace varnelo
