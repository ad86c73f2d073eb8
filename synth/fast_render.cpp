#include "synth/fast_render.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "synth/noise_block.h"
#include "synth/sample_buffer.h"
#include "synth/sample_kernels.h"

namespace varnelo {

namespace {

// About 93 ms of samples per block: small enough to stay in cache, large enough that
// handing blocks between threads (a wake-up each) costs next to nothing.
constexpr int64_t BLOCK_SAMPLES = 4096;
// Pulses of periods up to this length are kept in a table (a pitch above 2.7 Hz).
constexpr int32_t PULSE_TABLE_LIMIT = 16384;

// The glide start values of a frame.
struct GlideStart {
    float formant[3] = {};
    float bandwidth[3] = {};
    float voicingAmp = 0.0f;
    float noiseAmp = 0.0f;
    float outputGain = 0.0f;
};

GlideStart glideStartAfter(const Frame& frame) {
    GlideStart start;
    for (int k = 0; k < 3; ++k) {
        start.formant[k] = frame.formant[k];
        start.bandwidth[k] = frame.bandwidth[k];
    }
    start.voicingAmp = frame.voicingAmp;
    start.noiseAmp = frame.noiseAmp;
    start.outputGain = frame.outputGain;
    return start;
}

// What the cascade thread needs of one frame.
struct FramePlan {
    int64_t offset = 0;  // first sample within the block
    int32_t count = 0;
    float frequency[2] = {};  // F4, F5
    float bandwidth[2] = {};
    ResonatorCoefficients coefficients[2];
    // F1..F3 hold still over the whole frame: one set of coefficients, one bypass mask.
    // A gliding frame's mask gathers the bits of all its samples.
    bool steady = false;
    uint8_t bypass = 0;
    ResonatorCoefficients steadyCoefficients[3];
    // The output gain: held over the frame, or gliding sample by sample (Block::gain).
    bool gainGlides = false;
    float gain = 0.0f;
    // A gliding frame's F1..F3 coefficients, sample j of the frame at index j: in the
    // block's buffers or in a glide run that the frame repeats.
    const float* a[3] = {};
    const float* b[3] = {};
    const float* c[3] = {};
};

// One resonator's coefficients across a gliding frame. A song sings the same transitions
// again and again (a chorus, a repeated word), and a glide whose length, start and target
// repeat repeats its coefficients: the first block to make them keeps them for the others.
struct GlideRun {
    enum State : int { EMPTY, MAKING, READY };
    std::atomic<int> state{EMPTY};
    float* a = nullptr;  // the run's place in the render's arena, count values each
    float* b = nullptr;
    float* c = nullptr;
    std::vector<uint8_t> bypassed;  // 1 where the glided bandwidth is -1; empty when nowhere
    float lastFrequency = 0.0f;
    float lastBandwidth = 0.0f;
    bool hasCoefficients = false;
    ResonatorCoefficients lastCoefficients;
};

struct GlideKey {
    int32_t count;
    int32_t resonator;
    uint32_t bits[4];  // start and target frequency, start and target bandwidth
    bool operator==(const GlideKey&) const = default;
};

struct GlideKeyHash {
    size_t operator()(const GlideKey& key) const {
        uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(key.count)) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(key.resonator);
        for (uint32_t word : key.bits) h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

// A run of whole frames.
struct BlockRange {
    int32_t firstFrame = 0;
    int32_t endFrame = 0;
    int64_t firstSample = 0;  // within the render
    int64_t sampleCount = 0;
};

// Everything about a block that does not depend on the filter state. The buffers belong
// to a slot and are reused by the blocks that pass through it.
struct Block {
    BlockRange range;
    std::vector<FramePlan> plans;
    SampleBuffer gain;        // where the gain glides
    SampleBuffer voice;       // the voicing amplitude, then the voiced source
    SampleBuffer noiseAmp;    // where the noise amplitude glides
    SampleBuffer averages;    // the noise averages, the one before the block first
    SampleBuffer excitation;  // the cascade's input: noise term plus voiced source
    SampleBuffer a[3], b[3], c[3];
    std::vector<uint8_t, SampleAllocator<uint8_t>> bypass;  // bit k: resonator k passes this sample through
    SampleBuffer glideFrequency, glideBandwidth;
    SampleBuffer times;  // i / n for the frame length timesCount
    int32_t timesCount = -1;
    // Per resonator F1..F3: the values left by the block's last sample, and the last
    // coefficients computed in it (kept when a bypass follows).
    float lastFrequency[3] = {};
    float lastBandwidth[3] = {};
    bool hasCoefficients[3] = {};
    ResonatorCoefficients lastCoefficients[3];

