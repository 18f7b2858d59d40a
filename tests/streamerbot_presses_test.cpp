// Presses over the WebSocket as plain logic: the ids they are sent with, the
// answers matched to them in any order, and each press ending exactly once
// (answered, overdue or lost with the connection).

#include "streamerbot/protocol/presses.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "support/fixtures.hpp"
#include "support/message_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using Clock = PressBook::Clock;

json::value by_name(const std::string& name, const std::string& args) {
    return json::object{{"action", json::object{{"name", json::string(name)}}},
                        {"args", json::string(args)},
                        {"id", "Trigger Action"},
                        {"request", "DoAction"}};
}

TEST(StreamerbotPresses, EachPressIsSentWithAnIdOfItsOwnAndItsArgumentsAsAnObject) {
    PressBook book(10s);
    const Clock::time_point t0{};
    EXPECT_EQ(to_compact(book.send(by_name("Intro", "a=1, b = 2"), 1, t0)),
              R"({"action":{"name":"Intro"},"args":{"a":"1","b":"2"},"id":"Trigger Action 1","request":"DoAction"})");
    EXPECT_EQ(to_compact(book.send(by_name("Outro", ""), 2, t0)),
              R"({"action":{"name":"Outro"},"args":"","id":"Trigger Action 2","request":"DoAction"})");
    EXPECT_EQ(to_compact(book.send(json::object{{"id", "Clear Credits"}, {"request", "ClearCredits"}}, 3, t0)),
              R"({"args":{},"id":"Clear Credits 3","request":"ClearCredits"})");
    EXPECT_EQ(book.waiting(), 3u);
}

TEST(StreamerbotPresses, EveryPressEndsExactlyOnce) {
    const Clock::time_point t0{};
    const PressOutcome ok{};
    const PressOutcome refused{PressResult::failed, "Action not found", {}, {}};
    const PressOutcome overdue{PressResult::unanswered, "no answer from Streamer.bot within 10 seconds", {}, {}};
    const PressOutcome lost{PressResult::lost, "the connection with Streamer.bot ended before it answered", {}, {}};

    PressBook book(10s);
    for (int i = 0; i < 5; ++i) book.send(by_name("A", ""), i + 1, t0 + std::chrono::seconds(i));
    // Answers in any order; a second answer to the same press, or one to a
    // press never sent, finds nothing.
    EXPECT_EQ(book.answered("Trigger Action 3", false, "Action not found"), refused);
    EXPECT_EQ(book.answered("Trigger Action 1", true, ""), ok);
    EXPECT_EQ(book.answered("Trigger Action 1", true, ""), std::nullopt);
    EXPECT_TRUE(book.answered_before("Trigger Action 1")) << "a second answer is told apart from a late one";
    EXPECT_EQ(book.answered("Trigger Action 9", true, ""), std::nullopt);
    EXPECT_FALSE(book.answered_before("Trigger Action 9"));
    EXPECT_EQ(book.answered("Trigger Action 5", false, ""),
              (PressOutcome{PressResult::failed, "Streamer.bot answered the press with an error", {}, {}}));
    // Presses 2 and 4 wait, sent at 1 s and 3 s: due at 11 s and 13 s.
    EXPECT_EQ(book.next_deadline(), t0 + 11s);
    EXPECT_TRUE(book.overdue(t0 + 10s).empty());
    EXPECT_EQ(book.overdue(t0 + 11s), std::vector<PressOutcome>{overdue});
    EXPECT_EQ(book.answered("Trigger Action 2", true, ""), std::nullopt) << "given up on: a late answer finds nothing";
    EXPECT_FALSE(book.answered_before("Trigger Action 2"));
    EXPECT_EQ(book.next_deadline(), t0 + 13s);
    // The connection ends with press 4 and a new one unanswered: both lost, once.
    book.send(by_name("B", ""), 6, t0 + 13s);
    EXPECT_EQ(book.connection_ended(), (std::vector<PressOutcome>{lost, lost}));
    EXPECT_TRUE(book.connection_ended().empty());
    EXPECT_EQ(book.next_deadline(), std::nullopt);
    // The id carries the number the link gives the press.
    EXPECT_EQ(string_or(member(book.send(by_name("C", ""), 7, t0 + 20s), "id"), ""), "Trigger Action 7");
}

TEST(StreamerbotPresses, AnswersAreReadAsPressAnswersOnlyUnderAPressId) {
    struct Case {
        std::string text;
        bool press;
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {R"({"status":"ok","id":"Trigger Action 17"})", true, true, ""},
        {R"({"status":"ok","id":"Clear Credits 3","action":{"id":"x"},"args":{}})", true, true, ""},
        {R"({"status":"error","id":"Trigger Action 2","error":"Action not found"})", true, false, "Action not found"},
        {R"({"id":"Trigger Action 4"})", true, false, ""},
        {R"({"status":"ok","id":"Trigger Action"})", false, false, ""},
        {R"({"status":"ok","id":"Trigger Action 1x"})", false, false, ""},
        {R"({"status":"ok","id":"Trigger Action -1"})", false, false, ""},
        {R"({"status":"ok","id":17})", false, false, ""},
    };
    for (const Case& c : cases) {
        const testing::MessageView outcome = testing::read_text(c.text, false, {});
        EXPECT_EQ(outcome.kind == "press_answer", c.press) << c.text;
        if (!c.press) continue;
        EXPECT_EQ(outcome.press.ok, c.ok) << c.text;
        EXPECT_EQ(outcome.press.error, c.error) << c.text;
        EXPECT_EQ(outcome.press.id, string_or(member(parse_json(c.text).value, "id"), "")) << c.text;
    }
}

}  // namespace
}  // namespace dz
