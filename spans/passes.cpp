#include "spans/passes.h"

#include <cmath>
#include <limits>
#include <string>

#include "phonemes/phonemes.h"
#include "spans/natural.h"

namespace varnelo {

namespace {

inline constexpr int32_t CLOSING_PAUSE_SAMPLES = 22050;  // half a second
inline constexpr int32_t CLOSURE_SAMPLES = 882;          // 20 ms of silence before a stop
inline constexpr int32_t VOWEL_TRANSITION_CAP = 1764;    // 40 ms
inline constexpr int32_t NASAL_TRANSITION_CAP = 882;     // 20 ms

// A length in samples from a real number, truncated toward zero. Lengths are int32; the
// guard keeps a value that could not be one (only reachable from lengths the passes have
// already driven far out of their usual range) at the nearest int32 instead of undefined.
int32_t spanSamples(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t spanSamples(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Shortens a span by a piece carved out of it (closure, aspiration, second half, transition).
void spanShorten(Span& span, int32_t samples) {
    span.sampleCount = spanSamples(static_cast<int64_t>(span.sampleCount) - samples);
}

const Phoneme& spanEntry(const Span& span) { return phonemeTable[static_cast<size_t>(span.phoneme)]; }

std::string spanName(const Span& span) { return std::string(phonemeName[static_cast<size_t>(span.phoneme)]); }

// The passes that insert spans stream the timeline into a fresh list, appending as they
// go, so each runs in time linear in the number of spans: an insertion in place would move
// every span behind it. The spans themselves move, they are not copied.
SpanList spanTakeAll(SpanList& spans) {
    SpanList input = std::move(spans);
    spans = std::move(*growCreate<Span>());
    return input;
}

std::unique_ptr<Span> spanTake(SpanList& input, int32_t index) {
    return std::move(input.items[static_cast<size_t>(index)]);
}

Span& spanLast(SpanList& spans) { return *growGet(spans, spans.size - 1); }

void spanListAfter(const SpanList& spans, std::FILE* out, const char* pass) {
    if (!out) return;
    writeText(out, formatText("After %s---------------------------------------------------\n", pass));
    spanDump(spans, out);
}

}  // namespace

void spanRunPasses(SpanList& spans, const Console& console) { spanRunPasses(spans, console, SpanSettings{}); }

void spanRunPasses(SpanList& spans, const Console& console, const SpanSettings& settings) {
    // An empty timeline (a score without sung notes) still gets its closing pause.
    if (spans.size == 0 || growGet(spans, spans.size - 1)->phoneme != PHONEME_SILENCE) {
        growAppend(spans, spanNew(PHONEME_SILENCE, 1, 0, CLOSING_PAUSE_SAMPLES, 0.0f));
    }
    spanRewrite(spans);
    spanListAfter(spans, console.out, "spanRewrite");
    spanRemoveRepeatedConsonants(spans);
    spanListAfter(spans, console.out, "spanRemoveRepeatedConsonants");
    spanBalanceDurations(spans, console.out);
    spanListAfter(spans, console.out, "spanBalanceDurations");
    spanInsertStops(spans);
    spanListAfter(spans, console.out, "spanInsertStops");
    spanInsertDipthongs(spans);
    spanListAfter(spans, console.out, "spanInsertDipthongs");
    spanResolveAspiration(spans);
    spanListAfter(spans, console.out, "spanResolveAspiration");
    spanGlideApproximants(spans);
    if (settings.sound == Sound::natural) spanApplyNaturalTargets(spans, settings.singer);
    spanInsertTransitions(spans);
}

void spanRewrite(SpanList& spans) {
    if (spans.size == 0) return;
    SpanList input = spanTakeAll(spans);
    const int32_t n = input.size;
    growAppend(spans, spanTake(input, 0));
    for (int32_t i = 1; i < n; ++i) {
        std::unique_ptr<Span> owned = spanTake(input, i);
        Span& previous = spanLast(spans);
        Span& current = *owned;
        const int32_t now = current.phoneme;
        // T R and D R: the T or D becomes CH or J, and the R then gets its IH.
        if (previous.phoneme == PHONEME_T && now == PHONEME_R) spanSetPhoneme(previous, PHONEME_CH);
        if (previous.phoneme == PHONEME_D && now == PHONEME_R) spanSetPhoneme(previous, PHONEME_J);
        const int32_t before = previous.phoneme;
        if ((before == PHONEME_G && now == PHONEME_S) || (before == PHONEME_S && now == PHONEME_P) ||
            (before == PHONEME_S && now == PHONEME_T) || (before == PHONEME_S && now == PHONEME_K)) {
            int32_t voiced = now == PHONEME_S ? PHONEME_Z : now == PHONEME_P ? PHONEME_B
                           : now == PHONEME_T ? PHONEME_D : PHONEME_G;
            spanSetPhoneme(current, voiced);
            growAppend(spans, std::move(owned));
            continue;
        }
        if (now == PHONEME_Y || now == PHONEME_R) {
            // The glide onset adds time: the IY or IH comes on top of the Y or R.
            int32_t onset = now == PHONEME_Y ? PHONEME_IY : PHONEME_IH;
            growAppend(spans, spanNew(onset, 0, 0, current.sampleCount / 6, current.pitch));
            growAppend(spans, std::move(owned));
            continue;
        }
        if (now == PHONEME_CH) {
            // A CH from the pronunciation becomes T followed by SH, carved out of its length.
            // A CH made of T R above is the previous span here, never the current one.
            int32_t sh = current.sampleCount / 2;
            float pitch = current.pitch;
            spanSetPhoneme(current, PHONEME_T);
            spanShorten(current, sh);
            growAppend(spans, std::move(owned));
            growAppend(spans, spanNew(PHONEME_SH, 0, 0, sh, pitch));
            continue;
        }
        growAppend(spans, std::move(owned));
    }
}

void spanRemoveRepeatedConsonants(SpanList& spans) {
    SpanList input = spanTakeAll(spans);
    const int32_t n = input.size;
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<Span> owned = spanTake(input, i);
        const Span& span = *owned;
        // A run of equal consonants keeps its last member; the others' lengths are dropped,
        // not given to the survivor.
        if (i + 1 < n && span.phoneme != PHONEME_SILENCE && !(span.flags & PH_VOWEL) &&
            input.items[static_cast<size_t>(i + 1)]->phoneme == span.phoneme) {
            continue;
        }
        growAppend(spans, std::move(owned));
    }
}

void spanBalanceDurations(SpanList& spans, std::FILE* out) {
    // 64 bits: a long run of consonants in one syllable may add up past 32 bits.
    int64_t sum = 0;
    int32_t runEnd = -1;
    for (int32_t i = spans.size - 1; i >= 0; --i) {
        Span& span = *growGet(spans, i);
        if (out) {
            writeText(out, formatText("%s %d, sum=%lld\n", spanName(span).c_str(), span.sampleCount,
                                      static_cast<long long>(sum)));
        }
        if (span.noteAnchor == 0) {
            sum += span.sampleCount;
            if (runEnd < 0) runEnd = i;
            continue;
        }
        const int64_t half = span.sampleCount / 2;
        int64_t taken = sum;
        // sum 0 can exceed half only for an anchor of negative length: nothing to shrink then.
        if (sum > half && sum != 0) {
            const double factor =
                static_cast<float>(static_cast<double>(span.sampleCount) * 0.5 / static_cast<double>(sum));
            taken = 0;
            for (int32_t k = i + 1; k <= runEnd; ++k) {
                Span& follower = *growGet(spans, k);
                follower.sampleCount = spanSamples(static_cast<double>(follower.sampleCount) * factor);
                taken += follower.sampleCount;
            }
        }
        span.sampleCount = spanSamples(static_cast<int64_t>(span.sampleCount) - taken);
        sum = 0;
        runEnd = -1;
    }
}

void spanInsertStops(SpanList& spans) {
    SpanList input = spanTakeAll(spans);
    const int32_t n = input.size;
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<Span> owned = spanTake(input, i);
        Span& stop = *owned;
        const Phoneme& entry = spanEntry(stop);
        // The first and the last span are never examined. A stop without a nominal length
        // (DX) has no ratio to scale by; it is left as it is.
        if (i == 0 || i == n - 1 || !(stop.flags & PH_STOP) || entry.durationSamples == 0) {
            growAppend(spans, std::move(owned));
            continue;
        }
        // The ratio is stored as a float before use: 882 x 1.2222222 gives 1077, not 1078.
        const double ratio =
            static_cast<float>(static_cast<double>(stop.sampleCount) / static_cast<double>(entry.durationSamples));
        // The previous span is the one just before in the timeline as it now stands: an
        // aspiration inserted after the stop before, for one.
        if (spanLast(spans).phoneme != PHONEME_SILENCE) {
            int32_t closure = spanSamples(ratio * CLOSURE_SAMPLES);
            spanShorten(stop, closure);
            growAppend(spans, spanNew(PHONEME_SILENCE, 0, 0, closure, 0.0f));
            spanLast(spans).gain = stop.gain;
        }
        if (stop.flags & PH_VOICED) {
            stop.flags = phonemeFlags[PHONEME_T];
            growAppend(spans, std::move(owned));
            continue;
        }
        const int32_t released = entry.durationSamples - entry.releaseSamples - CLOSURE_SAMPLES;
        int32_t aspiration = spanSamples(static_cast<double>(released) * ratio);
        spanShorten(stop, aspiration);
        growAppend(spans, std::move(owned));
        growAppend(spans, spanNew(PHONEME_H, 0, 0, aspiration, 0.0f));
        spanLast(spans).gain = stop.gain;  // the stop itself lives on in the list
    }
}

void spanInsertDipthongs(SpanList& spans) {
    SpanList input = spanTakeAll(spans);
    const int32_t n = input.size;
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<Span> owned = spanTake(input, i);
        Span& first = *owned;
        // A diphthong that is the last span is not split; the new second half is no
        // diphthong itself.
        if (i == n - 1 || !(first.flags & PH_DIPHTHONG)) {
            growAppend(spans, std::move(owned));
            continue;
        }
        if (first.phoneme + 1 >= PHONEME_COUNT) internalError("span", "first.phoneme + 1 < PHONEME_COUNT");
        int32_t second = spanSamples(static_cast<double>(first.sampleCount) * 0.6);
        spanShorten(first, second);
        std::unique_ptr<Span> half = spanNew(first.phoneme + 1, 0, first.stress, second, first.pitch);
        half->gain = first.gain;
        growAppend(spans, std::move(owned));
        growAppend(spans, std::move(half));
    }
}

