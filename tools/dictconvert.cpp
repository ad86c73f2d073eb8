#include "tools/dictconvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/output_file.h"
#include "phonemes/phonemes.h"
#include "pronounce/dictionary.h"
#include "pronounce/word.h"

namespace varnelo {

namespace {

struct SourceSyllable {
    std::vector<std::string> phones;  // upper case, CMU names (HH, JH)
    std::string stress;
};

struct SourceEntry {
    std::string word;
    std::vector<SourceSyllable> syllables;
};

// A cursor over one source line; every read stops at the first fault.
struct LineReader {
    std::string_view line;
    size_t at = 0;

    bool take(char c) {
        if (at < line.size() && line[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    void skipBlanks() {
        while (at < line.size() && line[at] == ' ') ++at;
    }
    std::string_view until(std::string_view stops) {
        size_t start = at;
        while (at < line.size() && stops.find(line[at]) == std::string_view::npos) ++at;
        return line.substr(start, at - start);
    }
};

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// ("word" pos (((p p) s) ((p p) s)))
std::optional<SourceEntry> readEntry(std::string_view line) {
    LineReader reader{line};
    SourceEntry entry;
    if (!reader.take('(') || !reader.take('"')) return std::nullopt;
    entry.word = upperCase(reader.until("\""));
    if (!reader.take('"')) return std::nullopt;
    reader.skipBlanks();
    if (reader.until(" ").empty()) return std::nullopt;  // the part of speech
    reader.skipBlanks();
    if (!reader.take('(')) return std::nullopt;
    while (true) {
        reader.skipBlanks();
        if (reader.take(')')) break;
        if (!reader.take('(') || !reader.take('(')) return std::nullopt;
        SourceSyllable syllable;
        while (true) {
            reader.skipBlanks();
            if (reader.take(')')) break;
            std::string_view phone = reader.until(" )");
            if (phone.empty()) return std::nullopt;
            syllable.phones.push_back(upperCase(phone));
        }
        reader.skipBlanks();
        syllable.stress = std::string(reader.until(" )"));
        if (syllable.stress.size() != 1 || syllable.stress[0] < '0' || syllable.stress[0] > '5') return std::nullopt;
        reader.skipBlanks();
        if (!reader.take(')')) return std::nullopt;
        entry.syllables.push_back(std::move(syllable));
    }
    reader.skipBlanks();
    if (!reader.take(')')) return std::nullopt;
    return entry;
}

// The inventory name the loader makes of a CMU name.
std::string inventoryName(const std::string& phone) {
    if (phone == "HH") return "H";
    if (phone == "JH") return "J";
    return phone;
}

// A word a lyric can look up: capitals and apostrophes, beginning with a capital or with an
// apostrophe and a capital ('TIS, found outside --strict).
bool wordUsable(const std::string& word) {
    const size_t first = !word.empty() && word[0] == '\'' ? 1 : 0;
    if (word.size() <= first || word[first] < 'A' || word[first] > 'Z') return false;
    return std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '\''; });
}

enum class Outcome { written, unknownPhoneme, noVowel, runTogether };

// Builds the dictionary line of an entry; merged counts the syllables joined to a neighbour.
Outcome buildLine(const SourceEntry& entry, std::string& line, int32_t& merged) {
    struct Syllable {
        std::string written;  // " HH AH0": CMU names, the stress digit on the vowel
        std::string packed;   // "HAH0": what the loader stores
        std::vector<int32_t> indices;
        bool vowel = false;
    };
    std::vector<Syllable> syllables;
    Syllable pending;  // a syllable being built; one without a vowel waits for the next
    int32_t joined = 0;
    for (const SourceSyllable& source : entry.syllables) {
        for (const std::string& phone : source.phones) {
            const int32_t index = phoneLookup(inventoryName(phone));
            if (index < 0) return Outcome::unknownPhoneme;
            const bool vowel = index != PHONEME_SILENCE && (phonemeFlags[static_cast<size_t>(index)] & PH_VOWEL) != 0;
            const std::string stress = vowel ? source.stress : std::string();
            pending.written += " " + phone + stress;
            pending.packed += inventoryName(phone) + stress;
            pending.indices.push_back(index);
            pending.vowel = pending.vowel || vowel;
        }
        if (pending.vowel) {
            syllables.push_back(std::move(pending));
            pending = Syllable{};
        } else {
            ++joined;
        }
    }
    if (syllables.empty()) return Outcome::noVowel;
    // A last syllable without a vowel closes the one before it.
    Syllable& last = syllables.back();
    last.written += pending.written;
    last.packed += pending.packed;
    last.indices.insert(last.indices.end(), pending.indices.begin(), pending.indices.end());

    // The loader keeps no blanks between phonemes: they must read back as they were.
    for (const Syllable& syllable : syllables) {
        const std::string_view packed = syllable.packed;
        size_t at = 0;
        for (const int32_t expected : syllable.indices) {
            int32_t index = -1;
            const int length = readPhonemeToken(packed.substr(at), index);
            if (length == 0 || index != expected) return Outcome::runTogether;
            at += static_cast<size_t>(length);
        }
        if (at != packed.size()) return Outcome::runTogether;
    }

    line = entry.word + " ";
    for (size_t s = 0; s < syllables.size(); ++s) {
        if (s > 0) line += " -";
        line += syllables[s].written;
    }
    line += "\n";
    merged += joined;
    return Outcome::written;
}

// Words the bundled dictionary leaves out on purpose (names the project does not carry),
// given by the 64-bit FNV-1a hash of their spelling so that the names stay out of the
// sources too.
constexpr uint64_t LEFT_OUT[] = {0x615f369c10d43ed8ull};

uint64_t spellingHash(std::string_view word) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : word) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

DictConvertResult dictConvert(std::string_view source) {
    DictConvertResult result;
    std::set<std::string> seen;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        if (end == std::string_view::npos) end = source.size();
        std::string_view text = source.substr(at, end - at);
        at = end + 1;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.substr(0, 2) != "(\"") continue;  // the header line, blank lines
        ++result.sourceEntries;
        std::optional<SourceEntry> entry = readEntry(text);
        if (!entry) {
            ++result.malformed;
            continue;
        }
        if (!wordUsable(entry->word)) {
            ++result.unusableWords;
            continue;
        }
        if (seen.count(entry->word)) {
            ++result.duplicates;
            continue;
        }
        if (std::find(std::begin(LEFT_OUT), std::end(LEFT_OUT), spellingHash(entry->word)) != std::end(LEFT_OUT)) {
            ++result.leftOut;
            continue;
        }
        std::string line;
        int32_t merged = 0;
        switch (buildLine(*entry, line, merged)) {
        case Outcome::written:
            seen.insert(entry->word);
            lines.push_back(std::move(line));
            result.mergedSyllables += merged;
            break;
        case Outcome::unknownPhoneme: ++result.unknownPhonemes; break;
        case Outcome::noVowel: ++result.noVowel; break;
        case Outcome::runTogether: ++result.runTogether; break;
        }
    }
    // Byte order of the words: a word sorts before every longer word it begins.
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return std::string_view(a).substr(0, a.find(' ')) < std::string_view(b).substr(0, b.find(' '));
    });
    for (const std::string& line : lines) result.text += line;
    result.words = static_cast<int32_t>(lines.size());

    // The file must load as written: one entry a line, each found again by the search and
    // each passing the syllable check.
    Dictionary dictionary;
    dictLoadText(dictionary, result.text, "dictionary", DictScanner::best, DictWordStart::capitalOrApostrophe);
    if (dictionary.dictWords.size() != static_cast<size_t>(result.words)) {
        internalError("dictconvert", "every line loads");
    }
    for (size_t i = 0; i < dictionary.dictWords.size(); ++i) {
        const std::string_view word = dictionary.dictWords[i];
        const std::optional<std::string> pronunciation = dictSearch(dictionary, word);
        if (!pronunciation) internalError("dictconvert", "every word is found");
        checkPronunciation(*pronunciation, word);
    }
    return result;
}

