/*
 * Checks the two steps that turn a spelled word into phonemes, and the matching beneath them.
 * Translation takes a word in capitals framed by blanks and writes letter and phoneme pairs;
 * hyphenation takes such pairs without the framing blanks and lays them along the original
 * spelling, so that its hyphens come back. Letter classes and context patterns are tested on their
 * own, as they decide which rule fits. Input that no rule covers, or pairs that do not spell the
 * word, must end in a fatal error.
 */
#include "pronounce/reciter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// Each rule's text is followed by one blank, and the blank rule's text is empty. A framed word
// therefore gives one blank in front and two behind, and two bare blanks give two blanks.
TEST(Reciter, TranslateGivesTheAlignedTextOfEveryRule) {
    struct Case {
        const char* framed;
        const char* aligned;
    } cases[] = {
        {" FINGER ", " F:F I:IH1 N:NG G:G E: R:ER1  "},
        {" A ", " A:AX0  "},
        {" X ", " X:KS  "},
        {" JOHN ", " J:J O:AA1 H: N:N  "},
        {" HELLO ", " H:H E:EH L:L L: O:OW0  "},
        {" I'M ", " I:IH1 ': M:M  "},
        {" THE ", " T:DH H: E:AX0  "},
        {" CAT ", " C:K A:AE T:T  "},
        {" NATION ", " N:N A:EY1 T:SH I: O:AX1 N:N  "},
        {" HAPPY ", " H:H A:AE P:P P:P Y:IY0  "},
        {" ONE ", " O:WAH1 N:N E:  "},
        {"  ", "  "},
    };
    for (const Case& c : cases) EXPECT_EQ(reciterTranslate(c.framed), c.aligned) << c.framed;
}

// Digits, small letters and signs begin no rule, so a word must be in capitals before it comes
// here. The message quotes the whole framed text, not the character that failed.
TEST(Reciter, NoRuleForOtherCharacters) {
    EXPECT_FATAL(reciterTranslate(" A1 "), "Unable to find a rule for ' A1 '");
    EXPECT_FATAL(reciterTranslate(" cat "), "Unable to find a rule for ' cat '");
    EXPECT_FATAL(reciterTranslate(" 100% "), "Unable to find a rule for ' 100% '");
}

// Each letter of the word uses up one pair and each hyphen is copied without using any. In HEL-LO
// the first three pairs give HEHL, then comes the hyphen, then the silent second L and OW0.
TEST(Reciter, HyphenateRestoresTheSyllables) {
    struct Case {
        const char* aligned;
        const char* word;
        const char* phonemes;
    } cases[] = {
        {"F:F I:IH1 N:NG G:G E: R:ER1", "FIN-GER", "FIH1NG-GER1"},
        {"F:F I:IH1 N:NG G:G E: R:ER1", "FINGER", "FIH1NGGER1"},
        {"H:H E:EH L:L L: O:OW0", "HEL-LO", "HEHL-OW0"},
        {"I:IH1 ': M:M", "I'M", "IH1M"},
        {"X:KS", "X", "KS"},
        {"C:K A:AE T:T", "C-A-T", "K-AE-T"},
        {"", "", ""},
        {"", "--", "--"},
    };
    for (const Case& c : cases) EXPECT_EQ(reciterHyphenate(c.aligned, c.word), c.phonemes) << c.word;
}

// In the first case F agrees with its pair, then A meets the pair for I. The message names the
// letter of the word, not that of the rule.
TEST(Reciter, HyphenateCatchesARuleThatDoesNotSpellItsLetters) {
    EXPECT_FATAL(reciterHyphenate("F:F I:IH1", "FA"),
                 "Bad rule in RECITER, 'F:F I:IH1' missing character 'A' in rule. (Please report this error).");
    // The end of the aligned text counts as a mismatch.
    EXPECT_FATAL(reciterHyphenate("X:KS", "XX"),
                 "Bad rule in RECITER, 'X:KS' missing character 'X' in rule. (Please report this error).");
    EXPECT_FATAL(reciterHyphenate("", "A"),
                 "Bad rule in RECITER, '' missing character 'A' in rule. (Please report this error).");
    EXPECT_FATAL(reciterHyphenate("A", "AB"),
                 "Bad rule in RECITER, 'A' missing character 'B' in rule. (Please report this error).");
}

