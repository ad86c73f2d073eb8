/*
 * Turns the bytes of a MusicXML score into the notes of one sung line. The document is first read
 * whole into records of parts, measures and notes with their points in time; then a part, a voice
 * in it and a verse in that voice are chosen, in this order, as each choice looks at what the one
 * before left. The chosen voice is fed to the note builder chord by chord, with rests in its gaps.
 * One XmlReader carries the records, the tempo marks and the builder through these steps. Folding
 * lyrics to ASCII, transposing and printing the notes are separate steps.
 */
#include "score/xml_reader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "score/lyric_text.h"
#include "score/mxl.h"

namespace varnelo {

namespace {

// No measure may run longer than this many ticks: positions and their products with a
// divisions value stay far inside 64 bits.
constexpr int64_t MEASURE_MAX_TICKS = int64_t{1} << 40;
// Holds for notes before the first tempo mark and for scores without one.
constexpr int32_t DEFAULT_BPM = 120;

// Points closer than this (in quarter notes) are the same point: only a change of divisions
// within a measure brings positions that are not exact.
constexpr double SAME_TIME = 1e-9;

// A point in a measure: quarter notes before the measure's last change of divisions, then
// ticks in the divisions in force since. Without such a change base is 0 and the point is
// exact, so marks and notes at one position compare equal.
struct XmlTime {
    double base = 0.0;
    int64_t ticks = 0;
    int32_t divisions = 4;
};

// After 8 ticks at 4 divisions and a change to 6 divisions, base is 2.0; 3 ticks later the point
// is 2.0 + 3 / 6 = 2.5 quarters.
double timeQuarters(const XmlTime& time) { return time.base + static_cast<double>(time.ticks) / time.divisions; }

// Points within SAME_TIME count as a tie and give b, so callers pass the point they hold as b and
// keep it unless the new one is really later.
XmlTime timeLater(const XmlTime& a, const XmlTime& b) {
    return timeQuarters(a) > timeQuarters(b) + SAME_TIME ? a : b;
}

// The ticks, in the divisions of to, from one point to a later one.
int64_t ticksBetween(const XmlTime& from, const XmlTime& to) {
    // Within one stretch of divisions the ticks subtract exactly. Otherwise the way goes through
    // quarter notes: from 4 ticks at 4 divisions (1.0) to a base of 2.0 at 6 divisions is 1.0
    // quarter, or 6 ticks.
    if (from.base == to.base && from.divisions == to.divisions) return to.ticks - from.ticks;
    double ticks = (timeQuarters(to) - timeQuarters(from)) * to.divisions;
    // Out of bounds only in a measure far too long, which is refused before this is asked.
    constexpr double BOUND = static_cast<double>(MEASURE_MAX_TICKS) * 2.0;
    // llround has no defined result for a value that does not fit its type, so the value is held
    // within 2^41 either way first.
    return std::llround(std::clamp(ticks, -BOUND, BOUND));
}

struct XmlLyric {
    std::string number;               // "1" for a lyric written without one
    std::optional<std::string> text;  // its texts joined by blanks (elisions); nullopt: none
    // The place in the word of all the note's texts taken together, which readLyric works out from
    // the first and the last of them.
    int32_t syllabic = SYLLABIC_SINGLE;
    bool elision = false;  // several texts, sung on the one note
    std::string language;  // xml:lang as the score writes it for this lyric; empty: none
};

// A note element other than a grace note. Step, octave and alter stay as written until singGroup
// reads them, so a bad pitch in a voice that is not sung does not end the run; durations and staff
// numbers are read as numbers at once and do.
struct XmlNote {
    int32_t measureIndex = 0;
    XmlTime start;
    int64_t duration = 0;  // ticks in start.divisions
    // Kept beside the ticks because musicXmlNoteLength is handed both; a measure rest without a
    // written length gets its computed ticks here.
    std::string durationText;
    bool chord = false;
    bool cue = false;
    bool rest = false;
    bool tieStop = false;
    std::optional<std::string> step;
    std::optional<std::string> octave;
    std::optional<std::string> alter;
    std::string voice = "1";
    int32_t staff = 1;
    std::vector<XmlLyric> lyrics;
};

struct XmlMeasure {
    std::string number;
    size_t firstNote = 0;  // its notes in XmlPart::notes, grace notes left out
    size_t endNote = 0;
    // Grace notes set this too though they leave no XmlNote, so it can be true while firstNote
    // equals endNote. singPart then fills the measure up to its end and does not ask for a
    // whole-measure rest.
    bool holdsNote = false;  // any note element at all, as the line scanner counts them
    int32_t startDivisions = 4;
    XmlTime end;  // the furthest point any voice reached
    int32_t divisions = 4;  // in force at its end
    int32_t beats = 0;
    int32_t beatType = 0;
};

// collectParts fills measureNodes and measureNumbers together, one entry of each per measure, and
// readPart adds the entry of measures at the same index. The nodes are handles into the pugixml
// document and do not keep it alive, so the document must outlast their use.
struct XmlPart {
    std::string id;
    std::string name;
    std::vector<pugi::xml_node> measureNodes;  // the elements holding each measure's music
    std::vector<std::string> measureNumbers;
    std::vector<XmlMeasure> measures;
    std::vector<XmlNote> notes;
};

// Marks of all the parts share one list, so a tempo written in one part also governs a voice sung
// from another. The place is the measure's index and the quarter notes from its start.
struct XmlTempo {
    int32_t measureIndex = 0;
    double quarters = 0.0;
    int32_t bpm = DEFAULT_BPM;
};

// A chord (or a single note): notes [begin, end) of one voice sounding together.
struct XmlGroup {
    int32_t measureIndex = 0;
    size_t begin = 0;
    size_t end = 0;
};

// The state of one reading. The parser belongs to readDocument and is only referred to here.
struct XmlReader {
    ScoreParser& parser;
    // Null when no warnings are wanted; setLyric checks it before writing.
    std::FILE* warnings = nullptr;
    std::vector<XmlPart> parts;
    std::vector<XmlTempo> tempos;
    // What the reader keeps of all parts together, each within XML_MAX_ITEMS.
    size_t partCount = 0;
    size_t measureCount = 0;
    size_t noteCount = 0;
    size_t lyricCount = 0;
};

// No score may hold more parts, measures, notes or lyrics than this in all its parts
// together: the memory the reader takes stays bounded whatever the file holds.
constexpr size_t XML_MAX_ITEMS = 1000000;

// Called before the item joins its list, so the list cannot pass the limit: item 1000000 is let in
// and the next ends the run.
void countItem(XmlReader& reader, size_t& count, const char* what) {
    if (++count > XML_MAX_ITEMS) {
        fatalError(formatText("Too many %s in '%s': more than %zu in all its parts", what,
                              reader.parser.scoreName.c_str(), XML_MAX_ITEMS));
    }
}

[[noreturn]] void invalid(const char* what, std::string_view written, const ScoreParser& parser) {
    // The view is copied into a string because %s reads up to a zero byte, which a string_view
    // does not promise.
    fatalError(formatText("Invalid %s '%s' in '%s'", what, std::string(written).c_str(), parser.scoreName.c_str()));
}

// Plain ASCII tests, here and in isDigit: unlike the functions of <cctype> they do not depend on
// the locale, and a negative char is no trouble to them.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // A view into the caller's text, which has to outlive it. A temporary may be passed only where
    // the result is used up or copied within the same expression.
    return text;
}

// Every piece of character data of an element, in order.
std::string elementText(pugi::xml_node node) {
    std::string text;
    // A comment or a CDATA section splits the text of an element into several nodes, so taking the
    // first alone would lose the rest.
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
}

// Keeps a missing element (nullopt) apart from an empty one (an empty string), so an empty
// duration still goes through the number check while a missing one leaves the caller's default.
std::optional<std::string> childText(pugi::xml_node node, const char* name) {
    pugi::xml_node child = node.child(name);
    if (!child) return std::nullopt;
    return elementText(child);
}

// Orders texts as people count them: digit runs by value, so "2" < "10" < "chorus".
int naturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        bool digitA = isDigit(a[i]);
        bool digitB = isDigit(b[j]);
        if (digitA && digitB) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            while (i + 1 < endA && a[i] == '0') ++i;
            while (j + 1 < endB && b[j] == '0') ++j;
            // With leading zeros skipped, the longer run of digits is the larger number, and runs
            // of equal length compare as text. Nothing is converted, so a run of any length cannot
            // overflow. "007" against "12" comes down to "7" against "12": one digit is fewer than
            // two, so it goes first.
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            int c = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (c != 0) return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
        } else if (digitA != digitB) {
            // A digit goes before any other character, which puts numbered verses ahead of named
            // ones.
            return digitA ? -1 : 1;
        } else {
            // Compared as unsigned so that the bytes of UTF-8 letters come after ASCII whether or
            // not char is signed.
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // One text is used up and the other goes on: the one that ended is first, as "verse" before
    // "verse 2".
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Both ended together, but equal values can be spelt differently, as "1" and "01". The plain
    // comparison then decides ("01" first), so 0 is returned for identical texts alone.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The distinct texts in natural order (duplicates go first, cheaply).
void sortNatural(std::vector<std::string>& texts) {
    // A plain sort brings equal texts together, which unique needs, and the slower natural
    // comparison then runs on the distinct ones alone: a handful, even when each note of a part
    // gave its voice.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return naturalCompare(a, b) < 0; });
}

std::string joinList(const std::vector<std::string>& texts) {
    std::string list;
    for (const std::string& text : texts) list += (list.empty() ? "" : ", ") + text;
    return list;
}

// Zero is allowed. Refusing negatives means a backup cannot move ahead nor a forward back, and
// since the value fits 32 bits, adding one to a position already checked cannot overflow its 64
// bits.
int64_t readDuration(std::string_view text, XmlReader& reader) {
    int32_t value = musicXmlNumber(text, "duration", reader.parser);
    if (value < 0) invalid("duration", text, reader.parser);
    return value;
}

// ---- Tempo marks -------------------------------------------------------------------

void addTempo(XmlReader& reader, int32_t measureIndex, XmlTime at, std::string_view written) {
    int32_t bpm = musicXmlNumber(written, "tempo", reader.parser);
    if (bpm <= 0) invalid("tempo", written, reader.parser);
    // Appended in the order read; the list is not in order of time until collectParts has sorted
    // it.
    reader.tempos.push_back({measureIndex, timeQuarters(at), bpm});
}

// Quarter notes in one beat unit ("eighth" is half a quarter); 0 for an unknown unit.
double beatUnitQuarters(std::string_view unit) {
    // Powers of two, so each value is exact in a double, and so are the usual dotted sums made
    // from it.
    constexpr std::pair<std::string_view, double> UNITS[] = {
        {"maxima", 32.0},  {"long", 16.0},    {"breve", 8.0},         {"whole", 4.0},
        {"half", 2.0},     {"quarter", 1.0},  {"eighth", 0.5},        {"16th", 0.25},
        {"32nd", 0.125},   {"64th", 0.0625},  {"128th", 0.03125},     {"256th", 0.015625},
        {"512th", 0.0078125}, {"1024th", 0.00390625},
    };
    for (const auto& [name, quarters] : UNITS) {
        if (unit == name) return quarters;
    }
    return 0.0;
}

// The first decimal number in a text ("c. 96" gives 96); nullopt when there is none.
std::optional<double> firstNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && !isDigit(text[at])) ++at;
    if (at == text.size()) return std::nullopt;
    double value = 0.0;
    // Digits stop counting once the value reaches 1e12, so a very long run of them stays finite.
    // Even for the shortest beat unit such a value is beyond what addMetronome accepts.
    for (; at < text.size() && isDigit(text[at]) && value < 1e12; ++at) value = value * 10.0 + (text[at] - '0');
    // A point counts only with a digit after it: "72.5" gives 72.5, while "96." gives 96.
    if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
        double scale = 0.1;
        for (++at; at < text.size() && isDigit(text[at]); ++at, scale /= 10.0) value += (text[at] - '0') * scale;
    }
    return value;
}