    // Room for any block of the render, set aside by the calling thread before the others
    // start, so that none of them allocates while it renders; the buffers are left
    // untouched (they never write zeros) until a block fills them.
    void reserve(size_t samples, size_t frameSamples) {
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
};

// Pulses of whole periods, one table per period length and phases, made once per render
// by the first block that needs it.
class PulseTables {
public:
    // The table of the glottis' current period; null when its period is too long for one.
    const std::vector<float>* find(const Glottis& g) {
        if (g.periodSamples < 0 || g.periodSamples > PULSE_TABLE_LIMIT) return nullptr;
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(g.periodSamples)) << 40) ^
                             (static_cast<uint64_t>(static_cast<uint32_t>(g.riseSamples)) << 20) ^
                             static_cast<uint64_t>(static_cast<uint32_t>(g.fallSamples));
        std::lock_guard<std::mutex> lock(mutex_);
        auto [found, added] = tables_.try_emplace(key);
        if (added) {
            auto values = std::make_unique<std::vector<float>>(static_cast<size_t>(g.periodSamples) + 1);
            for (int32_t p = 0; p <= g.periodSamples; ++p) {
                (*values)[static_cast<size_t>(p)] = glottisPulseValue(p, g.riseSamples, g.fallSamples);
            }
            found->second = std::move(values);
        }
        return found->second.get();
    }

private:
    std::mutex mutex_;
    std::unordered_map<uint64_t, std::unique_ptr<std::vector<float>>> tables_;
};

inline float glottisShaped(const Glottis& g, float v) { return g.shape == GLOTTAL_SQUARE ? (v > 0.0f ? 1.0f : v) : v; }

// Takes the glottis through `ticks` calls of glottisTick a period at a time.
void glottisAdvance(Glottis& g, int32_t ticks) {
    int32_t last = -1;  // the position of the last pulse value read
    while (ticks > 0) {
        if (g.position > g.periodSamples) {
            // No pitch: every tick gives 0 and leaves the glottis as it is.
            if (g.frequency == 0.0f) break;
            if (!(g.frequency >= 0.0f)) internalError("glottis", "glottis->frequency >= 0");
            glottisStartPeriod(g);
        }
        const int64_t left = static_cast<int64_t>(g.periodSamples) - g.position + 1;
        const int32_t steps = static_cast<int32_t>(std::min<int64_t>(ticks, left));
        g.position += steps;
        ticks -= steps;
        last = g.position - 1;
    }
    if (last >= 0) g.lastOutput = glottisShaped(g, glottisPulseValue(last, g.riseSamples, g.fallSamples));
}

// The glottis of one block, stepped as glottisTick steps it, its pulses read from the
// render's tables.
class GlottisRunner {
public:
    GlottisRunner(Glottis& glottis, PulseTables& pulses) : glottis_(glottis), pulses_(pulses) {
        table_ = pulses_.find(glottis_);
    }

    __attribute__((always_inline)) float tick() {
        Glottis& g = glottis_;
        if (g.position > g.periodSamples) {
            if (g.frequency == 0.0f) return 0.0f;
            if (!(g.frequency >= 0.0f)) internalError("glottis", "glottis->frequency >= 0");
            startPeriod();
        }
        const float v = table_ ? (*table_)[static_cast<size_t>(g.position)]
                               : glottisPulseValue(g.position, g.riseSamples, g.fallSamples);
        ++g.position;
        const float out = glottisShaped(g, v);
        g.lastOutput = out;
        return out;
    }

    // The pulse of the current period, or null when it has no table.
    const std::vector<float>* table() const { return table_; }

private:
    __attribute__((noinline)) void startPeriod() {
        glottisStartPeriod(glottis_);
        table_ = pulses_.find(glottis_);
    }

