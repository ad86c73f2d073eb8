#include "pronounce/word.h"

#include <algorithm>

#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "pronounce/reciter.h"

namespace varnelo {

int readPhonemeToken(std::string_view text, int32_t& index) {
    for (size_t length = std::min<size_t>(3, text.size()); length > 0; --length) {
        int32_t found = phoneLookup(text.substr(0, length));
        if (found >= 0) {
            index = found;
            return static_cast<int>(length);
        }
    }
    index = -1;
    return 0;
}

std::string wordNormalize(std::string_view word) {
    std::string normal;
    normal.reserve(word.size());
    for (const char c : word) {
        if (c >= 'a' && c <= 'z') {
            normal.push_back(static_cast<char>(c - 'a' + 'A'));
        } else if ((c >= 'A' && c <= 'Z') || c == '\'' || c == '-') {
            normal.push_back(c);
        }
    }
    return normal;
}

void removeChar(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

void checkPronunciation(std::string_view phonemes, std::string_view word) {
    int32_t syllable = 0;
    bool vowelSeen = false;
    size_t at = 0;
    while (true) {
        if (at == phonemes.size() || phonemes[at] == '-') {
            if (!vowelSeen) {
                // Built by hand rather than through a format: a '%' in the word stays as it is.
                fatalError(messageCut("Vowel missing in syllable " + std::to_string(syllable) + " of '" +
                                      std::string(word) + "' (phonemes='" + std::string(phonemes) +
                                      "'). Cannot create file."));
            }
            if (at == phonemes.size()) return;
            ++syllable;
            vowelSeen = false;
            ++at;
            continue;
        }
        int32_t index = -1;
        const int length = readPhonemeToken(phonemes.substr(at), index);
        if (length == 0) {
            fatalError(messageCut("Unknown phoneme '" + std::string(phonemes.substr(at, 4)) + "' in word '" +
                                  std::string(word) + "' (phonemes='" + std::string(phonemes) +
                                  "'). Cannot create file."));
        }
        if (phonemeFlags[static_cast<size_t>(index)] & PH_VOWEL) vowelSeen = true;
        at += static_cast<size_t>(length);
    }
}

std::string wordPronounce(const Dictionary& dictionary, std::string_view word) {
    std::string result;
    if (!word.empty() && word[0] == '@') {
        result.assign(word);
        removeChar(result, '@');
    } else {
        const std::string normal = wordNormalize(word);
        if (std::optional<std::string> entry = dictLookup(dictionary, normal)) {
            result = std::move(*entry);
        } else {
            std::string framed = " " + normal + " ";
            removeChar(framed, '-');
            const std::string translated = reciterTranslate(framed);
            // The framing blanks give an empty text each: one blank in front, two behind.
            const std::string_view trimmed =
                translated.size() < 3 ? std::string_view() : std::string_view(translated).substr(1, translated.size() - 3);
            result = reciterHyphenate(trimmed, normal);
        }
    }
    checkPronunciation(result, word);
    return result;
}

}  // namespace varnelo
