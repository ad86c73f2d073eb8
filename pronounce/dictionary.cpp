#include "pronounce/dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#define VARNELO_DICT_X86 1
#endif

#include "driver/diagnostics.h"

namespace varnelo {

namespace {

// Loading reads the text in two passes over each segment of it: the first finds the line
// feeds 64 bytes at a time, the second reads each line through a window of 64 bytes from
// its start. No line depends on the one before it, so lines are read side by side.
constexpr size_t BLOCK = 64;
constexpr size_t WINDOW = 64;
constexpr size_t SEGMENT = 4096;
// The text is followed by this many zero bytes, so neither a block nor a window leaves the
// buffer.
constexpr size_t PADDING = 64;
static_assert(PADDING >= WINDOW && PADDING >= BLOCK);
// Line feeds and entries are counted in 32 bits, an entry's place in its page in 16.
static_assert(DICT_MAX_BYTES <= UINT32_MAX && DictWordList::PAGE_SHIFT <= 16);

// A line's window as two masks, bit i telling about byte i from the line's start.
struct WindowMasks {
    // The bytes where the entry can end: line feed, carriage return, zero, and the
    // rejecting "(" and "#". The first of them settles the line: a rejecting byte before
    // the entry's end rejects it, one after it is not part of the entry.
    uint64_t stops;
    // Blanks and hyphens: the first of them before the entry's end ends the word if it is a
    // blank and rejects the line if it is a hyphen.
    uint64_t marks;
};

#if defined(VARNELO_DICT_X86)
// Byte classes by table lookup: each byte of a class has a low half of its own, and the
// class's table holds that byte at that place, so a byte belongs to the class when the
// table looked up at its low half gives it back. The other places hold 0x80, whose low
// half is 0: it equals no byte looked up there, and bytes from 0x80 up look up zero.
constexpr char NONE = -128;
alignas(16) constexpr char STOP_CLASS[16] = {'\0', NONE, NONE, '#',  NONE, NONE, NONE, NONE,
                                             '(',  NONE, '\n', NONE, NONE, '\r', NONE, NONE};
alignas(16) constexpr char RARE_CLASS[16] = {'\0', NONE, NONE, '#',  NONE, NONE, NONE, NONE,
                                             '(',  NONE, NONE, NONE, NONE, '\r', NONE, NONE};
alignas(16) constexpr char MARK_CLASS[16] = {' ',  NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                                             NONE, NONE, NONE, NONE, NONE, '-',  NONE, NONE};

struct MasksAvx2 {
    __attribute__((target("avx2"))) static inline uint64_t bits(__m256i low, __m256i high) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
    }
    __attribute__((target("avx2"))) static inline __m256i table(const char* entries) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(entries)));
    }
    __attribute__((target("avx2"))) static inline __m256i inClass(__m256i bytes, __m256i table) {
        return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
    }
    __attribute__((target("avx2"))) static inline uint64_t feeds(const char* block, uint64_t& rare) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const __m256i feed = _mm256_set1_epi8('\n');
        const __m256i rares = table(RARE_CLASS);
        rare |= static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(inClass(low, rares), inClass(high, rares))));
        return bits(_mm256_cmpeq_epi8(low, feed), _mm256_cmpeq_epi8(high, feed));
    }
    __attribute__((target("avx2"))) static inline uint64_t marks32(const char* line) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
        const __m256i marks = table(MARK_CLASS);
        return static_cast<uint32_t>(_mm256_movemask_epi8(inClass(bytes, marks)));
    }
    __attribute__((target("avx2"))) static inline WindowMasks window(const char* line) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
        const __m256i stops = table(STOP_CLASS);
        const __m256i marks = table(MARK_CLASS);
        return {bits(inClass(low, stops), inClass(high, stops)), bits(inClass(low, marks), inClass(high, marks))};
    }
};

