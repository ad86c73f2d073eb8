/*
 * Translates the ways a score can write repeats and jumps into the RepeatMarks of a measure. Words
 * are first reduced to a RepeatWords, which either adds detail to the attributes of a sound
 * element or, through repeatApplyWords, sets the marks itself. Coda signs that could mean two
 * things are only noted as guesses, and repeatSettleCodaSigns decides them once all measures of
 * the part are known. Marks of another part are merged in measure by measure, with those already
 * present taking precedence.
 */
#include "score/repeat_marks.h"

#include <string>
#include <utility>

namespace varnelo {

namespace {

// substr stops at the end of the text, so a text shorter than start simply compares unequal.
bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Jumps are tried before the single marks, so "D.S. al Coda" is a jump and never a To Coda.
RepeatWords repeatReadWords(std::string_view text) {
    // Letters only, in lower case: "D. C. al Fine" reads as "dcalfine".
    std::string letters;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') letters += static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z') letters += c;
    }
    RepeatWords meaning;
    for (const auto& [prefix, jump] : {std::pair<std::string_view, RepeatJump>{"dacapo", RepeatJump::daCapo},
                                       {"dalsegno", RepeatJump::dalSegno}, {"dc", RepeatJump::daCapo},
                                       {"ds", RepeatJump::dalSegno}}) {
        if (!startsWith(letters, prefix)) continue;
        std::string_view rest = std::string_view(letters).substr(prefix.size());
        // The short prefixes "dc" and "ds" could begin other words, so what follows must be
        // nothing or a known continuation: "dsalcoda" passes, "dcsmith" does not.
        if (!rest.empty() && !startsWith(rest, "al") && !startsWith(rest, "con") && !startsWith(rest, "senza") &&
            !startsWith(rest, "with")) {
            continue;
        }
        meaning.jump = jump;
        const bool fine = rest.find("fine") != std::string_view::npos;
        const bool coda = rest.find("coda") != std::string_view::npos;
        // A bare "D.C." keeps both defaults and may end at a Fine or leave at a To Coda. Naming
        // one switches the other off: "dcalfine" gives untilFine true and untilCoda false.
        if (fine || coda) {
            meaning.untilFine = fine;
            meaning.untilCoda = coda;
        }
        // "D.C. al Fine con rep." reads as "dcalfineconrep" and matches; "senza rep." does not.
        meaning.withRepeats = rest.find("conrep") != std::string_view::npos ||
                              rest.find("withrep") != std::string_view::npos;
        return meaning;
    }
    // Whole matches, so that a longer phrase which merely contains "fine" or "coda" sets no mark.
    // Only To Coda may have more text after it.
    meaning.fine = letters == "fine";
    meaning.toCoda = startsWith(letters, "tocoda") || letters == "alcoda";
    meaning.coda = letters == "coda";
    meaning.segno = letters == "segno";
    return meaning;
}

// Names are trimmed because a D.S. or To Coda later finds its target by comparing names exactly.
void repeatReadSound(pugi::xml_node sound, const RepeatWords& words, RepeatMarks& marks) {
    if (pugi::xml_attribute segno = sound.attribute("segno")) marks.segno = trimmed(segno.value());
    if (pugi::xml_attribute coda = sound.attribute("coda")) marks.coda = trimmed(coda.value());
    if (pugi::xml_attribute toCoda = sound.attribute("tocoda")) marks.toCoda = trimmed(toCoda.value());
    // The attribute counts by being there, whatever its value; dacapo below must say "yes".
    if (sound.attribute("fine")) marks.fine = true;
    RepeatJump jump = RepeatJump::none;
    if (pugi::xml_attribute daCapo = sound.attribute("dacapo")) {
        if (trimmed(daCapo.value()) == "yes") jump = RepeatJump::daCapo;
    }
    if (pugi::xml_attribute dalSegno = sound.attribute("dalsegno")) {
        // Read after dacapo, so dalsegno wins when both are given.
        jump = RepeatJump::dalSegno;
        marks.jumpSegno = trimmed(dalSegno.value());
    }
    // Words describe a jump here but don't make one: without a jump attribute they are ignored.
    if (jump == RepeatJump::none) return;
    marks.jump = jump;
    if (words.jump != RepeatJump::none) {
        marks.jumpUntilFine = words.untilFine;
        marks.jumpUntilCoda = words.untilCoda;
        marks.jumpWithRepeats = words.withRepeats;
    }
}