// A metronome mark such as dotted quarter = 60, turned into quarter notes per minute (90).
// Marks that give no tempo (a note equal to a note, words only) are passed over.
void addMetronome(XmlReader& reader, int32_t measureIndex, XmlTime at, pugi::xml_node metronome) {
    pugi::xml_node unit = metronome.child("beat-unit");
    pugi::xml_node perMinute = metronome.child("per-minute");
    if (!unit || !perMinute) return;
    double quarters = beatUnitQuarters(trimmed(elementText(unit)));
    if (quarters <= 0.0) return;
    double dotValue = quarters / 2.0;
    // Each dot adds half of what the one before added: a quarter with two dots is 1 + 0.5 + 0.25 =
    // 1.75 quarters. The loop ends at the first sibling of another name, so dots of a second beat
    // unit are not counted. Line breaks between the dots do no harm, as pugixml's default parsing
    // keeps no nodes of blanks alone.
    for (pugi::xml_node next = unit.next_sibling(); next && std::string_view(next.name()) == "beat-unit-dot";
         next = next.next_sibling()) {
        quarters += dotValue;
        dotValue /= 2.0;
    }
    std::string written = elementText(perMinute);
    std::optional<double> value = firstNumber(written);
    if (!value) return;
    double bpm = std::round(*value * quarters);
    // Tested after rounding and before the cast: a mark that rounds to 0 is refused, and
    // converting a double that int32_t cannot hold would be undefined.
    if (!(bpm >= 1.0 && bpm <= 2147483647.0)) invalid("tempo", written, reader.parser);
    reader.tempos.push_back({measureIndex, timeQuarters(at), static_cast<int32_t>(bpm)});
}

