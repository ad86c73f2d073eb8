#include "synth/render.h"

#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "synth/formulas.h"

namespace varnelo {

int32_t synthFrameShape(const Frame& frame) {
    const int32_t flags = frame.span->flags;
    const bool square = (flags & PH_NASAL) || ((flags & PH_FRICATIVE) && (flags & PH_VOICED));
    return square ? GLOTTAL_SQUARE : GLOTTAL_SMOOTH;
}

bool synthFrameVoiceless(const Frame& frame) { return !(frame.span->flags & PH_VOICED) || frame.voicingAmp == 0.0f; }

void synthRenderFrame(Synthesizer& synthesizer, const Frame& frame) {
    if (frame.span == nullptr) internalError("render", "frame->span != NULL");
    Glottis& glottis = synthesizer.glottis;
    Resonator* resonator = synthesizer.resonator;
    const int32_t flags = frame.span->flags;
    const int32_t n = frame.sampleCount;

    // The pitch and the shape are taken up by the glottis at its next period start.
    glottis.frequency = frame.pitch;
    glottis.requestedShape = synthFrameShape(frame);
    const bool voiceless = synthFrameVoiceless(frame);

    // A stop starts at its own targets; only the gain still glides into it.
    if (flags & PH_STOP) {
        for (int k = 0; k < 3; ++k) {
            synthesizer.prevFormant[k] = frame.formant[k];
            synthesizer.prevBandwidth[k] = frame.bandwidth[k];
        }
        synthesizer.prevVoicingAmp = frame.voicingAmp;
        synthesizer.prevNoiseAmp = frame.noiseAmp;
    }

    resonatorSet(resonator[3], frame.formant[3], frame.bandwidth[3]);
    resonatorSet(resonator[4], frame.formant[4], frame.bandwidth[4]);

    if (n > 0 && (synthesizer.renderedSamples < 0 ||
                  n > synthesizer.sampleCapacity - synthesizer.renderedSamples ||
                  synthesizer.sampleCapacity > static_cast<int64_t>(synthesizer.samples.size()))) {
        internalError("render", "renderedSamples + sampleCount <= sampleCapacity");
    }

    for (int32_t i = 0; i < n; ++i) {
        // t never reaches 1: the targets are reached at the next frame's first sample.
        const float t = static_cast<float>(static_cast<double>(i) / static_cast<double>(n));

        // Glide.
        const float gain = synthGlide(synthesizer.prevOutputGain, t, frame.outputGain);
        const float va = synthGlide(synthesizer.prevVoicingAmp, t, frame.voicingAmp);
        const float na = synthGlide(synthesizer.prevNoiseAmp, t, frame.noiseAmp);
        for (int k = 0; k < 3; ++k) {
            const float f = synthGlide(synthesizer.prevFormant[k], t, frame.formant[k]);
            const float b = synthGlide(synthesizer.prevBandwidth[k], t, frame.bandwidth[k]);
            resonatorSet(resonator[k], f, b);
        }

        // Source: the smooth pulse enters as its first difference, the square one flat.
        // The branch follows the shape held before this sample's tick.
        float v = 0.0f;
        if (!voiceless) {
            if (glottis.shape == GLOTTAL_SMOOTH) {
                const float last = glottis.lastOutput;
                v = synthVoiceSmooth(glottisTick(glottis), last, va);
            } else {
                v = synthVoiceSquare(glottisTick(glottis), va);
            }
        }

        // Noise, drawn on every sample whatever its amplitude.
        const float x = synthExcitation(glottisNoise(glottis), na, v);

        // Cascade, F5 first and F1 last.
        float y = resonatorStep(resonator[4], x);
        y = resonatorStep(resonator[3], y);
        y = resonatorStep(resonator[2], y);
        y = resonatorStep(resonator[1], y);
        y = resonatorStep(resonator[0], y);

        // Gain and store.
        synthesizer.samples[static_cast<size_t>(synthesizer.renderedSamples)] = synthApplyGain(y, gain);
        ++synthesizer.renderedSamples;
    }

    synthesizer.prevVoicingAmp = frame.voicingAmp;
    synthesizer.prevNoiseAmp = frame.noiseAmp;
    synthesizer.prevOutputGain = frame.outputGain;
    for (int k = 0; k < 3; ++k) {
        synthesizer.prevFormant[k] = frame.formant[k];
        synthesizer.prevBandwidth[k] = frame.bandwidth[k];
    }
}

}  // namespace varnelo
