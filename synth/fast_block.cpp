/*
 * Turns one block of the render plan into filter-ready data, frame by frame, in the buffers of a
 * reused slot. The noise averages for the whole block come first, then each frame gets its gain
 * and excitation, and its resonators take either one set of coefficients or one per sample. The
 * glottis and the coefficient cache live for one block and carry their state from frame to frame,
 * so frames must be handled in order. Blocks share only what the plan and the pulse tables hold,
 * and a repeated glide passes between them through its run's atomic state.
 */
#include "synth/fast_block.h"

#include <algorithm>
#include <limits>

#include "synth/noise_block.h"
#include "synth/render.h"
#include "synth/sample_kernels.h"

namespace varnelo {

namespace {

// The exponentials depend on the bandwidth alone, the cosine on the frequency alone, and
// equal inputs give equal values: each is recomputed only where its input changed.
class CoefficientCache {
public:
    explicit CoefficientCache(const float* samplePeriod) : samplePeriod_(samplePeriod) {
        // NaN compares unequal to everything, itself included, so the first get for each resonator
        // computes both of its parts.
        for (int k = 0; k < 3; ++k) {
            frequency_[k] = std::numeric_limits<float>::quiet_NaN();
            bandwidth_[k] = std::numeric_limits<float>::quiet_NaN();
        }
    }

