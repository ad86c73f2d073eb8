/*
 * Collects the notes of a song one at a time in ScoreParser and turns their written lengths into
 * samples. Tempo, divisions and dynamics are state in force: a note takes its measure and dynamics
 * when it is opened and its length when the duration is set, so a change must reach the builder
 * before the note it concerns. A closed note is either appended to the list or folded into
 * lastNote, a pointer to an earlier note. Whatever lengthens the song is first added to
 * totalSamples, where the song limit is checked.
 */
#include "score/note_builder.h"

#include <cmath>
#include <limits>
#include <utility>

namespace varnelo {

namespace {

// No song may be longer than an hour: its samples, and every sum of them, fit 32 bits.
constexpr int64_t SONG_MAX_SAMPLES = 44100LL * 3600;

// The check comes after the addition. The sum still fits, as one note is at most 158,760,000
// samples long and the total is 64 bits wide.
void addSongSamples(ScoreParser& parser, int64_t samples) {
    parser.totalSamples += samples;
    if (parser.totalSamples > SONG_MAX_SAMPLES) {
        fatalError("Song too long in '%s': more than an hour of notes", parser.scoreName);
    }
}

// Belongs before an append: a list of 99,999 notes may take one more, a list of 100,000 may not.
void checkNoteCount(const ScoreParser& parser) {
    if (parser.notes->size >= SCORE_MAX_NOTES) {
        fatalError(formatText("Too many notes in '%s': more than %d", parser.scoreName.c_str(), SCORE_MAX_NOTES));
    }
}

std::unique_ptr<Note> newNote(const ScoreParser& parser) {
    auto note = std::make_unique<Note>();
    note->measure = parser.currentMeasure;
    note->dynamics = parser.dynamics;
    return note;
}

// Appends the open note as it is.
void appendNote(ScoreParser& parser) {
    if (!parser.currentNote) return;
    checkNoteCount(parser);
    addSongSamples(parser, parser.currentNote->duration);
    // Taken before the move, after which currentNote can't be relied on to hold the note.
    parser.lastNote = parser.currentNote.get();
    growAppend(*parser.notes, std::move(parser.currentNote));
}

}  // namespace

// The written text is a view that need not end in a zero byte, so it is copied by its length
// instead of being passed on as a C string.
[[noreturn]] void musicXmlInvalid(const char* what, std::string_view written, const ScoreParser& parser) {
    fatalError(std::string("Invalid ") + what + " '" + std::string(written) + "' in '" + parser.scoreName + "'");
}

int32_t musicXmlStepSemitones(char step) {
    switch (step) {
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        case 'A': return 9;
        case 'B': return 11;
        default: return -1;
    }
}

// Reads " -12.5" as -12. Callers that need a value above 0 must check for it, since text without
// digits passes as 0.
int32_t musicXmlNumber(std::string_view text, const char* what, const ScoreParser& parser) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit so that a long row of digits can't overflow 64 bits. One above the
        // 32-bit maximum is let through because the sign is not applied yet: -2147483648 is valid.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) musicXmlInvalid(what, text, parser);
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        musicXmlInvalid(what, text, parser);
    }
    return static_cast<int32_t>(value);
}

void noteBuilderStartMeasure(ScoreParser& parser, int32_t number) {
    parser.measureEmpty = 1;
    parser.currentMeasure = number;
}

// Opening a note clears the flag, so a measure with just a written rest is not empty. The flag
// isn't reset here: a second call for the same measure would add a second rest.
void noteBuilderEndMeasure(ScoreParser& parser) {
    if (parser.measureEmpty) noteBuilderWholeMeasureRest(parser);
}

void noteBuilderSetTempo(ScoreParser& parser, std::string_view value) {
    int32_t bpm = musicXmlNumber(value, "tempo", parser);
    // Also catches a value without digits, which was read as 0, before it becomes a divisor.
    if (bpm <= 0) musicXmlInvalid("tempo", value, parser);
    noteBuilderSetBpm(parser, bpm);
}

void noteBuilderSetBpm(ScoreParser& parser, int32_t bpm) {
    if (bpm <= 0) internalError("musicxml", "bpm > 0");
    parser.bpm = bpm;
    // The length of a quarter note: 120 bpm gives 500 ms.
    parser.msPerBeat = static_cast<float>(60000.0 / bpm);
}

// The value later divides each duration in musicXmlNoteLength, so 0 and below end the run here.
void noteBuilderSetDivisions(ScoreParser& parser, std::string_view value) {
    int32_t divisions = musicXmlNumber(value, "divisions", parser);
    if (divisions <= 0) musicXmlInvalid("divisions", value, parser);
    parser.divisions = divisions;
}

void noteBuilderUseDivisions(ScoreParser& parser, int32_t divisions) {
    if (divisions <= 0) internalError("musicxml", "divisions > 0");
    parser.divisions = divisions;
}

void noteBuilderSetTime(ScoreParser& parser, int32_t beats, int32_t beatType) {
    parser.beats = beats;
    parser.beatType = beatType;
}

void noteBuilderSetDynamics(ScoreParser& parser, double dynamics) { parser.dynamics = dynamics; }

// A note still open is replaced and lost without being appended, so close it first.
void noteBuilderOpenNote(ScoreParser& parser) {
    parser.currentNote = newNote(parser);
    parser.measureEmpty = 0;
}

bool noteBuilderNoteOpen(const ScoreParser& parser) { return parser.currentNote != nullptr; }

void noteBuilderSetRest(ScoreParser& parser) {
    if (parser.currentNote) parser.currentNote->rest = 1;
}

