/*
 * Checks the reciter's rule table as data, without translating a word. One test walks the table in
 * order and pins the size of each character's group and its default rule; two more check how a
 * rule is written, first its aligned text, then its contexts. A sample of rows is compared field
 * by field, and the index by first character is held against a plain scan. The tests share the
 * table and the text helper but no changing state, so their order does not matter. Messages number
 * rules from one, while the array counts from zero.
 */
#include "pronounce/reciter_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "phonemes/phonemes.h"
#include "pronounce/word.h"

namespace varnelo {
namespace {

// A null pointer becomes an empty view, since building a string_view from null is undefined. Null
// and "" then compare equal, so a test that must tell them apart looks at the raw pointer.
std::string_view text(const char* value) { return value ? std::string_view(value) : std::string_view(); }

TEST(ReciterRules, GroupsInOrderWithTheirSizes) {
    const std::vector<std::pair<char, int>> groups = {
        {' ', 1},  {'\'', 4}, {'A', 33}, {'B', 6},  {'C', 11}, {'D', 10}, {'E', 52}, {'F', 2},  {'G', 10}, {'H', 6},
        {'I', 28}, {'J', 1},  {'K', 2},  {'L', 5},  {'M', 2},  {'N', 8},  {'O', 48}, {'P', 5},  {'Q', 3},  {'R', 2},
        {'S', 23}, {'T', 26}, {'U', 35}, {'V', 2},  {'W', 12}, {'X', 1},  {'Y', 11}, {'Z', 1},
    };
    // Runs on from group to group: the blank takes index 0, the apostrophe 1 to 4 and A 5 to 37,
    // so the default of A is rule 38 in the messages.
    int rule = 0;
    for (const auto& [first, size] : groups) {
        for (int i = 0; i < size; ++i, ++rule) {
            // Stops the test if the sizes add up to more rules than the table holds, before the
            // array is read beyond them.
            ASSERT_LT(rule, RECITER_RULE_COUNT);
            ASSERT_NE(reciterRules[static_cast<std::size_t>(rule)].match, nullptr) << "rule " << rule + 1;
            EXPECT_EQ(reciterRules[static_cast<std::size_t>(rule)].match[0], first) << "rule " << rule + 1;
        }
        // The last rule of a group is the character's default: no contexts, one character.
        const ReciterRule& last = reciterRules[static_cast<std::size_t>(rule - 1)];
        EXPECT_EQ(text(last.left), "") << "rule " << rule;
        EXPECT_EQ(text(last.right), "") << "rule " << rule;
        EXPECT_EQ(text(last.match), std::string(1, first)) << "rule " << rule;
    }
    EXPECT_EQ(rule, RECITER_RULE_COUNT);
    // A null left context marks the entry after the last rule; a real rule without a context holds
    // "" there.
    EXPECT_EQ(reciterRules[RECITER_RULE_COUNT].left, nullptr);
}

TEST(ReciterRules, EveryRuleSpellsItsMatchWithInventoryPhonemes) {
    // The blank rule writes nothing: the framing blanks are not part of the word.
    EXPECT_EQ(text(reciterRules[0].match), " ");
    EXPECT_EQ(text(reciterRules[0].aligned), "");
    for (int r = 1; r < RECITER_RULE_COUNT; ++r) {
        const ReciterRule& rule = reciterRules[static_cast<std::size_t>(r)];
        const std::string_view match = text(rule.match);
        const std::string_view aligned = text(rule.aligned);
        ASSERT_NE(rule.aligned, nullptr);
        std::string spelled;
        size_t at = 0;
        // For "N: G:NGAX L:L" the pairs start at 0, 3 and 10 and spell NGL. An empty text or a
        // trailing blank fails the length check at the top, as no pair follows.
        while (true) {
            // One pair: a character of the match, a colon, the phonemes, then one blank or the end.
            ASSERT_LT(at + 1, aligned.size()) << "rule " << r + 1 << " '" << aligned << "'";
            spelled.push_back(aligned[at]);
            EXPECT_EQ(aligned[at + 1], ':') << "rule " << r + 1;
            // The search starts behind the colon, so a silent letter such as "H:" gives an empty
            // phoneme run and the token loop is skipped.
            size_t end = aligned.find(' ', at + 2);
            if (end == std::string_view::npos) end = aligned.size();
            const std::string_view phonemes = aligned.substr(at + 2, end - at - 2);
            for (size_t p = 0; p < phonemes.size();) {
                int32_t index = -1;
                const int length = readPhonemeToken(phonemes.substr(p), index);
                // Must be fatal: a length of zero would leave p where it is and the loop would
                // never end.
                ASSERT_GT(length, 0) << "rule " << r + 1 << " '" << phonemes.substr(p) << "'";
                p += static_cast<size_t>(length);
            }
            if (end == aligned.size()) break;
            at = end + 1;
        }
        EXPECT_EQ(spelled, match) << "rule " << r + 1;
        // The engine reserves eight bytes a character; a rule and its blank need at most seven.
        EXPECT_LE(aligned.size() + 1, 7 * match.size()) << "rule " << r + 1;
    }
}

TEST(ReciterRules, PatternsUseOnlyTheirSymbols) {
    // An empty string passes, as a rule may have no context; the match is therefore tested for
    // emptiness on its own.
    auto letters = [](std::string_view s, std::string_view extra) {
        for (char c : s) {
            if (!((c >= 'A' && c <= 'Z') || extra.find(c) != std::string_view::npos)) return false;
        }
        return true;
    };
    for (int r = 0; r < RECITER_RULE_COUNT; ++r) {
        const ReciterRule& rule = reciterRules[static_cast<std::size_t>(r)];
        const std::string_view left = text(rule.left);
        const std::string_view right = text(rule.right);
        const std::string_view match = text(rule.match);
        // Looks at the pointer, because text() has already turned a null into an empty context.
        ASSERT_NE(rule.left, nullptr);
        ASSERT_NE(rule.right, nullptr);
        EXPECT_FALSE(match.empty()) << "rule " << r + 1;
        // Letters and apostrophes (DON'T has a rule of its own), or the blank alone.
        EXPECT_TRUE(match == " " || letters(match, "'")) << "rule " << r + 1;
        EXPECT_TRUE(letters(left, " '#:^.+")) << "rule " << r + 1;
        EXPECT_TRUE(letters(right, " '#:^.+%")) << "rule " << r + 1;
        // A blank only at the word's edge, "%" only at the end.
        EXPECT_TRUE(left.find(' ') == std::string_view::npos || left.find(' ') == 0) << "rule " << r + 1;
        // With the check before it, the first and the last blank must both be at index 0, so a
        // left context holds at most one.
        EXPECT_TRUE(left.rfind(' ') == std::string_view::npos || left.rfind(' ') == 0) << "rule " << r + 1;
        // The first blank being the last character already rules out a second one. As "%" is held
        // to the same place, a right context cannot have both.
        EXPECT_TRUE(right.find(' ') == std::string_view::npos || right.find(' ') == right.size() - 1) << "rule " << r + 1;
        EXPECT_TRUE(right.find('%') == std::string_view::npos || right.find('%') == right.size() - 1) << "rule " << r + 1;
    }
}

TEST(ReciterRules, RowsCheckedAgainstTheirSource) {
    struct Row {
        int number;
        const char* left;
        const char* match;
        const char* right;
        const char* aligned;
    } rows[] = {
        {1, "", " ", "", ""},
        {2, ".", "'S", "", "': S:Z"},
        {7, " ", "ARE", " ", "A:AA1 R:R E:"},
        {38, "", "A", "", "A:AE"},
        {169, "#:^", "L", "%", "L:AXL"},
        {177, "", "NGL", "%", "N: G:NGAX L:L"},
        {187, " ", "ONE", "", "O:WAH1 N:N E:"},
        {263, " ", "THE", " ", "T:DH H: E:AX0"},
        {288, "", "T", "", "T:T"},
        {347, " :", "Y", "^+:#", "Y:IH1"},
        {350, "", "Z", "", "Z:Z"},
    };
    for (const Row& row : rows) {
        const ReciterRule& rule = reciterRules[static_cast<std::size_t>(row.number - 1)];
        EXPECT_EQ(text(rule.left), row.left) << row.number;
        EXPECT_EQ(text(rule.match), row.match) << row.number;
        EXPECT_EQ(text(rule.right), row.right) << row.number;
        EXPECT_EQ(text(rule.aligned), row.aligned) << row.number;
    }
    // The THIS rule writes a stress digit behind a consonant, as listed.
    bool found = false;
    // Searched by its phonemes instead of a row number; position 0 means the aligned text begins
    // with them.
    for (int r = 0; r < RECITER_RULE_COUNT; ++r) {
        found = found || text(reciterRules[static_cast<std::size_t>(r)].aligned).find("T:DH1") == 0;
    }
    EXPECT_TRUE(found);
}

TEST(ReciterRules, IndexKeepsTableOrder) {
    // Covers each byte value, also those that begin no rule: there the expected list is empty and
    // the first lookup must be negative.
    for (int c = 0; c < 256; ++c) {
        std::vector<int32_t> expected;
        for (int32_t r = 0; r < RECITER_RULE_COUNT; ++r) {
            // Compared as unsigned, since a plain char may be negative and would then never equal
            // a c of 128 or more.
            if (static_cast<unsigned char>(reciterRules[static_cast<std::size_t>(r)].match[0]) == c) expected.push_back(r);
        }
        std::vector<int32_t> chained;
        for (int32_t r = reciterFirstRule(static_cast<char>(c)); r >= 0; r = reciterNextRule(r)) {
            // Ends the walk if the chain loops back on itself, which would otherwise go on
            // forever.
            ASSERT_LE(chained.size(), static_cast<size_t>(RECITER_RULE_COUNT));
            chained.push_back(r);
        }
        EXPECT_EQ(chained, expected) << c;
    }
    // Numbers outside the table, on either side, end a chain instead of being looked up.
    EXPECT_EQ(reciterNextRule(-1), -1);
    EXPECT_EQ(reciterNextRule(RECITER_RULE_COUNT), -1);
}

}  // namespace
}  // namespace varnelo
