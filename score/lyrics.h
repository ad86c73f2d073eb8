#pragma once
// Lyric assembly: joins the syllables of each word from its notes ("Hel" + "lo" gives
// "Hel-lo"), pronounces the word once, and hands each sung note its own syllable of the
// phoneme string. A note without a lyric prolongs the syllable before it: the note before
// keeps its syllable up to the vowel, the prolonging notes hold the vowel, and the last of
// them takes the consonants that closed the syllable.
#include <cstdint>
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

// Ends the run when a word is longer, or the song holds more phonemes, than the limits
// above, naming the score (and the measure of the word).
void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary);

// Hands the syllables of phonemes ("-" between them) to the notes at wordNotes, in order.
// Syllables beyond the notes are appended to the last note; notes beyond the syllables are
// left without phonemes, so that lyricsProlongSyllables sings them as a melisma.
void lyricsHandOut(GrowList<Note>& notes, const std::vector<int32_t>& wordNotes, std::string_view phonemes);

// Gives every sung note that has no phonemes a prolongation of the syllable sung before it;
// such a note with no syllable before it sings "AH1".
void lyricsProlongSyllables(GrowList<Note>& notes);

}  // namespace varnelo