// Takes its point by value, so an offset shifts this direction's tempo and leaves the caller's
// position in the measure alone.
void readDirection(XmlReader& reader, int32_t measureIndex, XmlTime at, pugi::xml_node direction) {
    // An offset moves the sound only when it says so.
    pugi::xml_node offset = direction.child("offset");
    if (offset && std::string_view(offset.attribute("sound").value()) == "yes") {
        std::string written = elementText(offset);
        at.ticks += musicXmlNumber(written, "offset", reader.parser);
        // Offsets may be negative; one that reaches back past the start of the measure is held
        // there, not carried into the measure before.
        if (timeQuarters(at) < 0.0) at = {0.0, 0, at.divisions};
    }
    bool soundTempo = false;
    for (pugi::xml_node sound : direction.children("sound")) {
        if (pugi::xml_attribute tempo = sound.attribute("tempo")) {
            addTempo(reader, measureIndex, at, tempo.value());
            soundTempo = true;
        }
    }
    // A tempo given as sound wins over the metronome marks of the same direction. Were both added,
    // they would lie at one point and the metronome's, being added later, would be the one in
    // force.
    if (soundTempo) return;
    for (pugi::xml_node type : direction.children("direction-type")) {
        for (pugi::xml_node metronome : type.children("metronome")) addMetronome(reader, measureIndex, at, metronome);
    }
}

// ---- Reading every part ------------------------------------------------------------

XmlLyric readLyric(pugi::xml_node node) {
    XmlLyric lyric;
    lyric.number = trimmed(node.attribute("number").value());
    if (lyric.number.empty()) lyric.number = "1";
    // Syllables joined by elisions: the note starts a word when the first does, ends one
    // when the last does.
    int32_t pending = SYLLABIC_SINGLE;
    // pending is the last syllabic met and waits for the text it belongs to; first and last keep
    // the values that went with the first and the last text.
    int32_t first = SYLLABIC_SINGLE;
    int32_t last = SYLLABIC_SINGLE;
    int32_t texts = 0;
    for (pugi::xml_node child : node.children()) {
        std::string_view name = child.name();
        if (name == "syllabic") {
            std::string written = elementText(child);
            std::string_view kind = trimmed(written);
            if (kind == "single") pending = SYLLABIC_SINGLE;
            else if (kind == "begin") pending = SYLLABIC_BEGIN;
            else if (kind == "middle") pending = SYLLABIC_MIDDLE;
            else if (kind == "end") pending = SYLLABIC_END;
        } else if (name == "text") {
            std::string text = elementText(child);
            lyric.text = lyric.text ? *lyric.text + " " + text : text;
            if (texts++ == 0) first = pending;
            last = pending;
            // A text without a syllabic of its own counts as single and does not inherit the one
            // before.
            pending = SYLLABIC_SINGLE;
        }
    }
    lyric.elision = texts > 1;
    lyric.language = lyricTextLanguage(node);
    if (texts <= 1) {
        lyric.syllabic = first;
    } else {
        // An "end" and a "begin" joined on one note neither start a word nor end one, so the note
        // is a middle; an "end" followed by a "single" ends one, so it is an end.
        bool startsWord = first == SYLLABIC_SINGLE || first == SYLLABIC_BEGIN;
        bool endsWord = last == SYLLABIC_SINGLE || last == SYLLABIC_END;
        lyric.syllabic = startsWord ? (endsWord ? SYLLABIC_SINGLE : SYLLABIC_BEGIN)
                                    : (endsWord ? SYLLABIC_END : SYLLABIC_MIDDLE);
    }
    return lyric;
}

// Both halves of a time can grow without end: ticks through durations, base through changes of
// divisions that turn ticks into quarters. Each is held to the limit by itself.
void checkMeasureLength(const XmlTime& position, const XmlPart& part, size_t m, XmlReader& reader) {
    if (position.ticks > MEASURE_MAX_TICKS || position.base > static_cast<double>(MEASURE_MAX_TICKS)) {
        fatalError(formatText("Measure '%s' of part '%s' is too long in '%s'", part.measureNumbers[m].c_str(),
                              part.id.c_str(), reader.parser.scoreName.c_str()));
    }
}

// Follows a cursor through each measure: position moves with notes, backup and forward, chordStart
// stays where the last note outside a chord began, and furthest does not move back. The divisions
// and the time signature live outside the loop because they stay in force until a later measure
// changes them.
void readPart(XmlReader& reader, XmlPart& part) {
    int32_t divisions = 4;  // the builder's value before a part states its own
    int32_t beats = 0;
    int32_t beatType = 0;
    for (size_t m = 0; m < part.measureNodes.size(); ++m) {
        const int32_t measureIndex = static_cast<int32_t>(m);
        XmlMeasure measure;
        measure.number = part.measureNumbers[m];
        measure.firstNote = part.notes.size();
        measure.startDivisions = divisions;
        XmlTime position{0.0, 0, divisions};
        XmlTime furthest{0.0, 0, divisions};
        XmlTime chordStart{0.0, 0, divisions};
        // The length is checked before the point is taken, so the ends kept for singPart lie
        // within the limit and its tick counts stay in range.
        auto reach = [&](const XmlTime& end) {
            checkMeasureLength(end, part, m, reader);
            furthest = timeLater(end, furthest);
        };

        for (pugi::xml_node child : part.measureNodes[m].children()) {
            if (child.type() != pugi::node_element) continue;
            std::string_view tag = child.name();
            if (tag == "note") {
                // Set before grace notes are passed over, so they count here too.
                measure.holdsNote = true;
                if (child.child("grace")) continue;  // ornaments take no time and are not sung
                XmlNote note;
                note.measureIndex = measureIndex;
                pugi::xml_node rest = child.child("rest");
                note.rest = static_cast<bool>(rest);
                int64_t duration = 0;
                if (auto text = childText(child, "duration")) {
                    note.durationText = *text;
                    duration = readDuration(*text, reader);
                } else if (rest && std::string_view(rest.attribute("measure").value()) == "yes" && beats > 0 &&
                           beatType > 0) {
                    // A measure rest written without its length lasts the time signature's measure.
                    double ticks = static_cast<double>(beats) * divisions * 4.0 / beatType;
                    // In 6/8 at 4 divisions this is 6 * 4 * 4 / 8 = 12 ticks. Holding the value to
                    // one tick above the limit keeps the cast in range and still lets reach refuse
                    // the measure.
                    duration = static_cast<int64_t>(std::min(ticks, static_cast<double>(MEASURE_MAX_TICKS) + 1.0));
                    note.durationText = std::to_string(duration);
                }
                note.duration = duration;
                note.chord = static_cast<bool>(child.child("chord"));
                note.cue = static_cast<bool>(child.child("cue"));
                // A chord note begins with the note before it and does not move position, so the
                // chord takes up time once, by its first note.
                note.start = note.chord ? chordStart : position;
                if (!note.chord) {
                    chordStart = position;
                    position.ticks += duration;
                }
                // Uses this note's own end, because a chord note may be written longer than the
                // first note of its chord.
                reach({note.start.base, note.start.ticks + duration, note.start.divisions});

                for (pugi::xml_node tie : child.children("tie")) {
                    if (std::string_view(tie.attribute("type").value()) == "stop") note.tieStop = true;
                }
                for (pugi::xml_node notations : child.children("notations")) {
                    for (pugi::xml_node tied : notations.children("tied")) {
                        std::string_view type = tied.attribute("type").value();
                        // "continue" ends one tie and begins the next, so it counts as a stop too.
                        if (type == "stop" || type == "continue") note.tieStop = true;
                    }
                }
                if (pugi::xml_node pitch = child.child("pitch")) {
                    note.step = childText(pitch, "step");
                    note.octave = childText(pitch, "octave");
                    note.alter = childText(pitch, "alter");
                } else if (pugi::xml_node unpitched = child.child("unpitched")) {
                    // A note without a pitch takes the place it is drawn at on the staff, and no
                    // alter.
                    note.step = childText(unpitched, "display-step");
                    note.octave = childText(unpitched, "display-octave");
                }
                if (auto voice = childText(child, "voice")) {
                    std::string_view text = trimmed(*voice);
                    // A blank voice element leaves the default "1", the same as a missing one.
                    if (!text.empty()) note.voice = text;
                }
                if (auto staff = childText(child, "staff")) note.staff = musicXmlNumber(*staff, "staff", reader.parser);
                for (pugi::xml_node lyric : child.children("lyric")) {
                    countItem(reader, reader.lyricCount, "lyrics");
                    note.lyrics.push_back(readLyric(lyric));
                }
                countItem(reader, reader.noteCount, "notes");
                part.notes.push_back(std::move(note));
            } else if (tag == "backup") {
                if (auto text = childText(child, "duration")) {
                    position.ticks -= readDuration(*text, reader);
                    // The test is on quarters because ticks may rightly be negative after a change
                    // of divisions: base 2.0 with -3 ticks of 6 is the point 1.5. A backup past
                    // the start of the measure stops there.
                    if (timeQuarters(position) < 0.0) position = {0.0, 0, divisions};
                }
            } else if (tag == "forward") {
                if (auto text = childText(child, "duration")) {
                    position.ticks += readDuration(*text, reader);
                    // Time skipped by a forward counts toward the measure's end even when no note
                    // follows it, so the sung voice gets a rest there.
                    reach(position);
                }
            } else if (tag == "attributes") {
                if (auto text = childText(child, "divisions")) {
                    musicXmlSetDivisions(reader.parser, *text);
                    divisions = reader.parser.divisions;
                    // The time so far becomes quarters before ticks start again from 0 in the new
                    // unit; otherwise old ticks would be read at the new size. chordStart is
                    // turned over too, since a chord note may still follow. At the start of a
                    // measure base stays 0, so divisions stated there cost no exactness.
                    position = {timeQuarters(position), 0, divisions};
                    chordStart = {timeQuarters(chordStart), 0, divisions};
                }
                if (pugi::xml_node time = child.child("time")) {
                    if (auto text = childText(time, "beats")) {
                        beats = musicXmlNumber(*text, "beats", reader.parser);
                        if (beats < 0) invalid("beats", *text, reader.parser);
                    }
                    if (auto text = childText(time, "beat-type")) {
                        beatType = musicXmlNumber(*text, "beat-type", reader.parser);
                    }
                }
            } else if (tag == "direction") {
                // The direction takes effect at the present position, so one written ahead of a
                // note governs that note.
                readDirection(reader, measureIndex, position, child);
            } else if (tag == "sound") {
                if (pugi::xml_attribute tempo = child.attribute("tempo")) {
                    addTempo(reader, measureIndex, position, tempo.value());
                }
            }
        }
        measure.endNote = part.notes.size();
        measure.end = furthest;
        measure.divisions = divisions;
        measure.beats = beats;
        measure.beatType = beatType;
        part.measures.push_back(std::move(measure));
    }
}

