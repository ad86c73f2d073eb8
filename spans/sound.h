#pragma once
// The two sounds of the synthesizer and the singers of the natural one. The classic sound
// is the design's exact voice; the natural sound sings at the score's sounding pitch, on
// the beat, with vibrato, a bright glottal source, a parallel fricative branch and its
// loudness normalised. Every stage that differs between them is handed the sound
// explicitly.
#include <cstdint>
#include <string>
#include <string_view>

namespace varnelo {

enum class Sound : int32_t { classic, natural };

// The voice type the natural sound sings with; automatic chooses from the part's name,
// else from its range.
enum class Singer : int32_t { automatic, soprano, alto, tenor, bass };

// "classic" or "natural"; false for any other name.
bool soundFromName(std::string_view name, Sound& sound);
// "soprano", "alto", "tenor", "bass", or "" for automatic; false for any other name.
bool singerFromName(std::string_view name, Singer& singer);
const char* singerName(Singer singer);

// The natural sound's silence before the score's time 0: the first note's leading
// consonants are sung in it, so that its vowel starts on the beat, 500 ms into the file.
inline constexpr int32_t NATURAL_LEAD_IN_SAMPLES = 22050;

}  // namespace varnelo
