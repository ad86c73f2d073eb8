/*
 * Pins the state that synthCreate hands out before anything is rendered: filters without history,
 * previous values at zero and a noise generator that has not been drawn from.
 */
#include "synth/synthesizer.h"

#include <gtest/gtest.h>

namespace varnelo {
namespace {

TEST(Synthesizer, CreatesFiveInertResonatorsAndAFreshGlottis) {
    std::unique_ptr<Synthesizer> synthesizer = synthCreate();
    for (const Resonator& resonator : synthesizer->resonator) {
        EXPECT_EQ(resonator.samplePeriod, static_cast<float>(1.0 / 44100.0));
        EXPECT_EQ(resonator.frequency, 0.0f);
        EXPECT_EQ(resonator.bandwidth, 0.0f);
        // These fit a two-pole resonator of zero frequency and bandwidth: b is 2, c is -1, and a =
        // 1 - b - c comes to 0.
        EXPECT_EQ(resonator.a, 0.0f);
        EXPECT_EQ(resonator.b, 2.0f);
        EXPECT_EQ(resonator.c, -1.0f);
        EXPECT_EQ(resonator.y1, 0.0f);
        EXPECT_EQ(resonator.y2, 0.0f);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(synthesizer->prevFormant[k], 0.0f);
        EXPECT_EQ(synthesizer->prevBandwidth[k], 0.0f);
    }
    EXPECT_EQ(synthesizer->prevVoicingAmp, 0.0f);
    EXPECT_EQ(synthesizer->prevNoiseAmp, 0.0f);
    EXPECT_EQ(synthesizer->prevOutputGain, 0.0f);
    EXPECT_EQ(synthesizer->renderedSamples, 0);
    EXPECT_EQ(synthesizer->glottis.periodSamples, -1);
    EXPECT_EQ(synthesizer->glottis.frequency, 220.0f);
    // Engines compare equal when their states do, so this fixes the default seed and shows that no
    // number was taken.
    EXPECT_TRUE(synthesizer->glottis.noise == std::minstd_rand());
}

}  // namespace
}  // namespace varnelo