// A timewise score scatters each part over its measures, so the nodes of a part are gathered first
// and readPart then sees both layouts alike.
void collectParts(XmlReader& reader, pugi::xml_node root) {
    std::unordered_map<std::string, size_t> indexes;
    // The reference returned holds until the next new part is added, which may move the whole
    // vector; it is used up before partIndex is called again.
    auto partIndex = [&](const std::string& id) -> XmlPart& {
        auto [at, added] = indexes.try_emplace(id, reader.parts.size());
        if (added) {
            countItem(reader, reader.partCount, "parts");
            reader.parts.push_back(XmlPart{});
            reader.parts.back().id = id;
        }
        return reader.parts[at->second];
    };
    bool timewise = std::string_view(root.name()) == "score-timewise";
    if (timewise) {
        // Parts in the order of the part list, then any others in the order met.
        for (pugi::xml_node scorePart : root.child("part-list").children("score-part")) {
            partIndex(scorePart.attribute("id").value());
        }
        for (pugi::xml_node measure : root.children("measure")) {
            for (pugi::xml_node part : measure.children("part")) {
                XmlPart& target = partIndex(part.attribute("id").value());
                countItem(reader, reader.measureCount, "measures");
                target.measureNodes.push_back(part);
                target.measureNumbers.push_back(measure.attribute("number").value());
            }
        }
        // Parts that the list names but no measure holds are dropped. This shifts the places in
        // the vector, so indexes, and with it partIndex, no longer fits after this point.
        reader.parts.erase(std::remove_if(reader.parts.begin(), reader.parts.end(),
                                          [](const XmlPart& part) { return part.measureNodes.empty(); }),
                           reader.parts.end());
    } else {
        // Each part element makes a part of its own here, even when two share an id; the timewise
        // branch joins such parts into one.
        for (pugi::xml_node part : root.children("part")) {
            countItem(reader, reader.partCount, "parts");
            reader.parts.push_back(XmlPart{});
            XmlPart& target = reader.parts.back();
            target.id = part.attribute("id").value();
            for (pugi::xml_node measure : part.children("measure")) {
                countItem(reader, reader.measureCount, "measures");
                target.measureNodes.push_back(measure);
                target.measureNumbers.push_back(measure.attribute("number").value());
            }
        }
    }
    std::unordered_map<std::string, std::string> names;
    for (pugi::xml_node scorePart : root.child("part-list").children("score-part")) {
        // For an id listed twice the first name stays, as try_emplace does not replace an entry.
        names.try_emplace(scorePart.attribute("id").value(), trimmed(elementText(scorePart.child("part-name"))));
    }
    for (XmlPart& part : reader.parts) {
        auto name = names.find(part.id);
        if (name != names.end()) part.name = name->second;
    }
    for (XmlPart& part : reader.parts) readPart(reader, part);
    // applyTempo searches this list by halves, so it must be sorted before anything is sung. The
    // sort is stable: of several marks at one point, the one read last stays last and is the one
    // in force.
    std::stable_sort(reader.tempos.begin(), reader.tempos.end(), [](const XmlTempo& a, const XmlTempo& b) {
        return a.measureIndex != b.measureIndex ? a.measureIndex < b.measureIndex : a.quarters < b.quarters;
    });
}

// ---- Choosing what to sing ---------------------------------------------------------

bool hasText(const XmlLyric& lyric) { return lyric.text && !trimmed(*lyric.text).empty(); }

// A lyric without text, or with blanks alone, does not count, so it cannot draw the choice of part
// or voice to itself.
bool noteHasLyric(const XmlNote& note) {
    return std::any_of(note.lyrics.begin(), note.lyrics.end(), hasText);
}

