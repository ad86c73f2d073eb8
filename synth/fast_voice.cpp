/*
 * Turns voicing amplitudes into the voiced source, reading pulses from tables shared by all blocks
 * of a render. The runner looks up a table whenever a period starts, and fastVoiceFrame takes the
 * rest of that period in one run, falling back to single ticks at period starts and where there is
 * no table.
 */
#include "synth/fast_voice.h"

#include <algorithm>

#include "driver/diagnostics.h"
#include "synth/formulas.h"
#include "synth/sample_kernels.h"

namespace varnelo {

void GlottisRunner::startPeriod() {
    glottisStartPeriod(glottis_);
    // The table belongs to one period's length and phases, so it has to be looked up again as soon
    // as they change.
    table_ = pulses_.find(glottis_);
}

void GlottisRunner::checkFailed() { internalError("glottis", "glottis->frequency >= 0"); }

const std::vector<float>* PulseTables::find(const Glottis& g) {
    if (g.periodSamples < 0 || g.periodSamples > PULSE_TABLE_LIMIT) return nullptr;
    // Rise and fall have 20 bits each below the period, so they must stay under 2^20 for different
    // periods to get different keys.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(g.periodSamples)) << 40) ^
                         (static_cast<uint64_t>(static_cast<uint32_t>(g.riseSamples)) << 20) ^
                         static_cast<uint64_t>(static_cast<uint32_t>(g.fallSamples));
    // Held while the table is filled too, so another thread never finds an entry that is still
    // empty.
    std::lock_guard<std::mutex> lock(mutex_);
    auto [found, added] = tables_.try_emplace(key);
    if (added) {
        auto values = std::make_unique<std::vector<float>>(static_cast<size_t>(g.periodSamples) + 1);
        for (int32_t p = 0; p <= g.periodSamples; ++p) {
            (*values)[static_cast<size_t>(p)] = glottisPulseValue(p, g.riseSamples, g.fallSamples);
        }
        found->second = std::move(values);
    }
    // The vector sits on the heap behind its own pointer, so the address stays valid when the map
    // grows, and callers can read it without the lock.
    return found->second.get();
}

void fastVoiceFrame(GlottisRunner& glottis, float* voice, int32_t count) {
    Glottis& g = glottis.glottis();
    int32_t i = 0;
    while (i < count) {
        // Within a period with a table, the rest of the period at once; a sample that
        // starts a period goes on its own.
        const std::vector<float>* table = glottis.table();
        if (g.position <= g.periodSamples && table != nullptr) {
            const int32_t run = static_cast<int32_t>(
                std::min<int64_t>(count - i, static_cast<int64_t>(g.periodSamples) - g.position + 1));
            // With 50 samples to go at position 90 of 100, the run is 11 samples, positions 90 to
            // 100.
            const float* pulse = table->data() + g.position;
            if (g.shape == GLOTTAL_SMOOTH) {
                samplesVoiceSmooth(pulse, g.lastOutput, voice + i, run, voice + i);
            } else {
                samplesVoiceSquare(pulse, voice + i, run, voice + i);
            }
            const float last = pulse[run - 1];
            g.lastOutput = g.shape == GLOTTAL_SQUARE ? glottisSquared(last) : last;
            g.position += run;
            i += run;
            continue;
        }
        if (g.shape == GLOTTAL_SMOOTH) {
            // Read before the tick, which overwrites lastOutput with the new pulse.
            const float last = g.lastOutput;
            voice[i] = synthVoiceSmooth(glottis.tick(), last, voice[i]);
        } else {
            voice[i] = synthVoiceSquare(glottis.tick(), voice[i]);
        }
        ++i;
    }
}

}  // namespace varnelo
