// The Streamer.bot connection's own duties, against a server played frame by
// frame: the closing handshake answered, Pings answered at once whatever the
// link is doing, a Streamer.bot that stops reading found out within the bound
// of a write, the keep-alive Pings going out and their Pongs heard, an
// exception inside the handling reported and recovered from, and an attempt
// stuck in the opening handshake given up at once when it must be. (When a Ping
// goes out, and when silence after it ends the connection, is the link
// machine's to decide, walked on its made-up clock.)

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "support/numbered.hpp"
#include "support/raw_websocket_server.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeRecord;
using standin::FakeStreamerbot;
using testing::RawWebSocketServer;

constexpr std::uint8_t TEXT = 0x1, CLOSE = 0x8, PING = 0x9, PONG = 0xA;
const std::string CONNECTED_LINE = "[Vadu-SB]: Connected to Streamer.Bot ✅\n";
const std::string LOST_LINE = "[Vadu-SB]: Connection with Streamer.Bot lost ⚠️\n";

LinkTiming quick() {
    LinkTiming t = sbtest::quick_timing();
    t.http_timeout = 3s;
    return t;
}

// Takes the client's opening requests.
void take_opening(RawWebSocketServer& server) {
    for (std::size_t i = 0; i < sbtest::opening_requests().size(); ++i) ASSERT_TRUE(server.next_frame_of(TEXT)) << i;
}

// A Close is answered with its code, the connection ends, and the console
// says how Streamer.bot closed it: its code and reason, the reason made fit
// for the console; a second line only when a code came. A reason that is not
// UTF-8 fails the connection instead, with no reply.
TEST(StreamerbotConnection, CloseIsAnsweredAndTheConsoleSaysHowStreamerbotClosed) {
    const std::string ENDED = "[Vadu-SB]: WebSocket stream ended ⚠️\n";
    const std::string CLOSED = "[Vadu-SB]: Streamer.Bot closed the connection with code ";
    const std::string NORMAL("\x03\xE8", 2), GOING_AWAY("\x03\xE9", 2), APPLICATION("\x0F\xA0", 2);
    const std::string REPLACED = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string close;                 // the payload sent
        std::optional<std::string> reply;  // the payload expected back; none: no Close comes back
        std::string lines;                 // what the console says before the lost line
    };
    const Case cases[] = {
        {"no payload", "", "", ENDED},
        {"code only", GOING_AWAY, GOING_AWAY, ENDED + CLOSED + "1001\n"},
        {"code and reason", NORMAL + "bye", NORMAL, ENDED + CLOSED + "1000 (bye)\n"},
        {"application code", APPLICATION + "restart", APPLICATION, ENDED + CLOSED + "4000 (restart)\n"},
        {"control characters", GOING_AWAY + "going\naway\t\x7F\xC2\x85!", GOING_AWAY,
         ENDED + CLOSED + "1001 (going" + REPLACED + "away" + REPLACED + REPLACED + REPLACED + "!)\n"},
        {"the longest reason", NORMAL + std::string(123, 'r'), NORMAL,
         ENDED + CLOSED + "1000 (" + std::string(117, 'r') + "...)\n"},
        {"a reason that is not UTF-8", NORMAL + "\xC3\x28", std::nullopt,
         "[Vadu-SB]: Error receiving message: " +
             boost::beast::websocket::make_error_code(boost::beast::websocket::error::bad_close_payload).message() +
             "\n"},
    };
    for (const Case& c : cases) {
        RawWebSocketServer server;
        LinkRun run(settings_for(server.port(), 1, 0), quick());
        ASSERT_TRUE(server.accept()) << c.name;
        take_opening(server);
        ASSERT_TRUE(server.send(CLOSE, c.close)) << c.name;
        const auto reply = server.next_frame_of(CLOSE);  // none once the client has closed the socket
        ASSERT_EQ(reply.has_value(), c.reply.has_value()) << c.name;
        if (reply) {
            EXPECT_EQ(reply->payload, *c.reply) << c.name;
        }
        ASSERT_TRUE(run.console.wait_for(LOST_LINE)) << c.name;
        EXPECT_TRUE(run.console.contains(CONNECTED_LINE + c.lines + LOST_LINE)) << c.name << "\n" << run.console.raw();
        EXPECT_TRUE(server.accept()) << c.name << ": no new connection";
    }
}

