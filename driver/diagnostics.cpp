/*
 * Builds the texts of messages and errors, throws the errors and writes text to streams. A fatal
 * error gets its text from fatalMessage, which fills in at most one argument and cuts the result,
 * and then leaves as an exception, so nothing is printed here.
 */
#include "driver/diagnostics.h"

#include <cstdarg>
#include <vector>

namespace varnelo {

// Counts bytes and leaves room for a closing zero in a buffer of MESSAGE_BUFFER_SIZE.
std::string messageCut(std::string text) {
    if (text.size() > static_cast<size_t>(MESSAGE_BUFFER_SIZE - 1)) {
        text.resize(MESSAGE_BUFFER_SIZE - 1);
    }
    return text;
}

std::string messageEscaped(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A newline, 0x0A, becomes "\x0a". Bytes from 0x80 up pass unchanged, which keeps UTF-8
        // text readable.
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += HEX[byte >> 4];
            shown += HEX[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return messageCut(std::move(shown));
}

std::string fatalMessage(std::string_view format, const std::string_view* argument) {
    std::string message;
    // Only the first "%s" is replaced, and the argument goes in literally, so a '%' in a file name
    // does no harm.
    size_t at = argument ? format.find("%s") : std::string_view::npos;
    if (at == std::string_view::npos) {
        message.assign(format);
    } else {
        message.reserve(format.size() + argument->size());
        message.append(format.substr(0, at));
        message.append(*argument);
        message.append(format.substr(at + 2));
    }
    return messageCut(std::move(message));
}

void fatalError(std::string_view format, std::string_view argument) {
    throw FatalError(fatalMessage(format, &argument));
}

void fatalError(std::string_view message) { throw FatalError(fatalMessage(message, nullptr)); }

void internalError(const char* module, const char* condition) {
    throw InternalError(module, condition);
}

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring call uses up args, so the second call needs its own copy.
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

void writeText(std::FILE* stream, std::string_view text) {
    if (stream && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace varnelo
