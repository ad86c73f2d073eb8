/*
 * Renders whole frame lists and checks what comes out: the sample buffer, the bytes of the WAV
 * file and the text on the console. The helpers build frames from the phoneme inventory, and since
 * a frame keeps only a pointer to its span, the spans have to outlive the list. Tests that look at
 * the buffer call synthRenderSamples and read the synthesizer afterwards; those that look at the
 * file hand a new synthesizer to synthRenderAll and decode the result with wavSamples. The last
 * test runs the real program on a small score and compares its WAV with the frame table written by
 * the same run.
 */
#include "synth/render_all.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "phonemes/phonemes.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

// The samples of a 16-bit mono WAV, with its two length fields checked against the file.
std::vector<int16_t> wavSamples(const std::string& bytes) {
    // WAV numbers are little-endian, so the loop starts at the highest byte and shifts down to the
    // lowest: the bytes 10 27 00 00 give 0x2710 = 10000. The lookup through at() throws on a
    // position past the end instead of reading there.
    auto u32 = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
        return value;
    };
    // An EXPECT does not leave the function, and an ASSERT can't be used in one that returns a
    // value, so the explicit return below keeps a short file from being indexed as if it had a
    // header.
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return {};
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF length leaves out its own tag and itself, 8 bytes; the data length below leaves out
    // the whole 44-byte header. A file of 10044 bytes has to hold 10036 and 10000.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), bytes.size() - 44);
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
        // Both bytes go through unsigned char, as a negative low byte would otherwise spread its
        // sign over the high one. FF FF becomes 65535 and then the sample -1.
        samples.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes[at]) |
                                               (static_cast<unsigned char>(bytes[at + 1]) << 8)));
    }
    return samples;
}