// Without SSSE3's table lookup: one comparison per byte of a class.
struct MasksSse2 {
    static inline uint64_t bits(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m0))) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m1))) << 16 |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m2))) << 32 |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m3))) << 48;
    }
    static inline __m128i is(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
    static inline __m128i isStop(__m128i b) {
        return _mm_or_si128(_mm_or_si128(_mm_or_si128(is(b, '\n'), is(b, '\r')), _mm_or_si128(is(b, '\0'), is(b, '('))),
                            is(b, '#'));
    }
    static inline __m128i isMark(__m128i b) { return _mm_or_si128(is(b, ' '), is(b, '-')); }
    static inline __m128i at(const char* p, int i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    }
    static inline __m128i isRare(__m128i b) {
        return _mm_or_si128(_mm_or_si128(is(b, '\r'), is(b, '\0')), _mm_or_si128(is(b, '('), is(b, '#')));
    }
    static inline uint64_t feeds(const char* block, uint64_t& rare) {
        const __m128i b0 = at(block, 0), b1 = at(block, 1), b2 = at(block, 2), b3 = at(block, 3);
        const __m128i rares = _mm_or_si128(_mm_or_si128(isRare(b0), isRare(b1)), _mm_or_si128(isRare(b2), isRare(b3)));
        rare |= static_cast<uint32_t>(_mm_movemask_epi8(rares));
        return bits(is(b0, '\n'), is(b1, '\n'), is(b2, '\n'), is(b3, '\n'));
    }
    static inline uint64_t marks32(const char* line) {
        return static_cast<uint32_t>(_mm_movemask_epi8(isMark(at(line, 0)))) |
               static_cast<uint32_t>(_mm_movemask_epi8(isMark(at(line, 1)))) << 16;
    }
    static inline WindowMasks window(const char* line) {
        const __m128i b0 = at(line, 0), b1 = at(line, 1), b2 = at(line, 2), b3 = at(line, 3);
        return {bits(isStop(b0), isStop(b1), isStop(b2), isStop(b3)), bits(isMark(b0), isMark(b1), isMark(b2), isMark(b3))};
    }
};

// Sixteen 0xFF and sixteen zeros: sixteen bytes loaded from 16 - n keep the first n.
alignas(32) constexpr unsigned char PREFIX_KEEP[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The first sixteen bytes of a word, zeros after a shorter word, each with its top bit
// flipped so that bytes compare as signed numbers in their unsigned order. Words contain no
// zero byte, so two words compare as these do unless both agree on all sixteen.
struct PrefixSse2 {
    using Prefix = __m128i;
    static inline Prefix prefix(const char* word, size_t length) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word));
        const size_t kept = std::min<size_t>(length, 16);
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(PREFIX_KEEP + 16 - kept));
        return _mm_xor_si128(_mm_and_si128(bytes, keep), _mm_set1_epi8(-128));
    }
    // True when the word may sort before the previous one: a byte of it is below the
    // previous word's before any is above, or they agree on all sixteen bytes and only the
    // whole words can tell.
    static inline bool mayPrecede(Prefix previous, Prefix word) {
        const uint32_t above = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(word, previous)));
        const uint32_t below = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(previous, word)));
        // The bits up to the first byte above, all of them when none is.
        return ((above ^ (above - 1)) & (below | 0x10000u)) != 0;
    }
    static inline Prefix lowest() { return _mm_set1_epi8(-128); }
};
#endif

struct MasksPlain {
    static inline uint64_t feeds(const char* block, uint64_t& rare) {
        uint64_t feeds = 0;
        for (size_t i = 0; i < BLOCK; ++i) {
            const char c = block[i];
            feeds |= static_cast<uint64_t>(c == '\n') << i;
            rare |= static_cast<uint64_t>(c == '\r' || c == '\0' || c == '(' || c == '#') << i;
        }
        return feeds;
    }
    static inline uint64_t marks32(const char* line) {
        uint64_t marks = 0;
        for (size_t i = 0; i < 32; ++i) marks |= static_cast<uint64_t>(line[i] == ' ' || line[i] == '-') << i;
        return marks;
    }
    static inline WindowMasks window(const char* line) {
        WindowMasks m{0, 0};
        for (size_t i = 0; i < WINDOW; ++i) {
            const char c = line[i];
            m.stops |= static_cast<uint64_t>(c == '\n' || c == '\r' || c == '\0' || c == '(' || c == '#') << i;
            m.marks |= static_cast<uint64_t>(c == ' ' || c == '-') << i;
        }
        return m;
    }
    // The first eight bytes of a word as a big-endian number, zeros after a shorter word.
    using Prefix = uint64_t;
    static inline Prefix prefix(const char* word, size_t length) {
        uint64_t key = 0;
        for (size_t i = 0; i < 8; ++i) key = key << 8 | (i < length ? static_cast<unsigned char>(word[i]) : 0u);
        return key;
    }
    static inline bool mayPrecede(Prefix previous, Prefix word) { return word <= previous; }
    static inline Prefix lowest() { return 0; }
};

