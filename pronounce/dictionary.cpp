#include "pronounce/dictionary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace varnelo {

namespace {

// One line of the file, its line feed included when it has one. Appends the entry it holds,
// or nothing for a line the loader rejects. A line is read whole, however long it is.
void dictAddLine(Dictionary& dictionary, std::string_view line, std::string& entry) {
    entry.clear();
    bool inPronunciation = false;
    size_t wordEnd = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (i == 0 && (c < 'A' || c > 'Z')) return;
        // A zero ends the text as it would a C string.
        if (c == '\n' || c == '\r' || c == '\0') break;
        if (c == '(') return;  // an alternative pronunciation, WORD(2)
        if (c == '-') {
            if (!inPronunciation) return;
            entry.push_back(c);
            continue;
        }
        if (c == '#') return;
        if (inPronunciation && (c == 'H' || c == 'J')) {
            // The CMU names HH and JH are the inventory's H and J.
            entry.push_back(c);
            if (i + 1 < line.size() && line[i + 1] == 'H') ++i;
            continue;
        }
        if (c == ' ') {
            if (!inPronunciation) {
                wordEnd = entry.size();
                inPronunciation = true;
            }
            continue;
        }
        entry.push_back(c);
    }
    const std::string_view text = entry;
    // Without a blank the whole line is both the word and its pronunciation.
    const std::string_view word = inPronunciation ? text.substr(0, wordEnd) : text;
    const std::string_view pronunciation = inPronunciation ? text.substr(wordEnd) : text;
    growAppend(*dictionary.dictWords, std::make_unique<std::string>(word));
    growAppend(*dictionary.dictPronunciations, std::make_unique<std::string>(pronunciation));
}

void dictReset(Dictionary& dictionary) {
    dictionary.dictWords = growCreate<std::string>();
    dictionary.dictPronunciations = growCreate<std::string>();
    dictionary.dictLoaded = 0;
}

void dictAddText(Dictionary& dictionary, std::string_view text) {
    std::string entry;
    size_t at = 0;
    while (at < text.size()) {
        const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
        const size_t end =
            feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1 : text.size();
        dictAddLine(dictionary, text.substr(at, end - at), entry);
        at = end;
    }
}

}  // namespace

void dictLoad(Dictionary& dictionary, const std::string& path) {
    dictReset(dictionary);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    // The whole file at once: one pass over memory is much faster than a read per line.
    std::string text;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) text.reserve(static_cast<size_t>(size));
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A file that opens but cannot be read (a folder) counts as no file.
    if (failed) return;
    dictionary.dictLoaded = 1;
    dictAddText(dictionary, text);
}

void dictLoadText(Dictionary& dictionary, std::string_view text) {
    dictReset(dictionary);
    dictionary.dictLoaded = 1;
    dictAddText(dictionary, text);
}

const std::string* dictSearch(const Dictionary& dictionary, std::string_view key) {
    const int32_t n = dictionary.dictWords->size;
    if (n == 0) return nullptr;
    int32_t lo = 0;
    int32_t hi = n;
    int32_t mid = n / 2;
    while (true) {
        // string_view compares its characters as unsigned bytes, the file's sort order.
        const int order = key.compare(*growGet(*dictionary.dictWords, mid));
        if (order == 0) return growGet(*dictionary.dictPronunciations, mid);
        if (order < 0) {
            hi = mid;
        } else {
            lo = mid;
        }
        if (hi <= lo) return nullptr;
        // lo moves to mid, not past it, so the search ends when mid stops moving.
        const int32_t next = lo + (hi - lo) / 2;
        if (next == mid) return nullptr;
        mid = next;
    }
}

std::optional<std::string> dictLookup(const Dictionary& dictionary, std::string_view word) {
    if (!dictionary.dictLoaded) return std::nullopt;
    std::string key(word);
    key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
    const std::string* pronunciation = dictSearch(dictionary, key);
    if (!pronunciation) return std::nullopt;
    if (std::count(word.begin(), word.end(), '-') != std::count(pronunciation->begin(), pronunciation->end(), '-')) {
        return std::nullopt;
    }
    return *pronunciation;
}

}  // namespace varnelo