// Unasked, takes the first part with lyrics, else the first part. A wish is tried as an id, then
// as a name, then as a place in the list counted from 1, so a part whose id or name is "2" is
// found before the second part is. The reference points into reader.parts, which must not change
// while it is in use.
const XmlPart& choosePart(const XmlReader& reader, const std::string& wanted) {
    const std::vector<XmlPart>& parts = reader.parts;
    if (wanted.empty()) {
        for (const XmlPart& part : parts) {
            if (std::any_of(part.notes.begin(), part.notes.end(), noteHasLyric)) return part;
        }
        if (parts.empty()) fatalError("Unable to find any notes in '%s'", reader.parser.scoreName);
        return parts.front();
    }
    for (const XmlPart& part : parts) {
        if (part.id == wanted) return part;
    }
    for (const XmlPart& part : parts) {
        if (part.name == wanted) return part;
    }
    // Fewer than ten digits always fit an unsigned long, so stoul cannot throw for a number too
    // large; "0" and places past the end fall through to the message.
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(), isDigit) && wanted.size() < 10) {
        size_t number = std::stoul(wanted);
        if (number >= 1 && number <= parts.size()) return parts[number - 1];
    }
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i) {
        list += formatText("%s%zu %s", i ? ", " : "", i + 1, parts[i].id.c_str());
        if (!parts[i].name.empty()) list += " \"" + parts[i].name + "\"";
    }
    if (list.empty()) list = "none";
    fatalError(formatText("No part '%s' in '%s'; its parts are: %s", wanted.c_str(),
                          reader.parser.scoreName.c_str(), list.c_str()));
}

std::string chooseVoice(const XmlReader& reader, const XmlPart& part, const std::string& wanted) {
    if (!wanted.empty()) {
        auto isWanted = [&](const XmlNote& note) { return note.voice == wanted; };
        // The wish must equal the voice as readPart stored it, without blanks around it.
        if (std::any_of(part.notes.begin(), part.notes.end(), isWanted)) return wanted;
        std::vector<std::string> voices;
        for (const XmlNote& note : part.notes) voices.push_back(note.voice);
        sortNatural(voices);
        fatalError(formatText("No voice '%s' in part '%s' of '%s'; its voices are: %s", wanted.c_str(),
                              part.id.c_str(), reader.parser.scoreName.c_str(),
                              voices.empty() ? "none" : joinList(voices).c_str()));
    }
    // Without notes best would stay null below. Whatever name is returned, voiceGroups then finds
    // nothing.
    if (part.notes.empty()) return "1";
    // The first staff that carries lyrics and its lowest voice with lyrics; without lyrics,
    // the lowest voice of the first staff.
    bool anyLyric = std::any_of(part.notes.begin(), part.notes.end(), noteHasLyric);
    const XmlNote* best = nullptr;
    for (const XmlNote& note : part.notes) {
        // The staff decides before the voice: voice 3 on staff 1 beats voice 1 on staff 2. Within
        // a staff the natural order counts, so voice 2 beats voice 10.
        if (anyLyric && !noteHasLyric(note)) continue;
        if (!best || note.staff < best->staff ||
            (note.staff == best->staff && naturalCompare(note.voice, best->voice) < 0)) {
            best = &note;
        }
    }
    return best->voice;
}

// A group is a run of neighbours in the part, so the notes of all voices are walked and the
// unwanted groups left out at the end. The groups come out in the order of their measures, which
// singPart relies on.
std::vector<XmlGroup> voiceGroups(const XmlPart& part, const std::string& voice) {
    std::vector<XmlGroup> groups;
    for (size_t m = 0; m < part.measures.size(); ++m) {
        const XmlMeasure& measure = part.measures[m];
        size_t i = measure.firstNote;
        while (i < measure.endNote) {
            size_t end = i + 1;
            // A chord note in another voice ends the run and opens a group of its own, so no group
            // mixes voices.
            while (end < measure.endNote && part.notes[end].chord && part.notes[end].voice == part.notes[i].voice) {
                ++end;
            }
            if (part.notes[i].voice == voice) groups.push_back({static_cast<int32_t>(m), i, end});
            i = end;
        }
    }
    return groups;
}

struct VerseChoice {
    bool byNumber = false;  // false: every note sings its own lyric, whatever its number
    std::string number;
};

// Works out whether several verses share the notes. Verse 1 under one passage and verse 2 under
// another are one text sung straight on, so each note keeps its own lyric; but once a single chord
// carries two numbers, one of them must be picked for the whole voice, the lowest in natural order
// unless another is asked for.
VerseChoice chooseVerse(const XmlReader& reader, const XmlPart& part, const std::string& voice,
                        const std::vector<XmlGroup>& groups, const std::string& wanted) {
    std::vector<std::string> numbers;
    bool stacked = false;  // some note carries two verses
    for (const XmlGroup& group : groups) {
        std::vector<std::string> here;
        for (size_t i = group.begin; i < group.end; ++i) {
            for (const XmlLyric& lyric : part.notes[i].lyrics) here.push_back(lyric.number);
        }
        std::sort(here.begin(), here.end());
        // The same number on two notes of a chord is one verse, not two, so it is counted once
        // before the test for stacked verses.
        here.erase(std::unique(here.begin(), here.end()), here.end());
        if (here.size() > 1) stacked = true;
        numbers.insert(numbers.end(), here.begin(), here.end());
    }
    sortNatural(numbers);
    if (!wanted.empty()) {
        if (std::find(numbers.begin(), numbers.end(), wanted) != numbers.end()) return {true, wanted};
        std::string found = numbers.empty() ? std::string("it has no lyrics") : "its verses are: " + joinList(numbers);
        fatalError(formatText("No verse '%s' in voice %s of part '%s' of '%s'; %s", wanted.c_str(), voice.c_str(),
                              part.id.c_str(), reader.parser.scoreName.c_str(), found.c_str()));
    }
    if (stacked) return {true, numbers.front()};
    return {};
}

// ---- Feeding the note builder ------------------------------------------------------

void applyTempo(XmlReader& reader, int32_t measureIndex, double quarters) {
    // upper_bound finds the first mark after the point, and the one before it is in force. With
    // marks of 100 at the start of measure index 0 and 80 at quarter 1 of index 2, a note at
    // quarter 0 of index 2 gets 100 and one at quarter 1 gets 80. SAME_TIME lets a mark count that
    // rounding put a hair after the note.
    auto after = std::upper_bound(reader.tempos.begin(), reader.tempos.end(), std::make_pair(measureIndex, quarters),
                                  [](const std::pair<int32_t, double>& at, const XmlTempo& tempo) {
                                      return at.first != tempo.measureIndex ? at.first < tempo.measureIndex
                                                                             : at.second < tempo.quarters - SAME_TIME;
                                  });
    musicXmlSetBpm(reader.parser, after == reader.tempos.begin() ? DEFAULT_BPM : std::prev(after)->bpm);
}

// The defaults stand for a note whose step, octave or alter is missing.
struct Pitch {
    char step = 'C';
    int32_t octave = 2;
    int32_t alter = 0;
};

