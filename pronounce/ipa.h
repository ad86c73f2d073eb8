#pragma once
// From espeak-ng's IPA to the inventory: each IPA phoneme becomes one or more of the 61
// phonemes by a table of our own; a vowel the inventory lacks (front rounded vowels, the
// close and open-mid vowels of most languages, nasal vowels) becomes the vowel nearest to
// it by its first two formants. The transcription is then cut into syllables, one vowel
// each, and every vowel carries its syllable's stress digit (1 primary, 2 secondary,
// 0 none).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnelo {

// One IPA vowel's reference formants (Hz) and the inventory vowel sung for it.
struct IpaVowel {
    std::string_view ipa;
    int f1;
    int f2;
    std::string_view phoneme;
};

// The vowels taken by their formants, each with the inventory vowel nearest to it.
const std::vector<IpaVowel>& ipaNearestVowels();

// The inventory names for one IPA phoneme, already stripped of stress, length and other
// marks ("ʃ" gives {"SH"}, "ts" gives {"T", "S"}, "y" gives the vowel nearest to it); empty
// when none of its characters is known.
std::vector<std::string> ipaPhonemes(std::string_view ipa);

// The syllables of a transcription as espeakTranscribe writes it ("l_ˈiː_b_ə" gives
// {"LIY1", "BAX0"}); words (blanks between them) are cut on their own. Characters that no
// table entry knows are left out and, when unknown is not null, appended to it.
std::vector<std::string> ipaSyllables(std::string_view transcription, std::string* unknown = nullptr);

// Two phoneme texts run together so that they read back as the phonemes they hold (the H
// of S H is left out, N G is written NG G): how syllables are merged onto one note.
std::string ipaJoin(std::string_view first, std::string_view second);

// The same appended to text in place, last being the inventory index of the phoneme text
// ends with (-1 for none, or a character that names nothing), kept up to date: a word's
// syllables run together one after another in time linear in their length.
void ipaAppend(std::string& text, int32_t& last, std::string_view second);

}  // namespace varnelo
