#include "score/musicxml_reader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "score/dynamics.h"
#include "score/lyric_folding.h"
#include "score/lyric_text.h"
#include "score/mxl.h"
#include "score/repeat_marks.h"
#include "score/repeats.h"
#include "score/score_file.h"

namespace varnelo {

namespace {

// No measure may run longer than this many ticks: positions and their products with a
// divisions value stay far inside 64 bits.
constexpr int64_t MEASURE_MAX_TICKS = int64_t{1} << 40;
constexpr int32_t DEFAULT_BPM = 120;
// A breath mark takes 150 ms, a caesura 250 ms, from the end of the note before it.
constexpr int32_t BREATH_SAMPLES = 6615;
constexpr int32_t CAESURA_SAMPLES = 11025;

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

double timeQuarters(const XmlTime& time) { return time.base + static_cast<double>(time.ticks) / time.divisions; }

XmlTime timeLater(const XmlTime& a, const XmlTime& b) {
    return timeQuarters(a) > timeQuarters(b) + SAME_TIME ? a : b;
}

// The ticks, in the divisions of to, from one point to a later one.
int64_t ticksBetween(const XmlTime& from, const XmlTime& to) {
    if (from.base == to.base && from.divisions == to.divisions) return to.ticks - from.ticks;
    double ticks = (timeQuarters(to) - timeQuarters(from)) * to.divisions;
    // Out of bounds only in a measure far too long, which is refused before this is asked.
    constexpr double BOUND = static_cast<double>(MEASURE_MAX_TICKS) * 2.0;
    return std::llround(std::clamp(ticks, -BOUND, BOUND));
}

struct XmlLyric {
    std::string number;               // "1" for a lyric written without one
    std::optional<std::string> text;  // its texts joined by blanks (elisions); nullopt: none
    int32_t syllabic = SYLLABIC_SINGLE;
    bool elision = false;  // several texts, sung on the one note
    std::string language;  // xml:lang as the score writes it for this lyric; empty: none
};

struct XmlNote {
    int32_t measureIndex = 0;
    XmlTime start;
    int64_t duration = 0;  // ticks in start.divisions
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
    bool fermata = false;
    bool staccato = false;
    int32_t pauseSamples = 0;  // a breath mark or a caesura after it
};

struct XmlMeasure {
    std::string number;
    size_t firstNote = 0;  // its notes in XmlPart::notes, grace notes left out
    size_t endNote = 0;
    bool holdsNote = false;  // any note element at all, as the line scanner counts them
    int32_t startDivisions = 4;
    XmlTime end;  // the furthest point any voice reached
    int32_t divisions = 4;  // in force at its end
    int32_t beats = 0;
    int32_t beatType = 0;
};

// A dynamics mark or a hairpin's end, where it stands in its measure.
struct XmlDynamics {
    int32_t measureIndex = 0;
    double quarters = 0.0;
    double value = DYNAMICS_MF;
};

struct XmlWedge {
    int32_t measureIndex = 0;
    double quarters = 0.0;
    std::string type;    // crescendo, diminuendo, stop
    std::string number;  // pairs a start with its stop
};

struct XmlPart {
    std::string id;
    std::string name;
    std::vector<pugi::xml_node> measureNodes;  // the elements holding each measure's music
    std::vector<std::string> measureNumbers;
    std::vector<XmlMeasure> measures;
    std::vector<XmlNote> notes;
    std::vector<RepeatMarks> repeats;  // a measure's barlines and jumps
    std::vector<XmlDynamics> dynamics;
    std::vector<XmlWedge> wedges;
};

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

struct XmlReader {
    ScoreParser& parser;
    std::FILE* warnings = nullptr;
    std::vector<XmlPart> parts;
    std::vector<XmlTempo> tempos;
    bool repeats = true;  // false: every measure once, as written
    bool strict = false;  // lyric texts as their elements give them (XmlReadOptions::strict)
    // What the reader keeps of all parts together, each within XML_MAX_ITEMS.
    size_t partCount = 0;
    size_t measureCount = 0;
    size_t noteCount = 0;
    size_t lyricCount = 0;
};

// No score may hold more parts, measures, notes or lyrics than this in all its parts
// together: the memory the reader takes stays bounded whatever the file holds.
constexpr size_t XML_MAX_ITEMS = 1000000;

void countItem(XmlReader& reader, size_t& count, const char* what) {
    if (++count > XML_MAX_ITEMS) {
        fatalError(formatText("Too many %s in '%s': more than %zu in all its parts", what,
                              reader.parser.scoreName.c_str(), XML_MAX_ITEMS));
    }
}

[[noreturn]] void invalid(const char* what, std::string_view written, const ScoreParser& parser) {
    musicXmlInvalid(what, written, parser);
}

void warn(const XmlReader& reader, const std::string& message) {
    if (reader.warnings) writeText(reader.warnings, message + "\n");
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Every piece of character data of an element, in order.
std::string elementText(pugi::xml_node node) {
    std::string text;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
}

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
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            int c = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (c != 0) return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
        } else if (digitA != digitB) {
            return digitA ? -1 : 1;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The distinct texts in natural order (duplicates go first, cheaply).
void sortNatural(std::vector<std::string>& texts) {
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

int64_t readDuration(std::string_view text, XmlReader& reader) {
    int32_t value = musicXmlNumber(text, "duration", reader.parser);
    if (value < 0) invalid("duration", text, reader.parser);
    return value;
}

// ---- Tempo marks -------------------------------------------------------------------

void addTempo(XmlReader& reader, int32_t measureIndex, XmlTime at, std::string_view written) {
    int32_t bpm = musicXmlNumber(written, "tempo", reader.parser);
    if (bpm <= 0) invalid("tempo", written, reader.parser);
    reader.tempos.push_back({measureIndex, timeQuarters(at), bpm});
}

// Quarter notes in one beat unit ("eighth" is half a quarter); 0 for an unknown unit.
double beatUnitQuarters(std::string_view unit) {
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
    for (; at < text.size() && isDigit(text[at]) && value < 1e12; ++at) value = value * 10.0 + (text[at] - '0');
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
    for (pugi::xml_node next = unit.next_sibling(); next && std::string_view(next.name()) == "beat-unit-dot";
         next = next.next_sibling()) {
        quarters += dotValue;
        dotValue /= 2.0;
    }
    std::string written = elementText(perMinute);
    std::optional<double> value = firstNumber(written);
    if (!value) return;
    double bpm = std::round(*value * quarters);
    if (!(bpm >= 1.0 && bpm <= 2147483647.0)) invalid("tempo", written, reader.parser);
    reader.tempos.push_back({measureIndex, timeQuarters(at), static_cast<int32_t>(bpm)});
}

// ---- Repeats, jumps and dynamics ------------------------------------------------------

void addDynamics(XmlPart& part, int32_t measureIndex, XmlTime at, double value) {
    if (!std::isfinite(value) || value < 0.0) return;
    part.dynamics.push_back({measureIndex, timeQuarters(at), std::min(value, 1000.0)});
}

// The loudness a <sound dynamics> gives; nullopt when it is no number.
std::optional<double> soundDynamics(pugi::xml_node sound) {
    pugi::xml_attribute dynamics = sound.attribute("dynamics");
    if (!dynamics) return std::nullopt;
    std::string_view text = trimmed(dynamics.value());
    if (text.empty() || !(isDigit(text[0]) || text[0] == '.')) return std::nullopt;
    return firstNumber(text);
}

void readDirection(XmlReader& reader, XmlPart& part, int32_t measureIndex, XmlTime at, pugi::xml_node direction,
                   bool& codaGuess) {
    // The offset places the direction where the editor that wrote it plays it.
    if (pugi::xml_node offset = direction.child("offset")) {
        std::string written = elementText(offset);
        at.ticks += musicXmlNumber(written, "offset", reader.parser);
        if (timeQuarters(at) < 0.0) at = {0.0, 0, at.divisions};
    }
    bool soundTempo = false;
    bool soundLoudness = false;
    std::string words;
    bool segnoSign = false;
    bool codaSign = false;
    std::optional<double> markLoudness;
    for (pugi::xml_node type : direction.children("direction-type")) {
        for (pugi::xml_node child : type.children()) {
            std::string_view name = child.name();
            if (name == "words") {
                words += elementText(child);
            } else if (name == "segno") {
                segnoSign = true;
            } else if (name == "coda") {
                codaSign = true;
            } else if (name == "dynamics") {
                for (pugi::xml_node mark : child.children()) {
                    if (auto value = dynamicsOfMark(mark.name())) markLoudness = value;
                }
            } else if (name == "wedge") {
                part.wedges.push_back({measureIndex, timeQuarters(at), std::string(trimmed(child.attribute("type").value())),
                                       std::string(trimmed(child.attribute("number").value()))});
            }
        }
    }
    RepeatMarks& marks = part.repeats[static_cast<size_t>(measureIndex)];
    const RepeatWords meaning = repeatReadWords(words);
    bool soundJump = false;
    for (pugi::xml_node sound : direction.children("sound")) {
        if (pugi::xml_attribute tempo = sound.attribute("tempo")) {
            addTempo(reader, measureIndex, at, tempo.value());
            soundTempo = true;
        }
        if (auto value = soundDynamics(sound)) {
            addDynamics(part, measureIndex, at, *value);
            soundLoudness = true;
        }
        if (repeatSoundHasJump(sound)) {
            repeatReadSound(sound, meaning, marks);
            soundJump = true;
        }
    }
    if (!soundJump) repeatApplyWords(meaning, segnoSign, codaSign, marks, codaGuess);
    if (!soundLoudness && markLoudness) addDynamics(part, measureIndex, at, *markLoudness);
    if (soundTempo) return;
    for (pugi::xml_node type : direction.children("direction-type")) {
        for (pugi::xml_node metronome : type.children("metronome")) addMetronome(reader, measureIndex, at, metronome);
    }
}

// A barline's repeat and ending.
void readBarline(XmlReader& reader, RepeatMarks& marks, pugi::xml_node barline) {
    if (pugi::xml_node repeat = barline.child("repeat")) {
        std::string_view direction = trimmed(repeat.attribute("direction").value());
        if (direction == "forward") {
            marks.forward = true;
        } else if (direction == "backward") {
            int32_t times = 2;
            if (pugi::xml_attribute written = repeat.attribute("times")) {
                times = std::max(0, musicXmlNumber(written.value(), "repeat times", reader.parser));
                if (times < 1) {
                    warn(reader, formatText("Warning: a repeat of %s passes in measure %s of '%s' (sung twice)",
                                            written.value(), marks.number.c_str(), reader.parser.scoreName.c_str()));
                    times = 2;
                }
            }
            marks.backwardTimes = std::max(marks.backwardTimes, times);
            if (trimmed(repeat.attribute("after-jump").value()) == "yes") marks.backwardAfterJump = true;
        }
    }
    if (pugi::xml_node ending = barline.child("ending")) {
        std::string_view type = trimmed(ending.attribute("type").value());
        if (type == "start") {
            marks.endingStarts = true;
            marks.endingNumbers = trimmed(ending.attribute("number").value());
        } else if (type == "stop" || type == "discontinue") {
            marks.endingEnds = true;
        }
    }
}

// The articulations that change how a note is sung.
void readNotations(XmlReader& reader, XmlPart& part, int32_t measureIndex, XmlNote& note, pugi::xml_node notations) {
    if (notations.child("fermata")) note.fermata = true;
    for (pugi::xml_node articulations : notations.children("articulations")) {
        for (pugi::xml_node mark : articulations.children()) {
            std::string_view name = mark.name();
            if (name == "staccato" || name == "staccatissimo" || name == "spiccato") note.staccato = true;
            else if (name == "breath-mark") note.pauseSamples = std::max(note.pauseSamples, BREATH_SAMPLES);
            else if (name == "caesura") note.pauseSamples = std::max(note.pauseSamples, CAESURA_SAMPLES);
        }
    }
    for (pugi::xml_node dynamics : notations.children("dynamics")) {
        for (pugi::xml_node mark : dynamics.children()) {
            if (auto value = dynamicsOfMark(mark.name())) addDynamics(part, measureIndex, note.start, *value);
        }
    }
    (void)reader;
}

// ---- Reading every part ------------------------------------------------------------

XmlLyric readLyric(pugi::xml_node node) {
    XmlLyric lyric;
    lyric.number = trimmed(node.attribute("number").value());
    if (lyric.number.empty()) lyric.number = "1";
    // Syllables joined by elisions: the note starts a word when the first does, ends one
    // when the last does.
    int32_t pending = SYLLABIC_SINGLE;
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
            // Joined in place, so that a lyric of many elisions is read in linear time.
            if (lyric.text) {
                lyric.text->push_back(' ');
                lyric.text->append(text);
            } else {
                lyric.text = std::move(text);
            }
            if (texts++ == 0) first = pending;
            last = pending;
            pending = SYLLABIC_SINGLE;
        }
    }
    lyric.elision = texts > 1;
    lyric.language = lyricTextLanguage(node);
    if (texts <= 1) {
        lyric.syllabic = first;
    } else {
        bool startsWord = first == SYLLABIC_SINGLE || first == SYLLABIC_BEGIN;
        bool endsWord = last == SYLLABIC_SINGLE || last == SYLLABIC_END;
        lyric.syllabic = startsWord ? (endsWord ? SYLLABIC_SINGLE : SYLLABIC_BEGIN)
                                    : (endsWord ? SYLLABIC_END : SYLLABIC_MIDDLE);
    }
    return lyric;
}

void checkMeasureLength(const XmlTime& position, const XmlPart& part, size_t m, XmlReader& reader) {
    if (position.ticks > MEASURE_MAX_TICKS || position.base > static_cast<double>(MEASURE_MAX_TICKS)) {
        fatalError(formatText("Measure '%s' of part '%s' is too long in '%s'", part.measureNumbers[m].c_str(),
                              part.id.c_str(), reader.parser.scoreName.c_str()));
    }
}

// The value of a <divisions>, checked.
int32_t readDivisions(XmlReader& reader, std::string_view text) {
    int32_t divisions = musicXmlNumber(text, "divisions", reader.parser);
    if (divisions <= 0) invalid("divisions", text, reader.parser);
    return divisions;
}

// The part's first <divisions>, which holds for the notes written before it as well; 4
// (the builder's value) when it states none.
int32_t firstDivisions(XmlReader& reader, const XmlPart& part) {
    for (pugi::xml_node measure : part.measureNodes) {
        for (pugi::xml_node attributes : measure.children("attributes")) {
            if (auto text = childText(attributes, "divisions")) return readDivisions(reader, *text);
        }
    }
    return 4;
}

void readPart(XmlReader& reader, XmlPart& part) {
    int32_t divisions = firstDivisions(reader, part);
    int32_t beats = 0;
    int32_t beatType = 0;
    part.repeats.resize(part.measureNodes.size());
    std::vector<bool> codaGuess(part.measureNodes.size(), false);
    for (size_t m = 0; m < part.measureNodes.size(); ++m) part.repeats[m].number = part.measureNumbers[m];
    for (size_t m = 0; m < part.measureNodes.size(); ++m) {
        const int32_t measureIndex = static_cast<int32_t>(m);
        XmlMeasure measure;
        measure.number = part.measureNumbers[m];
        measure.firstNote = part.notes.size();
        measure.startDivisions = divisions;
        XmlTime position{0.0, 0, divisions};
        XmlTime furthest{0.0, 0, divisions};
        XmlTime chordStart{0.0, 0, divisions};
        auto reach = [&](const XmlTime& end) {
            checkMeasureLength(end, part, m, reader);
            furthest = timeLater(end, furthest);
        };

        for (pugi::xml_node child : part.measureNodes[m].children()) {
            if (child.type() != pugi::node_element) continue;
            std::string_view tag = child.name();
            if (tag == "note") {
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
                    duration = static_cast<int64_t>(std::min(ticks, static_cast<double>(MEASURE_MAX_TICKS) + 1.0));
                    note.durationText = std::to_string(duration);
                }
                note.duration = duration;
                note.chord = static_cast<bool>(child.child("chord"));
                note.cue = static_cast<bool>(child.child("cue"));
                note.start = note.chord ? chordStart : position;
                if (!note.chord) {
                    chordStart = position;
                    position.ticks += duration;
                }
                reach({note.start.base, note.start.ticks + duration, note.start.divisions});

                for (pugi::xml_node tie : child.children("tie")) {
                    if (std::string_view(tie.attribute("type").value()) == "stop") note.tieStop = true;
                }
                for (pugi::xml_node notations : child.children("notations")) {
                    for (pugi::xml_node tied : notations.children("tied")) {
                        std::string_view type = tied.attribute("type").value();
                        if (type == "stop" || type == "continue") note.tieStop = true;
                    }
                }
                for (pugi::xml_node notations : child.children("notations")) {
                    readNotations(reader, part, measureIndex, note, notations);
                }
                if (pugi::xml_node pitch = child.child("pitch")) {
                    note.step = childText(pitch, "step");
                    note.octave = childText(pitch, "octave");
                    note.alter = childText(pitch, "alter");
                } else if (pugi::xml_node unpitched = child.child("unpitched")) {
                    note.step = childText(unpitched, "display-step");
                    note.octave = childText(unpitched, "display-octave");
                }
                if (auto voice = childText(child, "voice")) {
                    std::string_view text = trimmed(*voice);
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
                    if (timeQuarters(position) < 0.0) position = {0.0, 0, divisions};
                }
            } else if (tag == "forward") {
                if (auto text = childText(child, "duration")) {
                    position.ticks += readDuration(*text, reader);
                    reach(position);
                }
            } else if (tag == "attributes") {
                if (auto text = childText(child, "divisions")) {
                    divisions = readDivisions(reader, *text);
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
                bool guess = false;
                readDirection(reader, part, measureIndex, position, child, guess);
                if (guess) codaGuess[m] = true;
            } else if (tag == "sound") {
                if (pugi::xml_attribute tempo = child.attribute("tempo")) {
                    addTempo(reader, measureIndex, position, tempo.value());
                }
                if (auto value = soundDynamics(child)) addDynamics(part, measureIndex, position, *value);
                if (repeatSoundHasJump(child)) repeatReadSound(child, RepeatWords{}, part.repeats[m]);
            } else if (tag == "barline") {
                readBarline(reader, part.repeats[m], child);
            }
        }
        measure.endNote = part.notes.size();
        measure.end = furthest;
        measure.divisions = divisions;
        measure.beats = beats;
        measure.beatType = beatType;
        part.measures.push_back(std::move(measure));
    }
    repeatSettleCodaSigns(part.repeats, codaGuess);
}

void collectParts(XmlReader& reader, pugi::xml_node root) {
    std::unordered_map<std::string, size_t> indexes;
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
        reader.parts.erase(std::remove_if(reader.parts.begin(), reader.parts.end(),
                                          [](const XmlPart& part) { return part.measureNodes.empty(); }),
                           reader.parts.end());
    } else {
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
        names.try_emplace(scorePart.attribute("id").value(), trimmed(elementText(scorePart.child("part-name"))));
    }
    for (XmlPart& part : reader.parts) {
        auto name = names.find(part.id);
        if (name != names.end()) part.name = name->second;
    }
    for (XmlPart& part : reader.parts) readPart(reader, part);
    std::stable_sort(reader.tempos.begin(), reader.tempos.end(), [](const XmlTempo& a, const XmlTempo& b) {
        return a.measureIndex != b.measureIndex ? a.measureIndex < b.measureIndex : a.quarters < b.quarters;
    });
}

// ---- Choosing what to sing ---------------------------------------------------------

// The part's first <transpose>: its chromatic steps and octave changes, in semitones, held
// within eight octaves either way.
int32_t partSoundingShift(const XmlPart& part, const ScoreParser& parser) {
    for (pugi::xml_node measure : part.measureNodes) {
        for (pugi::xml_node attributes : measure.children("attributes")) {
            pugi::xml_node transpose = attributes.child("transpose");
            if (!transpose) continue;
            auto number = [&](const char* name) -> int64_t {
                auto text = childText(transpose, name);
                return text ? musicXmlNumber(*text, name, parser) : 0;
            };
            const int64_t shift = number("chromatic") + 12 * number("octave-change");
            return static_cast<int32_t>(std::clamp<int64_t>(shift, -96, 96));
        }
    }
    return 0;
}

bool hasText(const XmlLyric& lyric) { return lyric.text && !trimmed(*lyric.text).empty(); }

bool noteHasLyric(const XmlNote& note) {
    return std::any_of(note.lyrics.begin(), note.lyrics.end(), hasText);
}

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
        if (std::any_of(part.notes.begin(), part.notes.end(), isWanted)) return wanted;
        std::vector<std::string> voices;
        for (const XmlNote& note : part.notes) voices.push_back(note.voice);
        sortNatural(voices);
        fatalError(formatText("No voice '%s' in part '%s' of '%s'; its voices are: %s", wanted.c_str(),
                              part.id.c_str(), reader.parser.scoreName.c_str(),
                              voices.empty() ? "none" : joinList(voices).c_str()));
    }
    if (part.notes.empty()) return "1";
    // The first staff that carries lyrics and its lowest voice with lyrics; without lyrics,
    // the lowest voice of the first staff.
    bool anyLyric = std::any_of(part.notes.begin(), part.notes.end(), noteHasLyric);
    const XmlNote* best = nullptr;
    for (const XmlNote& note : part.notes) {
        if (anyLyric && !noteHasLyric(note)) continue;
        if (!best || note.staff < best->staff ||
            (note.staff == best->staff && naturalCompare(note.voice, best->voice) < 0)) {
            best = &note;
        }
    }
    return best->voice;
}

