/*
 * Feeds byte reads to a LineFramer and checks the lines it hands back, the overflows it reports
 * and what stays pending. feed_all passes the reads on in order and gathers the results of both
 * callbacks in a Fed; finish() is called after the last read, where an unfinished line should
 * still count. Partial lines live in the framer, so a case that must start clean makes its own.
 */
#include "touch_portal/line_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

struct Fed {
    std::vector<std::string> lines;
    int overflows = 0;
};

Fed feed_all(LineFramer& framer, const std::vector<std::string>& reads) {
    Fed fed;
    // The view becomes an owned string, so the line outlasts the callback.
    for (const auto& r : reads)
        framer.feed(r, [&](std::string_view l) { fed.lines.emplace_back(l); }, [&] { ++fed.overflows; });
    return fed;
}

TEST(LineFramer, SplitsJoinsAndSkips) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}},  // two in one read
        {{"{\"a\":", "1}", "\n"}, {"{\"a\":1}"}},                  // one across reads
        {{"x\r\n\r\n\n  \ny\n"}, {"x", "  ", "y"}},                 // CR trimmed, empty lines skipped
        {{"partial"}, {}},                                          // no line feed yet
        {{"\xE2\x9C", "\x85\n"}, {"\xE2\x9C\x85"}},                 // a character cut in two
        {{"{}\r", "\r\n"}, {"{}\r"}},  // one CR trimmed, across reads; another is JSON white space
    };
    for (const auto& c : cases) {
        LineFramer framer;
        EXPECT_EQ(feed_all(framer, c.reads).lines, c.lines);
    }
}

TEST(LineFramer, LastLineWithoutLineFeedCountsAtTheEnd) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> lines;  // after finish()
    };
    const Case cases[] = {
        {{"{\"a\":1}\n{\"b\":", "2}"}, {"{\"a\":1}", "{\"b\":2}"}},
        {{"x\r"}, {"x"}},
        {{"done\n"}, {"done"}},                              // nothing left over
        {{std::string(LineFramer::MAX_LINE + 1, 'z')}, {}},  // an overlong line stays dropped
    };
    for (const auto& c : cases) {
        LineFramer framer;
        Fed fed = feed_all(framer, c.reads);
        framer.finish([&](std::string_view l) { fed.lines.emplace_back(l); });
        EXPECT_EQ(fed.lines, c.lines);
        EXPECT_EQ(framer.pending(), 0u);
    }
}

TEST(LineFramer, DropsOverlongLineAndReadsOn) {
    LineFramer framer;
    // Two of these already pass the limit, as 2 * (MAX_LINE / 2 + 1) > MAX_LINE, yet the third and
    // "tail" add no second overflow: the line feed after "tail" ends the dropped line.
    std::string big(LineFramer::MAX_LINE / 2 + 1, 'x');
    Fed fed = feed_all(framer, {"ok1\n", big, big, big, "tail\nok2\n"});
    EXPECT_EQ(fed.overflows, 1);
    EXPECT_EQ(fed.lines, (std::vector<std::string>{"ok1", "ok2"}));
    EXPECT_EQ(framer.pending(), 0u);

    // The limit is inclusive and does not count the line feed.
    std::string exact(LineFramer::MAX_LINE, 'y');
    fed = feed_all(framer, {exact + "\n"});
    ASSERT_EQ(fed.lines.size(), 1u);
    EXPECT_EQ(fed.lines[0].size(), LineFramer::MAX_LINE);
}

}  // namespace
}  // namespace dz
