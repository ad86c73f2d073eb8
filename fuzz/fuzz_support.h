#pragma once
// What the harnesses share: the input as text, a small pronouncing dictionary, and the
// rule that a fatal error is an answer (the input was refused with a message) while an
// internal error or any other exception is a defect that must stop the fuzzer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/diagnostics.h"
#include "pronounce/dictionary.h"

namespace varnelo::fuzz {

inline std::string_view fuzzText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A dozen sorted entries, enough for words to be found, refused for their syllable count,
// or left to the letter-to-sound rules.
const Dictionary& fuzzDictionary();

// A message must be there and fit the message buffer; anything else is a defect.
void fuzzCheckMessage(const FatalError& error);

// Stops the fuzzer with a report when a property that must hold does not.
[[noreturn]] void fuzzFail(const char* what);

}  // namespace varnelo::fuzz

// Runs statement; a FatalError is an expected outcome. An InternalError, like any other
// exception, escapes and aborts the harness.
#define FUZZ_EXPECT_FATAL(statement)                                   \
    do {                                                               \
        try {                                                          \
            statement;                                                 \
        } catch (const ::varnelo::FatalError& fuzzError) {             \
            ::varnelo::fuzz::fuzzCheckMessage(fuzzError);              \
        }                                                              \
    } while (0)