// -1 means no step, which readPitch and musicXmlTranspose test for. Lower-case letters fall there
// as well.
int32_t stepSemitones(char step) {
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

// Here the pitch texts kept by readPart become numbers. A blank step counts as a missing one,
// while an octave or alter out of range ends the run with the text as written.
Pitch readPitch(const XmlNote& note, const ScoreParser& parser) {
    Pitch pitch;
    if (note.step) {
        std::string_view text = trimmed(*note.step);
        if (!text.empty()) {
            if (text.size() != 1 || stepSemitones(text[0]) < 0) invalid("step", *note.step, parser);
            pitch.step = text[0];
        }
    }
    if (note.octave) {
        pitch.octave = musicXmlNumber(*note.octave, "octave", parser);
        if (pitch.octave < 0 || pitch.octave > 9) invalid("octave", *note.octave, parser);
    }
    if (note.alter) {
        pitch.alter = musicXmlNumber(*note.alter, "alter", parser);
        if (pitch.alter < -12 || pitch.alter > 12) invalid("alter", *note.alter, parser);
    }
    return pitch;
}

// Semitones counted from C of octave 0, for comparing pitches: C4 is 48, and B3 with an alter of 1
// is 36 + 11 + 1 = 48 as well. The step must have passed readPitch, or the -1 of stepSemitones
// would slip into the sum.
int32_t pitchHeight(const Pitch& pitch) { return pitch.octave * 12 + stepSemitones(pitch.step) + pitch.alter; }

// Adds the silence between two points as one rest. It adds nothing when they meet or when the
// second lies earlier, as after a backup within one voice.
void restOfTicks(XmlReader& reader, int32_t measureIndex, XmlTime from, XmlTime to) {
    int64_t ticks = ticksBetween(from, to);
    if (ticks <= 0) return;
    ScoreParser& parser = reader.parser;
    musicXmlOpenNote(parser);
    parser.currentNote->rest = 1;
    applyTempo(reader, measureIndex, timeQuarters(from));
    // The ticks were counted in the divisions of the later point, so the parser must hold those
    // when the length is worked out.
    parser.divisions = to.divisions;
    parser.currentNote->duration = musicXmlNoteLength(parser, ticks, std::to_string(ticks));
    musicXmlEndNote(parser);
}

void setLyric(XmlReader& reader, Note& note, const XmlLyric& lyric, const std::string& measureNumber) {
    // The text must be present; singGroup passes on only lyrics for which hasText holds.
    LyricText cleaned = lyricTextClean(*lyric.text, lyric.syllabic, lyric.elision);
    bool dropped = false;
    std::string text = musicXmlFoldLyric(cleaned.letters, dropped);
    // Letters of a script that espeak-ng reads are not dropped: they are sung in its language.
    const bool otherScript = !lyricTextScriptLanguage(cleaned.letters).empty();
    if (dropped && !otherScript && reader.warnings) {
        writeText(reader.warnings,
                  formatText("Warning: dropped characters that cannot be sung from the lyric '%s' in measure %s of '%s'\n",
                             lyric.text->c_str(), measureNumber.c_str(), reader.parser.scoreName.c_str()));
    }
    // Nothing left to sing: the note prolongs the syllable before it.
    if (trimmed(text).empty() && !otherScript) return;
    // Set even when text is empty, which happens when another script folds to nothing: the note
    // still has a lyric, and its letters carry what is sung.
    note.lyric = std::move(text);
    note.letters = std::move(cleaned.letters);
    note.language = lyric.language;
    note.syllabic = cleaned.syllabic;
    note.elision = cleaned.elision ? 1 : 0;
}

// Makes one note of a group. Start, length and being a rest come from its first note, the pitch
// and the tie from its highest, and the lyric from the first note that has a fitting one.
void singGroup(XmlReader& reader, const XmlPart& part, const XmlGroup& group, const VerseChoice& verse) {
    ScoreParser& parser = reader.parser;
    const XmlNote& first = part.notes[group.begin];
    musicXmlOpenNote(parser);
    Note& note = *parser.currentNote;
    applyTempo(reader, group.measureIndex, timeQuarters(first.start));
    // The duration is counted in the divisions in force where the note stands, which need not be
    // those the parser was left with.
    parser.divisions = first.start.divisions;
    note.duration = musicXmlNoteLength(parser, first.duration, first.durationText);
    // One note per chord: the top one, with whichever lyric a chord note carries. A rest
    // keeps a lyric written on it, as the line scanner does; nothing sings it.
    const XmlLyric* lyric = nullptr;
    for (size_t i = group.begin; i < group.end; ++i) {
        for (const XmlLyric& candidate : part.notes[i].lyrics) {
            // The first fitting lyric is kept, so later ones on the same chord change nothing.
            // When verses are not chosen by number, any lyric with text fits.
            if (lyric || !hasText(candidate)) continue;
            if (!verse.byNumber || candidate.number == verse.number) lyric = &candidate;
        }
    }
    if (first.rest) {
        note.rest = 1;
        note.tieStop = first.tieStop ? 1 : 0;
    } else {
        Pitch top;
        int32_t topHeight = 0;
        const XmlNote* topNote = nullptr;
        for (size_t i = group.begin; i < group.end; ++i) {
            const XmlNote& member = part.notes[i];
            if (member.rest) continue;
            Pitch pitch = readPitch(member, parser);
            // C4, E4 and G4 have heights 48, 52 and 55, so G4 is sung. Of two equal heights the
            // earlier note stays, and with it its tie.
            if (!topNote || pitchHeight(pitch) > topHeight) {
                top = pitch;
                topHeight = pitchHeight(pitch);
                topNote = &member;
            }
        }
        if (topNote) {
            note.step = top.step;
            note.octave = top.octave;
            note.alter = top.alter;
            note.tieStop = topNote->tieStop ? 1 : 0;
        }
    }
    if (lyric) setLyric(reader, note, *lyric, part.measures[static_cast<size_t>(group.measureIndex)].number);
    musicXmlEndNote(parser);
}

// Goes through measures and groups side by side; next moves only forward. Silence is made up
// before a group, after the last group of a measure, and as a whole-measure rest where a measure
// holds no note, so the voice keeps its place in time with the other parts.
void singPart(XmlReader& reader, const XmlPart& part, const VerseChoice& verse, const std::vector<XmlGroup>& groups) {
    ScoreParser& parser = reader.parser;
    size_t next = 0;
    for (size_t m = 0; m < part.measures.size(); ++m) {
        const XmlMeasure& measure = part.measures[m];
        const int32_t measureIndex = static_cast<int32_t>(m);
        parser.currentMeasure = musicXmlNumber(measure.number, "measure", parser);
        parser.measureEmpty = 1;
        // How far the voice is filled in this measure, from the start on. A voice that comes in at
        // tick 8 therefore gets a rest of 8 ticks first.
        XmlTime voiceEnd{0.0, 0, measure.startDivisions};
        for (; next < groups.size() && groups[next].measureIndex == measureIndex; ++next) {
            const XmlGroup& group = groups[next];
            const XmlNote& first = part.notes[group.begin];
            // voiceEnd stays where it was, so the next rest covers the time of the cue note as
            // well.
            if (first.cue) continue;  // cue notes belong to another player: silence for this voice
            restOfTicks(reader, measureIndex, voiceEnd, first.start);
            singGroup(reader, part, group, verse);
            // timeLater keeps the old end when this group stops sooner than an earlier one, so no
            // rest is laid over a note still sounding.
            voiceEnd = timeLater({first.start.base, first.start.ticks + first.duration, first.start.divisions}, voiceEnd);
        }
        if (!measure.holdsNote) {
            // A measure without any note: the builder's whole-measure rest, at the tempo in
            // force at the measure's end.
            applyTempo(reader, measureIndex, HUGE_VAL);
            parser.beats = measure.beats;
            musicXmlWholeMeasureRest(parser);
        } else {
            // Filled up to the furthest point of any voice, so a voice that stops early does not
            // begin the next measure too soon.
            restOfTicks(reader, measureIndex, voiceEnd, measure.end);
        }
    }
}

// Takes the score from its bytes to the finished notes. where names the source in messages about
// the document itself, including the file inside an archive, while later messages use the parser's
// scoreName.
std::unique_ptr<ScoreParser> readDocument(std::string_view xml, std::unique_ptr<ScoreParser> parser,
                                          const std::string& where, const XmlReadOptions& options,
                                          std::FILE* warnings) {
    // pugixml finds UTF-8, UTF-16 and Latin-1 by itself; Windows-1252 is read as Latin-1.
    pugi::xml_encoding encoding = pugi::encoding_auto;
    // The declaration stands at the very start, so a short piece is enough to search. It is
    // lower-cased because names of encodings may be written in either case.
    std::string head(xml.substr(0, std::min<size_t>(xml.size(), 256)));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (head.rfind("<?xml", 0) == 0 && (head.find("windows-1252") != std::string::npos ||
                                        head.find("cp1252") != std::string::npos)) {
        encoding = pugi::encoding_latin1;
    }
    // UTF-16 without a byte order mark is found by pugixml only when it begins with '<';
    // after a blank or a line break the zero bytes of its ASCII characters still tell.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(xml[i]); };
    if (encoding == pugi::encoding_auto && xml.size() >= 4 && byte(0) != '<' && byte(1) != '<') {
        // A line break in UTF-16 is 0A 00 in little-endian order and 00 0A in big-endian: where
        // the zeros fall gives the order. Two ASCII characters in a row are asked for, so a lone
        // zero byte does not decide it.
        if (byte(0) != 0 && byte(0) < 0x80 && byte(1) == 0 && byte(2) != 0 && byte(2) < 0x80 && byte(3) == 0) {
            encoding = pugi::encoding_utf16_le;
        } else if (byte(0) == 0 && byte(1) != 0 && byte(1) < 0x80 && byte(2) == 0 && byte(3) != 0 && byte(3) < 0x80) {
            encoding = pugi::encoding_utf16_be;
        }
    }
    pugi::xml_document document;
    pugi::xml_parse_result result = document.load_buffer(xml.data(), xml.size(), pugi::parse_default, encoding);
    if (!result) {
        fatalError(formatText("Invalid XML in '%s' at byte %lld: %s", where.c_str(),
                              static_cast<long long>(result.offset), result.description()));
    }
    pugi::xml_node root = document.document_element();
    std::string_view rootName = root.name();
    if (rootName != "score-partwise" && rootName != "score-timewise") {
        fatalError(formatText("'%s' is not a MusicXML score: its root element is <%s>", where.c_str(),
                              std::string(rootName).c_str()));
    }

    // document lives to the end of this function and so outlasts the nodes kept in reader.parts.
    // The counters are not listed and start at 0.
    XmlReader reader{*parser, warnings, {}, {}};
    collectParts(reader, root);
    const XmlPart& part = choosePart(reader, options.part);
    reader.parser.partName = part.id;
    std::string voice = chooseVoice(reader, part, options.voice);
    std::vector<XmlGroup> groups = voiceGroups(part, voice);
    VerseChoice verse = chooseVerse(reader, part, voice, groups, options.verse);
    singPart(reader, part, verse, groups);

    // The values the dump shows: those in force at the end of the score.
    musicXmlSetBpm(*parser, reader.tempos.empty() ? DEFAULT_BPM : reader.tempos.back().bpm);
    // Singing leaves the parser with the divisions of the last note or rest it was fed, so the
    // values at the end of the last measure are put back.
    if (!part.measures.empty()) {
        parser->divisions = part.measures.back().divisions;
        parser->beats = part.measures.back().beats;
        parser->beatType = part.measures.back().beatType;
    }
    parser->currentNote.reset();
    musicXmlCheckNotEmpty(*parser);
    return parser;
}

// ---- Lyric folding -----------------------------------------------------------------

// Base letters of U+00C0 to U+017F, sixteen code points a row; "" where there is none.
constexpr const char* LATIN_BASE[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",      // U+00C0
    "D", "N", "O", "O", "O", "O", "O", "", "O", "U", "U", "U", "U", "Y", "TH", "ss",      // U+00D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",      // U+00E0
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",       // U+00F0
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",       // U+0100
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",       // U+0110
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",       // U+0120
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",     // U+0130
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",       // U+0140
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",     // U+0150
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",       // U+0160
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",       // U+0170
};
// An entry is found by its code point less 0xC0: U+00E9 has index 0x29, which is "e". One entry
// too many or too few would shift all the letters after it, and this stops the build.
static_assert(sizeof(LATIN_BASE) / sizeof(LATIN_BASE[0]) == 0x180 - 0xC0);

// Other code points with an ASCII form; nullptr: none (the character is dropped).
const char* asciiForm(uint32_t c) {
    // An empty entry, as for the multiplication sign U+00D7, becomes nullptr, so the caller
    // reports it as dropped. An empty string returned further down instead makes a character
    // vanish without a report.
    if (c >= 0xC0 && c < 0x180) return *LATIN_BASE[c - 0xC0] ? LATIN_BASE[c - 0xC0] : nullptr;
    // An "e" followed by U+0301 thus folds to "e", just as the single character U+00E9 does.
    if (c >= 0x300 && c <= 0x36F) return "";  // combining accents of decomposed letters
    switch (c) {
        case 0x00A0: case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006: case 0x2007:
        case 0x2008: case 0x2009: case 0x200A: case 0x202F: case 0x205F: case 0x3000: case 0x2000:
        case 0x2001: case 0x203F: case 0x2040:  // blanks, and the undertie that marks an elision
            return " ";
        case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:  // invisible
            return "";
        case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x02BC: case 0x00B4:
            return "'";
        case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00AB: case 0x00BB:
            return "\"";
        case 0x2026: return "...";
        case 0x00A1: return "!";
        case 0x00BF: return "?";
        // S and T with a comma below lie outside the table, which ends at U+017F.
        case 0x0218: return "S";
        case 0x0219: return "s";
        case 0x021A: return "T";
        case 0x021B: return "t";
        case 0xFB00: return "ff";
        case 0xFB01: return "fi";
        case 0xFB02: return "fl";
        case 0xFB03: return "ffi";
        case 0xFB04: return "ffl";
        case 0xFB05: case 0xFB06: return "st";
        default: return nullptr;
    }
}

// Decodes one UTF-8 sequence at text[at]; 0 bytes used when it is not valid UTF-8.
size_t decodeUtf8(std::string_view text, size_t at, uint32_t& code) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // 0xC0 and 0xC1 are left out because they could begin only overlong forms. Bytes from 0xF5 up
    // come out as length 3 here and are turned away by the next test, along with sequences cut off
    // by the end of the text.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || at + length > text.size()) return 0;
    // The lead byte gives its low bits and each further byte six more: E2 80 99 goes 0x2, 0x80,
    // 0x2019, the right single quote.
    code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // A character spelt with more bytes than it needs, a surrogate half or a value past the end of
    // Unicode is not valid UTF-8 even when its bytes have the right shape. Overlong pairs were
    // already refused by their lead byte.
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

// Folds a lyric to ASCII: accented letters lose their accents, quotes and blanks take their plain
// forms, and what has no form is left out. dropped is set when something is lost and is not
// cleared here, so the caller must start it at false.
std::string musicXmlFoldLyric(std::string_view text, bool& dropped) {
    std::string folded;
    folded.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            // Tabs and line breaks become blanks, so the words on either side stay apart; other
            // control characters are lost and reported.
            if (c == '\t' || c == '\n' || c == '\r') folded += ' ';
            else if (c < 0x20 || c == 0x7F) dropped = true;
            else folded += static_cast<char>(c);
            ++at;
            continue;
        }
        uint32_t code = 0;
        size_t length = decodeUtf8(text, at, code);
        if (length == 0) {
            dropped = true;
            // Only the one bad byte is passed over, so a valid character right after it is still
            // read.
            ++at;
            continue;
        }
        if (const char* form = asciiForm(code)) folded += form;
        else dropped = true;
        at += length;
    }
    return folded;
}

