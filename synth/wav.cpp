#include "synth/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/diagnostics.h"

namespace varnelo {

namespace {

void putText(std::vector<unsigned char>& bytes, size_t at, const char* text) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(text[i]);
}

void putU16(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<unsigned char>(value & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void putU32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    putU16(bytes, at, value & 0xFFFF);
    putU16(bytes, at + 2, value >> 16);
}

// Creates a new file beside path, never one that already exists.
std::FILE* wavOpenTemporary(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* file = fdopen(fd, "wb");
            if (file == nullptr) {
                close(fd);
                std::remove(temporary.c_str());
            }
            return file;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

}  // namespace

void wavCheckLength(const std::string& path, int64_t count) {
    if (count < 0 || count > WAV_MAX_SAMPLES) fatalError("The sound is too long for the WAV file '%s'", path);
}

int16_t wavSampleValue(float sample) {
    double s = std::trunc(static_cast<double>(sample) * 32767.0);
    // Normalised samples never come near these limits; they only keep a stray value from
    // turning into undefined behaviour.
    if (std::isnan(s)) return 0;
    if (s > 32767.0) return 32767;
    if (s < -32768.0) return -32768;
    return static_cast<int16_t>(s);
}

void wavWrite(const std::string& path, int64_t count, const float* samples) {
    wavCheckLength(path, count);
    const uint32_t dataBytes = static_cast<uint32_t>(2 * count);

    std::vector<unsigned char> bytes(static_cast<size_t>(WAV_HEADER_BYTES + 2 * count));
    putText(bytes, 0, "RIFF");
    putU32(bytes, 4, 36 + dataBytes);
    putText(bytes, 8, "WAVE");
    putText(bytes, 12, "fmt ");
    putU32(bytes, 16, 16);
    putU16(bytes, 20, 1);       // PCM
    putU16(bytes, 22, 1);       // one channel
    putU32(bytes, 24, 44100);   // samples per second
    putU32(bytes, 28, 88200);   // bytes per second
    putU16(bytes, 32, 2);       // bytes per sample frame
    putU16(bytes, 34, 16);      // bits per sample
    putText(bytes, 36, "data");
    putU32(bytes, 40, dataBytes);
    for (int64_t i = 0; i < count; ++i) {
        // Two's complement, low byte first.
        putU16(bytes, static_cast<size_t>(WAV_HEADER_BYTES + 2 * i),
               static_cast<uint16_t>(wavSampleValue(samples[i])));
    }

    // The file appears under its name only when it is complete, so a failed run leaves
    // an earlier file as it was.
    std::string temporary;
    std::FILE* file = wavOpenTemporary(path, temporary);
    if (file == nullptr) fatalError("Unable to write '%s'", path);
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        fatalError("Unable to write '%s'", path);
    }
}

}  // namespace varnelo
