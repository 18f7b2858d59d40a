// Streamer.bot sending 10,000 events while a press waits for an answer that
// does not come: the link reads on, and every event is mirrored, in order,
// none lost, before the press is given up on. Touch Portal not reading holds
// back no press.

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

// Touch Portal stops reading while thousands of events' lines wait for it: a
// press made meanwhile still goes out at once, and once Touch Portal reads
// again every event's lines arrive, in order, none lost, and the press's
// outcome after them.
TEST(StreamerbotLinkBackpressure, PressesGoOutAtOnceWhileTouchPortalIsNotReading) {
    constexpr long EVENTS = 10000;
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"Numbered"});
    FakeStreamerbot sb(options);
    LinkTiming timing;
    timing.countdown_step = 20ms;
    timing.connect_timeout = 2s;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), timing);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return m.size() >= 2; }));

    run.stop_taking();
    std::vector<std::string> events;
    events.reserve(EVENTS);
    for (long n = 0; n < EVENTS; ++n) events.push_back(testing::numbered_chat_event(n));
    auto sending = std::async(std::launch::async, [&] { sb.send_texts_waiting(std::move(events)); });
    // However the test ends, Touch Portal reads again, so that the sending ends.
    struct Resume {
        LinkRun& run;
        ~Resume() { run.resume_taking(); }
    } resume{run};
    // The outbox is full: from here on the link has more for Touch Portal than it takes.
    ASSERT_TRUE(run.wait_outbox_full(10s));

    run.press(testing::numbered_press(0));
    const bool pressed = sb.wait_until([](const FakeRecord& r) {
        for (const std::string& text : r.texts_of(1))
            if (text.find("\"DoAction\"") != std::string::npos) return true;
        return false;
    });
    EXPECT_TRUE(pressed) << "the press waited for Touch Portal to read";

    run.resume_taking();
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return testing::last_mirrored_number(m) == EVENTS - 1; }, 30s));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return sbtest::presses_ended(m) == 1; }));
    EXPECT_TRUE(testing::consecutive(testing::mirrored_numbers(run.outbox()), 0, EVENTS));
    EXPECT_EQ(sbtest::press_feedback(run.outbox()), std::vector<std::string>{"state OK"});
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
    EXPECT_EQ(sb.record().disconnects, 0);
}

}  // namespace
}  // namespace dz
