// Frame building: cutting spans into 441-sample frames, the paths read at each frame's end,
// stress gain, the frame table and a whole run that writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

// A span holding its phoneme's inventory targets steady, as the span builder makes it.
std::unique_ptr<Span> makeSpan(int32_t phoneme, int32_t sampleCount, float pitch, int32_t stress = 0) {
    auto span = std::make_unique<Span>();
    const Phoneme& entry = phonemeTable[static_cast<size_t>(phoneme)];
    span->phoneme = phoneme;
    span->stress = stress;
    span->pitch = pitch;
    span->sampleCount = sampleCount;
    span->flags = phonemeFlags[static_cast<size_t>(phoneme)];
    for (int k = 0; k < 5; ++k) {
        span->startFormant[k] = span->endFormant[k] = static_cast<float>(entry.formant[k]);
        span->startBandwidth[k] = span->endBandwidth[k] = static_cast<float>(entry.bandwidth[k]);
    }
    span->startVoicingAmp = span->endVoicingAmp = entry.voicingAmp;
    span->startNoiseAmp = span->endNoiseAmp = entry.noiseAmp;
    span->startOutputGain = span->endOutputGain = entry.outputGain;
    return span;
}

// Every path of the span goes from 1000 to 2000 (voicing from 0 to 1, so it reads t).
std::unique_ptr<Span> rampSpan(int32_t sampleCount) {
    auto span = makeSpan(6, sampleCount, 220.0f);
    for (int k = 0; k < 5; ++k) {
        span->startFormant[k] = span->startBandwidth[k] = 1000.0f;
        span->endFormant[k] = span->endBandwidth[k] = 2000.0f;
    }
    span->startVoicingAmp = 0.0f;
    span->endVoicingAmp = 1.0f;
    span->startNoiseAmp = span->startOutputGain = 1000.0f;
    span->endNoiseAmp = span->endOutputGain = 2000.0f;
    return span;
}

std::vector<Frame> cut(Span& span) {
    std::unique_ptr<FrameList> frames = growCreate<Frame>();
    frameCutSpan(span, *frames);
    std::vector<Frame> result;
    for (int32_t i = 0; i < frames->size; ++i) result.push_back(*growGet(*frames, i));
    return result;
}

TEST(FrameBuilding, FrameLengthsAndPositions) {
    struct Case {
        int32_t length;
        std::vector<int32_t> counts;
        std::vector<float> t;  // position of each frame's end, read off the 0-to-1 voicing path
    };
    const Case cases[] = {
        {1000, {441, 441, 118}, {0.441f, 0.882f, 1.0f}},
        {441, {441}, {1.0f}},
        {442, {441, 1}, {static_cast<float>(441.0 / 442.0), 1.0f}},
        {882, {441, 441}, {0.5f, 1.0f}},
        {100, {100}, {1.0f}},
        {1, {1}, {1.0f}},
        {0, {0}, {1.0f}},    // no samples: the end targets, never 0 / 0
        {-5, {-5}, {1.0f}},  // the render loop reports a negative length later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto span = rampSpan(c.length);
        std::vector<Frame> frames = cut(*span);
        ASSERT_EQ(frames.size(), c.counts.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].sampleCount, c.counts[i]);
            EXPECT_EQ(frames[i].voicingAmp, c.t[i]);
            EXPECT_EQ(frames[i].span, span.get());
        }
        EXPECT_EQ(span->firstFrame, 0);
        EXPECT_EQ(span->lastFrame, static_cast<int32_t>(frames.size()) - 1);
    }
}

