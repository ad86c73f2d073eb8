/*
 * Checks a two-pole filter, both in its formulas and by what it does to a signal. resonatorSet
 * turns a centre frequency and a bandwidth into the coefficients a, b and c, and resonatorStep
 * returns a * x + b * y1 + c * y2 and then moves the last two outputs along. A bandwidth of
 * exactly -1 switches the filter to passing its input through.
 */
#include "synth/resonator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace varnelo {
namespace {

Resonator freshResonator() {
    Resonator resonator;
    resonatorSet(resonator, 0.0f, 0.0f);
    return resonator;
}

TEST(Resonator, SamplePeriodIsTheFloatNearestOneOver44100) {
    Resonator resonator;
    EXPECT_EQ(resonator.samplePeriod, static_cast<float>(1.0 / 44100.0));
    EXPECT_NEAR(resonator.samplePeriod, 2.2675737e-05, 1e-12);
    // No float lies closer to 1/44100.
    const double exact = 1.0 / 44100.0;
    // If neither the next float above nor the one below is closer, no other float can be.
    EXPECT_LE(std::fabs(resonator.samplePeriod - exact),
              std::fabs(std::nextafter(resonator.samplePeriod, 1.0f) - exact));
    EXPECT_LE(std::fabs(resonator.samplePeriod - exact),
              std::fabs(std::nextafter(resonator.samplePeriod, 0.0f) - exact));
}

TEST(Resonator, ZeroFrequencyAndBandwidthGiveAnInertFilter) {
    Resonator resonator = freshResonator();
    EXPECT_EQ(resonator.frequency, 0.0f);
    EXPECT_EQ(resonator.bandwidth, 0.0f);
    // The pole radius is exp(0) = 1 and the cosine is 1, so b = 2, c = -1 and a = 1 - 2 + 1 = 0.
    // With a at 0 and both memories empty, no input ever gets in.
    EXPECT_EQ(resonator.a, 0.0f);
    EXPECT_EQ(resonator.b, 2.0f);
    EXPECT_EQ(resonator.c, -1.0f);
    for (float x : {1.0f, -3.5f, 100.0f, 0.25f}) EXPECT_EQ(resonatorStep(resonator, x), 0.0f);
}

TEST(Resonator, BypassKeepsCoefficientsAndPassesInput) {
    Resonator resonator;
    resonatorSet(resonator, 700.0f, 130.0f);
    const float a = resonator.a, b = resonator.b, c = resonator.c;
    // Two steps fill the memories, so that the checks below show the bypass clearing them.
    resonatorStep(resonator, 1.0f);
    resonatorStep(resonator, 0.5f);
    ASSERT_NE(resonator.y1, 0.0f);

    resonatorSet(resonator, 500.0f, RESONATOR_BYPASS);
    EXPECT_EQ(resonator.frequency, 500.0f);
    EXPECT_EQ(resonator.bandwidth, -1.0f);
    EXPECT_EQ(resonator.a, a);
    EXPECT_EQ(resonator.b, b);
    EXPECT_EQ(resonator.c, c);
    for (float x : {0.75f, -2.0f, 0.0f}) {
        EXPECT_EQ(resonatorStep(resonator, x), x);
        EXPECT_EQ(resonator.y1, 0.0f);
        EXPECT_EQ(resonator.y2, 0.0f);
    }
    // Switched on again, it starts from rest with its old coefficients.
    resonatorSet(resonator, 700.0f, 130.0f);
    // With both memories at 0, an input of 1 gives a alone; anything left from before the bypass
    // would add to it.
    EXPECT_EQ(resonatorStep(resonator, 1.0f), a);
}

TEST(Resonator, CoefficientsFollowThePolePair) {
    Resonator resonator;
    resonatorSet(resonator, 500.0f, 100.0f);
    const double t = 1.0 / 44100.0;
    // About 0.9929 for 100 Hz, which puts c near -0.9859 and b near 1.9808.
    const double radius = std::exp(-M_PI * 100.0 * t);
    EXPECT_NEAR(resonator.c, -radius * radius, 1e-6);
    EXPECT_NEAR(resonator.b, 2.0 * radius * std::cos(2.0 * M_PI * 500.0 * t), 1e-6);
    // Formed from b and c as stored in float, which is why this comparison can be exact while the
    // two above need a tolerance.
    EXPECT_EQ(resonator.a, static_cast<float>((1.0 - resonator.b) - static_cast<double>(resonator.c)));
}

TEST(Resonator, PassesZeroHertzWithGainOne) {
    Resonator resonator;
    resonatorSet(resonator, 500.0f, 100.0f);
    float y = 0.0f;
    // A constant input settles at a / (1 - b - c), which is 1 by the choice of a. After 20000
    // samples the ringing has long died away and only rounding is left.
    for (int i = 0; i < 20000; ++i) y = resonatorStep(resonator, 1.0f);
    EXPECT_NEAR(y, 1.0f, 2e-5);
}

TEST(Resonator, ImpulseRingsAtItsCentreFrequencyAndDecaysWithItsBandwidth) {
    Resonator resonator;
    resonatorSet(resonator, 500.0f, 100.0f);
    std::vector<float> out;
    out.push_back(resonatorStep(resonator, 1.0f));
    for (int i = 1; i < 4410; ++i) out.push_back(resonatorStep(resonator, 0.0f));

    // Sign changes over the first 50 ms: 2 per cycle.
    int crossings = 0;
    for (size_t i = 1; i < 2205; ++i) {
        if ((out[i - 1] < 0.0f) != (out[i] < 0.0f)) ++crossings;
    }
    // 500 Hz makes 25 cycles and so about 50 crossings in 50 ms. One crossing more or less shifts
    // the result by 10 Hz, hence the tolerance.
    const double frequency = crossings / 2.0 / 0.05;
    EXPECT_NEAR(frequency, 500.0, 10.0);

    // One period (88.2 samples) later the envelope has fallen by exp(-pi B / F).
    double peakEarly = 0.0, peakLate = 0.0;
    // Each window is 89 samples long, enough to hold a full period, and the second starts 88
    // samples after the first. The expected ratio is exp(-0.628), about 0.53.
    for (size_t i = 200; i < 289; ++i) peakEarly = std::max(peakEarly, std::fabs(static_cast<double>(out[i])));
    for (size_t i = 288; i < 377; ++i) peakLate = std::max(peakLate, std::fabs(static_cast<double>(out[i])));
    EXPECT_NEAR(peakLate / peakEarly, std::exp(-M_PI * 100.0 / 500.0), 0.02);
}

TEST(Resonator, NegativeBandwidthOtherThanMinusOneIsNoBypass) {
    Resonator resonator;
    resonatorSet(resonator, 500.0f, -50.0f);
    // The exponent turns positive, so c is about -1.007 and the output grows instead of decaying.
    EXPECT_LT(resonator.c, -1.0f);  // pole radius above 1
    EXPECT_NE(resonatorStep(resonator, 1.0f), 1.0f);
    EXPECT_NE(resonator.y1, 0.0f);
}

TEST(Resonator, StepSumsInDoubleAndStoresFloat) {
    Resonator resonator;
    resonator.a = 0.1f;
    resonator.b = 1.7f;
    resonator.c = -0.8f;
    // Any value but -1 will do: the coefficients are set by hand, and the bandwidth only has to
    // keep the step from taking the bypass.
    resonator.bandwidth = 100.0f;
    resonator.y1 = 0.3f;
    resonator.y2 = -0.2f;
    // 0.2 + 0.51 + 0.16 = 0.87, rounded once at the end. Summing in float would round after each
    // term.
    const float expected = static_cast<float>(0.1f * 2.0 + 1.7f * static_cast<double>(0.3f) +
                                              -0.8f * static_cast<double>(-0.2f));
    EXPECT_EQ(resonatorStep(resonator, 2.0f), expected);
    EXPECT_EQ(resonator.y1, expected);
    EXPECT_EQ(resonator.y2, 0.3f);
}

}  // namespace
}  // namespace varnelo
