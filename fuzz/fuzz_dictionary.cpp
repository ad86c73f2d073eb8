// The dictionary loader on arbitrary text, checked against a plain line-by-line reading of
// the file format, and lookups of words drawn from the input: every word loaded must be
// found, and words cut from the text, with and without hyphens, must not upset the search.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pronounce/dictionary.h"

using namespace varnelo;

namespace {

struct Expected {
    std::vector<std::string_view> words;
    std::vector<std::string_view> pronunciations;
    bool tooLong = false;
    bool unsorted = false;
};

// The format read the plain way: one line at a time, the entry ending at a carriage
// return or a zero byte; a UTF-8 byte order mark at the start is passed over. A word begins
// with a capital or, with apostrophes, with an apostrophe and a capital.
Expected readPlainly(std::string_view text, bool apostrophes) {
    Expected expected;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t at = 0;
    while (at < text.size()) {
        size_t feed = text.find('\n', at);
        const size_t end = feed == std::string_view::npos ? text.size() : feed;
        const std::string_view line = text.substr(at, end - at);
        at = feed == std::string_view::npos ? text.size() : feed + 1;
        if (line.size() > DICT_LINE_MAX) {
            expected.tooLong = true;
            return expected;
        }
        const std::string_view entry = line.substr(0, line.find_first_of(std::string_view("\r\0", 2)));
        const size_t first = apostrophes && !entry.empty() && entry[0] == '\'' ? 1 : 0;
        if (entry.size() <= first || entry[first] < 'A' || entry[first] > 'Z') continue;
        if (entry.find_first_of("(#") != std::string_view::npos) continue;
        const size_t blank = entry.find(' ');
        const std::string_view word = entry.substr(0, blank);
        if (word.find('-') != std::string_view::npos) continue;
        if (!expected.words.empty() && word < expected.words.back()) {
            expected.unsorted = true;
            return expected;
        }
        expected.words.push_back(word);
        expected.pronunciations.push_back(blank == std::string_view::npos ? word : entry.substr(blank + 1));
    }
    return expected;
}

std::string spelt(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == ' ') continue;
        out.push_back(raw[i]);
        if ((raw[i] == 'H' || raw[i] == 'J') && i + 1 < raw.size() && raw[i + 1] == 'H') ++i;
    }
    return out;
}

// What a scanner makes of the text: its refusal, or its words and pronunciations.
std::string loadedWith(std::string_view text, DictScanner scanner, DictWordStart start) {
    Dictionary dictionary;
    try {
        dictLoadText(dictionary, text, "fuzz.txt", scanner, start);
    } catch (const FatalError& error) {
        return error.what();
    }
    std::string loaded;
    for (size_t i = 0; i < dictionary.dictWords.size(); ++i) {
        loaded += std::string(dictionary.dictWords[i]) + '\n' + dictPronunciation(dictionary, i) + '\n';
    }
    return loaded;
}

// One way of reading the text, checked against the plain reading.
void checkReading(std::string_view text, DictWordStart start) {
    const Expected expected = readPlainly(text, start == DictWordStart::capitalOrApostrophe);
    // The vector scanners and the byte-by-byte one read every text alike.
    const std::string best = loadedWith(text, DictScanner::best, start);
    if (loadedWith(text, DictScanner::sse2, start) != best || loadedWith(text, DictScanner::plain, start) != best) {
        fuzz::fuzzFail("the scanners read the text differently");
    }
    Dictionary dictionary;
    try {
        dictLoadText(dictionary, text, "fuzz.txt", DictScanner::best, start);
    } catch (const FatalError& error) {
        fuzz::fuzzCheckMessage(error);
        if (!expected.tooLong && !expected.unsorted) fuzz::fuzzFail("a readable dictionary was refused");
        return;
    }
    if (expected.tooLong || expected.unsorted) fuzz::fuzzFail("a dictionary that breaks the limits was loaded");
    if (dictionary.dictWords.size() != expected.words.size()) fuzz::fuzzFail("a different number of entries");
    for (size_t i = 0; i < expected.words.size(); ++i) {
        if (dictionary.dictWords[i] != expected.words[i]) fuzz::fuzzFail("a different word");
        if (dictPronunciation(dictionary, i) != (expected.pronunciations[i].data() == expected.words[i].data()
                                                      ? std::string(expected.words[i])
                                                      : spelt(expected.pronunciations[i]))) {
            fuzz::fuzzFail("a different pronunciation");
        }
        // Every word of a sorted dictionary is found, with one of the pronunciations of its
        // word (a word may be there twice).
        const std::optional<std::string> found = dictSearch(dictionary, expected.words[i]);
        if (!found) fuzz::fuzzFail("a loaded word is not found");
        size_t first = i;
        while (first > 0 && expected.words[first - 1] == expected.words[i]) --first;
        bool matches = false;
        for (size_t j = first; j < expected.words.size() && expected.words[j] == expected.words[i] && !matches; ++j) {
            matches = dictPronunciation(dictionary, j) == *found;
        }
        if (!matches) fuzz::fuzzFail("a word found with another word's pronunciation");
        // With a hyphen inside, the word is found only by a pronunciation of two syllables.
        if (expected.words[i].size() >= 2) {
            std::string split(expected.words[i]);
            split.insert(1, "-");
            const std::optional<std::string> lookedUp = dictLookup(dictionary, split);
            if (lookedUp && std::count(lookedUp->begin(), lookedUp->end(), '-') != 1) {
                fuzz::fuzzFail("a lookup accepted the wrong syllable count");
            }
        }
    }
    // Pieces of the input as keys: whatever they are, the search answers.
    for (size_t at = 0; at < text.size(); at += 7) {
        const std::string_view key = text.substr(at, 1 + static_cast<unsigned char>(text[at]) % 16);
        (void)dictSearch(dictionary, key);
        (void)dictLookup(dictionary, key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::fuzzText(data, size);
    checkReading(text, DictWordStart::capital);
    checkReading(text, DictWordStart::capitalOrApostrophe);
    return 0;
}