#if defined(VARNELO_DICT_X86)
struct ScanAvx2 : MasksAvx2, PrefixSse2 {};
struct ScanSse2 : MasksSse2, PrefixSse2 {};
#endif
struct ScanPlain : MasksPlain {};

// Whether a line can hold an entry, by its first two bytes (zeros follow the text): its word
// begins with a capital or, where apostrophes may lead, with an apostrophe and a capital.
inline bool dictEntryStarts(const char* line, bool apostrophes) {
    const auto capital = [](char c) { return static_cast<unsigned char>(c - 'A') <= 'Z' - 'A'; };
    return capital(line[0]) || (apostrophes && line[0] == '\'' && capital(line[1]));
}

// The line number of the line starting at `at`, counted only for a message.
int32_t dictLineNumber(const char* text, size_t at) {
    return static_cast<int32_t>(std::count(text, text + at, '\n')) + 1;
}

// The length of the entry's word when the line at `at` is an entry, otherwise 0; for a
// line longer than a window, or the last line without a line feed. Read byte by byte.
__attribute__((noinline)) size_t dictReadLongLine(const char* text, size_t size, size_t at, const std::string& name,
                                                  bool apostrophes) {
    const char* line = text + at;
    const void* feed = std::memchr(line, '\n', size - at);
    const size_t length = feed ? static_cast<size_t>(static_cast<const char*>(feed) - line) : size - at;
    if (length > DICT_LINE_MAX) {
        fatalError(formatText("Line %d of the dictionary '%s' is too long (more than %zu characters)",
                              dictLineNumber(text, at), name.c_str(), DICT_LINE_MAX));
    }
    if (!dictEntryStarts(line, apostrophes)) return 0;
    size_t end = 0;  // of the entry
    while (end < length && line[end] != '\r' && line[end] != '\0') ++end;
    size_t wordLength = end;
    for (size_t i = 0; i < end; ++i) {
        if (line[i] == '(' || line[i] == '#') return 0;
        if (line[i] == ' ' && wordLength == end) wordLength = i;
    }
    if (std::memchr(line, '-', wordLength)) return 0;  // a hyphen in the word
    return wordLength;
}

// Where the word starting at p ends: at its first blank, or the end of its entry.
inline size_t dictWordLength(const char* p) {
    size_t length = 0;
    while (p[length] != ' ' && p[length] != '\n' && p[length] != '\r' && p[length] != '\0') ++length;
    return length;
}

// The whole comparison of a word with the one before it, when their first bytes could not
// tell.
__attribute__((noinline)) void dictCheckOrder(const char* text, size_t previousStart, size_t start,
                                              const std::string& name) {
    const std::string_view previous(text + previousStart, dictWordLength(text + previousStart));
    const std::string_view word(text + start, dictWordLength(text + start));
    if (word < previous) {
        fatalError(messageCut(formatText("The dictionary '%s' is not sorted: line %d, '", name.c_str(),
                                         dictLineNumber(text, start)) +
                              std::string(word) + "', comes after '" + std::string(previous) + "'"));
    }
}

