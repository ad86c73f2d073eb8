// Word pronunciation on arbitrary words: explicit "@" phonemes, the small dictionary, the
// letter-to-sound rules and the syllable check. A word that is pronounced keeps its
// syllables: the result has as many hyphens as the normalised word. The rule engine and the
// hyphenation are also driven directly, on any framed text and any aligned text.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pronounce/reciter.h"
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
    return 0;
}
