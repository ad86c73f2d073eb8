/*
 * Renders one or two frames at a time and compares the samples and the state left behind with
 * values worked out by hand or with the glottis and resonator functions. A test gives the
 * synthesizer a buffer with makeSynthesizer, usually calls startAt so that nothing glides, and
 * then switches off the stages it is not about: bypassed resonators leave the bare excitation, a
 * zero amplitude removes noise or voice. Glide start values, glottis, filters and the write
 * position all carry over from one synthRenderFrame to the next, so the order of the calls
 * matters.
 */
#include "synth/render.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "synth/glottis.h"
#include "synth/resonator.h"

namespace varnelo {
namespace {

// The phoneme is the same throughout; tests tell spans apart by their flags alone.
Span makeSpan(int32_t flags) {
    Span span;
    span.phoneme = 5;
    span.flags = flags;
    return span;
}

// An AA-like frame: the inventory's formants, full amplitudes, 220 Hz.
Frame makeFrame(const Span& span, int32_t sampleCount) {
    Frame frame;
    frame.span = &span;
    frame.pitch = 220.0f;
    frame.sampleCount = sampleCount;
    const float formant[5] = {700, 1220, 2600, 4300, 4800};
    // The fifth value is the bypass mark, so F5 passes its input through unless a test gives it a
    // real bandwidth.
    const float bandwidth[5] = {130, 70, 160, 400, -1};
    for (int k = 0; k < 5; ++k) {
        frame.formant[k] = formant[k];
        frame.bandwidth[k] = bandwidth[k];
    }
    frame.voicingAmp = 1.0f;
    frame.noiseAmp = 1.0f;
    frame.outputGain = 1.0f;
    return frame;
}

// Every resonator switched off: the sample is the excitation times the gain.
void bypassAll(Frame& frame) {
    for (float& bandwidth : frame.bandwidth) bandwidth = RESONATOR_BYPASS;
}

// Frames are rendered here without the step that sizes the buffer for a whole run, so the test has
// to do it. The vector and sampleCapacity must agree, since the capacity is what limits the
// writing.
std::unique_ptr<Synthesizer> makeSynthesizer(int64_t capacity) {
    std::unique_ptr<Synthesizer> synthesizer = synthCreate();
    synthesizer->samples.assign(static_cast<size_t>(capacity), 0.0f);
    synthesizer->sampleCapacity = capacity;
    return synthesizer;
}

// Glide start values at the frame's targets, so nothing glides but what the test sets.
void startAt(Synthesizer& synthesizer, const Frame& frame) {
    // Only F1 to F3 glide, so only they have start values; F4 and F5 take the frame's values at
    // once.
    for (int k = 0; k < 3; ++k) {
        synthesizer.prevFormant[k] = frame.formant[k];
        synthesizer.prevBandwidth[k] = frame.bandwidth[k];
    }
    synthesizer.prevVoicingAmp = frame.voicingAmp;
    synthesizer.prevNoiseAmp = frame.noiseAmp;
    synthesizer.prevOutputGain = frame.outputGain;
}

std::vector<float> rendered(const Synthesizer& synthesizer) {
    // Leaves out the part of the buffer that no frame has filled yet.
    return {synthesizer.samples.begin(), synthesizer.samples.begin() + static_cast<std::ptrdiff_t>(synthesizer.renderedSamples)};
}

// After a frame the start values must be its targets, not the last values it reached. A glide from
// 0 to 400 over 4 samples ends at 300, yet the next one has to start at 400.
void expectGlideStartAt(const Synthesizer& synthesizer, const Frame& frame) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(synthesizer.prevFormant[k], frame.formant[k]);
        EXPECT_EQ(synthesizer.prevBandwidth[k], frame.bandwidth[k]);
    }
    EXPECT_EQ(synthesizer.prevVoicingAmp, frame.voicingAmp);
    EXPECT_EQ(synthesizer.prevNoiseAmp, frame.noiseAmp);
    EXPECT_EQ(synthesizer.prevOutputGain, frame.outputGain);
}

TEST(SynthRender, GlideStartsAtThePreviousTargetsAndReachesTheNextFrame) {
    Span vowel = makeSpan(PH_VOWEL | PH_VOICED);
    auto synthesizer = makeSynthesizer(10);
    Frame first = makeFrame(vowel, 4);
    first.formant[0] = 400.0f;
    synthRenderFrame(*synthesizer, first);
    // The last sample stands at t = 3/4 of the way up from 0.
    EXPECT_EQ(synthesizer->resonator[0].frequency, 300.0f);
    EXPECT_EQ(synthesizer->resonator[1].frequency, static_cast<float>(0.75 * 1220.0));
    EXPECT_EQ(synthesizer->renderedSamples, 4);
    expectGlideStartAt(*synthesizer, first);

    Frame second = makeFrame(vowel, 1);
    second.formant[0] = 800.0f;
    synthRenderFrame(*synthesizer, second);
    EXPECT_EQ(synthesizer->resonator[0].frequency, 400.0f);  // first's target, at t = 0
    EXPECT_EQ(synthesizer->resonator[3].frequency, 4300.0f);
    EXPECT_EQ(synthesizer->resonator[4].bandwidth, -1.0f);
}

