/*
 * Gives the harnesses one dictionary, parsed from text in memory on first use, and ends the
 * process when a property breaks, a refusal's malformed message included.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace varnelo::fuzz {

namespace {

// A hyphen parts syllables: TWINKLE has one, so it fits a lyric split in two.
constexpr const char* DICTIONARY_TEXT =
    ";;; a small dictionary for the harnesses\n"
    "'TIS  T IH1 Z\n"
    "A  AX0\n"
    "DON'T  D OW1 N T\n"
    "HELLO  HH AX0 - L OW1\n"
    "JUDGE  JH AH1 JH\n"
    "LITTLE  L IH1 - T AX0 L\n"
    "LOVE  L AH1 V\n"
    "SING  S IH1 NG\n"
    "STAR  S T AA1 R\n"
    "TWINKLE  T W IH1 NG - K AX0 L\n"
    "WONDER  W AH1 N - D ER0\n"
    "WORLD  W ER1 L D\n";

}  // namespace

const Dictionary& fuzzDictionary() {
    // Initialised once, even across threads; a load that throws is tried again at the next call.
    static const Dictionary dictionary = [] {
        Dictionary loaded;
        // As a run outside --strict loads it: 'TIS is there too.
        dictLoadText(loaded, DICTIONARY_TEXT, "dictionary", DictScanner::best, DictWordStart::capitalOrApostrophe);
        return loaded;
    }();
    return dictionary;
}

void fuzzCheckMessage(const FatalError& error) {
    const std::string message = error.what();
    // VARNELO_FUZZ_MESSAGES=1 lists the refusals, to see what a corpus reaches.
    if (std::getenv("VARNELO_FUZZ_MESSAGES")) std::fprintf(stderr, "fatal: %s\n", message.c_str());
    if (message.empty()) fuzzFail("a fatal error without a message");
    // Size counts bytes without the terminating null, hence the one subtracted.
    if (message.size() > static_cast<size_t>(MESSAGE_BUFFER_SIZE - 1)) fuzzFail("a fatal message longer than 1023 characters");
}

void fuzzFail(const char* what) {
    std::fprintf(stderr, "varnelo fuzz: %s\n", what);
    // Unlike an exception, an abort cannot be caught by FUZZ_EXPECT_FATAL around the caller.
    std::abort();
}

}  // namespace varnelo::fuzz
