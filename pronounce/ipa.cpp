#include "pronounce/ipa.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "driver/utf8.h"
#include "phonemes/phonemes.h"

namespace varnelo {

namespace {

// IPA phonemes the inventory has, or makes of two or three of its own.
struct IpaEntry {
    std::string_view ipa;
    std::vector<std::string> phonemes;
};

const std::vector<IpaEntry>& ipaTable() {
    static const std::vector<IpaEntry> table = {
        // Vowels the inventory has.
        {"i", {"IY"}}, {"ɪ", {"IH"}}, {"ɛ", {"EH"}}, {"æ", {"AE"}}, {"ɑ", {"AA"}}, {"ʌ", {"AH"}},
        {"ɔ", {"AO"}}, {"ʊ", {"UH"}}, {"u", {"UW"}}, {"ə", {"AX"}}, {"ɚ", {"ER"}}, {"ɝ", {"ER"}},
        // Diphthongs, and vowel pairs sung in one syllable.
        {"eɪ", {"EY"}}, {"ɛɪ", {"EY"}}, {"ei", {"EY"}}, {"aɪ", {"AY"}}, {"ai", {"AY"}}, {"ɑɪ", {"AY"}},
        {"ɔɪ", {"OY"}}, {"ɔʏ", {"OY"}}, {"oi", {"OY"}}, {"aʊ", {"AW"}}, {"au", {"AW"}}, {"ɑʊ", {"AW"}},
        {"ɐʊ", {"AW"}}, {"ʌʊ", {"AW"}}, {"ɔø", {"OY"}}, {"œy", {"OY"}}, {"œʏ", {"OY"}},
        {"ɛi", {"EY"}}, {"oʊ", {"OW"}}, {"əʊ", {"OW"}}, {"ou", {"OW"}}, {"eə", {"EH", "AX"}},
        {"ɛə", {"EH", "AX"}}, {"ɪə", {"IH", "AX"}}, {"ʊə", {"UH", "AX"}},
        // Consonants.
        {"p", {"P"}}, {"b", {"B"}}, {"t", {"T"}}, {"d", {"D"}}, {"k", {"K"}}, {"g", {"G"}}, {"ɡ", {"G"}},
        {"c", {"K"}}, {"ɟ", {"G"}}, {"q", {"K"}}, {"ɢ", {"G"}}, {"ʔ", {"Q"}},
        {"m", {"M"}}, {"ɱ", {"M"}}, {"n", {"N"}}, {"ɳ", {"N"}}, {"ɴ", {"N"}}, {"ŋ", {"NG"}}, {"ɲ", {"N", "Y"}},
        {"f", {"F"}}, {"v", {"V"}}, {"ʋ", {"V"}}, {"ɸ", {"F"}}, {"β", {"B"}}, {"θ", {"TH"}}, {"ð", {"DH"}},
        {"s", {"S"}}, {"z", {"Z"}}, {"ʃ", {"SH"}}, {"ʒ", {"ZH"}}, {"ʂ", {"SH"}}, {"ʐ", {"ZH"}}, {"ɕ", {"SH"}},
        {"ʑ", {"ZH"}}, {"ç", {"SH"}}, {"ʝ", {"Y"}}, {"x", {"H"}}, {"ɣ", {"G"}}, {"χ", {"H"}}, {"ʁ", {"R"}},
        {"ħ", {"H"}}, {"ʕ", {"H"}}, {"h", {"H"}}, {"ɦ", {"H"}},
        {"ts", {"T", "S"}}, {"dz", {"D", "Z"}}, {"tʃ", {"CH"}}, {"dʒ", {"J"}}, {"ʧ", {"CH"}}, {"ʤ", {"J"}},
        {"tɕ", {"CH"}}, {"dʑ", {"J"}}, {"tʂ", {"CH"}}, {"dʐ", {"J"}}, {"pf", {"P", "F"}}, {"ʦ", {"T", "S"}},
        {"r", {"R"}}, {"ɾ", {"R"}}, {"ɹ", {"R"}}, {"ʀ", {"R"}}, {"ɽ", {"R"}}, {"ɺ", {"R"}}, {"ɻ", {"R"}},
        {"l", {"L"}}, {"ɫ", {"L"}}, {"ɭ", {"L"}}, {"ʎ", {"L", "Y"}}, {"ʟ", {"L"}},
        {"j", {"Y"}}, {"w", {"W"}}, {"ʍ", {"WH"}}, {"ɥ", {"Y"}}, {"ɰ", {"W"}},
    };
    return table;
}

// Reference formants of the vowels the inventory lacks: averages of adult male speakers of
// the languages that have them.
constexpr struct {
    std::string_view ipa;
    int f1;
    int f2;
} LACKING_VOWELS[] = {
    {"e", 440, 1950}, {"o", 460, 850},  {"a", 750, 1300}, {"ä", 700, 1350}, {"y", 290, 1850},
    {"ʏ", 380, 1550}, {"ø", 400, 1550}, {"œ", 550, 1450}, {"ɐ", 650, 1300}, {"ɒ", 600, 880},
    {"ɜ", 560, 1450}, {"ɨ", 320, 1600}, {"ʉ", 320, 1500}, {"ɯ", 340, 1350}, {"ɤ", 460, 1250},
    {"ɵ", 440, 1400}, {"ɘ", 440, 1600}, {"ɶ", 700, 1450}, {"ɞ", 560, 1300},
};

// The Bark scale (Traunmüller's formula): equal steps are heard as equal.
double bark(double hz) { return 26.81 * hz / (1960.0 + hz) - 0.53; }

// The inventory's plain vowels a lacking vowel may become: the diphthongs glide away from
// their target and ER is coloured by its R.
constexpr std::string_view PLAIN_VOWELS[] = {"IY", "IH", "EH", "AE", "AA", "AH", "AO", "UH", "UW", "AX"};

std::string_view nearestVowel(int f1, int f2) {
    std::string_view best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const std::string_view name : PLAIN_VOWELS) {
        const Phoneme& entry = phonemeTable[static_cast<size_t>(phoneLookup(name))];
        const double d1 = bark(f1) - bark(entry.formant[0]);
        const double d2 = bark(f2) - bark(entry.formant[1]);
        const double distance = std::sqrt(d1 * d1 + d2 * d2);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}


constexpr uint32_t PRIMARY_STRESS = 0x02C8;
constexpr uint32_t SECONDARY_STRESS = 0x02CC;
constexpr uint32_t SYLLABIC_MARK = 0x0329;

// Marks that change nothing the inventory can show: length, combining accents (nasal,
// syllabic and others), modifier letters (aspiration, palatalisation, ...), ties.
bool ignoredMark(uint32_t code) {
    return (code >= 0x02B0 && code <= 0x02FF) || (code >= 0x0300 && code <= 0x036F) ||
           (code >= 0x1D2C && code <= 0x1DBF) || code == 0x203F || code == 0x2040 || code == '\'' || code == ',';
}

// One IPA phoneme of the transcription, in the inventory.
struct Phone {
    std::vector<int32_t> indices;
    int stress = -1;  // -1 none written, else 1 or 2
    bool nucleus = false;
};

bool isVowel(int32_t index) { return index != PHONEME_SILENCE && (phonemeFlags[static_cast<size_t>(index)] & PH_VOWEL); }

// The entries of both tables by the first byte of their IPA text, the plain table's first,
// each in its table's order.
struct IpaCandidate {
    std::string_view ipa;
    std::vector<std::string> phonemes;
};

const std::array<std::vector<IpaCandidate>, 256>& ipaCandidates() {
    static const std::array<std::vector<IpaCandidate>, 256> candidates = [] {
        std::array<std::vector<IpaCandidate>, 256> made;
        for (const IpaEntry& entry : ipaTable()) {
            made[static_cast<unsigned char>(entry.ipa[0])].push_back({entry.ipa, entry.phonemes});
        }
        for (const IpaVowel& vowel : ipaNearestVowels()) {
            made[static_cast<unsigned char>(vowel.ipa[0])].push_back({vowel.ipa, {std::string(vowel.phoneme)}});
        }
        return made;
    }();
    return candidates;
}

// Longest match in the tables from the start of base, the first in table order among
// equally long ones; 0 when nothing matches.
size_t matchEntry(std::string_view base, std::vector<std::string>& names) {
    size_t best = 0;
    if (base.empty()) return 0;
    for (const IpaCandidate& candidate : ipaCandidates()[static_cast<unsigned char>(base[0])]) {
        if (candidate.ipa.size() > best && base.substr(0, candidate.ipa.size()) == candidate.ipa) {
            best = candidate.ipa.size();
            names = candidate.phonemes;
        }
    }
    return best;
}

// The inventory names of an IPA phoneme's base characters, longest table match first;
// characters no entry knows are left out (and appended to unknown).
std::vector<std::string> namesOf(std::string_view base, std::string* unknown) {
    std::vector<std::string> names;
    while (!base.empty()) {
        std::vector<std::string> found;
        size_t used = matchEntry(base, found);
        if (used == 0) {
            uint32_t code = 0;
            used = std::max<size_t>(1, utf8Decode(base, 0, code));
            // Letters of another script (a word spelt out) and punctuation name no sound.
            if (unknown) unknown->append(base.substr(0, used));
        }
        names.insert(names.end(), found.begin(), found.end());
        base.remove_prefix(used);
    }
    return names;
}

// A phone's names appended to the syllable's text so that they read back as written: S H,
// T H, D H, Z H and W H would be read as SH, TH, DH, ZH and WH (the H is left out), N G as
// NG (the N is written NG: the nasal before G is one anyway).
void appendName(std::string& text, int32_t& last, int32_t index, int digit) {
    const std::string_view name = phonemeName[static_cast<size_t>(index)];
    if (index == PHONEME_H && (last == PHONEME_S || last == PHONEME_T || last == PHONEME_D || last == PHONEME_Z ||
                               last == phoneLookup("W"))) {
        return;
    }
    if (index == PHONEME_G && last == phoneLookup("N")) {
        text.pop_back();
        text += "NG";
    }
    text += name;
    if (digit >= 0) text += static_cast<char>('0' + digit);
    last = index;
}

// Cuts one word's phones into syllables around their nuclei: the consonants before the
// first nucleus and after the last stay with it; between two nuclei the last consonant
// opens the next syllable, and the one before it too when the two are a stop or fricative
// followed by R, L, W or Y.
std::vector<std::string> syllabify(const std::vector<Phone>& phones) {
    std::vector<size_t> nuclei;
    for (size_t i = 0; i < phones.size(); ++i) {
        if (phones[i].nucleus) nuclei.push_back(i);
    }
    if (nuclei.empty()) {
        // No vowel: one syllable of consonants, which the syllable check then judges.
        std::string text;
        int32_t last = -1;
        for (const Phone& phone : phones) {
            for (const int32_t index : phone.indices) appendName(text, last, index, -1);
        }
        return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
    }
    auto glide = [](const Phone& phone) {
        const std::string_view name = phonemeName[static_cast<size_t>(phone.indices.front())];
        return name == "R" || name == "L" || name == "W" || name == "Y";
    };
    auto obstruent = [](const Phone& phone) {
        const std::string_view name = phonemeName[static_cast<size_t>(phone.indices.back())];
        return name == "P" || name == "B" || name == "T" || name == "D" || name == "K" || name == "G" ||
               name == "F" || name == "V" || name == "TH";
    };
    std::vector<size_t> starts = {0};
    for (size_t k = 1; k < nuclei.size(); ++k) {
        const size_t from = nuclei[k - 1] + 1;
        const size_t to = nuclei[k];
        size_t start = to;
        if (to - from >= 1) start = to - 1;
        if (to - from >= 2 && glide(phones[to - 1]) && obstruent(phones[to - 2])) start = to - 2;
        starts.push_back(start);
    }
    std::vector<std::string> syllables;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : phones.size();
        std::string text;
        int32_t last = -1;
        for (size_t i = starts[k]; i < end; ++i) {
            const Phone& phone = phones[i];
            bool first = true;
            for (const int32_t index : phone.indices) {
                int digit = -1;
                if (isVowel(index)) {
                    digit = first && phone.nucleus && phone.stress > 0 ? phone.stress : 0;
                    first = false;
                }
                appendName(text, last, index, digit);
            }
        }
        syllables.push_back(std::move(text));
    }
    return syllables;
}

}  // namespace

