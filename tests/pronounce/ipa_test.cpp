#include "pronounce/ipa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "phonemes/phonemes.h"

namespace varnelo {
namespace {

using Names = std::vector<std::string>;

TEST(Ipa, EachPhonemeHasItsInventoryNames) {
    struct Case {
        const char* ipa;
        Names names;
    } cases[] = {
        {"i", {"IY"}}, {"ɪ", {"IH"}}, {"ɛ", {"EH"}}, {"æ", {"AE"}}, {"ɑ", {"AA"}}, {"ʌ", {"AH"}},
        {"ɔ", {"AO"}}, {"ʊ", {"UH"}}, {"u", {"UW"}}, {"ə", {"AX"}}, {"ɚ", {"ER"}},
        {"aɪ", {"AY"}}, {"aʊ", {"AW"}}, {"ɔʏ", {"OY"}}, {"ɔø", {"OY"}}, {"eɪ", {"EY"}}, {"oʊ", {"OW"}},
        {"ɐ̃ʊ̃", {"AW"}}, {"eə", {"EH", "AX"}},
        // Vowels the inventory lacks: the nearest by formants; nasal vowels as their oral ones.
        {"e", {"IH"}}, {"o", {"AO"}}, {"a", {"AA"}}, {"ä", {"AA"}}, {"y", {"IH"}}, {"ø", {"IH"}},
        {"œ", {"AX"}}, {"ʏ", {"IH"}}, {"ɯ", {"UW"}}, {"ɐ", {"AH"}}, {"ɑ̃", {"AA"}}, {"ɛ̃", {"EH"}},
        {"ɔ̃", {"AO"}}, {"œ̃", {"AX"}},
        {"ts", {"T", "S"}}, {"tʃ", {"CH"}}, {"dʒ", {"J"}}, {"pf", {"P", "F"}}, {"ɲ", {"N", "Y"}},
        {"ʎ", {"L", "Y"}}, {"ŋ", {"NG"}}, {"ʃ", {"SH"}}, {"ʒ", {"ZH"}}, {"ç", {"SH"}}, {"x", {"H"}},
        {"ʁ", {"R"}}, {"ɾ", {"R"}}, {"ɽ", {"R"}}, {"ɡ", {"G"}}, {"β", {"B"}}, {"ɸ", {"F"}}, {"θ", {"TH"}},
        {"ð", {"DH"}}, {"ɥ", {"Y"}}, {"ʔ", {"Q"}}, {"tɕ", {"CH"}},
        // Length, stress and other marks change nothing.
        {"ˈiː", {"IY"}}, {"ɯᵝ", {"UW"}}, {"o̞", {"AO"}}, {"tʰ", {"T"}}, {"", {}}, {"☃", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ipaPhonemes(c.ipa), c.names) << c.ipa;
}

TEST(Ipa, LackingVowelsTakeTheNearestPlainVowel) {
    // Each is at least as near, in Bark, as every other plain vowel.
    const char* plain[] = {"IY", "IH", "EH", "AE", "AA", "AH", "AO", "UH", "UW", "AX"};
    auto bark = [](double hz) { return 26.81 * hz / (1960.0 + hz) - 0.53; };
    auto distance = [&](const IpaVowel& vowel, std::string_view name) {
        const Phoneme& entry = phonemeTable[static_cast<size_t>(phoneLookup(name))];
        return std::hypot(bark(vowel.f1) - bark(entry.formant[0]), bark(vowel.f2) - bark(entry.formant[1]));
    };
    ASSERT_GE(ipaNearestVowels().size(), 19u);
    for (const IpaVowel& vowel : ipaNearestVowels()) {
        for (const char* other : plain) EXPECT_LE(distance(vowel, vowel.phoneme), distance(vowel, other)) << vowel.ipa;
    }
}

TEST(Ipa, TranscriptionsAreCutIntoSyllables) {
    struct Case {
        const char* transcription;
        Names syllables;
        const char* unknown;
    } cases[] = {
        {"l_ˈiː_b_ə", {"LIY1", "BAX0"}, ""},
        {"m_ˌa_r_ˈiː__a", {"MAA2", "RIY1", "AA0"}, ""},  // doubled separators
        {"ɡ__r_ˈa_t_ɪ__a_", {"GRAA1", "TIH0", "AA0"}, ""},  // G R opens the syllable
        {"ˈa_l_l_e", {"AA1L", "LIH0"}, ""},                  // of two consonants the last opens it
        {"h_ˈɑː_b_n̩", {"HAA1", "BAX0N"}, ""},               // a syllabic n sung on a schwa
        {"w_ˈɔː_b_əl_d", {"WAO1", "BAX0LD"}, ""},
        {"ʃ_t_ɾ_ˈɑː_s_ə", {"SHTRAA1", "SAX0"}, ""},
        {"ˈa_w_ɛ_ m_ˈa_r_ɪ__a_", {"AA1", "WEH0", "MAA1", "RIH0", "AA0"}, ""},  // two words
        {"s_h_ˈa", {"SAA1"}, ""},          // S H would read back as SH: the H is left out
        {"ˈa_n_ɡ", {"AA1NGG"}, ""},        // N G would read back as NG: written NG G
        {"ˈa_n_ɡ_a", {"AA1N", "GAA0"}, ""},  // apart in two syllables (ipaJoin writes them together)
        {"s_t", {"ST"}, ""},               // no vowel: one syllable, for the check to judge
        {"(en)h_ˈa(de)", {"HAA1"}, ""},    // a switch of language names no sound
        {"h_ˈa_!", {"HAA1"}, "!"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        std::string unknown;
        EXPECT_EQ(ipaSyllables(c.transcription, &unknown), c.syllables) << c.transcription;
        EXPECT_EQ(unknown, c.unknown) << c.transcription;
    }
}

TEST(Ipa, JoinedTextsReadBackAsTheirPhonemes) {
    EXPECT_EQ(ipaJoin("AA1S", "HAA0"), "AA1SAA0");
    EXPECT_EQ(ipaJoin("AA1N", "GAA0"), "AA1NGGAA0");
    EXPECT_EQ(ipaJoin("LIY1", "BAX0"), "LIY1BAX0");
    EXPECT_EQ(ipaJoin("", "AX0N"), "AX0N");
}

}  // namespace
}  // namespace varnelo
