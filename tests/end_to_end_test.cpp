// The whole bridge on loopback: the Touch Portal link and the Streamer.bot
// link between the two stand-ins, as the program wires them.

#include "common/global_state.hpp"
#include "didedudozev/didedudozev_link.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "fake_touch_portal/fake_touch_portal.hpp"
#include "support/bridge.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace dz {
namespace {

using namespace std::chrono_literals;

std::string fixture(const std::string& name) { return testing::read_fixture(name); }

// The lines Touch Portal received after the first `from`, waiting for `count` of them.
std::vector<std::string> lines_after(const standin::FakeTouchPortal& tp, std::size_t from, std::size_t count) {
    EXPECT_TRUE(tp.wait_for_lines(from + count, 5s)) << "only " << tp.lines().size() << " lines";
    auto lines = tp.lines();
    if (lines.size() < from) return {};
    return std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end());
}

TEST(EndToEnd, EventsReachTouchPortalAndPressesReachStreamerbot) {
    testing::LogCapture logs;
    set_verbose(false);
    standin::FakeStreamerbot::Options sb_options;
    sb_options.behaviour.actions = standin::make_actions({"Scene: BRB", "Alert"});
    standin::FakeStreamerbot sb(sb_options);

    standin::FakeTouchPortal::Options tp_options;
    tp_options.settings.websocket_port = std::to_string(sb.ws_port());
    tp_options.settings.http_port = std::to_string(sb.http_port());
    tp_options.settings.ignored_chat_users = "NightBot";
    tp_options.settings.reconnect_delay_seconds = "1";
    standin::FakeTouchPortal tp(tp_options);
    LinkTiming timing;
    timing.countdown_step = 20ms;
    testing::Bridge bridge(tp.port(), timing);

    // Pair message, then the connection state and the action list.
    auto lines = lines_after(tp, 0, 3);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Connected"})");
    EXPECT_EQ(lines[2], R"({"id":"actionList","type":"choiceUpdate","value":["Scene: BRB","Alert"]})");

    // A current-shape chat message becomes three states, in order; an ignored
    // chatter changes nothing; a cheer follows.
    std::string ignored = fixture("streamerbot/Twitch.ChatMessage.v3.json");
    for (const char* name : {"\"quietfox\"", "\"QuietFox\""}) {
        for (std::size_t at = ignored.find(name); at != std::string::npos; at = ignored.find(name, at + 1))
            ignored.replace(at, std::strlen(name), "\"NightBot\"");
    }
    sb.send_text(ignored);
    sb.send_text(fixture("streamerbot/Twitch.ChatMessage.v3.json"));
    lines = lines_after(tp, 3, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"id":"twitch_last_chat_displayname","type":"stateUpdate","value":"QuietFox"})");
    EXPECT_EQ(lines[1], R"({"id":"twitch_last_chat_username","type":"stateUpdate","value":"quietfox"})");
    EXPECT_EQ(lines[2], R"({"id":"twitch_last_chat_msg","type":"stateUpdate","value":"hello chat foxWave"})");

    // A button press from the list reaches Streamer.bot's HTTP server.
    tp.send_line(fixture("touch_portal/action-from-list.json"));
    ASSERT_TRUE(sb.wait_until([](const standin::FakeRecord& r) { return !r.http.empty(); }));
    auto post = sb.record().http.at(0);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/DoAction");
    EXPECT_EQ(post.body, R"({"action":{"name":"Scene: BRB"},"args":{"mode":"fade"},"id":"Trigger Action","request":"DoAction"})");
    EXPECT_TRUE(logs.wait_for("Action from list:"));

    // Streamer.bot goes away and comes back: Disconnected, then Connected again.
    sb.stop_websocket();
    lines = lines_after(tp, 6, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Disconnected"})");
    sb.start_websocket();
    ASSERT_TRUE(tp.wait_for_lines(9, 10s));
    auto all = tp.lines();
    EXPECT_NE(std::find(all.begin() + 7, all.end(),
                        R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Connected"})"),
              all.end());
    EXPECT_TRUE(logs.contains("Connection with Streamer.Bot lost ⚠️"));
}

}  // namespace
}  // namespace dz
