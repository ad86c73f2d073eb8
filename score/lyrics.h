#pragma once
// Lyric assembly: joins the syllables of each word from its notes ("Hel" + "lo" gives
// "Hel-lo"), pronounces the word once, and hands each sung note its own syllable of the
// phoneme string. A note without a lyric prolongs the syllable before it.
#include "pronounce/dictionary.h"
#include "score/musicxml.h"

namespace varnelo {

void musicXmlAssembleLyrics(ScoreParser& parser, const Dictionary& dictionary);

}  // namespace varnelo