std::string dictConvertSummary(const DictConvertResult& result) {
    std::string summary = formatText(
        "%d source entries, %d words written; dropped: %d later entries of a word, %d unreadable, "
        "%d with characters no lyric keeps, %d with unknown phonemes, %d without a vowel, "
        "%d whose phonemes run together; %d syllables without a vowel joined to a neighbour\n",
        result.sourceEntries, result.words, result.duplicates, result.malformed, result.unusableWords,
        result.unknownPhonemes, result.noVowel, result.runTogether, result.mergedSyllables);
    if (result.leftOut > 0) summary += formatText("left out on purpose: %d\n", result.leftOut);
    return summary;
}

namespace {

// Reads the source whole: the empty text, or the message why it cannot be.
std::string readSource(const std::string& path, const struct stat& status, std::string& text) {
    if (S_ISDIR(status.st_mode)) return "Unable to read '" + path + "': " + outputReason(EISDIR);
    if (!S_ISREG(status.st_mode)) return "Unable to read '" + path + "': it is not a file (a device or a pipe)";
    if (static_cast<uintmax_t>(status.st_size) > DICT_CONVERT_MAX_SOURCE) {
        return formatText("The source '%s' is too large (more than %zu MiB)", path.c_str(), DICT_CONVERT_MAX_SOURCE >> 20);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "Unable to read '" + path + "': " + outputReason(errno);
    text.resize(static_cast<size_t>(status.st_size));
    size_t size = 0;
    int error = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        size += static_cast<size_t>(got);
    }
    close(fd);
    if (error != 0) return "Unable to read '" + path + "': " + outputReason(error);
    text.resize(size);  // a file that shrank while it was read
    return {};
}

int dictConvertFilesOrThrow(const std::string& source, const std::string& output, std::string& report) {
    struct stat sourceStatus {};
    if (stat(source.c_str(), &sourceStatus) != 0) {
        report = "Unable to read '" + source + "': " + outputReason(errno);
        return 1;
    }
    struct stat outputStatus {};
    if (stat(output.c_str(), &outputStatus) == 0 && outputStatus.st_dev == sourceStatus.st_dev &&
        outputStatus.st_ino == sourceStatus.st_ino) {
        report = "The output '" + output + "' is the same file as the source '" + source + "': nothing was written";
        return 1;
    }
    std::string text;
    report = readSource(source, sourceStatus, text);
    if (!report.empty()) return 1;
    const DictConvertResult result = dictConvert(text);
    if (result.words == 0) {
        // Arguments given the wrong way round, or an empty file: the output keeps what it has.
        report = formatText("No entry of Festival's dictionary in '%s' (%d entry lines, none usable): nothing was written",
                            source.c_str(), result.sourceEntries);
        return 1;
    }
    OutputFile file;
    std::string reason = file.open(output);
    if (reason.empty()) {
        file.write(result.text.data(), result.text.size());
        reason = file.commit();
    }
    if (!reason.empty()) {
        report = "Unable to write '" + output + "': " + reason;
        return 1;
    }
    report = dictConvertSummary(result);
    return 0;
}

}  // namespace

int dictConvertFiles(const std::string& source, const std::string& output, std::string& report) {
    try {
        return dictConvertFilesOrThrow(source, output, report);
    } catch (const std::bad_alloc&) {
        report = "Out of memory while converting '" + source + "'";
    } catch (const std::exception& error) {
        report = error.what();
    } catch (...) {
        report = "Unknown failure while converting '" + source + "'";
    }
    return 1;
}

}  // namespace varnelo
