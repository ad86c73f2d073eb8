#pragma once
// The voiced source of the fast renderer: the glottis stepped as glottisTick steps it, a
// period at a time, its pulses read from tables. Equal periods (length and phases) give
// equal pulses, so each is made once per render, by the first block that needs it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "synth/formulas.h"
#include "synth/glottis.h"

namespace varnelo {

// Pulses of periods up to this length are kept in a table (a pitch above 2.7 Hz).
inline constexpr int32_t PULSE_TABLE_LIMIT = 16384;

class PulseTables {
public:
    // The table of the glottis' current period; null when its period is too long for one.
    // Safe to call from several threads at once.
    const std::vector<float>* find(const Glottis& glottis);

private:
    std::mutex mutex_;
    std::unordered_map<uint64_t, std::unique_ptr<std::vector<float>>> tables_;
};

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
            if (!(g.frequency >= 0.0f)) checkFailed();
            startPeriod();
        }
        const float v = table_ ? (*table_)[static_cast<size_t>(g.position)]
                               : glottisPulseValue(g.position, g.riseSamples, g.fallSamples);
        ++g.position;
        const float out = g.shape == GLOTTAL_SQUARE ? glottisSquared(v) : v;
        g.lastOutput = out;
        return out;
    }

    Glottis& glottis() { return glottis_; }
    // The pulse of the current period, or null when it has no table.
    const std::vector<float>* table() const { return table_; }

private:
    __attribute__((noinline)) void startPeriod();
    [[noreturn]] static void checkFailed();

    Glottis& glottis_;
    PulseTables& pulses_;
    const std::vector<float>* table_ = nullptr;
};

// Turns a frame's voicing amplitudes, in voice, into its voiced source: the smooth pulse
// enters as its first difference, the square one flat, the branch following the shape held
// before each sample's tick. The glottis goes on from where it stands.
void fastVoiceFrame(GlottisRunner& glottis, float* voice, int32_t count);

}  // namespace varnelo
