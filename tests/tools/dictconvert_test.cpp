#include "tools/dictconvert.h"

#include <gtest/gtest.h>

#include "pronounce/dictionary.h"

namespace varnelo {
namespace {

TEST(DictConvert, ConvertsASmallSource) {
    const char* const source =
        "MNCL\n"
        "(\"hello\" nil (((hh ax) 0) ((l ow) 1)))\n"
        "(\"a\" dt (((ax) 0)))\n"
        "(\"a\" n (((ey) 1)))\n"                                    // a later entry of A
        "(\"judge\" nil (((jh ah jh) 1)))\n"
        "(\"Awol\" n (((ey) 1) ((w ao l) 0)))\n"
        "(\"blouin\" nil (((b l) 0) ((w iy n) 1)))\n"              // a syllable without a vowel
        "(\"ogn\" nil (((aa g) 1) ((n) 0)))\n"                     // the same at the end
        "(\"hmmm\" nil (((hh m) 0)))\n"                            // no vowel at all
        "(\"junge\" nil (((jh ah n g) 1)))\n"                      // N G would read back as NG
        "(\"qxz\" nil (((k x z) 1)))\n"                            // X is no phoneme
        "(\"x-ray\" nil (((eh k s) 1) ((r ey) 0)))\n"              // the loader refuses the hyphen
        "(\"broken\" nil (((b r ow) 1)\n"
        "\n";
    const DictConvertResult result = dictConvert(source);
    EXPECT_EQ(result.text,
              "A  AX0\n"
              "AWOL  EY1 - W AO0 L\n"
              "BLOUIN  B L W IY1 N\n"
              "HELLO  HH AX0 - L OW1\n"
              "JUDGE  JH AH1 JH\n"
              "OGN  AA1 G N\n");
    EXPECT_EQ(result.sourceEntries, 12);
    EXPECT_EQ(result.words, 6);
    EXPECT_EQ(result.duplicates, 1);
    EXPECT_EQ(result.malformed, 1);
    EXPECT_EQ(result.unusableWords, 1);
    EXPECT_EQ(result.unknownPhonemes, 1);
    EXPECT_EQ(result.noVowel, 1);
    EXPECT_EQ(result.runTogether, 1);
    EXPECT_EQ(result.mergedSyllables, 2);
    EXPECT_EQ(dictConvertSummary(result),
              "12 source entries, 6 words written; dropped: 1 later entries of a word, 1 unreadable, "
              "1 with characters no lyric keeps, 1 with unknown phonemes, 1 without a vowel, "
              "1 whose phonemes run together; 2 syllables without a vowel joined to a neighbour\n");

    // What the converter writes, the loader reads back.
    Dictionary dictionary;
    dictLoadText(dictionary, result.text);
    EXPECT_EQ(dictLookup(dictionary, "HEL-LO"), "HAX0-LOW1");
    EXPECT_EQ(dictLookup(dictionary, "JUDGE"), "JAH1J");
    EXPECT_EQ(dictLookup(dictionary, "A"), "AX0");
}

TEST(DictConvert, SortsByBytes) {
    const DictConvertResult result = dictConvert(
        "(\"zoo\" nil (((z uw) 1)))\n(\"ab\" nil (((ae b) 1)))\n(\"abc\" nil (((ae b k) 1)))\n(\"a\" nil (((ax) 0)))\n");
    EXPECT_EQ(result.text, "A  AX0\nAB  AE1 B\nABC  AE1 B K\nZOO  Z UW1\n");
}

}  // namespace
}  // namespace varnelo