    Glottis& glottis_;
    PulseTables& pulses_;
    const std::vector<float>* table_ = nullptr;
};

struct RenderJob {
    const FrameList& frames;
    const GlideStart initial;
    const float samplePeriod[5];
    const uint32_t noiseSeed;
    const float noiseLastBefore;  // the average before the render's first sample
    // Averages made ahead for this render's samples 0 .. aheadCount - 1, or none. They sit
    // in the output buffer: a block takes its own before the cascade writes its samples.
    const float* ahead;
    int64_t aheadCount;
    std::vector<BlockRange> blocks;
    // The glottis before each block's first sample, and the pulses of its periods.
    std::vector<Glottis> glottisAtBlock;
    mutable PulseTables pulses;
    // For frame j and resonator k, glideRunOf[3 j + k] is its shared run, or -1.
    std::vector<int32_t> glideRunOf;
    std::unique_ptr<GlideRun[]> glideRuns;
    SampleBuffer glideArena;
};

// Where frame j's glide starts: the previous frame's targets, or a stop's own.
GlideStart frameGlideStart(const RenderJob& job, int32_t j) {
    const Frame& frame = *growGet(job.frames, j);
    GlideStart start = j == 0 ? job.initial : glideStartAfter(*growGet(job.frames, j - 1));
    if (frame.span->flags & PH_STOP) {
        for (int k = 0; k < 3; ++k) {
            start.formant[k] = frame.formant[k];
            start.bandwidth[k] = frame.bandwidth[k];
        }
        start.voicingAmp = frame.voicingAmp;
        start.noiseAmp = frame.noiseAmp;
    }
    return start;
}

// Finds the glides that occur more than once; only those are kept.
void planGlideRuns(RenderJob& job) {
    const int32_t frameCount = job.frames.size;
    std::vector<GlideKey> keys;
    std::vector<int32_t> keyOf(static_cast<size_t>(frameCount) * 3, -1);
    std::unordered_map<GlideKey, int32_t, GlideKeyHash> index;
    std::vector<int32_t> uses;
    for (int32_t j = 0; j < frameCount; ++j) {
        const Frame& frame = *growGet(job.frames, j);
        if (frame.sampleCount <= 0) continue;
        const GlideStart start = frameGlideStart(job, j);
        for (int k = 0; k < 3; ++k) {
            if (start.formant[k] == frame.formant[k] && start.bandwidth[k] == frame.bandwidth[k]) continue;
            const GlideKey key{frame.sampleCount, k,
                               {std::bit_cast<uint32_t>(start.formant[k]), std::bit_cast<uint32_t>(frame.formant[k]),
                                std::bit_cast<uint32_t>(start.bandwidth[k]), std::bit_cast<uint32_t>(frame.bandwidth[k])}};
            auto [found, added] = index.try_emplace(key, static_cast<int32_t>(uses.size()));
            if (added) {
                uses.push_back(0);
                keys.push_back(key);
            }
            ++uses[static_cast<size_t>(found->second)];
            keyOf[static_cast<size_t>(j) * 3 + static_cast<size_t>(k)] = found->second;
        }
    }
    // The kept runs share one arena, allocated once: no thread allocates while it renders.
    std::vector<int32_t> runOfKey(uses.size(), -1);
    int32_t runs = 0;
    size_t floats = 0;
    for (size_t key = 0; key < uses.size(); ++key) {
        if (uses[key] < 2) continue;
        runOfKey[key] = runs++;
        floats += 3 * static_cast<size_t>(keys[key].count);
    }
    job.glideRuns = std::make_unique<GlideRun[]>(static_cast<size_t>(runs));
    job.glideArena.resize(floats);
    float* place = job.glideArena.data();
    for (size_t key = 0; key < uses.size(); ++key) {
        if (runOfKey[key] < 0) continue;
        GlideRun& run = job.glideRuns[static_cast<size_t>(runOfKey[key])];
        const size_t count = static_cast<size_t>(keys[key].count);
        run.a = place;
        run.b = place + count;
        run.c = place + 2 * count;
        place += 3 * count;
    }
    job.glideRunOf.assign(keyOf.size(), -1);
    for (size_t i = 0; i < keyOf.size(); ++i) {
        if (keyOf[i] >= 0) job.glideRunOf[i] = runOfKey[static_cast<size_t>(keyOf[i])];
    }
}

// The glottis is the one part of the source that runs on from sample to sample; it moves a
// period at a time, so its state at every block start costs little to find in advance.
Glottis planGlottis(RenderJob& job, const Glottis& start) {
    Glottis g = start;
    job.glottisAtBlock.clear();
    for (const BlockRange& range : job.blocks) {
        job.glottisAtBlock.push_back(g);
        for (int32_t j = range.firstFrame; j < range.endFrame; ++j) {
            const Frame& frame = *growGet(job.frames, j);
            const int32_t flags = frame.span->flags;
            g.frequency = frame.pitch;
            const bool square = (flags & PH_NASAL) || ((flags & PH_FRICATIVE) && (flags & PH_VOICED));
            g.requestedShape = square ? GLOTTAL_SQUARE : GLOTTAL_SMOOTH;
            const bool voiceless = !(flags & PH_VOICED) || frame.voicingAmp == 0.0f;
            if (!voiceless) glottisAdvance(g, frame.sampleCount);
        }
    }
    return g;
}

// The generator's state: its next number is 48271 times the state, mod 2^31 - 1, so a
// copy's next number times the inverse of 48271 gives it back.
uint32_t engineState(const std::minstd_rand& engine) {
    std::minstd_rand copy = engine;
    constexpr uint64_t modulus = 2147483647u;
    constexpr uint64_t inverse = 1899818559u;  // 48271 x inverse = 1 mod 2^31 - 1
    return static_cast<uint32_t>(static_cast<uint64_t>(copy()) * inverse % modulus);
}

// The voiced source of a frame in place of its voicing amplitudes: the smooth pulse enters
// as its first difference, the square one flat, the branch following the shape held before
// each sample's tick. A sample that starts a period goes on its own; the rest of the period
// reads its table in order.
void voiceFrame(Glottis& g, GlottisRunner& glottis, float* voice, int32_t count) {
    int32_t i = 0;
    while (i < count) {
        const std::vector<float>* table = glottis.table();
        if (g.position <= g.periodSamples && table != nullptr) {
            const int32_t run = static_cast<int32_t>(
                std::min<int64_t>(count - i, static_cast<int64_t>(g.periodSamples) - g.position + 1));
            const float* pulse = table->data() + g.position;
            if (g.shape == GLOTTAL_SMOOTH) {
                samplesVoiceSmooth(pulse, g.lastOutput, voice + i, run, voice + i);
            } else {
                samplesVoiceSquare(pulse, voice + i, run, voice + i);
            }
            g.lastOutput = glottisShaped(g, pulse[run - 1]);
            g.position += run;
            i += run;
            continue;
        }
        const double va = voice[i];
        if (g.shape == GLOTTAL_SMOOTH) {
            const float last = g.lastOutput;
            const float tick = glottis.tick();
            const float difference = static_cast<float>(static_cast<double>(tick) - static_cast<double>(last));
            voice[i] = static_cast<float>(static_cast<double>(difference) * va);
        } else {
            const float tick = glottis.tick();
            voice[i] = static_cast<float>(static_cast<double>(tick) * va / 45.0);
        }
        ++i;
    }
}

void prepareBlock(const RenderJob& job, int64_t index, Block& block) {
    const BlockRange& range = job.blocks[static_cast<size_t>(index)];
    block.range = range;
    const int64_t n = range.sampleCount;
    const size_t size = static_cast<size_t>(n);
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
        block.hasCoefficients[k] = false;
    }

