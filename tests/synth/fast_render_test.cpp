/*
 * Checks that the fast renderer gives exactly the results of the plain one, with no tolerance.
 * makeSong builds a repeatable random frame list, prepared sizes a synthesizer for it, and
 * synthRenderFrame run frame by frame supplies the reference for synthRenderFramesFast. Samples
 * are compared first, then expectSameState compares what a following frame would start from. Two
 * further tests compare the coefficient formula by itself and the files written by the real
 * program.
 */
#include "synth/fast_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "phonemes/phonemes.h"
#include "synth/noise_block.h"
#include "synth/render.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// Spans of every kind the renderer tells apart, frames that glide between phonemes'
// targets, stops, bypassed resonators, silences and empty frames.
struct Song {
    // Frames point into these spans without owning them. Each span has its own allocation, so the
    // pointers stay valid when the Song is moved, but the Song must outlive every copy of its
    // frames.
    std::vector<std::unique_ptr<Span>> spans;
    std::unique_ptr<FrameList> frames = growCreate<Frame>();
};

Song makeSong(uint32_t seed, int frameCount) {
    Song song;
    // The standard fixes the output of mt19937, so a seed names the same draws everywhere. Adding,
    // removing or reordering a draw below changes every later frame of every song.
    std::mt19937 random(seed);
    const int32_t phonemes[] = {0, 1, 5, 9, 13, 19, 23, 24, 28, 29, 30, 31, 32, 35, 37, 39, 40, 44, 45, 46, 47};
    for (int32_t phoneme : phonemes) {
        auto span = std::make_unique<Span>();
        span->phoneme = phoneme;
        span->flags = phonemeFlags[static_cast<size_t>(phoneme)];
        song.spans.push_back(std::move(span));
    }
    const Span* span = song.spans[0].get();
    const Phoneme* target = &phonemeTable[0];
    float pitch = 220.0f;
    for (int i = 0; i < frameCount; ++i) {
        // A span lasts six frames on average. Until the first change the frames use phoneme 0 at
        // 220 Hz; when phoneme 0 is chosen later its pitch is 0.
        if (random() % 6 == 0) {
            span = song.spans[random() % song.spans.size()].get();
            target = &phonemeTable[static_cast<size_t>(span->phoneme)];
            pitch = span->phoneme == 0 ? 0.0f : static_cast<float>(90 + random() % 300);
        }
        auto frame = std::make_unique<Frame>();
        frame->span = span;
        frame->pitch = random() % 50 == 0 ? pitch * 1.5f : pitch;
        const uint32_t kind = static_cast<uint32_t>(random() % 40);
        // One frame in 40 is empty and one in 40 has a random length from 0 to 440 samples; the
        // rest have 441.
        frame->sampleCount = kind == 0 ? 0 : kind == 1 ? static_cast<int32_t>(random() % 441) : 441;
        // Half the frames hold their targets, the others glide part of the way there.
        const float share = random() % 2 ? 1.0f : static_cast<float>(random() % 100) / 100.0f;
        for (int k = 0; k < 5; ++k) {
            // With share 0.5 a target of 1700 becomes 850 + 250 = 1100.
            frame->formant[k] = static_cast<float>(target->formant[k]) * share + 500.0f * (1.0f - share);
            // A held frame keeps the table value exactly, which matters for -1, the mark of a
            // switched-off resonator. A gliding frame turns it into an ordinary width: at share
            // 0.5, -0.5 + 90 = 89.5.
            frame->bandwidth[k] = share == 1.0f ? static_cast<float>(target->bandwidth[k])
                                                : static_cast<float>(target->bandwidth[k]) * share + 90.0f;
        }
        frame->voicingAmp = random() % 30 == 0 ? 0.0f : target->voicingAmp * share;
        frame->noiseAmp = target->noiseAmp;
        // The factor of 1.00 to 1.09 makes the gain vary even between frames of one phoneme.
        frame->outputGain = target->outputGain * (1.0f + static_cast<float>(random() % 10) / 100.0f);
        growAppend(*song.frames, std::move(frame));
    }
    return song;
}

