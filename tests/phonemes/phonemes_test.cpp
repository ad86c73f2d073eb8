/*
 * Checks the phoneme table from three sides: looking up names, the flags that sort entries into
 * classes, and single values in the records. The name, flag and record arrays share one index, so
 * an entry moved in one but not the others fails here. Diphthongs take two neighbouring entries,
 * and only the first can be found by name.
 */
#include "phonemes/phonemes.h"

#include <gtest/gtest.h>

#include <string>

namespace varnelo {
namespace {

TEST(Phonemes, LookupCases) {
    // HH gives -1 because entry 47 is named plain H. A lone digit has no name before it, so "1"
    // fails just as the empty string does.
    struct Case {
        const char* name;
        int32_t index;
    } cases[] = {
        {"AY1", 13}, {"AY", 13}, {"ay", -1},      // case matters
        {"AY(2)", -1}, {"EY(2)", -1},            // second halves are never found by name
        {"AA1", 5}, {"AA12", -1}, {"AA6", -1},   // one trailing stress digit 0..5 only
        {".", 0}, {"*", 60}, {"AXL", 48},
        {"", -1}, {"1", -1}, {"HH", -1}, {"DX", 57}, {"UW(2)", -1}, {"IN", 59},
    };
    for (const Case& c : cases) EXPECT_EQ(phoneLookup(c.name), c.index) << c.name;
}

TEST(Phonemes, EveryNameIsFoundAtItsIndex) {
    for (int32_t i = 0; i < PHONEME_COUNT; ++i) {
        const std::string name(phonemeName[static_cast<std::size_t>(i)]);
        // A second half is known by the flag on the entry before it: 13 (AY) is flagged, so 14
        // must give -1. Entry 0 has no predecessor, hence the i > 0 test.
        const bool secondHalf = i > 0 && (phonemeFlags[static_cast<std::size_t>(i - 1)] & PH_DIPHTHONG);
        EXPECT_EQ(phoneLookup(name), secondHalf ? -1 : i) << name;
        EXPECT_EQ(phoneLookup(name + "0"), secondHalf ? -1 : i) << name;
    }
}

TEST(Phonemes, DiphthongSecondHalvesFollowTheirFirstHalf) {
    for (int32_t first : {11, 13, 15, 17, 19, 21}) {
        EXPECT_TRUE(phonemeFlags[static_cast<std::size_t>(first)] & PH_DIPHTHONG) << first;
        // A flag here would make the entry after the pair count as a second half too: with 12
        // flagged, AY at 13 would be expected to give -1.
        EXPECT_FALSE(phonemeFlags[static_cast<std::size_t>(first + 1)] & PH_DIPHTHONG) << first;
        EXPECT_EQ(std::string(phonemeName[static_cast<std::size_t>(first + 1)]),
                  std::string(phonemeName[static_cast<std::size_t>(first)]) + "(2)");
    }
    phoneInit();
}

TEST(Phonemes, FixedIndicesAndClasses) {
    struct Case {
        int32_t index;
        const char* name;
        int32_t flags;
    } cases[] = {
        {0, ".", PH_VOWEL}, {1, "IY", 5}, {2, "IH", 5}, {23, "R", 260}, {27, "Y", 260}, {31, "B", 12},
        {32, "D", 36}, {33, "G", 52}, {34, "J", 12}, {35, "Z", 12}, {39, "S", 0}, {40, "SH", 0},
        {43, "P", 48}, {44, "T", 48}, {45, "K", 48}, {46, "CH", 48}, {47, "H", 0}, {60, "*", 0},
        {28, "M", 68}, {57, "DX", 52},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(phonemeName[static_cast<std::size_t>(c.index)], c.name);
        // The whole value is compared, so a stray extra bit fails as well as a missing one: M must
        // be exactly 68, 64 + 4.
        EXPECT_EQ(phonemeFlags[static_cast<std::size_t>(c.index)], c.flags) << c.name;
    }
    // The vowels form one unbroken run, 0 to 22, ending with the second half of the last
    // diphthong, whose first half is 21.
    for (int32_t i = 0; i < PHONEME_COUNT; ++i) {
        EXPECT_EQ((phonemeFlags[static_cast<std::size_t>(i)] & PH_VOWEL) != 0, i <= 22) << i;
    }
}

TEST(Phonemes, RecordsAsListed) {
    const Phoneme& s = phonemeTable[39];
    EXPECT_EQ(s.bandwidth[0], -1);
    EXPECT_EQ(s.bandwidth[4], 300);
    EXPECT_EQ(s.formant[3], 4000);
    EXPECT_EQ(phonemeTable[35].formant[2], 4700);   // Z: F3 above F4, as listed
    EXPECT_EQ(phonemeTable[26].bandwidth[2], 60);   // WH
    EXPECT_EQ(phonemeTable[25].bandwidth[2], 600);  // W
    EXPECT_EQ(phonemeTable[28].voicingAmp, 4.0f);
    // The comparison is exact, so the f suffix matters: 0.3f and the double 0.3 are different
    // values.
    EXPECT_EQ(phonemeTable[23].outputGain, 0.3f);
    EXPECT_EQ(phonemeTable[51].outputGain, 0.0f);
    EXPECT_EQ(phonemeTable[0].noiseAmp, 0.1f);
    EXPECT_EQ(phonemeTable[1].durationSamples, 5071);
    EXPECT_EQ(phonemeTable[44].releaseSamples, 2205);
    EXPECT_EQ(phonemeTable[44].durationSamples, 4851);
    EXPECT_EQ(phonemeTable[46].releaseSamples, 661);
    EXPECT_EQ(phonemeTable[32].formant[3], 4600);
    EXPECT_EQ(phonemeTable[32].bandwidth[3], 225);
    for (int32_t i = 48; i <= 60; ++i) {
        for (int k = 0; k < 5; ++k) EXPECT_EQ(phonemeTable[static_cast<std::size_t>(i)].formant[k], 0) << i;
    }
}

}  // namespace
}  // namespace varnelo
