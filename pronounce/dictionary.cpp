#include "pronounce/dictionary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace varnelo {

namespace {

// Appends the entry one line holds to the lists, or nothing for a line the loader rejects.
// line runs to the end of the text or past its line feed; the entry's bytes are written at
// out, which advances past them. A line is read whole, however long it is.
void dictAddLine(Dictionary& dictionary, std::string_view line, char*& out) {
    if (line.empty() || line[0] < 'A' || line[0] > 'Z') return;
    char* const entry = out;
    char* write = out;
    char* pronunciation = nullptr;
    const size_t size = line.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = line[i];
        // A zero ends the text as it would a C string.
        if (c == '\n' || c == '\r' || c == '\0') break;
        if (c == '(' || c == '#') return;  // WORD(2), an alternative pronunciation; a comment
        if (c == '-') {
            if (!pronunciation) return;  // a hyphen in the word
            *write++ = c;
            continue;
        }
        if (pronunciation && (c == 'H' || c == 'J')) {
            // The CMU names HH and JH are the inventory's H and J.
            *write++ = c;
            if (i + 1 < size && line[i + 1] == 'H') ++i;
            continue;
        }
        if (c == ' ') {
            if (!pronunciation) pronunciation = write;
            continue;
        }
        *write++ = c;
    }
    // Without a blank the whole line is both the word and its pronunciation.
    const std::string_view text(entry, static_cast<size_t>(write - entry));
    const size_t wordLength = pronunciation ? static_cast<size_t>(pronunciation - entry) : text.size();
    dictionary.dictWords.push_back(text.substr(0, wordLength));
    dictionary.dictPronunciations.push_back(pronunciation ? text.substr(wordLength) : text);
    out = write;
}

void dictReset(Dictionary& dictionary) {
    dictionary.dictText.clear();
    dictionary.dictWords.clear();
    dictionary.dictPronunciations.clear();
    dictionary.dictLoaded = 0;
}

void dictAddText(Dictionary& dictionary, std::string_view text) {
    // An entry is never longer than its line, so the text's size is room enough and the
    // buffer never moves under the views.
    dictionary.dictText.assign(text.size(), '\0');
    size_t lines = 0;
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(
                                           text.data() + text.size() - p)))) != nullptr;
         ++p) {
        ++lines;
    }
    dictionary.dictWords.reserve(lines + 1);
    dictionary.dictPronunciations.reserve(lines + 1);
    char* out = dictionary.dictText.data();
    size_t at = 0;
    while (at < text.size()) {
        const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
        const size_t end =
            feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1 : text.size();
        dictAddLine(dictionary, text.substr(at, end - at), out);
        at = end;
    }
}

// The whole file at once; false when it cannot be opened or read (a folder).
bool dictReadFile(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) text.reserve(static_cast<size_t>(size));
    std::vector<char> chunk(1 << 20);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) text.append(chunk.data(), got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

}  // namespace

void dictLoad(Dictionary& dictionary, const std::string& path) {
    dictReset(dictionary);
    std::string text;
    if (!dictReadFile(path, text)) return;
    dictionary.dictLoaded = 1;
    dictAddText(dictionary, text);
}

void dictLoadText(Dictionary& dictionary, std::string_view text) {
    dictReset(dictionary);
    dictionary.dictLoaded = 1;
    dictAddText(dictionary, text);
}

std::optional<std::string_view> dictSearch(const Dictionary& dictionary, std::string_view key) {
    const int32_t n = static_cast<int32_t>(dictionary.dictWords.size());
    if (n == 0) return std::nullopt;
    int32_t lo = 0;
    int32_t hi = n;
    int32_t mid = n / 2;
    while (true) {
        // string_view compares its characters as unsigned bytes, the file's sort order.
        const int order = key.compare(dictionary.dictWords[static_cast<size_t>(mid)]);
        if (order == 0) return dictionary.dictPronunciations[static_cast<size_t>(mid)];
        if (order < 0) {
            hi = mid;
        } else {
            lo = mid;
        }
        if (hi <= lo) return std::nullopt;
        // lo moves to mid, not past it, so the search ends when mid stops moving.
        const int32_t next = lo + (hi - lo) / 2;
        if (next == mid) return std::nullopt;
        mid = next;
    }
}

std::optional<std::string> dictLookup(const Dictionary& dictionary, std::string_view word) {
    if (!dictionary.dictLoaded) return std::nullopt;
    std::string key(word);
    key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
    const std::optional<std::string_view> pronunciation = dictSearch(dictionary, key);
    if (!pronunciation) return std::nullopt;
    if (std::count(word.begin(), word.end(), '-') != std::count(pronunciation->begin(), pronunciation->end(), '-')) {
        return std::nullopt;
    }
    return std::string(*pronunciation);
}

}  // namespace varnelo
