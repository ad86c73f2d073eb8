#include "pronounce/dictionary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::TempDir;
using test::writeFile;

struct Entry {
    std::string word;
    std::string pronunciation;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.word << " / " << entry.pronunciation; }

std::vector<Entry> entries(const Dictionary& dictionary) {
    std::vector<Entry> list;
    for (size_t i = 0; i < dictionary.dictWords.size(); ++i) {
        list.push_back({std::string(dictionary.dictWords[i]), dictPronunciation(dictionary, i)});
    }
    return list;
}

TEST(Dictionary, LineRules) {
    struct Case {
        const char* line;
        bool loaded;
        const char* word;
        const char* pronunciation;
    } cases[] = {
        {"HELLO  HH AH0 - L OW1\n", true, "HELLO", "HAH0-LOW1"},
        {"JOHN  JH AA1 N\n", true, "JOHN", "JAA1N"},
        {"CHEW  CH UW1\n", true, "CHEW", "CHUW1"},
        {"SHH  SH HH\n", true, "SHH", "SHH"},  // the H of SH is copied; HH after it becomes H
        {"HAHA  HH AA1 -   HH AA2\n", true, "HAHA", "HAA1-HAA2"},
        {"WHY  W AY1\r\n", true, "WHY", "WAY1"},
        {"WHY  W AY1\r(2) ignored\n", true, "WHY", "WAY1"},  // a carriage return ends the entry at once
        {"LAST  L AE1 S T", true, "LAST", "LAE1ST"},        // no line feed at the end of the file
        {"NOBLANK\n", true, "NOBLANK", "NOBLANK"},
        {"A1B  EY1\n", true, "A1B", "EY1"},              // only the first character is tested
        {"HIGH-FIVE  HH AY1\n", false, "", ""},           // a hyphen in the word
        {"HELLO(2)  HH EH0 - L OW1\n", false, "", ""},
        {"TOMATO  T AX0 - M EY1 - T OW2 (US)\n", false, "", ""},  // "(" anywhere
        {"SHARP  SH AA1 R P # sharp\n", false, "", ""},
        {"hello  HH AH0 - L OW1\n", false, "", ""},
        {"1ST  F ER1 S T\n", false, "", ""},
        {"'TIS  T IH1 Z\n", false, "", ""},
        {" HELLO  HH AH0\n", false, "", ""},
        {";;; comment\n", false, "", ""},
        {"\n", false, "", ""},
        {"\r\n", false, "", ""},
    };
    for (const Case& c : cases) {
        Dictionary dictionary;
        dictLoadText(dictionary, c.line);
        EXPECT_EQ(dictionary.dictLoaded, 1);
        std::vector<Entry> expected;
        if (c.loaded) expected.push_back({c.word, c.pronunciation});
        EXPECT_EQ(entries(dictionary), expected) << c.line;
    }
}

TEST(Dictionary, AWordMayBeginWithAnApostropheOutsideStrict) {
    // Whether each line loads where words begin with a capital, and where they may also
    // begin with an apostrophe and a capital; every scanner reads them alike.
    const std::string longWord = "'" + std::string(70, 'L');
    struct Case {
        std::string line;
        bool byCapital;
        bool byApostrophe;
        std::string word;
        std::string pronunciation;
    } cases[] = {
        {"'TIS  T IH1 Z\n", false, true, "'TIS", "TIH1Z"},
        {"'TWAS  T W AH1 Z\r\n", false, true, "'TWAS", "TWAH1Z"},
        {"'EM\n", false, true, "'EM", "'EM"},
        {longWord + "  K\n", false, true, longWord, "K"},      // longer than the scanners' window
        {"'T(2)  T\n", false, false, "", ""},
        {"'T-IS  T\n", false, false, "", ""},
        {"'tis  T IH1 Z\n", false, false, "", ""},
        {"''TIS  T\n", false, false, "", ""},
        {"'  T\n", false, false, "", ""},
        {"'\n", false, false, "", ""},
        {"TIS'  T IH1 Z\n", true, true, "TIS'", "TIH1Z"},
    };
    for (const Case& c : cases) {
        for (const DictWordStart start : {DictWordStart::capital, DictWordStart::capitalOrApostrophe}) {
            const bool loaded = start == DictWordStart::capital ? c.byCapital : c.byApostrophe;
            for (const DictScanner scanner : {DictScanner::best, DictScanner::sse2, DictScanner::plain}) {
                Dictionary dictionary;
                dictLoadText(dictionary, c.line + "ZZ  Z\n", "dictionary", scanner, start);
                std::vector<Entry> expected;
                if (loaded) expected.push_back({c.word, c.pronunciation});
                expected.push_back({"ZZ", "Z"});
                EXPECT_EQ(entries(dictionary), expected) << c.line << " " << static_cast<int>(start);
            }
        }
    }
    // They sort before the words of capitals like any other.
    Dictionary unsorted;
    EXPECT_FATAL(dictLoadText(unsorted, "A  AX0\n'TIS  T IH1 Z\n", "d.txt", DictScanner::best,
                              DictWordStart::capitalOrApostrophe),
                 "The dictionary 'd.txt' is not sorted: line 2, ''TIS', comes after 'A'");
}

