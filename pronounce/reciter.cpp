/*
 * Turns upper-case letters into phonemes by trying table rules against the text and its
 * neighbours. Translation follows the rule chain of the current character, asks both matchers
 * whether the contexts fit, and steps past the letters the rule consumed. Hyphenation works on the
 * trimmed translation afterwards: it drops the letter labels and puts the word's hyphens back.
 * Nothing is kept between calls, and both steps end the run when a character has no rule or no
 * pair.
 */
#include "pronounce/reciter.h"

#include <cstring>

#include "driver/diagnostics.h"

namespace varnelo {

namespace {

// strchr also finds the terminator of its string, so '\0' has to be ruled out first.
bool isVoicedConsonant(char c) { return c != '\0' && std::strchr("BDGJLMNRVWZ", c) != nullptr; }

// Y fits here and also counts as a consonant letter, so it satisfies both '+' and '^'.
bool isFrontVowel(char c) { return c == 'E' || c == 'I' || c == 'Y'; }

// One symbol of a pattern that tests exactly one character: a class symbol or a literal.
bool reciterSymbolFits(char symbol, char c) {
    switch (symbol) {
    case '^': return isConsonantLetter(c);
    case '.': return isVoicedConsonant(c);
    case '+': return isFrontVowel(c);
    default: return symbol == c;
    }
}

}  // namespace

bool isVowelLetter(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

bool isConsonantLetter(char c) { return c >= 'A' && c <= 'Z' && !isVowelLetter(c); }

// Reads the pattern backwards from the character before position. With "#:" at the E of " MAKE ",
// ':' takes K, '#' takes A, and the rule fits. Runs are greedy and never given back, so "^:"
// cannot fit here.
bool reciterMatchLeft(const ReciterRule& rule, std::string_view text, int position) {
    if (!rule.left) return true;
    const std::string_view pattern = rule.left;
    if (position > static_cast<int>(text.size())) return false;
    int k = position - 1;
    for (size_t s = pattern.size(); s-- > 0;) {
        if (k < 0) return false;
        const char symbol = pattern[s];
        if (symbol == '#') {
            if (!isVowelLetter(text[static_cast<size_t>(k)])) return false;
            while (k >= 0 && isVowelLetter(text[static_cast<size_t>(k)])) --k;
        } else if (symbol == ':') {
            while (k >= 0 && isConsonantLetter(text[static_cast<size_t>(k)])) --k;
        } else {
            if (!reciterSymbolFits(symbol, text[static_cast<size_t>(k)])) return false;
            --k;
        }
    }
    return true;
}

bool reciterMatchRight(const ReciterRule& rule, std::string_view text, int position) {
    if (!rule.right || !rule.match) return true;
    const std::string_view pattern = rule.right;
    const int n = static_cast<int>(text.size());
    if (position < 0) return false;
    int k = position + static_cast<int>(std::strlen(rule.match));
    for (const char symbol : pattern) {
        // Even ':', which may consume nothing, needs a character to look at; behind a word's last
        // letter that is the framing blank.
        if (k >= n) return false;
        if (symbol == '#') {
            if (!isVowelLetter(text[static_cast<size_t>(k)])) return false;
            while (k < n && isVowelLetter(text[static_cast<size_t>(k)])) ++k;
        } else if (symbol == ':') {
            while (k < n && isConsonantLetter(text[static_cast<size_t>(k)])) ++k;
        } else if (symbol == '%') {
            // A suffix: E, ER, ES, ED, ELY or ING all begin with E or are ING.
            if (text[static_cast<size_t>(k)] == 'E') {
                // Only the E is consumed; what follows it is left to the next symbols.
                ++k;
            } else if (text.substr(static_cast<size_t>(k), 3) == "ING") {
                k += 3;
            } else {
                return false;
            }
        } else {
            if (!reciterSymbolFits(symbol, text[static_cast<size_t>(k)])) return false;
            ++k;
        }
    }
    return true;
}

std::string reciterTranslate(std::string_view framed) {
    std::string output;
    output.reserve(framed.size() * 8);
    const size_t n = framed.size();
    size_t position = 0;
    while (position < n) {
        const ReciterRule* found = nullptr;
        for (int32_t r = reciterFirstRule(framed[position]); r >= 0; r = reciterNextRule(r)) {
            const ReciterRule& rule = reciterRules[static_cast<size_t>(r)];
            const std::string_view match = rule.match;
            // The length test keeps a match from running past the end of the text.
            if (match.size() > n - position || framed.substr(position, match.size()) != match) continue;
            const int at = static_cast<int>(position);
            if (reciterMatchLeft(rule, framed, at) && reciterMatchRight(rule, framed, at)) {
                found = &rule;
                break;
            }
        }
        if (!found) fatalError("Unable to find a rule for '%s'", framed);
        output.append(found->aligned);
        output.push_back(' ');
        // Progress depends on match never being empty.
        position += std::strlen(found->match);
    }
    return output;
}

std::string reciterHyphenate(std::string_view aligned, std::string_view word) {
    std::string result;
    result.reserve(aligned.size() + word.size());
    size_t r = 0;
    for (const char c : word) {
        if (c == '-') {
            result.push_back('-');
            continue;
        }
        // Each letter or apostrophe of the word must meet its own pair, in order: "C:K A:AE1 T:T"
        // with "CA-T" gives "KAE1-T".
        if (r >= aligned.size() || aligned[r] != c) {
            fatalError("Bad rule in RECITER, '" + std::string(aligned) + "' missing character '" + std::string(1, c) +
                       "' in rule. (Please report this error).");
        }
        r += 2;  // the letter and the colon behind it
        while (r < aligned.size() && aligned[r] != ' ') result.push_back(aligned[r++]);
        if (r < aligned.size()) ++r;  // the blank that ends the pair
    }
    return result;
}

}  // namespace varnelo
