/*
 * Turns a plan of frames into sound in blocks of whole frames. The layout comes first, then the
 * phase steps of both halves of the song; after that the plan is only read. Preparing a block
 * fills per-sample buffers with pulse, noise and amplitudes and makes the filter coefficients,
 * needing nothing from other blocks, so blocks can be prepared in any order. Filtering carries
 * state from one block to the next and has to follow the order of the song. Phrase starts reset
 * phase, noise history and filters alike, and the stages must agree on them.
 */
#include "synth/natural_block.h"

#include <algorithm>
#include <bit>

#include "synth/formulas.h"
#include "synth/natural_filter.h"
#include "synth/noise_block.h"
#include "synth/sample_kernels.h"

namespace varnelo {

namespace {

size_t at(int64_t i) { return static_cast<size_t>(i); }

const Frame& frameAt(const NaturalPlan& plan, int32_t j) { return *growGet(plan.frames, j); }
const Frame* frameBefore(const NaturalPlan& plan, int32_t j) { return j > 0 ? growGet(plan.frames, j - 1) : nullptr; }

// states[i] = the generator's state after i + 1 draws from before: eight lanes side by
// side, each 48271^8 ahead of the one eight samples before.
void noiseStates(uint32_t before, int64_t count, uint32_t* states) {
    constexpr int LANES = 8;
    uint32_t lane[LANES];
    uint32_t x = before;
    for (uint32_t& value : lane) {
        x = noiseMulMod(x, NOISE_MULTIPLIER);
        value = x;
    }
    // One multiplication by this moves a lane on by eight draws, so no lane waits for its
    // neighbour.
    const uint32_t stride = noisePowMod(NOISE_MULTIPLIER, LANES);
    int64_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        for (int l = 0; l < LANES; ++l) {
            states[i + l] = lane[l];
            lane[l] = noiseMulMod(lane[l], stride);
        }
    }
    // The lanes already hold the next eight states: for a count of 19, the loop writes 16 and
    // lanes 0 to 2 give the rest.
    for (int l = 0; i + l < count; ++l) states[i + l] = lane[l];
}

// The cascade's coefficients of one resonator, remembering the last formant and bandwidth
// they were made of: a value that holds keeps its cosine or its exponentials.
class CoefficientMaker {
public:
    NaturalCoefficients make(float formant, float bandwidth) {
        // Compared as bits, so a kept result comes from exactly the same input; even 0 and -0
        // count as different.
        const auto f = std::bit_cast<uint32_t>(formant);
        const auto b = std::bit_cast<uint32_t>(bandwidth);
        // The flag is needed because the initial 0 is also the bit pattern of a real value, 0.0f.
        // A new bandwidth leaves the cosine standing but forces the coefficients to be combined
        // again.
        if (!hasBandwidth_ || b != bandwidth_) {
            terms_ = resonatorBandwidthTerms(NATURAL_SAMPLE_PERIOD, bandwidth);
            bandwidth_ = b;
            hasBandwidth_ = true;
            hasCoefficients_ = false;
        }
        if (!hasFormant_ || f != formant_) {
            cosTerm_ = resonatorCosTerm(NATURAL_SAMPLE_PERIOD, formant);
            formant_ = f;
            hasFormant_ = true;
            hasCoefficients_ = false;
        }
        if (!hasCoefficients_) {
            const ResonatorCoefficients k = resonatorCoefficientsFrom(cosTerm_, terms_);
            coefficients_ = {k.a, k.b, k.c};
            hasCoefficients_ = true;
        }
        return coefficients_;
    }

private:
    uint32_t formant_ = 0, bandwidth_ = 0;
    bool hasFormant_ = false, hasBandwidth_ = false, hasCoefficients_ = false;
    double cosTerm_ = 0.0;
    ResonatorBandwidthTerms terms_;
    NaturalCoefficients coefficients_;
};

// The glide times i / n of a frame of n samples, kept while frames of that length follow.
const float* glideTimes(NaturalBlock& block, int32_t n) {
    // The times depend on n alone, so they stay valid across frames and blocks.
    if (block.timesCount != n) {
        for (int32_t i = 0; i < n; ++i) block.times[at(i)] = naturalFrameTime(i, n);
        block.timesCount = n;
    }
    return block.times.data();
}

}  // namespace

