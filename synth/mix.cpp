/*
 * Sums separately sung parts into one mono or interleaved stereo signal and works out the divisors
 * for its input and output levels. Gains and pan positions become one factor per part and channel,
 * made once per call and then only read by the loops over frames. Threads write disjoint stretches
 * of the output, addressed by absolute frame, so they need no locking. The divisors are returned
 * for the caller to apply; the parts' samples are never changed here.
 */
#include "synth/mix.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include "driver/diagnostics.h"
#include "synth/loudness.h"
#include "synth/render_all.h"

namespace varnelo {

double mixEmphasisGain() { return std::pow(10.0, MIX_EMPHASIS_DB / 20.0); }

std::vector<double> mixPanPositions(size_t count, std::optional<size_t> emphasized) {
    std::vector<double> positions(count, 0.0);
    auto spread = [](size_t index, size_t of) {
        return of < 2 ? 0.0
                      : -MIX_FIELD_WIDTH + 2.0 * MIX_FIELD_WIDTH * static_cast<double>(index) / static_cast<double>(of - 1);
    };
    // An index past the last part counts as no emphasis; three parts then stand at -0.8, 0 and
    // 0.8.
    if (!emphasized || *emphasized >= count) {
        for (size_t i = 0; i < count; ++i) positions[i] = spread(i, count);
        return positions;
    }
    // With four parts and part 1 emphasized, parts 0, 2 and 3 get -0.8, -0.4 and 0.8, and part 1
    // keeps its initial 0. With a single other part right is 0, but k never reaches the branch
    // that divides by it.
    const size_t others = count - 1;
    const size_t left = (others + 1) / 2;
    const size_t right = others - left;
    size_t k = 0;  // the place among the others
    for (size_t i = 0; i < count; ++i) {
        if (i == *emphasized) continue;
        if (k < left) {
            positions[i] = -MIX_FIELD_WIDTH * static_cast<double>(left - k) / static_cast<double>(left);
        } else {
            positions[i] = MIX_FIELD_WIDTH * static_cast<double>(k - left + 1) / static_cast<double>(right);
        }
        ++k;
    }
    return positions;
}

void mixPanGains(double pan, double& left, double& right) {
    // The clamp keeps the angle within a quarter turn, where neither gain goes negative.
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
    left = std::cos(angle);
    right = std::sin(angle);
}

namespace {

// Each part's factor in each channel: its gain, times its pan gain in stereo.
struct MixFactors {
    std::vector<double> left;
    std::vector<double> right;
};

MixFactors mixFactors(const std::vector<MixPart>& parts, int channels) {
    if (channels != 1 && channels != 2) internalError("mix", "channels is 1 or 2");
    MixFactors factors;
    for (const MixPart& part : parts) {
        // In mono these values stand: the left factor is the bare gain and pan is ignored.
        double left = 1.0;
        double right = 0.0;
        if (channels == 2) mixPanGains(part.pan, left, right);
        factors.left.push_back(part.gain * left);
        factors.right.push_back(part.gain * right);
    }
    return factors;
}

void mixStretch(const std::vector<MixPart>& parts, const MixFactors& factors, int channels, int64_t begin,
                int64_t end, float* out) noexcept {
    const size_t count = parts.size();
    if (channels == 1) {
        for (int64_t f = begin; f < end; ++f) {
            double sum = 0.0;
            for (size_t p = 0; p < count; ++p) {
                if (f < parts[p].count) sum += factors.left[p] * static_cast<double>(parts[p].samples[f]);
            }
            out[f] = static_cast<float>(sum);
        }
        return;
    }
    for (int64_t f = begin; f < end; ++f) {
        double sumLeft = 0.0;
        double sumRight = 0.0;
        for (size_t p = 0; p < count; ++p) {
            if (f >= parts[p].count) continue;
            const auto sample = static_cast<double>(parts[p].samples[f]);
            sumLeft += factors.left[p] * sample;
            sumRight += factors.right[p] * sample;
        }
        out[2 * f] = static_cast<float>(sumLeft);
        out[2 * f + 1] = static_cast<float>(sumRight);
    }
}

}  // namespace

void mixParts(const std::vector<MixPart>& parts, int channels, int64_t begin, int64_t end, float* out) {
    mixStretch(parts, mixFactors(parts, channels), channels, begin, end, out);
}

void mixPartsThreaded(const std::vector<MixPart>& parts, int channels, int64_t frames, float* out, int threads) {
    const MixFactors factors = mixFactors(parts, channels);
    // Stretches of at least 64 Ki frames, one a thread.
    const int64_t workers = std::clamp<int64_t>(threads, 1, std::max<int64_t>(1, frames / 65536));
    // Rounded up so that no frame is left over: 200,000 frames on 4 threads make 3 workers with
    // shares of 66,667, the last cut to 66,666.
    const int64_t share = (frames + workers - 1) / workers;
    std::vector<std::thread> helpers;
    for (int64_t w = 1; w < workers; ++w) {
        const int64_t begin = std::min(frames, w * share);
        const int64_t end = std::min(frames, begin + share);
        try {
            // begin and end are copied because they die with this turn of the loop; what is
            // captured by reference outlives the helpers, which are joined below.
            helpers.emplace_back([&, begin, end] { mixStretch(parts, factors, channels, begin, end, out); });
        } catch (const std::system_error&) {
            mixStretch(parts, factors, channels, begin, end, out);
        }
    }
    mixStretch(parts, factors, channels, 0, std::min(frames, share), out);
    for (std::thread& helper : helpers) helper.join();
}

float mixBalanceDivisor(const float* samples, int64_t count, Sound sound) {
    return sound == Sound::natural ? loudnessBalanceDivisor(samples, count) : normalizePeak(samples, count);
}

float mixDivisor(const float* mix, int64_t frames, int channels, float partsPeak, Sound sound, int threads) {
    const float divisor = sound == Sound::natural ? loudnessDivisor(mix, frames, threads, channels)
                                                  : normalizePeak(mix, frames * channels);
    // The larger divisor is the quieter one, so it meets both limits. Where parts cancel to a
    // silent mix, its 0 gives way to the limit set by the parts.
    return std::max(divisor, peakDivisor(partsPeak));
}

}  // namespace varnelo