void noteBuilderSetTieStop(ScoreParser& parser) {
    if (parser.currentNote) parser.currentNote->tieStop = 1;
}

void noteBuilderSetStep(ScoreParser& parser, char step) {
    if (parser.currentNote) parser.currentNote->step = step;
}

void noteBuilderSetOctave(ScoreParser& parser, int32_t octave) {
    if (parser.currentNote) parser.currentNote->octave = octave;
}

void noteBuilderSetAlter(ScoreParser& parser, int32_t alter) {
    if (parser.currentNote) parser.currentNote->alter = alter;
}

// The length is worked out at once; a tempo or divisions set later doesn't change it.
void noteBuilderSetDuration(ScoreParser& parser, int64_t durationDivisions, std::string_view written,
                            double stretch) {
    if (parser.currentNote) parser.currentNote->duration = musicXmlNoteLength(parser, durationDivisions, written, stretch);
}

void noteBuilderSetLyric(ScoreParser& parser, std::string text) {
    if (parser.currentNote) parser.currentNote->lyric = std::move(text);
}

void noteBuilderSetSyllabic(ScoreParser& parser, int32_t syllabic) {
    if (parser.currentNote) parser.currentNote->syllabic = syllabic;
}

void noteBuilderSetElision(ScoreParser& parser, bool elision) {
    if (parser.currentNote) parser.currentNote->elision = elision ? 1 : 0;
}

void noteBuilderSetLetters(ScoreParser& parser, std::string letters, std::string language) {
    if (!parser.currentNote) return;
    parser.currentNote->letters = std::move(letters);
    parser.currentNote->language = std::move(language);
}

void noteBuilderCloseNote(ScoreParser& parser) {
    if (!parser.currentNote) return;
    Note& note = *parser.currentNote;
    // A rest is judged by its length alone: 4409 samples are folded in, 4410 stay a rest of their
    // own. A sung note is folded in by its tie stop alone, without comparing pitches. With no
    // earlier note to lengthen, either is appended.
    bool merge = note.rest ? (note.duration < SHORT_REST_SAMPLES && parser.lastNote)
                           : (note.tieStop != 0 && parser.lastNote);
    if (!merge) {
        appendNote(parser);
        return;
    }
    // Must come before the addition below: lastNote's length is part of the total, so a total
    // within the limit keeps the 32-bit sum from overflowing.
    addSongSamples(parser, note.duration);
    parser.lastNote->duration += note.duration;  // bounded by the song limit
    parser.currentNote.reset();
}

// The rest is appended without becoming lastNote, so a later tie stop, short rest or
// noteBuilderSilenceEnd still acts on the note closed before it.
void noteBuilderWholeMeasureRest(ScoreParser& parser) {
    auto rest = newNote(parser);
    rest->rest = 1;
    float y = static_cast<float>(static_cast<double>(parser.beats) * static_cast<double>(parser.msPerBeat));
    double samples = std::trunc(static_cast<double>(y) / 1000.0 * SAMPLE_RATE_HZ);
    // Tested while still a double, because converting a value too large for int32_t is undefined.
    if (samples > static_cast<double>(SONG_MAX_SAMPLES)) {
        fatalError("Song too long in '%s': more than an hour of notes", parser.scoreName);
    }
    rest->duration = static_cast<int32_t>(samples);
    checkNoteCount(parser);
    addSongSamples(parser, rest->duration);
    growAppend(*parser.notes, std::move(rest));
}

void noteBuilderSilenceEnd(ScoreParser& parser, int32_t samples) {
    Note* last = parser.lastNote;
    if (!last || samples <= 0) return;
    // A silence longer than the note takes the whole note, which then stays in the list with
    // length 0.
    samples = std::min(samples, last->duration);
    checkNoteCount(parser);
    auto rest = newNote(parser);
    rest->rest = 1;
    // The reader may have moved on to another measure or loudness; the rest belongs where the note
    // it is cut from was.
    rest->measure = last->measure;
    rest->dynamics = last->dynamics;
    rest->duration = samples;
    // Samples only move from note to rest, so totalSamples is left alone: 22050 with 4410 silenced
    // becomes 17640 and 4410.
    last->duration -= samples;  // the song keeps its length
    // From here on noteBuilderLastLength gives the length of the rest, not of the shortened note.
    parser.lastNote = rest.get();
    growAppend(*parser.notes, std::move(rest));
}

int32_t noteBuilderLastLength(const ScoreParser& parser) { return parser.lastNote ? parser.lastNote->duration : 0; }

void noteBuilderFinish(ScoreParser& parser) {
    parser.currentNote.reset();
    // Rests count as notes here, so a song of empty measures alone passes.
    if (parser.notes->size == 0) fatalError("Unable to find any notes in '%s'", parser.scoreName);
}

int32_t musicXmlNoteLength(const ScoreParser& parser, int64_t durationDivisions, std::string_view written,
                           double stretch) {
    if (durationDivisions < 0) musicXmlInvalid("duration", written, parser);
    // With 500 ms a beat and 4 divisions, a duration of 2 is 250 ms, or 11025 samples at 44100 a
    // second. Stretched by 1.5 it is 375 ms, 16537.5 samples, cut to 16537.
    float x = static_cast<float>(static_cast<double>(parser.msPerBeat) * static_cast<double>(durationDivisions) *
                                 stretch / static_cast<double>(parser.divisions));
    double samples = std::trunc(static_cast<double>(x) / 1000.0 * SAMPLE_RATE_HZ);
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(samples <= static_cast<double>(SONG_MAX_SAMPLES))) musicXmlInvalid("duration", written, parser);
    return static_cast<int32_t>(samples);
}

}  // namespace varnelo
