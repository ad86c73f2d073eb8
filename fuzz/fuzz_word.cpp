// Word pronunciation on arbitrary words: explicit "@" phonemes, the small dictionary, the
// letter-to-sound rules and the syllable check. A word that is pronounced keeps its
// syllables: the result has as many hyphens as the normalised word. The rule engine and the
// hyphenation are also driven directly, on any framed text and any aligned text. The same
// words go through the pronunciation without a dead end, in English and in a few languages
// of espeak-ng (its input is any bytes), and through the IPA table and the lyric cleaning.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pronounce/ipa.h"
#include "pronounce/reciter.h"
#include "score/lyric_text.h"
#include "pronounce/word.h"

using namespace varnelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view word = fuzz::fuzzText(data, size);
    FUZZ_EXPECT_FATAL({
        const std::string phonemes = wordPronounce(fuzz::fuzzDictionary(), word);
        if (phonemes.empty()) fuzz::fuzzFail("an empty pronunciation passed the check");
        if (word.empty() || word[0] != '@') {
            const std::string normal = wordNormalize(word);
            if (std::count(phonemes.begin(), phonemes.end(), '-') != std::count(normal.begin(), normal.end(), '-')) {
                fuzz::fuzzFail("a pronunciation with another number of syllables");
            }
        }
    });
    FUZZ_EXPECT_FATAL({
        const std::string framed = " " + std::string(word) + " ";
        const std::string translated = reciterTranslate(framed);
        if (translated.size() > 8 * framed.size()) fuzz::fuzzFail("the rules wrote more than eight bytes a letter");
    });
    FUZZ_EXPECT_FATAL({
        const size_t half = word.size() / 2;
        (void)reciterHyphenate(word.substr(0, half), word.substr(half));
    });
    FUZZ_EXPECT_FATAL(checkPronunciation(word, word));

    // Outside strict every word is sung: only an unknown explicit phoneme may end the run.
    constexpr const char* LANGUAGES[] = {"en", "de", "it", "la", "fr", "es", "ja"};
    const char* language = LANGUAGES[size > 0 ? data[0] % 7 : 0];
    FUZZ_EXPECT_FATAL({
        WordRequest request;
        request.text = word;
        request.letters = word;
        request.language = language;
        request.where = " in measure 1";
        const WordPronunciation sung = wordPronounceIn(fuzz::fuzzDictionary(), request);
        if (pronunciationProblem(sung.phonemes, word)) fuzz::fuzzFail("a word sung without a vowel in a syllable");
        if (std::count(sung.phonemes.begin(), sung.phonemes.end(), '-') != std::count(word.begin(), word.end(), '-') &&
            (word.empty() || word[0] != '@')) {
            fuzz::fuzzFail("a word sung on another number of syllables");
        }
    });
    (void)ipaSyllables(word);
    (void)ipaPhonemes(word);
    (void)wordGiveVowels(word, word);
    const LyricText cleaned = lyricTextClean(word, SYLLABIC_SINGLE, false);
    if (cleaned.letters.size() > word.size()) fuzz::fuzzFail("the cleaning made a lyric longer");
    return 0;
}