// Presence is enough, so an attribute with the value "no" counts too.
bool repeatSoundHasJump(pugi::xml_node sound) {
    for (const char* name : {"segno", "coda", "tocoda", "fine", "dacapo", "dalsegno"}) {
        if (sound.attribute(name)) return true;
    }
    return false;
}

// A segno, Coda or To Coda already in marks is kept, since it may carry a name read from a sound
// element. codaGuess is only ever raised, so one flag can gather several directions of a measure.
void repeatApplyWords(const RepeatWords& words, bool segnoSign, bool codaSign, RepeatMarks& marks, bool& codaGuess) {
    if (words.jump != RepeatJump::none) {
        marks.jump = words.jump;
        marks.jumpUntilFine = words.untilFine;
        marks.jumpUntilCoda = words.untilCoda;
        marks.jumpWithRepeats = words.withRepeats;
    }
    if (words.fine) marks.fine = true;
    if (words.toCoda && !marks.toCoda) marks.toCoda = "";
    if (words.coda && !marks.coda) marks.coda = "";
    if ((words.segno || segnoSign) && !marks.segno) marks.segno = "";
    // A coda sign alone may be the Coda or the To Coda; which is settled once the part is read.
    if (codaSign && !words.toCoda && !marks.coda && !marks.toCoda) codaGuess = true;
}


// Both vectors are indexed by measure, and codaGuess must be at least as long as repeats. With
// guesses at indexes 3 and 9 and no Coda named, 9 becomes the Coda and 3 a To Coda.
void repeatSettleCodaSigns(std::vector<RepeatMarks>& repeats, const std::vector<bool>& codaGuess) {
    // The size stands for "no Coda found", as no measure has that index.
    size_t codaAt = repeats.size();
    for (size_t m = 0; m < repeats.size(); ++m) {
        if (repeats[m].coda) codaAt = m;
    }
    if (codaAt == repeats.size()) {
        // Counts down with the test before the decrement, so the unsigned index ends cleanly at 0
        // and an empty list is skipped.
        for (size_t m = repeats.size(); m-- > 0;) {
            if (codaGuess[m]) {
                repeats[m].coda = "";
                codaAt = m;
                break;
            }
        }
    }
    for (size_t m = 0; m < repeats.size(); ++m) {
        if (codaGuess[m] && m != codaAt && !repeats[m].toCoda) repeats[m].toCoda = "";
    }
}

void repeatMergeMarks(RepeatMarks& mine, const RepeatMarks& theirs) {
    mine.forward = mine.forward || theirs.forward;
    // When the parts disagree on the number of passes, the larger one holds.
    if (theirs.backwardTimes > mine.backwardTimes) mine.backwardTimes = theirs.backwardTimes;
    mine.backwardAfterJump = mine.backwardAfterJump || theirs.backwardAfterJump;
    // The numbers travel with the start they belong to; an ending already started here keeps its
    // own.
    if (!mine.endingStarts && theirs.endingStarts) {
        mine.endingStarts = true;
        mine.endingNumbers = theirs.endingNumbers;
    }
    mine.endingEnds = mine.endingEnds || theirs.endingEnds;
    if (!mine.segno) mine.segno = theirs.segno;
    if (!mine.coda) mine.coda = theirs.coda;
    if (!mine.toCoda) mine.toCoda = theirs.toCoda;
    mine.fine = mine.fine || theirs.fine;
    // A jump is taken over whole or not at all, so that the target of one is never combined with
    // the stopping rules of another.
    if (mine.jump == RepeatJump::none && theirs.jump != RepeatJump::none) {
        mine.jump = theirs.jump;
        mine.jumpSegno = theirs.jumpSegno;
        mine.jumpUntilFine = theirs.jumpUntilFine;
        mine.jumpUntilCoda = theirs.jumpUntilCoda;
        mine.jumpWithRepeats = theirs.jumpWithRepeats;
    }
}

}  // namespace varnelo
