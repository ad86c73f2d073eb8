/*
 * Writes WAV files into a temporary folder and reads them back with a small parser that shares no
 * code with the writer, so an error cannot cancel itself out. The conversion of single samples and
 * the length limit of the header are checked directly. The failure tests expect a FatalError that
 * names the path and the system's reason, then list the folder to show that no temporary file
 * stays behind and that what stood there before is intact.
 */
#include "synth/wav.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "synth/render_all.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A reader of its own: every field taken byte by byte, little-endian.
struct WavFile {
    std::string riff, wave, fmt, data;
    uint32_t riffLength = 0, fmtLength = 0, sampleRate = 0, byteRate = 0, dataLength = 0;
    uint16_t format = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::vector<int16_t> samples;
};

uint32_t readU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // Runs from the highest byte down: the bytes 44 AC 00 00 build 0x0000AC44, which is 44100.
    // Because of at(), a file that is too short throws instead of being read past its end.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

uint16_t readU16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                 (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

// The offsets are fixed and hold for a 16-byte fmt chunk with the data chunk right behind it. Any
// other layout would be misread, which the tags and lengths kept in the result bring to light.
WavFile readWav(const std::string& bytes) {
    WavFile wav;
    wav.riff = bytes.substr(0, 4);
    wav.riffLength = readU32(bytes, 4);
    wav.wave = bytes.substr(8, 4);
    wav.fmt = bytes.substr(12, 4);
    wav.fmtLength = readU32(bytes, 16);
    wav.format = readU16(bytes, 20);
    wav.channels = readU16(bytes, 22);
    wav.sampleRate = readU32(bytes, 24);
    wav.byteRate = readU32(bytes, 28);
    wav.blockAlign = readU16(bytes, 32);
    wav.bitsPerSample = readU16(bytes, 34);
    wav.data = bytes.substr(36, 4);
    wav.dataLength = readU32(bytes, 40);
    // Reads to the end of the file rather than trusting dataLength, so the header's length can be
    // checked independently of the samples found.
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) wav.samples.push_back(static_cast<int16_t>(readU16(bytes, at)));
    return wav;
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WavWriter, WritesTheHeaderAndTheSamples) {
    TempDir dir;
    const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f};
    wavWrite(dir.file("out.wav"), 5, samples.data());
    const std::string bytes = readFile(dir.file("out.wav"));
    // 44 header bytes and five samples of two bytes.
    ASSERT_EQ(bytes.size(), 54u);
    WavFile wav = readWav(bytes);
    EXPECT_EQ(wav.riff, "RIFF");
    // The RIFF length leaves out its own field and the tag before it: 54 - 8 = 46.
    EXPECT_EQ(wav.riffLength, bytes.size() - 8);
    EXPECT_EQ(wav.wave, "WAVE");
    EXPECT_EQ(wav.fmt, "fmt ");
    EXPECT_EQ(wav.fmtLength, 16u);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 44100u);
    // 44100 frames a second with one channel of two bytes.
    EXPECT_EQ(wav.byteRate, 88200u);
    EXPECT_EQ(wav.blockAlign, 2);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.data, "data");
    EXPECT_EQ(wav.dataLength, 10u);
    // Full scale is 32767 in both directions, so -1.0 gives -32767 and not -32768. 0.5 comes to
    // 16383.5 and loses its fraction.
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{0, 16383, -16383, 32767, -32767}));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.wav"});  // no temporary left
}

TEST(WavWriter, SamplesAreTruncatedTowardZero) {
    struct Case {
        float sample;
        int16_t value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Scaled by 32767, -0.0000306 is about -1.003 and becomes -1, while 0.00001 is about 0.33 and
    // becomes 0. 0.9999 comes to 32763.7, which rounding would have raised to 32764.
    for (const Case& c : {Case{-0.00001f, 0}, Case{0.00001f, 0}, Case{-0.0000306f, -1}, Case{0.9999f, 32763},
                          Case{-0.9999f, -32763},
                          // Beyond full scale (never after normalisation): held at the limits.
                          Case{1.5f, 32767}, Case{-1.5f, -32768}, Case{infinity, 32767}, Case{nan, 0}}) {
        EXPECT_EQ(wavSampleValue(c.sample), c.value) << c.sample;
    }
}

// Normalised to 1/1.1, the loudest sample of 2.2 lands on 29788 (0x745C).
TEST(WavWriter, PeakOfTwoPointTwoIsWrittenAs29788) {
    TempDir dir;
    std::vector<float> samples = {2.2f, -2.2f, 1.1f, 0.0f};
    // Works in place: 2.2 becomes about 0.90909, and times 32767 that is 29788.2, cut to 29788.
    normalizeSamples(samples.data(), 4);
    wavWrite(dir.file("out.wav"), 4, samples.data());
    const std::string bytes = readFile(dir.file("out.wav"));
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[44]), 0x5C);
    EXPECT_EQ(static_cast<unsigned char>(bytes[45]), 0x74);
    // -29788 in two's complement is 65536 - 29788 = 35748, or 0x8BA4, stored low byte first.
    EXPECT_EQ(static_cast<unsigned char>(bytes[46]), 0xA4);
    EXPECT_EQ(static_cast<unsigned char>(bytes[47]), 0x8B);
    EXPECT_EQ(readWav(bytes).samples, (std::vector<int16_t>{29788, -29788, 14894, 0}));
}