// The bytes themselves tell an archive from plain XML, not the name. The size is checked here too,
// since bytes may come from a caller that did not go through musicXmlReadFile.
std::unique_ptr<ScoreParser> musicXmlReadBytes(std::string_view bytes, const std::string& name,
                                               const XmlReadOptions& options, std::FILE* warnings) {
    auto parser = std::make_unique<ScoreParser>();
    parser->scoreName = name;
    if (bytes.size() > SCORE_MAX_BYTES) {
        fatalError(formatText("The score in '%s' is too large (more than %zu MiB)", name.c_str(), SCORE_MAX_BYTES >> 20));
    }
    if (mxlIsArchive(bytes)) {
        std::string inner;
        std::string xml = mxlExtractScore(bytes, name, inner);
        // Messages about the document then name both files, as "song.mxl (score.xml)".
        return readDocument(xml, std::move(parser), name + " (" + inner + ")", options, warnings);
    }
    return readDocument(bytes, std::move(parser), name, options, warnings);
}

// Reads the file whole and leaves the rest to musicXmlReadBytes, with the path as the score's
// name.
std::unique_ptr<ScoreParser> musicXmlReadFile(const std::string& path, const XmlReadOptions& options,
                                              std::FILE* warnings) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) fatalError("Unable to open '%s'", path);
    std::string bytes;
    std::string block(size_t{64} << 10, '\0');
    for (;;) {
        size_t got = std::fread(block.data(), 1, block.size(), file.get());
        bytes.append(block.data(), got);
        // Checked after each block, so a file far over the limit is not read to its end.
        if (bytes.size() > SCORE_MAX_BYTES) {
            fatalError(formatText("The score in '%s' is too large (more than %zu MiB)", path.c_str(),
                                  SCORE_MAX_BYTES >> 20));
        }
        if (got < block.size()) break;
    }
    if (std::ferror(file.get())) fatalError("Unable to open '%s'", path);
    // The file is closed before parsing, which does not need it any more.
    file.reset();
    return musicXmlReadBytes(bytes, path, options, warnings);
}

