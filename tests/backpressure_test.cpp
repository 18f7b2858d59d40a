// Streamer.bot sending 10,000 events while a press waits for an answer that
// does not come: the link reads on, and every event is mirrored, in order,
// none lost, before the press is given up on.

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "support/numbered.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeRecord;
using standin::FakeStreamerbot;

TEST(StreamerbotLinkBackpressure, TenThousandEventsFlowInOrderWhileAPressWaitsForItsAnswer) {
    constexpr long EVENTS = 10000;
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"Numbered"});
    options.behaviour.ws_presses = standin::WsPressAnswer::never;
    FakeStreamerbot sb(options);
    LinkTiming timing;
    timing.countdown_step = 20ms;
    timing.connect_timeout = 2s;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), timing);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return m.size() >= 2; }));  // the state and the action list

    // The press is sent and Streamer.bot keeps its answer when the events start.
    run.press(testing::numbered_press(0));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) {
        for (const std::string& text : r.texts_of(1))
            if (text.find("\"DoAction\"") != std::string::npos) return true;
        return false;
    }));
    std::vector<std::string> events;
    events.reserve(EVENTS);
    for (long n = 0; n < EVENTS; ++n) events.push_back(testing::numbered_chat_event(n));
    auto sending = std::async(std::launch::async, [&] { sb.send_texts_waiting(std::move(events)); });

    // 20 MB of events do not fit the sockets' buffers and the stand-in's 1,024
    // waiting frames: they all arrive only because the link reads on while
    // the press waits.
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return testing::last_mirrored_number(m) == EVENTS - 1; }, 30s));
    EXPECT_TRUE(testing::consecutive(testing::mirrored_numbers(run.outbox()), 0, EVENTS));
    for (const json::value& m : run.outbox())
        EXPECT_NE(string_or(member(m, "id"), ""), "didedudozev_last_trigger") << "the press has no answer yet";
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
    EXPECT_EQ(sb.record().disconnects, 0);
    EXPECT_TRUE(sb.record().http.empty());
}

}  // namespace
}  // namespace dz
