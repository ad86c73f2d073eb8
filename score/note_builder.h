#pragma once
// The note builder, which both score readers feed: the line scanner (score/line_scanner.h)
// and the MusicXML reader (score/musicxml_reader.h). A reader opens a note, sets what it
// has read of it and closes it; the builder turns lengths in divisions into samples at the
// tempo in force, folds tied notes and short rests into the note before them, makes a rest
// of an empty measure and keeps the song within its limits. Readers go through these
// functions only; they never write the builder's state themselves.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/grow.h"
#include "score/note.h"

namespace varnelo {

inline constexpr int32_t SHORT_REST_SAMPLES = 4410;  // a tenth of a second
// No song may hold more notes than this, rests and whole-measure rests included: every
// later stage works in time and memory that grow with them.
inline constexpr int32_t SCORE_MAX_NOTES = 100000;

struct ScoreParser {
    int32_t bpm = 120;
    int32_t divisions = 4;
    int32_t beats = 0;
    int32_t beatType = 0;
    float msPerBeat = 500.0f;  // 120 bpm until the first tempo mark
    int32_t currentMeasure = 0;
    std::unique_ptr<Note> currentNote;  // the note open between <note> and </note>
    Note* lastNote = nullptr;           // the note most recently appended at a note's end
    std::unique_ptr<GrowList<Note>> notes = growCreate<Note>();
    int32_t measureEmpty = 1;
    std::string scoreName;  // the score file as the user named it, for messages
    int64_t totalSamples = 0;  // the song's length so far
    double dynamics = DYNAMICS_MF;  // given to every note made from now on
    std::string partName;       // the sung part's name, as the score gives it
    std::string partId;         // the sung part's id (P1), as messages name it; empty: the only one
    int32_t soundingShift = 0;  // semitones from written to sounding pitch (the part's <transpose>)
};

// ---- What is in force --------------------------------------------------------------

// A measure begins: its number (as written) goes to the notes made in it.
void noteBuilderStartMeasure(ScoreParser& parser, int32_t number);
// A measure ends; one in which no note was opened becomes a whole-measure rest.
void noteBuilderEndMeasure(ScoreParser& parser);
void noteBuilderSetTempo(ScoreParser& parser, std::string_view value);
// The same with a tempo already read as a number (quarter notes per minute, above 0).
void noteBuilderSetBpm(ScoreParser& parser, int32_t bpm);
void noteBuilderSetDivisions(ScoreParser& parser, std::string_view value);
// The same with a value already checked (above 0).
void noteBuilderUseDivisions(ScoreParser& parser, int32_t divisions);
void noteBuilderSetTime(ScoreParser& parser, int32_t beats, int32_t beatType);
// Loudness (percent of forte) of the notes made from now on.
void noteBuilderSetDynamics(ScoreParser& parser, double dynamics);

// ---- One note ----------------------------------------------------------------------

void noteBuilderOpenNote(ScoreParser& parser);
bool noteBuilderNoteOpen(const ScoreParser& parser);
// These change the open note; without one they do nothing.
void noteBuilderSetRest(ScoreParser& parser);
void noteBuilderSetTieStop(ScoreParser& parser);
void noteBuilderSetStep(ScoreParser& parser, char step);
void noteBuilderSetOctave(ScoreParser& parser, int32_t octave);
void noteBuilderSetAlter(ScoreParser& parser, int32_t alter);
// Length of a duration written in divisions, at the tempo in force; stretch lengthens it
// (1.5 under a fermata). written names the value in messages.
void noteBuilderSetDuration(ScoreParser& parser, int64_t durationDivisions, std::string_view written,
                            double stretch = 1.0);
void noteBuilderSetLyric(ScoreParser& parser, std::string text);
void noteBuilderSetSyllabic(ScoreParser& parser, int32_t syllabic);
void noteBuilderSetElision(ScoreParser& parser, bool elision);
// The lyric's real letters (what espeak-ng reads) and its language as the score writes it.
void noteBuilderSetLetters(ScoreParser& parser, std::string letters, std::string language);
// Closes the open note: a tied note or a rest shorter than SHORT_REST_SAMPLES lengthens
// the note before it, anything else is appended.
void noteBuilderCloseNote(ScoreParser& parser);
// A rest of the time signature's beats at the tempo in force.
void noteBuilderWholeMeasureRest(ScoreParser& parser);
// Silences the last samples of the note closed last (at most all of it) as a rest of their
// own, which later short rests lengthen: staccato, breath marks and caesuras.
void noteBuilderSilenceEnd(ScoreParser& parser, int32_t samples);
// The length of the note closed last; 0 when none is.
int32_t noteBuilderLastLength(const ScoreParser& parser);
// The reader is done: drops a note left open and ends the run when the song holds no note.
void noteBuilderFinish(ScoreParser& parser);

// Length in samples of a duration written in divisions, with the float32 roundings of the
// design; checks the value against the score's limits.
int32_t musicXmlNoteLength(const ScoreParser& parser, int64_t durationDivisions, std::string_view written,
                           double stretch = 1.0);

// Decimal integer as the readers take it: leading blanks, optional sign, digits up to the
// first non-digit; no digits give 0. A value that does not fit 32 bits ends the run,
// naming what and the score.
int32_t musicXmlNumber(std::string_view text, const char* what, const ScoreParser& parser);
// Ends the run with "Invalid <what> '<written>' in '<score>'".
[[noreturn]] void musicXmlInvalid(const char* what, std::string_view written, const ScoreParser& parser);
// Semitones of a step above C (C 0 ... B 11); -1 for anything but the capitals C to B.
int32_t musicXmlStepSemitones(char step);

}  // namespace varnelo
