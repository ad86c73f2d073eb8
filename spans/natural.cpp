#include "spans/natural.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "score/note_builder.h"
#include "driver/portable_math.h"
#include "phonemes/phonemes.h"
#include "spans/span.h"

namespace varnelo {

namespace {

// A step outside A to G is read as A.
int32_t stepSemitone(char step) {
    const int32_t semitones = musicXmlStepSemitones(step);
    return semitones < 0 ? 9 : semitones;
}

// The note as a MIDI number (C4 = 60), in 64 bits so that no octave can overflow.
int64_t noteMidi(const Note& note, int32_t shift) {
    return 12 * (static_cast<int64_t>(note.octave) + 1) + stepSemitone(note.step) + note.alter + shift;
}

// What a phoneme sounds like in the natural voice: its voicing, frication and aspiration,
// and the shape of its frication.
struct NaturalTargets {
    float voicing = 0.0f;
    float frication = 0.0f;
    float aspiration = 0.0f;
    int32_t shape = FRICATION_NONE;
};

// A little breath in every vowel: aspiration noise beside the voice.
constexpr float VOWEL_BREATH = 0.035f;

NaturalTargets naturalTargets(const Span& span) {
    const int32_t flags = span.flags;
    switch (span.phoneme) {
        case PHONEME_SILENCE: return {};
        case 28: case 29: case 30: return {0.90f, 0.0f, 0.0f, FRICATION_NONE};  // M N NG
        case PHONEME_B: return {(flags & PH_VOICED) ? 0.15f : 0.0f, 0.30f, 0.0f, FRICATION_LABIAL};
        case PHONEME_D: return {(flags & PH_VOICED) ? 0.15f : 0.0f, 0.45f, 0.0f, FRICATION_ALVEOLAR};
        case PHONEME_G: return {(flags & PH_VOICED) ? 0.15f : 0.0f, 0.40f, 0.0f, FRICATION_VELAR};
        case PHONEME_J: return {0.25f, 0.50f, 0.0f, FRICATION_POSTALVEOLAR};
        case PHONEME_Z: return {0.35f, 0.45f, 0.0f, FRICATION_SIBILANT};
        case 36: return {0.35f, 0.45f, 0.0f, FRICATION_POSTALVEOLAR};  // ZH
        case 37: return {0.40f, 0.35f, 0.0f, FRICATION_LABIODENTAL};   // V
        case 38: return {0.40f, 0.30f, 0.0f, FRICATION_DENTAL};        // DH
        case PHONEME_S: return {0.0f, 0.80f, 0.0f, FRICATION_SIBILANT};
        case PHONEME_SH: return {0.0f, 0.80f, 0.0f, FRICATION_POSTALVEOLAR};
        case 41: return {0.0f, 0.60f, 0.0f, FRICATION_LABIODENTAL};  // F
        case 42: return {0.0f, 0.50f, 0.0f, FRICATION_DENTAL};       // TH
        case PHONEME_P: return {0.0f, 0.50f, 0.0f, FRICATION_LABIAL};
        case PHONEME_T: return {0.0f, 0.80f, 0.0f, FRICATION_ALVEOLAR};
        case PHONEME_K: return {0.0f, 0.70f, 0.0f, FRICATION_VELAR};
        case PHONEME_CH: return {0.0f, 0.80f, 0.0f, FRICATION_POSTALVEOLAR};
        case PHONEME_H: return {0.0f, 0.0f, 0.60f, FRICATION_NONE};
        case 51: return {};  // Q, a glottal stop: a short silence
        default: break;
    }
    if (flags & PH_APPROXIMANT) return {0.75f, 0.0f, 0.0f, FRICATION_NONE};
    // Vowels and the unused entries: the breath goes through the cascade and, a little,
    // through the branch's ring, where it brightens the top of the spectrum.
    return {1.0f, VOWEL_BREATH, VOWEL_BREATH, FRICATION_NONE};
}

// The narrowest bandwidth each formant gets, and what a switched-off one (-1) becomes: the
// natural voice keeps every resonator on and never lets a bandwidth glide through 0.
constexpr std::array<float, 5> MIN_BANDWIDTH = {50.0f, 60.0f, 80.0f, 150.0f, 200.0f};
constexpr std::array<float, 5> OFF_BANDWIDTH = {90.0f, 110.0f, 160.0f, 250.0f, 300.0f};

// Formants of the singer against the inventory's (a man's speaking voice).
std::array<double, 5> singerFormantScale(Singer singer) {
    switch (singer) {
        case Singer::soprano: return {1.20, 1.17, 1.13, 1.10, 1.08};
        case Singer::alto: return {1.12, 1.10, 1.08, 1.06, 1.05};
        case Singer::bass: return {0.94, 0.94, 0.95, 0.96, 0.97};
        case Singer::tenor:
        case Singer::automatic: break;
    }
    return {1.0, 1.0, 1.0, 1.0, 1.0};
}

float naturalBandwidth(float bandwidth, int k) {
    if (bandwidth == -1.0f) return OFF_BANDWIDTH[static_cast<size_t>(k)];
    return std::max(bandwidth, MIN_BANDWIDTH[static_cast<size_t>(k)]);
}

float scaled(float value, double factor) { return static_cast<float>(static_cast<double>(value) * factor); }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

float spanSoundingPitch(const Note& note, int32_t shift) {
    const int64_t midi = noteMidi(note, shift);
    const double hz = 440.0 * mathPow(2.0, static_cast<double>(midi - 69) / 12.0);
    if (hz > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::max();
    return static_cast<float>(hz);
}

void spanApplyNaturalTargets(SpanList& spans, Singer singer) {
    const std::array<double, 5> scale = singerFormantScale(singer);
    for (int32_t i = 0; i < spans.size; ++i) {
        Span& span = *growGet(spans, i);
        const NaturalTargets targets = naturalTargets(span);
        span.startVoicingAmp = span.endVoicingAmp = targets.voicing;
        span.startNoiseAmp = span.endNoiseAmp = targets.frication;
        span.startAspirationAmp = span.endAspirationAmp = targets.aspiration;
        span.startOutputGain = span.endOutputGain = 1.0f;
        span.frication = targets.shape;
        for (int k = 0; k < 5; ++k) {
            const double factor = scale[static_cast<size_t>(k)];
            span.startFormant[k] = scaled(span.startFormant[k], factor);
            span.endFormant[k] = scaled(span.endFormant[k], factor);
            span.startBandwidth[k] = naturalBandwidth(span.startBandwidth[k], k);
            span.endBandwidth[k] = naturalBandwidth(span.endBandwidth[k], k);
        }
        // A high voice opens its jaw: the first formant stays above the sung pitch.
        if ((span.flags & PH_VOWEL) && span.pitch > 0.0f) {
            const float floor = scaled(span.pitch, 1.1);
            span.startFormant[0] = std::max(span.startFormant[0], floor);
            span.endFormant[0] = std::max(span.endFormant[0], floor);
        }
    }
}

Singer spanChooseSinger(std::string_view partName, const GrowList<Note>& notes, int32_t shift) {
    const std::string name = lowered(partName);
    struct Word {
        const char* word;
        Singer singer;
    };
    // Longer words first where one holds another (contralto holds alto).
    constexpr Word WORDS[] = {
        {"mezzo", Singer::alto},     {"contralto", Singer::alto}, {"soprano", Singer::soprano},
        {"sopran", Singer::soprano}, {"tenore", Singer::tenor},   {"tenor", Singer::tenor},
        {"bariton", Singer::bass},   {"basso", Singer::bass},     {"bass", Singer::bass},
        {"alto", Singer::alto},      {"alt", Singer::alto},
    };
    for (const Word& word : WORDS) {
        if (name.find(word.word) != std::string::npos) return word.singer;
    }
    std::vector<int64_t> heights;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        if (!note.rest) heights.push_back(noteMidi(note, shift));
    }
    if (heights.empty()) return Singer::tenor;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    const int64_t median = heights[heights.size() / 2];
    // Midway between the middles of the four ranges (about D5, G4, D4, G3).
    if (median >= 72) return Singer::soprano;
    if (median >= 65) return Singer::alto;
    if (median >= 59) return Singer::tenor;
    return Singer::bass;
}

}  // namespace varnelo