    // The noise is the first difference of per-sample averages, so the average before the
    // block comes first.
    const int64_t first = range.firstSample;
    block.averages[0] = job.noiseLastBefore;
    if (first > 0) {
        uint32_t state = noiseStateBefore(job.noiseSeed, static_cast<uint64_t>(first - 1));
        block.averages[0] = noiseAverage(state);
    }
    const int64_t made = std::clamp<int64_t>(job.aheadCount - first, 0, n);
    if (made > 0) std::copy_n(job.ahead + first, made, block.averages.data() + 1);
    noiseAverages(job.noiseSeed, static_cast<uint64_t>(first + made), n - made, block.averages.data() + 1 + made);

    Glottis g = job.glottisAtBlock[static_cast<size_t>(index)];
    GlottisRunner glottis(g, job.pulses);

    // Coefficient caches: the exponentials depend on the bandwidth alone, the cosine on the
    // frequency alone, and equal inputs give equal values.
    float cachedFrequency[3], cachedBandwidth[3];
    double cachedCos[3] = {};
    ResonatorBandwidthTerms cachedTerms[3];
    ResonatorCoefficients cached[3];
    for (int k = 0; k < 3; ++k) {
        cachedFrequency[k] = std::numeric_limits<float>::quiet_NaN();
        cachedBandwidth[k] = std::numeric_limits<float>::quiet_NaN();
    }
    auto coefficientsFor = [&](int k, float f, float bw) {
        const bool newBandwidth = bw != cachedBandwidth[k];
        const bool newFrequency = f != cachedFrequency[k];
        if (newBandwidth) {
            cachedTerms[k] = resonatorBandwidthTerms(job.samplePeriod[k], bw);
            cachedBandwidth[k] = bw;
        }
        if (newFrequency) {
            cachedCos[k] = resonatorCosTerm(job.samplePeriod[k], f);
            cachedFrequency[k] = f;
        }
        if (newBandwidth || newFrequency) cached[k] = resonatorCoefficientsFrom(cachedCos[k], cachedTerms[k]);
        return cached[k];
    };

