/*
 * Picks a sound format from the end of a path and writes the samples in it. WAV goes straight to
 * wavWrite. For FLAC and Ogg Vorbis, encode runs libsndfile over a growing byte vector through
 * five callbacks that share one MemoryFile, and only a complete result is handed to OutputFile.
 * Failures travel as a reason string, empty on success, until soundFileError ends the run with it.
 */
#include "synth/sound_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/output_file.h"
#include "synth/sample_kernels.h"
#include "synth/wav.h"

#if defined(VARNELO_SNDFILE)
#include <sndfile.h>
#endif

namespace varnelo {

namespace {

// Only the path's characters are folded, so ending must be given in lower case: "Song.OGG" matches
// ".ogg". The length test keeps the iterator from starting before the path's beginning.
bool endsWithFolded(const std::string& path, std::string_view ending) {
    if (path.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), path.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Anything but flac is named Ogg Vorbis, so callers rule out wav first.
const char* formatName(SoundFormat format) { return format == SoundFormat::flac ? "FLAC" : "Ogg Vorbis"; }

[[noreturn]] void soundFileError(const std::string& path, const std::string& reason) {
    fatalError(messageCut("Unable to write '" + path + "': " + reason));
}

#if defined(VARNELO_SNDFILE)

// libsndfile writes into memory: the encoders seek back to finish their headers.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    // The next read or write position; a seek may leave it beyond the end of bytes.
    sf_count_t at = 0;
};

sf_count_t memoryLength(void* data) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(data)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* data) {
    MemoryFile& file = *static_cast<MemoryFile*>(data);
    const sf_count_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? memoryLength(data) : 0;
    // Refuses a target before the start and leaves the position alone: from base 10, an offset of
    // -10 goes to 0 and -11 fails.
    if (offset < -base) return -1;
    file.at = base + offset;
    return file.at;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* data) {
    MemoryFile& file = *static_cast<MemoryFile*>(data);
    // Held at 0 because the position may lie past the end, where nothing is left to read.
    const sf_count_t left = std::max<sf_count_t>(0, memoryLength(data) - file.at);
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if (n > 0) std::memcpy(out, file.bytes.data() + file.at, static_cast<size_t>(n));
    file.at += n;
    return n;
}

sf_count_t memoryWrite(const void* in, sf_count_t count, void* data) {
    MemoryFile& file = *static_cast<MemoryFile*>(data);
    if (count <= 0) return 0;
    const auto end = static_cast<size_t>(file.at + count);
    // Grows the vector but never shortens it, so rewriting a header leaves the data after it in
    // place. With 100 bytes and the position at 96, writing 8 extends it to 104. A gap left by a
    // seek past the end is filled with zeros.
    if (end > file.bytes.size()) file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.at, in, static_cast<size_t>(count));
    file.at += count;
    return count;
}

sf_count_t memoryTell(void* data) { return static_cast<MemoryFile*>(data)->at; }

// The encoded file's bytes; a reason for the failure in reason.
std::vector<unsigned char> encode(SoundFormat format, int64_t count, const float* samples, float peak,
                                  uint32_t channels, std::string& reason) {
    // Declared before the encoder is opened and alive until after sf_close, since the callbacks
    // reach it by pointer.
    MemoryFile memory;
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    info.samplerate = WAV_SAMPLE_RATE;
    info.channels = static_cast<int>(channels);
    info.format = format == SoundFormat::flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) {
        reason = sf_strerror(nullptr);
        return {};
    }
    // Blocks of whole sample frames, converted as the WAV writer converts them.
    const auto frameSamples = static_cast<int64_t>(channels);
    // The largest multiple of channels up to 32768, so no frame is split between blocks: 2
    // channels give 32768, 6 give 32766. channels must not be 0.
    const int64_t block = 32768 - 32768 % frameSamples;
    std::vector<unsigned char> bytes(2 * static_cast<size_t>(block));
    std::vector<short> values(static_cast<size_t>(block));
    for (int64_t first = 0; first < count && reason.empty(); first += block) {
        const int64_t n = std::min(block, count - first);
        samplesToPcm16(samples + first, n, bytes.data(), peak);
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            // Rebuilds the value from its low and high byte, independent of the machine's byte
            // order: FE, FF becomes 0xFFFE, which is -2.
            values[i] = static_cast<short>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
        }
        const sf_count_t frames = static_cast<sf_count_t>(n / frameSamples);
        if (sf_writef_short(file, values.data(), frames) != frames) reason = sf_strerror(file);
    }
    // Closing comes before the bytes are returned because the encoder may still write its last
    // data and header then. It runs even after a failed write, whose reason is kept.
    if (sf_close(file) != 0 && reason.empty()) reason = "the encoder could not finish the file";
    return memory.bytes;
}

#endif

}  // namespace

SoundFormat soundFileFormat(const std::string& path) {
    if (endsWithFolded(path, ".flac")) return SoundFormat::flac;
    if (endsWithFolded(path, ".ogg")) return SoundFormat::ogg;
    return SoundFormat::wav;
}

void soundFileCheckFormat(const std::string& path) {
    const SoundFormat format = soundFileFormat(path);
#if defined(VARNELO_SNDFILE)
    (void)format;
#else
    if (format != SoundFormat::wav) {
        soundFileError(path, std::string("this build of varnelo writes no ") + formatName(format) +
                                 " files (it was built without libsndfile): name a .wav file");
    }
#endif
}

void soundFileWrite(const std::string& path, int64_t count, const float* samples, float peak, uint32_t channels) {
    const SoundFormat format = soundFileFormat(path);
    if (format == SoundFormat::wav || path == WAV_STANDARD_OUTPUT) {
        wavWrite(path, count, samples, peak, channels);
        return;
    }
    // In a build without libsndfile this call does not return for the formats that get here.
    soundFileCheckFormat(path);
#if defined(VARNELO_SNDFILE)
    std::string reason;
    // Encoding finishes before the target is opened, so an encoder failure leaves an earlier file
    // untouched.
    const std::vector<unsigned char> bytes = encode(format, count, samples, peak, channels, reason);
    if (!reason.empty()) soundFileError(path, std::string("the ") + formatName(format) + " encoder failed: " + reason);
    OutputFile file;
    reason = file.open(path);
    if (reason.empty()) {
        file.write(bytes.data(), bytes.size());
        reason = file.commit();
    }
    if (!reason.empty()) soundFileError(path, reason);
#else
    (void)samples;
    (void)count;
    (void)peak;
    (void)channels;
#endif
}

}  // namespace varnelo