std::vector<XmlGroup> voiceGroups(const XmlPart& part, const std::string& voice) {
    std::vector<XmlGroup> groups;
    for (size_t m = 0; m < part.measures.size(); ++m) {
        const XmlMeasure& measure = part.measures[m];
        size_t i = measure.firstNote;
        while (i < measure.endNote) {
            size_t end = i + 1;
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
    bool explicitly = false;  // asked for by name: sung on every pass
};

// The lyric numbers the voice's notes carry, in their natural order (each as often as
// groups carry it); stacked tells whether some group carries two.
std::vector<std::string> verseNumbers(const XmlPart& part, const std::vector<XmlGroup>& groups, bool& stacked) {
    std::vector<std::string> numbers;
    stacked = false;
    for (const XmlGroup& group : groups) {
        std::vector<std::string> here;
        for (size_t i = group.begin; i < group.end; ++i) {
            for (const XmlLyric& lyric : part.notes[i].lyrics) here.push_back(lyric.number);
        }
        std::sort(here.begin(), here.end());
        here.erase(std::unique(here.begin(), here.end()), here.end());
        if (here.size() > 1) stacked = true;
        numbers.insert(numbers.end(), here.begin(), here.end());
    }
    sortNatural(numbers);
    return numbers;
}

VerseChoice chooseVerse(const XmlReader& reader, const XmlPart& part, const std::string& voice,
                        const std::vector<XmlGroup>& groups, const std::string& wanted) {
    bool stacked = false;  // some note carries two verses
    const std::vector<std::string> numbers = verseNumbers(part, groups, stacked);
    if (!wanted.empty()) {
        if (std::find(numbers.begin(), numbers.end(), wanted) != numbers.end()) return {true, wanted, true};
        std::string found = numbers.empty() ? std::string("it has no lyrics") : "its verses are: " + joinList(numbers);
        fatalError(formatText("No verse '%s' in voice %s of part '%s' of '%s'; %s", wanted.c_str(), voice.c_str(),
                              part.id.c_str(), reader.parser.scoreName.c_str(), found.c_str()));
    }
    if (stacked) return {true, numbers.front(), false};
    return {};
}

// ---- Repeats and dynamics of the chosen part ----------------------------------------

// The marks that decide the order of the measures: the chosen part's, with the jumps,
// markers and barlines another part writes in the same measure (editors often write them
// in the top part only).
std::vector<RepeatMarks> songRepeatMarks(const XmlReader& reader, const XmlPart& part) {
    std::vector<RepeatMarks> marks = part.repeats;
    for (const XmlPart& other : reader.parts) {
        if (&other == &part) continue;
        for (size_t m = 0; m < marks.size() && m < other.repeats.size(); ++m) repeatMergeMarks(marks[m], other.repeats[m]);
    }
    return marks;
}

// Where each written measure starts, in quarter notes from the start of the score, and
// where the score ends.
std::vector<double> measureStarts(const XmlPart& part) {
    std::vector<double> starts(part.measures.size() + 1, 0.0);
    for (size_t m = 0; m < part.measures.size(); ++m) starts[m + 1] = starts[m] + timeQuarters(part.measures[m].end);
    return starts;
}

DynamicsLine songDynamics(const XmlPart& part, const std::vector<double>& starts) {
    DynamicsLine line;
    auto at = [&](int32_t measureIndex, double quarters) { return starts[static_cast<size_t>(measureIndex)] + quarters; };
    for (const XmlDynamics& mark : part.dynamics) line.addMark(at(mark.measureIndex, mark.quarters), mark.value);
    // Each hairpin from its start to the stop of the same number; one never stopped runs
    // to the end of its measure. One pass, whatever the number of hairpins.
    struct Open {
        const XmlWedge* start;
    };
    std::unordered_map<std::string, Open> open;
    auto close = [&](const XmlWedge& start, double to, int32_t stopMeasure) {
        // A mark closes the hairpin when it comes by the end of the measure after its stop.
        const size_t limit = std::min(static_cast<size_t>(stopMeasure) + 2, part.measures.size());
        line.addWedge(at(start.measureIndex, start.quarters), to, start.type == "crescendo", starts[limit]);
    };
    auto closeUnstopped = [&](const XmlWedge& start) {
        close(start, starts[static_cast<size_t>(start.measureIndex) + 1], start.measureIndex);
    };
    for (const XmlWedge& wedge : part.wedges) {
        auto found = open.find(wedge.number);
        if (wedge.type == "crescendo" || wedge.type == "diminuendo") {
            if (found != open.end()) closeUnstopped(*found->second.start);
            open[wedge.number] = Open{&wedge};
        } else if (wedge.type == "stop" && found != open.end()) {
            close(*found->second.start, at(wedge.measureIndex, wedge.quarters), wedge.measureIndex);
            open.erase(found);
        }
    }
    for (const auto& [number, start] : open) closeUnstopped(*start.start);
    line.finish();
    return line;
}

// ---- Feeding the note builder ------------------------------------------------------

void applyTempo(XmlReader& reader, int32_t measureIndex, double quarters) {
    auto after = std::upper_bound(reader.tempos.begin(), reader.tempos.end(), std::make_pair(measureIndex, quarters),
                                  [](const std::pair<int32_t, double>& at, const XmlTempo& tempo) {
                                      return at.first != tempo.measureIndex ? at.first < tempo.measureIndex
                                                                             : at.second < tempo.quarters - SAME_TIME;
                                  });
    noteBuilderSetBpm(reader.parser, after == reader.tempos.begin() ? DEFAULT_BPM : std::prev(after)->bpm);
}

struct Pitch {
    char step = 'C';
    int32_t octave = 2;
    int32_t alter = 0;
};

Pitch readPitch(const XmlNote& note, const ScoreParser& parser) {
    Pitch pitch;
    if (note.step) {
        std::string_view text = trimmed(*note.step);
        if (!text.empty()) {
            if (text.size() != 1 || musicXmlStepSemitones(text[0]) < 0) invalid("step", *note.step, parser);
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

int32_t pitchHeight(const Pitch& pitch) {
    return pitch.octave * 12 + musicXmlStepSemitones(pitch.step) + pitch.alter;
}

// What the song is singing now: the chosen part, voice and verse, the measure being sung
// and its pass, the loudness along the score, and the silence a staccato, breath mark or
// caesura asks for after the note (held back until the note's ties end).
struct Singing {
    const XmlPart& part;
    const VerseChoice& verse;
    bool unfolded = false;  // some measure is sung more than once
    const DynamicsLine& dynamics;
    const std::vector<double>& starts;
    int32_t measureIndex = 0;
    int32_t pass = 1;
    bool staccato = false;
    int32_t pauseSamples = 0;
};

void setDynamics(XmlReader& reader, const Singing& singing, const XmlTime& at) {
    if (singing.dynamics.empty()) return;
    const double position = singing.starts[static_cast<size_t>(singing.measureIndex)] + timeQuarters(at);
    noteBuilderSetDynamics(reader.parser, singing.dynamics.valueAt(position));
}

// The silence held back for the note closed last, now that nothing tied follows it:
// a staccato sings half the note, a breath mark or caesura takes its pause from the end
// (never more than half the note).
void endArticulation(XmlReader& reader, Singing& singing) {
    const int32_t length = noteBuilderLastLength(reader.parser);
    int32_t silence = 0;
    if (singing.staccato) silence = length - length / 2;
    if (singing.pauseSamples > 0) silence = std::max(silence, std::min(singing.pauseSamples, length / 2));
    noteBuilderSilenceEnd(reader.parser, silence);
    singing.staccato = false;
    singing.pauseSamples = 0;
}

void restOfTicks(XmlReader& reader, Singing& singing, XmlTime from, XmlTime to) {
    int64_t ticks = ticksBetween(from, to);
    if (ticks <= 0) return;
    endArticulation(reader, singing);
    ScoreParser& parser = reader.parser;
    setDynamics(reader, singing, from);
    noteBuilderOpenNote(parser);
    noteBuilderSetRest(parser);
    applyTempo(reader, singing.measureIndex, timeQuarters(from));
    noteBuilderUseDivisions(parser, to.divisions);
    noteBuilderSetDuration(parser, ticks, std::to_string(ticks));
    noteBuilderCloseNote(parser);
}

// Strict, the lyric is taken as its elements give it, as the design reads it; else its
// text is cleaned as editors write it (lyricTextClean) and letters of a script espeak-ng
// reads are kept, to be sung in its language.
void setLyric(XmlReader& reader, const XmlLyric& lyric, const std::string& measureNumber) {
    LyricText cleaned;
    if (reader.strict) {
        cleaned.letters = *lyric.text;
        cleaned.syllabic = lyric.syllabic;
        cleaned.elision = lyric.elision;
    } else {
        cleaned = lyricTextClean(*lyric.text, lyric.syllabic, lyric.elision);
    }
    bool dropped = false;
    std::string text = musicXmlFoldLyric(cleaned.letters, dropped);
    const bool otherScript = !reader.strict && !lyricTextScriptLanguage(cleaned.letters).empty();
    if (dropped && !otherScript) {
        warn(reader, formatText("Warning: dropped characters that cannot be sung from the lyric '%s' in measure %s of '%s'",
                                lyric.text->c_str(), measureNumber.c_str(), reader.parser.scoreName.c_str()));
    }
    // Nothing left to sing: the note prolongs the syllable before it.
    if (trimmed(text).empty() && !otherScript) return;
    noteBuilderSetLyric(reader.parser, std::move(text));
    noteBuilderSetLetters(reader.parser, std::move(cleaned.letters), lyric.language);
    noteBuilderSetSyllabic(reader.parser, cleaned.syllabic);
    noteBuilderSetElision(reader.parser, cleaned.elision);
}

// The lyric a chord sings: whichever of its notes carries the verse chosen. A song whose
// measures are sung more than once sings, on the N-th pass, verse N where a note has it,
// else the verse chosen, else its lowest verse.
const XmlLyric* chooseLyric(const Singing& singing, const XmlGroup& group) {
    const XmlPart& part = singing.part;
    const VerseChoice& verse = singing.verse;
    auto find = [&](auto&& wanted) -> const XmlLyric* {
        for (size_t i = group.begin; i < group.end; ++i) {
            for (const XmlLyric& candidate : part.notes[i].lyrics) {
                if (hasText(candidate) && wanted(candidate)) return &candidate;
            }
        }
        return nullptr;
    };
    const bool byPass = singing.unfolded && !verse.explicitly;
    if (byPass && singing.pass > 1) {
        const std::string number = std::to_string(singing.pass);
        if (const XmlLyric* lyric = find([&](const XmlLyric& l) { return l.number == number; })) return lyric;
    }
    if (const XmlLyric* lyric = find([&](const XmlLyric& l) { return !verse.byNumber || l.number == verse.number; })) {
        return lyric;
    }
    if (!byPass) return nullptr;
    const XmlLyric* lowest = nullptr;
    for (size_t i = group.begin; i < group.end; ++i) {
        for (const XmlLyric& candidate : part.notes[i].lyrics) {
            if (hasText(candidate) && (!lowest || naturalCompare(candidate.number, lowest->number) < 0)) {
                lowest = &candidate;
            }
        }
    }
    return lowest;
}

void singGroup(XmlReader& reader, Singing& singing, const XmlGroup& group) {
    ScoreParser& parser = reader.parser;
    const XmlPart& part = singing.part;
    const XmlNote& first = part.notes[group.begin];
    bool fermata = false;
    bool staccato = false;
    int32_t pauseSamples = 0;
    bool tied = false;
    for (size_t i = group.begin; i < group.end; ++i) {
        const XmlNote& member = part.notes[i];
        fermata = fermata || member.fermata;
        staccato = staccato || member.staccato;
        pauseSamples = std::max(pauseSamples, member.pauseSamples);
        tied = tied || (!member.rest && member.tieStop);
    }
    // A note tied on from the one before keeps that note's silence for the end of the tie.
    if (!tied || first.rest) endArticulation(reader, singing);
    setDynamics(reader, singing, first.start);
    noteBuilderOpenNote(parser);
    applyTempo(reader, group.measureIndex, timeQuarters(first.start));
    noteBuilderUseDivisions(parser, first.start.divisions);
    noteBuilderSetDuration(parser, first.duration, first.durationText, fermata ? 1.5 : 1.0);
    // One note per chord: the top one, with whichever lyric a chord note carries. A rest
    // keeps a lyric written on it, as the line scanner does; nothing sings it.
    const XmlLyric* lyric = chooseLyric(singing, group);
    if (first.rest) {
        noteBuilderSetRest(parser);
        if (first.tieStop) noteBuilderSetTieStop(parser);
    } else {
        Pitch top;
        int32_t topHeight = 0;
        const XmlNote* topNote = nullptr;
        for (size_t i = group.begin; i < group.end; ++i) {
            const XmlNote& member = part.notes[i];
            if (member.rest) continue;
            Pitch pitch = readPitch(member, parser);
            if (!topNote || pitchHeight(pitch) > topHeight) {
                top = pitch;
                topHeight = pitchHeight(pitch);
                topNote = &member;
            }
        }
        if (topNote) {
            noteBuilderSetStep(parser, top.step);
            noteBuilderSetOctave(parser, top.octave);
            noteBuilderSetAlter(parser, top.alter);
            if (topNote->tieStop) noteBuilderSetTieStop(parser);
        }
    }
    if (lyric) setLyric(reader, *lyric, part.measures[static_cast<size_t>(group.measureIndex)].number);
    noteBuilderCloseNote(parser);
    if (!first.rest) {
        singing.staccato = singing.staccato || staccato;
        singing.pauseSamples = std::max(singing.pauseSamples, pauseSamples);
    }
}

// Sings the measures in the order given, each with the groups of the chosen voice in it.
void singPart(XmlReader& reader, Singing& singing, const std::vector<XmlGroup>& groups,
              const std::vector<MeasurePass>& order) {
    ScoreParser& parser = reader.parser;
    const XmlPart& part = singing.part;
    // The groups of each measure, found once.
    std::vector<size_t> firstGroup(part.measures.size() + 1, groups.size());
    for (size_t g = groups.size(); g-- > 0;) firstGroup[static_cast<size_t>(groups[g].measureIndex)] = g;
    for (size_t m = part.measures.size(); m-- > 0;) firstGroup[m] = std::min(firstGroup[m], firstGroup[m + 1]);
    for (const MeasurePass& sung : order) {
        const size_t m = static_cast<size_t>(sung.measure);
        const XmlMeasure& measure = part.measures[m];
        singing.measureIndex = sung.measure;
        singing.pass = sung.pass;
        noteBuilderStartMeasure(parser, musicXmlNumber(measure.number, "measure", parser));
        XmlTime voiceEnd{0.0, 0, measure.startDivisions};
        for (size_t next = firstGroup[m]; next < groups.size() && groups[next].measureIndex == sung.measure; ++next) {
            const XmlGroup& group = groups[next];
            const XmlNote& first = part.notes[group.begin];
            if (first.cue) continue;  // cue notes belong to another player: silence for this voice
            restOfTicks(reader, singing, voiceEnd, first.start);
            singGroup(reader, singing, group);
            voiceEnd = timeLater({first.start.base, first.start.ticks + first.duration, first.start.divisions}, voiceEnd);
        }
        if (!measure.holdsNote) {
            // A measure without any note: the builder's whole-measure rest, at the tempo in
            // force at the measure's end.
            endArticulation(reader, singing);
            applyTempo(reader, sung.measure, HUGE_VAL);
            setDynamics(reader, singing, XmlTime{0.0, 0, measure.startDivisions});
            noteBuilderSetTime(parser, measure.beats, parser.beatType);
            noteBuilderWholeMeasureRest(parser);
        } else {
            restOfTicks(reader, singing, voiceEnd, measure.end);
        }
    }
    endArticulation(reader, singing);
}

// With list, only lists every part there (and returns the parser as it was).
std::unique_ptr<ScoreParser> readDocument(std::string_view xml, std::unique_ptr<ScoreParser> parser,
                                          const std::string& where, const XmlReadOptions& options,
                                          std::FILE* warnings, std::vector<XmlPartInfo>* list) {
    // pugixml finds UTF-8, UTF-16 and Latin-1 by itself; Windows-1252 is read as Latin-1.
    pugi::xml_encoding encoding = pugi::encoding_auto;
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

    XmlReader reader{*parser, warnings, {}, {}};
    reader.repeats = options.repeats;
    reader.strict = options.strict;
    collectParts(reader, root);
    if (list) {
        for (const XmlPart& each : reader.parts) {
            bool stacked = false;
            std::vector<std::string> verses = verseNumbers(each, voiceGroups(each, chooseVoice(reader, each, {})), stacked);
            verses.erase(std::unique(verses.begin(), verses.end()), verses.end());
            list->push_back({each.id, each.name, std::any_of(each.notes.begin(), each.notes.end(), noteHasLyric),
                             std::move(verses)});
        }
        return parser;
    }
    const XmlPart& part = choosePart(reader, options.part);
    parser->partName = part.name;
    parser->partId = part.id;
    parser->soundingShift = partSoundingShift(part, *parser);
    std::string voice = chooseVoice(reader, part, options.voice);
    std::vector<XmlGroup> groups = voiceGroups(part, voice);
    VerseChoice verse = chooseVerse(reader, part, voice, groups, options.verse);

    std::vector<MeasurePass> order;
    if (options.repeats) {
        std::vector<std::string> repeatWarnings;
        order = unfoldRepeats(songRepeatMarks(reader, part), parser->scoreName, repeatWarnings);
        for (const std::string& message : repeatWarnings) warn(reader, message);
    } else {
        for (size_t m = 0; m < part.measures.size(); ++m) order.push_back({static_cast<int32_t>(m), 1});
    }
    bool unfolded = order.size() != part.measures.size();
    for (size_t i = 0; i < order.size() && !unfolded; ++i) unfolded = order[i].measure != static_cast<int32_t>(i);
    const std::vector<double> starts = measureStarts(part);
    const DynamicsLine dynamics = songDynamics(part, starts);
    Singing singing{part, verse, unfolded, dynamics, starts};
    singPart(reader, singing, groups, order);

    // The values the dump shows: those in force at the end of the score.
    noteBuilderSetBpm(*parser, reader.tempos.empty() ? DEFAULT_BPM : reader.tempos.back().bpm);
    if (!part.measures.empty()) {
        noteBuilderUseDivisions(*parser, part.measures.back().divisions);
        noteBuilderSetTime(*parser, part.measures.back().beats, part.measures.back().beatType);
    }
    noteBuilderFinish(*parser);
    return parser;
}

}  // namespace

namespace {

std::unique_ptr<ScoreParser> readBytes(std::string_view bytes, const std::string& name, const XmlReadOptions& options,
                                       std::FILE* warnings, std::vector<XmlPartInfo>* list) {
    auto parser = std::make_unique<ScoreParser>();
    parser->scoreName = name;
    if (bytes.size() > SCORE_MAX_BYTES) {
        fatalError(formatText("The score in '%s' is too large (more than %zu MiB)", name.c_str(), SCORE_MAX_BYTES >> 20));
    }
    if (mxlIsArchive(bytes)) {
        std::string inner;
        std::string xml = mxlExtractScore(bytes, name, inner);
        return readDocument(xml, std::move(parser), name + " (" + inner + ")", options, warnings, list);
    }
    return readDocument(bytes, std::move(parser), name, options, warnings, list);
}

}  // namespace

std::unique_ptr<ScoreParser> musicXmlReadBytes(std::string_view bytes, const std::string& name,
                                               const XmlReadOptions& options, std::FILE* warnings) {
    return readBytes(bytes, name, options, warnings, nullptr);
}

std::vector<XmlPartInfo> musicXmlListParts(std::string_view bytes, const std::string& name) {
    std::vector<XmlPartInfo> list;
    readBytes(bytes, name, {}, nullptr, &list);
    return list;
}

std::unique_ptr<ScoreParser> musicXmlReadFile(const std::string& path, const XmlReadOptions& options,
                                              std::FILE* warnings) {
    return musicXmlReadBytes(scoreReadFile(path), path, options, warnings);
}

}  // namespace varnelo
