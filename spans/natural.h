#pragma once
// The natural sound's part of the span stage: the sounding pitch of a note, the natural
// targets of every span (source amplitudes, the frication shape, bandwidths that never
// reach 0, formants scaled for the singer) and the choice of a singer from the part.
#include <cstdint>
#include <string_view>

#include "driver/grow.h"
#include "score/note.h"
#include "spans/sound.h"

namespace varnelo {

struct Span;
using SpanList = GrowList<Span>;

// The shapes of the parallel fricative branch (synth/natural_render.cpp gives their
// resonances): by the place the noise is made.
inline constexpr int32_t FRICATION_NONE = 0;
inline constexpr int32_t FRICATION_SIBILANT = 1;       // S, Z
inline constexpr int32_t FRICATION_POSTALVEOLAR = 2;   // SH, ZH, the SH of CH, J
inline constexpr int32_t FRICATION_LABIODENTAL = 3;    // F, V
inline constexpr int32_t FRICATION_DENTAL = 4;         // TH, DH
inline constexpr int32_t FRICATION_ALVEOLAR = 5;       // the burst of T, D
inline constexpr int32_t FRICATION_VELAR = 6;          // K, G
inline constexpr int32_t FRICATION_LABIAL = 7;         // P, B
inline constexpr int32_t FRICATION_SHAPES = 8;

// A note's pitch in Hz as it sounds: A4 is 440 Hz, moved by shift semitones (the part's
// <transpose>).
float spanSoundingPitch(const Note& note, int32_t shift);

// Gives every span its natural targets (run before the transitions are inserted).
void spanApplyNaturalTargets(SpanList& spans, Singer singer);

// The singer for a part: from its name (English, German or Italian: Soprano, Sopran,
// Alto, Alt, Contralto, Mezzo, Tenor, Tenore, Baritone, Bass, Basso...), else from the
// median sounding pitch of its notes.
Singer spanChooseSinger(std::string_view partName, const GrowList<Note>& notes, int32_t shift);

}  // namespace varnelo
