// The whole bridge on loopback: the Touch Portal link and the Streamer.bot
// link between the two stand-ins, as the program wires them.

#include "common/global_state.hpp"
#include "streamerbot/link/streamerbot_link.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "fake_touch_portal/fake_touch_portal.hpp"
#include "streamerbot_harness.hpp"
#include "support/bridge.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

    // Pair message, then the connection state, the version from Streamer.bot's
    // greeting, the action list (for the lists of actions and for the
    // slider's), its groups, the platforms Streamer.bot is connected to and
    // its code triggers.
    auto lines = lines_after(tp, 0, 10);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[1], R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Connected"})");
    EXPECT_EQ(lines[2], R"({"id":"didedudozev_streamerbot_version","type":"stateUpdate","value":"0.2.5"})");
    EXPECT_EQ(lines[3], R"({"id":"actionList","type":"choiceUpdate","value":["Scene: BRB","Alert"]})");
    EXPECT_EQ(lines[4], R"({"id":"didedudozev_slider_action","type":"choiceUpdate","value":["Scene: BRB","Alert"]})");
    EXPECT_EQ(lines[5], R"j({"id":"didedudozev_group_group","type":"choiceUpdate","value":["(no group)"]})j");
    EXPECT_EQ(lines[6], R"({"id":"didedudozev_twitch_connected","type":"stateUpdate","value":"true"})");
    EXPECT_EQ(lines[7], R"({"id":"didedudozev_youtube_connected","type":"stateUpdate","value":"false"})");
    EXPECT_EQ(lines[8], R"({"id":"didedudozev_kick_connected","type":"stateUpdate","value":"false"})");
    EXPECT_EQ(lines[9], R"({"id":"didedudozev_code_trigger_name","type":"choiceUpdate","value":[]})");

    // A current-shape chat message becomes three states, in order, counts in
    // this stream's chat total, and then fires the chat event; an ignored
    // chatter changes nothing, counts nothing and fires nothing.
    std::string ignored = fixture("streamerbot/Twitch.ChatMessage.v3.json");
    for (const char* name : {"\"quietfox\"", "\"QuietFox\""}) {
        for (std::size_t at = ignored.find(name); at != std::string::npos; at = ignored.find(name, at + 1))
            ignored.replace(at, std::strlen(name), "\"NightBot\"");
    }
    sb.send_text(ignored);
    sb.send_text(fixture("streamerbot/Twitch.ChatMessage.v3.json"));
    lines = lines_after(tp, 10, 5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], R"({"id":"twitch_last_chat_displayname","type":"stateUpdate","value":"QuietFox"})");
    EXPECT_EQ(lines[1], R"({"id":"twitch_last_chat_username","type":"stateUpdate","value":"quietfox"})");
    EXPECT_EQ(lines[2], R"({"id":"twitch_last_chat_msg","type":"stateUpdate","value":"hello chat foxWave"})");
    const std::string chat_event =
        R"({"eventId":"didedudozev_event_chat","states":{"didedudozev_event_chat_login":"quietfox",)"
        R"("didedudozev_event_chat_message":"hello chat foxWave","didedudozev_event_chat_user":"QuietFox"},)"
        R"("type":"triggerEvent"})";
    EXPECT_EQ(lines[3], R"({"id":"didedudozev_session_chat_messages","type":"stateUpdate","value":"1"})");
    EXPECT_EQ(lines[4], chat_event);
    // The same message again: no state of it changes, so none is sent, but
    // the total does, and the event fires again.
    sb.send_text(fixture("streamerbot/Twitch.ChatMessage.v3.json"));
    lines = lines_after(tp, 15, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_session_chat_messages","type":"stateUpdate","value":"2"})");
    EXPECT_EQ(lines[1], chat_event);

    // A button press from the list reaches Streamer.bot over the WebSocket.
    tp.send_line(fixture("touch_portal/action-from-list.json"));
    const std::string press =
        R"({"action":{"name":"Scene: BRB"},"args":{"mode":"fade"},"id":"Trigger Action 1","request":"DoAction"})";
    ASSERT_TRUE(sb.wait_until([&](const standin::FakeRecord& r) {
        const auto texts = r.texts_of(1);
        return std::find(texts.begin(), texts.end(), press) != texts.end();
    }));
    EXPECT_TRUE(sb.record().http.empty());
    EXPECT_TRUE(logs.wait_for("Action from list:"));
    lines = lines_after(tp, 17, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"OK"})");

    // Streamer.bot goes away and comes back: Disconnected, then Connected
    // again, each once however many attempts fail in between; the same version,
    // action list and platforms are not sent again.
    sb.stop_websocket();
    lines = lines_after(tp, 18, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Disconnected"})");
    ASSERT_TRUE(logs.wait_for("Failed to connect to Streamer.Bot ⚠️", 2));
    sb.start_websocket();
    ASSERT_TRUE(logs.wait_for("Got [2/2] actions ✅", 2));
    // An event sent once the stand-in has answered every opening request of
    // the new connection: what those answers bring reaches Touch Portal
    // before it.
    ASSERT_TRUE(sb.wait_until(
        [](const standin::FakeRecord& r) { return r.texts_of(2).size() >= sbtest::opening_requests().size(); }));
    sb.send_text(fixture("streamerbot/Twitch.Follow.v2.json"));
    auto is_follow = [](const std::string& l) { return l.find("PixelPenguin") != std::string::npos; };
    ASSERT_TRUE(tp.wait_until([&](const std::vector<std::string>& seen) {
        return std::any_of(seen.begin(), seen.end(), is_follow);
    }, 5s));
    auto all = tp.lines();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const std::string& l) { return l.find("\"showNotification\"") != std::string::npos; }),
              all.end());
    const auto follow = std::find_if(all.begin(), all.end(), is_follow);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 19, follow),
              std::vector<std::string>{R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Connected"})"});
    EXPECT_TRUE(logs.contains("Connection with Streamer.Bot lost ⚠️"));
}

