// Presses through the link while the WebSocket is open: each goes over it with
// an id of its own, the link waits for no answer, and each press's outcome
// (ok, Streamer.bot's error, no answer, the connection lost) reaches the
// last-press state once. None is sent twice, and none goes over HTTP.

#include "common/global_state.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/actions.hpp"
#include "touch_portal/inbound.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/link/notices.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "support/numbered.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::LinkRun;
using sbtest::press_feedback;
using sbtest::settings_for;
using standin::FakeBehaviour;
using standin::FakeRecord;
using standin::FakeStreamerbot;
using standin::WsPressAnswer;

LinkTiming quick() {
    LinkTiming t = sbtest::quick_timing();
    t.press_answer = 300ms;
    return t;
}

FakeStreamerbot::Options numbered_actions() {
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"Numbered"});
    return options;
}

TEST(StreamerbotPressLink, EachAnswerEndsItsPressInTheLastPressState) {
    struct Case {
        WsPressAnswer answer;
        std::string error;     // Streamer.bot's error text
        std::string state;     // the last-press state after the press
        std::string logged;    // the console line, if any
    };
    const std::string no_answer = "no answer from Streamer.bot within 300 ms";
    const Case cases[] = {
        {WsPressAnswer::ok, "", "OK", ""},
        {WsPressAnswer::error, "Action not found", "Failed: Action not found",
         "[Vadu-SB]: Failed to trigger action: Action not found\n"},
        {WsPressAnswer::never, "", "Failed: " + no_answer, "[Vadu-SB]: Failed to trigger action: " + no_answer + "\n"},
        {WsPressAnswer::ok, "", "OK", ""},
        {WsPressAnswer::error, "Action is disabled", "Failed: Action is disabled",
         "[Vadu-SB]: Failed to trigger action: Action is disabled\n"},
    };
    FakeStreamerbot sb(numbered_actions());
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick(), /*verbose=*/true);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        FakeBehaviour b = sb.behaviour();
        b.ws_presses = c.answer;
        b.ws_press_error = c.error;
        sb.set_behaviour(b);
        run.press(testing::numbered_press(static_cast<long>(i)));
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return sbtest::presses_ended(m) > i; })) << "press " << i;
        expected.push_back("state " + c.state);
        if (!c.logged.empty()) {
            EXPECT_EQ(run.console.count(c.logged), 1u) << run.console.raw();
        }
    }
    // The state alone tells of a failure over the WebSocket: the notifications
    // are about the HTTP server.
    EXPECT_EQ(press_feedback(run.outbox()), expected);
    EXPECT_EQ(run.console.count("[Vadu-SB]: Action triggered successfully\n"), 2u);
    EXPECT_EQ(run.console.count("[Vadu-SB]: Sending the press over the WebSocket as \"Trigger Action "), std::size(cases));
    EXPECT_EQ(testing::websocket_press_numbers(sb.record().texts_of(1)), (std::vector<long>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(sb.record().http.empty());
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
}

TEST(StreamerbotPressLink, PressesInFlightWhenTheConnectionEndsFailOnceAndAreNotSentAgain) {
    FakeStreamerbot::Options options = numbered_actions();
    options.behaviour.ws_presses = WsPressAnswer::never;
    FakeStreamerbot sb(options);
    LinkTiming t = quick();
    t.press_answer = 10s;  // the connection ends long before
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), t);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));
    for (long n = 1; n <= 3; ++n) run.press(testing::numbered_press(n));
    ASSERT_TRUE(sb.wait_until(
        [](const FakeRecord& r) { return testing::websocket_press_numbers(r.texts_of(1)).size() == 3; }));

    sb.drop_clients();
    const std::string lost = "the connection with Streamer.bot ended before it answered";
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return sbtest::presses_ended(m) == 3; }));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(2).size() >= 2; }));
    EXPECT_EQ(press_feedback(run.outbox()), std::vector<std::string>(3, "state Failed: " + lost));
    EXPECT_EQ(run.console.count("[Vadu-SB]: Failed to trigger action: " + lost + "\n"), 3u);
    // A press after the reconnection goes over the new connection, alone.
    FakeBehaviour answering = sb.behaviour();
    answering.ws_presses = WsPressAnswer::ok;
    sb.set_behaviour(answering);
    run.press(testing::numbered_press(4));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return sbtest::presses_ended(m) == 4; }));
    EXPECT_EQ(press_feedback(run.outbox()).back(), "state OK");
    EXPECT_EQ(testing::websocket_press_numbers(sb.record().texts_of(2)), std::vector<long>{4});
    EXPECT_TRUE(sb.record().http.empty());
}

// A code trigger is picked by the name Streamer.bot shows and run by its
// event name, as Streamer.bot fires code triggers; a name it does not know
// (a trigger removed since the page was made) fails the press with its error.
TEST(StreamerbotPressLink, CodeTriggerPickedByItsNameRunsByItsEventName) {
    FakeStreamerbot::Options options;
    options.behaviour.code_triggers = standin::make_code_triggers({"Confetti", "Start Raid Train", "Confetti"});
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());
    const json::value listed = parse_json(to_compact(
        make_choice_update(CODE_TRIGGER_LIST_ID, {"Confetti", "Confetti (confetti_2)", "Start Raid Train"}))).value;
    ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return std::find(m.begin(), m.end(), listed) != m.end(); }));

    const std::pair<const char*, const char*> picks[] = {
        {"Confetti", "confetti"},
        {"Confetti (confetti_2)", "confetti_2"},
        {"Start Raid Train", "start_raid_train"},
        {"Gone Trigger", "Gone Trigger"},
    };
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < std::size(picks); ++i) {
        json::array data{json::object{{"id", CODE_TRIGGER_NAME_ID}, {"value", picks[i].first}},
                         json::object{{"id", CODE_TRIGGER_ARGS_ID}, {"value", "size=big"}}};
        run.press(json::value(json::object{
            {"actionId", ACTION_CODE_TRIGGER}, {"data", std::move(data)}, {"pluginId", PLUGIN_ID}, {"type", "action"}}));
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return sbtest::presses_ended(m) > i; })) << picks[i].first;
        sent.push_back(R"({"args":{"size":"big"},"id":"Run Code Trigger )" + std::to_string(i + 1) +
                       R"(","request":"ExecuteCodeTrigger","triggerName":")" + picks[i].second + R"("})");
    }
    EXPECT_EQ(press_feedback(run.outbox()),
              (std::vector<std::string>{"state OK", "state OK", "state OK", "state Failed: Code trigger not found"}));
    std::vector<std::string> received;
    for (const std::string& text : sb.record().texts_of(1))
        if (text.find("ExecuteCodeTrigger") != std::string::npos) received.push_back(text);
    EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace dz
