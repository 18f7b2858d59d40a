// Text made fit for one console line: what a peer sends (a Close frame's
// reason) never breaks the line, the console's encoding or its length.

#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

TEST(ConsoleText, ControlCharactersBadBytesAndLengthAreMadeSafe) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const Case cases[] = {
        {"bye ✅", 120, "bye ✅"},
        {"", 120, ""},
        {"a\nb\tc\r\x1B", 120, "a" + R + "b" + R + "c" + R + R},  // C0, the escape of terminal codes among them
        {"\x7F", 120, R},                                            // DEL
        {"\xC2\x85|\xC2\x9F|\xC2\xA0", 120, R + "|" + R + "|\xC2\xA0"},  // C1 replaced; a no-break space is text
        {"\xC3\x28", 120, R + "("},                                  // not UTF-8
        {"abcde", 5, "abcde"},                                       // just fits
        {"abcdef", 5, "ab..."},
        {"✅✅✅", 6, "✅..."},   // cut between characters, never inside one
        {"✅✅", 5, "..."},
        {"\n\n\n", 6, R + "..."},  // replacements count as they are written
    };
    for (const Case& c : cases) EXPECT_EQ(console_text(c.in, c.max), c.out) << c.in << " / " << c.max;
}

}  // namespace
}  // namespace dz