// The offsets of the line feeds in text[from, to), from a multiple of BLOCK; ends has room
// for to - from + 4 offsets. Returns how many there are, and in rare whether a byte other
// than a line feed that ends an entry or rejects a line ("\r", zero, "(", "#") is there.
template <typename Scan>
inline size_t dictLineFeeds(const char* text, size_t from, size_t to, uint32_t* ends, bool& rare) {
    size_t count = 0;
    uint64_t rares = 0;
    for (size_t block = from; block < to; block += BLOCK) {
        uint64_t feeds = Scan::feeds(text + block, rares);  // none past the text's end: zeros follow it
        const int found = std::popcount(feeds);
        // Four offsets are written whatever the count (a block holds two or three lines),
        // so the loop rarely runs; an offset past the count is overwritten or unused. The
        // top bit keeps the count of trailing zeros defined when no feed is left.
        uint32_t* out = ends + count;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint32_t>(block) + static_cast<uint32_t>(__builtin_ctzll(feeds | uint64_t{1} << 63));
            feeds &= feeds - 1;
        }
        for (int i = 4; i < found; ++i) {
            out[i] = static_cast<uint32_t>(block) + static_cast<uint32_t>(__builtin_ctzll(feeds));
            feeds &= feeds - 1;
        }
        count += static_cast<size_t>(found);
    }
    rare = rares != 0;
    return count;
}

// The length of the entry's word for a line shorter than a window, or 0 when the line is
// rejected. The window reaches the line feed, so the first stop is at or before it.
template <typename Scan>
inline size_t dictReadLine(const char* line, bool apostrophes) {
    const WindowMasks m = Scan::window(line);
    const int stop = __builtin_ctzll(m.stops);
    const int mark = __builtin_ctzll(m.marks | uint64_t{1} << stop);
    // One test of all four, with no branch between them.
    const bool starts = dictEntryStarts(line, apostrophes);
    const bool rejected = !starts | (line[stop] == '(') | (line[stop] == '#') | (line[mark] == '-');
    return rejected ? 0 : static_cast<size_t>(mark);
}

// The same for a line among none of the rare bytes: the entry runs to the line feed, and
// only the first blank or hyphen counts, which is nearly always in the first 32 bytes.
template <typename Scan>
inline size_t dictReadCommonLine(const char* line, size_t length, bool apostrophes) {
    const int mark = __builtin_ctzll(Scan::marks32(line) | uint64_t{1} << length);
    if (mark >= 32) return dictReadLine<Scan>(line, apostrophes);
    const bool starts = dictEntryStarts(line, apostrophes);
    const bool rejected = !starts | (line[mark] == '-');
    return rejected ? 0 : static_cast<size_t>(mark);
}

// Indexes the size bytes at text, which are followed by at least WINDOW zero bytes.
template <typename Scan>
inline void dictIndexWith(DictWordList& words, const char* text, size_t size, const std::string& name,
                          uint32_t* ends, bool apostrophes) {
    uint16_t* offsets = words.offsets.get();
    uint32_t* pageFirst = words.pageFirst.get();
    size_t count = 0;
    size_t page = 0;
    typename Scan::Prefix previous = Scan::lowest();  // below every word: none starts with a zero byte
    size_t previousStart = 0;
    size_t at = 0;  // where the next line starts
    // Entries from here on start in the page of `at`.
    auto notePage = [&] {
        while (at >> DictWordList::PAGE_SHIFT != page) pageFirst[++page] = static_cast<uint32_t>(count);
    };
    auto addEntry = [&](size_t wordLength) {
        // At most one entry in every two bytes of text, the last line's aside: the list
        // has room for it (dictIndex).
        offsets[count++] = static_cast<uint16_t>(at & ((size_t{1} << DictWordList::PAGE_SHIFT) - 1));
        // The search needs the words in byte order; a file out of order would make
        // lookups miss without a word.
        const typename Scan::Prefix word = Scan::prefix(text + at, wordLength);
        if (Scan::mayPrecede(previous, word)) dictCheckOrder(text, previousStart, at, name);
        previous = word;
        previousStart = at;
    };
    for (size_t segment = 0; segment < size; segment += SEGMENT) {
        bool rare;
        const size_t feeds = dictLineFeeds<Scan>(text, segment, std::min(segment + SEGMENT, size), ends, rare);
        // The common way needs a line wholly in a segment without rare bytes: the line that
        // began in the segment before is read the full way.
        size_t i = 0;
        for (; i < feeds && (rare || at < segment); ++i) {
            const size_t length = ends[i] - at;
            const size_t wordLength =
                length < WINDOW ? dictReadLine<Scan>(text + at, apostrophes) : dictReadLongLine(text, size, at, name, apostrophes);
            if (wordLength > 0) {
                notePage();
                addEntry(wordLength);
            }
            at = ends[i] + 1;
        }
        // The rest of the lines lie in this segment, so in one page.
        notePage();
        for (; i < feeds; ++i) {
            const size_t length = ends[i] - at;
            const size_t wordLength = length < WINDOW ? dictReadCommonLine<Scan>(text + at, length, apostrophes)
                                                      : dictReadLongLine(text, size, at, name, apostrophes);
            if (wordLength > 0) addEntry(wordLength);
            at = ends[i] + 1;
        }
    }
    // The end of the text without a line feed also ends the entry.
    if (at < size) {
        const size_t wordLength = dictReadLongLine(text, size, at, name, apostrophes);
        if (wordLength > 0) {
            notePage();
            addEntry(wordLength);
        }
    }
    while (page + 1 < words.pages) pageFirst[++page] = static_cast<uint32_t>(count);
    words.count = count;
}

