#include "score/lyrics.h"

namespace varnelo {

void musicXmlAssembleLyrics(ScoreParser&, const Dictionary&) {}

}  // namespace varnelo