TEST(SynthRender, StopFrameHoldsItsTargetsWhileTheGainGlides) {
    Span stop = makeSpan(PH_VOICED | PH_STOP);
    // Voiced like the stop but without PH_STOP, so that the stop flag is the only difference
    // between the two frames.
    Span held = makeSpan(PH_VOICED);
    Frame frame = makeFrame(stop, 441);

    // A run's first frame: the stop jumps to its targets from the zeros of synthCreate.
    auto jumped = makeSynthesizer(441);
    synthRenderFrame(*jumped, frame);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(jumped->resonator[k].frequency, frame.formant[k]);
        EXPECT_EQ(jumped->resonator[k].bandwidth, frame.bandwidth[k]);
    }

    // The same as a frame that starts at its targets, all but the gain, which glides from 0.
    Frame reference = makeFrame(held, 441);
    auto expected = makeSynthesizer(441);
    startAt(*expected, reference);
    // Set after startAt, which would otherwise start the gain at its target of 1. Formants,
    // bandwidths and both amplitudes stay at their targets, as a stop has them.
    expected->prevOutputGain = 0.0f;
    synthRenderFrame(*expected, reference);
    EXPECT_EQ(rendered(*jumped), rendered(*expected));

    std::vector<float> samples = rendered(*jumped);
    EXPECT_EQ(samples[0], 0.0f);  // gain 0 at the first sample
    // The gain has reached 440/441 by the last sample.
    EXPECT_NE(samples[440], 0.0f);

    // Without the jump the formants would have glided up from 0.
    auto glided = makeSynthesizer(441);
    // The synthesizer is used without startAt, so everything glides from the zeros and the filters
    // give other samples.
    synthRenderFrame(*glided, reference);
    EXPECT_NE(rendered(*glided), samples);
}

TEST(SynthRender, FrameWithoutSamplesStillMovesTheGlideValues) {
    Span vowel = makeSpan(PH_VOWEL | PH_VOICED);
    // A count below 0 is treated like 0 at this level: no sample is written, but targets, pitch
    // and the settings of the upper resonators still take effect.
    for (int32_t count : {0, -5}) {
        SCOPED_TRACE(count);
        auto synthesizer = makeSynthesizer(1);
        Frame frame = makeFrame(vowel, count);
        frame.pitch = 330.0f;
        synthRenderFrame(*synthesizer, frame);
        EXPECT_EQ(synthesizer->renderedSamples, 0);
        EXPECT_EQ(synthesizer->samples[0], 0.0f);
        expectGlideStartAt(*synthesizer, frame);
        EXPECT_EQ(synthesizer->glottis.frequency, 330.0f);
        EXPECT_EQ(synthesizer->resonator[3].frequency, 4300.0f);
        EXPECT_EQ(synthesizer->glottis.position, 0);
        // Equal to a new engine, so no noise was drawn for a frame without samples.
        EXPECT_TRUE(synthesizer->glottis.noise == std::minstd_rand());
    }
}

TEST(SynthRender, VoicelessFrameLeavesTheGlottisWhereItStopped) {
    Span vowel = makeSpan(PH_VOWEL | PH_VOICED);
    Span unvoiced = makeSpan(0);
    struct Case {
        const char* name;
        const Span* span;
        float voicingAmp;
    };
    // Either condition is enough to stop the voice: a span without PH_VOICED despite full
    // amplitude, or a voiced span whose target is 0.
    for (const Case& c : {Case{"unvoiced span", &unvoiced, 1.0f}, Case{"voicing target 0", &vowel, 0.0f}}) {
        SCOPED_TRACE(c.name);
        auto synthesizer = makeSynthesizer(1000);
        synthRenderFrame(*synthesizer, makeFrame(vowel, 100));
        // A copy, taken in the middle of a period, to compare with after the quiet frame.
        const Glottis before = synthesizer->glottis;
        ASSERT_EQ(before.position, 100);

        Frame quiet = makeFrame(*c.span, 441);
        quiet.voicingAmp = c.voicingAmp;
        synthRenderFrame(*synthesizer, quiet);
        EXPECT_EQ(synthesizer->glottis.position, before.position);
        EXPECT_EQ(synthesizer->glottis.periodSamples, before.periodSamples);
        EXPECT_EQ(synthesizer->glottis.lastOutput, before.lastOutput);

        // The next voiced frame continues the interrupted period.
        synthRenderFrame(*synthesizer, makeFrame(vowel, 1));
        EXPECT_EQ(synthesizer->glottis.position, 101);
        // 44100 / 220 is 200.45, kept as the whole number 200. Had the quiet frame advanced the
        // pulse by its 441 samples, the position would not be 101.
        EXPECT_EQ(synthesizer->glottis.periodSamples, 200);
    }
}

