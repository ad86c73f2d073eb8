/*
 * Checks how message texts are built: fatalError puts its argument in place of %s, or takes a lone
 * text as it stands, and throws at most 1023 characters. formatText has no such limit, while
 * messageEscaped shows control characters as hex codes and keeps to the limit.
 */
#include "driver/diagnostics.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

TEST(Diagnostics, ArgumentReplacesThePercentS) {
    EXPECT_FATAL(fatalError("Unable to open '%s'", "Sound.XML"), "Unable to open 'Sound.XML'");
}

TEST(Diagnostics, CompleteMessageIsTakenAsItStands) {
    EXPECT_FATAL(fatalError("100% of '%s' and %d"), "100% of '%s' and %d");
    // An argument with format characters of its own is not formatted again.
    EXPECT_FATAL(fatalError("word '%s'", "%s%n%d"), "word '%s%n%d'");
}

TEST(Diagnostics, LongMessagesAreCutTo1023Characters) {
    std::string word(5000, 'x');
    try {
        fatalError("Unknown word '%s'", word);
        FAIL();
    } catch (const FatalError& error) {
        std::string message = error.what();
        EXPECT_EQ(message.size(), 1023u);
        EXPECT_EQ(message.substr(0, 15), "Unknown word 'x");
    }
}

TEST(Diagnostics, FormatTextHasNoLengthLimit) {
    // 3000 letters, the equals sign and the 7 make 3002.
    EXPECT_EQ(formatText("%s=%d", std::string(3000, 'a').c_str(), 7).size(), 3002u);
    EXPECT_EQ(formatText("%f", 500.0), "500.000000");
}

TEST(Diagnostics, ControlCharactersAreShownEscaped) {
    // The literal is split after \x07 because a hex escape would take the following b as another
    // digit.
    EXPECT_EQ(messageEscaped("a\x1b]0;title\x07" "b\x7f\n\t\\x c\xC3\xA9"), "a\\x1b]0;title\\x07b\\x7f\\x0a\\x09\\x c\xC3\xA9");
    EXPECT_EQ(messageEscaped(std::string(2000, '\x01')).size(), 1023u);
}

}  // namespace
}  // namespace varnelo
