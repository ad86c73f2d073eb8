#include "synth/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/diagnostics.h"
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

// Creates a new file beside path, never one that already exists; -1 when it cannot.
int wavOpenTemporary(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

// Writes the header and the samples, converted block by block; false when a write fails.
bool wavWriteStream(int fd, const WavHeader& header, int64_t count, const float* samples, float peak) {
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
        if (!writeAll(fd, block.data(), start + static_cast<size_t>(2 * n))) return false;
        start = 0;
        first += n;
    } while (first < count);
    return true;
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

    // A pipe or a device (-o /dev/stdout) cannot be replaced by renaming a file over it:
    // it is written as it is.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        const int stream = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (stream < 0) fatalError("Unable to write '%s'", path);
        bool written = wavWriteStream(stream, header, count, samples, peak);
        written = close(stream) == 0 && written;
        if (!written) fatalError("Unable to write '%s'", path);
        return;
    }
    // A link to a file has that file replaced, and stays a link.
    std::string target = path;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) &&
        std::filesystem::is_regular_file(status)) {
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (!error) target = resolved.string();
    }

    // The file appears under its name only when it is complete, so a failed run leaves
    // an earlier file as it was.
    std::string temporary;
    const int file = wavOpenTemporary(target, temporary);
    if (file < 0) fatalError("Unable to write '%s'", path);
    bool written = true;
#if defined(__linux__)
    // The whole file's room is taken before a byte is written, so a full disk is known at
    // once, and the file system need not place the blocks while the name is replaced.
    if (fallocate(file, 0, 0, static_cast<off_t>(header.size()) + 2 * static_cast<off_t>(count)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        written = false;
    }
#endif
    written = written && wavWriteStream(file, header, count, samples, peak);
    written = close(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        fatalError("Unable to write '%s'", path);
    }
}

}  // namespace varnelo