    block.plans.clear();
    int64_t offset = 0;
    for (int32_t j = range.firstFrame; j < range.endFrame; ++j) {
        const Frame& frame = *growGet(job.frames, j);
        const GlideStart start = frameGlideStart(job, j);
        const int32_t flags = frame.span->flags;

        FramePlan plan;
        plan.offset = offset;
        plan.count = frame.sampleCount;
        for (int k = 0; k < 2; ++k) {
            plan.frequency[k] = frame.formant[3 + k];
            plan.bandwidth[k] = frame.bandwidth[3 + k];
            if (plan.bandwidth[k] != RESONATOR_BYPASS) {
                plan.coefficients[k] = resonatorCoefficients(job.samplePeriod[3 + k], plan.frequency[k], plan.bandwidth[k]);
            }
        }

        const int32_t count = frame.sampleCount;
        if (block.timesCount != count) {
            block.times.resize(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                block.times[static_cast<size_t>(i)] =
                    static_cast<float>(static_cast<double>(i) / static_cast<double>(count));
            }
            block.timesCount = count;
        }
        const float* times = block.times.data();
        const size_t base = static_cast<size_t>(offset);

        // A value whose glide starts at its target holds it: prev + t (target - prev) is
        // then the target on every sample.
        auto fill = [&](float* first, float from, float to) {
            if (from == to) {
                std::fill_n(first, count, to);
            } else {
                samplesGlide(from, to, times, count, first);
            }
        };
        plan.gain = frame.outputGain;
        plan.gainGlides = start.outputGain != frame.outputGain;
        if (plan.gainGlides) samplesGlide(start.outputGain, frame.outputGain, times, count, block.gain.data() + base);
        const float* noiseAmp = nullptr;
        if (start.noiseAmp != frame.noiseAmp) {
            samplesGlide(start.noiseAmp, frame.noiseAmp, times, count, block.noiseAmp.data() + base);
            noiseAmp = block.noiseAmp.data() + base;
        }

        g.frequency = frame.pitch;
        const bool square = (flags & PH_NASAL) || ((flags & PH_FRICATIVE) && (flags & PH_VOICED));
        g.requestedShape = square ? GLOTTAL_SQUARE : GLOTTAL_SMOOTH;
        // Tested on the target, so a frame fading to no voicing is voiceless from its start.
        const bool voiceless = !(flags & PH_VOICED) || frame.voicingAmp == 0.0f;
        const float* voice = nullptr;
        if (!voiceless) {
            fill(block.voice.data() + base, start.voicingAmp, frame.voicingAmp);
            voiceFrame(g, glottis, block.voice.data() + base, count);
            voice = block.voice.data() + base;
        }
        samplesExcitation(block.averages.data() + base, noiseAmp, frame.noiseAmp, voice, count,
                          block.excitation.data() + base);

        bool steady = true;
        for (int k = 0; k < 3; ++k) {
            steady = steady && start.formant[k] == frame.formant[k] && start.bandwidth[k] == frame.bandwidth[k];
        }
        plan.steady = steady && count > 0;
        if (count == 0) {
            // Nothing is filtered; the resonators keep what they had.
        } else if (steady) {
            for (int k = 0; k < 3; ++k) {
                const float f = frame.formant[k];
                const float bw = frame.bandwidth[k];
                block.lastFrequency[k] = f;
                block.lastBandwidth[k] = bw;
                if (bw == RESONATOR_BYPASS) {
                    plan.bypass |= static_cast<uint8_t>(1u << k);
                    continue;
                }
                plan.steadyCoefficients[k] = coefficientsFor(k, f, bw);
                block.hasCoefficients[k] = true;
                block.lastCoefficients[k] = plan.steadyCoefficients[k];
            }
        } else {
            // Each resonator's glide on its own: its two values for every sample first,
            // then the coefficients where they changed.
            block.glideFrequency.resize(static_cast<size_t>(count));
            block.glideBandwidth.resize(static_cast<size_t>(count));
            uint8_t* bypass = block.bypass.data() + base;
            std::fill_n(bypass, count, uint8_t{0});
            for (int k = 0; k < 3; ++k) {
                float* a = block.a[k].data() + base;
                float* b = block.b[k].data() + base;
                float* c = block.c[k].data() + base;
                const int32_t runIndex = job.glideRunOf[static_cast<size_t>(j) * 3 + static_cast<size_t>(k)];
                GlideRun* run = runIndex >= 0 ? &job.glideRuns[static_cast<size_t>(runIndex)] : nullptr;
                if (run != nullptr && run->state.load(std::memory_order_acquire) == GlideRun::READY) {
                    plan.a[k] = run->a;
                    plan.b[k] = run->b;
                    plan.c[k] = run->c;
                    for (size_t i = 0; i < run->bypassed.size(); ++i) bypass[i] |= static_cast<uint8_t>(run->bypassed[i] << k);
                    if (run->hasCoefficients) {
                        block.hasCoefficients[k] = true;
                        block.lastCoefficients[k] = run->lastCoefficients;
                    }
                    block.lastFrequency[k] = run->lastFrequency;
                    block.lastBandwidth[k] = run->lastBandwidth;
                    continue;
                }
                int expected = GlideRun::EMPTY;
                const bool keep = run != nullptr && run->state.compare_exchange_strong(expected, GlideRun::MAKING);

                plan.a[k] = a;
                plan.b[k] = b;
                plan.c[k] = c;
                float* frequencies = block.glideFrequency.data();
                float* bandwidths = block.glideBandwidth.data();
                fill(frequencies, start.formant[k], frame.formant[k]);
                fill(bandwidths, start.bandwidth[k], frame.bandwidth[k]);
                bool made = false;
                ResonatorCoefficients last;
                for (int32_t i = 0; i < count; ++i) {
                    const float bw = bandwidths[i];
                    if (bw == RESONATOR_BYPASS) {
                        bypass[i] |= static_cast<uint8_t>(1u << k);
                        continue;
                    }
                    const ResonatorCoefficients k3 = coefficientsFor(k, frequencies[i], bw);
                    a[i] = k3.a;
                    b[i] = k3.b;
                    c[i] = k3.c;
                    made = true;
                    last = k3;
                }
                if (made) {
                    block.hasCoefficients[k] = true;
                    block.lastCoefficients[k] = last;
                }
                block.lastFrequency[k] = frequencies[count - 1];
                block.lastBandwidth[k] = bandwidths[count - 1];
                if (keep) {
                    std::copy_n(a, count, run->a);
                    std::copy_n(b, count, run->b);
                    std::copy_n(c, count, run->c);
                    bool anyBypass = false;
                    for (int32_t i = 0; i < count; ++i) anyBypass = anyBypass || ((bypass[i] >> k) & 1u);
                    if (anyBypass) {
                        run->bypassed.resize(static_cast<size_t>(count));
                        for (int32_t i = 0; i < count; ++i) run->bypassed[static_cast<size_t>(i)] = (bypass[i] >> k) & 1u;
                    }
                    run->hasCoefficients = made;
                    run->lastCoefficients = last;
                    run->lastFrequency = block.lastFrequency[k];
                    run->lastBandwidth = block.lastBandwidth[k];
                    run->state.store(GlideRun::READY, std::memory_order_release);
                }
            }
            // Any resonator bypassed on some sample sends the frame down the general path.
            for (int32_t i = 0; i < count; ++i) plan.bypass |= bypass[i];
        }
        block.plans.push_back(plan);
        offset += count;
    }
}

inline float resonatorPass(Resonator& r, float a, float b, float c, float x) {
    const float y = static_cast<float>(static_cast<double>(a) * x + static_cast<double>(b) * r.y1 +
                                       static_cast<double>(c) * r.y2);
    r.y2 = r.y1;
    r.y1 = y;
    return y;
}

// One stage of the cascade held in registers for a steady frame: the coefficients and the
// two previous outputs as doubles (exact copies of the floats the resonator keeps).
struct SteadyStage {
    double a, b, c;
    double y1, y2;
};

inline float steadyPass(SteadyStage& r, float x) {
    const float y = static_cast<float>(r.a * x + r.b * r.y1 + r.c * r.y2);
    r.y2 = r.y1;
    r.y1 = y;
    return y;
}

// The common frame: F1 to F4 filter on every sample, F5 is switched off (bandwidth -1).
// F1..F3 hold their coefficients over the frame or take them sample by sample.
template <bool Glide, bool GainGlides>
void cascadeFrame(Synthesizer& synthesizer, const Block& block, const FramePlan& plan, float* out) {
    Resonator* resonator = synthesizer.resonator;
    SteadyStage stage[4];
    for (int k = 0; k < 4; ++k) {
        const Resonator& r = resonator[k];
        stage[k] = {r.a, r.b, r.c, r.y1, r.y2};
    }
    if constexpr (!Glide) {
        for (int k = 0; k < 3; ++k) {
            stage[k].a = plan.steadyCoefficients[k].a;
            stage[k].b = plan.steadyCoefficients[k].b;
            stage[k].c = plan.steadyCoefficients[k].c;
        }
    }
    const float* excitation = block.excitation.data();
    const float* gain = block.gain.data();
    const double heldGain = plan.gain;
    const int64_t end = plan.offset + plan.count;
    for (int64_t s = plan.offset; s < end; ++s) {
        const size_t i = static_cast<size_t>(s);
        if constexpr (Glide) {
            const size_t j = static_cast<size_t>(s - plan.offset);
            for (int k = 0; k < 3; ++k) {
                stage[k].a = plan.a[k][j];
                stage[k].b = plan.b[k][j];
                stage[k].c = plan.c[k][j];
            }
        }
        float y = excitation[i];
        y = steadyPass(stage[3], y);
        y = steadyPass(stage[2], y);
        y = steadyPass(stage[1], y);
        y = steadyPass(stage[0], y);
        out[s] = static_cast<float>(static_cast<double>(y) * (GainGlides ? static_cast<double>(gain[i]) : heldGain));
    }
    if (plan.count > 0) {
        resonator[4].y1 = 0.0f;
        resonator[4].y2 = 0.0f;
    }
    for (int k = 0; k < 4; ++k) {
        resonator[k].y1 = static_cast<float>(stage[k].y1);
        resonator[k].y2 = static_cast<float>(stage[k].y2);
    }
}

void cascadeBlock(Synthesizer& synthesizer, const Block& block, float* out) {
    Resonator* resonator = synthesizer.resonator;
    for (const FramePlan& plan : block.plans) {
        for (int k = 0; k < 2; ++k) {
            Resonator& r = resonator[3 + k];
            r.frequency = plan.frequency[k];
            r.bandwidth = plan.bandwidth[k];
            if (r.bandwidth != RESONATOR_BYPASS) {
                r.a = plan.coefficients[k].a;
                r.b = plan.coefficients[k].b;
                r.c = plan.coefficients[k].c;
            }
        }
        if (plan.bypass == 0 && plan.bandwidth[0] != RESONATOR_BYPASS && plan.bandwidth[1] == RESONATOR_BYPASS) {
            if (plan.steady) {
                if (plan.gainGlides) {
                    cascadeFrame<false, true>(synthesizer, block, plan, out);
                } else {
                    cascadeFrame<false, false>(synthesizer, block, plan, out);
                }
            } else if (plan.gainGlides) {
                cascadeFrame<true, true>(synthesizer, block, plan, out);
            } else {
                cascadeFrame<true, false>(synthesizer, block, plan, out);
            }
            continue;
        }
        const ResonatorCoefficients k0 = plan.steadyCoefficients[0];
        const ResonatorCoefficients k1 = plan.steadyCoefficients[1];
        const ResonatorCoefficients k2 = plan.steadyCoefficients[2];
        const int64_t end = plan.offset + plan.count;
        for (int64_t s = plan.offset; s < end; ++s) {
            const size_t i = static_cast<size_t>(s);
            float y = resonatorStep(resonator[4], block.excitation[i]);
            y = resonatorStep(resonator[3], y);
            const uint8_t bypass = plan.steady ? plan.bypass : block.bypass[i];
            if (bypass == 0) {
                if (plan.steady) {
                    y = resonatorPass(resonator[2], k2.a, k2.b, k2.c, y);
                    y = resonatorPass(resonator[1], k1.a, k1.b, k1.c, y);
                    y = resonatorPass(resonator[0], k0.a, k0.b, k0.c, y);
                } else {
                    const size_t j = static_cast<size_t>(s - plan.offset);
                    y = resonatorPass(resonator[2], plan.a[2][j], plan.b[2][j], plan.c[2][j], y);
                    y = resonatorPass(resonator[1], plan.a[1][j], plan.b[1][j], plan.c[1][j], y);
                    y = resonatorPass(resonator[0], plan.a[0][j], plan.b[0][j], plan.c[0][j], y);
                }
            } else {
                for (int k = 2; k >= 0; --k) {
                    Resonator& r = resonator[k];
                    if (bypass & (1u << k)) {
                        r.y1 = 0.0f;
                        r.y2 = 0.0f;
                    } else if (plan.steady) {
                        const ResonatorCoefficients& kk = plan.steadyCoefficients[k];
                        y = resonatorPass(r, kk.a, kk.b, kk.c, y);
                    } else {
                        const size_t j = static_cast<size_t>(s - plan.offset);
                        y = resonatorPass(r, plan.a[k][j], plan.b[k][j], plan.c[k][j], y);
                    }
                }
            }
            const float gain = plan.gainGlides ? block.gain[i] : plan.gain;
            out[s] = static_cast<float>(static_cast<double>(y) * static_cast<double>(gain));
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (block.range.sampleCount == 0) break;
        Resonator& r = resonator[k];
        r.frequency = block.lastFrequency[k];
        r.bandwidth = block.lastBandwidth[k];
        if (block.hasCoefficients[k]) {
            r.a = block.lastCoefficients[k].a;
            r.b = block.lastCoefficients[k].b;
            r.c = block.lastCoefficients[k].c;
        }
    }
}

std::vector<BlockRange> splitBlocks(const FrameList& frames) {
    std::vector<BlockRange> blocks;
    int64_t sample = 0;
    int32_t j = 0;
    while (j < frames.size) {
        BlockRange block;
        block.firstFrame = j;
        block.firstSample = sample;
        while (j < frames.size && (j == block.firstFrame || block.sampleCount < BLOCK_SAMPLES)) {
            block.sampleCount += growGet(frames, j)->sampleCount;
            ++j;
        }
        block.endFrame = j;
        sample += block.sampleCount;
        blocks.push_back(block);
    }
    return blocks;
}

}  // namespace

void synthRenderFramesFast(Synthesizer& synthesizer, const FrameList& frames, int threads, int64_t noiseMade) {
    int64_t total = 0;
    for (int32_t j = 0; j < frames.size; ++j) {
        const Frame* frame = growGet(frames, j);
        if (frame->span == nullptr) internalError("render", "frame->span != NULL");
        if (frame->sampleCount < 0) internalError("render", "frame->sampleCount >= 0");
        total += frame->sampleCount;
    }
    if (synthesizer.renderedSamples < 0 || total > synthesizer.sampleCapacity - synthesizer.renderedSamples ||
        synthesizer.sampleCapacity > static_cast<int64_t>(synthesizer.samples.size())) {
        internalError("render", "renderedSamples + sampleCount <= sampleCapacity");
    }
    if (frames.size == 0) return;

    GlideStart initial;
    for (int k = 0; k < 3; ++k) {
        initial.formant[k] = synthesizer.prevFormant[k];
        initial.bandwidth[k] = synthesizer.prevBandwidth[k];
    }
    initial.voicingAmp = synthesizer.prevVoicingAmp;
    initial.noiseAmp = synthesizer.prevNoiseAmp;
    initial.outputGain = synthesizer.prevOutputGain;
    RenderJob job{frames,
                  initial,
                  {synthesizer.resonator[0].samplePeriod, synthesizer.resonator[1].samplePeriod,
                   synthesizer.resonator[2].samplePeriod, synthesizer.resonator[3].samplePeriod,
                   synthesizer.resonator[4].samplePeriod},
                  engineState(synthesizer.glottis.noise),
                  synthesizer.glottis.noiseLast,
                  nullptr,
                  0,
                  splitBlocks(frames),
                  {},
                  {},
                  {},
                  {},
                  {}};
    float* out = synthesizer.samples.data() + synthesizer.renderedSamples;
    // Made for a fresh generator, whose state is 1 before the first sample.
    if (noiseMade > 0 && job.noiseSeed == 1) {
        job.ahead = out;
        job.aheadCount = std::min(noiseMade, total);
    }
    Glottis glottisAfter;

    const int64_t blockCount = static_cast<int64_t>(job.blocks.size());
    const int workers = std::max(0, std::min(threads, 64) - 1);
    const int64_t slots = std::min<int64_t>(blockCount, 2 * (workers + 1) + 1);

    // Blocks are prepared in order into a ring of slots; block b may be prepared once the
    // cascade has consumed block b - slots.
    std::vector<Block> slot(static_cast<size_t>(slots));
    size_t largestBlock = 0;
    for (const BlockRange& range : job.blocks) largestBlock = std::max(largestBlock, static_cast<size_t>(range.sampleCount));
    size_t largestFrame = 0;
    for (int32_t j = 0; j < frames.size; ++j) largestFrame = std::max(largestFrame, static_cast<size_t>(growGet(frames, j)->sampleCount));
    for (Block& block : slot) block.reserve(largestBlock, largestFrame);
    std::vector<int64_t> ready(static_cast<size_t>(slots), -1);
    std::mutex mutex;
    std::condition_variable changed;
    int64_t nextToPrepare = 0;
    int64_t consumed = 0;
    std::exception_ptr failure;
    // The glottis and the glides are planned side by side before any block is prepared:
    // the calling thread plans the glottis, the first worker (or the calling thread when
    // there is none) the glides.
    int plansLeft = 2;

    auto claim = [&](std::unique_lock<std::mutex>&) -> int64_t {
        if (plansLeft == 0 && nextToPrepare < blockCount && nextToPrepare < consumed + slots) return nextToPrepare++;
        return -1;
    };
    auto planned = [&](std::unique_lock<std::mutex>& lock) {
        if (!lock.owns_lock()) lock.lock();
        --plansLeft;
        changed.notify_all();
    };
    auto prepare = [&](std::unique_lock<std::mutex>& lock, int64_t b) {
        lock.unlock();
        try {
            prepareBlock(job, b, slot[static_cast<size_t>(b % slots)]);
        } catch (...) {
            lock.lock();
            if (!failure) failure = std::current_exception();
            ready[static_cast<size_t>(b % slots)] = b;
            changed.notify_all();
            return;
        }
        lock.lock();
        ready[static_cast<size_t>(b % slots)] = b;
        changed.notify_all();
    };

    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(workers));
    auto work = [&](int w) {
        std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
        if (w == 0) {
            try {
                planGlideRuns(job);
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
                lock.unlock();
            }
            planned(lock);
        } else {
            lock.lock();
        }
        for (;;) {
            int64_t b = claim(lock);
            if (b >= 0) {
                prepare(lock, b);
                continue;
            }
            if (nextToPrepare >= blockCount || failure) break;
            changed.wait(lock);
        }
    };
    // A system that cannot start another thread renders with the threads it has.
    for (int w = 0; w < workers && w + 1 < blockCount; ++w) {
        try {
            pool.emplace_back(work, w);
        } catch (const std::system_error&) {
            break;
        }
    }

