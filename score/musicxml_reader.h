#pragma once
// The MusicXML reader, for scores as score editors export them. pugixml parses the file
// (any encoding it detects, entities decoded); a .mxl archive is opened first. The reader
// walks every part keeping time with durations, <backup>, <forward> and chords, collects
// the tempo marks of all parts on one time line, then picks one part, one voice and one
// verse, unfolds the repeats and jumps (score/repeats.h), follows the dynamics
// (score/dynamics.h) and articulations, and feeds the notes, in the order they are sung,
// to the note builder the line scanner uses (score/note_builder.h), so tie merging,
// short-rest folding, whole-measure rests and note lengths are the same.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "score/note_builder.h"

namespace varnelo {

struct XmlReadOptions {
    std::string part;   // id, name or 1-based number; empty: the first part with lyrics, else the first
    std::string voice;  // voice number; empty: the lowest voice with lyrics on the first staff with lyrics
    std::string verse;  // lyric number; empty: the lowest present (verse N on the N-th pass of a repeat)
    bool repeats = true;  // false: every measure sung once, in written order
    // true: each lyric's text as its elements give it; false: cleaned as editors write it
    // (score/lyric_text.h), and letters of a script espeak-ng reads kept for its language.
    bool strict = false;
};

// Reads the score file (MusicXML or .mxl). Warnings (lyric characters dropped, repeats that
// cannot be followed) go to warnings (may be null). The lyric assembly is left to the caller.
std::unique_ptr<ScoreParser> musicXmlReadFile(const std::string& path, const XmlReadOptions& options,
                                              std::FILE* warnings);
// The same on the file's bytes already in memory; name is used in messages.
std::unique_ptr<ScoreParser> musicXmlReadBytes(std::string_view bytes, const std::string& name,
                                               const XmlReadOptions& options, std::FILE* warnings);

// A part of the score as the reader numbers them (the first is number 1): its id, its
// name, whether any of its notes carries a lyric, and the lyric numbers of the voice it
// sings by default, each once, in their natural order.
struct XmlPartInfo {
    std::string id;
    std::string name;
    bool lyrics = false;
    std::vector<std::string> verses;
};
// Every part of the score (MusicXML or .mxl bytes), in the order --part numbers them.
std::vector<XmlPartInfo> musicXmlListParts(std::string_view bytes, const std::string& name);

}  // namespace varnelo