// Each scanner is one function with its masks inlined into its loops.
#if defined(VARNELO_DICT_X86)
__attribute__((target("avx2,popcnt,bmi"), flatten)) void dictIndexAvx2(DictWordList& words, const char* text,
                                                                        size_t size, const std::string& name,
                                                                        uint32_t* ends, bool apostrophes) {
    dictIndexWith<ScanAvx2>(words, text, size, name, ends, apostrophes);
}

__attribute__((flatten)) void dictIndexSse2(DictWordList& words, const char* text, size_t size,
                                            const std::string& name, uint32_t* ends, bool apostrophes) {
    dictIndexWith<ScanSse2>(words, text, size, name, ends, apostrophes);
}
#endif

__attribute__((flatten)) void dictIndexPlain(DictWordList& words, const char* text, size_t size,
                                             const std::string& name, uint32_t* ends, bool apostrophes) {
    dictIndexWith<ScanPlain>(words, text, size, name, ends, apostrophes);
}

void dictIndex(Dictionary& dictionary, const char* text, size_t size, const std::string& name, DictWordStart wordStart,
               [[maybe_unused]] DictScanner scanner = DictScanner::best) {
    const bool apostrophes = wordStart == DictWordStart::capitalOrApostrophe;
    DictWordList& words = dictionary.dictWords;
    words.text = text;
    // Every entry line but the last holds a letter and a line feed. The pages of the list
    // that stay unused are never touched.
    words.offsets = std::make_unique_for_overwrite<uint16_t[]>(size / 2 + 1);
    words.pages = (size >> DictWordList::PAGE_SHIFT) + 1;
    words.pageFirst = std::make_unique<uint32_t[]>(words.pages);
    words.count = 0;
    // One segment's line feeds, a line for every byte at most.
    const std::unique_ptr<uint32_t[]> ends = std::make_unique_for_overwrite<uint32_t[]>(SEGMENT + 4);
#if defined(VARNELO_DICT_X86)
    if (scanner == DictScanner::best && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("bmi")) {
        dictIndexAvx2(words, text, size, name, ends.get(), apostrophes);
        return;
    }
    if (scanner != DictScanner::plain) {
        dictIndexSse2(words, text, size, name, ends.get(), apostrophes);
        return;
    }
#endif
    dictIndexPlain(words, text, size, name, ends.get(), apostrophes);
}

void dictReset(Dictionary& dictionary) {
    dictionary.dictWords = DictWordList{};
    dictionary.dictText = LargeBuffer<char>();
    dictionary.dictLoaded = 0;
}

[[noreturn]] void dictTooLarge(const std::string& name) {
    fatalError(formatText("The dictionary '%s' is too large (more than %zu MiB)", name.c_str(), DICT_MAX_BYTES >> 20));
}