    // Callers handle RESONATOR_BYPASS themselves and do not ask for its coefficients. When only
    // the frequency moves, as in a formant glide at constant bandwidth, the stored bandwidth terms
    // are reused and just the cosine and the final combination are computed.
    ResonatorCoefficients get(int k, float f, float bw) {
        const bool newBandwidth = bw != bandwidth_[k];
        const bool newFrequency = f != frequency_[k];
        if (newBandwidth) {
            terms_[k] = resonatorBandwidthTerms(samplePeriod_[k], bw);
            bandwidth_[k] = bw;
        }
        if (newFrequency) {
            cos_[k] = resonatorCosTerm(samplePeriod_[k], f);
            frequency_[k] = f;
        }
        if (newBandwidth || newFrequency) coefficients_[k] = resonatorCoefficientsFrom(cos_[k], terms_[k]);
        return coefficients_[k];
    }

private:
    const float* samplePeriod_;
    float frequency_[3], bandwidth_[3];
    double cos_[3] = {};
    ResonatorBandwidthTerms terms_[3];
    ResonatorCoefficients coefficients_[3];
};

// The noise is the first difference of per-sample averages, so the average before the
// block comes first.
void prepareNoise(const RenderPlan& plan, Block& block) {
    // Entry 0 belongs to the sample before the block and entry 1 to its first sample. A block
    // starting at sample 1000 therefore puts the average of sample 999 in entry 0; a block
    // starting at sample 0 has no such sample and takes noiseLastBefore from the plan.
    const int64_t first = block.range.firstSample;
    block.averages[0] = plan.noiseLastBefore;
    if (first > 0) {
        uint32_t state = noiseStateBefore(plan.noiseSeed, static_cast<uint64_t>(first - 1));
        block.averages[0] = noiseAverage(state);
    }
    float* averages = block.averages.data() + 1;
    if (plan.noiseShare) {
        plan.noiseShare->averages(plan.noiseSeed, static_cast<uint64_t>(first), block.range.sampleCount, averages);
    } else {
        noiseAverages(plan.noiseSeed, static_cast<uint64_t>(first), block.range.sampleCount, averages);
    }
}

// i / n for every sample of a frame of n samples, kept while frames keep their length.
const float* frameTimes(Block& block, int32_t count) {
    // Four samples give 0, 0.25, 0.5 and 0.75: the time never reaches 1, so a glide stops one step
    // short of its target. The returned pointer holds until a frame of another length rewrites the
    // buffer.
    if (block.timesCount != count) {
        block.times.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            block.times[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(i) / static_cast<double>(count));
        }
        block.timesCount = count;
    }
    return block.times.data();
}

// A value whose glide starts at its target holds it: prev + t (target - prev) is then the
// target on every sample.
void fillGlide(float* out, float from, float to, const float* times, int32_t count) {
    if (from == to) {
        std::fill_n(out, count, to);
    } else {
        samplesGlide(from, to, times, count, out);
    }
}

// The frame's gain and excitation: noise term plus voiced source.
void prepareSource(Block& block, GlottisRunner& glottis, const Frame& frame, const GlideStart& start, const float* times,
                   FramePlan& plan) {
    const int32_t count = frame.sampleCount;
    const size_t base = static_cast<size_t>(plan.offset);
    plan.gain = frame.outputGain;
    plan.gainGlides = start.outputGain != frame.outputGain;
    if (plan.gainGlides) samplesGlide(start.outputGain, frame.outputGain, times, count, block.gain.data() + base);
    // Null tells samplesExcitation that the noise amplitude is constant, and it then uses
    // frame.noiseAmp; the buffer is filled only for a glide.
    const float* noiseAmp = nullptr;
    if (start.noiseAmp != frame.noiseAmp) {
        samplesGlide(start.noiseAmp, frame.noiseAmp, times, count, block.noiseAmp.data() + base);
        noiseAmp = block.noiseAmp.data() + base;
    }

    Glottis& g = glottis.glottis();
    // The frame's pitch and shape have to be in the glottis before fastVoiceFrame runs, since they
    // are not passed to it.
    g.frequency = frame.pitch;
    g.requestedShape = synthFrameShape(frame);
    const float* voice = nullptr;
    if (!synthFrameVoiceless(frame)) {
        // The same stretch of the buffer first holds the voicing amplitude and is then overwritten
        // in place with the voiced source.
        fillGlide(block.voice.data() + base, start.voicingAmp, frame.voicingAmp, times, count);
        fastVoiceFrame(glottis, block.voice.data() + base, count);
        voice = block.voice.data() + base;
    }
    // The averages are shifted by one entry, so the pointer at base starts with the average just
    // before the frame's first sample, which the first difference needs.
    samplesExcitation(block.averages.data() + base, noiseAmp, frame.noiseAmp, voice, count, block.excitation.data() + base);
}

// The frequency and bandwidth are recorded even for a bypassed resonator, but its last
// coefficients stay those of the latest sample that was filtered. Bit k of the mask marks
// resonator k, so F2 (k = 1) sets the value 2.
void prepareSteady(Block& block, CoefficientCache& cache, const Frame& frame, FramePlan& plan) {
    for (int k = 0; k < 3; ++k) {
        const float f = frame.formant[k];
        const float bw = frame.bandwidth[k];
        block.lastFrequency[k] = f;
        block.lastBandwidth[k] = bw;
        if (bw == RESONATOR_BYPASS) {
            plan.bypass |= static_cast<uint8_t>(1u << k);
            continue;
        }
        plan.steadyCoefficients[k] = cache.get(k, f, bw);
        block.hasCoefficients[k] = true;
        block.lastCoefficients[k] = plan.steadyCoefficients[k];
    }
}

// A glide the song repeats, already made by some block: read in place.
void takeGlideRun(Block& block, const GlideRun& run, int k, uint8_t* bypass, FramePlan& plan) {
    plan.a[k] = run.a;
    plan.b[k] = run.b;
    plan.c[k] = run.c;
    // The list is empty when the run has no bypass, and the loop then does nothing. The bits are
    // merged with OR because the other two resonators share the same bytes.
    for (size_t i = 0; i < run.bypassed.size(); ++i) bypass[i] |= static_cast<uint8_t>(run.bypassed[i] << k);
    if (run.hasCoefficients) {
        block.hasCoefficients[k] = true;
        block.lastCoefficients[k] = run.lastCoefficients;
    }
    block.lastFrequency[k] = run.lastFrequency;
    block.lastBandwidth[k] = run.lastBandwidth;
}

// The first block to make a repeated glide keeps it for the others.
void keepGlideRun(const Block& block, const FramePlan& framePlan, int k, const uint8_t* bypass, bool made,
                  const ResonatorCoefficients& last, GlideRun& run) {
    const int32_t count = framePlan.count;
    std::copy_n(framePlan.a[k], count, run.a);
    std::copy_n(framePlan.b[k], count, run.b);
    std::copy_n(framePlan.c[k], count, run.c);
    bool anyBypass = false;
    // Shifting by k picks out this resonator's bit; the bytes may already carry bits of the ones
    // handled before it.
    for (int32_t i = 0; i < count; ++i) anyBypass = anyBypass || ((bypass[i] >> k) & 1u);
    if (anyBypass) {
        run.bypassed.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) run.bypassed[static_cast<size_t>(i)] = (bypass[i] >> k) & 1u;
    }
    run.hasCoefficients = made;
    run.lastCoefficients = last;
    run.lastFrequency = block.lastFrequency[k];
    run.lastBandwidth = block.lastBandwidth[k];
    // This must be the last write. The release store pairs with the acquire load in prepareGlide,
    // so a thread that sees READY also sees everything copied above.
    run.state.store(GlideRun::READY, std::memory_order_release);
}

