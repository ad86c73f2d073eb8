#pragma once
// What the readers made, listed and shifted: the --notes table, the debug listing of the
// notes, and transposition.
#include <cstdint>
#include <cstdio>
#include <string>

#include "score/note_builder.h"

namespace varnelo {

// Shifts every sung note by semitones, spelling the result with sharps. A note pushed out
// of the octaves 0 to 9 ends the run.
void notesTranspose(ScoreParser& parser, int32_t semitones);

// The notes as a tab-separated table: a header line, then one line per note (durations in
// samples, dynamics in percent of forte); withLanguage adds a last column, the language
// each lyric is sung in.
std::string notesTable(const ScoreParser& parser, bool withLanguage = false);
// Writes that table, with the languages, to path; a file that cannot be written ends the run.
void notesWriteTable(const ScoreParser& parser, const std::string& path);
// A loudness as the table shows it: at most two decimals, no trailing zeros (89, 54.44).
std::string notesDynamicsText(double dynamics);

// The debug listing of the values in force at the end and of every note.
void notesDump(const ScoreParser& parser, std::FILE* stream);

}  // namespace varnelo