// Sets sizes, not just capacity, because naturalPrepareBlock writes by index and never grows a
// buffer.
void NaturalBlock::reserve(size_t samples, size_t updateCount, size_t frameSamples) {
    for (std::vector<float>* buffer : {&pulse, &voicing, &gain, &noise, &aspirationAmp, &fricationAmp}) {
        buffer->resize(samples);
    }
    aspiration.resize(samples);
    frication.resize(samples);
    states.resize(samples);
    update.resize(samples);
    updates.resize(updateCount);
    times.resize(frameSamples);
}

// Takes the largest need over the whole plan, so one NaturalBlock can serve any of its blocks in
// turn. The plan must be laid out first.
void NaturalBlock::reserveFor(const NaturalPlan& plan) {
    size_t samples = 0, updateCount = 0, frameSamples = 0;
    for (const NaturalBlockRange& block : plan.blocks) {
        samples = std::max(samples, at(block.sampleCount));
        updateCount = std::max(updateCount, at(plan.firstUpdate[at(block.endFrame)] - plan.firstUpdate[at(block.firstFrame)]));
    }
    for (size_t j = 0; j + 1 < plan.offsets.size(); ++j) {
        frameSamples = std::max(frameSamples, at(plan.offsets[j + 1] - plan.offsets[j]));
    }
    reserve(samples, updateCount, frameSamples);
}

// Builds running totals with one entry more than there are frames, so frame j spans offsets[j] to
// offsets[j + 1]: frames of 100, 0 and 250 samples give 0, 100, 100, 350.
void naturalPlanLayout(NaturalPlan& plan) {
    const int32_t count = plan.frames.size;
    plan.offsets.assign(at(count) + 1, 0);
    plan.firstUpdate.assign(at(count) + 1, 0);
    for (int32_t j = 0; j < count; ++j) {
        const Frame& frame = frameAt(plan, j);
        naturalCheckFrame(frame);
        plan.offsets[at(j) + 1] = plan.offsets[at(j)] + frame.sampleCount;
        // naturalSubsteps must equal the number of turns the substep loops below make, or steps
        // would land in another frame's entries.
        plan.firstUpdate[at(j) + 1] = plan.firstUpdate[at(j)] + naturalSubsteps(frame.sampleCount);
    }
    plan.phraseStart.assign(at(count), 0);
    for (const int32_t start : naturalPhraseStarts(plan.frames)) plan.phraseStart[at(start)] = 1;
    plan.steps.assign(at(plan.firstUpdate.back()), 0);
    plan.phaseAtFrame.assign(at(count), 0);
    plan.carried.assign(at(count), 0);
    // The halves meet at the first frame in the song's second half.
    const int64_t middle = plan.offsets.back() / 2;
    // Stays at count when no frame starts that late: frames at 0, 100 and 300 in a song of 1,000
    // samples leave everything in the first half.
    plan.halfFrame = count;
    for (int32_t j = 0; j < count; ++j) {
        if (plan.offsets[at(j)] >= middle) {
            plan.halfFrame = j;
            break;
        }
    }
    plan.blocks.clear();
    // A block takes frames until it is at least NATURAL_BLOCK_SAMPLES long, and so may run over by
    // part of its last frame. Were the limit 1,000, frames of 400 samples would go three to a
    // block.
    for (int32_t j = 0; j < count;) {
        NaturalBlockRange range;
        range.firstFrame = j;
        range.firstSample = plan.offsets[at(j)];
        while (j < count && (j == range.firstFrame || plan.offsets[at(j)] - range.firstSample < NATURAL_BLOCK_SAMPLES)) ++j;
        range.endFrame = j;
        range.sampleCount = plan.offsets[at(j)] - range.firstSample;
        plan.blocks.push_back(range);
    }
}

