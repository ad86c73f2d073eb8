/*
 * Reads a score file whole, in blocks of 64 KiB, and measures the total after each one, so an
 * oversized file ends the run at most one block past the limit.
 */
#include "score/score_file.h"

#include <cstdio>
#include <memory>

#include "driver/diagnostics.h"
#include "score/mxl.h"

namespace varnelo {

void scoreTooLarge(const std::string& name) {
    fatalError(formatText("The score in '%s' is too large (more than %zu MiB)", name.c_str(), SCORE_MAX_BYTES >> 20));
}

std::string scoreReadFile(const std::string& path) {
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
        if (bytes.size() > SCORE_MAX_BYTES) scoreTooLarge(path);
        if (got < block.size()) break;
    }
    // A short block ends the loop at the end of the file and on a read error alike; ferror tells
    // them apart.
    if (std::ferror(file.get())) fatalError("Unable to open '%s'", path);
    return bytes;
}

}  // namespace varnelo