// Y counts as a consonant here. Characters outside the capitals are in neither class, so "not a
// vowel" must not be read as "consonant".
TEST(Reciter, LetterClasses) {
    for (char c = 'A'; c <= 'Z'; ++c) {
        const bool vowel = c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
        EXPECT_EQ(isVowelLetter(c), vowel) << c;
        EXPECT_EQ(isConsonantLetter(c), !vowel) << c;
    }
    for (char c : {' ', '\'', 'a', 'y', '-', '0', '\0', '\xC9'}) {
        EXPECT_FALSE(isVowelLetter(c)) << int(c);
        EXPECT_FALSE(isConsonantLetter(c)) << int(c);
    }
}

TEST(Reciter, ContextPatterns) {
    // Positions are those of the match in the framed text.
    struct Case {
        const char* text;
        // Counted with the framing blank at 0, so the A of " BEAT " is at 3.
        int position;
        const char* match;
        // Read outwards from the match, last symbol first: for the T of " BOAT ", the "#" of "B#"
        // takes A and O, then B meets B.
        const char* left;
        // Read forwards from the character after the match; "%" takes the endings E, ED and ING in
        // the cases below, but not IN or S.
        const char* right;
        bool fits;
    } cases[] = {
        {" BEAT ", 3, "A", "#", "", true},
        {" BOAT ", 4, "T", "B#", "", true},     // "#" passes over every vowel
        {" BOAT ", 4, "T", "BO", "", false},
        {" BEAT ", 2, "E", "#", "", false},
        {" BEAT ", 2, "E", ":", "", true},
        {" STREET ", 4, "E", " :", "", true},   // ":" passes over R, T and S
        {" STREET ", 4, "E", " ^", "", false},
        {" BEAT ", 2, "E", "^", "", true},
        {" BEAT ", 2, "E", ".", "", true},
        {" PEAT ", 2, "E", ".", "", false},
        {" BEAT ", 3, "A", "+", "", true},
        {" BOAT ", 3, "A", "+", "", false},
        {" BEAT ", 1, "B", " ", "", true},
        {" BEAT ", 1, "B", "  ", "", false},    // never reads before the framing blank
        {" BEAT ", 0, " ", ":", "", false},     // nothing before the start, not even for ":"
        {" BEAT ", 0, " ", "", "", true},
        {" BEAT ", 1, "B", "", "#", true},
        {" BEAT ", 1, "B", "", "#T ", true},
        {" BEAT ", 1, "B", "", "#A", false},
        {" BEAT ", 4, "T", "", ":", true},
        {" BEAT ", 4, "T", "", " ", true},
        {" BEAT ", 4, "T", "", "  ", false},    // never reads past the closing blank
        {" BEAT ", 5, " ", "", ":", false},
        {" BAKE ", 3, "K", "", "%", true},
        {" BAKED ", 3, "K", "", "%", true},
        {" BAKING ", 3, "K", "", "%", true},
        {" BAKIN ", 3, "K", "", "%", false},
        {" BAKS ", 3, "K", "", "%", false},
        {" BEA", 1, "B", "", "#", true},          // a vowel run up to the end of the text
        {" STR", 1, "S", "", ":", true},
        {" BEAT ", 1, "BE", "", "^+", false},
        {" BEYT ", 1, "BE", "", "+^", true},
        {" BEAT ", 1, "BE", "", ".", false},
        {" BEAD ", 3, "A", "", ". ", true},
        {" O'ER ", 2, "'", "O", "E", true},
    };
    for (const Case& c : cases) {
        const ReciterRule rule{c.left, c.match, c.right, ""};
        // Both sides get the position where the match starts, so the right side has to add the
        // match's length itself. An empty context fits, and the cases expected to fail fill one
        // side only, which shows the side that refused.
        const bool fits = reciterMatchLeft(rule, c.text, c.position) && reciterMatchRight(rule, c.text, c.position);
        EXPECT_EQ(fits, c.fits) << "'" << c.text << "' at " << c.position << " left '" << c.left << "' right '"
                                << c.right << "'";
    }
}

TEST(Reciter, FirstFittingRuleWins) {
    // THE alone takes its own rule; in THEN the T and H are read by later rules.
    EXPECT_STREQ(reciterRules[262].match, "THE");
    // Index 262 is rule 263 counted from one. Its contexts are a blank on each side, here at 0 and
    // 4.
    EXPECT_TRUE(reciterMatchLeft(reciterRules[262], " THE ", 1));
    EXPECT_TRUE(reciterMatchRight(reciterRules[262], " THE ", 1));
    // The right context falls on index 1 + 3 = 4, which holds N instead of the closing blank.
    EXPECT_FALSE(reciterMatchRight(reciterRules[262], " THEN ", 1));
    EXPECT_EQ(reciterTranslate(" THEN "), " T:DH H: E:EH1 N:N  ");
}

}  // namespace
}  // namespace varnelo