TEST(FrameBuilding, StraightAndEasedPaths) {
    auto rising = rampSpan(1000);
    std::vector<Frame> up = cut(*rising);
    ASSERT_EQ(up.size(), 3u);
    const float straight[] = {1441.0f, 1882.0f, 2000.0f};
    const float eased[] = {1825.3231f, 1998.3571f, 2000.0f};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int k : {0, 3, 4}) EXPECT_FLOAT_EQ(up[i].formant[k], straight[i]);
        EXPECT_FLOAT_EQ(up[i].bandwidth[0], straight[i]);
        EXPECT_FLOAT_EQ(up[i].noiseAmp, straight[i]);
        EXPECT_FLOAT_EQ(up[i].outputGain, straight[i]);
        for (int k : {1, 2}) {
            EXPECT_FLOAT_EQ(up[i].formant[k], eased[i]);
            EXPECT_FLOAT_EQ(up[i].bandwidth[k], eased[i]);
        }
        // The last two bandwidths take the end value at once.
        EXPECT_EQ(up[i].bandwidth[3], 2000.0f);
        EXPECT_EQ(up[i].bandwidth[4], 2000.0f);
    }

    // Falling F2 and F3 hold and drop late; their bandwidths follow the formant's curve
    // even where they rise.
    auto falling = rampSpan(1000);
    for (int k : {1, 2}) {
        falling->startFormant[k] = 2000.0f;
        falling->endFormant[k] = 1000.0f;
    }
    std::vector<Frame> down = cut(*falling);
    ASSERT_EQ(down.size(), 3u);
    const float dropped[] = {1914.2339f, 1313.8710f, 1000.0f};
    const float bandwidthOnFallingCurve[] = {1085.7661f, 1686.1290f, 2000.0f};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int k : {1, 2}) {
            EXPECT_FLOAT_EQ(down[i].formant[k], dropped[i]);
            EXPECT_FLOAT_EQ(down[i].bandwidth[k], bandwidthOnFallingCurve[i]);
        }
    }
}

TEST(FrameBuilding, SteadyTargetsAndEndBandwidths) {
    // Equal start and end targets give constant frames, eased paths included.
    auto steady = makeSpan(3, 2000, 220.0f);  // EH
    steady->startBandwidth[3] = 999.0f;        // only the end values count for B4 and B5
    steady->startBandwidth[4] = 999.0f;
    for (const Frame& frame : cut(*steady)) {
        for (int k = 0; k < 5; ++k) EXPECT_EQ(frame.formant[k], steady->endFormant[k]);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(frame.bandwidth[k], steady->endBandwidth[k]);
        EXPECT_EQ(frame.pitch, 220.0f);
        EXPECT_EQ(frame.voicingAmp, 1.0f);
        EXPECT_EQ(frame.outputGain, 1.0f);
    }
}

TEST(FrameBuilding, ZeroLengthSpanCarriesItsEndTargets) {
    auto span = rampSpan(0);
    std::vector<Frame> frames = cut(*span);
    ASSERT_EQ(frames.size(), 1u);
    const Frame& frame = frames[0];
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(frame.formant[k], 2000.0f);
        EXPECT_EQ(frame.bandwidth[k], 2000.0f);
    }
    EXPECT_EQ(frame.voicingAmp, 1.0f);
    EXPECT_EQ(frame.noiseAmp, 2000.0f);
    EXPECT_EQ(frame.outputGain, 2000.0f);
}

TEST(FrameBuilding, StressOneRaisesTheGain) {
    struct Case {
        int32_t stress;
        float gain;
    };
    const Case cases[] = {{0, 1.0f}, {1, 1.25f}, {2, 1.0f}, {5, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stress);
        auto span = makeSpan(6, 1000, 220.0f, c.stress);
        for (const Frame& frame : cut(*span)) EXPECT_EQ(frame.outputGain, c.gain);
    }
    // R's inventory gain of 0.3 with stress 1: float32(0.3f x 1.25).
    auto r = makeSpan(PHONEME_R, 441, 220.0f, 1);
    EXPECT_EQ(cut(*r)[0].outputGain, static_cast<float>(static_cast<double>(0.3f) * 1.25));
}

TEST(FrameBuilding, SpansFollowEachOtherWithoutGaps) {
    auto spans = growCreate<Span>();
    const int32_t lengths[] = {882, 0, 1000, 5, 441, 13231};
    for (int32_t length : lengths) growAppend(*spans, makeSpan(0, length, 0.0f));
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans);

    int64_t spanSamples = 0;
    int32_t next = 0;
    for (int32_t s = 0; s < spans->size; ++s) {
        const Span* span = growGet(*spans, s);
        spanSamples += span->sampleCount;
        EXPECT_EQ(span->firstFrame, next);
        EXPECT_LE(span->firstFrame, span->lastFrame);
        for (int32_t i = span->firstFrame; i <= span->lastFrame; ++i) EXPECT_EQ(growGet(*frames, i)->span, span);
        next = span->lastFrame + 1;
    }
    EXPECT_EQ(next, frames->size);
    EXPECT_EQ(frames->size, 2 + 1 + 3 + 1 + 1 + 31);
    int64_t frameSamples = 0;
    for (int32_t i = 0; i < frames->size; ++i) frameSamples += growGet(*frames, i)->sampleCount;
    EXPECT_EQ(frameSamples, spanSamples);
}

