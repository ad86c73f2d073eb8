/*
 * Checks how a sung word becomes a string of phonemes and which words end the run. wordPronounce
 * takes a text that starts with @ as phonemes; otherwise it asks the dictionary, and the spelling
 * rules answer when the entry is absent or has another number of syllables than the lyric.
 * Whatever the source, an unknown phoneme or a syllable without a vowel is fatal. The helpers that
 * read tokens, normalise words and remove characters are also tested alone, and no state passes
 * from one test to the next.
 */
#include "pronounce/word.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// An entry is one line: the spelling in capitals, two blanks, then the phonemes, with a lone
// hyphen where a new syllable starts.
Dictionary dictionaryOf(const char* text) {
    Dictionary dictionary;
    dictLoadText(dictionary, text);
    return dictionary;
}

// The empty dictionary leaves only the rules to answer. Case and punctuation do not matter, so
// "Fin-ger," ends as FIN-GER does, and the hyphens of the lyric stay in the result.
TEST(Word, RulesPronounceWordsTheDictionaryLacks) {
    const Dictionary none;
    struct Case {
        const char* word;
        const char* phonemes;
    } cases[] = {
        {"FIN-GER", "FIH1NG-GER1"},  // the hyphen falls between the NG of N and the G of G
        {"HEL-LO", "HEHL-OW0"},      // the second L is silent: the second syllable is its vowel
        {"JOHN", "JAA1N"},
        {"I'M", "IH1M"},
        {"A", "AX0"},
        {"THE", "DHAX0"},
        {"CAT", "KAET"},
        {"NATION", "NEY1SHAX1N"},
        {"HAPPY", "HAEPPIY0"},
        {"ONE", "WAH1N"},
        {"love", "LAH1V"},
        {"Fin-ger,", "FIH1NG-GER1"},
    };
    for (const Case& c : cases) EXPECT_EQ(wordPronounce(none, c.word), c.phonemes) << c.word;
}

TEST(Word, DictionaryComesBeforeTheRules) {
    const Dictionary two = dictionaryOf("DON'T  D OW1 N T\nHELLO  HH AH0 - L OW1\n");
    // The lyric's hyphen is no part of the key: Hel-lo finds HELLO, and its two syllables match
    // the two of the entry.
    EXPECT_EQ(wordPronounce(two, "Hel-lo"), "HAH0-LOW1");
    EXPECT_EQ(wordPronounce(two, "don't"), "DOW1NT");
    // One syllable in the lyric, two in the entry: the rules speak instead.
    EXPECT_EQ(wordPronounce(two, "Hello,"), "HEHLOW0");

    const Dictionary one = dictionaryOf("HELLO  HH AH0 L OW1\n");
    EXPECT_EQ(wordPronounce(one, "Hello,"), "HAH0LOW1");
    // The same mismatch the other way round: two syllables in the lyric and one in the entry, so
    // the rules answer again.
    EXPECT_EQ(wordPronounce(one, "Hel-lo"), "HEHL-OW0");
}

TEST(Word, ExplicitPhonemesAreTakenAsWritten) {
    // The dictionary holds the normalised text, HAH-LOW, and is still not asked.
    const Dictionary dictionary = dictionaryOf("HAHLOW  EY1 - EY1\n");
    // HAHLOW has two syllables, as the lyric does, so a lookup would match and give EY1-EY1.
    EXPECT_EQ(wordPronounce(dictionary, "@HAH0-LOW1"), "HAH0-LOW1");
    EXPECT_EQ(wordPronounce(dictionary, "@HAH0-@LOW1"), "HAH0-LOW1");
    // The placeholder AXN is sung as schwa and N.
    EXPECT_EQ(wordPronounce(dictionary, "@AXNAH1"), "AX0NAH1");
    EXPECT_EQ(wordPronounce(dictionary, "@."), ".");  // the pause counts as a vowel
}