TEST(WavWriter, ReplacesAnEarlierFileWhenComplete) {
    TempDir dir;
    writeFile(dir.file("song.wav"), "an earlier file");
    const std::vector<float> samples(100, 0.25f);
    wavWrite(dir.file("song.wav"), 100, samples.data());
    // 44 + 2 * 100 bytes: nothing of the earlier text is kept or appended to.
    EXPECT_EQ(readFile(dir.file("song.wav")).size(), 244u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"song.wav"});
}

TEST(WavWriter, FileThatCannotBeCreatedEndsTheRun) {
    TempDir dir;
    // A plain file in the place of a folder gives a different system error from a missing folder,
    // and both must reach the message.
    writeFile(dir.file("plain"), "a file, not a folder");
    const std::vector<float> samples(10, 0.0f);
    for (const auto& [path, reason] : {std::pair{dir.file("missing/out.wav"), "No such file or directory"},
                                       std::pair{dir.file("plain/out.wav"), "Not a directory"}}) {
        EXPECT_FATAL(wavWrite(path, 10, samples.data()), "Unable to write '" + path + "': " + reason);
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plain"});
}

TEST(WavWriter, FailedRenameLeavesNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("taken.wav"));
    // The file inside shows that the folder survives with its contents when the write is refused.
    writeFile(dir.file("taken.wav/inside"), "kept");
    const std::vector<float> samples(10, 0.0f);
    EXPECT_FATAL(wavWrite(dir.file("taken.wav"), 10, samples.data()), "Unable to write '" + dir.file("taken.wav") + "': Is a directory");
    EXPECT_EQ(readFile(dir.file("taken.wav/inside")), "kept");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"taken.wav"});
}

// A disk that fills up halfway: the file size limit makes the write fail.
TEST(WavWriter, WriteThatFailsHalfwayLeavesTheEarlierFile) {
    TempDir dir;
    writeFile(dir.file("out.wav"), "an earlier file");
    const std::vector<float> samples(100000, 0.5f);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Lowers just the soft limit; the hard limit stays, so the process may raise it again
    // afterwards. The sound needs 44 + 200000 bytes, far more than 4096.
    small.rlim_cur = 4096;
    // Going over the limit sends SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write fails with an error code instead, so this has to come before the limit is set.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        wavWrite(dir.file("out.wav"), 100000, samples.data());
    } catch (const FatalError& error) {
        failed = true;
        EXPECT_EQ(std::string(error.what()), "Unable to write '" + dir.file("out.wav") + "': File too large");
    }
    // The limit applies to the whole process, so it is put back before the remaining checks and
    // before later tests write their files.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_TRUE(failed);
    EXPECT_EQ(readFile(dir.file("out.wav")), "an earlier file");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.wav"});
}

TEST(WavWriter, LengthMustFitTheHeader) {
    TempDir dir;
    const std::string path = dir.file("long.wav");
    EXPECT_NO_THROW(wavCheckLength(path, 0));
    EXPECT_NO_THROW(wavCheckLength(path, WAV_MAX_SAMPLES));
    // The RIFF length is 36 + 2 * samples in 32 bits. That sum is even, so the largest that fits
    // is 4294967294, one below the maximum, which gives 2147483629 samples.
    EXPECT_EQ(36 + 2 * WAV_MAX_SAMPLES, INT64_C(4294967295) - 1);
    const std::string message = "The sound is too long for the WAV file '" + path + "'";
    EXPECT_FATAL(wavCheckLength(path, WAV_MAX_SAMPLES + 1), message);
    // The null pointer shows that the length is refused before a sample is read, and the next
    // check that no file was created.
    EXPECT_FATAL(wavWrite(path, WAV_MAX_SAMPLES + 1, nullptr), message);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace varnelo
