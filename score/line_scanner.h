#pragma once
// The line scanner: the original score reader, for scores written one element per line with
// bare tags. It looks, line by line, for a fixed set of tag texts and hands what it finds to
// the note builder (score/note_builder.h). Scores as editors export them go to the MusicXML
// reader (score/musicxml_reader.h) instead.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "score/note_builder.h"

namespace varnelo {

// Reads the score file with the line scanner. Ends the run through fatalError when the
// file cannot be opened or is larger than SCORE_MAX_BYTES. The lyric assembly is left to
// the caller (musicXmlAssembleLyrics).
std::unique_ptr<ScoreParser> lineScanFile(const std::string& path);
// The same on a text already in memory; name is used in messages.
std::unique_ptr<ScoreParser> lineScanText(std::string_view text, const std::string& name);

// Scans one line (or one piece of a line longer than the scanner's 1023 characters).
void lineScanLine(std::string_view line, ScoreParser& parser);

int32_t findText(int32_t start, std::string_view text, std::string_view pattern);
std::string concatText(std::string_view first, std::string_view second);
// Text between <name> and </name> on the line; nullopt when either tag is missing.
std::optional<std::string> musicXmlElementText(std::string_view line, std::string_view name);
// Value of name="..." on the line; nullopt when the attribute is missing.
std::optional<std::string> musicXmlAttributeValue(std::string_view name, std::string_view line);

}  // namespace varnelo
