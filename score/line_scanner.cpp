/*
 * Turns score text into notes by looking for bare tag texts, without parsing the XML as a tree.
 * lineScanFile reads a file and passes it to lineScanText, which creates the ScoreParser, cuts the
 * text into pieces and hands each one to lineScanLine. There a single tag is picked from the
 * piece, its value is cut out by musicXmlElementText or musicXmlAttributeValue, and the note
 * builder is called with it. What was read so far lives in the ScoreParser, so pieces must arrive
 * in text order, and noteBuilderFinish must follow the last one.
 */
#include "score/line_scanner.h"

#include <algorithm>

#include "score/lyrics.h"
#include "score/mxl.h"
#include "score/score_file.h"

namespace varnelo {

namespace {

// Lines arrive as a 1024-byte line buffer would take them: up to 1023 characters, the line
// feed included when it fits; a longer line arrives in pieces, each scanned on its own.
constexpr size_t LINE_PIECE = 1023;

// A lyric that opens in a piece of a longer line and whose text runs past what one piece
// holds is longer than any word may be: the run ends as the lyric assembly would end it.
void checkCutLyric(std::string_view line, size_t pieceLength, const ScoreParser& parser) {
    // The check runs before the piece is scanned, so this asks whether an earlier piece opened the
    // note. lineScanLine ignores a text outside a note as well.
    if (!noteBuilderNoteOpen(parser)) return;
    const std::string_view piece = line.substr(0, pieceLength);
    const size_t open = piece.find("<text>");
    if (open == std::string_view::npos || piece.find("</text>", open) != std::string_view::npos) return;
    const size_t begin = open + 6;
    // Only the first LYRICS_MAX_WORD characters need looking at, so a line of any length
    // is scanned in linear time.
    const size_t close = line.substr(begin, LYRICS_MAX_WORD + 7).find("</text>");
    // The window above is seven characters longer than a word may be, the length of the closing
    // tag, so a tag that starts right after a word of the greatest length is still found.
    if (close != std::string_view::npos && close <= LYRICS_MAX_WORD) return;
    // The line ends without a closing tag, but what is left of it is no longer than a word may be.
    if (close == std::string_view::npos && line.size() - begin <= LYRICS_MAX_WORD) return;
    fatalError(formatText("Word too long in '%s': more than %zu characters in measure %d", parser.scoreName.c_str(),
                          LYRICS_MAX_WORD, parser.currentMeasure));
}

}  // namespace

int32_t findText(int32_t start, std::string_view text, std::string_view pattern) {
    // Positions are added up in 64 bits, so start plus the pattern length cannot overflow the
    // 32-bit range of the result.
    const int64_t length = static_cast<int64_t>(text.size());
    const int64_t patternLength = static_cast<int64_t>(pattern.size());
    if (start < 0 || start >= length) return -1;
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

// The opening pattern leaves out the "<" and the closing one leaves out the ">". In
// "<step>C</step>" the pattern "step>" is found at 1, so the value begins at 6; "</step" is found
// at 7, and the result is "C". An element with nothing in it gives an empty string, not nullopt.
std::optional<std::string> musicXmlElementText(std::string_view line, std::string_view name) {
    const std::string open = concatText(name, ">");
    const std::string close = concatText("</", name);
    int32_t at = findText(0, line, open);
    int32_t end = findText(0, line, close);
    if (at < 0 || end < 0) return std::nullopt;
    int32_t begin = at + static_cast<int32_t>(open.size());
    // The closing tag can come first, as in "</step><step>": the value would begin at 7 but end at
    // 0, and substr would get a negative length turned into a huge one.
    if (end < begin) return std::nullopt;
    return std::string(line.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

// In '<measure number="12">' the key 'number="' is found at 9 and is 8 characters long, so the
// value runs from 17 up to the quote at 19. The key is matched as plain text, so the tag that
// carries the attribute is not looked at.
std::optional<std::string> musicXmlAttributeValue(std::string_view name, std::string_view line) {
    const std::string key = concatText(name, "=\"");
    int32_t at = findText(0, line, key);
    if (at < 0) return std::nullopt;
    int32_t begin = at + static_cast<int32_t>(key.size());
    int32_t end = findText(begin, line, "\"");
    if (end < 0) return std::nullopt;
    return std::string(line.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

// Acts on the first tag of the chain that the piece contains and on no other, so the order of the
// branches decides when a piece holds several. A tag whose value cannot be cut out changes
// nothing.
void lineScanLine(std::string_view line, ScoreParser& parser) {
    auto has = [&](std::string_view tag) { return findText(0, line, tag) >= 0; };
    // Step, octave, alter, duration, text and syllabic count only inside an open note. Elsewhere
    // their values are not even checked, so a bad one there is not reported.
    const bool open = noteBuilderNoteOpen(parser);

    if (has("tempo")) {
        if (auto value = musicXmlAttributeValue("tempo", line)) noteBuilderSetTempo(parser, *value);
    } else if (has("<divisions>")) {
        if (auto value = musicXmlElementText(line, "divisions")) noteBuilderSetDivisions(parser, *value);
    } else if (has("<beats>")) {
        if (auto value = musicXmlElementText(line, "beats")) {
            int32_t beats = musicXmlNumber(*value, "beats", parser);
            if (beats < 0) musicXmlInvalid("beats", *value, parser);
            // The two halves of a time signature come on separate lines, so each is set together
            // with the parser's current other half. Going from 4/4 to 6/8, this line passes 6 with
            // the old 4, and the beat type then passes 8 with parser.beats.
            noteBuilderSetTime(parser, beats, parser.beatType);
        }
    } else if (has("<beat-type>")) {
        if (auto value = musicXmlElementText(line, "beat-type")) {
            noteBuilderSetTime(parser, parser.beats, musicXmlNumber(*value, "beat-type", parser));
        }
    } else if (has("<measure")) {
        if (auto value = musicXmlAttributeValue("number", line)) {
            noteBuilderStartMeasure(parser, musicXmlNumber(*value, "measure", parser));
        }
    } else if (has("</measure>")) {
        noteBuilderEndMeasure(parser);
    } else if (has("<note>")) {
        noteBuilderOpenNote(parser);
    } else if (has("<rest/>")) {
        noteBuilderSetRest(parser);
    } else if (has("<step>")) {
        auto value = musicXmlElementText(line, "step");
        if (open && value && !value->empty()) {
            // The step's letter, as the MusicXML reader takes it: blanks around it are
            // allowed, anything but one of the capitals C to B is refused.
            std::string_view text = *value;
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
            if (text.size() != 1 || musicXmlStepSemitones(text[0]) < 0) musicXmlInvalid("step", *value, parser);
            noteBuilderSetStep(parser, text[0]);
        }
    } else if (has("<octave>")) {
        auto value = musicXmlElementText(line, "octave");
        if (open && value) {
            int32_t octave = musicXmlNumber(*value, "octave", parser);
            if (octave < 0 || octave > 9) musicXmlInvalid("octave", *value, parser);
            noteBuilderSetOctave(parser, octave);
        }
    } else if (has("<alter>")) {
        auto value = musicXmlElementText(line, "alter");
        if (open && value) {
            int32_t alter = musicXmlNumber(*value, "alter", parser);
            if (alter < -12 || alter > 12) musicXmlInvalid("alter", *value, parser);
            noteBuilderSetAlter(parser, alter);
        }
    } else if (has("<duration>")) {
        auto value = musicXmlElementText(line, "duration");
        // The builder gets the duration both as a number and as the text it was read from.
        if (open && value) noteBuilderSetDuration(parser, musicXmlNumber(*value, "duration", parser), *value);
    } else if (has("<tie type=\"stop\"/>")) {
        noteBuilderSetTieStop(parser);
    } else if (has("<text>")) {
        auto value = musicXmlElementText(line, "text");
        if (open && value) noteBuilderSetLyric(parser, std::move(*value));
    } else if (has("<syllabic>")) {
        auto value = musicXmlElementText(line, "syllabic");
        if (open && value) {
            // Any other word leaves the note's syllabic as it was.
            if (*value == "single") noteBuilderSetSyllabic(parser, SYLLABIC_SINGLE);
            else if (*value == "begin") noteBuilderSetSyllabic(parser, SYLLABIC_BEGIN);
            else if (*value == "middle") noteBuilderSetSyllabic(parser, SYLLABIC_MIDDLE);
            else if (*value == "end") noteBuilderSetSyllabic(parser, SYLLABIC_END);
        }
    } else if (has("</note>")) {
        noteBuilderCloseNote(parser);
    }
}

std::unique_ptr<ScoreParser> lineScanText(std::string_view text, const std::string& name) {
    // Checked before anything is allocated or scanned.
    if (text.size() > SCORE_MAX_BYTES) scoreTooLarge(name);
    auto parser = std::make_unique<ScoreParser>();
    parser->scoreName = name;
    size_t at = 0;
    size_t lineEnd = 0;  // where the line being scanned ends, found once a line
    while (at < text.size()) {
        size_t limit = std::min(text.size() - at, LINE_PIECE);
        // The feed is looked for only within the piece. A line of 2000 characters and its feed
        // gives one piece of 1023 and one of 978, the feed included.
        size_t feed = text.substr(at, limit).find('\n');
        size_t length = feed == std::string_view::npos ? limit : feed + 1;
        if (feed == std::string_view::npos && at + limit < text.size()) {
            // An end at or before the current position belongs to an earlier line. Searching again
            // only then keeps a long line of many pieces from being searched once for each piece.
            if (lineEnd <= at) {
                lineEnd = text.find('\n', at);
                if (lineEnd == std::string_view::npos) lineEnd = text.size();
            }
            // Must come before the piece is scanned, while the parser still shows the state the
            // earlier pieces left.
            checkCutLyric(text.substr(at, lineEnd - at), length, *parser);
        }
        lineScanLine(text.substr(at, length), *parser);
        at += length;
    }
    // Runs for an empty text too, where the loop above is never entered.
    noteBuilderFinish(*parser);
    return parser;
}

std::unique_ptr<ScoreParser> lineScanFile(const std::string& path) { return lineScanText(scoreReadFile(path), path); }

}  // namespace varnelo
