#pragma once
// The one way a score file is read whole, for both readers: in blocks, so that a file larger
// than SCORE_MAX_BYTES is refused before it fills the memory.
#include <string>

namespace varnelo {

// The file's bytes. Ends the run through fatalError when it cannot be opened or read
// ("Unable to open '<path>'") or is too large.
std::string scoreReadFile(const std::string& path);

// Ends the run: the score named is larger than SCORE_MAX_BYTES.
[[noreturn]] void scoreTooLarge(const std::string& name);

}  // namespace varnelo
