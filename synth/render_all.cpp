#include "synth/render_all.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <thread>

#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "synth/fast_render.h"
#include "synth/loudness.h"
#include "synth/natural_render.h"
#include "synth/render.h"
#include "synth/sample_buffer.h"
#include "synth/sample_kernels.h"
#include "synth/sound_file.h"
#include "synth/wav.h"

namespace varnelo {

namespace {

// Samples the frames promise. A negative count adds nothing here: such a frame renders no
// samples and is reported when its turn comes, so it cannot shrink the buffer under the
// frames before it.
int64_t synthFrameSamples(const FrameList& frames) {
    int64_t total = 0;
    for (int32_t i = 0; i < frames.size; ++i) {
        const Frame* frame = growGet(frames, i);
        if (frame->sampleCount > 0) total += frame->sampleCount;
    }
    return total;
}

// Writes the phoneme name of a frame's span when the span differs from the previous
// frame's, so each span's name goes out once, at its first frame.
void synthPrintSpanName(const Frame& frame, const Span*& previousSpan, const Console& console) {
    if (frame.span == nullptr) internalError("render_all", "frame->span != NULL");
    if (frame.span == previousSpan) return;
    const int32_t phoneme = frame.span->phoneme;
    if (phoneme < 0 || phoneme >= PHONEME_COUNT) internalError("render_all", "span->phoneme < PHONEME_COUNT");
    writeText(console.out, phonemeName[static_cast<size_t>(phoneme)]);
    writeText(console.log, phonemeName[static_cast<size_t>(phoneme)]);
    previousSpan = frame.span;
}

[[noreturn]] void synthFrameLengthError(int32_t index, int32_t expected, int64_t added) {
    fatalError(formatText("Frame %d should have %d samples, actually generated %lld samples.", index, expected,
                          static_cast<long long>(added)));
}

void synthRenderFrames(Synthesizer& synthesizer, const FrameList& frames, const Console& console) {
    const Span* previousSpan = nullptr;
    for (int32_t i = 0; i < frames.size; ++i) {
        const Frame* frame = growGet(frames, i);
        synthPrintSpanName(*frame, previousSpan, console);
        const int64_t before = synthesizer.renderedSamples;
        synthRenderFrame(synthesizer, *frame);
        const int64_t added = synthesizer.renderedSamples - before;
        if (added != frame->sampleCount) synthFrameLengthError(i, frame->sampleCount, added);
    }
}

// The fast renderer's loop: the names go out as the plain loop prints them, up to a frame
// whose count is negative, which is reported as the plain loop reports it.
void synthRenderFramesFastChecked(Synthesizer& synthesizer, const FrameList& frames, const Console& console,
                                  int threads, NoiseShare* noiseShare) {
    const Span* previousSpan = nullptr;
    for (int32_t i = 0; i < frames.size; ++i) {
        const Frame* frame = growGet(frames, i);
        synthPrintSpanName(*frame, previousSpan, console);
        if (frame->sampleCount < 0) synthFrameLengthError(i, frame->sampleCount, 0);
    }
    synthRenderFramesFast(synthesizer, frames, threads, noiseShare);
}

}  // namespace

int renderAvailableCores() {
    // The cores this run may use, which a pinned run (taskset) has fewer of than the machine.
    unsigned cores = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return cores >= 1 ? static_cast<int>(std::min(cores, 1024u)) : 1;
}

int renderDefaultThreads() { return renderAvailableCores() >= 2 ? 2 : 1; }

void synthRenderRawSamples(Synthesizer& synthesizer, const FrameList& frames, const Console& console,
                           const RenderSettings& settings) {
    const int64_t total = synthFrameSamples(frames);
    synthesizer.sampleCapacity = total + TAIL_SAMPLES;
    const size_t capacity = static_cast<size_t>(synthesizer.sampleCapacity);
    synthesizer.samples.clear();
    if (synthesizer.samples.capacity() < capacity) {
        synthesizer.samples = SampleBuffer();
        synthesizer.samples.reserve(capacity);
    }
    largePrefault(synthesizer.samples.data(), capacity * sizeof(float));
    // The render writes every sample of the frames; only the tail is silence to be set.
    synthesizer.samples.resize(capacity);
    std::fill(synthesizer.samples.begin() + static_cast<std::ptrdiff_t>(total), synthesizer.samples.end(), 0.0f);
    synthesizer.renderedSamples = 0;
    if (settings.sound == Sound::natural) {
        const Span* previousSpan = nullptr;
        for (int32_t i = 0; i < frames.size; ++i) {
            const Frame* frame = growGet(frames, i);
            synthPrintSpanName(*frame, previousSpan, console);
            if (frame->sampleCount < 0) synthFrameLengthError(i, frame->sampleCount, 0);
        }
        const NaturalVoice voice = naturalVoiceFor(settings.singer);
        if (settings.naturalRender) {
            settings.naturalRender(frames, voice, synthesizer.samples.data());
        } else if (settings.renderer == RendererKind::plain) {
            naturalRenderPlain(frames, voice, synthesizer.samples.data());
        } else {
            naturalRenderFast(frames, voice, synthesizer.samples.data(), settings.threads);
        }
        synthesizer.renderedSamples = total;
    } else if (settings.renderer == RendererKind::plain) {
        synthRenderFrames(synthesizer, frames, console);
    } else {
        synthRenderFramesFastChecked(synthesizer, frames, console, settings.threads, settings.noiseShare);
    }
}

void synthRenderSamples(Synthesizer& synthesizer, const FrameList& frames, const Console& console,
                        const RenderSettings& settings) {
    synthRenderRawSamples(synthesizer, frames, console, settings);
    const float divisor = renderDivisor(synthesizer.samples.data(), synthesizer.sampleCapacity, settings.sound, settings.threads);
    if (divisor != 0.0f) samplesScale(synthesizer.samples.data(), synthesizer.sampleCapacity, divisor);
}

void synthRenderAll(std::unique_ptr<Synthesizer> synthesizer, const FrameList& frames, const std::string& wavPath,
                    const Console& console, const RenderSettings& settings) {
    // A song too long for the file is refused before it is rendered.
    wavCheckLength(wavPath, synthFrameSamples(frames) + TAIL_SAMPLES);
    synthRenderRawSamples(*synthesizer, frames, console, settings);
    // Normalised on the way out: the file gets the very samples normalizeSamples makes.
    const float peak = renderDivisor(synthesizer->samples.data(), synthesizer->sampleCapacity, settings.sound, settings.threads);
    soundFileWrite(wavPath, synthesizer->sampleCapacity, synthesizer->samples.data(), peak);
    synthesizer.reset();
}

float renderDivisor(const float* samples, int64_t count, Sound sound, int threads) {
    if (sound == Sound::natural) return loudnessDivisor(samples, count, threads);
    return normalizePeak(samples, count);
}

float normalizePeak(const float* samples, int64_t count) { return peakDivisor(samplesPeak(samples, count)); }

float peakDivisor(float peak) { return static_cast<float>(static_cast<double>(peak) * 1.1); }

void normalizeSamples(float* samples, int64_t count) {
    const float peak = normalizePeak(samples, count);
    if (peak == 0.0f) return;  // all silent
    samplesScale(samples, count, peak);
}

}  // namespace varnelo
