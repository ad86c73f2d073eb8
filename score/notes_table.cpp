/*
 * Works on the note list a reader has filled: transposition rewrites the pitches in place, while
 * the table and the debug listing only read. The table is built as one string in memory, which
 * notesWriteTable then puts in a file; the debug listing goes straight to a stream. Both show the
 * notes as they stand at the call, so transpose first if the shifted pitches are to be listed.
 */
#include "score/notes_table.h"

#include <cmath>

namespace varnelo {

void notesTranspose(ScoreParser& parser, int32_t semitones) {
    // Leaves the spelling alone: a flat stays a flat, where any real shift would respell it as a
    // sharp.
    if (semitones == 0) return;
    constexpr char STEPS[12] = {'C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B'};
    constexpr int32_t ALTERS[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        Note& note = *growGet(*parser.notes, i);
        // A rest has no pitch, and its step need not be a valid letter.
        if (note.rest) continue;
        int32_t base = musicXmlStepSemitones(note.step);
        if (base < 0) musicXmlInvalid("step", std::string(1, note.step), parser);
        // Semitones above the C of octave 0, in 64 bits so that an extreme octave can't overflow.
        // B flat 4 is 48 + 11 - 1 = 58; raised by 3 it is 61, which is octave 5, pitch class 1: C
        // sharp 5.
        int64_t height = int64_t{note.octave} * 12 + base + note.alter + semitones;
        // Rounds down below zero as well. A height of -1 gives octave -1 and pitch class 11; plain
        // division would give octave 0 and a pitch class of -1, outside the tables.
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

std::string notesDynamicsText(double dynamics) {
    if (!std::isfinite(dynamics)) return "0";
    // Two decimals guarantee a point, so removing zeros can't eat into the whole part: 90.00
    // becomes "90." and then "90".
    std::string text = formatText("%.2f", dynamics);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    // A tiny negative value such as -0.001 prints as -0.00 and would be left as "-0".
    return text == "-0" ? "0" : text;
}

std::string notesTable(const ScoreParser& parser, bool withLanguage) {
    constexpr const char* SYLLABIC_NAMES[] = {"single", "begin", "middle", "end"};
    // A tab inside a lyric would also shift the columns after it. The cast matters where char is
    // signed: bytes of UTF-8 letters would be negative there and turn into blanks.
    auto cell = [](std::string text) {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';  // keeps the table one line a note
        }
        return text;
    };
    std::string table = "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric\tdynamics";
    table += withLanguage ? "\tlanguage\n" : "\n";
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        const Note& note = *growGet(*parser.notes, i);
        // The range check keeps an unexpected value from reading past the four names.
        const char* syllabic = note.syllabic >= 0 && note.syllabic <= 3 ? SYLLABIC_NAMES[note.syllabic] : "?";
        table += formatText("%d\t%d\t%d\t", i, note.measure, note.rest);
        table += cell(std::string(1, note.step));
        table += formatText("\t%d\t%d\t%d\t%s\t", note.octave, note.alter, note.duration, syllabic);
        // Letters no folding can spell (kana) are shown as written.
        table += note.lyric ? cell(note.lyric->empty() ? note.letters : *note.lyric) : std::string();
        table += '\t';
        table += notesDynamicsText(note.dynamics);
        // The tab is written even without a lyric, so each line has as many columns as the header.
        if (withLanguage) table += '\t' + (note.lyric ? cell(note.language) : std::string());
        table += '\n';
    }
    return table;
}

void notesWriteTable(const ScoreParser& parser, const std::string& path) {
    std::string table = notesTable(parser, true);
    // Binary mode keeps the line ends as they are on Windows too.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fatalError("Unable to write '%s'", path);
    bool written = std::fwrite(table.data(), 1, table.size(), file) == table.size();
    // Buffered data may reach the disk only at fclose, so its result counts as well. It is called
    // first, which closes the file even after a short write.
    if (std::fclose(file) != 0 || !written) fatalError("Unable to write '%s'", path);
}

void notesDump(const ScoreParser& parser, std::FILE* stream) {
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
        // Samples back to milliseconds: 22050 gives 500.
        float ms = static_cast<float>(static_cast<double>(note.duration) / 44100.0 * 1000.0);
        std::fprintf(stream, "duration=%f\n", static_cast<double>(ms));
        if (!note.rest) {
            // Keeps a lyric that was never set apart from one that is empty.
            writeText(stream, "lyric=" + (note.lyric ? *note.lyric : std::string("(null)")) + "\n");
            writeText(stream, "phonemes=" + (note.phonemes ? *note.phonemes : std::string("(null)")) + "\n");
        }
    }
}

}  // namespace varnelo