TEST(StreamerbotConnection, PingIsAnsweredAtOnceWhileAPressWaitsForItsAnswer) {
    RawWebSocketServer server;  // takes the press and never answers it
    LinkTiming t = quick();
    t.press_answer = 1h;  // the press waits all through the test
    LinkRun run(settings_for(server.port(), 1, 0), t);
    ASSERT_TRUE(server.accept());
    take_opening(server);
    run.press(std::string(R"({"type":"action","pluginId":"p","actionId":"didedudozev_name","data":[{"id":"a","value":"X"},{"id":"b","value":""}]})"));
    const auto press = server.next_frame_of(TEXT);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->payload, R"({"action":{"name":"X"},"args":"","id":"Trigger Action 1","request":"DoAction"})");

    ASSERT_TRUE(server.send(PING, "are you there"));
    const auto pong = server.next_frame_of(PONG, 2s);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->payload, "are you there");
    EXPECT_FALSE(run.console.contains("Failed to trigger action")) << "the press still waits";
}

// Streamer.bot stops reading (a frozen PC): presses with large arguments fill
// the socket. The link never waits on a write: the connection ends within
// its bound, every press is reported failed, and the link connects again.
TEST(StreamerbotConnection, AStreamerbotThatStopsReadingEndsTheConnectionAndThePressesFail) {
    RawWebSocketServer server(4096);  // after the opening requests it reads nothing
    LinkTiming t = quick();
    t.write_bound = 300ms;
    t.press_answer = 60s;  // only the connection's end can fail the presses
    LinkRun run(settings_for(server.port(), 1, 0), t);
    ASSERT_TRUE(server.accept());
    take_opening(server);
    constexpr int PRESSES = 30;
    const std::string args = "blob=" + std::string(200 * 1024, 'x');
    for (int i = 0; i < PRESSES; ++i)
        run.press(R"({"type":"action","pluginId":"p","actionId":"didedudozev_name","data":[{"id":"a","value":"X"},)"
                  R"({"id":"b","value":")" + args + R"("}]})");
    // The console without the presses' long lines, for a failure's report.
    auto brief = [&] {
        std::string out;
        std::istringstream lines(run.console.raw());
        for (std::string line; std::getline(lines, line);)
            if (line.size() < 200) out += line + "\n";
        return out;
    };
    ASSERT_TRUE(run.console.wait_for(LOST_LINE, 1, 10s)) << brief();
    const std::string raw = run.console.raw();
    const auto failed = raw.find(
        "[Vadu-SB]: Failed to send to Streamer.Bot: nothing could be sent for 300 ms: Streamer.Bot is not reading\n");
    EXPECT_LT(failed, raw.find(LOST_LINE)) << brief();
    EXPECT_TRUE(run.console.wait_for(
        "[Vadu-SB]: Failed to trigger action: the connection with Streamer.bot ended before it answered\n", PRESSES))
        << brief();
    EXPECT_TRUE(server.accept()) << "no new connection";
    EXPECT_TRUE(run.wait_states(3));
    EXPECT_EQ(run.connection_states(), (std::vector<std::string>{"Connected", "Disconnected", "Connected"}));
}

// A frozen Streamer.bot takes the connection and the upgrade request and
// never answers. The attempt stuck there is given up at once, long before its
// bound: when Touch Portal is done (the link ends), and when new settings
// come (the attempt is made again, at the working Streamer.bot they name).
TEST(StreamerbotConnection, AnAttemptStuckInTheUpgradeIsGivenUpAtOnce) {
    for (const bool new_settings : {false, true}) {
        SCOPED_TRACE(new_settings ? "new settings" : "the link ends");
        RawWebSocketServer frozen;
        FakeStreamerbot working({});
        LinkTiming t = quick();
        t.connect_timeout = 1h;
        LinkRun run(settings_for(frozen.port(), working.http_port(), 0), t);
        ASSERT_TRUE(frozen.accept_unanswered());
        if (!new_settings) {
            run.close_envelopes();
            EXPECT_TRUE(run.wait_finished());
            continue;
        }
        set_settings(settings_for(working.ws_port(), working.http_port(), 0));
        run.notify_settings();
        EXPECT_TRUE(run.console.wait_for(CONNECTED_LINE)) << run.console.raw();
        EXPECT_TRUE(working.wait_until([](const FakeRecord& r) { return r.connections == 1; }));
    }
}