// Reads the whole file into text, followed by PADDING zero bytes: 0, or the error number
// when it cannot be opened or read (a folder). The buffer is not filled before it is read
// into, and grows when the file turns out longer than it said (a pipe, a file being
// written).
int dictReadFile(const std::string& path, LargeBuffer<char>& text, size_t& size) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) close(fd);
        }
    } file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return errno;
    struct stat status {};
    if (fstat(file.fd, &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    const size_t expected = S_ISREG(status.st_mode) ? static_cast<size_t>(status.st_size) : 0;
    if (expected > DICT_MAX_BYTES) dictTooLarge(path);
    // One byte more than the file holds shows at once whether it has grown.
    size_t capacity = expected + 1;
    text.clear();
    text.resize(capacity + PADDING);
    size = 0;
    for (;;) {
        if (size == capacity) {
            if (size > DICT_MAX_BYTES) dictTooLarge(path);
            capacity = std::min(capacity * 2 + 4096, DICT_MAX_BYTES + 1);
            text.resize(capacity + PADDING);
        }
        const ssize_t got = ::read(file.fd, text.data() + size, capacity - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    if (size > DICT_MAX_BYTES) dictTooLarge(path);
    std::memset(text.data() + size, 0, PADDING);
    return 0;
}

// Where the entries start: after a UTF-8 byte order mark, when there is one.
size_t dictTextStart(const char* text, size_t size) {
    return size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

}  // namespace

size_t DictWordList::start(size_t index) const {
    const size_t page = static_cast<size_t>(std::upper_bound(pageFirst.get(), pageFirst.get() + pages, index) -
                                            pageFirst.get()) - 1;
    return (page << PAGE_SHIFT) + offsets[index];
}

std::string_view DictWordList::operator[](size_t index) const {
    const char* word = text + start(index);
    return std::string_view(word, dictWordLength(word));
}

int dictLoad(Dictionary& dictionary, const std::string& path, DictWordStart wordStart) {
    dictReset(dictionary);
    size_t size = 0;
    const int error = dictReadFile(path, dictionary.dictText, size);
    if (error != 0) {
        dictionary.dictText = LargeBuffer<char>();
        return error;
    }
    dictionary.dictLoaded = 1;
    const size_t start = dictTextStart(dictionary.dictText.data(), size);
    dictIndex(dictionary, dictionary.dictText.data() + start, size - start, path, wordStart);
    return 0;
}

void dictLoadText(Dictionary& dictionary, std::string_view text, const std::string& name, DictScanner scanner,
                  DictWordStart wordStart) {
    dictReset(dictionary);
    if (text.size() > DICT_MAX_BYTES) dictTooLarge(name);
    dictionary.dictLoaded = 1;
    dictionary.dictText.resize(text.size() + PADDING);
    std::memcpy(dictionary.dictText.data(), text.data(), text.size());
    std::memset(dictionary.dictText.data() + text.size(), 0, PADDING);
    const size_t start = dictTextStart(dictionary.dictText.data(), text.size());
    dictIndex(dictionary, dictionary.dictText.data() + start, text.size() - start, name, wordStart, scanner);
}

bool dictHasUsableEntry(const Dictionary& dictionary) {
    const DictWordList& words = dictionary.dictWords;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const char* after = word.data() + word.size();
        const bool letters = std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '\''; });
        if (letters && after[0] == ' ' && !dictPronunciation(dictionary, i).empty()) return true;
    }
    return false;
}

std::string dictPronunciation(const Dictionary& dictionary, size_t index) { return dictionary.dictPronunciations[index]; }

std::string DictPronunciationList::operator[](size_t index) const {
    const std::string_view word = (*words)[index];
    // A line without a blank is its own pronunciation, copied as the word is.
    if (word.data()[word.size()] != ' ') return std::string(word);
    const char* raw = word.data() + word.size() + 1;
    std::string pronunciation;
    for (size_t i = 0; raw[i] != '\n' && raw[i] != '\r' && raw[i] != '\0'; ++i) {
        const char c = raw[i];
        if (c == ' ') continue;
        pronunciation.push_back(c);
        // The CMU names HH and JH are the inventory's H and J.
        if ((c == 'H' || c == 'J') && raw[i + 1] == 'H') ++i;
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
