#pragma once
// Lyric assembly: joins the syllables of each word from its notes ("Hel" + "lo" gives
// "Hel-lo"), pronounces the word once in its language, and hands each sung note its own
// syllable of the phoneme string. A note without a lyric prolongs the syllable before it:
// the note before keeps its syllable up to the vowel, the prolonging notes hold the vowel,
// and the last of them takes the consonants that closed the syllable; a diphthong so held
// glides once, on the last of them (outside --strict).
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "driver/grow.h"
#include "pronounce/dictionary.h"
#include "score/note_builder.h"

namespace varnelo {

// A word joined from its syllables may be at most this long, and a song may sing at most
// this many phonemes: the span timeline grows with them. A million is ten a note for the
// longest song (100,000 notes), and sings in seconds even in words of 1000 phonemes.
inline constexpr size_t LYRICS_MAX_WORD = 1023;
inline constexpr int64_t LYRICS_MAX_PHONEMES = 1000000;

// How the words are pronounced. Strict: the English sources' checks end the run as they
// always have; else a word they cannot sing falls back (wordPronounceIn) and a warning
// naming the word, its measure and its part goes to warnings (may be null).
struct LyricOptions {
    bool strict = false;
    std::FILE* warnings = nullptr;
};

// Ends the run when a word is longer, or the song holds more phonemes, than the limits
// above, naming the score (and the measure of the word). Strict, as the English sources
// were always checked.
void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary);
void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary, const LyricOptions& options);

// Hands the syllables of phonemes ("-" between them) to the notes at wordNotes, in order.
// Syllables beyond the notes are appended to the last note; notes beyond the syllables are
// left without phonemes, so that lyricsProlongSyllables sings them as a melisma.
void lyricsHandOut(GrowList<Note>& notes, const std::vector<int32_t>& wordNotes, std::string_view phonemes);

// Gives every sung note that has no phonemes a prolongation of the syllable sung before it;
// such a note with no syllable before it sings "AH1". holdDiphthongs (outside --strict): a
// diphthong so prolonged is held on every note but the last, and glides once, there.
void lyricsProlongSyllables(GrowList<Note>& notes, bool holdDiphthongs);

}  // namespace varnelo
