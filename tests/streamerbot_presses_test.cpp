// Presses over the WebSocket as plain logic: the ids they are sent with, the
// answers matched to them in any order, and each press ending exactly once
// (answered, overdue or lost with the connection).

#include "streamerbot/protocol/presses.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/message_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using Clock = PressBook::Clock;

const PressKind& by_name = press_kind(ActionPress::Kind::action_by_name);

// A press of `kind` numbered `number`, sent under its id.
void send(PressBook& book, const PressKind& kind, std::uint64_t number, Clock::time_point now) {
    book.send(press_id(kind, number), kind, number, now);
}

// Each press waits under the id it was sent with, its kind known by that id
// until it is answered.
TEST(StreamerbotPresses, EachPressWaitsUnderItsIdWithItsKind) {
    PressBook book(10s);
    const Clock::time_point t0{};
    const PressKind& chat = press_kind(ActionPress::Kind::send_message);
    const PressKind& clear = press_kind(ActionPress::Kind::clear_credits);
    send(book, by_name, 1, t0);
    send(book, chat, 2, t0);
    send(book, clear, 3, t0);
    EXPECT_EQ(book.waiting(), 3u);
    EXPECT_EQ(book.kind_waiting("Trigger Action 1"), &by_name);
    EXPECT_EQ(book.kind_waiting("Send Message 2"), &chat);
    EXPECT_EQ(book.kind_waiting("Clear Credits 3"), &clear);
    EXPECT_EQ(book.kind_waiting("Send Message 3"), nullptr);
    EXPECT_EQ(book.answered("Send Message 2", true, ""), PressOutcome{});
    EXPECT_EQ(book.kind_waiting("Send Message 2"), nullptr) << "answered: nothing waits there now";
    EXPECT_TRUE(book.waiting_for(1) && !book.waiting_for(2) && book.waiting_for(3));
}

TEST(StreamerbotPresses, EveryPressEndsExactlyOnce) {
    const Clock::time_point t0{};
    const PressOutcome ok{};
    const PressOutcome refused{PressResult::failed, "Action not found", {}, {}};
    const PressOutcome overdue{PressResult::unanswered, "no answer from Streamer.bot within 10 seconds", {}, {}};
    const PressOutcome lost{PressResult::lost, "the connection with Streamer.bot ended before it answered", {}, {}};

    PressBook book(10s);
    for (int i = 0; i < 5; ++i) send(book, by_name, i + 1, t0 + std::chrono::seconds(i));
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
    send(book, by_name, 6, t0 + 13s);
    EXPECT_EQ(book.connection_ended(), (std::vector<PressOutcome>{lost, lost}));
    EXPECT_TRUE(book.connection_ended().empty());
    EXPECT_EQ(book.next_deadline(), std::nullopt);
    // The id carries the number the link gives the press.
    send(book, by_name, 7, t0 + 20s);
    EXPECT_EQ(book.answered("Trigger Action 7", true, ""), ok);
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
        EXPECT_EQ(outcome.press.answer, "") << "only a request the streamer wrote has its answer read whole";
        EXPECT_EQ(outcome.press.status, "") << c.text;
    }
}

// The answer to a request the streamer wrote is read whole, quiet or
// verbose: every member, those of "data" too (which the events' filter
// keeps only as far as the program reads them), compact as the program
// writes a value, without its id, and its "status" as it came.
TEST(StreamerbotPresses, AnswerToARequestTheStreamerWroteIsReadWhole) {
    struct Case {
        std::string text;
        bool ok;
        std::string error;
        std::string answer;
        std::string status;
    };
    const Case cases[] = {
        {R"({"viewers":[{"id":"1","login":"ann","display":"Ann","role":"Viewer","subscribed":false}],"count":1,)"
         R"("id":"Raw Request 3","status":"ok"})",
         true, "",
         R"({"count":1,"status":"ok","viewers":[{"display":"Ann","id":"1","login":"ann","role":"Viewer","subscribed":false}]})",
         "ok"},
        {R"({"status":"error","id":"Raw Request 4","error":"Unknown request: GetNothing"})", false,
         "Unknown request: GetNothing", R"({"error":"Unknown request: GetNothing","status":"error"})", "error"},
        // Members of "data" no event handler reads, numbers in the program's form.
        {R"({"id":"Raw Request 5","status":"ok","data":{"zz":1E2,"user":{"nick":"x","name":"N"}},"n":2.50})", true,
         "", R"({"data":{"user":{"name":"N","nick":"x"},"zz":100.0},"n":2.5,"status":"ok"})", "ok"},
        {R"({"id":"Raw Request 6"})", false, "", R"({})", ""},
        {R"({"id":"Raw Request 7","status":"OK"})", false, "", R"({"status":"OK"})", "OK"},
    };
    for (bool verbose : {false, true}) {
        for (const Case& c : cases) {
            testing::LogCapture console;
            const testing::MessageView outcome = testing::read_text(c.text, verbose, {});
            ASSERT_EQ(outcome.kind, "press_answer") << c.text;
            EXPECT_EQ(outcome.press.id, string_or(member(parse_json(c.text).value, "id"), "")) << c.text;
            EXPECT_EQ(outcome.press.ok, c.ok) << c.text;
            EXPECT_EQ(outcome.press.error, c.error) << c.text;
            EXPECT_EQ(outcome.press.answer, c.answer) << c.text << (verbose ? " (verbose)" : "");
            EXPECT_EQ(outcome.press.status, c.status) << c.text;
        }
    }
}

}  // namespace
}  // namespace dz
