#pragma once
// Word pronunciation: a lyric word (hyphens between its syllables) becomes a phoneme
// string cut into the same syllables. An English word comes from explicit "@" phonemes, the
// dictionary or the letter-to-sound rules; a word of another language from espeak-ng, its
// syllables fitted to the word's. Either is checked against the inventory before it is used.
// The placeholders AXL, AXM and AXN, which have no formants of their own, are written as
// schwa and their consonant (AX0 L) whatever gave them.
#include <optional>
#include <string>
#include <string_view>

#include "phonemes/phonemes.h"  // readPhonemeToken
#include "pronounce/dictionary.h"

namespace varnelo {

// The English sources, strictly: a word that fails the syllable check ends the run.
std::string wordPronounce(const Dictionary& dictionary, std::string_view word);
std::string wordNormalize(std::string_view word);
void removeChar(std::string& text, char c);
// Returns when every token is an inventory name and every syllable holds a vowel;
// otherwise ends the run naming the word.
void checkPronunciation(std::string_view phonemes, std::string_view word);

// What the syllable check finds wrong with a pronunciation: the message checkPronunciation
// ends the run with, and whether it is an unknown phoneme (else a syllable without a vowel).
struct PronunciationProblem {
    std::string message;
    bool unknownPhoneme = false;
};
std::optional<PronunciationProblem> pronunciationProblem(std::string_view phonemes, std::string_view word);

// AXL, AXM and AXN as schwa and their consonant: "BAXLD" gives "BAX0LD", "AXN1" "AX1N". A
// text holding a token the inventory does not know is returned as it is, for the check to
// name.
std::string wordExpandPlaceholders(std::string_view phonemes);

// Whether a language code names English ("en", "en-us", "EN_GB"; empty counts as English),
// which the English sources pronounce.
bool wordLanguageIsEnglish(std::string_view language);

// One word to pronounce, as the lyric assembly hands it over.
struct WordRequest {
    std::string_view text;      // folded letters, '-' between syllables (what the English sources read)
    std::string_view letters;   // the real letters, '-' between the same syllables; empty: text
    std::string_view language;  // espeak-ng's code; English takes the English sources
    bool strict = false;        // the checks of the English sources end the run, as wordPronounce does
    std::string_view where;     // " in measure 3 of part 'P1'": added to messages outside strict
};

struct WordPronunciation {
    std::string phonemes;  // as many syllables as the word's text, each with a vowel
    std::string fallback;  // empty; else why the word's own source was not sung and what was
};

// Pronounces a word without a dead end: where the word's source fails the syllable check
// (and the request is not strict), espeak-ng is asked in the word's language, and a
// syllable still without a vowel is given the vowel of its letters (schwa when it has
// none); fallback then tells what happened. An unknown phoneme in explicit "@" phonemes
// ends the run in every mode; so does any failure of a strict request.
WordPronunciation wordPronounceIn(const Dictionary& dictionary, const WordRequest& request);

// No text longer than this (bytes) goes to espeak-ng at once. espeak-ng copies a word into
// a 160-byte buffer of its own, and a stray byte of broken UTF-8 grows to three there: a
// word of about 210 bytes of such text overran it. A longer word is read syllable by
// syllable, and a syllable longer than this is read from its first WORD_SPOKEN_MAX bytes
// (cut at a character).
inline constexpr size_t WORD_SPOKEN_MAX = 48;

// A word of language from espeak-ng, fitted to the syllables of letters ('-' between them):
// the whole word's syllables when they are as many, else each syllable's letters on their
// own. nullopt when espeak-ng does not know the language. cut, when given, tells whether a
// syllable was longer than WORD_SPOKEN_MAX and read only in part.
std::optional<std::string> wordFromEspeak(std::string_view language, std::string_view letters, bool* cut = nullptr);

// Gives every syllable of phonemes without a vowel the vowel of its letters (the syllable
// at the same place in letters): a, e, i, o, u, y sung as AA, EH, IY, AO, UW, IY, else AX.
std::string wordGiveVowels(std::string_view phonemes, std::string_view letters);

}  // namespace varnelo