const std::vector<IpaVowel>& ipaNearestVowels() {
    static const std::vector<IpaVowel> vowels = [] {
        std::vector<IpaVowel> made;
        for (const auto& vowel : LACKING_VOWELS) {
            made.push_back({vowel.ipa, vowel.f1, vowel.f2, nearestVowel(vowel.f1, vowel.f2)});
        }
        return made;
    }();
    return vowels;
}

std::vector<std::string> ipaPhonemes(std::string_view ipa) {
    std::string base;
    for (size_t at = 0; at < ipa.size();) {
        uint32_t code = 0;
        const size_t length = utf8Decode(ipa, at, code);
        if (length == 0) {
            ++at;
            continue;
        }
        if (!ignoredMark(code) && code != PRIMARY_STRESS && code != SECONDARY_STRESS) base.append(ipa.substr(at, length));
        at += length;
    }
    return namesOf(base, nullptr);
}

std::vector<std::string> ipaSyllables(std::string_view written, std::string* unknown) {
    // espeak-ng marks a word it reads in another language, "(en)...(de)": the marks go.
    std::string kept;
    for (size_t at = 0; at < written.size(); ++at) {
        if (written[at] == '(') {
            const size_t close = written.find(')', at);
            if (close != std::string_view::npos && close - at <= 12) {
                at = close;
                continue;
            }
        }
        kept.push_back(written[at]);
    }
    const std::string_view transcription = kept;
    std::vector<std::string> syllables;
    std::vector<Phone> phones;
    int pendingStress = -1;
    auto finishWord = [&] {
        std::vector<std::string> cut = syllabify(phones);
        syllables.insert(syllables.end(), cut.begin(), cut.end());
        phones.clear();
        pendingStress = -1;
    };
    size_t at = 0;
    while (at <= transcription.size()) {
        size_t end = at;
        while (end < transcription.size() && transcription[end] != '_' && transcription[end] != ' ') ++end;
        // One IPA phoneme: its stress marks, its syllabic mark, its base characters.
        const std::string_view chunk = transcription.substr(at, end - at);
        Phone phone;
        bool syllabic = false;
        std::string base;
        for (size_t i = 0; i < chunk.size();) {
            uint32_t code = 0;
            const size_t length = utf8Decode(chunk, i, code);
            if (length == 0) {
                if (unknown) unknown->push_back(chunk[i]);
                ++i;
                continue;
            }
            if (code == PRIMARY_STRESS) pendingStress = 1;
            else if (code == SECONDARY_STRESS) pendingStress = pendingStress == 1 ? 1 : 2;
            else if (code == SYLLABIC_MARK) syllabic = true;
            else if (!ignoredMark(code)) base.append(chunk.substr(i, length));
            i += length;
        }
        for (const std::string& name : namesOf(base, unknown)) phone.indices.push_back(phoneLookup(name));
        if (!phone.indices.empty()) {
            // A syllabic consonant (n̩, l̩) is sung as a schwa before it.
            if (syllabic && !isVowel(phone.indices.front())) phone.indices.insert(phone.indices.begin(), phoneLookup("AX"));
            phone.nucleus = isVowel(phone.indices.front());
            if (phone.nucleus) {
                phone.stress = pendingStress;
                pendingStress = -1;
            }
            phones.push_back(std::move(phone));
        }
        if (end >= transcription.size()) break;
        if (transcription[end] == ' ') finishWord();
        at = end + 1;
    }
    finishWord();
    return syllables;
}

std::string ipaJoin(std::string_view first, std::string_view second) {
    std::string text(first);
    int32_t last = -1;
    for (size_t at = 0; at < first.size();) {
        int32_t index = -1;
        const int length = readPhonemeToken(first.substr(at), index);
        if (length == 0) {
            last = -1;
            ++at;
            continue;
        }
        last = index;
        at += static_cast<size_t>(length);
    }
    ipaAppend(text, last, second);
    return text;
}

void ipaAppend(std::string& text, int32_t& last, std::string_view second) {
    for (size_t at = 0; at < second.size();) {
        int32_t index = -1;
        const int length = readPhonemeToken(second.substr(at), index);
        if (length == 0) {
            text.push_back(second[at]);
            last = -1;
            ++at;
            continue;
        }
        const std::string_view token = second.substr(at, static_cast<size_t>(length));
        const char tail = token.back();
        const int digit = tail >= '0' && tail <= '5' && token.size() > 1 ? tail - '0' : -1;
        appendName(text, last, index, digit);
        at += static_cast<size_t>(length);
    }
}

}  // namespace varnelo
