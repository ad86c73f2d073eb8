#pragma once
// MusicXML reader for scores as score editors export them. pugixml parses the file (any
// encoding it detects, entities decoded); a .mxl archive is opened first. The reader walks
// every part keeping time with durations, <backup>, <forward> and chords, collects the
// tempo marks of all parts on one time line, then picks one part, one voice and one verse
// and feeds their notes, in time order, to the note builder the line scanner uses, so tie
// merging, short-rest folding, whole-measure rests and note lengths are the same.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "score/musicxml.h"

namespace varnelo {

struct XmlReadOptions {
    std::string part;   // id, name or 1-based number; empty: the first part with lyrics, else the first
    std::string voice;  // voice number; empty: the lowest voice with lyrics on the first staff with lyrics
    std::string verse;  // lyric number; empty: the lowest present
};

// Reads the score file (MusicXML or .mxl). Warnings about lyric characters go to
// warnings (may be null). The lyric assembly is left to the caller.
std::unique_ptr<ScoreParser> musicXmlReadFile(const std::string& path, const XmlReadOptions& options,
                                              std::FILE* warnings);
// The same on the file's bytes already in memory; name is used in messages.
std::unique_ptr<ScoreParser> musicXmlReadBytes(std::string_view bytes, const std::string& name,
                                               const XmlReadOptions& options, std::FILE* warnings);

// A lyric text (UTF-8) made fit for the pronouncer: accented Latin letters become their base
// letters (e acute to e, sharp s to ss), typographic apostrophes, quotes and blanks their
// ASCII forms, combining accents vanish; dropped is set when any other character (or a
// byte that is not UTF-8) had to be left out.
std::string musicXmlFoldLyric(std::string_view text, bool& dropped);

// Shifts every sung note by semitones, spelling the result with sharps. A note pushed out
// of the octaves 0 to 9 ends the run.
void musicXmlTranspose(ScoreParser& parser, int32_t semitones);

// The notes as a tab-separated table: a header line, then one line per note; withLanguage
// adds a last column, the language each lyric is sung in.
std::string musicXmlNotesTable(const ScoreParser& parser, bool withLanguage = false);
// Writes that table, with the languages, to path; a file that cannot be written ends the run.
void musicXmlWriteNotes(const ScoreParser& parser, const std::string& path);

}  // namespace varnelo
