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
#include "score/musicxml.h"

namespace varnelo {

void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary);

// Hands the syllables of phonemes ("-" between them) to the notes at wordNotes, in order.
// Syllables beyond the notes are appended to the last note; notes beyond the syllables are
// left without phonemes, so that lyricsProlongSyllables sings them as a melisma.
void lyricsHandOut(GrowList<Note>& notes, const std::vector<int32_t>& wordNotes, std::string_view phonemes);

// Gives every sung note that has no phonemes a prolongation of the syllable sung before it;
// such a note with no syllable before it sings "AH1".
void lyricsProlongSyllables(GrowList<Note>& notes);

}  // namespace varnelo
