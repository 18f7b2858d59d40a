// The requests only Streamer.bot's WebSocket takes: the code triggers list
// and the presses that run a code trigger, send a chat message and test the
// credits, as built, as numbered for sending, and as answered.

#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "streamerbot/protocol/websocket_only.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dz {
namespace {

json::value parse(const std::string& text) { return testing::parse_or_fail(text); }

ActionPress code_trigger(std::string name, std::string args) {
    ActionPress press;
    press.kind = ActionPress::Kind::run_code_trigger;
    press.action = std::move(name);
    press.args = std::move(args);
    return press;
}

ActionPress chat(std::string platform, std::string message, bool as_bot) {
    ActionPress press;
    press.kind = ActionPress::Kind::send_message;
    press.platform = std::move(platform);
    press.message = std::move(message);
    press.as_bot = as_bot;
    return press;
}

// The request for the code trigger list; the presses' own requests are in
// the press kinds' table (streamerbot_commands_test.cpp).
TEST(StreamerbotWebsocketOnly, RequestsAsBuilt) {
    EXPECT_EQ(to_compact(make_code_triggers_request()), R"({"id":"Code Triggers Request","request":"GetCodeTriggers"})");
}

// Sent as presses: each gets the press's number in its id and goes out as
// written (no "args" added where there are none, the trigger's arguments
// kept, fired by the event name of the trigger picked), and its answer is
// read as a press's answer.
TEST(StreamerbotWebsocketOnly, SentAndAnsweredAsPresses) {
    PressBook book(std::chrono::seconds(10));
    const PressBook::Clock::time_point t0{};
    const CodeTriggerList triggers =
        collect_code_triggers(parse(testing::read_fixture("streamerbot/GetCodeTriggers.response.json")));
    ActionPress test_credits;
    test_credits.kind = ActionPress::Kind::test_credits;
    const ActionPress presses[] = {code_trigger("Confetti", "size=big"), chat("twitch", "hi", false), test_credits,
                                   code_trigger("Confetti (overlayConfetti)", "")};
    std::vector<std::string> sent;
    std::uint64_t number = 0;
    for (const ActionPress& press : presses) {
        const PressKind& kind = press_kind(press.kind);
        std::string id = press_id(kind, ++number);
        sent.push_back(websocket_text(kind, press, id, triggers));
        book.send(std::move(id), kind, number, t0);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"args":{"size":"big"},"id":"Run Code Trigger 1","request":"ExecuteCodeTrigger","triggerName":"chatConfetti"})",
                        R"({"bot":false,"id":"Send Message 2","internal":false,"message":"hi","platform":"twitch","request":"SendMessage"})",
                        R"({"id":"Test Credits 3","request":"TestCredits"})",
                        R"({"args":{},"id":"Run Code Trigger 4","request":"ExecuteCodeTrigger","triggerName":"overlayConfetti"})",
                    }));
    for (const char* id : {"Run Code Trigger 1", "Send Message 2", "Test Credits 3", "Run Code Trigger 4"}) {
        EXPECT_TRUE(is_press_id(id)) << id;
        EXPECT_EQ(book.answered(id, true, ""), PressOutcome{}) << id;
    }
    for (const char* id : {"Run Code Trigger", "Send Message x", "Test Credits 3 ", "Code Triggers Request", "test credits 3"})
        EXPECT_FALSE(is_press_id(id)) << id;
}

TEST(StreamerbotWebsocketOnly, CodeTriggerNamesSortedByBytesEachOnce) {
    struct Case {
        std::string answer;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // Two triggers named "Confetti" in two categories: both pickable.
        {testing::read_fixture("streamerbot/GetCodeTriggers.response.json"),
         {"Confetti", "Confetti (overlayConfetti)", "End Raid Train", "Start Raid Train", "boss defeated",
          "Écran titre"}},
        {R"({"triggers":[],"count":0,"id":"Code Triggers Request","status":"ok"})", {}},
        // An older Streamer.bot knows no such request.
        {R"({"status":"error","error":"Unknown request type","id":"Code Triggers Request"})", {}},
        {R"({"status":"error","triggers":[{"name":"A"}]})", {}},
        {R"({"id":"Code Triggers Request","status":"ok"})", {}},
        {R"({"triggers":{"name":"A"},"status":"ok"})", {}},
        // Entries that name nothing are left out.
        {R"({"triggers":[{"name":"B"},{"name":""},{"name":7},{"eventName":"x"},null,"C",{"name":"a"}],"status":"ok"})",
         {"B", "a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(collect_code_trigger_names(parse(c.answer)), c.names) << c.answer;
}

// Streamer.bot shows a code trigger by its name and fires it by its event
// name: the list keeps which name stands for which event name.
TEST(StreamerbotWebsocketOnly, EachCodeTriggerNameShownStandsForItsEventName) {
    using Names = std::map<std::string, std::string, std::less<>>;
    struct Case {
        std::string triggers;  // the answer's "triggers"
        Names event_names;     // shown name -> event name
    };
    const Case cases[] = {
        {R"([{"name":"Channel Created","eventName":"channel_created","category":"Discord"}])",
         {{"Channel Created", "channel_created"}}},
        // One name, two event names: the first event name in byte order by the
        // name alone, the other with its event name; listed twice counts once.
        {R"([{"name":"Confetti","eventName":"overlayConfetti"},{"name":"Confetti","eventName":"chatConfetti"},)"
         R"({"name":"Confetti","eventName":"overlayConfetti"}])",
         {{"Confetti", "chatConfetti"}, {"Confetti (overlayConfetti)", "overlayConfetti"}}},
        // Without an event name a trigger is fired by its name.
        {R"([{"name":"Horn"},{"name":"Bell","eventName":""},{"name":"Drum","eventName":3}])",
         {{"Bell", "Bell"}, {"Drum", "Drum"}, {"Horn", "Horn"}}},
        // A trigger's own name is never taken by another's longer form.
        {R"j([{"name":"A","eventName":"x"},{"name":"A","eventName":"y"},{"name":"A (y)","eventName":"z"}])j",
         {{"A", "x"}, {"A (y)", "z"}}},
    };
    for (const Case& c : cases) {
        const CodeTriggerList list = collect_code_triggers(parse(R"({"status":"ok","triggers":)" + c.triggers + "}"));
        EXPECT_EQ(list.event_names, c.event_names) << c.triggers;
        std::vector<std::string> shown;
        for (const auto& [name, event_name] : c.event_names) shown.push_back(name);
        EXPECT_EQ(list.names, shown) << c.triggers;
    }

    const CodeTriggerList list =
        collect_code_triggers(parse(testing::read_fixture("streamerbot/GetCodeTriggers.response.json")));
    const std::pair<std::string, std::string> picks[] = {
        {"Confetti", "chatConfetti"},
        {"Confetti (overlayConfetti)", "overlayConfetti"},
        {"Écran titre", "titleScreen"},
        // Not in the list (a page made before it came, a trigger removed since): as it stands.
        {"raidTrainStart", "raidTrainStart"},
        {"Gone Trigger", "Gone Trigger"},
        {"", ""},
    };
    for (const auto& [picked, sent] : picks) EXPECT_EQ(code_trigger_event_name(list, picked), sent) << picked;
    EXPECT_EQ(code_trigger_event_name(CodeTriggerList{}, "Confetti"), "Confetti");
}

}  // namespace
}  // namespace dz
