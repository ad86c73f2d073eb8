#pragma once
// Score reader: turns a MusicXML score into the list of notes the system sings, lengths
// already in samples at 44,100 Hz. The line scanner looks, line by line, for a fixed set of
// tag texts (one element per line, bare tags); the note builder behind it folds tied notes
// and short rests into the note before them and makes a rest of every empty measure.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/grow.h"

namespace varnelo {

inline constexpr int32_t SYLLABIC_SINGLE = 0;
inline constexpr int32_t SYLLABIC_BEGIN = 1;
inline constexpr int32_t SYLLABIC_MIDDLE = 2;
inline constexpr int32_t SYLLABIC_END = 3;

inline constexpr int32_t SHORT_REST_SAMPLES = 4410;  // a tenth of a second
// No song may hold more notes than this, rests and whole-measure rests included: every
// later stage works in time and memory that grow with them.
inline constexpr int32_t SCORE_MAX_NOTES = 100000;
inline constexpr double SAMPLE_RATE_HZ = 44100.0;

struct Note {
    int32_t rest = 0;
    int32_t tieStop = 0;
    char step = 'C';
    int32_t octave = 2;
    int32_t alter = 0;
    int32_t duration = 0;  // samples at 44,100 Hz
    std::optional<std::string> lyric;
    std::optional<std::string> phonemes;  // one syllable, filled by the lyric assembly
    int32_t syllabic = SYLLABIC_SINGLE;
    int32_t measure = 0;  // number of the measure the note starts in (diagnostics only)
    int32_t elision = 0;  // 1: the lyric joins several words by blanks, each pronounced on its own
    std::string letters;   // the lyric's real letters, unfolded (what espeak-ng reads); empty: lyric
    std::string language;  // the lyric's language, espeak-ng's code; empty: not known yet
    int32_t holdDiphthong = 0;  // 1: its diphthong is held, gliding only on the melisma's last note
};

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
    std::string partName;   // the part sung, as messages name it; empty: the only one
    int64_t totalSamples = 0;  // the song's length so far
};

// Reads the score file with the line scanner. Ends the run through fatalError when the
// file cannot be opened or is larger than SCORE_MAX_BYTES. The lyric assembly is left to the caller (musicXmlAssembleLyrics).
std::unique_ptr<ScoreParser> musicXmlParse(const std::string& path);
// The same on a text already in memory; name is used in messages.
std::unique_ptr<ScoreParser> musicXmlParseText(std::string_view text, const std::string& name);

void musicXmlScanLine(std::string_view line, ScoreParser& parser);
void musicXmlDump(const ScoreParser& parser, std::FILE* stream);

// The note builder, shared by every front end.
std::unique_ptr<Note> newNote();
void musicXmlAppendNote(ScoreParser& parser);
void musicXmlOpenNote(ScoreParser& parser);
void musicXmlEndNote(ScoreParser& parser);
void musicXmlWholeMeasureRest(ScoreParser& parser);
void musicXmlSetTempo(ScoreParser& parser, std::string_view value);
// The same with a tempo already read as a number (quarter notes per minute, above 0).
void musicXmlSetBpm(ScoreParser& parser, int32_t bpm);
void musicXmlSetDivisions(ScoreParser& parser, std::string_view value);
// Length in samples of a duration written in divisions, with the float32 roundings of the
// design; checks the value against the score's limits.
int32_t musicXmlNoteLength(const ScoreParser& parser, int64_t durationDivisions, std::string_view written);
// Ends the run when the score holds no note at all.
void musicXmlCheckNotEmpty(const ScoreParser& parser);

// Decimal integer as the reader takes it: leading blanks, optional sign, digits up to the
// first non-digit; no digits give 0. A value that does not fit 32 bits ends the run,
// naming what and the score.
int32_t musicXmlNumber(std::string_view text, const char* what, const ScoreParser& parser);

int32_t findText(int32_t start, std::string_view text, std::string_view pattern);
std::string concatText(std::string_view first, std::string_view second);
// Text between <name> and </name> on the line; nullopt when either tag is missing.
std::optional<std::string> musicXmlElementText(std::string_view line, std::string_view name);
// Value of name="..." on the line; nullopt when the attribute is missing.
std::optional<std::string> musicXmlAttributeValue(std::string_view name, std::string_view line);

}  // namespace varnelo
