#pragma once
// A note of the song as the readers hand it on: pitch, length in samples at 44,100 Hz,
// its lyric syllable and its loudness. Everything after the score readers (lyrics, spans)
// works on these.
#include <cstdint>
#include <optional>
#include <string>

namespace varnelo {

inline constexpr int32_t SYLLABIC_SINGLE = 0;
inline constexpr int32_t SYLLABIC_BEGIN = 1;
inline constexpr int32_t SYLLABIC_MIDDLE = 2;
inline constexpr int32_t SYLLABIC_END = 3;

inline constexpr double SAMPLE_RATE_HZ = 44100.0;

// Loudness in percent of forte, as MusicXML's <sound dynamics> gives it; a song sings at mf
// until its first mark.
inline constexpr double DYNAMICS_MF = 89.0;

struct Note {
    int32_t rest = 0;
    int32_t tieStop = 0;
    char step = 'C';
    int32_t octave = 2;
    int32_t alter = 0;
    int32_t duration = 0;  // samples at 44,100 Hz
    std::optional<std::string> lyric;
    std::optional<std::string> phonemes;  // one syllable, filled by the lyric assembly
    int32_t syllabic = SYLLABIC_SINGLE;
    int32_t measure = 0;  // number of the measure the note starts in (diagnostics only)
    int32_t elision = 0;  // 1: the lyric joins several words by blanks, each pronounced on its own
    std::string letters;   // the lyric's real letters, unfolded (what espeak-ng reads); empty: lyric
    std::string language;  // the lyric's language, espeak-ng's code; empty: not known yet
    int32_t holdDiphthong = 0;  // 1: its diphthong is held, gliding only on the melisma's last note
    double dynamics = DYNAMICS_MF;
};

// The amplitude factor a note is sung with: the square of its loudness relative to mf (the
// usual velocity curve), exactly 1 at mf, so that f sings about 12 dB above p.
inline double noteGain(const Note& note) {
    const double relative = note.dynamics / DYNAMICS_MF;
    return relative * relative;
}

}  // namespace varnelo