std::unique_ptr<Synthesizer> prepared(const FrameList& frames) {
    auto synthesizer = synthCreate();
    int64_t total = 0;
    for (int32_t i = 0; i < frames.size; ++i) total += growGet(frames, i)->sampleCount;
    // The buffer must hold the whole song, including frames that a test renders in a separate
    // later call.
    synthesizer->sampleCapacity = total;
    synthesizer->samples.assign(static_cast<size_t>(total), 0.0f);
    return synthesizer;
}

void expectSameState(const Synthesizer& plain, const Synthesizer& fast) {
    EXPECT_EQ(plain.renderedSamples, fast.renderedSamples);
    // memcmp is stricter than the comparisons below: it tells 0.0 from -0.0, which == treats as
    // equal.
    EXPECT_EQ(std::memcmp(plain.prevFormant, fast.prevFormant, sizeof plain.prevFormant), 0);
    EXPECT_EQ(std::memcmp(plain.prevBandwidth, fast.prevBandwidth, sizeof plain.prevBandwidth), 0);
    EXPECT_EQ(plain.prevOutputGain, fast.prevOutputGain);
    for (int k = 0; k < 5; ++k) {
        const Resonator& p = plain.resonator[k];
        const Resonator& f = fast.resonator[k];
        EXPECT_EQ(p.frequency, f.frequency) << k;
        EXPECT_EQ(p.bandwidth, f.bandwidth) << k;
        EXPECT_EQ(p.a, f.a) << k;
        EXPECT_EQ(p.b, f.b) << k;
        EXPECT_EQ(p.c, f.c) << k;
        // The filter memories matter even when all samples agree, since a difference here would be
        // heard only in the next frame rendered.
        EXPECT_EQ(p.y1, f.y1) << k;
        EXPECT_EQ(p.y2, f.y2) << k;
    }
    const Glottis& p = plain.glottis;
    const Glottis& f = fast.glottis;
    EXPECT_EQ(p.position, f.position);
    EXPECT_EQ(p.periodSamples, f.periodSamples);
    EXPECT_EQ(p.shape, f.shape);
    EXPECT_EQ(p.lastOutput, f.lastOutput);
    EXPECT_EQ(p.noiseLast, f.noiseLast);
    EXPECT_EQ(p.noise, f.noise);
}

TEST(FastRender, SameSamplesAsThePlainRenderer) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Song song = makeSong(seed, 700);
        auto plain = prepared(*song.frames);
        for (int32_t i = 0; i < song.frames->size; ++i) synthRenderFrame(*plain, *growGet(*song.frames, i));
        for (int threads : {1, 2, 3}) {
            // Rendering advances the synthesizer's state, so each thread count starts with a new
            // one, while the plain result is reused.
            auto fast = prepared(*song.frames);
            synthRenderFramesFast(*fast, *song.frames, threads);
            ASSERT_EQ(plain->samples.size(), fast->samples.size());
            for (size_t s = 0; s < plain->samples.size(); ++s) {
                ASSERT_EQ(plain->samples[s], fast->samples[s]) << "seed " << seed << " threads " << threads << " sample " << s;
            }
            expectSameState(*plain, *fast);
        }
    }
}

TEST(FastRender, RepeatedGlidesAreMadeOnceAndReadAlike) {
    // A song sung three times over: its glides repeat, and whichever block makes a kept
    // glide, the others read the same coefficients.
    Song song = makeSong(5, 150);
    for (int32_t round = 0; round < 2; ++round) {
        // The bound stays at the original 150 rather than the growing size, so two rounds of
        // copies give 450 frames. The copies share the spans of the originals.
        for (int32_t i = 0; i < 150; ++i) growAppend(*song.frames, std::make_unique<Frame>(*growGet(*song.frames, i)));
    }
    auto plain = prepared(*song.frames);
    for (int32_t i = 0; i < song.frames->size; ++i) synthRenderFrame(*plain, *growGet(*song.frames, i));
    for (int threads : {1, 2, 3}) {
        auto fast = prepared(*song.frames);
        synthRenderFramesFast(*fast, *song.frames, threads);
        for (size_t s = 0; s < plain->samples.size(); ++s) ASSERT_EQ(plain->samples[s], fast->samples[s]) << threads << " " << s;
        expectSameState(*plain, *fast);
    }
}