// A slider runs its action with its value over the WebSocket, quietly, and
// follows the value an action pushes for it.
TEST(EndToEnd, SlidersRunTheirActionAndFollowStreamerbot) {
    testing::LogCapture logs;
    set_verbose(false);
    standin::FakeStreamerbot::Options sb_options;
    sb_options.behaviour.actions = standin::make_actions({"Music volume"});
    standin::FakeStreamerbot sb(sb_options);
    standin::FakeTouchPortal::Options tp_options;
    tp_options.settings.websocket_port = std::to_string(sb.ws_port());
    tp_options.settings.http_port = std::to_string(sb.http_port());
    standin::FakeTouchPortal tp(tp_options);
    testing::Bridge bridge(tp.port(), LinkTiming{});

    // Pair, Connected, the version, the action list twice, the group list, the
    // platforms and the code triggers.
    ASSERT_EQ(lines_after(tp, 0, 10).size(), 10u);
    tp.send_line(standin::slider_short_id_message("tp-7", "Music volume", "value"));
    tp.send_line(standin::slider_message("Music volume", "value", 40));
    const std::string press =
        R"({"action":{"name":"Music volume"},"args":{"value":"40"},"id":"Trigger Action 1","request":"DoAction"})";
    ASSERT_TRUE(sb.wait_until([&](const standin::FakeRecord& r) {
        const auto texts = r.texts_of(1);
        return std::find(texts.begin(), texts.end(), press) != texts.end();
    }));
    auto lines = lines_after(tp, 10, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"OK"})");
    EXPECT_FALSE(logs.contains("slider")) << logs.raw();

    // Pushed: moved by its short id; the value it shows already, not again.
    const std::string custom = R"({"event":{"source":"General","type":"Custom"},"data":{"touchPortalSliders":)";
    sb.send_text(custom + R"({"Music volume":40}}})");
    sb.send_text(custom + R"({"Music volume":65}}})");
    lines = lines_after(tp, 11, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"shortId":"tp-7","type":"connectorUpdate","value":65})");
}

TEST(EndToEnd, StreamerbotGlobalsBecomeTouchPortalStates) {
    testing::LogCapture logs;
    set_verbose(false);
    standin::FakeStreamerbot::Options sb_options;
    sb_options.behaviour.persisted_globals = json::object{{"deaths", 3}};
    standin::FakeStreamerbot sb(sb_options);
    standin::FakeTouchPortal::Options tp_options;
    tp_options.settings.websocket_port = std::to_string(sb.ws_port());
    tp_options.settings.http_port = std::to_string(sb.http_port());
    standin::FakeTouchPortal tp(tp_options);
    LinkTiming timing;
    timing.countdown_step = 20ms;
    testing::Bridge bridge(tp.port(), timing);

    // Pair, Connected, the version, the (empty) action list (twice: for the
    // slider's too) and group list, then the global's two lines (the globals
    // are answered before the broadcaster request), the platforms and the
    // code triggers.
    auto lines = lines_after(tp, 6, 6);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], R"({"defaultValue":"","desc":"Streamer.bot global: deaths","id":"didedudozev_global_deaths",)"
                        R"("parentGroup":"Streamer.bot globals","type":"createState"})");
    EXPECT_EQ(lines[1], R"({"id":"didedudozev_global_deaths","type":"stateUpdate","value":"3"})");
    sb.delete_global("deaths", true);
    lines = lines_after(tp, 12, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_global_deaths","type":"removeState"})");
}