    try {
        glottisAfter = planGlottis(job, synthesizer.glottis);
        if (pool.empty()) planGlideRuns(job);
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (pool.empty()) --plansLeft;
            planned(lock);
            while (plansLeft > 0) changed.wait(lock);
            if (failure) std::rethrow_exception(failure);
        }
        for (int64_t b = 0; b < blockCount; ++b) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                while (ready[static_cast<size_t>(b % slots)] != b) {
                    int64_t mine = claim(lock);
                    if (mine >= 0) {
                        prepare(lock, mine);
                    } else {
                        changed.wait(lock);
                    }
                }
                if (failure) std::rethrow_exception(failure);
            }
            const Block& block = slot[static_cast<size_t>(b % slots)];
            cascadeBlock(synthesizer, block, out + block.range.firstSample);
            std::lock_guard<std::mutex> lock(mutex);
            ++consumed;
            changed.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            nextToPrepare = blockCount;
            if (!failure) failure = std::current_exception();
            changed.notify_all();
        }
        for (std::thread& thread : pool) thread.join();
        throw;
    }
    for (std::thread& thread : pool) thread.join();

    // The state synthRenderFrame leaves behind.
    synthesizer.renderedSamples += total;
    const std::minstd_rand engine = synthesizer.glottis.noise;
    synthesizer.glottis = glottisAfter;
    synthesizer.glottis.noise = engine;
    const Frame& last = *growGet(frames, frames.size - 1);
    for (int k = 0; k < 3; ++k) {
        synthesizer.prevFormant[k] = last.formant[k];
        synthesizer.prevBandwidth[k] = last.bandwidth[k];
    }
    synthesizer.prevVoicingAmp = last.voicingAmp;
    synthesizer.prevNoiseAmp = last.noiseAmp;
    synthesizer.prevOutputGain = last.outputGain;
    if (total > 0) {
        uint32_t state = noiseStateBefore(job.noiseSeed, static_cast<uint64_t>(total - 1));
        synthesizer.glottis.noiseLast = noiseAverage(state);
        synthesizer.glottis.noise.seed(state);
    }
}

}  // namespace varnelo
