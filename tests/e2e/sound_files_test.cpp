// The varnelo binary writing FLAC and Ogg Vorbis: the same samples as its WAV file (FLAC
// exactly), chosen by the output's name, a mix's stems still WAV files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#if defined(VARNELO_SNDFILE)
#include <sndfile.h>
#endif

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

// Each note lasts one quarter, since the score sets 2 divisions per quarter and the duration is 2.
// The text goes into the XML unescaped, so pass no markup characters such as & or <.
std::string note(const std::string& step, const std::string& text) {
    return "<note><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>2</duration><lyric><syllabic>"
           "single</syllabic><text>" + text + "</text></lyric></note>";
}

// Two parts of one measure, each with two sung notes. The part names matter beyond the score: the
// stems test looks for Soprano.wav and Alto.wav.
const std::string TWO_PARTS =
    "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"S\"><part-name>Soprano</part-name>"
    "</score-part><score-part id=\"A\"><part-name>Alto</part-name></score-part></part-list>"
    "<part id=\"S\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>" +
    note("E", "la") + note("G", "me") + "</measure></part><part id=\"A\"><measure number=\"1\"><attributes>"
    "<divisions>2</divisions></attributes>" + note("C", "so") + note("D", "fa") + "</measure></part></score-partwise>\n";

#if defined(VARNELO_SNDFILE)

// Renders song.xml, which the caller must have written into the directory first. The assertion
// needs a void function and on failure returns only from here, so the calling test runs on and its
// own checks then fail too.
void sing(const TempDir& dir, const std::string& output, const std::vector<std::string>& args) {
    std::vector<std::string> all{"song.xml", "-o", output, "-q", "--no-pause"};
    all.insert(all.end(), args.begin(), args.end());
    const test::RunResult run = runVarnelo(dir.path(), all);
    ASSERT_EQ(run.status, 0) << run.err;
}

// The file's samples as libsndfile decodes them, and its channels.
std::vector<short> decoded(const fs::path& path, int& channels) {
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A function that returns a value can't use ASSERT, so a failed open is recorded here and the
    // next line returns no samples, leaving channels as the caller had it.
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file) return {};
    channels = info.channels;
    // A libsndfile frame holds one sample per channel, so a stereo file of 1000 frames needs room
    // for 2000 interleaved shorts.
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

TEST(SoundFiles, FlacAndOggCarryTheWavFilesSamples) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int channels;
    } rows[] = {
        {"one part, the classic sound", {"--part", "1"}, 1},
        {"one part, the natural sound", {"--part", "2", "--sound", "natural"}, 1},
        {"a mix in stereo", {"--part", "all", "--stereo"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        writeFile(dir.path() / "song.xml", TWO_PARTS);
        sing(dir, "song.wav", row.args);
        sing(dir, "song.flac", row.args);
        // The capitals check that the format is chosen whatever the case of the extension.
        sing(dir, "Song.OGG", row.args);
        int channels = 0;
        const std::vector<short> wav = decoded(dir.path() / "song.wav", channels);
        ASSERT_EQ(channels, row.channels);
        // Without this, two empty decodes would compare equal below and the row would pass on
        // silence-free nothing.
        ASSERT_GT(wav.size(), 1000u);
        EXPECT_EQ(readFile(dir.path() / "song.flac").substr(0, 4), "fLaC");
        // FLAC is lossless, so every sample has to match.
        EXPECT_TRUE(decoded(dir.path() / "song.flac", channels) == wav);
        EXPECT_EQ(channels, row.channels);
        EXPECT_EQ(readFile(dir.path() / "Song.OGG").substr(0, 4), "OggS");
        // Vorbis is lossy: the sample values may differ from the WAV file's, so only their number
        // is compared.
        EXPECT_EQ(decoded(dir.path() / "Song.OGG", channels).size(), wav.size());
        EXPECT_EQ(channels, row.channels);
    }
}

TEST(SoundFiles, AMixesStemsStayWavFiles) {
    TempDir dir;
    writeFile(dir.path() / "song.xml", TWO_PARTS);
    sing(dir, "mix.flac", {"--part", "all", "--stems", "stems"});
    EXPECT_EQ(readFile(dir.path() / "mix.flac").substr(0, 4), "fLaC");
    // The main output is FLAC here, so a RIFF header shows that the stems don't take their format
    // from its name.
    for (const char* stem : {"stems/Soprano.wav", "stems/Alto.wav"}) {
        EXPECT_EQ(readFile(dir.path() / stem).substr(0, 4), "RIFF") << stem;
    }
}

#else

TEST(SoundFiles, ABuildWithoutLibsndfileRefusesFlacBeforeSinging) {
    TempDir dir;
    writeFile(dir.path() / "song.xml", TWO_PARTS);
    // Calls the binary directly because sing() would fail on the nonzero status expected here.
    const test::RunResult run = runVarnelo(dir.path(), {"song.xml", "-o", "song.flac", "-q", "--no-pause"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "VarneloError: Unable to write 'song.flac': this build of varnelo writes no FLAC files (it was "
                       "built without libsndfile): name a .wav file\n");
    // The refusal must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir.path() / "song.flac"));
}

#endif

}  // namespace
}  // namespace varnelo