TEST(SynthRender, ZeroVoicingTargetSilencesTheVoiceFromTheFirstSample) {
    Span vowel = makeSpan(PH_VOWEL | PH_VOICED);
    Frame frame = makeFrame(vowel, 441);
    frame.noiseAmp = 0.0f;
    auto synthesizer = makeSynthesizer(441);
    // The order matters: the noise is zeroed before this call, so it starts and ends at 0, while
    // the voicing target is zeroed after it, so the voice would have a glide from 1 down to 0 if
    // the target did not cut it off.
    startAt(*synthesizer, frame);
    frame.voicingAmp = 0.0f;  // the previous frame was fully voiced
    synthRenderFrame(*synthesizer, frame);
    for (float sample : rendered(*synthesizer)) ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(synthesizer->glottis.position, 0);
}

// With the cascade bypassed the samples are the voice itself: the first difference of the
// smooth pulse, or the square pulse over 45.
TEST(SynthRender, VoiceFollowsThePulseShapeOfTheSpan) {
    struct Case {
        int32_t flags;
        int32_t shape;
    };
    for (const Case& c : {Case{PH_VOWEL | PH_VOICED, GLOTTAL_SMOOTH}, Case{PH_NASAL | PH_VOICED, GLOTTAL_SQUARE},
                          Case{PH_FRICATIVE | PH_VOICED, GLOTTAL_SQUARE},
                          Case{PH_APPROXIMANT | PH_VOICED, GLOTTAL_SMOOTH}}) {
        SCOPED_TRACE(c.flags);
        Span span = makeSpan(c.flags);
        Frame frame = makeFrame(span, 441);
        bypassAll(frame);
        frame.noiseAmp = 0.0f;
        auto synthesizer = makeSynthesizer(441);
        // Has to follow bypassAll. Otherwise the bandwidths would glide from 130 towards -1, and
        // the values in between are no bypass, so the filters would colour the samples.
        startAt(*synthesizer, frame);
        synthRenderFrame(*synthesizer, frame);
        EXPECT_EQ(synthesizer->glottis.requestedShape, c.shape);
        EXPECT_EQ(synthesizer->glottis.shape, c.shape);

        // A second glottis run alongside. It keeps its default frequency, which must give the same
        // period as the frame's 220 Hz for the samples to agree.
        Glottis pulse;
        pulse.requestedShape = c.shape;
        float last = 0.0f;
        std::vector<float> samples = rendered(*synthesizer);
        for (size_t i = 0; i < samples.size(); ++i) {
            const float tick = glottisTick(pulse);
            // The smooth pulse is differenced in float, while the square one is divided in double
            // and then rounded. The comparison is exact, so the types matter as much as the
            // formula.
            const float voice = c.shape == GLOTTAL_SMOOTH ? tick - last : static_cast<float>(tick / 45.0);
            last = tick;
            ASSERT_EQ(samples[i], voice) << i;
        }
        if (c.shape == GLOTTAL_SQUARE) {
            EXPECT_EQ(samples[1], static_cast<float>(1.0 / 45.0));  // the plateau
        }
    }
}

// A nasal frame in the middle of a smooth period: the voice keeps the smooth pulse's
// difference until the period ends, then turns square.
TEST(SynthRender, ShapeChangesAtThePeriodStart) {
    Span vowel = makeSpan(PH_VOWEL | PH_VOICED);
    Span nasal = makeSpan(PH_NASAL | PH_VOICED);
    // The nasal takes over at sample 150, inside a period that covers positions 0 to 200. Samples
    // 150 to 200 are still smooth, and the last two of the 203 belong to the square period.
    Frame smooth = makeFrame(vowel, 150);
    bypassAll(smooth);
    smooth.noiseAmp = 0.0f;
    Frame square = makeFrame(nasal, 53);
    bypassAll(square);
    square.noiseAmp = 0.0f;
    auto synthesizer = makeSynthesizer(203);
    startAt(*synthesizer, smooth);
    synthRenderFrame(*synthesizer, smooth);
    synthRenderFrame(*synthesizer, square);
    std::vector<float> samples = rendered(*synthesizer);

    Glottis pulse;
    float last = 0.0f;
    // A period of periodSamples = 200 takes 201 ticks, because position 200 is still part of it.
    for (int i = 0; i < 201; ++i) {
        const float tick = glottisTick(pulse);
        ASSERT_EQ(samples[static_cast<size_t>(i)], tick - last) << i;
        last = tick;
    }
    EXPECT_EQ(samples[201], 0.0f);  // position 0 of the square period
    EXPECT_EQ(samples[202], static_cast<float>(1.0 / 45.0));
    EXPECT_EQ(synthesizer->glottis.shape, GLOTTAL_SQUARE);
}

