// FLAC and Ogg Vorbis files, read back with libsndfile: FLAC holds the WAV file's very
// samples, Vorbis as many sample frames in as many channels; the name's ending chooses.
#include "synth/sound_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/wav.h"
#include "tests/support/test_support.h"

#if defined(VARNELO_SNDFILE)
#include <sndfile.h>
#endif

namespace varnelo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The last ending decides: song.flac.wav is a WAV file, and a bare "flac" without a dot has no
// ending at all. Whatever is not recognised, .oga included, falls back to WAV.
TEST(SoundFile, TheNamesEndingChoosesTheFormatInAnyCase) {
    const struct {
        const char* path;
        SoundFormat format;
    } rows[] = {
        {"song.flac", SoundFormat::flac}, {"dir/SONG.FLAC", SoundFormat::flac}, {"song.Ogg", SoundFormat::ogg},
        {"song.wav", SoundFormat::wav},   {"-", SoundFormat::wav},              {"flac", SoundFormat::wav},
        {"song.flac.wav", SoundFormat::wav}, {"song.oga", SoundFormat::wav},
    };
    for (const auto& row : rows) EXPECT_EQ(soundFileFormat(row.path), row.format) << row.path;
}

// A second of two tones, one a channel, up to the full scale.
std::vector<float> tones(uint32_t channels) {
    std::vector<float> samples;
    for (int i = 0; i < 44100; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Samples are interleaved frame by frame, so two channels give 88200 values, with 220
            // Hz in the first channel and 330 Hz in the second. The different pitches would show
            // channels that were swapped or mixed.
            samples.push_back(static_cast<float>(std::sin(2 * 3.14159265358979 * (220.0 + 110.0 * c) * i / 44100.0)));
        }
    }
    return samples;
}

#if defined(VARNELO_SNDFILE)

// The defaults stand for a file that could not be opened: no channels and no samples, which the
// callers' comparisons then report.
struct Decoded {
    int channels = 0;
    int sampleRate = 0;
    std::vector<short> samples;
};

Decoded decode(const std::string& path) {
    Decoded decoded;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // An ASSERT returns without a value and does not compile in a function that has a result,
    // hence the EXPECT followed by a return. With a null handle, libsndfile describes the last
    // failed open.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return decoded;
    decoded.channels = info.channels;
    decoded.sampleRate = info.samplerate;
    // A frame holds one sample for each channel, so the buffer needs frames times channels. The
    // read below counts in frames, both in its argument and in its result.
    decoded.samples.resize(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_short(file, decoded.samples.data(), info.frames), info.frames);
    sf_close(file);
    return decoded;
}

// The WAV file's samples, as its data chunk holds them.
std::vector<short> wavSamples(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<short> samples;
    // The bytes go through unsigned char, otherwise a low byte such as 0x80 could be sign-extended
    // and fill the high byte with ones. A single byte left at the end is ignored.
    for (size_t i = WAV_HEADER_BYTES; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<short>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                                  static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return samples;
}

TEST(SoundFile, FlacHoldsTheWavFilesSamplesAndVorbisItsLength) {
    for (const uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        TempDir dir;
        const std::vector<float> samples = tones(channels);
        // This counts samples over the channels together, not frames: 88200 for two channels.
        const auto count = static_cast<int64_t>(samples.size());
        // Divided by a peak on the way out, as a normalised song is.
        soundFileWrite(dir.file("song.wav"), count, samples.data(), 1.1f, channels);
        soundFileWrite(dir.file("song.FLAC"), count, samples.data(), 1.1f, channels);
        soundFileWrite(dir.file("song.ogg"), count, samples.data(), 1.1f, channels);
        EXPECT_EQ(readFile(dir.path() / "song.wav").substr(0, 4), "RIFF");
        const std::vector<short> wav = wavSamples(dir.file("song.wav"));
        // The WAV file is the reference for the other two formats, so its length must hold before
        // they are compared with it.
        ASSERT_EQ(wav.size(), samples.size());

        const Decoded flac = decode(dir.file("song.FLAC"));
        EXPECT_EQ(flac.channels, static_cast<int>(channels));
        EXPECT_EQ(flac.sampleRate, 44100);
        // FLAC is lossless, so equality also proves that the division by the peak and the rounding
        // to 16 bits match the WAV path.
        EXPECT_TRUE(flac.samples == wav);

        const Decoded ogg = decode(dir.file("song.ogg"));
        EXPECT_EQ(ogg.channels, static_cast<int>(channels));
        EXPECT_EQ(ogg.sampleRate, 44100);
        // The loop below indexes both vectors by the WAV length, so a shorter decoded file has to
        // stop the test here.
        ASSERT_EQ(ogg.samples.size(), wav.size());
        // Lossy, but the same tones: within a few percent of the full scale.
        double error = 0;
        for (size_t i = 0; i < wav.size(); ++i) error += std::fabs(ogg.samples[i] - wav[i]);
        // The mean absolute difference must stay below about 655 steps of the 16-bit scale.
        EXPECT_LT(error / static_cast<double>(wav.size()), 0.02 * 32767);
    }
}

TEST(SoundFile, AFileThatCannotBeWrittenIsNamedWithTheReason) {
    TempDir dir;
    const std::vector<float> samples = tones(1);
    // A folder under the target's name blocks the write whatever rights the test runs with, which
    // a read-only file would not do for a superuser.
    std::filesystem::create_directory(dir.path() / "song.flac");
    EXPECT_FATAL(soundFileWrite(dir.file("song.flac"), 100, samples.data()),
                 "Unable to write '" + dir.file("song.flac") + "': Is a directory");
    EXPECT_FATAL(soundFileWrite(dir.file("missing/song.ogg"), 100, samples.data()),
                 "Unable to write '" + dir.file("missing/song.ogg") + "': No such file or directory");
}

#else

// Both the check by name and the write itself must refuse. The message repeats the path as it was
// given, while the format's name follows from the ending in any case.
TEST(SoundFile, ABuildWithoutLibsndfileNamesTheFormatItCannotWrite) {
    const std::vector<float> samples = tones(1);
    EXPECT_FATAL(soundFileCheckFormat("song.flac"),
                 "Unable to write 'song.flac': this build of varnelo writes no FLAC files (it was built without "
                 "libsndfile): name a .wav file");
    EXPECT_FATAL(soundFileWrite("song.OGG", 100, samples.data()),
                 "Unable to write 'song.OGG': this build of varnelo writes no Ogg Vorbis files (it was built "
                 "without libsndfile): name a .wav file");
}

#endif

}  // namespace
}  // namespace varnelo