// Runs the phase over frames [first, end). A run from the middle can't know the phase it inherits,
// so it counts from 0 and marks its frames as carried up to the first phrase start. Such a run
// must begin at halfFrame, since phaseAtHalf is the only phase added later.
void naturalPlanSteps(NaturalPlan& plan, int32_t first, int32_t end) {
    uint32_t phase = 0;
    bool carried = first != 0;
    for (int32_t j = first; j < end; ++j) {
        if (plan.phraseStart[at(j)]) {
            phase = 0;
            carried = false;
        }
        plan.phaseAtFrame[at(j)] = phase;
        plan.carried[at(j)] = carried ? 1 : 0;
        const Frame& frame = frameAt(plan, j);
        const NaturalFrameSetup setup = naturalFrameSetup(frame, frameBefore(plan, j));
        const int32_t n = frame.sampleCount;
        int64_t update = plan.firstUpdate[at(j)];
        for (int32_t i = 0; i < n; i += NATURAL_SUBSTEP) {
            const uint32_t step = naturalStepAt(frame, setup, i, naturalFrameTime(i, n));
            plan.steps[at(update++)] = step;
            // The last substep may be short. The product wraps to the same phase as adding step
            // once per sample, which is what naturalPrepareBlock does.
            phase += step * static_cast<uint32_t>(std::min(NATURAL_SUBSTEP, n - i));  // wraps as the phase does
        }
    }
    if (first == 0 && end == plan.halfFrame) plan.phaseAtHalf = phase;
}

// Steps don't depend on the phase, so the missing start is simply added, modulo 2^32:
// 2,000,000,000 + 3,000,000,000 gives 705,032,704.
uint32_t naturalPhaseBefore(const NaturalPlan& plan, int32_t j) {
    return plan.phaseAtFrame[at(j)] + (plan.carried[at(j)] ? plan.phaseAtHalf : 0u);
}

