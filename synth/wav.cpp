#include "synth/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/output_file.h"
#include "synth/sample_kernels.h"

namespace varnelo {

namespace {

using WavHeader = std::array<unsigned char, WAV_HEADER_BYTES>;

void putText(WavHeader& bytes, size_t at, const char* text) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(text[i]);
}

void putU16(WavHeader& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<unsigned char>(value & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void putU32(WavHeader& bytes, size_t at, uint32_t value) {
    putU16(bytes, at, value & 0xFFFF);
    putU16(bytes, at + 2, value >> 16);
}

// Writes the header and the samples, converted block by block; false when a write fails.
bool wavWriteStream(OutputFile& file, const WavHeader& header, int64_t count, const float* samples, float peak) {
    // The samples go out in blocks of 64 KiB, each converted just before it is written; the
    // header rides with the first.
    constexpr int64_t BLOCK = 32768;
    std::vector<unsigned char> block(header.size() + static_cast<size_t>(2 * std::min<int64_t>(count, BLOCK)));
    std::copy(header.begin(), header.end(), block.begin());
    size_t start = header.size();
    int64_t first = 0;
    do {
        const int64_t n = std::min<int64_t>(BLOCK, count - first);
        // Two's complement, low byte first.
        samplesToPcm16(samples + first, n, block.data() + start, peak);
        if (!file.write(block.data(), start + static_cast<size_t>(2 * n))) return false;
        start = 0;
        first += n;
    } while (first < count);
    return true;
}

[[noreturn]] void wavWriteError(const std::string& name, const std::string& reason) {
    fatalError(messageCut("Unable to write '" + name + "': " + reason));
}

}  // namespace

void wavCheckLength(const std::string& path, int64_t count) {
    if (count < 0 || count > WAV_MAX_SAMPLES) fatalError("The sound is too long for the WAV file '%s'", path);
}

int16_t wavSampleValue(float sample) { return samplePcm16(sample); }

WavHeader wavHeader(int64_t count, uint32_t sampleRate, uint32_t channels) {
    const uint32_t dataBytes = static_cast<uint32_t>(2 * count);
    WavHeader header{};
    putText(header, 0, "RIFF");
    putU32(header, 4, 36 + dataBytes);
    putText(header, 8, "WAVE");
    putText(header, 12, "fmt ");
    putU32(header, 16, 16);
    putU16(header, 20, 1);               // PCM
    putU16(header, 22, channels);
    putU32(header, 24, sampleRate);                 // sample frames per second
    putU32(header, 28, 2 * channels * sampleRate);  // bytes per second
    putU16(header, 32, 2 * channels);               // bytes per sample frame
    putU16(header, 34, 16);              // bits per sample
    putText(header, 36, "data");
    putU32(header, 40, dataBytes);
    return header;
}

void wavWrite(const std::string& path, int64_t count, const float* samples, float peak, uint32_t channels) {
    wavCheckLength(path, count);
    const WavHeader header = wavHeader(count, WAV_SAMPLE_RATE, channels);

    // The file appears under its name only when it is complete, so a failed run leaves an
    // earlier file as it was; a pipe, a device and standard output are written as they are.
    OutputFile file;
    const bool standardOutput = path == WAV_STANDARD_OUTPUT;
    const std::string name = standardOutput ? std::string("standard output") : path;
    std::string reason = standardOutput ? file.openStandardOutput() : file.open(path);
    if (!reason.empty()) wavWriteError(name, reason);
    // Blocks of 64 KiB go straight to the file.
    file.unbuffered();
    // The whole file's room is taken before a byte is written, so a full disk is known at
    // once, and the file system need not place the blocks while the name is replaced.
    if (!file.reserve(static_cast<size_t>(header.size()) + 2 * static_cast<size_t>(count), reason)) {
        file.abandon();
        wavWriteError(name, reason);
    }
    wavWriteStream(file, header, count, samples, peak);
    reason = file.commit();
    if (!reason.empty()) wavWriteError(name, reason);
}

void wavCheckTarget(const std::string& path) {
    if (path == WAV_STANDARD_OUTPUT) return;
    const std::string reason = outputRefusal(path);
    if (!reason.empty()) wavWriteError(path, reason);
}

}  // namespace varnelo