void musicXmlTranspose(ScoreParser& parser, int32_t semitones) {
    // Leaving early keeps the written spelling: going on with 0 would turn B flat into A sharp.
    if (semitones == 0) return;
    // The spelling of each of the twelve pitch classes, naturals and sharps alone. Class 3 is D
    // with an alter of 1, so a flat comes out as the sharp of the same sound.
    constexpr char STEPS[12] = {'C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B'};
    constexpr int32_t ALTERS[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        Note& note = *growGet(*parser.notes, i);
        if (note.rest) continue;
        int32_t base = stepSemitones(note.step);
        if (base < 0) invalid("step", std::string(1, note.step), parser);
        // Summed in 64 bits, as semitones may be any 32-bit value.
        int64_t height = int64_t{note.octave} * 12 + base + note.alter + semitones;
        // Division rounds toward zero, so a negative height is rounded down by hand: -1 gives
        // octave -((1 + 11) / 12) = -1 and class 11. Plain division would give octave 0 and class
        // -1, which would pass the range check and index before the tables.
        int64_t octave = height >= 0 ? height / 12 : -((-height + 11) / 12);
        int64_t pitchClass = height - octave * 12;
        if (octave < 0 || octave > 9) {
            fatalError(formatText("Transposing by %d semitones takes the note of measure %d out of the octaves "
                                  "0 to 9 in '%s'",
                                  semitones, note.measure, parser.scoreName.c_str()));
        }
        note.step = STEPS[pitchClass];
        note.alter = ALTERS[pitchClass];
        note.octave = static_cast<int32_t>(octave);
    }
}

// One row per note under a header line, the cells parted by tabs. A column added to the rows has
// to be added to the header at the same place; language comes last because it is optional.
std::string musicXmlNotesTable(const ScoreParser& parser, bool withLanguage) {
    constexpr const char* SYLLABIC_NAMES[] = {"single", "begin", "middle", "end"};
    auto cell = [](std::string text) {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';  // keeps the table one line a note
        }
        return text;
    };
    std::string table = "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric";
    table += withLanguage ? "\tlanguage\n" : "\n";
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        const Note& note = *growGet(*parser.notes, i);
        // A value outside the four names shows as "?", so it cannot index past the array.
        const char* syllabic = note.syllabic >= 0 && note.syllabic <= 3 ? SYLLABIC_NAMES[note.syllabic] : "?";
        table += formatText("%d\t%d\t%d\t", i, note.measure, note.rest);
        table += cell(std::string(1, note.step));
        table += formatText("\t%d\t%d\t%d\t%s\t", note.octave, note.alter, note.duration, syllabic);
        // Letters no folding can spell (kana) are shown as written.
        table += note.lyric ? cell(note.lyric->empty() ? note.letters : *note.lyric) : std::string();
        // A note without a lyric still gets its tab and an empty cell, so all rows have the same
        // number of columns.
        if (withLanguage) table += '\t' + (note.lyric ? cell(note.language) : std::string());
        table += '\n';
    }
    return table;
}

void musicXmlWriteNotes(const ScoreParser& parser, const std::string& path) {
    std::string table = musicXmlNotesTable(parser, true);
    // Opened in binary mode, so the line ends stay a plain line feed on Windows too.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fatalError("Unable to write '%s'", path);
    bool written = std::fwrite(table.data(), 1, table.size(), file) == table.size();
    // fclose stands first so that the file is closed even after a short write. It also writes out
    // what is still buffered, so a full disk may show itself only here.
    if (std::fclose(file) != 0 || !written) fatalError("Unable to write '%s'", path);
}

}  // namespace varnelo
