#pragma once
// WAV writer: 16-bit PCM, mono (or stereo for a mix), at 44,100 samples per second, the 44-byte RIFF header, each
// sample v written as trunc(v * 32767). The file is written beside the target under a
// short temporary name and renamed over it when complete (driver/output_file.h); a pipe, a
// device and standard output ("-") are written as they are.
#include <array>
#include <cstdint>
#include <string>

namespace varnelo {

inline constexpr int64_t WAV_HEADER_BYTES = 44;
// The RIFF length field (36 + 2 n) must fit 32 bits.
inline constexpr int64_t WAV_MAX_SAMPLES = (INT64_C(0xFFFFFFFF) - 36) / 2;
inline constexpr int32_t WAV_SAMPLE_RATE = 44100;

// The header of a file of count samples (0 to WAV_MAX_SAMPLES, all channels together) at
// sampleRate sample frames per second, in 1 or 2 channels.
std::array<unsigned char, WAV_HEADER_BYTES> wavHeader(int64_t count, uint32_t sampleRate = WAV_SAMPLE_RATE,
                                                      uint32_t channels = 1);

// The path that stands for standard output: the file is written to it as it goes.
inline constexpr const char* WAV_STANDARD_OUTPUT = "-";

// Ends the run with "Unable to write '%s': " and the reason when the file cannot be written, leaving any
// earlier file of that name untouched. A peak other than 0 writes the samples divided by
// it, as normalizeSamples would leave them, without changing the buffer. Two channels
// take the samples interleaved, left first.
void wavWrite(const std::string& path, int64_t count, const float* samples, float peak = 0.0f, uint32_t channels = 1);
// Ends the run with the same message, before anything is written, when path can be seen
// not to be writable: a folder, a link to a folder or one pointing nowhere, a missing folder.
void wavCheckTarget(const std::string& path);
// Ends the run when count samples do not fit a WAV file (the message names path).
void wavCheckLength(const std::string& path, int64_t count);
// The 16-bit value written for a sample: trunc(v * 32767), toward zero.
int16_t wavSampleValue(float sample);

}  // namespace varnelo