void spanResolveAspiration(SpanList& spans) {
    for (int32_t i = 1; i < spans.size - 1; ++i) {
        Span& span = *growGet(spans, i);
        const Span& previous = *growGet(spans, i - 1);
        if (span.phoneme != PHONEME_H || previous.phoneme == PHONEME_SILENCE) continue;
        for (int k = 0; k < 5; ++k) {
            span.startFormant[k] = span.endFormant[k] = previous.startFormant[k];
            span.startBandwidth[k] = span.endBandwidth[k] = previous.startBandwidth[k];
        }
    }
}

void spanGlideApproximants(SpanList& spans) {
    for (int32_t i = 1; i < spans.size - 1; ++i) {
        Span& span = *growGet(spans, i);
        const Span& next = *growGet(spans, i + 1);
        if (!(span.flags & PH_APPROXIMANT) || next.phoneme == PHONEME_SILENCE || !(next.flags & PH_VOWEL)) continue;
        for (int k = 0; k < 5; ++k) span.endFormant[k] = next.startFormant[k];
    }
}

void spanInsertTransitions(SpanList& spans) {
    if (spans.size == 0) return;
    SpanList input = spanTakeAll(spans);
    const int32_t n = input.size;
    growAppend(spans, spanTake(input, 0));
    const Span* previous = growGet(spans, 0);
    for (int32_t i = 1; i < n; ++i) {
        std::unique_ptr<Span> owned = spanTake(input, i);
        Span& current = *owned;
        if (previous->phoneme == PHONEME_SILENCE && current.phoneme == PHONEME_SILENCE) {
            growAppend(spans, std::move(owned));
            previous = &current;
            continue;
        }
        const double length = current.sampleCount;
        int32_t samples = 0;
        if (previous->flags & PH_DIPHTHONG) {
            samples = spanSamples(length * 0.5);
        } else if (current.flags & PH_VOWEL) {
            samples = length * 0.3 > VOWEL_TRANSITION_CAP ? VOWEL_TRANSITION_CAP : spanSamples(length * 0.3);
        } else if (current.flags & PH_APPROXIMANT) {
            samples = spanSamples(length * 0.4);
        } else if (current.flags & PH_NASAL) {
            samples = length * 0.3 > NASAL_TRANSITION_CAP ? NASAL_TRANSITION_CAP : spanSamples(length * 0.3);
        } else {
            samples = spanSamples(length * 0.25);
        }
        spanShorten(current, samples);

        std::unique_ptr<Span> transition = spanNew(PHONEME_TRANSITION, 0, current.stress, samples, current.pitch);
        transition->startVoicingAmp = previous->endVoicingAmp;
        transition->startNoiseAmp = previous->endNoiseAmp;
        transition->startOutputGain = previous->endOutputGain;
        transition->endVoicingAmp = current.startVoicingAmp;
        transition->endNoiseAmp = current.startNoiseAmp;
        transition->endOutputGain = current.startOutputGain;
        transition->startAspirationAmp = previous->endAspirationAmp;
        transition->endAspirationAmp = current.startAspirationAmp;
        // The fricative side gives the transition its shape: into S, out of SH.
        transition->frication = current.frication != 0 ? current.frication : previous->frication;
        // Out of a silence the formants start where the new span starts; into a silence
        // they hold where the previous span ended, and only the amplitudes move.
        const bool fromSilence = previous->phoneme == PHONEME_SILENCE;
        const bool intoSilence = current.phoneme == PHONEME_SILENCE;
        for (int k = 0; k < 5; ++k) {
            transition->startFormant[k] = fromSilence ? current.startFormant[k] : previous->endFormant[k];
            transition->startBandwidth[k] = fromSilence ? current.startBandwidth[k] : previous->endBandwidth[k];
            transition->endFormant[k] = intoSilence ? previous->endFormant[k] : current.startFormant[k];
            transition->endBandwidth[k] = intoSilence ? previous->endBandwidth[k] : current.startBandwidth[k];
        }
        // The inventory's flags, not the neighbour's own: a D that lost its voicing to the
        // stop pass still gives its transition D's flags.
        transition->flags = phonemeFlags[static_cast<size_t>(intoSilence ? previous->phoneme : current.phoneme)];
        transition->gain = intoSilence ? previous->gain : current.gain;
        growAppend(spans, std::move(transition));
        growAppend(spans, std::move(owned));
        previous = &current;
    }
}

}  // namespace varnelo