// One resonator's glide across the frame: its two values for every sample first, then the
// coefficients where they changed.
void prepareGlide(const RenderPlan& plan, Block& block, CoefficientCache& cache, int32_t j, int k, const Frame& frame,
                  const GlideStart& start, const float* times, uint8_t* bypass, FramePlan& framePlan) {
    const int32_t count = frame.sampleCount;
    const size_t base = static_cast<size_t>(framePlan.offset);
    // Three entries per frame: frame 10 with k = 2 reads entry 32. A negative index means that the
    // glide has no shared run.
    const int32_t runIndex = plan.glideRunOf[static_cast<size_t>(j) * 3 + static_cast<size_t>(k)];
    GlideRun* run = runIndex >= 0 ? &plan.glideRuns[static_cast<size_t>(runIndex)] : nullptr;
    if (run != nullptr && run->state.load(std::memory_order_acquire) == GlideRun::READY) {
        takeGlideRun(block, *run, k, bypass, framePlan);
        return;
    }
    int expected = GlideRun::EMPTY;
    // Only the thread that moves the state from EMPTY to MAKING fills the run. A thread that finds
    // it already being made does not wait, but computes the same glide into its own block's
    // buffers.
    const bool keep = run != nullptr && run->state.compare_exchange_strong(expected, GlideRun::MAKING);

    float* a = block.a[k].data() + base;
    float* b = block.b[k].data() + base;
    float* c = block.c[k].data() + base;
    framePlan.a[k] = a;
    framePlan.b[k] = b;
    framePlan.c[k] = c;
    float* frequencies = block.glideFrequency.data();
    float* bandwidths = block.glideBandwidth.data();
    fillGlide(frequencies, start.formant[k], frame.formant[k], times, count);
    fillGlide(bandwidths, start.bandwidth[k], frame.bandwidth[k], times, count);
    bool made = false;
    ResonatorCoefficients last;
    for (int32_t i = 0; i < count; ++i) {
        const float bw = bandwidths[i];
        // Tested on each sample because a gliding bandwidth can equal the marker on some samples
        // only: a glide that leaves RESONATOR_BYPASS still has it at time 0. No coefficients are
        // written there, so the bypass bit must be checked before a, b and c are read.
        if (bw == RESONATOR_BYPASS) {
            bypass[i] |= static_cast<uint8_t>(1u << k);
            continue;
        }
        const ResonatorCoefficients coefficients = cache.get(k, frequencies[i], bw);
        a[i] = coefficients.a;
        b[i] = coefficients.b;
        c[i] = coefficients.c;
        made = true;
        last = coefficients;
    }
    if (made) {
        block.hasCoefficients[k] = true;
        block.lastCoefficients[k] = last;
    }
    // The value of the last sample, not the target: 500 to 600 over 4 samples ends at 575. The
    // index needs count > 0, which the caller ensures by skipping empty frames.
    block.lastFrequency[k] = frequencies[count - 1];
    block.lastBandwidth[k] = bandwidths[count - 1];
    if (keep) keepGlideRun(block, framePlan, k, bypass, made, last, *run);
}

// F4 and F5 hold still over every frame.
void prepareUpperResonators(const RenderPlan& plan, const Frame& frame, FramePlan& framePlan) {
    for (int k = 0; k < 2; ++k) {
        framePlan.frequency[k] = frame.formant[3 + k];
        framePlan.bandwidth[k] = frame.bandwidth[3 + k];
        // A bypassed resonator keeps its default coefficients; the stored bandwidth, not a mask
        // bit, tells the cascade to pass it by.
        if (framePlan.bandwidth[k] != RESONATOR_BYPASS) {
            framePlan.coefficients[k] =
                resonatorCoefficients(plan.samplePeriod[3 + k], framePlan.frequency[k], framePlan.bandwidth[k]);
        }
    }
}

