#pragma once
// Element-wise loops over sample buffers. The scalar twins in namespace scalar are the
// definitions, written with the synthesizer's own formulas (synth/formulas.h); the
// functions outside it run the vector kernels where the machine has them
// (synth/kernel_set.h), which compute the same IEEE operations element by element and give
// the same bits.
#include <cstdint>

namespace varnelo {

// The largest |sample|, 0 for an empty buffer; a NaN never counts.
float samplesPeak(const float* samples, int64_t count);
// samples[i] = float(double(samples[i]) / double(peak)).
void samplesScale(float* samples, int64_t count, float peak);
// out[2i], out[2i+1] = trunc(double(v) * 32767) as 16-bit two's complement, low byte
// first, where v is samples[i], or float(double(samples[i]) / double(peak)) for a peak other
// than 0 (the buffer scaled as samplesScale scales it); values beyond the 16-bit range are
// held at its ends and a NaN is 0.
void samplesToPcm16(const float* samples, int64_t count, unsigned char* out, float peak = 0.0f);
// out[i] = synthGlide(prev, t[i], target), the glide of a frame's value.
void samplesGlide(float prev, float target, const float* t, int32_t count, float* out);
// The cascade's input, noise term plus voiced source: with the noise
// n = noiseDifference(average[i + 1], average[i]) (average holds count + 1 means),
// out[i] = synthExcitation(n, amplitude[i], voice[i]). A null amplitude stands for
// heldAmplitude on every sample, a null voice for 0.
void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out);
// The voiced source over a stretch of one glottal period, the amplitudes in va:
// out[i] = synthVoiceSmooth(pulse[i], p, va[i]) with p = previous for i = 0 and pulse[i - 1]
// after, or synthVoiceSquare(pulse[i], va[i]). out may be va.
void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count, float* out);
void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out);

// The 16-bit value of one sample: trunc(double(v) * 32767), held at the range's ends, NaN as 0.
int16_t samplePcm16(float sample);

namespace scalar {

float samplesPeak(const float* samples, int64_t count);
void samplesScale(float* samples, int64_t count, float peak);
void samplesToPcm16(const float* samples, int64_t count, unsigned char* out, float peak);
void samplesGlide(float prev, float target, const float* t, int32_t count, float* out);
void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out);
void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count, float* out);
void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out);

}  // namespace scalar

}  // namespace varnelo