TEST(Dictionary, FileLoadsInOrderSkippingRejectedLines) {
    Dictionary dictionary;
    dictLoadText(dictionary,
                 ";;; a comment\n"
                 "ABLE  EY1 - B AX0 L\n"
                 "ABLE(2)  EY1 - B L\n"
                 "\n"
                 "BAKER  B EY1 - K ER0\r\n"
                 "X-RAY  EH1 K S - R EY2\n"
                 "ZOO  Z UW1");
    EXPECT_EQ(entries(dictionary), (std::vector<Entry>{{"ABLE", "EY1-BAX0L"}, {"BAKER", "BEY1-KER0"}, {"ZOO", "ZUW1"}}));
}

TEST(Dictionary, LongLinesAreReadWhole) {
    // Longer than the 1024-byte line buffer of old: the line is one entry, not two.
    const std::string word = "A" + std::string(1500, 'B');
    const std::string phonemes(1200, 'K');
    Dictionary dictionary;
    dictLoadText(dictionary, word + "  " + phonemes + "\nNEXT  N EH1 K S T\n" + std::string(1100, 'Q') + "(2)  K\n");
    EXPECT_EQ(entries(dictionary), (std::vector<Entry>{{word, phonemes}, {"NEXT", "NEH1KST"}}));
}

TEST(Dictionary, LoadsFromAFile) {
    TempDir dir;
    writeFile(dir.path() / "dict.txt", "HELLO  HH AH0 - L OW1\nWORLD  W ER1 L D\n");
    Dictionary dictionary;
    dictLoad(dictionary, dir.file("dict.txt"));
    EXPECT_EQ(dictionary.dictLoaded, 1);
    EXPECT_EQ(entries(dictionary), (std::vector<Entry>{{"HELLO", "HAH0-LOW1"}, {"WORLD", "WER1LD"}}));

    // A missing file is no error: the dictionary is empty and not loaded, even after a load,
    // and the caller learns why.
    EXPECT_EQ(dictLoad(dictionary, dir.file("none.txt")), ENOENT);
    EXPECT_EQ(dictionary.dictLoaded, 0);
    EXPECT_EQ(dictionary.dictWords.size(), 0u);
    EXPECT_EQ(dictLookup(dictionary, "HELLO"), std::nullopt);

    // So is a folder given as the dictionary.
    EXPECT_EQ(dictLoad(dictionary, dir.path().string()), EISDIR);
    EXPECT_EQ(dictionary.dictLoaded, 0);

    // An empty file is loaded and holds nothing.
    writeFile(dir.path() / "empty.txt", "");
    EXPECT_EQ(dictLoad(dictionary, dir.file("empty.txt")), 0);
    EXPECT_EQ(dictionary.dictLoaded, 1);
    EXPECT_EQ(dictSearch(dictionary, "HELLO"), std::nullopt);
}