void resizeFor(Block& block, size_t size) {
    block.gain.resize(size);
    block.voice.resize(size);
    block.noiseAmp.resize(size);
    block.averages.resize(size + 1);
    block.excitation.resize(size);
    block.bypass.resize(size);
    for (int k = 0; k < 3; ++k) {
        block.a[k].resize(size);
        block.b[k].resize(size);
        block.c[k].resize(size);
        // The slot's previous block may have left this set, and its coefficients would then be
        // taken for this block's.
        block.hasCoefficients[k] = false;
    }
}

}  // namespace

void Block::reserve(size_t samples, size_t frameSamples) {
    // Room for one plan per 64 samples and 16 more, so 6400 samples reserve 116; a block with more
    // frames than that makes the vector grow.
    plans.reserve(samples / 64 + 16);
    for (SampleBuffer* buffer : {&gain, &voice, &noiseAmp, &excitation}) buffer->reserve(samples);
    averages.reserve(samples + 1);
    for (int k = 0; k < 3; ++k) {
        a[k].reserve(samples);
        b[k].reserve(samples);
        c[k].reserve(samples);
    }
    bypass.reserve(samples);
    glideFrequency.reserve(frameSamples);
    glideBandwidth.reserve(frameSamples);
    times.reserve(frameSamples);
}

void fastPrepareBlock(const RenderPlan& plan, PulseTables& pulses, int64_t index, Block& block) {
    const BlockRange& range = plan.blocks[static_cast<size_t>(index)];
    block.range = range;
    resizeFor(block, static_cast<size_t>(range.sampleCount));
    prepareNoise(plan, block);

    // A copy of the state planned for the block's start, so the plan stays unchanged and the block
    // needs no earlier block to be prepared first.
    Glottis g = plan.glottisAtBlock[static_cast<size_t>(index)];
    GlottisRunner glottis(g, pulses);
    CoefficientCache cache(plan.samplePeriod);

    block.plans.clear();
    int64_t offset = 0;
    for (int32_t j = range.firstFrame; j < range.endFrame; ++j) {
        const Frame& frame = *growGet(plan.frames, j);
        const GlideStart start = fastGlideStart(plan, j);
        const int32_t count = frame.sampleCount;
        FramePlan framePlan;
        // Frames lie end to end in the block's buffers: lengths of 100 and 50 start at 0 and 100.
        // Their sum must not exceed range.sampleCount, which sized the buffers.
        framePlan.offset = offset;
        framePlan.count = count;
        prepareUpperResonators(plan, frame, framePlan);
        const float* times = frameTimes(block, count);
        prepareSource(block, glottis, frame, start, times, framePlan);

        bool steady = true;
        for (int k = 0; k < 3; ++k) {
            // Exact comparison: the smallest difference in a frequency or bandwidth of F1 to F3
            // makes the frame a gliding one. Gain and amplitudes do not count here, as
            // prepareSource handles their glides.
            steady = steady && start.formant[k] == frame.formant[k] && start.bandwidth[k] == frame.bandwidth[k];
        }
        framePlan.steady = steady && count > 0;
        if (count == 0) {
            // Nothing is filtered; the resonators keep what they had.
        } else if (steady) {
            prepareSteady(block, cache, frame, framePlan);
        } else {
            block.glideFrequency.resize(static_cast<size_t>(count));
            block.glideBandwidth.resize(static_cast<size_t>(count));
            uint8_t* bypass = block.bypass.data() + offset;
            // The slot still holds an earlier block's bits, and prepareGlide only adds bits, so
            // they are cleared once before the three resonators.
            std::fill_n(bypass, count, uint8_t{0});
            for (int k = 0; k < 3; ++k) prepareGlide(plan, block, cache, j, k, frame, start, times, bypass, framePlan);
            // Any resonator bypassed on some sample sends the frame down the general path.
            for (int32_t i = 0; i < count; ++i) framePlan.bypass |= bypass[i];
        }
        block.plans.push_back(framePlan);
        offset += count;
    }
}

}  // namespace varnelo
