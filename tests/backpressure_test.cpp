// Streamer.bot sending 10,000 events while a press waits on an HTTP server
// that never answers: the link reads a bounded number of messages ahead and
// then leaves the rest in the socket (Streamer.bot's sends wait), and once
// the press has timed out every event is mirrored, in order, none lost.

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

TEST(DidedudozevLinkBackpressure, TenThousandEventsWhileAPressHangsAllArriveInOrder) {
    constexpr long EVENTS = 10000;
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"Numbered"});
    options.behaviour.http_hang = true;
    FakeStreamerbot sb(options);
    LinkTiming timing;
    timing.countdown_step = 20ms;
    timing.connect_timeout = 2s;
    timing.http_timeout = 3s;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), timing);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return m.size() >= 2; }));  // the state and the action list

    // The press is being handled (the server holds it) when the events start.
    run.press(testing::numbered_press(0));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.http.size() == 1; }));
    std::vector<std::string> events;
    events.reserve(EVENTS);
    for (long n = 0; n < EVENTS; ++n) events.push_back(testing::numbered_chat_event(n));
    auto sending = std::async(std::launch::async, [&] { sb.send_texts_waiting(std::move(events)); });

    // The link stops reading: 20 MB of events do not fit the sockets' buffers
    // and the stand-in's 1,024 waiting frames, so its sends cannot all be
    // queued while the press is in progress; nothing is mirrored meanwhile.
    EXPECT_EQ(sending.wait_for(1s), std::future_status::timeout) << "the link read on without bound";
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u) << "the press no longer waited";
    EXPECT_EQ(testing::last_mirrored_number(run.outbox()), -1);

    // The press times out; then everything flows.
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(run.console.wait_for("[Vadu-SB]: Failed to trigger action: timed out: no complete reply within 3 seconds\n"));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return testing::last_mirrored_number(m) == EVENTS - 1; }, 30s));
    EXPECT_TRUE(testing::consecutive(testing::mirrored_numbers(run.outbox()), 0, EVENTS));
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
    EXPECT_EQ(sb.record().disconnects, 0);
    EXPECT_EQ(run.console.count("Failed to trigger action"), 1u);
}

}  // namespace
}  // namespace dz
