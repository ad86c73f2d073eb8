#pragma once
// The 350 letter-to-sound rules in their binding order, grouped by the first character of
// the text they consume: blank, apostrophe, then A to Z.
#include <array>
#include <cstdint>
#include <string_view>

namespace varnelo {

struct ReciterRule {
    const char* left;   // left context pattern; null only in the closing entry
    const char* match;  // the characters consumed, never empty
    const char* right;  // right context pattern
    const char* aligned;  // "X:PH" pairs, one per character of match
};

inline constexpr int RECITER_RULE_COUNT = 350;

// RECITER_RULE_COUNT rules and the closing entry whose left is null.
extern const std::array<ReciterRule, RECITER_RULE_COUNT + 1> reciterRules;

// Index by first character, in table order: the first rule whose match begins with c, and
// the rule after rule with the same first character; -1 when there is none.
int32_t reciterFirstRule(char c);
int32_t reciterNextRule(int32_t rule);

}  // namespace varnelo
