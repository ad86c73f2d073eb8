// Frame passes: pitch glides across note changes, the gain shimmer in vowels and the
// voicing fades of long voiced runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frames/passes.h"
#include "phonemes/phonemes.h"

namespace varnelo {
namespace {

constexpr float B3 = 246.94165f;  // B below A 220

// Frames of 441 samples at the given pitches, cut from one placeholder span.
struct PitchFrames {
    Span span;
    std::unique_ptr<FrameList> frames = growCreate<Frame>();

    explicit PitchFrames(const std::vector<float>& pitches) {
        for (float pitch : pitches) {
            auto frame = std::make_unique<Frame>();
            frame->span = &span;
            frame->pitch = pitch;
            frame->sampleCount = FRAME_SAMPLES;
            frame->voicingAmp = 1.0f;
            growAppend(*frames, std::move(frame));
        }
    }
    float pitch(int32_t i) const { return growGet(*frames, i)->pitch; }
};

std::vector<float> notes(std::initializer_list<std::pair<int, float>> runs) {
    std::vector<float> pitches;
    for (const auto& [count, pitch] : runs) pitches.insert(pitches.end(), static_cast<size_t>(count), pitch);
    return pitches;
}

// The glide of a change from 220 Hz to B3, frame by frame from 10 before the change.
const float GLIDE[20] = {220.0f,      220.19533f, 220.75436f, 221.63670f, 222.801926f, 224.209625f, 225.819397f,
                         227.590805f, 229.483459f, 231.45694f, 233.47083f, 235.48471f,  237.458191f, 239.350845f,
                         241.122253f, 242.732025f, 244.139725f, 245.304947f, 246.18729f, 246.74632f};

TEST(FramePasses, PitchGlideAcrossANoteChange) {
    PitchFrames song(notes({{50, 220.0f}, {50, B3}}));
    frameSmoothPitch(*song.frames);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(song.pitch(i), 220.0f) << i;
    for (int32_t k = 0; k < 20; ++k) EXPECT_FLOAT_EQ(song.pitch(40 + k), GLIDE[k]) << 40 + k;
    EXPECT_FLOAT_EQ(song.pitch(50), 233.47083f);
    EXPECT_FLOAT_EQ(song.pitch(59), 246.74632f);
    for (int32_t i = 60; i < 100; ++i) EXPECT_EQ(song.pitch(i), B3) << i;
}

TEST(FramePasses, ScanResumesElevenFramesAfterAChange) {
    // A third note 10 frames after the change is inside the skipped stretch: its jump stays.
    PitchFrames close(notes({{50, 220.0f}, {10, B3}, {40, 261.62558f}}));
    frameSmoothPitch(*close.frames);
    for (int32_t k = 0; k < 20; ++k) EXPECT_FLOAT_EQ(close.pitch(40 + k), GLIDE[k]) << 40 + k;
    for (int32_t i = 60; i < 100; ++i) EXPECT_EQ(close.pitch(i), 261.62558f) << i;

    // 11 frames after: the scan sees frame 60 as the previous frame and glides again.
    PitchFrames apart(notes({{50, 220.0f}, {11, B3}, {40, 261.62558f}}));
    frameSmoothPitch(*apart.frames);
    EXPECT_FLOAT_EQ(apart.pitch(50), 233.47083f);
    EXPECT_EQ(apart.pitch(51), B3);  // first frame of the second window
    EXPECT_GT(apart.pitch(61), B3);
    EXPECT_LT(apart.pitch(61), 261.62558f);
    EXPECT_EQ(apart.pitch(71), 261.62558f);
}

TEST(FramePasses, NoGlideAcrossSilenceOrNearTheEnd) {
    struct Case {
        const char* what;
        std::vector<float> pitches;
    };
    const Case cases[] = {
        {"a silent frame between the notes", notes({{50, 220.0f}, {1, 0.0f}, {50, B3}})},
        {"change with 20 frames left", notes({{10, 220.0f}, {20, B3}})},
        {"two late changes", notes({{30, 220.0f}, {5, B3}, {10, 261.62558f}})},
        {"one frame", notes({{1, 220.0f}})},
        {"no frames", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PitchFrames song(c.pitches);
        frameSmoothPitch(*song.frames);
        for (int32_t i = 0; i < song.frames->size; ++i) EXPECT_EQ(song.pitch(i), c.pitches[static_cast<size_t>(i)]);
    }
    // One frame more and the change is smoothed.
    PitchFrames longer(notes({{10, 220.0f}, {21, B3}}));
    frameSmoothPitch(*longer.frames);
    EXPECT_FLOAT_EQ(longer.pitch(10), 233.47083f);
}

TEST(FramePasses, GlideOverwritesShortNotesAndSilence) {
    // 196 Hz, a silence of 3 frames, 196 Hz again for 2 frames, 220 Hz for 5 frames, then B3.
    // The change at frame 45 glides over frames 35..54: the silence gets a pitch, and the
    // 220 Hz note and the first B3 frames are overwritten. The change to B3 at frame 50 is
    // inside the skipped stretch and stays a jump (from frame 54 to frame 55).
    PitchFrames song(notes({{40, 196.0f}, {3, 0.0f}, {2, 196.0f}, {5, 220.0f}, {50, B3}}));
    frameSmoothPitch(*song.frames);
    EXPECT_EQ(song.pitch(35), 196.0f);
    EXPECT_GT(song.pitch(41), 196.0f);
    for (int32_t i = 35; i < 55; ++i) EXPECT_NE(song.pitch(i), 0.0f) << i;
    EXPECT_FLOAT_EQ(song.pitch(54), 219.826004f);  // P0 + 0.99275005 x (P1 - P0)
    EXPECT_EQ(song.pitch(55), B3);
}

TEST(FramePasses, GlideWindowClippedAtTheStart) {
    // A change at frame 3: the frames left of the window keep the values of their places
    // in the whole window (frames 0..12 are window places 7..19).
    PitchFrames song(notes({{3, 220.0f}, {60, B3}}));
    frameSmoothPitch(*song.frames);
    for (int32_t i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(song.pitch(i), GLIDE[i + 7]) << i;
    EXPECT_EQ(song.pitch(13), B3);

    // The earliest possible change, at frame 1.
    PitchFrames first(notes({{1, 220.0f}, {60, B3}}));
    frameSmoothPitch(*first.frames);
    for (int32_t i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(first.pitch(i), GLIDE[i + 9]) << i;
    EXPECT_EQ(first.pitch(11), B3);
}

// Spans laid out with their frames, for the shimmer, which walks the spans.
struct Timeline {
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    std::unique_ptr<FrameList> frames = growCreate<Frame>();

    // A span of frameCount frames of 441 samples, each with the given gain.
    Span& add(int32_t phoneme, int32_t flags, int32_t frameCount, float gain) {
        auto span = std::make_unique<Span>();
        span->phoneme = phoneme;
        span->flags = flags;
        span->sampleCount = frameCount * FRAME_SAMPLES;
        Span& added = *span;
        growAppend(*spans, std::move(span));
        for (int32_t i = 0; i < frameCount; ++i) {
            auto frame = std::make_unique<Frame>();
            frame->span = &added;
            frame->sampleCount = FRAME_SAMPLES;
            frame->outputGain = gain;
            const int32_t index = growAppend(*frames, std::move(frame));
            if (added.firstFrame == -1) added.firstFrame = index;
            added.lastFrame = index;
        }
        return added;
    }
    float gain(int32_t i) const { return growGet(*frames, i)->outputGain; }
};

TEST(FramePasses, ShimmerFollowsSongTime) {
    Timeline song;
    song.add(6, phonemeFlags[6], 4, 1.0f);                     // AH: frames 0..3
    song.add(PHONEME_S, phonemeFlags[PHONEME_S], 2, 1.0f);     // S: no vowel
    song.add(PHONEME_SILENCE, PH_VOWEL, 2, 1.0f);               // the pause has the vowel bit
    song.add(PHONEME_TRANSITION, phonemeFlags[6], 2, 0.3f);    // a transition from R: gain 0.3
    song.add(PHONEME_TRANSITION, phonemeFlags[6], 1, 1.25f);   // carries a vowel's flags, stressed
    frameAddShimmer(*song.spans, *song.frames);

    // Gain + 0.05 x (sin(a / 47) + sin(a / 127) + sin(a / 71)), a = song time in ms x 3.1415926.
    EXPECT_EQ(song.gain(0), 1.0f);  // song time 0
    EXPECT_FLOAT_EQ(song.gain(1), 1.06463921f);
    EXPECT_FLOAT_EQ(song.gain(2), 1.11107242f);
    EXPECT_FLOAT_EQ(song.gain(3), 1.12767339f);
    for (int32_t i = 4; i < 10; ++i) EXPECT_EQ(song.gain(i), i < 8 ? 1.0f : 0.3f) << i;  // untouched
    // The gain-0.3 frames were skipped but still counted: frame 10 sits at 10 x 441 samples.
    EXPECT_FLOAT_EQ(song.gain(10), 1.25254011f);

    // Exactly reproducible: the same song gives the same gains.
    Timeline again;
    again.add(6, phonemeFlags[6], 4, 1.0f);
    frameAddShimmer(*again.spans, *again.frames);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(again.gain(i), song.gain(i));
}

// Frames of the given lengths and voicing, one placeholder span.
struct VoicedFrames {
    Span span;
    std::unique_ptr<FrameList> frames = growCreate<Frame>();

    void add(int32_t count, int32_t sampleCount, float voicing) {
        for (int32_t i = 0; i < count; ++i) {
            auto frame = std::make_unique<Frame>();
            frame->span = &span;
            frame->sampleCount = sampleCount;
            frame->voicingAmp = voicing;
            growAppend(*frames, std::move(frame));
        }
    }
    float voicing(int32_t i) const { return growGet(*frames, i)->voicingAmp; }
};

// (1 - floor) x w + floor for the fade weights at q = 0, 1/8, ..., 7/8.
const float FADE_IN[8] = {0.00100000005f, 0.330748051f, 0.578546882f, 0.756103516f,
                          0.875124991f,   0.947318375f, 0.984390616f, 0.998048842f};
const float FADE_OUT[8] = {0.00100000005f, 0.00295117195f, 0.0166093744f, 0.0536816418f,
                           0.125874996f,   0.244896486f,   0.422453135f,  0.670251966f};

TEST(FramePasses, LongVoicedRunsFadeAtBothEnds) {
    // 13231 samples: 15 frames, one frame of 1 sample, 15 frames; then an unvoiced frame.
    VoicedFrames song;
    song.add(1, 441, 0.0f);
    song.add(15, 441, 1.0f);
    song.add(1, 1, 1.0f);
    song.add(15, 441, 1.0f);
    song.add(1, 441, 0.0f);
    frameFadeVoicing(*song.frames);
    EXPECT_EQ(song.voicing(0), 0.0f);
    for (int32_t k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(song.voicing(1 + k), FADE_IN[k]) << k;
    for (int32_t i = 9; i <= 23; ++i) EXPECT_EQ(song.voicing(i), 1.0f) << i;
    for (int32_t k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(song.voicing(31 - k), FADE_OUT[k]) << k;
    EXPECT_EQ(song.voicing(1), 0.001f);
    EXPECT_EQ(song.voicing(31), 0.001f);
    EXPECT_EQ(song.voicing(32), 0.0f);

    // The fades scale toward the floor from the frame's own voicing (a nasal's 4).
    VoicedFrames nasal;
    nasal.add(31, 441, 4.0f);
    nasal.add(1, 441, 0.0f);
    frameFadeVoicing(*nasal.frames);
    EXPECT_FLOAT_EQ(nasal.voicing(4), static_cast<float>((4.0 - 0.001f) * 0.875 + 0.001f));
}

TEST(FramePasses, RunsThatAreNotFaded) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, float>> frames;  // 441-sample frames: count, voicing
    };
    const Case cases[] = {
        {"exactly 13230 samples", {{30, 1.0f}, {1, 0.0f}}},
        {"open at the end of the list", {{40, 1.0f}}},
        {"cut by an unvoiced frame", {{20, 1.0f}, {1, 0.0f}, {20, 1.0f}, {1, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoicedFrames song;
        for (const auto& [count, voicing] : c.frames) song.add(count, 441, voicing);
        std::vector<float> before;
        for (int32_t i = 0; i < song.frames->size; ++i) before.push_back(song.voicing(i));
        frameFadeVoicing(*song.frames);
        for (int32_t i = 0; i < song.frames->size; ++i) EXPECT_EQ(song.voicing(i), before[static_cast<size_t>(i)]);
    }
}

TEST(FramePasses, WeakVoicingContinuesARun) {
    // V, ZH and DH voice at 0.1: 20 + 11 frames make one run of 13671 samples.
    VoicedFrames song;
    song.add(20, 441, 1.0f);
    song.add(11, 441, 0.1f);
    song.add(1, 441, 0.0f);
    frameFadeVoicing(*song.frames);
    EXPECT_EQ(song.voicing(0), 0.001f);
    EXPECT_EQ(song.voicing(30), 0.001f);
    EXPECT_EQ(song.voicing(10), 1.0f);
}

}  // namespace
}  // namespace varnelo