TEST(FastRender, ContinuesFromAnyState) {
    // Rendering the second half after the plain renderer did the first gives the same as
    // rendering everything plainly: glottis, filters, glide values and noise carry over.
    Song song = makeSong(7, 300);
    auto plain = prepared(*song.frames);
    for (int32_t i = 0; i < song.frames->size; ++i) synthRenderFrame(*plain, *growGet(*song.frames, i));

    // The buffer is sized for all 300 frames, although the fast call gets only the last 150; it
    // has to go on writing where the plain renderer stopped.
    auto mixed = prepared(*song.frames);
    auto tail = growCreate<Frame>();
    for (int32_t i = 0; i < song.frames->size; ++i) {
        if (i < 150) {
            synthRenderFrame(*mixed, *growGet(*song.frames, i));
        } else {
            // The tail list takes ownership of what is appended, so it gets copies and the song
            // keeps its own frames.
            growAppend(*tail, std::make_unique<Frame>(*growGet(*song.frames, i)));
        }
    }
    synthRenderFramesFast(*mixed, *tail, 2);
    for (size_t s = 0; s < plain->samples.size(); ++s) ASSERT_EQ(plain->samples[s], mixed->samples[s]) << s;
    expectSameState(*plain, *mixed);
}

TEST(FastRender, CoefficientsEqualResonatorSet) {
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        float frequency = static_cast<float>(random() % 600000) / 100.0f;
        // Widths run from -10.00 to 989.99, so zero and negative values are covered too. Exactly
        // -1 is skipped because it marks a resonator as off rather than giving a width.
        float bandwidth = static_cast<float>(static_cast<int>(random() % 100000) - 1000) / 100.0f;
        if (bandwidth == -1.0f) continue;
        Resonator r;
        resonatorSet(r, frequency, bandwidth);
        // The sample period comes from the same resonator, so both calculations have identical
        // inputs.
        ResonatorCoefficients k = resonatorCoefficients(r.samplePeriod, frequency, bandwidth);
        ASSERT_EQ(k.a, r.a);
        ASSERT_EQ(k.b, r.b);
        ASSERT_EQ(k.c, r.c);
    }
}

TEST(FastRender, EveryFixtureSingsTheSameBytesEveryWay) {
    // Each score of the project, sung by the plain renderer and by the fast one with one and
    // two threads: the files must be identical to the byte.
    std::vector<std::string> scores{test::sourcePath("examples/demo.musicxml")};
    for (const auto& entry : std::filesystem::directory_iterator(test::sourcePath("tests/fixtures/scores"))) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".musicxml" || extension == ".xml" || extension == ".mxl") scores.push_back(entry.path().string());
    }
    // Guards against a wrong or nearly empty fixture directory, with which the loop would pass
    // after checking almost nothing.
    ASSERT_GE(scores.size(), 8u);
    for (const std::string& score : scores) {
        test::TempDir dir;
        std::string reference;
        // Plain must come first, because the first file read becomes the reference. The relative
        // output name lands in dir, since runVarnelo starts the program there.
        for (const auto& [renderer, threads] : {std::pair{"plain", "1"}, {"fast", "1"}, {"fast", "2"}}) {
            test::RunResult run = test::runVarnelo(
                dir.path(), {score, "-q", "--no-pause", "--renderer", renderer, "--threads", threads, "-o", "song.wav"});
            ASSERT_EQ(run.status, 0) << score << ": " << run.err;
            const std::string wav = test::readFile(dir.path() / "song.wav");
            if (reference.empty()) {
                reference = wav;
                // A missing file reads as an empty string, so without a minimum size three runs
                // that wrote nothing would agree and pass.
                EXPECT_GT(reference.size(), 44u + 10000u) << score;
            } else {
                // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary
                // files.
                EXPECT_TRUE(wav == reference) << score << " sung " << renderer << " with " << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace varnelo
