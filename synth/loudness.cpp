#include "synth/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/portable_math.h"
#include "driver/diagnostics.h"

namespace varnelo {

namespace {

struct MeterCloser {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

}  // namespace

namespace {

using Meter = std::unique_ptr<ebur128_state, MeterCloser>;

Meter meterNew(int mode, int channels = 1, unsigned long rate = 44100) {
    Meter meter(ebur128_init(static_cast<unsigned>(channels), rate, mode));
    if (!meter) internalError("loudness", "ebur128_init");
    return meter;
}

// Adds count frames of channels interleaved samples.
void meterAdd(ebur128_state* meter, const float* samples, int64_t count, int channels = 1) {
    constexpr int64_t CHUNK = 1 << 16;
    for (int64_t at = 0; at < count; at += CHUNK) {
        const int64_t n = std::min(CHUNK, count - at);
        if (ebur128_add_frames_float(meter, samples + at * channels, static_cast<size_t>(n)) != EBUR128_SUCCESS) {
            internalError("loudness", "ebur128_add_frames_float");
        }
    }
}

double meterIntegrated(ebur128_state* meter) {
    double integrated = 0.0;
    if (ebur128_loudness_global(meter, &integrated) != EBUR128_SUCCESS) internalError("loudness", "ebur128_loudness_global");
    return integrated;
}

// The meter's logarithms are the platform's own: its figures are rounded to steps far above
// their last bits, so every platform takes the same gain.
double loudnessRounded(double integrated) { return std::round(integrated * 1e4) / 1e4; }

double meterTruePeak(ebur128_state* meter) {
    double peak = 0.0;
    if (ebur128_true_peak(meter, 0, &peak) != EBUR128_SUCCESS) internalError("loudness", "ebur128_true_peak");
    return peak;
}

// Around every sample of at least floor, this many samples either side reach the true-peak
// meter's interpolation filter; between two stretches it sees this many zeros.
constexpr int64_t PEAK_MARGIN = 64;
// The samples the true peak is looked for around: 3 dB below the ceiling. Between samples a
// signal rises that far only with strong content near half the sample rate, which the
// voice has none of (its 5-10 kHz band is 30 dB below the whole).
constexpr double PEAK_FLOOR = 0.7071;

}  // namespace

LoudnessFigures loudnessMeasure(const float* samples, int64_t count) {
    Meter meter = meterNew(EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    meterAdd(meter.get(), samples, count);
    return {meterIntegrated(meter.get()), meterTruePeak(meter.get())};
}

double loudnessTruePeakAbove(const float* samples, int64_t count, float floor, int stride) {
    // An interpolated value is a sum of the neighbours' samples weighted by the filter: only
    // near loud samples can it reach the ceiling. The meter measures those stretches alone,
    // each after zeros, which are no louder than the stretch's own quiet edges.
    Meter meter = meterNew(EBUR128_MODE_TRUE_PEAK);
    const float zeros[PEAK_MARGIN] = {};
    const auto sample = [&](int64_t i) { return samples[i * stride]; };
    std::vector<float> stretch;  // a channel's stretch, gathered
    int64_t i = 0;
    bool any = false;
    while (i < count) {
        if (!(std::fabs(sample(i)) >= floor)) {
            ++i;
            continue;
        }
        const int64_t begin = std::max<int64_t>(0, i - PEAK_MARGIN);
        int64_t end = std::min(count, i + PEAK_MARGIN + 1);
        int64_t j = i + 1;
        while (j < end) {
            if (std::fabs(sample(j)) >= floor) end = std::min(count, j + PEAK_MARGIN + 1);
            ++j;
        }
        meterAdd(meter.get(), zeros, PEAK_MARGIN);
        if (stride == 1) {
            meterAdd(meter.get(), samples + begin, end - begin);
        } else {
            stretch.resize(static_cast<size_t>(end - begin));
            for (int64_t k = begin; k < end; ++k) stretch[static_cast<size_t>(k - begin)] = sample(k);
            meterAdd(meter.get(), stretch.data(), end - begin);
        }
        any = true;
        i = end;
    }
    if (!any) return 0.0;
    meterAdd(meter.get(), zeros, PEAK_MARGIN);
    return meterTruePeak(meter.get());
}

float loudnessDivisor(const float* samples, int64_t count, int threads, int channels) {
    // The two halves are measured apart, on two threads where there are two, and their
    // gating blocks pooled: whatever the threads, the same figure.
    const int64_t half = count / 2;
    Meter first = meterNew(EBUR128_MODE_I, channels);
    Meter second = meterNew(EBUR128_MODE_I, channels);
    std::thread worker;
    if (threads >= 2) {
        try {
            worker = std::thread([&] { meterAdd(second.get(), samples + half * channels, count - half, channels); });
        } catch (const std::system_error&) {
        }
    }
    meterAdd(first.get(), samples, half, channels);
    if (worker.joinable()) {
        worker.join();
    } else {
        meterAdd(second.get(), samples + half * channels, count - half, channels);
    }
    ebur128_state* meters[2] = {first.get(), second.get()};
    double integrated = 0.0;
    if (ebur128_loudness_global_multiple(meters, 2, &integrated) != EBUR128_SUCCESS) {
        internalError("loudness", "ebur128_loudness_global_multiple");
    }
    if (!std::isfinite(integrated)) return 0.0f;
    integrated = loudnessRounded(integrated);
    double gain = mathPow(10.0, (LOUDNESS_TARGET_LUFS - integrated) / 20.0);
    const double ceiling = mathPow(10.0, LOUDNESS_TRUE_PEAK_DBFS / 20.0);
    const auto floor = static_cast<float>(ceiling / gain * PEAK_FLOOR);
    double truePeak = 0.0;
    for (int c = 0; c < channels; ++c) {
        truePeak = std::max(truePeak, loudnessTruePeakAbove(samples + c, count, floor, channels));
    }
    truePeak = std::round(truePeak * 1e6) / 1e6;
    if (gain * truePeak > ceiling) gain = ceiling / truePeak;
    return static_cast<float>(1.0 / gain);
}

float loudnessBalanceDivisor(const float* samples, int64_t count) {
    constexpr int64_t STEP = LOUDNESS_BALANCE_STEP;
    static_assert(STEP == 4, "the mean below sums four samples");
    constexpr int64_t CHUNK = 1 << 14;  // coarse samples at a time
    Meter meter = meterNew(EBUR128_MODE_I, 1, 44100 / STEP);
    std::vector<float> coarse(static_cast<size_t>(CHUNK));
    const int64_t total = count / STEP;
    for (int64_t at = 0; at < total; at += CHUNK) {
        const int64_t n = std::min(CHUNK, total - at);
        const float* from = samples + at * STEP;
        for (int64_t i = 0; i < n; ++i) {
            const float* four = from + i * STEP;
            const double sum = (static_cast<double>(four[0]) + static_cast<double>(four[1])) +
                               (static_cast<double>(four[2]) + static_cast<double>(four[3]));
            coarse[static_cast<size_t>(i)] = static_cast<float>(sum * 0.25);
        }
        meterAdd(meter.get(), coarse.data(), n);
    }
    const double integrated = meterIntegrated(meter.get());
    if (!std::isfinite(integrated)) return 0.0f;
    return static_cast<float>(mathPow(10.0, (loudnessRounded(integrated) - LOUDNESS_TARGET_LUFS) / 20.0));
}

}  // namespace varnelo
