/*
 * Checks the glottal pulse and the noise one sample at a time. The tests set the frequency and the
 * requested shape on a Glottis, tick it, and read both the samples returned and the state left
 * behind. A tick takes up new settings when the position has passed the end of the period, so many
 * tests count ticks to land on a chosen position. The noise tests work on the random engine and
 * the last average kept in the same struct.
 */
#include "synth/glottis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "driver/diagnostics.h"

namespace varnelo {
namespace {

// Each tick moves the glottis on, so a second call goes on where the first stopped.
std::vector<float> ticks(Glottis& glottis, int count) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) out.push_back(glottisTick(glottis));
    return out;
}

TEST(Glottis, StartsWithTheDesignValues) {
    Glottis glottis;
    EXPECT_EQ(glottis.riseFraction, 0.7f);
    EXPECT_EQ(glottis.closedFraction, 0.25f);
    // With a period of -1, position 0 already lies past the end, so the first tick lays out a
    // period.
    EXPECT_EQ(glottis.periodSamples, -1);
    EXPECT_EQ(glottis.position, 0);
    EXPECT_EQ(glottis.frequency, 220.0f);
    EXPECT_EQ(glottis.lastOutput, 0.0f);
    EXPECT_EQ(glottis.noiseLast, 0.0f);
    EXPECT_EQ(glottis.shape, GLOTTAL_SMOOTH);
    EXPECT_EQ(glottis.requestedShape, GLOTTAL_SMOOTH);
}

// At 220 Hz, 44100 / 220 = 200.45 gives a period of 200. A quarter of it, 50, is closed, and the
// open 150 split into a rise of 104 and a fall of 46. At 440 Hz the open 75 give a rise of
// trunc(52.5) = 52 and a fall of 23.
TEST(Glottis, PeriodLayoutAt220And440Hz) {
    struct Case {
        float frequency;
        int32_t period, closed, rise, fall;
    };
    // rise at 220 Hz is trunc(150 * 0.699999988) = 104, not 105.
    for (const Case& c : {Case{220.0f, 200, 50, 104, 46}, Case{440.0f, 100, 25, 52, 23}}) {
        SCOPED_TRACE(c.frequency);
        Glottis glottis;
        glottis.frequency = c.frequency;
        EXPECT_EQ(glottisTick(glottis), 0.0f);  // position 0 of the first period
        EXPECT_EQ(glottis.periodSamples, c.period);
        EXPECT_EQ(glottis.riseSamples, c.rise);
        EXPECT_EQ(glottis.fallSamples, c.fall);
        EXPECT_EQ(c.period - glottis.riseSamples - glottis.fallSamples, c.closed);
        EXPECT_EQ(glottis.position, 1);

        // Positions 0 to N: the pulse repeats every N + 1 samples.
        std::vector<float> out = ticks(glottis, 2 * (c.period + 1));
        // The first tick was taken above, so its 0 is put back to make the index in out equal to
        // the position.
        out.insert(out.begin(), 0.0f);
        for (int p = 0; p <= c.period; ++p) EXPECT_EQ(out[static_cast<size_t>(p)], out[static_cast<size_t>(p + c.period + 1)]) << p;
        // The closed samples come last: 151 to 200 at 220 Hz.
        for (int p = c.rise + c.fall + 1; p <= c.period; ++p) EXPECT_EQ(out[static_cast<size_t>(p)], 0.0f) << p;
        for (int p = 1; p <= c.rise + c.fall; ++p) EXPECT_GT(out[static_cast<size_t>(p)], 0.0f) << p;
    }
}

