// Touch Portal closing the connection right after its last messages: what it
// sent before leaving is still carried out (presses reach Streamer.bot, new
// settings reconnect the Streamer.bot link), a last line without its line
// feed included.

#include "common/global_state.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "fake_touch_portal/fake_touch_portal.hpp"
#include "support/bridge.hpp"
#include "support/log_capture.hpp"
#include "support/numbered.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using standin::FakeRecord;
using standin::FakeStreamerbot;
using standin::FakeTouchPortal;

// The presses that reached the stand-in's first client connection.
std::vector<long> press_numbers(const FakeRecord& record) {
    return testing::websocket_press_numbers(record.texts_of(1));
}

std::string press_line(long n) { return to_compact(testing::numbered_press(n)); }

LinkTiming quick() {
    LinkTiming timing;
    timing.countdown_step = 20ms;
    timing.connect_timeout = 2s;
    return timing;
}

FakeTouchPortal::Options touch_portal_for(const FakeStreamerbot& sb) {
    FakeTouchPortal::Options options;
    options.settings.websocket_port = std::to_string(sb.ws_port());
    options.settings.http_port = std::to_string(sb.http_port());
    options.settings.reconnect_delay_seconds = "1";
    return options;
}

TEST(EndToEndTouchPortalLeaves, WhatWasSentBeforeTouchPortalLeftIsCarriedOut) {
    testing::LogCapture logs;
    set_verbose(false);
    FakeStreamerbot::Options sb_options;
    sb_options.behaviour.actions = standin::make_actions({"Numbered"});
    FakeStreamerbot first(sb_options);
    FakeStreamerbot second(sb_options);
    FakeTouchPortal::Options tp_options = touch_portal_for(first);
    FakeTouchPortal tp(tp_options);
    testing::Bridge bridge(tp.port(), quick());
    ASSERT_TRUE(first.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));

    // Three presses and new settings (the WebSocket now on the second
    // stand-in, the HTTP server unchanged) in one write; Touch Portal leaves.
    standin::TouchPortalSettings moved = tp_options.settings;
    moved.websocket_port = std::to_string(second.ws_port());
    tp.send_raw(press_line(1) + "\n" + press_line(2) + "\n" + press_line(3) + "\n" +
                standin::settings_message(moved) + "\n");
    tp.close_client();
    ASSERT_TRUE(logs.wait_for("[Vadu-SB]: New Settings!\n"));
    ASSERT_TRUE(tp.wait_disconnected(5s));
    ASSERT_TRUE(logs.wait_for("[Vadu-SB]: Connection closed by server\n"));

    // The presses go out in order on the connection they were made on, then
    // the link reconnects with the newest settings.
    ASSERT_TRUE(second.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }))
        << "the Streamer.bot link reconnects with the newest settings";
    const auto opening = second.record().texts_of(1);
    EXPECT_EQ(std::vector<std::string>(opening.begin(), opening.begin() + 2),
              (std::vector<std::string>{to_compact(make_subscription_request()), to_compact(make_actions_request())}));
    ASSERT_TRUE(first.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }));
    EXPECT_EQ(press_numbers(first.record()), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(first.record().connections, 1);
    EXPECT_EQ(second.record().connections, 1);
    EXPECT_EQ(logs.count("[Vadu-SB]: New configuration received!\n"), 1u);
    EXPECT_TRUE(first.record().http.empty());
    EXPECT_TRUE(second.record().http.empty());
}

TEST(EndToEndTouchPortalLeaves, LastLineWithoutLineFeedIsHandled) {
    testing::LogCapture logs;
    set_verbose(false);
    FakeStreamerbot::Options sb_options;
    sb_options.behaviour.actions = standin::make_actions({"Numbered"});
    FakeStreamerbot sb(sb_options);
    FakeTouchPortal tp(touch_portal_for(sb));
    testing::Bridge bridge(tp.port(), quick());
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));

    tp.send_raw(press_line(1) + "\n" + press_line(2));  // no line feed after the last
    tp.close_client();
    ASSERT_TRUE(logs.wait_for("[Vadu-SB]: Connection closed by server\n"));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return press_numbers(r).size() >= 2; }));
    EXPECT_EQ(press_numbers(sb.record()), (std::vector<long>{1, 2}));
    EXPECT_EQ(logs.count("Failed to parse JSON"), 0u);
}

}  // namespace
}  // namespace dz