// Unknown phonemes are quoted from where reading stopped, four characters at most: @AXL1 takes AXL
// and stops at the 1. Syllables count from 0, and a hyphen at either end makes an empty one, so
// @AH0- lacks a vowel in syllable 1. When several syllables lack one, as in ST-, the first is
// named.
TEST(Word, CheckFailures) {
    const Dictionary none;
    struct Case {
        const char* word;
        const char* message;
    } cases[] = {
        {"@XYZ1", "Unknown phoneme 'XYZ1' in word '@XYZ1' (phonemes='XYZ1'). Cannot create file."},
        {"@HAH0-LOQ", "Unknown phoneme 'OQ' in word '@HAH0-LOQ' (phonemes='HAH0-LOQ'). Cannot create file."},
        {"@HAH0 LOW1", "Unknown phoneme ' LOW' in word '@HAH0 LOW1' (phonemes='HAH0 LOW1'). Cannot create file."},
        {"@AXL1", "Unknown phoneme '1' in word '@AXL1' (phonemes='AXL1'). Cannot create file."},
        {"@ay1", "Unknown phoneme 'ay1' in word '@ay1' (phonemes='ay1'). Cannot create file."},
        {"@ST", "Vowel missing in syllable 0 of '@ST' (phonemes='ST'). Cannot create file."},
        {"@HAH0-ST", "Vowel missing in syllable 1 of '@HAH0-ST' (phonemes='HAH0-ST'). Cannot create file."},
        {"@AH0-", "Vowel missing in syllable 1 of '@AH0-' (phonemes='AH0-'). Cannot create file."},
        {"@-AH0", "Vowel missing in syllable 0 of '@-AH0' (phonemes='-AH0'). Cannot create file."},
        {"@", "Vowel missing in syllable 0 of '@' (phonemes=''). Cannot create file."},
        {"", "Vowel missing in syllable 0 of '' (phonemes=''). Cannot create file."},
        {"12 !", "Vowel missing in syllable 0 of '12 !' (phonemes=''). Cannot create file."},
        {"-", "Vowel missing in syllable 0 of '-' (phonemes='-'). Cannot create file."},
        {"ST-", "Vowel missing in syllable 0 of 'ST-' (phonemes='ST-'). Cannot create file."},
        {"X", "Vowel missing in syllable 0 of 'X' (phonemes='KS'). Cannot create file."},  // X gives KS alone
        {"@100%d%s", "Unknown phoneme '100%' in word '@100%d%s' (phonemes='100%d%s'). Cannot create file."},
    };
    for (const Case& c : cases) EXPECT_FATAL(wordPronounce(none, c.word), c.message);
}

TEST(Word, LongMessagesAreCutToTheBuffer) {
    // This text reads as phonemes throughout but holds no vowel, so the vowel message is the one
    // that gets cut. It quotes the text twice, far more than the 1023 characters kept.
    const std::string phonemes = "QQQ" + std::string(2000, 'Z');
    try {
        checkPronunciation(phonemes, "@" + phonemes);
        ADD_FAILURE() << "expected a fatal error";
    } catch (const FatalError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.size(), 1023u);
        EXPECT_EQ(message.substr(0, 30), "Vowel missing in syllable 0 of");
    }
    // The %s must come out as plain text in the message, which shows that words are never used as
    // a format.
    const std::string unknown = "%s" + std::string(2000, 'X');
    try {
        checkPronunciation(unknown, unknown);
        ADD_FAILURE() << "expected a fatal error";
    } catch (const FatalError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.size(), 1023u);
        EXPECT_EQ(message.substr(0, 31), "Unknown phoneme '%sXX' in word ");
    }
}

// The longest match wins, and a stress digit belongs to the token without changing its index: AH0
// and AH both give 6. Index 0 is a real phoneme, the pause, so failure is told by length 0 and
// index -1.
TEST(Word, TokensAreReadThreeTwoThenOneCharacters) {
    struct Case {
        const char* text;
        int length;
        int32_t index;
    } cases[] = {
        {"AXN", 3, 50},  {"AXL1", 3, 48}, {"AH0", 3, 6},   {"AH", 2, 6},   {"AY1X", 3, 13}, {"H-", 1, 47},
        {"Y1", 2, 27},   {"NGAH1", 2, 30}, {"EY(2)", 2, 11}, {".", 1, 0},   {"*", 1, 60},    {"DH1", 3, 38},
        {"", 0, -1},     {"-", 0, -1},     {"1", 0, -1},     {"ay", 0, -1}, {" AH", 0, -1},
    };
    for (const Case& c : cases) {
        // 99 is no expected result, so the cases that fail also prove that -1 is written.
        int32_t index = 99;
        EXPECT_EQ(readPhonemeToken(c.text, index), c.length) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

// Letters are put in capitals, apostrophes and hyphens stay, and the rest goes: digits, blanks,
// punctuation, @ and bytes outside ASCII.
TEST(Word, NormaliseAndRemove) {
    struct Case {
        const char* word;
        const char* normal;
    } cases[] = {
        {"Hello,", "HELLO"}, {"don't", "DON'T"}, {"Hel-lo", "HEL-LO"}, {"a1 b!", "AB"},
        {"\xC9t\xE9", "T"},  {"@AH0", "AH"},     {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wordNormalize(c.word), c.normal) << c.word;

    // The character stands at the start, in the middle and at the end, and one call removes all
    // three.
    std::string text = "@HAH0-@LOW1@";
    removeChar(text, '@');
    EXPECT_EQ(text, "HAH0-LOW1");
    removeChar(text, '-');
    EXPECT_EQ(text, "HAH0LOW1");
}

}  // namespace
}  // namespace varnelo