TEST(Glottis, SmoothPulseValuesAt220Hz) {
    Glottis glottis;
    std::vector<float> out = ticks(glottis, 201);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], 0.000228, 5e-7);
    // The rise is half of 1 - cos(pi * p / rise), worked in double and rounded to float at the
    // end. The test compares exact floats, so a change of the pi constant or of the order of
    // rounding can fail it.
    EXPECT_EQ(out[1], static_cast<float>(0.5 * (1.0 - std::cos(3.1415926 / 104.0))));
    EXPECT_NEAR(out[104], 1.0, 1e-7);  // top of the rise
    EXPECT_GT(out[104], out[103]);
    EXPECT_LT(out[105], out[104]);  // the fall begins
    // The fall ends on cos(1.5707963), just above 0.
    EXPECT_NEAR(out[150], 2.68e-8, 1e-9);
    EXPECT_EQ(out[151], 0.0f);
    EXPECT_EQ(glottis.lastOutput, out[200]);
}

TEST(Glottis, SquarePulseIsOneWhereTheSmoothPulseIsOpen) {
    Glottis glottis;
    // Set before the first tick, which starts a period and so takes the shape up at once.
    glottis.requestedShape = GLOTTAL_SQUARE;
    std::vector<float> out = ticks(glottis, 201);
    EXPECT_EQ(glottis.shape, GLOTTAL_SQUARE);
    EXPECT_EQ(out[0], 0.0f);
    for (int p = 1; p <= 150; ++p) EXPECT_EQ(out[static_cast<size_t>(p)], 1.0f) << p;  // 150 included: 2.68e-8 > 0
    for (int p = 151; p <= 200; ++p) EXPECT_EQ(out[static_cast<size_t>(p)], 0.0f) << p;
}

TEST(Glottis, PitchAndShapeWaitForTheNextPeriod) {
    Glottis glottis;
    ticks(glottis, 10);
    glottis.frequency = 440.0f;
    glottis.requestedShape = GLOTTAL_SQUARE;
    std::vector<float> rest = ticks(glottis, 191);  // positions 10 to 200
    EXPECT_EQ(glottis.periodSamples, 200);
    EXPECT_EQ(glottis.shape, GLOTTAL_SMOOTH);
    // rest[94] is position 10 + 94 = 104, the top of the rise in the old 220 Hz layout and still
    // of the smooth shape.
    EXPECT_EQ(rest[94], static_cast<float>(0.5 * (1.0 - std::cos(104 * 3.1415926 / 104.0))));
    glottisTick(glottis);  // position 201: a new period
    EXPECT_EQ(glottis.periodSamples, 100);
    EXPECT_EQ(glottis.shape, GLOTTAL_SQUARE);
    EXPECT_EQ(glottis.position, 1);
}

TEST(Glottis, ZeroPitchWaitsAtThePeriodStart) {
    Glottis glottis;
    // Positions 0 to 200 are used up, so the next tick needs a new period, which a pitch of 0
    // can't give.
    std::vector<float> out = ticks(glottis, 201);
    glottis.frequency = 0.0f;
    // A marker that differs from the 0 returned, so a write to lastOutput would show.
    glottis.lastOutput = 0.5f;
    EXPECT_EQ(glottisTick(glottis), 0.0f);
    EXPECT_EQ(glottisTick(glottis), 0.0f);
    EXPECT_EQ(glottis.position, 201);
    EXPECT_EQ(glottis.periodSamples, 200);
    EXPECT_EQ(glottis.lastOutput, 0.5f);  // a call that returns at once changes nothing
    glottis.frequency = 220.0f;
    EXPECT_EQ(glottisTick(glottis), 0.0f);
    EXPECT_EQ(glottis.position, 1);
}

TEST(Glottis, NegativePitchFailsTheInternalCheck) {
    Glottis glottis;
    glottis.frequency = -1.0f;
    // The condition is compared as text, so rewording the check in the glottis fails this test
    // too.
    try {
        glottisTick(glottis);
        ADD_FAILURE() << "expected an internal error";
    } catch (const InternalError& error) {
        EXPECT_EQ(error.module(), "glottis");
        EXPECT_EQ(error.condition(), "glottis->frequency >= 0");
    }
}

