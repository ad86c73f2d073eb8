#include "spans/span.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "phonemes/phonemes.h"
#include "spans/natural.h"
#include "spans/passes.h"
#include "driver/portable_math.h"

namespace varnelo {

namespace {

void spanCheckPhoneme(int32_t phoneme) {
    if (phoneme < 0 || phoneme >= PHONEME_COUNT) internalError("span", "phoneme >= 0 && phoneme < PHONEME_COUNT");
}

// Copies the inventory's flags and its 26 targets (start and end alike) into the span.
void spanCopyTargets(Span& span, int32_t phoneme) {
    const Phoneme& entry = phonemeTable[static_cast<size_t>(phoneme)];
    span.flags = phonemeFlags[static_cast<size_t>(phoneme)];
    for (int k = 0; k < 5; ++k) {
        span.startFormant[k] = static_cast<float>(entry.formant[k]);
        span.endFormant[k] = static_cast<float>(entry.formant[k]);
        span.startBandwidth[k] = static_cast<float>(entry.bandwidth[k]);
        span.endBandwidth[k] = static_cast<float>(entry.bandwidth[k]);
    }
    span.startVoicingAmp = span.endVoicingAmp = entry.voicingAmp;
    span.startNoiseAmp = span.endNoiseAmp = entry.noiseAmp;
    span.startOutputGain = span.endOutputGain = entry.outputGain;
    span.firstFrame = -1;
    span.lastFrame = -1;
}

int32_t spanStepValue(char step) {
    switch (step) {
        case 'A': return 0;
        case 'B': return 2;
        case 'C': return -9;
        case 'D': return -7;
        case 'E': return -5;
        case 'F': return -4;
        case 'G': return -2;
        default: return 0;
    }
}

// Appends the spans of one sung note: its phoneme text is read greedily, three, two, then
// one character at a time; the first vowel-class phoneme carries the note's whole length.
// A held diphthong (a melisma's note before its last) is no diphthong there: it is not
// split into its halves, so that it glides once, on the melisma's last note.
void spanAppendSyllable(SpanList& spans, std::string_view text, int32_t duration, float pitch, bool holdDiphthong) {
    bool haveNucleus = false;
    size_t p = 0;
    while (p < text.size()) {
        int32_t phoneme = PHONEME_SILENCE;  // a character that names nothing is sung as silence
        const int length = readPhonemeToken(text.substr(p), phoneme);
        const size_t consumed = length > 0 ? static_cast<size_t>(length) : 1;
        if (length == 0) phoneme = PHONEME_SILENCE;
        if (!haveNucleus && (phonemeFlags[static_cast<size_t>(phoneme)] & PH_VOWEL)) {
            char last = text[p + consumed - 1];
            int32_t stress = (last >= '0' && last <= '5') ? last - '0' : 0;
            std::unique_ptr<Span> nucleus = spanNew(phoneme, 1, stress, duration, pitch);
            if (holdDiphthong) nucleus->flags &= ~PH_DIPHTHONG;
            growAppend(spans, std::move(nucleus));
            haveNucleus = true;
        } else {
            growAppend(spans, spanNew(phoneme, 0, 0, phonemeTable[static_cast<size_t>(phoneme)].durationSamples, pitch));
        }
        p += consumed;
    }
}

}  // namespace

std::unique_ptr<Span> spanNew(int32_t phoneme, int32_t noteAnchor, int32_t stress, int32_t sampleCount, float pitch) {
    spanCheckPhoneme(phoneme);
    auto span = std::make_unique<Span>();
    span->phoneme = phoneme;
    span->noteAnchor = noteAnchor;
    span->stress = stress;
    span->sampleCount = sampleCount;
    span->pitch = pitch;
    spanCopyTargets(*span, phoneme);
    return span;
}

void spanSetPhoneme(Span& span, int32_t phoneme) {
    spanCheckPhoneme(phoneme);
    span.phoneme = phoneme;
    spanCopyTargets(span, phoneme);
}

float spanNotePitch(char step, int32_t octave, int32_t alter) {
    // In 64 bits so that no octave or alter can overflow; the score reader keeps them small.
    int64_t n = static_cast<int64_t>(spanStepValue(step)) + 12 * static_cast<int64_t>(octave) + alter - 48;
    const double base = mathPow(2.0, 1.0 / 12.0);
    double hz = 220.0 * mathPow(base, static_cast<double>(n));
    // A finite double beyond the float range has no float value; keep the largest one.
    if (hz > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::max();
    return static_cast<float>(hz);
}

namespace {

void spanAppendNoteAt(SpanList& spans, const Note& note, float pitch) {
    if (note.rest) {
        growAppend(spans, spanNew(PHONEME_SILENCE, 1, 0, note.duration, 0.0f));
        return;
    }
    // A sung note that received no phonemes is sung like an empty syllable: no spans.
    std::string_view text = note.phonemes ? std::string_view(*note.phonemes) : std::string_view();
    const int32_t first = spans.size;
    spanAppendSyllable(spans, text, note.duration, pitch, note.holdDiphthong != 0);
    const double gain = noteGain(note);
    for (int32_t i = first; i < spans.size; ++i) growGet(spans, i)->gain = gain;
}

}  // namespace

void spanAppendNote(SpanList& spans, const Note& note) {
    spanAppendNoteAt(spans, note, note.rest ? 0.0f : spanNotePitch(note.step, note.octave, note.alter));
}

std::unique_ptr<SpanList> spanBuildFromNotes(const GrowList<Note>& notes, const Console& console) {
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    for (int32_t i = 0; i < notes.size; ++i) spanAppendNote(*spans, *growGet(notes, i));
    spanRunPasses(*spans, console);
    return spans;
}

std::unique_ptr<SpanList> spanBuildFromNotes(const GrowList<Note>& notes, const Console& console,
                                             const SpanSettings& settings) {
    if (settings.sound == Sound::classic) return spanBuildFromNotes(notes, console);
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    // The lead-in is a rest like any other: the first note's consonants take their time from it.
    growAppend(*spans, spanNew(PHONEME_SILENCE, 1, 0, NATURAL_LEAD_IN_SAMPLES, 0.0f));
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        spanAppendNoteAt(*spans, note, note.rest ? 0.0f : spanSoundingPitch(note, settings.soundingShift));
    }
    spanRunPasses(*spans, console, settings);
    return spans;
}

void spanDump(const SpanList& spans, std::FILE* stream) {
    if (!stream) return;
    writeText(stream, "PHONEME\tMS\tFREQUENCY\n");
    for (int32_t i = 0; i < spans.size; ++i) {
        const Span& span = *growGet(spans, i);
        spanCheckPhoneme(span.phoneme);
        float ms = static_cast<float>(static_cast<double>(span.sampleCount) / 44100.0 * 1000.0);
        std::string name(phonemeName[static_cast<size_t>(span.phoneme)]);
        writeText(stream, formatText("%s\t%d=%fms\t%f\n", name.c_str(), span.sampleCount, static_cast<double>(ms),
                                     static_cast<double>(span.pitch)));
        if (span.sampleCount < 0) writeText(stream, "NEGATIVE SAMPLE COUNT!\n");
    }
}

}  // namespace varnelo
