#include "phonemes/phonemes.h"

#include <algorithm>
#include <array>
#include <vector>
#include <mutex>

#include "driver/diagnostics.h"

namespace varnelo {

void phoneInit() {
    // Checked once a process, whichever thread asks first; a failed check is made again.
    static std::once_flag checked;
    std::call_once(checked, [] {
        for (int32_t i = 0; i < PHONEME_COUNT; ++i) {
            if ((phonemeFlags[static_cast<std::size_t>(i)] & PH_DIPHTHONG) &&
                (i + 1 >= PHONEME_COUNT || (phonemeFlags[static_cast<std::size_t>(i + 1)] & PH_DIPHTHONG))) {
                internalError("phonemes", "a diphthong's second half follows it");
            }
        }
    });
}

int32_t phoneLookup(std::string_view name) {
    if (!name.empty() && name.back() >= '0' && name.back() <= '5') name.remove_suffix(1);
    if (name.empty()) return -1;
    // The names by their first character, in index order, a diphthong's second half left
    // out: a name is compared with the few that start as it does.
    static const std::array<std::vector<int32_t>, 256> byFirst = [] {
        std::array<std::vector<int32_t>, 256> table;
        for (int32_t i = 0; i < PHONEME_COUNT; ++i) {
            table[static_cast<unsigned char>(phonemeName[static_cast<std::size_t>(i)][0])].push_back(i);
            if (phonemeFlags[static_cast<std::size_t>(i)] & PH_DIPHTHONG) ++i;
        }
        return table;
    }();
    for (const int32_t i : byFirst[static_cast<unsigned char>(name[0])]) {
        if (name == phonemeName[static_cast<std::size_t>(i)]) return i;
    }
    return -1;
}

int readPhonemeToken(std::string_view text, int32_t& index) {
    for (size_t length = std::min<size_t>(3, text.size()); length > 0; --length) {
        const int32_t found = phoneLookup(text.substr(0, length));
        if (found >= 0) {
            index = found;
            return static_cast<int>(length);
        }
    }
    index = -1;
    return 0;
}

}  // namespace varnelo
