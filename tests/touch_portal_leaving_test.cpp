// Touch Portal closing the connection, or asking the plug-in to close, right
// after its last messages: the presses it sent before are still sent to
// Streamer.bot (a last line without its line feed included), then the
// bridge ends.

#include "common/global_state.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "fake_touch_portal/fake_touch_portal.hpp"
#include "support/bridge.hpp"
#include "support/log_capture.hpp"
#include "support/numbered.hpp"
#include "streamerbot_harness.hpp"

#include <gtest/gtest.h>

#include <optional>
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

FakeStreamerbot::Options numbered_actions(standin::WsPressAnswer presses) {
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"Numbered"});
    options.behaviour.ws_presses = presses;
    return options;
}

// The two stand-ins and the bridge between them, started quiet (not verbose).
struct Bridged {
    explicit Bridged(std::chrono::milliseconds grace = TOUCH_PORTAL_DONE_GRACE,
                     standin::WsPressAnswer presses = standin::WsPressAnswer::ok)
        : sb(numbered_actions(presses)), tp(touch_portal_for(sb)) {
        set_verbose(false);
        bridge.emplace(tp.port(), quick(), grace);
    }
    // Once the Streamer.bot link has opened its first connection.
    bool connected() const {
        return sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; });
    }

    testing::LogCapture logs;
    FakeStreamerbot sb;
    FakeTouchPortal tp;
    std::optional<testing::Bridge> bridge;
};

TEST(EndToEndTouchPortalLeaves, PressesSentBeforeTouchPortalLeftAreCarriedOutThenTheBridgeEnds) {
    Bridged run;
    auto& [logs, sb, tp, bridge] = run;
    ASSERT_TRUE(run.connected());

    // Three presses and new settings in one write; Touch Portal leaves.
    standin::TouchPortalSettings moved = touch_portal_for(sb).settings;
    moved.websocket_port = std::to_string(sbtest::unused_port());
    tp.send_raw(press_line(1) + "\n" + press_line(2) + "\n" + press_line(3) + "\n" +
                standin::settings_message(moved) + "\n");
    tp.close_client();

    // The presses go out in order on the connection they were made on; the
    // link then ends with its connection, and the bridge with it.
    EXPECT_EQ(bridge->wait_end(5s), BridgeEnd::touch_portal_left);
    EXPECT_TRUE(logs.contains("[Vadu-SB]: New Settings!\n"));
    EXPECT_TRUE(logs.contains("[Vadu-SB]: Connection closed by server\n"));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }));
    EXPECT_EQ(press_numbers(sb.record()), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(sb.record().connections, 1);
    EXPECT_TRUE(sb.record().http.empty());
}

// Touch Portal asks the plug-in to close right after a burst of presses,
// more than the queue holds: every press is sent before the bridge ends.
TEST(EndToEndTouchPortalLeaves, PressesJustBeforeClosePluginAreAllSent) {
    constexpr long PRESSES = 100;
    Bridged run(5s);  // a generous grace: this shows what is sent, not how fast
    auto& [logs, sb, tp, bridge] = run;
    ASSERT_TRUE(run.connected());

    std::string burst;
    for (long n = 0; n < PRESSES; ++n) burst += press_line(n) + "\n";
    tp.send_raw(burst + standin::close_plugin_message() + "\n");
    EXPECT_EQ(bridge->wait_end(5s), BridgeEnd::close_requested);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }));
    EXPECT_TRUE(testing::consecutive(press_numbers(sb.record()), 0, PRESSES));
    EXPECT_TRUE(sb.record().http.empty());
    EXPECT_EQ(logs.count("Action by name:"), static_cast<std::size_t>(PRESSES));
}

TEST(EndToEndTouchPortalLeaves, LastLineWithoutLineFeedIsHandled) {
    Bridged run;
    auto& [logs, sb, tp, bridge] = run;
    ASSERT_TRUE(run.connected());

    tp.send_raw(press_line(1) + "\n" + press_line(2));  // no line feed after the last
    tp.close_client();
    ASSERT_TRUE(logs.wait_for("[Vadu-SB]: Connection closed by server\n"));
    EXPECT_EQ(bridge->wait_end(5s), BridgeEnd::touch_portal_left);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }));
    EXPECT_EQ(press_numbers(sb.record()), (std::vector<long>{1, 2}));
    EXPECT_EQ(logs.count("Failed to parse JSON"), 0u);
}

// A Streamer.bot link that would go on after Touch Portal is done (here a
// press whose answer never comes, which it would wait 10 s for) is
// cancelled once its grace is over, and the bridge ends.
TEST(EndToEndTouchPortalLeaves, ALinkStillWaitingIsCancelledWhenItsGraceIsOver) {
    Bridged run(50ms, standin::WsPressAnswer::never);
    auto& [logs, sb, tp, bridge] = run;
    ASSERT_TRUE(run.connected());

    tp.send_raw(press_line(1) + "\n" + standin::close_plugin_message() + "\n");
    EXPECT_EQ(bridge->wait_end(5s), BridgeEnd::close_requested);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }));
    EXPECT_EQ(press_numbers(sb.record()), std::vector<long>{1});
}

}  // namespace
}  // namespace dz
