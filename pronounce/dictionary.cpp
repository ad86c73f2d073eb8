#include "pronounce/dictionary.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "driver/diagnostics.h"
#include "driver/memory.h"

namespace varnelo {

namespace {

// The bytes the loader looks for in a line, sixteen at a time: bit i of each mask is set
// when byte i of the chunk is that byte.
struct ChunkMasks {
    uint32_t feed;     // '\n'
    uint32_t end;      // '\r' or a zero, which also end an entry
    uint32_t reject;   // '(' or '#'
    uint32_t blank;
    uint32_t hyphen;
};

inline ChunkMasks chunkMasks(const char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask = [&](char c) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
    };
    return {mask('\n'), mask('\r') | mask('\0'), mask('(') | mask('#'), mask(' '), mask('-')};
#else
    ChunkMasks m{0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        const uint32_t bit = 1u << i;
        switch (p[i]) {
            case '\n': m.feed |= bit; break;
            case '\r': case '\0': m.end |= bit; break;
            case '(': case '#': m.reject |= bit; break;
            case ' ': m.blank |= bit; break;
            case '-': m.hyphen |= bit; break;
            default: break;
        }
    }
    return m;
#endif
}

constexpr size_t CHUNK = 16;

// Reads the line starting at `at` (the text is followed by CHUNK zero bytes). Appends its
// entry unless the loader rejects it; returns where the next line starts.
size_t dictAddLine(Dictionary& dictionary, const char* text, size_t size, size_t at) {
    const char* line = text + at;
    const bool entryLine = line[0] >= 'A' && line[0] <= 'Z';
    bool rejected = !entryLine;
    size_t blank = std::string_view::npos;
    size_t entryEnd = std::string_view::npos;
    for (size_t chunk = 0;; chunk += CHUNK) {
        const ChunkMasks m = chunkMasks(line + chunk);
        const uint32_t stop = m.feed | m.end;
        // Bits before the first byte that ends the entry.
        const uint32_t inside = stop ? (1u << __builtin_ctz(stop)) - 1 : 0xFFFFu;
        if (entryEnd == std::string_view::npos && !rejected) {
            if (m.reject & inside) rejected = true;
            if (blank == std::string_view::npos) {
                const uint32_t blanks = m.blank & inside;
                const uint32_t word = blanks ? (1u << __builtin_ctz(blanks)) - 1 : inside;
                if (m.hyphen & word) rejected = true;  // a hyphen in the word
                if (blanks) blank = chunk + static_cast<size_t>(__builtin_ctz(blanks));
            }
        }
        if (stop && entryEnd == std::string_view::npos) entryEnd = chunk + static_cast<size_t>(__builtin_ctz(stop));
        if (m.feed || at + chunk + CHUNK >= size) {
            size_t next = m.feed ? at + chunk + static_cast<size_t>(__builtin_ctz(m.feed)) + 1 : size;
            if (next > size) next = size;
            // The end of the text without a line feed also ends the entry.
            if (entryEnd == std::string_view::npos || at + entryEnd > size) entryEnd = std::min(next, size) - at;
            if (blank != std::string_view::npos && blank > entryEnd) blank = std::string_view::npos;
            if (!rejected && entryEnd > 0) {
                const std::string_view entry(line, entryEnd);
                if (blank == std::string_view::npos) {
                    dictionary.dictWords.push_back(entry);
                    dictionary.dictPronunciations.push_back(dictionary.dictWords.back());
                } else {
                    dictionary.dictWords.push_back(entry.substr(0, blank));
                    dictionary.dictPronunciations.push_back(entry.substr(blank + 1));
                }
            }
            return next;
        }
    }
}

void dictReset(Dictionary& dictionary) {
    dictionary.dictMapping.reset();
    dictionary.dictText.clear();
    dictionary.dictWords.clear();
    dictionary.dictPronunciations.clear();
    dictionary.dictLoaded = 0;
}

[[noreturn]] void dictTooLarge(const std::string& name) {
    fatalError(formatText("The dictionary '%s' is too large (more than %zu MiB)", name.c_str(), DICT_MAX_BYTES >> 20));
}

// Indexes the size bytes at text, which are followed by at least CHUNK zero bytes.
void dictIndex(Dictionary& dictionary, const char* text, size_t size, const std::string& name) {
    // Dictionary lines run to about thirty bytes; a longer guess costs nothing but room.
    dictionary.dictWords.reserve(size / 24 + 16);
    dictionary.dictPronunciations.reserve(size / 24 + 16);
    for (std::vector<std::string_view>* list : {&dictionary.dictWords, &dictionary.dictPronunciations}) {
        memoryPreferLargePages(list->data(), list->capacity() * sizeof(std::string_view));
        memoryPrefault(list->data(), list->capacity() * sizeof(std::string_view));
    }
    size_t at = 0;
    int32_t line = 0;
    while (at < size) {
        ++line;
        const size_t words = dictionary.dictWords.size();
        const size_t next = dictAddLine(dictionary, text, size, at);
        const size_t length = next - at - (text[next - 1] == '\n' ? 1 : 0);
        if (length > DICT_LINE_MAX) {
            fatalError(formatText("Line %d of the dictionary '%s' is too long (more than %zu characters)", line,
                                  name.c_str(), DICT_LINE_MAX));
        }
        // The search needs the words in byte order; a file out of order would make lookups
        // miss without a word.
        if (words > 0 && dictionary.dictWords.size() > words &&
            dictionary.dictWords[words] < dictionary.dictWords[words - 1]) {
            fatalError(messageCut(formatText("The dictionary '%s' is not sorted: line %d, '", name.c_str(), line) +
                                  std::string(dictionary.dictWords[words]) + "', comes after '" +
                                  std::string(dictionary.dictWords[words - 1]) + "'"));
        }
        at = next;
    }
}

// The whole file at once, followed by CHUNK zero bytes; false when it cannot be opened or
// read (a folder).
bool dictReadFile(const std::string& path, std::vector<char>& text, size_t& size) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::error_code error;
    const auto expected = std::filesystem::file_size(path, error);
    if (!error && expected > DICT_MAX_BYTES) {
        std::fclose(file);
        dictTooLarge(path);
    }
    size = 0;
    text.clear();
    text.reserve((error ? 0 : static_cast<size_t>(expected)) + CHUNK + 1);
    memoryPreferLargePages(text.data(), text.capacity());
    text.resize(text.capacity());
    for (;;) {
        const size_t got = std::fread(text.data() + size, 1, text.size() - CHUNK - size, file);
        size += got;
        if (got == 0) break;
        if (size > DICT_MAX_BYTES) {
            std::fclose(file);
            dictTooLarge(path);
        }
        if (size + CHUNK >= text.size()) text.resize(text.size() * 2 + CHUNK);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    text.resize(size + CHUNK);
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(size), text.end(), '\0');
    return !failed;
}

}  // namespace