// Pitches at and above half the sample rate leave no rise or no fall to shape; they once
// divided 0 by 0. Such periods are silent.
TEST(Glottis, PeriodsTooShortToShapeAreSilent) {
    struct Case {
        float frequency;
        int32_t period, rise, fall;
        bool silent;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // 22050 Hz gives the shortest period here that still sounds: 2 samples, none closed, rise
    // trunc(1.4) = 1 and fall 1. At 30000 Hz the period is trunc(1.47) = 1, whose rise is
    // trunc(0.7) = 0.
    for (const Case& c : {Case{22050.0f, 2, 1, 1, false}, Case{30000.0f, 1, 0, 1, true},
                          Case{44100.0f, 1, 0, 1, true}, Case{50000.0f, 0, 0, 0, true},
                          Case{infinity, 0, 0, 0, true}}) {
        SCOPED_TRACE(c.frequency);
        for (int32_t shape : {GLOTTAL_SMOOTH, GLOTTAL_SQUARE}) {
            Glottis glottis;
            glottis.frequency = c.frequency;
            glottis.requestedShape = shape;
            // Twelve ticks pass through several periods, as even the longest here repeats after 3
            // samples.
            std::vector<float> out = ticks(glottis, 12);
            EXPECT_EQ(glottis.periodSamples, c.period);
            EXPECT_EQ(glottis.riseSamples, c.rise);
            EXPECT_EQ(glottis.fallSamples, c.fall);
            for (float v : out) {
                EXPECT_TRUE(std::isfinite(v));
                if (c.silent) {
                    EXPECT_EQ(v, 0.0f);
                }
            }
        }
    }
}

// A pitch far below any note once gave a period beyond the 32-bit counter.
TEST(Glottis, TinyPitchKeepsThePeriodInRange) {
    Glottis glottis;
    glottis.frequency = 1e-30f;
    std::vector<float> out = ticks(glottis, 3);
    // A period ends once the position reaches N + 1. With N at INT32_MAX - 1 that is INT32_MAX,
    // which still fits the counter.
    EXPECT_EQ(glottis.periodSamples, INT32_MAX - 1);
    EXPECT_EQ(glottis.position, 3);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
}

TEST(Glottis, FirstNoiseIsTwentyTimesTheFirstAverage) {
    std::minstd_rand engine;
    float sum = 0.0f;
    for (int i = 0; i < 32; ++i) {
        // The engine gives at most 2147483646, which shifted by 16 is 32767, so t runs from 0 to 1
        // and each term from 1 down to -1.
        float t = static_cast<float>(static_cast<double>(engine() >> 16) / 32767.0);
        sum = static_cast<float>(sum + static_cast<double>(static_cast<float>(1.0 - 2.0 * t)));
    }
    const float average = static_cast<float>(sum / 32.0);

    Glottis glottis;
    EXPECT_EQ(glottisNoise(glottis), static_cast<float>(20.0 * average));
    EXPECT_EQ(glottis.noiseLast, average);
    // Engines are equal when their states are, so one draw more or less would fail here.
    EXPECT_EQ(glottis.noise, engine);  // exactly 32 draws
}

TEST(Glottis, NoiseStaysWithinFortyAndRepeatsFromRunToRun) {
    Glottis first;
    Glottis second;
    double sumSquares = 0.0;
    const int count = 200000;
    for (int i = 0; i < count; ++i) {
        const float a = glottisNoise(first);
        ASSERT_EQ(a, glottisNoise(second)) << i;
        ASSERT_LE(std::fabs(a), 40.0f);
        sumSquares += static_cast<double>(a) * a;
    }
    // This fits 20 times the difference of two successive averages: a uniform value in -1 to 1 has
    // a deviation of 0.577, the mean of 32 has 0.102, and 20 * 0.102 * sqrt(2) is about 2.89. The
    // same difference is at most 2, hence the bound of 40.
    EXPECT_NEAR(std::sqrt(sumSquares / count), 2.9, 0.15);
}

}  // namespace
}  // namespace varnelo