TEST(Dictionary, AFileOnlyUsableWithEntriesALyricCanFind) {
    struct Case {
        std::string text;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"HELLO  HH AH0 - L OW1\n", true},
        {"DON'T  D OW1 N T\n", true},
        {"", false},
        {";;; a comment only\n", false},
        {"hello  hh ah0\nworld  w er1 l d\n", false},  // lower case
        {"HELLO\tHH AH0 - L OW1\n", false},             // a tab, not a blank
        {"HELLO\n", false},                              // no pronunciation
        {std::string("\xFF\xFEH\0E\0L\0L\0O\0 \0 \0H\0H\0\n\0", 22), false},  // UTF-16
        {"A42  EY1\nHELLO(1)  HH AH0\n", false},
        {"\xEF\xBB\xBFHELLO  HH AH0 - L OW1\n", true},  // the byte order mark is passed over
    };
    for (const Case& c : cases) {
        Dictionary dictionary;
        dictLoadText(dictionary, c.text);
        EXPECT_EQ(dictHasUsableEntry(dictionary), c.usable) << c.text;
    }
    Dictionary marked;
    dictLoadText(marked, "\xEF\xBB\xBF" "ABOUT  AH0 - B AW1 T\nHELLO  HH AH0 - L OW1\n");
    EXPECT_EQ(entries(marked), (std::vector<Entry>{{"ABOUT", "AH0-BAW1T"}, {"HELLO", "HAH0-LOW1"}}));
}

TEST(Dictionary, SearchFindsEveryEntryOfEverySize) {
    // Byte order: a word that begins another comes first; bytes above 127 sort after letters.
    const std::vector<std::string> sorted = {"A", "AB", "ABC", "B", "BA", "C", "CAT", "D", "DOG", "E",
                                             "F", "G", "H", "HELL", "HELLO", "I", "J", "K", "Z", "Z\xC9T"};
    for (size_t n = 0; n <= sorted.size(); ++n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += sorted[i] + "  P" + std::to_string(i) + "\n";
        Dictionary dictionary;
        dictLoadText(dictionary, text);
        ASSERT_EQ(dictionary.dictWords.size(), n);
        for (size_t i = 0; i < n; ++i) {
            const std::optional<std::string> found = dictSearch(dictionary, sorted[i]);
            ASSERT_NE(found, std::nullopt) << sorted[i] << " in " << n;
            EXPECT_EQ(*found, "P" + std::to_string(i));
        }
        for (const char* missing : {"", "0", "AA", "HE", "HELLOS", "ZZ", "\xFF"}) {
            EXPECT_EQ(dictSearch(dictionary, missing), std::nullopt) << missing << " in " << n;
        }
    }
}

