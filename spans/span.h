#pragma once
// Span timeline: one span per phoneme or rest, with a pitch, a length in samples and
// straight start-to-end paths of formants, bandwidths and amplitudes, built from the
// score's notes and reshaped by the passes.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "driver/diagnostics.h"
#include "driver/grow.h"
#include "score/note.h"
#include "spans/sound.h"

namespace varnelo {

struct Span {
    int32_t phoneme = 0;
    int32_t stress = 0;
    float pitch = 0.0f;      // Hz; 0 for rests and inserted silences and aspirations
    int32_t noteAnchor = 0;  // 1: carries its note's whole duration
    int32_t sampleCount = 0;
    int32_t flags = 0;
    float startFormant[5] = {};
    float endFormant[5] = {};
    float startBandwidth[5] = {};
    float endBandwidth[5] = {};
    float startVoicingAmp = 0.0f, endVoicingAmp = 0.0f;
    float startNoiseAmp = 0.0f, endNoiseAmp = 0.0f;
    float startOutputGain = 0.0f, endOutputGain = 0.0f;
    // The natural sound's own targets (the classic sound leaves them 0): the aspiration
    // noise that enters the cascade, and the shape of the parallel fricative branch
    // (FRICATION_NONE, or one of spans/natural.h's shapes).
    float startAspirationAmp = 0.0f, endAspirationAmp = 0.0f;
    int32_t frication = 0;
    int32_t firstFrame = -1;
    int32_t lastFrame = -1;
    double gain = 1.0;  // the note's loudness as an amplitude factor (noteGain): 1 at mf
};

using SpanList = GrowList<Span>;

std::unique_ptr<Span> spanNew(int32_t phoneme, int32_t noteAnchor, int32_t stress, int32_t sampleCount, float pitch);
void spanSetPhoneme(Span& span, int32_t phoneme);
// Pitch in Hz of a note's step, octave and alter (A octave 4 is 220 Hz).
float spanNotePitch(char step, int32_t octave, int32_t alter);
// Appends the spans of one note: a rest is one silence carrying its length; a sung note
// gives one span per phoneme of its text, the first vowel-class one carrying the note.
void spanAppendNote(SpanList& spans, const Note& note);
// Builds the timeline and runs the passes; listings go to console.out.
std::unique_ptr<SpanList> spanBuildFromNotes(const GrowList<Note>& notes, const Console& console);

// What the span stage needs to know of the sound: the classic sound builds the timeline
// above; the natural one starts with NATURAL_LEAD_IN_SAMPLES of silence, sings each note
// at its sounding pitch (soundingShift semitones from the written one) and gives the
// spans the natural targets of the singer (which must not be automatic).
struct SpanSettings {
    Sound sound = Sound::classic;
    Singer singer = Singer::tenor;
    int32_t soundingShift = 0;
};
std::unique_ptr<SpanList> spanBuildFromNotes(const GrowList<Note>& notes, const Console& console,
                                             const SpanSettings& settings);
void spanDump(const SpanList& spans, std::FILE* stream);

}  // namespace varnelo