TEST(StreamerbotConnection, AnsweredPingsKeepTheConnection) {
    FakeStreamerbot::Options options;
    options.behaviour.answer_requests = false;  // nothing arrives but the Pongs
    FakeStreamerbot sb(options);
    LinkTiming t = quick();
    t.keep_alive = 100ms;
    t.keep_alive_answer = 300ms;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), t);
    // Six Pings, each sent after the silence that followed the last Pong: had
    // a Pong not been heard, the connection would have ended before the next.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.pings.size() >= 6; }));
    for (const std::string& payload : sb.record().pings) EXPECT_EQ(payload, "");
    EXPECT_EQ(sb.record().connections, 1);
    EXPECT_FALSE(run.console.contains("No answer")) << run.console.raw();
}

// A bug in any part of the link (the handling of a message, the presses over
// HTTP, the alarm) is said once, with its text, and the whole link starts
// over: a new connection, that works.
TEST(StreamerbotConnection, AnExceptionInAnyPartOfTheLinkIsLoggedAndTheLinkStartsOver) {
    struct Case {
        std::string part;
        // Makes the part throw once, the first time it runs.
        std::function<void(LinkTiming&, std::shared_ptr<bool> thrown)> arm;
        // Makes the part run, once the link is connected.
        std::function<void(FakeStreamerbot&, LinkRun&)> trigger;
    };
    const auto throw_once = [](std::shared_ptr<bool> thrown, const char* what) {
        if (!std::exchange(*thrown, true)) throw std::runtime_error(what);
    };
    const Case cases[] = {
        {"the handling of a message",
         [&](LinkTiming& t, std::shared_ptr<bool> thrown) {
             t.on_text = [=](const std::string& text) {
                 if (text.find("\"boom\"") != std::string::npos) throw_once(thrown, "boom");
             };
         },
         [](FakeStreamerbot& sb, LinkRun&) { sb.send_text(R"({"boom":1})"); }},
        {"the alarm",
         [&](LinkTiming& t, std::shared_ptr<bool> thrown) {
             t.keep_alive = 50ms;  // it rings for the keep-alive soon
             t.on_alarm = [=] { throw_once(thrown, "boom"); };
         },
         [](FakeStreamerbot&, LinkRun&) {}},
        {"the presses over HTTP",
         [&](LinkTiming& t, std::shared_ptr<bool> thrown) {
             t.on_http_event = [=] { throw_once(thrown, "boom"); };
         },
         [](FakeStreamerbot& sb, LinkRun& run) {
             // The WebSocket away for a moment: the press goes over HTTP.
             sb.stop_websocket();
             ASSERT_TRUE(run.wait_states(2));
             run.press(testing::numbered_press(0));
             ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return !r.http.empty(); }));
             sb.start_websocket();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        FakeStreamerbot::Options options;
        options.behaviour.actions = standin::make_actions({"Numbered"});
        FakeStreamerbot sb(options);
        LinkTiming t = quick();
        const auto thrown = std::make_shared<bool>(false);
        c.arm(t, thrown);
        LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), t);
        ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= sbtest::opening_requests().size(); }));
        c.trigger(sb, run);
        ASSERT_TRUE(run.console.wait_for(
            "[Vadu-SB]: Streamer.Bot link stopped by an unexpected error: boom ⚠️ starting over\n"))
            << run.console.raw();
        EXPECT_EQ(sbtest::occurrences(run.console.raw(), "unexpected error"), 1u) << run.console.raw();
        const int before = sb.record().connections;
        ASSERT_TRUE(sb.wait_until([&](const FakeRecord& r) {
            return r.connections > before && r.texts_of(r.connections).size() >= sbtest::opening_requests().size();
        })) << run.console.raw();
        // The new connection works: an event is mirrored.
        sb.send_text(sbtest::fixture("streamerbot/Twitch.Follow.v2.json"));
        EXPECT_TRUE(run.wait_outbox([](const auto& messages) {
            for (const auto& m : messages)
                if (string_or(member(m, "id"), "") == "twitch_last_follow") return true;
            return false;
        }));
    }
}

}  // namespace
}  // namespace dz