TEST(Dictionary, LookupNeedsTheSameSyllableCount) {
    Dictionary dictionary;
    EXPECT_EQ(dictLookup(dictionary, "HELLO"), std::nullopt);  // nothing loaded
    dictLoadText(dictionary, "DON'T  D OW1 N T\nHELLO  HH AH0 - L OW1\n");
    struct Case {
        const char* word;
        std::optional<std::string> pronunciation;
    } cases[] = {
        {"HEL-LO", "HAH0-LOW1"}, {"HELLO", std::nullopt}, {"HE-LL-O", std::nullopt}, {"-HELLO", "HAH0-LOW1"},
        {"DON'T", "DOW1NT"},     {"DONT", std::nullopt},  {"hello", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dictLookup(dictionary, c.word), c.pronunciation) << c.word;
}

constexpr DictScanner SCANNERS[] = {DictScanner::best, DictScanner::sse2, DictScanner::plain};

TEST(Dictionary, LinesAcrossBlockSegmentAndPageBoundaries) {
    // Each line is placed to start at every offset from 70 bytes before a boundary of the
    // loader's 64-byte blocks, 4 KiB segments and 64 KiB index pages to just after it,
    // behind filler entries and a comment line that set the offset.
    struct Case {
        std::string line;
        bool loaded;
        std::string word;
        std::string pronunciation;
    } cases[] = {
        {"HELLO  HH AH0 - L OW1", true, "HELLO", "HAH0-LOW1"},
        {"NOBLANK", true, "NOBLANK", "NOBLANK"},
        {"WHY  W AY1\r(2)", true, "WHY", "WAY1"},
        {"HIGH-FIVE  HH AY1", false, "", ""},
        {"TOMATO  T AX0 - M EY1 - T OW2 (US)", false, "", ""},
        {"SHARP  SH AA1 R P # sharp", false, "", ""},
        {"M  " + std::string(40, 'K') + " # far", false, "", ""},                // a rejecting byte past 32
        {"WORDOFTHIRTYTWOLETTERSTOTHEBLANK  K", true, "WORDOFTHIRTYTWOLETTERSTOTHEBLANK", "K"},
        {"LONG-" + std::string(70, 'A') + "  K", false, "", ""},
        {"LONGER  " + std::string(90, 'K') + " - " + std::string(3, 'L'), true, "LONGER",
         std::string(90, 'K') + "-LLL"},
    };
    std::vector<size_t> offsets;
    for (size_t boundary : {size_t{64}, size_t{4096}, size_t{65536}}) {
        // Every offset around the smaller boundaries; around a page, a few of them.
        const size_t step = boundary > 4096 ? 23 : 1;
        for (size_t offset = boundary > 70 ? boundary - 70 : 1; offset <= boundary + 2; offset += step) {
            offsets.push_back(offset);
        }
        offsets.insert(offsets.end(), {boundary - 1, boundary, boundary + 1});
    }
    for (size_t offset : offsets) {
        // Lines of 6 bytes, and one more line of 1 to 6 to make up the rest.
        const size_t fillers = (offset - 1) / 6;
        std::string head = std::string(offset - 6 * fillers - 1, ';') + "\n";
        for (size_t i = 0; i < fillers; ++i) head += "AA  K\n";
        ASSERT_EQ(head.size(), offset);
        // After the line: more than a segment of lines, one last line without a line feed,
        // or nothing.
        struct Tail {
            std::string text;
            size_t entries;
        } tails[] = {{"\n", 700}, {"\nZZ  Z", 1}, {"", 0}};
        for (size_t i = 0; i < tails[0].entries; ++i) tails[0].text += "ZZ  Z\n";
        for (const Case& c : cases) {
            for (const Tail& tail : tails) {
                for (DictScanner scanner : SCANNERS) {
                    Dictionary dictionary;
                    dictLoadText(dictionary, head + c.line + tail.text, "dictionary", scanner);
                    const std::string where = c.line + " at " + std::to_string(offset) + " before " +
                                              std::to_string(tail.entries) + " entries, scanner " +
                                              std::to_string(static_cast<int>(scanner));
                    const size_t probe = c.loaded ? fillers : SIZE_MAX;
                    ASSERT_EQ(dictionary.dictWords.size(), fillers + (c.loaded ? 1 : 0) + tail.entries) << where;
                    for (size_t i = 0; i < dictionary.dictWords.size(); ++i) {
                        ASSERT_EQ(dictionary.dictWords[i], i < fillers ? "AA" : i == probe ? c.word : "ZZ")
                            << where << ", entry " << i;
                    }
                    if (c.loaded) {
                        EXPECT_EQ(dictPronunciation(dictionary, probe), c.pronunciation) << where;
                        EXPECT_EQ(dictSearch(dictionary, c.word), c.pronunciation) << where;
                    }
                    if (tail.entries > 0) {
                        EXPECT_EQ(dictSearch(dictionary, "ZZ"), "Z") << where;
                    }
                }
            }
        }
    }
}

TEST(Dictionary, ByteOrderIsCheckedOnWholeWords) {
    // The first eight and sixteen bytes decide most comparisons; these are the cases where
    // they cannot, or where a word ends before them.
    struct Case {
        const char* text;
        const char* message;  // null when the file is in order
    } cases[] = {
        {"ABCDEFGH  K\nABCDEFGHI  K\n", nullptr},
        {"ABCDEFGHI  K\nABCDEFGH  K\n", "line 2, 'ABCDEFGH', comes after 'ABCDEFGHI'"},
        {"ABCDEFGHIJKLMNOP  K\nABCDEFGHIJKLMNOPQ  K\n", nullptr},
        {"ABCDEFGHIJKLMNOPQ  K\nABCDEFGHIJKLMNOP  K\n", "line 2, 'ABCDEFGHIJKLMNOP', comes after 'ABCDEFGHIJKLMNOPQ'"},
        {"ABCDEFGHIJKLMNOPQRB  K\nABCDEFGHIJKLMNOPQRC  K\n", nullptr},
        {"ABCDEFGHIJKLMNOPQRC  K\nABCDEFGHIJKLMNOPQRB  K\n",
         "line 2, 'ABCDEFGHIJKLMNOPQRB', comes after 'ABCDEFGHIJKLMNOPQRC'"},
        {"ABCDEFGB  K\nABCDEFGA  K\n", "line 2, 'ABCDEFGA', comes after 'ABCDEFGB'"},
        {"SAME  K\nSAME  L\nSAME\n", nullptr},  // a word may come again
        {"AB  K\nA  K\n", "line 2, 'A', comes after 'AB'"},
        {"A  K\nA\x01  K\n", nullptr},  // a byte below the blank still sorts after the word's end
        {"ZZ  K\nZ\xC9  K\n", nullptr},  // bytes compare unsigned
        {"Z\xC9  K\nZZ  K\n", "line 2, 'ZZ', comes after 'Z\xC9'"},
        {"B  K\nA(2)  K\n;;; A\nC  K\n", nullptr},  // only entries count
        {"zz comment\nAPPLE  K\n", nullptr},  // nothing comes before the first entry
        {"B  K\n\nA  K\n", "line 3, 'A', comes after 'B'"},
        {"B  K\r\nB\rA\r\nA\n", "line 3, 'A', comes after 'B'"},
    };
    for (const Case& c : cases) {
        for (DictScanner scanner : SCANNERS) {
            Dictionary dictionary;
            if (c.message) {
                EXPECT_FATAL(dictLoadText(dictionary, c.text, "d.txt", scanner),
                             std::string("The dictionary 'd.txt' is not sorted: ") + c.message);
            } else {
                EXPECT_NO_THROW(dictLoadText(dictionary, c.text, "d.txt", scanner)) << c.text;
            }
        }
    }
}

TEST(Dictionary, BundledDictionaryLoadsQuickly) {
    Dictionary dictionary;
    auto start = std::chrono::steady_clock::now();
    dictLoad(dictionary, test::sourcePath("data/varnelo-dictionary.txt"));
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("load_ms", std::to_string(elapsed));
    ASSERT_EQ(dictionary.dictLoaded, 1);
    EXPECT_EQ(dictionary.dictWords.size(), 105720u);  // with the 65 contractions that begin with a letter
    for (size_t i = 1; i < dictionary.dictWords.size(); ++i) {
        ASSERT_LT(dictionary.dictWords[i - 1], dictionary.dictWords[i]) << i;
    }
    EXPECT_EQ(dictLookup(dictionary, "HEL-LO"), "HAX0-LOW1");
    EXPECT_EQ(dictLookup(dictionary, "LOVE"), "LAH1V");
    EXPECT_EQ(dictLookup(dictionary, "JOHN"), "JAA1N");
    EXPECT_EQ(dictLookup(dictionary, "BLOUIN"), "BLWIY1N");
    EXPECT_EQ(dictLookup(dictionary, "ZY-WIC-KI"), "ZIH0-WIH1-KIY0");
    EXPECT_EQ(dictLookup(dictionary, "A"), "AX0");  // the first line
    EXPECT_EQ(dictLookup(dictionary, "ZZZZ"), "ZIY1Z");  // the last line
    EXPECT_EQ(dictLookup(dictionary, "I'LL"), "AY1L");
    EXPECT_EQ(dictLookup(dictionary, "I'M"), "AY1M");
    EXPECT_EQ(dictLookup(dictionary, "O'ER"), "AO1R");
    EXPECT_EQ(dictLookup(dictionary, "COULD-N'T"), "KUH1-DAX0NT");
    // The words that begin with an apostrophe are there for a lyric outside --strict only.
    EXPECT_EQ(dictLookup(dictionary, "'TIS"), std::nullopt);
    Dictionary outsideStrict;
    dictLoad(outsideStrict, test::sourcePath("data/varnelo-dictionary.txt"), DictWordStart::capitalOrApostrophe);
    EXPECT_EQ(outsideStrict.dictWords.size(), 105736u);  // and the 16 of them
    EXPECT_EQ(dictLookup(outsideStrict, "'TIS"), "TIH1Z");
    EXPECT_EQ(dictLookup(outsideStrict, "'TWAS"), "TWAH1Z");
    EXPECT_EQ(dictLookup(outsideStrict, "A"), "AX0");
}

TEST(Dictionary, PronunciationsStandBesideTheirWordsAndSurviveAMove) {
    Dictionary dictionary;
    dictLoadText(dictionary, "HELLO  HH AH0 - L OW1\nOK\nWORLD  W ER1 L D\n");
    ASSERT_EQ(dictionary.dictPronunciations.size(), 3u);
    EXPECT_EQ(dictionary.dictPronunciations[0], "HAH0-LOW1");
    EXPECT_EQ(dictionary.dictPronunciations[1], "OK");
    Dictionary moved = std::move(dictionary);
    EXPECT_EQ(moved.dictWords[2], "WORLD");
    EXPECT_EQ(moved.dictPronunciations[2], "WER1LD");
}

}  // namespace
}  // namespace varnelo