// A button's own request reaches Streamer.bot as written, under the plug-in's
// id, and its answer comes back to Touch Portal as a state and an event;
// a request Streamer.bot does not know fails the press, and its answer shows.
TEST(EndToEnd, ARequestAButtonWroteIsAnsweredInTouchPortal) {
    testing::LogCapture logs;
    set_verbose(false);
    standin::FakeStreamerbot sb(standin::FakeStreamerbot::Options{});
    standin::FakeTouchPortal::Options tp_options;
    tp_options.settings.websocket_port = std::to_string(sb.ws_port());
    tp_options.settings.http_port = std::to_string(sb.http_port());
    standin::FakeTouchPortal tp(tp_options);
    testing::Bridge bridge(tp.port(), LinkTiming{});

    // Pair, Connected, the version, the action lists, the group list, the
    // platforms and the code triggers.
    ASSERT_EQ(lines_after(tp, 0, 10).size(), 10u);
    const auto request = [&](const std::string& json) {
        tp.send_line(standin::action_message("didedudozev_raw_request", {{"didedudozev_raw_request_json", json}}));
    };
    const auto received = [&](const std::string& text) {
        return sb.wait_until([&](const standin::FakeRecord& r) {
            const auto texts = r.texts_of(1);
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    };

    request(R"({"request":"GetActiveViewers"})");
    ASSERT_TRUE(received(R"({"id":"Raw Request 1","request":"GetActiveViewers"})"));
    const std::string viewers =
        R"({\"count\":2,\"status\":\"ok\",\"viewers\":[{\"display\":\"Lumen_Harbor\",\"id\":\"598114207\",)"
        R"(\"login\":\"lumen_harbor\",\"role\":\"Broadcaster\",\"subscribed\":false},{\"display\":\"DemoViewer\",)"
        R"(\"id\":\"713370001\",\"login\":\"demoviewer\",\"role\":\"Viewer\",\"subscribed\":true}]})";
    auto lines = lines_after(tp, 10, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"OK"})");
    EXPECT_EQ(lines[1], R"({"id":"didedudozev_last_answer","type":"stateUpdate","value":")" + viewers + R"("})");
    EXPECT_EQ(lines[2], R"({"eventId":"didedudozev_event_answer","states":{"didedudozev_event_answer_answer":")" +
                            viewers +
                            R"(","didedudozev_event_answer_request":"GetActiveViewers",)"
                            R"("didedudozev_event_answer_status":"ok"},"type":"triggerEvent"})");

    // Its own id replaced; Streamer.bot does not know it.
    request(R"({"request":"GetNothing","id":"mine"})");
    ASSERT_TRUE(received(R"({"id":"Raw Request 2","request":"GetNothing"})"));
    const std::string error = R"({\"error\":\"Unknown request: GetNothing\",\"status\":\"error\"})";
    lines = lines_after(tp, 13, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"Failed: Unknown request: GetNothing"})");
    EXPECT_EQ(lines[1], R"({"id":"didedudozev_last_answer","type":"stateUpdate","value":")" + error + R"("})");
    EXPECT_EQ(lines[2], R"({"eventId":"didedudozev_event_answer","states":{"didedudozev_event_answer_answer":")" + error +
                            R"(","didedudozev_event_answer_request":"GetNothing",)"
                            R"("didedudozev_event_answer_status":"error"},"type":"triggerEvent"})");
    EXPECT_TRUE(logs.contains("Failed to trigger action: Unknown request: GetNothing")) << logs.raw();

    // One that would break the link is not sent: the press fails at once.
    request(R"({"request":"UnSubscribe","events":{"Twitch":["ChatMessage"]}})");
    lines = lines_after(tp, 16, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"Failed: not sent: a button )"
                        R"(may not send \"UnSubscribe\": it would break the plug-in's own link with Streamer.bot"})");
    EXPECT_EQ(sb.record().texts_of(1).size(), sbtest::opening_requests().size() + 2) << "nothing more was sent";
}

}  // namespace
}  // namespace dz