void naturalPrepareBlock(const NaturalPlan& plan, int64_t index, NaturalBlock& block) {
    block.range = plan.blocks[at(index)];
    const NaturalBlockRange& range = block.range;
    const uint32_t before = naturalNoiseBefore(range.firstSample);
    noiseStates(before, range.sampleCount, block.states.data());
    noiseDrawValues(block.states.data(), range.sampleCount, block.noise.data());
    // The draw of the sample just before the block, made again from its state, so the noise
    // difference runs on across the block boundary.
    float previousNoise = range.firstSample > 0 ? noiseDrawValue(before >> 16) : 0.0f;

    const uint32_t closure = naturalClosure(plan.voice.openQuotient);
    const double perClosure = 1.0 / static_cast<double>(closure);
    uint32_t phase = naturalPhaseBefore(plan, range.firstFrame);
    CoefficientMaker makers[5];
    // Update numbers inside the block count from here.
    const int64_t firstUpdate = plan.firstUpdate[at(range.firstFrame)];
    for (int32_t j = range.firstFrame; j < range.endFrame; ++j) {
        const Frame& frame = frameAt(plan, j);
        const NaturalFrameSetup setup = naturalFrameSetup(frame, frameBefore(plan, j));
        const GlideFrom& from = setup.from;
        const int32_t n = frame.sampleCount;
        const size_t o = at(plan.offsets[at(j)] - range.firstSample);
        if (plan.phraseStart[at(j)]) {
            phase = 0;
            previousNoise = 0.0f;
        }
        const float* t = glideTimes(block, n);
        samplesGlide(from.voicingAmp, frame.voicingAmp, t, n, block.voicing.data() + o);
        samplesGlide(from.outputGain, frame.outputGain, t, n, block.gain.data() + o);
        samplesGlide(from.aspirationAmp, frame.aspirationAmp, t, n, block.aspirationAmp.data() + o);
        samplesGlide(from.noiseAmp, frame.noiseAmp, t, n, block.fricationAmp.data() + o);
        const float* noise = block.noise.data() + o;
        const float* aa = block.aspirationAmp.data() + o;
        const float* fa = block.fricationAmp.data() + o;
        double* aspiration = block.aspiration.data() + o;
        double* frication = block.frication.data() + o;
        // An empty frame must leave previousNoise alone: it has no draws, and noise[0] would
        // belong to the next frame.
        if (n > 0) {
            frication[0] = naturalFrication(noise[0], previousNoise, fa[0]);
            previousNoise = noise[n - 1];
        }
        for (int32_t i = 1; i < n; ++i) frication[i] = naturalFrication(noise[i], noise[i - 1], fa[i]);
        for (int32_t i = 0; i < n; ++i) aspiration[i] = naturalAspiration(noise[i], aa[i]);

        float* pulse = block.pulse.data() + o;
        int32_t* update = block.update.data() + o;
        const ShapeCoefficients& shape = *setup.shape;
        auto u = static_cast<int32_t>(plan.firstUpdate[at(j)] - firstUpdate);
        for (int32_t i = 0; i < n; i += NATURAL_SUBSTEP, ++u) {
            NaturalUpdate& coefficients = block.updates[at(u)];
            // The first update of a frame is always made afresh, as the entry before it belongs to
            // another frame or, at u = 0, doesn't exist. Later ones in a steady frame copy their
            // predecessor.
            if (i == 0 || !setup.steady) {
                for (int k = 0; k < 5; ++k) {
                    coefficients.cascade[k] = makers[k].make(naturalFormantAt(frame, setup, k, t[i]),
                                                             naturalBandwidthAt(frame, setup, k, t[i]));
                }
            } else {
                std::copy(std::begin(block.updates[at(u) - 1].cascade), std::end(block.updates[at(u) - 1].cascade),
                          coefficients.cascade);
            }
            coefficients.branch[0] = {shape.first.k.a, shape.first.k.b, shape.first.k.c};
            coefficients.branch[1] = {shape.second.k.a, shape.second.k.b, shape.second.k.c};
            coefficients.branchGain[0] = shape.first.gain;
            coefficients.branchGain[1] = shape.second.gain;
            coefficients.bypass = shape.bypass;
            // The very step naturalPlanSteps summed, so the phase here arrives at the value
            // planned for the next frame.
            const uint32_t step = plan.steps[at(firstUpdate + u)];
            const int32_t end = std::min(n, i + NATURAL_SUBSTEP);
            for (int32_t s = i; s < end; ++s) {
                pulse[s] = naturalPulse(phase, step, closure, perClosure);
                phase += step;  // wraps at the period's end
                update[s] = u;
            }
        }
    }
}

// Filters one prepared block into out, which points at the block's first sample. The same filters
// must be passed for successive blocks, as a phrase may run across their boundary.
void naturalFilterBlock(const NaturalPlan& plan, const NaturalBlock& block, NaturalFilters& filters, float* out) {
    const NaturalBlockRange& range = block.range;
    // Stretches of the block that no phrase start cuts, the filters at rest before each
    // phrase.
    int32_t j = range.firstFrame;
    while (j < range.endFrame) {
        if (plan.phraseStart[at(j)]) filters = NaturalFilters{};
        int32_t end = j + 1;
        while (end < range.endFrame && !plan.phraseStart[at(end)]) ++end;
        const int64_t first = plan.offsets[at(j)] - range.firstSample;
        const int64_t count = plan.offsets[at(end)] - plan.offsets[at(j)];
        const size_t o = at(first);
        // The per-sample buffers are shifted to the stretch, but updates is not: the numbers in
        // update count from the start of the block.
        const NaturalFilterInput in{block.pulse.data() + o,  block.voicing.data() + o,
                                    block.aspiration.data() + o, block.frication.data() + o,
                                    block.gain.data() + o,   block.update.data() + o,
                                    block.updates.data()};
        naturalFilterRun(in, count, plan.voice, filters, out + first);
        j = end;
    }
}

}  // namespace varnelo
