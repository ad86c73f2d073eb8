#pragma once
// The repeat and jump marks of MusicXML, as score editors write them, read into the marks of
// a measure (score/repeats.h): <sound> attributes, words such as "D.S. al Coda", segno and
// coda signs. The MusicXML reader finds the elements; this says what they mean.
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "score/repeats.h"

namespace varnelo {

// What words such as "D.S. al Coda", "Fine" or "To Coda" mean.
struct RepeatWords {
    RepeatJump jump = RepeatJump::none;
    bool untilFine = true;
    bool untilCoda = true;
    bool withRepeats = false;
    bool fine = false;
    bool toCoda = false;
    bool coda = false;
    bool segno = false;
};

// Reads words as editors write them: any case, dots and blanks anywhere ("D. C. al Fine").
RepeatWords repeatReadWords(std::string_view text);
// The jump and marker attributes of a <sound> (dacapo, dalsegno, segno, coda, tocoda,
// fine), with what the words beside it add (al Fine, al Coda, con rep.).
void repeatReadSound(pugi::xml_node sound, const RepeatWords& words, RepeatMarks& marks);
bool repeatSoundHasJump(pugi::xml_node sound);
// The marks of a direction whose <sound> says nothing of them: its words and signs. A coda
// sign alone sets codaGuess: whether it is the Coda or a To Coda is settled once the whole
// part is read.
void repeatApplyWords(const RepeatWords& words, bool segnoSign, bool codaSign, RepeatMarks& marks, bool& codaGuess);
// Coda signs written without a <sound> or words to say what they are: when the part names
// no Coda otherwise, the last of them is the Coda and those before it are To Coda marks;
// else those before the Coda are To Coda marks.
void repeatSettleCodaSigns(std::vector<RepeatMarks>& repeats, const std::vector<bool>& codaGuess);
// Adds to a measure's marks those another part writes in the same measure (editors often
// write jumps and markers in the top part only).
void repeatMergeMarks(RepeatMarks& mine, const RepeatMarks& theirs);

}  // namespace varnelo