TEST(SynthRender, NoiseIsScaledAndTheGainGlidesAcrossTheFrame) {
    Span unvoiced = makeSpan(0);
    Frame frame = makeFrame(unvoiced, 100);
    bypassAll(frame);
    frame.noiseAmp = 0.5f;
    auto synthesizer = makeSynthesizer(100);
    startAt(*synthesizer, frame);
    // Only the gain glides: it is i / 100, so sample 50 is scaled by 0.5 and sample 0 is silent.
    synthesizer->prevOutputGain = 0.0f;
    synthRenderFrame(*synthesizer, frame);

    Glottis noise;
    std::vector<float> samples = rendered(*synthesizer);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The product is rounded to float before the gain is applied and once more after it; a
        // single rounding at the end could differ in the last bit.
        const float x = static_cast<float>(glottisNoise(noise) * 0.5 * 0.005);
        const float gain = static_cast<float>(static_cast<double>(i) / 100.0);
        ASSERT_EQ(samples[i], static_cast<float>(static_cast<double>(x) * gain)) << i;
    }
}

TEST(SynthRender, NoiseIsDrawnOnEverySampleWhateverItsAmplitude) {
    Span vowel = makeSpan(PH_VOWEL | PH_VOICED);
    Span unvoiced = makeSpan(0);
    for (const Span* span : {&vowel, &unvoiced}) {
        Frame frame = makeFrame(*span, 441);
        frame.noiseAmp = 0.0f;
        auto synthesizer = makeSynthesizer(441);
        synthRenderFrame(*synthesizer, frame);
        std::minstd_rand engine;
        // 32 draws make one noise sample, so 441 samples move the engine by 14112 draws. As the
        // amplitude and the voicing don't change this, the engine's state depends on the sample
        // count alone.
        engine.discard(32 * 441);
        EXPECT_TRUE(synthesizer->glottis.noise == engine);
    }
}

// F4 and F5 hold the frame's values; the excitation enters F5 and leaves through F1.
TEST(SynthRender, CascadeRunsFromF5ToF1) {
    Span unvoiced = makeSpan(0);
    Frame frame = makeFrame(unvoiced, 441);
    // F5 would be bypassed with the default of -1, and its place in the chain could not be told.
    frame.bandwidth[4] = 300.0f;
    auto synthesizer = makeSynthesizer(441);
    startAt(*synthesizer, frame);
    synthRenderFrame(*synthesizer, frame);

    auto chain = [&](bool fromF5) {
        // New filters and new noise in each call, so both directions start from the same state and
        // get the same input.
        Resonator resonator[5];
        for (int k = 0; k < 5; ++k) resonatorSet(resonator[k], frame.formant[k], frame.bandwidth[k]);
        Glottis noise;
        std::vector<float> out;
        for (int i = 0; i < 441; ++i) {
            float y = static_cast<float>(glottisNoise(noise) * 1.0 * 0.005);
            // k = 0 picks index 4 when running from F5, and index 0 otherwise.
            for (int k = 0; k < 5; ++k) y = resonatorStep(resonator[fromF5 ? 4 - k : k], y);
            out.push_back(y);
        }
        return out;
    };
    EXPECT_EQ(rendered(*synthesizer), chain(true));
    // Fixed linear filters give the same result in either order on paper. The two chains differ
    // only through the rounding after each step, which is why the order has to be kept for
    // identical output.
    EXPECT_NE(rendered(*synthesizer), chain(false));
}

TEST(SynthRender, RefusesToWritePastTheBuffer) {
    Span vowel = makeSpan(PH_VOWEL | PH_VOICED);
    auto synthesizer = makeSynthesizer(440);
    EXPECT_THROW(synthRenderFrame(*synthesizer, makeFrame(vowel, 441)), InternalError);
    // One sample too many refuses the whole frame before it starts; the 440 that would fit are not
    // written either.
    EXPECT_EQ(synthesizer->renderedSamples, 0);
}

}  // namespace
}  // namespace varnelo
