#pragma once
// Element-wise loops over sample buffers, vectorised where the machine allows. Each
// computes exactly what its scalar form states (IEEE operations element by element, in the
// same order), so the vector and scalar paths give the same bits.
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
// out[i] = float(prev + double(t[i]) * (target - prev)), the glide of a frame's value.
void samplesGlide(float prev, float target, const float* t, int32_t count, float* out);
// The cascade's input, noise term plus voiced source: with the noise
// n = float((double(average[i + 1]) - double(average[i])) * 20), the first difference of the
// noise averages (average holds count + 1 of them),
// out[i] = float(double(n) * double(amplitude[i]) * 0.005 + double(voice[i])).
// A null amplitude stands for heldAmplitude on every sample, a null voice for 0.
void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out);

// The voiced source over a stretch of one glottal period, the amplitudes in va. Smooth
// pulse, entering as its first difference: d = float(double(pulse[i]) - double(p)), with
// p = previous for i = 0 and pulse[i - 1] after, and out[i] = float(double(d) * double(va[i])).
// Square pulse, flat: out[i] = float(double(square) * double(va[i]) / 45), square being 1
// where pulse[i] is above 0 and pulse[i] elsewhere. out may be va.
void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count, float* out);
void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out);

}  // namespace varnelo