TEST(FrameBuilding, BuildingRunsTheFramePasses) {
    // A long stressed AH at 220 Hz and one at B (246.94165 Hz): the pitch glides across the
    // change, the gain shimmers and the voiced run fades at both ends.
    auto spans = growCreate<Span>();
    growAppend(*spans, makeSpan(0, 882, 0.0f));
    growAppend(*spans, makeSpan(6, 22050, 220.0f, 1));
    growAppend(*spans, makeSpan(6, 22050, 246.94165f, 1));
    growAppend(*spans, makeSpan(0, 882, 0.0f));
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans);
    ASSERT_EQ(frames->size, 2 + 50 + 50 + 2);
    const Span* first = growGet(*spans, 1);
    const Span* second = growGet(*spans, 2);
    ASSERT_EQ(second->firstFrame, 52);
    EXPECT_FLOAT_EQ(growGet(*frames, 52)->pitch, 233.47083f);
    EXPECT_EQ(growGet(*frames, first->firstFrame)->voicingAmp, 0.001f);
    EXPECT_EQ(growGet(*frames, second->lastFrame)->voicingAmp, 0.001f);
    // The shimmer counts song time across the opening silence: the vowel starts at 882.
    EXPECT_FLOAT_EQ(growGet(*frames, first->firstFrame)->outputGain, 1.36107242f);
    EXPECT_FLOAT_EQ(growGet(*frames, first->firstFrame + 1)->outputGain, 1.37767339f);
}

TEST(FrameBuilding, FrameTable) {
    TempDir dir;
    auto spans = growCreate<Span>();
    growAppend(*spans, makeSpan(PHONEME_S, 500, 0.0f));
    auto frames = growCreate<Frame>();
    frameCutSpan(*growGet(*spans, 0), *frames);
    growGet(*frames, 1)->pitch = 123.456f;
    const std::string path = dir.file("frames.tsv");
    frameWriteTable(*frames, path);
    EXPECT_EQ(readFile(path),
              "i\tphoneme\tsampleCount\tpitch\tf1\tf2\tf3\tf4\tf5\tb1\tb2\tb3\tb4\tb5\tvoicingAmp\tnoiseAmp\toutputGain\n"
              "0\tS\t441\t0\t400\t1500\t2500\t4000\t4800\t-1\t600\t300\t500\t300\t0\t1\t1\n"
              "1\tS\t59\t123.456001\t400\t1500\t2500\t4000\t4800\t-1\t600\t300\t500\t300\t0\t1\t1\n");

    // Names with digits and brackets, and a float that is no short decimal.
    auto more = growCreate<Frame>();
    growAppend(*spans, makeSpan(12, 100, 0.0f));  // EY(2)
    frameCutSpan(*growGet(*spans, 1), *more);
    growGet(*more, 0)->voicingAmp = 0.1f;
    frameWriteTable(*more, path);
    EXPECT_EQ(readFile(path).substr(readFile(path).find('\n') + 1),
              "0\tEY(2)\t100\t0\t330\t2200\t2600\t4300\t4800\t70\t100\t200\t400\t-1\t0.100000001\t1\t1\n");

    EXPECT_FATAL(frameWriteTable(*frames, dir.file("missing/frames.tsv")),
                 "Unable to write '" + dir.file("missing/frames.tsv") + "'");
}

std::vector<std::vector<std::string>> tableRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, '\t')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

