#pragma once
// Loudness normalisation of the natural sound: ITU-R BS.1770 integrated loudness and true
// peak (4x oversampled), measured by libebur128.
#include <cstdint>

namespace varnelo {

inline constexpr double LOUDNESS_TARGET_LUFS = -16.0;
inline constexpr double LOUDNESS_TRUE_PEAK_DBFS = -1.0;

struct LoudnessFigures {
    double integrated = 0.0;  // LUFS; -HUGE_VAL for silence
    double truePeak = 0.0;    // linear, 1 is full scale
};

// Measures 44,100 Hz mono samples.
LoudnessFigures loudnessMeasure(const float* samples, int64_t count);
// The true peak of the stretches around the samples of at least floor (0 when there are
// none); count samples, stride apart (one channel of interleaved ones).
double loudnessTruePeakAbove(const float* samples, int64_t count, float floor, int stride = 1);
// What to divide the samples by so that they sing at LOUDNESS_TARGET_LUFS with a true peak
// no higher than LOUDNESS_TRUE_PEAK_DBFS; 0 (leave them) when they are silent. The figure
// is the same with any number of threads. Two channels (a stereo mix) come interleaved,
// count frames of them, measured together and each channel's true peak on its own.
float loudnessDivisor(const float* samples, int64_t count, int threads = 1, int channels = 1);

// The parts of a mix are balanced on a coarser reading of their loudness: the mean of every
// LOUDNESS_BALANCE_STEP samples, measured at 11,025 Hz, reads sung voices within a tenth of
// a dB of the full measurement at a quarter of its cost.
inline constexpr int LOUDNESS_BALANCE_STEP = 4;
// What to divide mono samples by so that their coarse loudness is LOUDNESS_TARGET_LUFS,
// with no true-peak ceiling (the mix they go into has its own); 0 when they are silent.
float loudnessBalanceDivisor(const float* samples, int64_t count);

}  // namespace varnelo
