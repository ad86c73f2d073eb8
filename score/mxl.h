#pragma once
// MusicXML archives (.mxl): a zip file whose META-INF/container.xml names the score inside
// it (the first rootfile). The archive is read from memory with libzip; every entry is
// read with a size limit, so a zip bomb ends the run with a message instead of eating
// memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace varnelo {

// No score, packed or plain, may be larger than this.
inline constexpr size_t SCORE_MAX_BYTES = size_t{64} << 20;

// True when bytes start like a zip file ("PK", 3, 4).
bool mxlIsArchive(std::string_view bytes);

// The score file held by the archive. name is the archive as the user named it, for
// messages; innerName receives the score's path inside the archive. Ends the run through
// fatalError on a damaged archive, an archive without a score, or a score that is too large.
std::string mxlExtractScore(std::string_view archive, const std::string& name, std::string& innerName);

}  // namespace varnelo
