#pragma once
// Render loop: renders every frame in order, printing each span's phoneme name once,
// checks each frame's sample count, adds a 5000-sample silent tail, normalises the buffer
// to a peak of 1/1.1 and writes the WAV file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "driver/diagnostics.h"
#include "frames/frame.h"
#include "synth/natural_render.h"
#include "synth/noise_share.h"
#include "synth/synthesizer.h"

namespace varnelo {

inline constexpr int32_t TAIL_SAMPLES = 5000;

// Which renderer makes the samples: both give the very same samples; plain is the
// per-sample reference loop, fast prepares coefficients and noise ahead on threads.
enum class RendererKind { plain, fast };

// The classic sound renders through synth/render.h (or its fast schedule) and is
// normalised to 1/1.1 of its peak; the natural one through synth/natural_render.h with the
// singer's glottis, normalised to its loudness target (synth/loudness.h).
struct RenderSettings {
    RendererKind renderer = RendererKind::fast;
    int threads = 1;  // threads the fast renderer uses, the calling one included
    Sound sound = Sound::classic;
    Singer singer = Singer::tenor;
    // Renders the natural sound's samples in place of the fast renderer (a mix's parts,
    // filtered side by side); empty: the renderer chosen.
    std::function<void(const FrameList& frames, const NaturalVoice& voice, float* out)> naturalRender = nullptr;
    // The classic fast renderer's noise, shared with songs rendering beside this one; null:
    // its own.
    NoiseShare* noiseShare = nullptr;
};

// The threads that pay on this machine: the cores the run may use, at most two (the
// preparing and the filtering thread).
int renderDefaultThreads();
// The cores the run may use (a pinned run has fewer than the machine), at least 1.
int renderAvailableCores();

// Renders the frames into the synthesizer's buffer (tail included), not yet normalised.
void synthRenderRawSamples(Synthesizer& synthesizer, const FrameList& frames, const Console& console,
                           const RenderSettings& settings = {});
// Renders the frames into the synthesizer's buffer (tail included) and normalises it.
void synthRenderSamples(Synthesizer& synthesizer, const FrameList& frames, const Console& console,
                        const RenderSettings& settings = {});
// Renders, normalises, writes wavPath (in the format its name asks for, synth/sound_file.h)
// and releases the synthesizer.
void synthRenderAll(std::unique_ptr<Synthesizer> synthesizer, const FrameList& frames, const std::string& wavPath,
                    const Console& console, const RenderSettings& settings = {});
void normalizeSamples(float* samples, int64_t count);
// What the samples of a sound are divided by on the way out (0: left as they are).
float renderDivisor(const float* samples, int64_t count, Sound sound, int threads = 1);
// What normalizeSamples divides by: 1.1 times the largest |sample|, 0 when all are silent.
float normalizePeak(const float* samples, int64_t count);
// The same for a largest |sample| already known.
float peakDivisor(float peak);

}  // namespace varnelo
