#pragma once
// Glottal source and noise. The pulse rises as a raised cosine over riseSamples, falls as a
// quarter cosine over fallSamples and stays closed for the rest of its period of N + 1
// samples; the square shape is 1 wherever the smooth pulse is above 0. The noise is the
// first difference of the mean of 32 uniform draws, scaled by 20.
#include <cstdint>
#include <random>

namespace varnelo {

inline constexpr int32_t GLOTTAL_SMOOTH = 0;
inline constexpr int32_t GLOTTAL_SQUARE = 1;
inline constexpr int NOISE_DRAWS = 32;

struct Glottis {
    float riseFraction = 0.7f;
    float closedFraction = 0.25f;
    int32_t periodSamples = -1;
    int32_t position = 0;
    int32_t riseSamples = 0;
    int32_t fallSamples = 0;
    float frequency = 220.0f;
    float lastOutput = 0.0f;
    float noiseLast = 0.0f;
    int32_t shape = GLOTTAL_SMOOTH;
    int32_t requestedShape = GLOTTAL_SMOOTH;
    std::minstd_rand noise;  // default-seeded: every run draws the same sequence
};

float glottisTick(Glottis& glottis);
// The start of a period: N, its phases and its shape from the pitch and shape requested.
void glottisStartPeriod(Glottis& glottis);
// The smooth pulse at position p of a period with these phases (0 in the closed phase,
// and over a period too short to shape).
float glottisPulseValue(int32_t p, int32_t riseSamples, int32_t fallSamples);
float glottisNoise(Glottis& glottis);

}  // namespace varnelo
