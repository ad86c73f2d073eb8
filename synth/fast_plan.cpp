/*
 * Works out, from the frames alone, what blocks need in order to be prepared independently of each
 * other. The frames are cut into blocks first; the glottis pass then walks those blocks and stores
 * a snapshot at each start, while the glide pass walks the frames, counts equal glides and lays
 * out shared storage for the repeated ones. Both passes write separate fields of the plan.
 */
#include "synth/fast_plan.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "synth/render.h"

namespace varnelo {

namespace {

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

// The floats are compared by their bits, so 0.0 and -0.0 make different keys and a shared run fits
// each of its users exactly. The resonator is part of the key because the plan holds a sample
// period for each one.
struct GlideKey {
    int32_t count;
    int32_t resonator;
    uint32_t bits[4];  // start and target frequency, start and target bandwidth
    bool operator==(const GlideKey&) const = default;
};

struct GlideKeyHash {
    size_t operator()(const GlideKey& key) const {
        uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(key.count)) * 0x9E3779B97F4A7C15ull +
                     static_cast<uint64_t>(static_cast<uint32_t>(key.resonator));
        for (uint32_t word : key.bits) h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        // Multiplication carries only towards the high bits, so they are folded back into the low
        // ones at the end.
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

}  // namespace

std::vector<BlockRange> fastPlanBlocks(const FrameList& frames) {
    std::vector<BlockRange> blocks;
    int64_t sample = 0;
    int32_t j = 0;
    while (j < frames.size) {
        BlockRange block;
        block.firstFrame = j;
        block.firstSample = sample;
        // A frame is never split, so a block may pass the limit. Frames of 3000, 1000, 500 and 200
        // samples give a first block of 4500, since 4000 is still below 4096, and a second that
        // starts at sample 4500.
        while (j < frames.size && (j == block.firstFrame || block.sampleCount < FAST_BLOCK_SAMPLES)) {
            block.sampleCount += growGet(frames, j)->sampleCount;
            ++j;
        }
        block.endFrame = j;
        sample += block.sampleCount;
        blocks.push_back(block);
    }
    return blocks;
}

// Reads only the frame, its predecessor and the initial values, so the start can be found for any
// frame in any order, without rendering what comes before it.
GlideStart fastGlideStart(const RenderPlan& plan, int32_t j) {
    const Frame& frame = *growGet(plan.frames, j);
    GlideStart start = j == 0 ? plan.initial : glideStartAfter(*growGet(plan.frames, j - 1));
    // A stop starts at its own targets; only the gain still glides into it.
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

// Works in three steps: number the distinct glides and count their uses, give each repeated one a
// place in the arena, then translate each frame's key number into a run number.
void fastPlanGlideRuns(RenderPlan& plan) {
    const int32_t frameCount = plan.frames.size;
    std::vector<GlideKey> keys;
    std::vector<int32_t> keyOf(static_cast<size_t>(frameCount) * 3, -1);
    std::unordered_map<GlideKey, int32_t, GlideKeyHash> index;
    std::vector<int32_t> uses;
    for (int32_t j = 0; j < frameCount; ++j) {
        const Frame& frame = *growGet(plan.frames, j);
        if (frame.sampleCount <= 0) continue;
        const GlideStart start = fastGlideStart(plan, j);
        for (int k = 0; k < 3; ++k) {
            // A resonator that starts at both its targets does not glide; its entry stays -1.
            if (start.formant[k] == frame.formant[k] && start.bandwidth[k] == frame.bandwidth[k]) continue;
            const GlideKey key{frame.sampleCount, k,
                               {std::bit_cast<uint32_t>(start.formant[k]), std::bit_cast<uint32_t>(frame.formant[k]),
                                std::bit_cast<uint32_t>(start.bandwidth[k]), std::bit_cast<uint32_t>(frame.bandwidth[k])}};
            // The new number is the current size of uses, so uses and keys grow together and share
            // one index.
            auto [found, added] = index.try_emplace(key, static_cast<int32_t>(uses.size()));
            if (added) {
                uses.push_back(0);
                keys.push_back(key);
            }
            ++uses[static_cast<size_t>(found->second)];
            keyOf[static_cast<size_t>(j) * 3 + static_cast<size_t>(k)] = found->second;
        }
    }
    // Only glides used twice or more are kept; their runs share one arena, allocated here
    // so that no thread allocates while it renders.
    std::vector<int32_t> runOfKey(uses.size(), -1);
    int32_t runs = 0;
    size_t floats = 0;
    for (size_t key = 0; key < uses.size(); ++key) {
        if (uses[key] < 2) continue;
        runOfKey[key] = runs++;
        // Three values a sample. Keys used 2, 1 and 3 times with 100, 80 and 50 samples get runs
        // 0, -1 and 1 and need 300 + 150 = 450 floats; run 1 then has a at 300, b at 350 and c at
        // 400.
        floats += 3 * static_cast<size_t>(keys[key].count);
    }
    plan.glideRuns = std::make_unique<GlideRun[]>(static_cast<size_t>(runs));
    // The arena takes its full size before any pointer into it is handed out; resizing it later
    // could leave the runs pointing at freed memory.
    plan.glideArena.resize(floats);
    float* place = plan.glideArena.data();
    for (size_t key = 0; key < uses.size(); ++key) {
        if (runOfKey[key] < 0) continue;
        GlideRun& run = plan.glideRuns[static_cast<size_t>(runOfKey[key])];
        const size_t count = static_cast<size_t>(keys[key].count);
        run.a = place;
        run.b = place + count;
        run.c = place + 2 * count;
        place += 3 * count;
    }
    plan.glideRunOf.assign(keyOf.size(), -1);
    for (size_t i = 0; i < keyOf.size(); ++i) {
        // A glide used only once has a key but no run, so it ends up as -1 too.
        if (keyOf[i] >= 0) plan.glideRunOf[i] = runOfKey[static_cast<size_t>(keyOf[i])];
    }
}

void glottisAdvance(Glottis& g, int32_t ticks) {
    int32_t last = -1;  // the position of the last pulse value read
    while (ticks > 0) {
        if (g.position > g.periodSamples) {
            // No pitch: every tick gives 0 and leaves the glottis as it is.
            if (g.frequency == 0.0f) break;
            // Written as a negation so that NaN fails the check as well as a negative pitch.
            if (!(g.frequency >= 0.0f)) internalError("glottis", "glottis->frequency >= 0");
            glottisStartPeriod(g);
        }
        // A period has periodSamples + 1 ticks, positions 0 to periodSamples. At position 98 of
        // 100, three are left; with 10 ticks to go the position becomes 101, and the other 7 start
        // the next period.
        const int64_t left = static_cast<int64_t>(g.periodSamples) - g.position + 1;
        const int32_t steps = static_cast<int32_t>(std::min<int64_t>(ticks, left));
        g.position += steps;
        ticks -= steps;
        last = g.position - 1;
    }
    // Each tick overwrites lastOutput, so only the last pulse value has to be computed. If no tick
    // read the pulse, lastOutput stays.
    if (last >= 0) {
        const float v = glottisPulseValue(last, g.riseSamples, g.fallSamples);
        g.lastOutput = g.shape == GLOTTAL_SQUARE ? glottisSquared(v) : v;
    }
}

Glottis fastPlanGlottis(RenderPlan& plan, const Glottis& start) {
    Glottis g = start;
    plan.glottisAtBlock.clear();
    for (const BlockRange& range : plan.blocks) {
        // The copy is taken before the block's own frames move the glottis on.
        plan.glottisAtBlock.push_back(g);
        for (int32_t j = range.firstFrame; j < range.endFrame; ++j) {
            const Frame& frame = *growGet(plan.frames, j);
            g.frequency = frame.pitch;
            g.requestedShape = synthFrameShape(frame);
            // A voiceless frame still hands over its pitch and shape but does not move the
            // glottis.
            if (!synthFrameVoiceless(frame)) glottisAdvance(g, frame.sampleCount);
        }
    }
    return g;
}

// Its next number is 48271 times the state, mod 2^31 - 1, so a copy's next number times
// the inverse of 48271 gives the state back.
uint32_t engineState(const std::minstd_rand& engine) {
    // Drawing a number changes the engine, so a copy is drawn from. Both factors stay below 2^31,
    // so their product fits in 64 bits.
    std::minstd_rand copy = engine;
    constexpr uint64_t modulus = 2147483647u;
    constexpr uint64_t inverse = 1899818559u;  // 48271 x inverse = 1 mod 2^31 - 1
    return static_cast<uint32_t>(static_cast<uint64_t>(copy()) * inverse % modulus);
}

}  // namespace varnelo
