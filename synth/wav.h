#pragma once
// WAV writer: 16-bit mono PCM at 44,100 samples per second, the 44-byte RIFF header, each
// sample v written as trunc(v * 32767). The file is written beside the target under a
// temporary name and renamed over it when complete.
#include <cstdint>
#include <string>

namespace varnelo {

// Ends the run with "Unable to write '%s'" when the file cannot be written, leaving any
// earlier file of that name untouched.
void wavWrite(const std::string& path, int64_t count, const float* samples);

}  // namespace varnelo