const char* const FRAMES_SCORE =
    "<?xml version=\"1.0\"?>\n<score-partwise>\n<part id=\"P1\">\n<measure number=\"1\">\n<attributes>\n"
    "<divisions>4</divisions>\n<time>\n<beats>4</beats>\n<beat-type>4</beat-type>\n</time>\n</attributes>\n"
    "<sound tempo=\"120\"/>\n"
    "<note>\n<pitch>\n<step>A</step>\n<octave>4</octave>\n</pitch>\n<duration>8</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@AA1</text>\n</lyric>\n</note>\n"
    "<note>\n<rest/>\n<duration>4</duration>\n</note>\n"
    "<note>\n<pitch>\n<step>A</step>\n<octave>5</octave>\n</pitch>\n<duration>4</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@MAA1</text>\n</lyric>\n</note>\n"
    "</measure>\n</part>\n</score-partwise>\n";

TEST(FrameBuilding, RunWritesTheFrameTable) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", FRAMES_SCORE);
    test::RunResult run = runVarnelo(dir.path(), {"--no-pause", "--frames", "frames.tsv"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::vector<std::string>> rows = tableRows(readFile(dir.path() / "frames.tsv"));
    ASSERT_GE(rows.size(), 2u);
    const std::vector<std::string> header = {"i",  "phoneme", "sampleCount", "pitch", "f1",         "f2",
                                             "f3", "f4",      "f5",          "b1",    "b2",         "b3",
                                             "b4", "b5",      "voicingAmp",  "noiseAmp", "outputGain"};
    EXPECT_EQ(rows[0], header);

    int64_t total = 0;
    bool sawHigh = false;
    bool sawLow = false;
    std::string previousName;
    std::vector<std::string> spanNames;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string>& row = rows[r];
        ASSERT_EQ(row.size(), header.size()) << r;
        EXPECT_EQ(row[0], std::to_string(r - 1));
        const int32_t count = std::stoi(row[2]);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, FRAME_SAMPLES);
        total += count;
        const double pitch = std::stod(row[3]);
        if (row[1] == "AA" && pitch == 220.0) sawLow = true;
        if (row[1] == "AA" && pitch == 440.0) sawHigh = true;
        for (size_t c = 3; c < row.size(); ++c) EXPECT_TRUE(std::isfinite(std::stod(row[c]))) << r << " " << c;
        if (row[1] != previousName) spanNames.push_back(row[1]);
        previousName = row[1];
    }
    // The frames carry every sample of the spans listed in the debug log, each span cut
    // into whole frames of 441 and one frame with the rest.
    const std::string log = readFile(dir.path() / "debug.txt");
    const std::string dumpHeader = "spanDump\nPHONEME\tMS\tFREQUENCY\n";
    const size_t dumpStart = log.find(dumpHeader);
    ASSERT_NE(dumpStart, std::string::npos);
    const size_t dumpEnd = log.find("Building the frames", dumpStart);
    ASSERT_NE(dumpEnd, std::string::npos);
    int64_t spanSamples = 0;
    int64_t expectedFrames = 0;
    for (const std::vector<std::string>& line : tableRows(log.substr(dumpStart + dumpHeader.size(),
                                                                      dumpEnd - dumpStart - dumpHeader.size()))) {
        ASSERT_EQ(line.size(), 3u);
        const int64_t count = std::stoll(line[1].substr(0, line[1].find('=')));
        ASSERT_GE(count, 0);
        spanSamples += count;
        expectedFrames += count == 0 ? 1 : (count + FRAME_SAMPLES - 1) / FRAME_SAMPLES;
    }
    EXPECT_EQ(total, spanSamples);
    EXPECT_EQ(static_cast<int64_t>(rows.size()) - 1, expectedFrames);
    // The song's notes are 1 s, 0.5 s and 0.5 s long and the timeline closes with a pause.
    EXPECT_GT(total, 88200);
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
    ASSERT_FALSE(spanNames.empty());
    EXPECT_EQ(spanNames.front(), "AA");
    EXPECT_EQ(spanNames.back(), ".");
    EXPECT_NE(std::find(spanNames.begin(), spanNames.end(), "M"), spanNames.end());

    // The first frame of the opening vowel is faded to the floor; a stressed vowel frame
    // carries the 1.25 gain (the first frame of the song is at song time 0: no shimmer).
    EXPECT_EQ(rows[1][14], "0.00100000005");
    EXPECT_EQ(rows[1][16], "1.25");
}

}  // namespace
}  // namespace varnelo
