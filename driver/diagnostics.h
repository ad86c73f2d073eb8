#pragma once
// Diagnostics shared by every stage: the fatal-error routine (an exception carrying the
// message, caught by the program's entry point), internal consistency checks, and the
// console and debug-log streams a run writes to.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnelo {

// Message and console texts hold at most MESSAGE_BUFFER_SIZE - 1 characters.
inline constexpr int MESSAGE_BUFFER_SIZE = 1024;

// An error the input caused; what() is the complete message, at most 1023 characters.
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

// A broken invariant of the program itself; what() names the module and the condition.
class InternalError : public std::logic_error {
public:
    InternalError(const std::string& module, const std::string& condition)
        : std::logic_error("Internal check failed in " + module + ": " + condition),
          module_(module), condition_(condition) {}
    const std::string& module() const { return module_; }
    const std::string& condition() const { return condition_; }

private:
    std::string module_;
    std::string condition_;
};

// Ends the run: format holds at most one "%s", replaced by argument. The message is
// never used as a printf format, so a '%' that a lyric brings in stays as it is.
[[noreturn]] void fatalError(std::string_view format, std::string_view argument);
// The same with a message that is already complete (a null argument).
[[noreturn]] void fatalError(std::string_view message);
// Builds the message fatalError would throw (exposed for tests).
std::string fatalMessage(std::string_view format, const std::string_view* argument);

[[noreturn]] void internalError(const char* module, const char* condition);

// printf-style formatting into a string of any length; callers cut it where a
// bounded text is wanted.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Cuts a text to MESSAGE_BUFFER_SIZE - 1 characters.
std::string messageCut(std::string text);

// The text with its control characters (below 0x20, and 0x7F) written as \x1b, so that
// a lyric or a file name cannot drive the terminal a message is shown on; a backslash stays
// as it is. Cut to MESSAGE_BUFFER_SIZE - 1 characters.
std::string messageEscaped(std::string_view text);

// The streams a run writes to. A null stream is switched off (-q, or a log file that
// could not be created).
struct Console {
    std::FILE* out = nullptr;  // progress texts and listings
    std::FILE* err = nullptr;  // stage names
    std::FILE* log = nullptr;  // the debug log, "debug.txt"
};

// Writes text unchanged to stream; does nothing when stream is null.
void writeText(std::FILE* stream, std::string_view text);

}  // namespace varnelo
