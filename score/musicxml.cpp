/*
 * Turns the text of a score into a list of notes by searching one line at a time for fixed tag
 * texts, without building an XML tree. musicXmlParse loads the file, musicXmlParseText cuts it
 * into pieces, and musicXmlScanLine hands what it finds to the setters and the note builder. All
 * of them share the ScoreParser: an open note gathers its fields in currentNote until
 * musicXmlEndNote appends it or folds it into lastNote. Tempo and divisions must be set before the
 * durations they govern, because a length becomes samples as soon as it is read.
 */
#include "score/musicxml.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "score/mxl.h"

namespace varnelo {

namespace {

// No song may be longer than an hour: its samples, and every sum of them, fit 32 bits.
constexpr int64_t SONG_MAX_SAMPLES = 44100LL * 3600;

// Lines arrive as a 1024-byte line buffer would take them: up to 1023 characters, the line
// feed included when it fits; a longer line arrives in pieces, each scanned on its own.
constexpr size_t LINE_PIECE = 1023;

[[noreturn]] void invalidValue(const char* what, std::string_view written, const ScoreParser& parser) {
    fatalError(std::string("Invalid ") + what + " '" + std::string(written) + "' in '" + parser.scoreName + "'");
}

}  // namespace

int32_t findText(int32_t start, std::string_view text, std::string_view pattern) {
    const int64_t length = static_cast<int64_t>(text.size());
    const int64_t patternLength = static_cast<int64_t>(pattern.size());
    if (start < 0 || start >= length) return -1;
    // At least one character must follow a match: "abc" is found in "abc" plus a line feed, but
    // not in "abc" alone. The sum is taken in 64 bits so that it cannot wrap.
    for (int64_t p = start; p + patternLength < length; ++p) {
        if (text.compare(static_cast<size_t>(p), pattern.size(), pattern) == 0) return static_cast<int32_t>(p);
    }
    return -1;
}

std::string concatText(std::string_view first, std::string_view second) {
    std::string text;
    text.reserve(first.size() + second.size());
    text.append(first);
    text.append(second);
    return text;
}

std::optional<std::string> musicXmlElementText(std::string_view line, std::string_view name) {
    // The opening pattern leaves out the "<". With the name step, a line holding C between its two
    // tags matches "step>" at 1, so the text begins at 6 and ends at 7, where "</step" starts.
    const std::string open = concatText(name, ">");
    const std::string close = concatText("</", name);
    int32_t at = findText(0, line, open);
    int32_t end = findText(0, line, close);
    if (at < 0 || end < 0) return std::nullopt;
    int32_t begin = at + static_cast<int32_t>(open.size());
    // On a line with only the closing tag, "name>" matches inside that tag, which puts begin past
    // end; such a line has no text to give.
    if (end < begin) return std::nullopt;
    return std::string(line.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::optional<std::string> musicXmlAttributeValue(std::string_view name, std::string_view line) {
    const std::string key = concatText(name, "=\"");
    int32_t at = findText(0, line, key);
    if (at < 0) return std::nullopt;
    int32_t begin = at + static_cast<int32_t>(key.size());
    // The search starts just past the opening quote, so an empty value comes back as an empty
    // string, not as nullopt. musicXmlNumber then reads it as 0.
    int32_t end = findText(begin, line, "\"");
    if (end < 0) return std::nullopt;
    return std::string(line.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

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
        // Checked at each digit, so a long run of digits cannot overflow the 64-bit value. The one
        // extra lets 2147483648 through until the sign is applied: with a minus it fits 32 bits,
        // without one the check below refuses it.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) invalidValue(what, text, parser);
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        invalidValue(what, text, parser);
    }
    return static_cast<int32_t>(value);
}

std::unique_ptr<Note> newNote() { return std::make_unique<Note>(); }

namespace {

// Counts samples before they are stored in a note. No single duration can exceed the total, so
// passing this check (158,760,000 samples) also keeps a note lengthened by ties within 32 bits.
void addSongSamples(ScoreParser& parser, int64_t samples) {
    parser.totalSamples += samples;
    if (parser.totalSamples > SONG_MAX_SAMPLES) {
        fatalError("Song too long in '%s': more than an hour of notes", parser.scoreName);
    }
}

void checkNoteCount(const ScoreParser& parser) {
    // Asked before the append, hence >=: the list may reach the limit but not pass it.
    if (parser.notes->size >= SCORE_MAX_NOTES) {
        fatalError(formatText("Too many notes in '%s': more than %d", parser.scoreName.c_str(), SCORE_MAX_NOTES));
    }
}

[[noreturn]] void scoreTooLarge(const std::string& name) {
    fatalError(formatText("The score in '%s' is too large (more than %zu MiB)", name.c_str(), SCORE_MAX_BYTES >> 20));
}

}  // namespace

void musicXmlAppendNote(ScoreParser& parser) {
    if (!parser.currentNote) return;
    checkNoteCount(parser);
    addSongSamples(parser, parser.currentNote->duration);
    // Taken before the move below, which hands the note to the list and leaves currentNote without
    // it.
    parser.lastNote = parser.currentNote.get();
    growAppend(*parser.notes, std::move(parser.currentNote));
}

// Any note, a rest included, clears measureEmpty, so the measure's end adds no rest of its own. A
// note still open at this point is discarded.
void musicXmlOpenNote(ScoreParser& parser) {
    parser.currentNote = newNote();
    parser.currentNote->measure = parser.currentMeasure;
    parser.measureEmpty = 0;
}

// Fills an empty measure with beats times msPerBeat: 4 beats at 120 bpm give 2000 ms, or 88,200
// samples. While beats is still 0 the rest has no length but is appended all the same. lastNote is
// left alone, so a later tie or short rest still lengthens the note closed before this rest.
void musicXmlWholeMeasureRest(ScoreParser& parser) {
    auto rest = newNote();
    rest->rest = 1;
    rest->measure = parser.currentMeasure;
    float y = static_cast<float>(static_cast<double>(parser.beats) * static_cast<double>(parser.msPerBeat));
    double samples = std::trunc(static_cast<double>(y) / 1000.0 * SAMPLE_RATE_HZ);
    // Compared as a double, because converting a value beyond the range of int32_t is undefined.
    if (samples > static_cast<double>(SONG_MAX_SAMPLES)) {
        fatalError("Song too long in '%s': more than an hour of notes", parser.scoreName);
    }
    rest->duration = static_cast<int32_t>(samples);
    checkNoteCount(parser);
    addSongSamples(parser, rest->duration);
    growAppend(*parser.notes, std::move(rest));
}

void musicXmlEndNote(ScoreParser& parser) {
    if (!parser.currentNote) return;
    Note& note = *parser.currentNote;
    // A rest of 4409 samples is folded, one of 4410 is kept. With no lastNote there is nothing to
    // lengthen, so a short rest or a tied note that opens the song is appended as it is.
    bool merge = note.rest ? (note.duration < SHORT_REST_SAMPLES && parser.lastNote)
                           : (note.tieStop != 0 && parser.lastNote);
    if (!merge) {
        musicXmlAppendNote(parser);
        return;
    }
    // The limit is checked before the addition, and the reset comes last because note refers to
    // the object it destroys. Only the duration survives a fold; the pitch and lyric of the folded
    // note are lost.
    addSongSamples(parser, note.duration);
    parser.lastNote->duration += note.duration;  // bounded by the song limit
    parser.currentNote.reset();
}

// Only whole beats count: "96.5" sets 96, and "0.5" reads as 0 and ends the run. Notes already
// measured keep their lengths.
void musicXmlSetTempo(ScoreParser& parser, std::string_view value) {
    int32_t bpm = musicXmlNumber(value, "tempo", parser);
    if (bpm <= 0) invalidValue("tempo", value, parser);
    parser.bpm = bpm;
    parser.msPerBeat = static_cast<float>(60000.0 / bpm);
}

void musicXmlSetBpm(ScoreParser& parser, int32_t bpm) {
    // The number comes from calling code, not from score text, so a bad one is reported as an
    // internal error.
    if (bpm <= 0) internalError("musicxml", "bpm > 0");
    parser.bpm = bpm;
    parser.msPerBeat = static_cast<float>(60000.0 / bpm);
}

void musicXmlSetDivisions(ScoreParser& parser, std::string_view value) {
    int32_t divisions = musicXmlNumber(value, "divisions", parser);
    if (divisions <= 0) invalidValue("divisions", value, parser);
    parser.divisions = divisions;
}

int32_t musicXmlNoteLength(const ScoreParser& parser, int64_t durationDivisions, std::string_view written) {
    if (durationDivisions < 0) invalidValue("duration", written, parser);
    // At 120 bpm with 4 divisions to the quarter, a duration of 6 is 500 * 6 / 4 = 750 ms, which
    // makes 33,075 samples. The division relies on musicXmlSetDivisions refusing 0. Narrowing to
    // float here is part of the result: keeping the double could shift a length by a sample.
    float x = static_cast<float>(static_cast<double>(parser.msPerBeat) * static_cast<double>(durationDivisions) /
                                 static_cast<double>(parser.divisions));
    double samples = std::trunc(static_cast<double>(x) / 1000.0 * SAMPLE_RATE_HZ);
    // Written as a negated <= so that a NaN would be refused too, and placed before the conversion
    // to 32 bits.
    if (!(samples <= static_cast<double>(SONG_MAX_SAMPLES))) invalidValue("duration", written, parser);
    return static_cast<int32_t>(samples);
}

void musicXmlCheckNotEmpty(const ScoreParser& parser) {
    // Rests count as notes here, so a score made only of empty measures passes.
    if (parser.notes->size == 0) fatalError("Unable to find any notes in '%s'", parser.scoreName);
}

// The first branch that matches takes the whole line, so a second element on it is ignored and the
// order of the tests matters. Outside an open note, note is null and the branches for pitch,
// length and lyric do nothing.
void musicXmlScanLine(std::string_view line, ScoreParser& parser) {
    auto has = [&](std::string_view tag) { return findText(0, line, tag) >= 0; };
    Note* note = parser.currentNote.get();

    // Tested as a bare word, not a tag, to catch the attribute in whatever element holds it. A
    // line that merely mentions tempo, such as the words "a tempo", is used up here without
    // effect.
    if (has("tempo")) {
        if (auto value = musicXmlAttributeValue("tempo", line)) musicXmlSetTempo(parser, *value);
    } else if (has("<divisions>")) {
        if (auto value = musicXmlElementText(line, "divisions")) musicXmlSetDivisions(parser, *value);
    } else if (has("<beats>")) {
        if (auto value = musicXmlElementText(line, "beats")) {
            int32_t beats = musicXmlNumber(*value, "beats", parser);
            if (beats < 0) invalidValue("beats", *value, parser);
            parser.beats = beats;
        }
    } else if (has("<beat-type>")) {
        if (auto value = musicXmlElementText(line, "beat-type")) {
            parser.beatType = musicXmlNumber(*value, "beat-type", parser);
        }
    } else if (has("<measure")) {
        if (auto value = musicXmlAttributeValue("number", line)) {
            // Assumed empty until a note opens. A measure tag without a number changes neither
            // this flag nor currentMeasure.
            parser.measureEmpty = 1;
            parser.currentMeasure = musicXmlNumber(*value, "measure", parser);
        }
    } else if (has("</measure>")) {
        if (parser.measureEmpty) musicXmlWholeMeasureRest(parser);
    } else if (has("<note>")) {
        musicXmlOpenNote(parser);
    } else if (has("<rest/>")) {
        if (note) note->rest = 1;
    } else if (has("<step>")) {
        auto value = musicXmlElementText(line, "step");
        if (note && value && !value->empty()) note->step = (*value)[0];
    } else if (has("<octave>")) {
        auto value = musicXmlElementText(line, "octave");
        if (note && value) {
            int32_t octave = musicXmlNumber(*value, "octave", parser);
            if (octave < 0 || octave > 9) invalidValue("octave", *value, parser);
            note->octave = octave;
        }
    } else if (has("<alter>")) {
        auto value = musicXmlElementText(line, "alter");
        if (note && value) {
            int32_t alter = musicXmlNumber(*value, "alter", parser);
            if (alter < -12 || alter > 12) invalidValue("alter", *value, parser);
            note->alter = alter;
        }
    } else if (has("<duration>")) {
        auto value = musicXmlElementText(line, "duration");
        if (note && value) {
            // Uses the tempo and divisions in force at this line; later changes do not reach back
            // to it.
            note->duration = musicXmlNoteLength(parser, musicXmlNumber(*value, "duration", parser), *value);
        }
    } else if (has("<tie type=\"stop\"/>")) {
        // The match is literal: the same tag with other spacing or further attributes does not
        // mark the note as tied.
        if (note) note->tieStop = 1;
    } else if (has("<text>")) {
        auto value = musicXmlElementText(line, "text");
        // A note with several text lines, such as stacked verses, keeps the last one.
        if (note && value) note->lyric = std::move(*value);
    } else if (has("<syllabic>")) {
        auto value = musicXmlElementText(line, "syllabic");
        if (note && value) {
            // Any other word leaves the value as it was, single for a new note.
            if (*value == "single") note->syllabic = SYLLABIC_SINGLE;
            else if (*value == "begin") note->syllabic = SYLLABIC_BEGIN;
            else if (*value == "middle") note->syllabic = SYLLABIC_MIDDLE;
            else if (*value == "end") note->syllabic = SYLLABIC_END;
        }
    } else if (has("</note>")) {
        musicXmlEndNote(parser);
    }
}

std::unique_ptr<ScoreParser> musicXmlParseText(std::string_view text, const std::string& name) {
    if (text.size() > SCORE_MAX_BYTES) scoreTooLarge(name);
    auto parser = std::make_unique<ScoreParser>();
    parser->scoreName = name;
    size_t at = 0;
    while (at < text.size()) {
        // A line of 1500 characters is scanned as 1023 and then 477, so a tag that straddles the
        // cut is not recognised. Each piece holds at least one character, which guarantees that
        // the loop ends.
        size_t limit = std::min(text.size() - at, LINE_PIECE);
        size_t feed = text.substr(at, limit).find('\n');
        size_t length = feed == std::string_view::npos ? limit : feed + 1;
        musicXmlScanLine(text.substr(at, length), *parser);
        at += length;
    }
    // A note still open when the text ends was never closed, so it is dropped rather than sung.
    parser->currentNote.reset();
    musicXmlCheckNotEmpty(*parser);
    return parser;
}

std::unique_ptr<ScoreParser> musicXmlParse(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fatalError("Unable to open '%s'", path);
    // Read in blocks, so that a file too large is refused before it fills the memory.
    std::string text;
    std::string block(size_t{64} << 10, '\0');
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually falls short and sets the stream's fail state, yet gcount still
        // tells how many bytes arrived; they must be appended before the loop tests the stream
        // again.
        text.append(block.data(), static_cast<size_t>(in.gcount()));
        if (text.size() > SCORE_MAX_BYTES) scoreTooLarge(path);
    }
    // Reaching the end of the file also stops the loop; only bad() tells a real read error from
    // that normal end.
    if (in.bad()) fatalError("Unable to open '%s'", path);
    return musicXmlParseText(text, path);
}

void musicXmlDump(const ScoreParser& parser, std::FILE* stream) {
    if (!stream) return;
    std::fprintf(stream, "PARSER VALUES\n");
    std::fprintf(stream, "bpm=%d\n", parser.bpm);
    std::fprintf(stream, "divisions=%d\n", parser.divisions);
    std::fprintf(stream, "beats=%d\n", parser.beats);
    std::fprintf(stream, "currentMeasure=%d\n", parser.currentMeasure);
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        const Note& note = *growGet(*parser.notes, i);
        std::fprintf(stream, "NOTE %d --------------- \n", i);
        if (note.rest) {
            std::fputs("Rest", stream);
        } else {
            std::fprintf(stream, "step=%c\n", note.step);
            std::fprintf(stream, "octave=%d\n", note.octave);
            std::fprintf(stream, "alter=%d\n", note.alter);
        }
        // Turns samples back into milliseconds for display, so 33,075 prints as 750.000000.
        float ms = static_cast<float>(static_cast<double>(note.duration) / 44100.0 * 1000.0);
        std::fprintf(stream, "duration=%f\n", static_cast<double>(ms));
        // Rests print neither line, even when a lyric was stored on them; a sung note without a
        // lyric or phonemes prints "(null)".
        if (!note.rest) {
            writeText(stream, "lyric=" + (note.lyric ? *note.lyric : std::string("(null)")) + "\n");
            writeText(stream, "phonemes=" + (note.phonemes ? *note.phonemes : std::string("(null)")) + "\n");
        }
    }
}

}  // namespace varnelo