void dictLoad(Dictionary& dictionary, const std::string& path) {
    dictReset(dictionary);
    static_assert(MappedFile::MAPPED_FILE_PADDING >= CHUNK);
    dictionary.dictMapping = MappedFile::open(path);
    if (dictionary.dictMapping) {
        if (dictionary.dictMapping->size() > DICT_MAX_BYTES) {
            dictionary.dictMapping.reset();
            dictTooLarge(path);
        }
        dictionary.dictLoaded = 1;
        dictIndex(dictionary, dictionary.dictMapping->data(), dictionary.dictMapping->size(), path);
        return;
    }
    // What cannot be mapped (a pipe) is read; what cannot be read either counts as no file.
    size_t size = 0;
    if (!dictReadFile(path, dictionary.dictText, size)) {
        dictionary.dictText.clear();
        return;
    }
    dictionary.dictLoaded = 1;
    dictIndex(dictionary, dictionary.dictText.data(), size, path);
}

void dictLoadText(Dictionary& dictionary, std::string_view text, const std::string& name) {
    dictReset(dictionary);
    if (text.size() > DICT_MAX_BYTES) dictTooLarge(name);
    dictionary.dictLoaded = 1;
    dictionary.dictText.assign(text.begin(), text.end());
    dictionary.dictText.resize(text.size() + CHUNK, '\0');
    dictIndex(dictionary, dictionary.dictText.data(), text.size(), name);
}

std::string dictPronunciation(const Dictionary& dictionary, size_t index) {
    const std::string_view raw = dictionary.dictPronunciations[index];
    // A line without a blank is its own pronunciation, copied as the word is.
    if (raw.data() == dictionary.dictWords[index].data()) return std::string(raw);
    std::string pronunciation;
    pronunciation.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == ' ') continue;
        pronunciation.push_back(c);
        // The CMU names HH and JH are the inventory's H and J.
        if ((c == 'H' || c == 'J') && i + 1 < raw.size() && raw[i + 1] == 'H') ++i;
    }
    return pronunciation;
}

namespace {

// Index of the entry whose word equals key, or -1.
int32_t dictFind(const Dictionary& dictionary, std::string_view key) {
    const int32_t n = static_cast<int32_t>(dictionary.dictWords.size());
    if (n == 0) return -1;
    int32_t lo = 0;
    int32_t hi = n;
    int32_t mid = n / 2;
    while (true) {
        // string_view compares its characters as unsigned bytes, the file's sort order.
        const int order = key.compare(dictionary.dictWords[static_cast<size_t>(mid)]);
        if (order == 0) return mid;
        if (order < 0) {
            hi = mid;
        } else {
            lo = mid;
        }
        if (hi <= lo) return -1;
        // lo moves to mid, not past it, so the search ends when mid stops moving.
        const int32_t next = lo + (hi - lo) / 2;
        if (next == mid) return -1;
        mid = next;
    }
}

}  // namespace

std::optional<std::string> dictSearch(const Dictionary& dictionary, std::string_view key) {
    const int32_t found = dictFind(dictionary, key);
    if (found < 0) return std::nullopt;
    return dictPronunciation(dictionary, static_cast<size_t>(found));
}

std::optional<std::string> dictLookup(const Dictionary& dictionary, std::string_view word) {
    if (!dictionary.dictLoaded) return std::nullopt;
    std::string key(word);
    key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
    std::optional<std::string> pronunciation = dictSearch(dictionary, key);
    if (!pronunciation) return std::nullopt;
    if (std::count(word.begin(), word.end(), '-') != std::count(pronunciation->begin(), pronunciation->end(), '-')) {
        return std::nullopt;
    }
    return pronunciation;
}

}  // namespace varnelo