int peakOf(const std::vector<int16_t>& samples) {
    int peak = 0;
    // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
    for (int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

// The phoneme is used directly as an index into the inventory tables, so it has to be a valid one.
// The flags come from there too, which makes the span behave as that phoneme does in a real run.
Span makeSpan(int32_t phoneme) {
    Span span;
    span.phoneme = phoneme;
    span.flags = phonemeFlags[static_cast<size_t>(phoneme)];
    span.pitch = 220.0f;
    return span;
}

// Appends a frame that aims at the inventory's values for the span's phoneme. The count is stored
// unchecked, so tests can pass 0 or a negative number. The frame keeps the address of the span:
// never pass a temporary.
void addFrame(FrameList& frames, const Span& span, int32_t sampleCount) {
    auto frame = std::make_unique<Frame>();
    frame->span = &span;
    frame->pitch = span.pitch;
    frame->sampleCount = sampleCount;
    const Phoneme& target = phonemeTable[static_cast<size_t>(span.phoneme)];
    for (int k = 0; k < 5; ++k) {
        frame->formant[k] = static_cast<float>(target.formant[k]);
        frame->bandwidth[k] = static_cast<float>(target.bandwidth[k]);
    }
    frame->voicingAmp = target.voicingAmp;
    frame->noiseAmp = target.noiseAmp;
    frame->outputGain = target.outputGain;
    // The list owns the frame from here on.
    growAppend(frames, std::move(frame));
}

// Reads back what a console stream received.
std::string streamText(std::FILE* stream) {
    // A stream that was just written to must be flushed or repositioned before it is read; the
    // rewind also brings the reading back to the first character.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    // An int, so that EOF stays distinct from a byte of value 255.
    int c;
    while ((c = std::fgetc(stream)) != EOF) text.push_back(static_cast<char>(c));
    return text;
}

TEST(SynthRenderAll, NormalisesToAPeakOfOneOverOnePointOne) {
    std::vector<float> samples = {1.1f, -2.2f, 0.5f, 0.0f};
    normalizeSamples(samples.data(), 4);
    // The largest magnitude belongs to a negative sample, 2.2, so the divisor is 2.2 * 1.1 = 2.42
    // and the samples become about 0.4545 and -0.9091. The divisor is rounded to float before the
    // division in double; the exact comparisons below hold only with these same roundings.
    const float peak = static_cast<float>(2.2f * 1.1);
    EXPECT_EQ(samples[1], static_cast<float>(-2.2f / static_cast<double>(peak)));
    EXPECT_NEAR(samples[1], -1.0 / 1.1, 1e-7);
    EXPECT_EQ(samples[0], static_cast<float>(1.1f / static_cast<double>(peak)));
    EXPECT_EQ(samples[3], 0.0f);

    // With a peak of 0 the division would be 0 / 0, and the resulting NaN would not compare equal
    // to 0.
    std::vector<float> silent(3, 0.0f);
    normalizeSamples(silent.data(), 3);
    EXPECT_EQ(silent, std::vector<float>(3, 0.0f));
}

TEST(SynthRenderAll, EmptyFrameListGivesTheSilentTailOnly) {
    TempDir dir;
    auto frames = growCreate<Frame>();
    synthRenderAll(synthCreate(), *frames, dir.file("out.wav"), Console{});
    const std::string bytes = readFile(dir.file("out.wav"));
    // 44 header bytes and 5000 silent samples of 2 bytes each.
    EXPECT_EQ(bytes.size(), 10044u);
    std::vector<int16_t> samples = wavSamples(bytes);
    EXPECT_EQ(samples, std::vector<int16_t>(5000, 0));
}

TEST(SynthRenderAll, FramesFillTheFrontAndTheTailStaysSilent) {
    Span vowel = makeSpan(5);   // AA
    Span hiss = makeSpan(39);   // S
    auto frames = growCreate<Frame>();
    addFrame(*frames, vowel, 441);
    addFrame(*frames, vowel, 441);
    addFrame(*frames, hiss, 100);
    // A frame without samples is allowed and adds nothing to the total: 441 + 441 + 100 + 0 = 982.
    addFrame(*frames, vowel, 0);

    auto synthesizer = synthCreate();
    synthRenderSamples(*synthesizer, *frames, Console{});
    EXPECT_EQ(synthesizer->sampleCapacity, 982 + 5000);
    EXPECT_EQ(synthesizer->renderedSamples, 982);
    ASSERT_EQ(synthesizer->samples.size(), 5982u);
    // The tail has to be exactly 0, so nothing may ring on from the last frame into it.
    for (size_t i = 982; i < 5982; ++i) ASSERT_EQ(synthesizer->samples[i], 0.0f) << i;
    float peak = 0.0f;
    for (float sample : synthesizer->samples) peak = std::max(peak, std::fabs(sample));
    EXPECT_NEAR(peak, 1.0 / 1.1, 1e-6);

    TempDir dir;
    synthRenderAll(synthCreate(), *frames, dir.file("out.wav"), Console{});
    std::vector<int16_t> samples = wavSamples(readFile(dir.file("out.wav")));
    EXPECT_EQ(samples.size(), 5982u);
    // 32767 / 1.1 is 29788.18, which leaves 29788 as a 16-bit sample.
    EXPECT_EQ(peakOf(samples), 29788);
}

// A name is printed when the span differs from that of the frame before. The vowel therefore
// appears again after the pause, although it is the same span object.
TEST(SynthRenderAll, PrintsEachSpansNameOnceAtItsFirstFrame) {
    Span vowel = makeSpan(5);   // AA
    Span pause = makeSpan(0);   // .
    Span hiss = makeSpan(39);   // S
    auto frames = growCreate<Frame>();
    addFrame(*frames, vowel, 441);
    addFrame(*frames, vowel, 441);
    addFrame(*frames, pause, 10);
    addFrame(*frames, vowel, 5);
    // The first frame of this span has no samples, yet the name is due here and not again at the
    // next frame.
    addFrame(*frames, hiss, 0);
    addFrame(*frames, hiss, 7);

    std::FILE* out = std::tmpfile();
    std::FILE* log = std::tmpfile();
    ASSERT_TRUE(out && log);
    auto synthesizer = synthCreate();
    synthRenderSamples(*synthesizer, *frames, Console{out, nullptr, log});
    EXPECT_EQ(streamText(out), "AA.AAS");
    EXPECT_EQ(streamText(log), "AA.AAS");
    std::fclose(out);
    std::fclose(log);
}

// The buffer was once sized from the sum of all counts, so a negative frame late in the
// list shrank it under the frames before it.
TEST(SynthRenderAll, NegativeFrameEndsTheRunBeforeAnythingIsWritten) {
    TempDir dir;
    writeFile(dir.file("out.wav"), "an earlier file");
    Span vowel = makeSpan(5);
    Span hiss = makeSpan(39);
    auto frames = growCreate<Frame>();
    for (int i = 0; i < 20; ++i) addFrame(*frames, vowel, 441);
    addFrame(*frames, hiss, -10000);
    addFrame(*frames, vowel, 441);

    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    EXPECT_FATAL(synthRenderAll(synthCreate(), *frames, dir.file("out.wav"), Console{out, nullptr, nullptr}),
                 "Frame 20 should have -10000 samples, actually generated 0 samples.");
    // The name of the failing span is already out when its count ends the run, and the vowel after
    // it is never reached.
    EXPECT_EQ(streamText(out), "AAS");
    std::fclose(out);
    EXPECT_EQ(readFile(dir.file("out.wav")), "an earlier file");
}

// Even an empty list has a tail to write, so the missing folder is noticed without any frames.
TEST(SynthRenderAll, UnwritableFileEndsTheRun) {
    TempDir dir;
    auto frames = growCreate<Frame>();
    const std::string path = dir.file("no such folder/out.wav");
    EXPECT_FATAL(synthRenderAll(synthCreate(), *frames, path, Console{}),
                 "Unable to write '" + path + "': No such file or directory");
}

// Both synthesizers exist at once and the buffers must match exactly. State shared between them,
// such as one noise generator for both, would make the second render differ.
TEST(SynthRenderAll, TwoRendersInOneProcessAgree) {
    Span vowel = makeSpan(5);
    Span nasal = makeSpan(28);  // M
    Span stop = makeSpan(44);   // T
    auto frames = growCreate<Frame>();
    for (const Span* span : {&vowel, &nasal, &vowel, &stop, &vowel}) {
        addFrame(*frames, *span, 441);
        addFrame(*frames, *span, 300);
    }
    auto first = synthCreate();
    auto second = synthCreate();
    synthRenderSamples(*first, *frames, Console{});
    synthRenderSamples(*second, *frames, Console{});
    EXPECT_EQ(first->samples, second->samples);
}

// The cores a run may use are asked of Linux (sched_getaffinity).
#if defined(__linux__)
TEST(SynthRenderAll, DefaultThreadsFollowTheCoresTheRunMayUse) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // The core the test is running on is surely one it may use, which an arbitrary number such as
    // 0 need not be.
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    CPU_SET(static_cast<size_t>(cpu), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Not an ASSERT: a failure here must still reach the line that restores the saved mask, or
    // later tests in this process would stay on one core.
    EXPECT_EQ(renderDefaultThreads(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    // The default stops at two threads: eight cores give 2, a single one gives 1.
    EXPECT_EQ(renderDefaultThreads(), CPU_COUNT(&saved) >= 2 ? 2 : 1);
}
#endif

// End to end: a small score with explicit phonemes, through the real program.
const char* const SCORE =
    "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n<score-part id=\"P1\">\n"
    "<part-name>Voice</part-name>\n</score-part>\n</part-list>\n<part id=\"P1\">\n<measure number=\"1\">\n"
    "<attributes>\n<divisions>2</divisions>\n<time>\n<beats>4</beats>\n<beat-type>4</beat-type>\n</time>\n"
    "</attributes>\n<sound tempo=\"100\"/>\n"
    "<note>\n<pitch>\n<step>G</step>\n<octave>3</octave>\n</pitch>\n<duration>2</duration>\n"
    "<lyric>\n<syllabic>begin</syllabic>\n<text>@HAH0</text>\n</lyric>\n</note>\n"
    "<note>\n<pitch>\n<step>C</step>\n<octave>4</octave>\n</pitch>\n<duration>2</duration>\n"
    "<lyric>\n<syllabic>end</syllabic>\n<text>LOW1</text>\n</lyric>\n</note>\n"
    "<note>\n<rest/>\n<duration>2</duration>\n</note>\n"
    "<note>\n<pitch>\n<step>E</step>\n<octave>4</octave>\n</pitch>\n<duration>2</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@TAY1M</text>\n</lyric>\n</note>\n</measure>\n"
    "<measure number=\"2\">\n"
    "<note>\n<pitch>\n<step>D</step>\n<octave>4</octave>\n</pitch>\n<duration>4</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@SIY1Z</text>\n</lyric>\n</note>\n"
    "<note>\n<pitch>\n<step>C</step>\n<octave>4</octave>\n</pitch>\n<duration>4</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@MUW1N</text>\n</lyric>\n</note>\n</measure>\n"
    "</part>\n</score-partwise>\n";

// Sum of the frame table's sample counts.
int64_t frameTableSamples(const std::string& table) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> header;
    {
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) header.push_back(field);
    }
    // Looked up by name, so columns can be added or moved without touching this sum.
    auto column = std::find(header.begin(), header.end(), "sampleCount");
    EXPECT_NE(column, header.end()) << "frame table header: " << line;
    if (column == header.end()) return -1;
    const size_t index = static_cast<size_t>(column - header.begin());
    int64_t total = 0;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string field;
        // Each read overwrites the field, so after index + 1 reads it holds the wanted column: for
        // index 2, the third one.
        for (size_t i = 0; i <= index; ++i) std::getline(fields, field, '\t');
        total += std::stoll(field);
        ++rows;
    }
    // Keeps a table with only a header from passing as a sum of 0.
    EXPECT_GT(rows, 0);
    return total;
}

TEST(SynthRenderAll, SmallScoreSingsItsFramesPlusTheTailTheSameEveryTime) {
    TempDir dir;
    writeFile(dir.file("Sound.XML"), SCORE);
    test::RunResult run = runVarnelo(dir.path(), {"--no-pause", "--frames", "frames.tsv", "-o", "first.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const int64_t frameSamples = frameTableSamples(readFile(dir.file("frames.tsv")));
    std::vector<int16_t> samples = wavSamples(readFile(dir.file("first.wav")));
    EXPECT_GT(frameSamples, 0);
    EXPECT_EQ(static_cast<int64_t>(samples.size()), frameSamples + TAIL_SAMPLES);
    EXPECT_EQ(peakOf(samples), 29788);
    // The constant sets where the tail starts while 5000 is written out, so a change to
    // TAIL_SAMPLES shows up here.
    EXPECT_EQ(std::vector<int16_t>(samples.end() - TAIL_SAMPLES, samples.end()), std::vector<int16_t>(5000, 0));

    // The second run is quiet and writes no frame table, so equal files also show that neither
    // option touches the sound.
    test::RunResult again = runVarnelo(dir.path(), {"--no-pause", "-q", "-o", "second.wav"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(dir.file("first.wav")), readFile(dir.file("second.wav")));
    EXPECT_EQ(again.out, "");
}

}  // namespace
}  // namespace varnelo
