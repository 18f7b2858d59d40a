// Button presses made while the WebSocket is not open, reaching the stand-in
// Streamer.bot's HTTP server: method, path, headers and body for every action
// id, one kept-alive connection for them all, what the link logs and shows
// for each outcome of the exchange, and a hung server holding nothing else up.

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/connection/http_trigger.hpp"
#include "streamerbot/link/notices.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::fixture;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeBehaviour;
using standin::FakeRecord;
using standin::FakeStreamerbot;
using standin::HttpRecord;

using Headers = std::vector<std::pair<std::string, std::string>>;

using sbtest::press_feedback;
using sbtest::quick_timing;

// Settings whose WebSocket port nothing listens on: every press goes over HTTP.
PluginSettings websocket_down(std::uint16_t http_port) { return settings_for(sbtest::unused_port(), http_port, 1); }

// Mirrors a button press: the data ids are the action id plus ".action" and ".args", the first
// value names the action and the second is free text such as "k=v, x=y".
json::value touch_portal_message(const std::string& action_id, const std::string& value0, const std::string& args) {
    return json::object{{"actionId", action_id},
                        {"data", json::array{json::object{{"id", action_id + ".action"}, {"value", value0}},
                                             json::object{{"id", action_id + ".args"}, {"value", args}}}},
                        {"pluginId", "Vadu_DidedudoZev"},
                        {"type", "action"}};
}

TEST(StreamerbotHttp, EveryActionIdReachesTheHttpServer) {
    FakeStreamerbot sb{FakeStreamerbot::Options{}};
    const std::string host = "127.0.0.1:" + std::to_string(sb.http_port());
    // The expected headers are a complete ordered list, so an extra or reordered header fails the
    // test. Content-Length counts bytes, which matters for the body with "Ü" and "ï".
    auto post = [&](const std::string& body) {
        return HttpRecord{"POST", "/DoAction",
                          Headers{{"Host", host}, {"Content-Type", "application/json"},
                                  {"Content-Length", std::to_string(body.size())}},
                          body};
    };
    struct Case {
        json::value message;
        HttpRecord expected;
    };
    // In the bodies the arguments are an object with sorted keys, or an empty string when the
    // press has none.
    const std::string by_id = R"({"action":{"id":"a0ff1234-0000-4000-8000-00000000beef"},"args":{"amount":"5","user":"Alice"},"id":"Trigger Action","request":"DoAction"})";
    const std::string by_name = R"({"action":{"name":"Start Raid Alert"},"args":"","id":"Trigger Action","request":"DoAction"})";
    const std::string from_list = R"({"action":{"name":"Scene: BRB"},"args":{"mode":"fade"},"id":"Trigger Action","request":"DoAction"})";
    // Comes from " a = 2=3 , B=1": split at the comma, trimmed, then cut at the first "=", so
    // "2=3" stays whole. "B" precedes "a" because uppercase letters sort first.
    const std::string with_args = R"({"action":{"id":"X"},"args":{"B":"1","a":"2=3"},"id":"Trigger Action","request":"DoAction"})";
    const std::string named = R"({"action":{"name":"Ünïcode \"name\""},"args":{"k":"v"},"id":"Trigger Action","request":"DoAction"})";
    const Case cases[] = {
        {parse_json(fixture("touch_portal/action-by-id.json")).value, post(by_id)},
        {parse_json(fixture("touch_portal/action-by-name.json")).value, post(by_name)},
        {parse_json(fixture("touch_portal/action-from-list.json")).value, post(from_list)},
        {parse_json(fixture("touch_portal/action-clear-credits.json")).value,
         HttpRecord{"GET", "/ClearCredits", Headers{{"Host", host}}, ""}},
        {touch_portal_message("didedudozev_id_ad", "X", " a = 2=3 , B=1"), post(with_args)},
        {touch_portal_message("didedudozev_name_ad", "Ünïcode \"name\"", "k=v"), post(named)},
        {touch_portal_message("didedudozev_list_ad", "Ünïcode \"name\"", "k=v"), post(named)},
    };

    // Verbose is needed because the success line counted below is not written without it.
    LinkRun run(websocket_down(sb.http_port()), quick_timing(), /*verbose=*/true);
    // All presses are queued without waiting for replies. The comparison by index below therefore
    // also checks that they reach the server in the order they were made.
    for (const auto& c : cases) run.press(c.message);
    ASSERT_TRUE(sb.wait_until([&](const FakeRecord& r) { return r.http.size() >= std::size(cases); }));
    // The server records a request before the link has its reply, so the log is awaited as well;
    // otherwise the counts below could be read too early.
    ASSERT_TRUE(run.console.wait_for("[Vadu-SB]: Action triggered successfully\n", std::size(cases)));
    const auto http = sb.record().http;
    ASSERT_EQ(http.size(), std::size(cases));
    for (std::size_t i = 0; i < http.size(); ++i) {
        EXPECT_EQ(http[i].method, cases[i].expected.method) << i;
        EXPECT_EQ(http[i].target, cases[i].expected.target) << i;
        EXPECT_EQ(http[i].headers, cases[i].expected.headers) << i;
        EXPECT_EQ(http[i].body, cases[i].expected.body) << i;
    }
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u);
    EXPECT_EQ(run.console.count("[Vadu-SB]: Sending the press over HTTP: the WebSocket is not open\n"),
              std::size(cases));
    EXPECT_EQ(sb.record().http_connections, 1) << "one kept-alive connection for every press";
}

// An HTTP server that answers one request per connection with a keep-alive
// 204 and then closes the connection without a word, as a server whose idle
// timeout has passed does.
class ClosingHttpServer {
public:
    // Port 0 lets the system choose a free port. A single thread accepts and serves one connection
    // at a time with blocking calls, and starts after the acceptor is listening.
    ClosingHttpServer() : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            for (;;) {
                boost::asio::ip::tcp::socket socket(io_);
                // The socket calls report through `ec`, since an exception leaving the thread
                // function would end the whole test program.
                boost::system::error_code ec;
                acceptor_.accept(socket, ec);
                // A blocking accept notices the flag only when a connection arrives, which is why
                // the destructor makes one.
                if (ec || stopping_) return;
                ++connections_;
                boost::asio::streambuf head;
                // read_until may take in more than the header, so part or all of the body can
                // already be in `head`.
                boost::asio::read_until(socket, head, "\r\n\r\n", ec);
                const std::string text{boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data())};
                const auto length_at = text.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", so the number starts right after it. A
                // request without the header has no body to wait for.
                const std::size_t body = length_at == std::string::npos ? 0 : std::stoul(text.substr(length_at + 16));
                // Counts the body bytes already read. With 150 bytes in total and the blank line
                // at 116, 150 - 116 - 4 = 30 are here; for a length of 90, 60 remain.
                const std::size_t have = text.size() - text.find("\r\n\r\n") - 4;
                // The sizes are unsigned, so the comparison prevents a wrap to a huge vector when
                // nothing is left to read.
                std::vector<char> rest(body > have ? body - have : 0);
                // The body is read to its end because closing a socket with unread data can reset
                // the connection and lose the reply.
                if (!rest.empty()) boost::asio::read(socket, boost::asio::buffer(rest), ec);
                // HTTP/1.1 connections persist unless a header says otherwise, so this reply lets
                // the client keep the connection for its next press.
                boost::asio::write(socket, boost::asio::buffer(std::string("HTTP/1.1 204 No Content\r\n\r\n")), ec);
                // Gives the client time to take in the reply, so the close hits an idle connection
                // and not the exchange itself.
                std::this_thread::sleep_for(20ms);
                socket.close();
                // Raised after the close, so a test that sees n knows that the nth connection is
                // gone.
                ++closed_;
            }
        });
    }
    ~ClosingHttpServer() {
        // The flag must be set before the connection below wakes accept; otherwise the thread
        // would take it for a client and wait for a request.
        stopping_ = true;
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    int connections() const { return connections_; }
    int closed() const { return closed_; }

private:
    // The acceptor is built from `io_`, so `io_` has to be declared before it.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // Atomic because the test thread and the server thread share these without a lock.
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> closed_{0};
    std::thread thread_;
};

TEST(StreamerbotHttp, AConnectionTheServerHasClosedIsOpenedAgain) {
    ClosingHttpServer server;
    LinkRun run(websocket_down(server.port()), quick_timing());
    for (std::size_t n = 1; n <= 3; ++n) {
        run.press(touch_portal_message("didedudozev_name", "press " + std::to_string(n), ""));
        // Requires exactly n OK states after press n, so the earlier presses have each ended in
        // one success.
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) {
            std::size_t ok = 0;
            for (const auto& message : m) ok += to_compact(message) == R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"OK"})";
            return ok == n;
        })) << run.console.raw();
        // The server closes the connection before the next press.
        for (int i = 0; i < 200 && server.closed() < static_cast<int>(n); ++i) std::this_thread::sleep_for(5ms);
    }
    // Three presses, three connections: the second and third press each found their kept
    // connection closed and opened a new one.
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u) << run.console.raw();
}

TEST(StreamerbotHttp, UnknownActionSendsNothing) {
    FakeStreamerbot sb{FakeStreamerbot::Options{}};
    LinkRun run(websocket_down(sb.http_port()), quick_timing());
    // Differs from a known action id just by its capitals, so this also shows that ids are matched
    // by exact case.
    run.press(touch_portal_message("didedudozev_ID", "X", ""));
    // Serves as a marker: presses are handled in order, so once this one reaches the server the
    // unknown one has been dealt with, and a total of one request proves that it sent nothing.
    run.press(touch_portal_message("didedudozev_name", "after", ""));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.http.size() >= 1; }));
    EXPECT_EQ(run.console.count("[Vadu-SB]: Unknown action type: didedudozev_ID\n"), 1u);
    EXPECT_EQ(sb.record().http.size(), 1u);
    EXPECT_NE(sb.record().http[0].body.find("after"), std::string::npos);
}

// Runs trigger_action once against the current settings.
PressOutcome trigger(json::value request, std::chrono::milliseconds timeout) {
    // A private io_context drives the coroutine on the calling thread. run() returns when no work
    // is left, so the future is ready by then, and get() passes on an exception thrown by the
    // coroutine.
    boost::asio::io_context ioc;
    auto done = boost::asio::co_spawn(ioc, trigger_action(std::move(request), timeout), boost::asio::use_future);
    ioc.run();
    return done.get();
}

const json::value BY_NAME = json::object{
    {"action", json::object{{"name", "n"}}}, {"args", ""}, {"id", "Trigger Action"}, {"request", "DoAction"}};

TEST(StreamerbotHttp, OnlyA2xxReplyIsAcceptedButTheConsoleSaysTheSameForAll) {
    struct Case {
        unsigned status;
        PressResult result;
        std::string reason;
    };
    // The status decides the result, but the reason is built from both code and phrase, as in
    // "HTTP 404 Not Found". Accepted presses have no reason.
    const Case cases[] = {
        {204, PressResult::accepted, ""},
        {200, PressResult::accepted, ""},
        {404, PressResult::refused, "HTTP 404 Not Found"},
        {500, PressResult::refused, "HTTP 500 Internal Server Error"},
    };
    for (const auto& [status, result, reason] : cases) {
        for (bool verbose : {false, true}) {
            // A new server for each pass, because the status is set at construction and the
            // request count below must start from zero.
            FakeStreamerbot::Options options;
            options.behaviour.http_status = status;
            FakeStreamerbot sb(options);
            sbtest::ConsoleCapture console;
            // trigger_action takes its address from the shared settings, so they have to be stored
            // before the call.
            set_settings(settings_for(sb.ws_port(), sb.http_port()));
            set_verbose(verbose);
            PressOutcome outcome = trigger(BY_NAME, 2s);
            // Reset before the checks, since the flag is program-wide and would change what later
            // tests log.
            set_verbose(false);
            EXPECT_EQ(outcome, (PressOutcome{result, reason, "127.0.0.1", std::to_string(sb.http_port())})) << status;
            // Even a 404 or 500 logs the success line when verbose: the console tells whether an
            // exchange was completed, while the outcome tells whether it was accepted.
            EXPECT_EQ(console.raw(), verbose ? "[Vadu-SB]: Action triggered successfully\n" : "")
                << status << (verbose ? " verbose" : "");
            EXPECT_EQ(sb.record().http.size(), 1u);
        }
    }
}

TEST(StreamerbotHttp, ServerNotRunning) {
    sbtest::ConsoleCapture console;
    set_settings(settings_for(sbtest::unused_port(), sbtest::unused_port()));
    set_verbose(true);
    trigger(BY_NAME, 2s);
    set_verbose(false);
    // The expected text is taken from Boost, because the wording for a refused connection differs
    // between platforms.
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Failed to trigger action: " +
                                 boost::system::error_code(boost::asio::error::connection_refused).message() + "\n");
}

TEST(StreamerbotHttp, UnparsableAddressNeverReachesTheNetwork) {
    FakeStreamerbot sb{FakeStreamerbot::Options{}};
    PluginSettings s = settings_for(sb.ws_port(), sb.http_port());
    s.http_port += " ";  // "http://127.0.0.1:NNNN /DoAction"
    set_settings(s);
    sbtest::ConsoleCapture console;
    trigger(BY_NAME, 2s);
    // rfind with position 0 is a prefix test: what follows the last colon is the URL parser's own
    // wording and is left open. The line appears although verbose is off.
    EXPECT_EQ(console.raw().rfind("[Vadu-SB]: Failed to trigger action: invalid URL \"http://127.0.0.1:" + s.http_port +
                                      "/DoAction\": ",
                                  0),
              0u)
        << console.raw();
    // Leaves time for a wrongly sent request to arrive, since an immediate look at the record
    // would pass too easily.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sb.record().http.empty());
}

// Matches whole messages, so the text to look for needs all fields, in alphabetical order.
bool has_compact(const std::vector<json::value>& messages, const std::string& compact) {
    for (const auto& m : messages)
        if (to_compact(m) == compact) return true;
    return false;
}

TEST(StreamerbotHttp, AHungPressHoldsNothingElseUp) {
    FakeStreamerbot::Options options;
    options.behaviour.http_hang = true;
    options.behaviour.actions = standin::make_actions({"Intro"});
    FakeStreamerbot sb(options);
    // Stopped before the link starts, so the first press finds no WebSocket and has to go over
    // HTTP.
    sb.stop_websocket();
    LinkTiming t = quick_timing();
    // Longer than the steps in between should need; with a shorter bound the held press would end
    // as timed out before the server answers.
    t.http_timeout = 5s;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), t);
    run.press(touch_portal_message("didedudozev_name", "first", ""));
    // From here on the request is known to be held by the server, so the steps below really run
    // beside a hanging exchange.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.http.size() == 1; }));

    // Touch Portal is served meanwhile: a group picked in a button is answered.
    run.press(json::object{{"actionId", "didedudozev_group"}, {"instanceId", "btn-1"},
                           {"listId", "didedudozev_group_group"}, {"pluginId", "Vadu_DidedudoZev"},
                           {"type", "listChange"}, {"value", "Scenes"}});
    // No action list has arrived yet, so the answer is an empty choice list. It shows that the
    // link replies to Touch Portal without Streamer.bot.
    EXPECT_TRUE(run.wait_outbox([](const auto& m) {
        return has_compact(m, R"({"id":"didedudozev_group_action","instanceId":"btn-1","type":"choiceUpdate","value":[]})");
    })) << run.console.raw();

    // Streamer.bot's WebSocket comes up: its events are mirrored, and a press
    // goes over it, while the press over HTTP still hangs.
    sb.start_websocket();
    // Five texts are the opening requests of a connection: once they are in, the WebSocket is open
    // and the link is ready for the actions answer sent next.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 5; }));
    sb.send_text(R"({"id":"Actions Request","count":1,"actions":[{"name":"still here"}]})");
    EXPECT_TRUE(run.wait_outbox([](const auto& m) {
        return has_compact(m, R"({"id":"actionList","type":"choiceUpdate","value":["still here"]})");
    }));
    run.press(touch_portal_message("didedudozev_name", "second", ""));
    // Looks among the WebSocket texts of connection 1; the HTTP count below, still at one,
    // confirms that the press was not sent twice.
    EXPECT_TRUE(sb.wait_until([](const FakeRecord& r) {
        for (const std::string& text : r.texts_of(1))
            if (text.find("\"second\"") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u);
    EXPECT_EQ(sb.record().http.size(), 1u);

    // The press over HTTP ends when the server answers at last.
    sb.answer_held_http();
    EXPECT_TRUE(run.wait_outbox([](const auto& m) {
        return has_compact(m, R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"OK"})");
    }));
}

TEST(StreamerbotHttp, EveryPressSetsTheLastPressStateAndEachFailureKindIsNotifiedOnceUntilOneSucceeds) {
    FakeStreamerbot sb{FakeStreamerbot::Options{}};
    LinkTiming t = quick_timing();
    // Short, so that the two hanging presses end soon. The bound is part of the failure text, so
    // `timed_out` below has to change with it.
    t.http_timeout = 300ms;
    const PluginSettings open = websocket_down(sb.http_port());
    // Copied from `open`, so the two differ in the HTTP port alone and switching between them
    // changes nothing else for the link.
    PluginSettings closed = open;
    closed.http_port = std::to_string(sbtest::unused_port());
    LinkRun run(open, t);

    const std::string refused = "state Failed: " +
                                boost::system::error_code(boost::asio::error::connection_refused).message();
    const std::string timed_out = "state Failed: timed out: no complete reply within 300 ms";
    struct Press {
        unsigned status;
        bool hang;
        bool closed;
        std::vector<std::string> feedback;
    };
    // Notices are remembered by kind. 404 reports "refused", so 500, the same kind, stays silent;
    // "no_server" and "no_answer" are each reported once and silent on repetition. The 200 clears
    // all of them, so 503 and the next refused connection are notified again.
    const Press presses[] = {
        {204, false, false, {"state OK"}},
        {404, false, false, {"state Failed: HTTP 404 Not Found", "notice didedudozev.press.refused"}},
        {500, false, false, {"state Failed: HTTP 500 Internal Server Error"}},
        {204, false, true, {refused, "notice didedudozev.press.no_server"}},
        {204, true, false, {timed_out, "notice didedudozev.press.no_answer"}},
        {204, false, true, {refused}},
        {204, true, false, {timed_out}},
        {200, false, false, {"state OK"}},
        {204, false, false, {"state OK"}},  // the writer, not the link, leaves out repeats
        {503, false, false, {"state Failed: HTTP 503 Service Unavailable", "notice didedudozev.press.refused"}},
        {204, false, true, {refused, "notice didedudozev.press.no_server"}},
    };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(presses); ++i) {
        const Press& p = presses[i];
        // Behaviour and settings are changed between presses without telling the link, which shows
        // that a press uses the settings current when it is made.
        FakeBehaviour b = sb.behaviour();
        b.http_status = p.status;
        b.http_hang = p.hang;
        sb.set_behaviour(b);
        set_settings(p.closed ? closed : open);
        run.press(touch_portal_message("didedudozev_name", "press " + std::to_string(i), ""));
        // Press i is over when i + 1 last-press states exist. Waiting for that keeps the next
        // change of server or settings from affecting a press still under way.
        ASSERT_TRUE(run.wait_outbox([&](const auto& messages) { return sbtest::presses_ended(messages) > i; }))
            << "press " << i;
        expected.insert(expected.end(), p.feedback.begin(), p.feedback.end());
    }
    // A notice comes after its state, so the wait above can end just before it. The pause lets a
    // late or surplus one arrive before the exact comparison.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(press_feedback(run.outbox()), expected);

    // Each notification names the address and port tried and what to turn on there.
    for (const json::value& m : run.outbox()) {
        const std::string_view id = string_or(member(m, "notificationId"), "");
        if (!id.starts_with("didedudozev.press.")) continue;
        const std::string msg(string_or(member(m, "msg"), ""));
        // Only the no_server presses used the closed port; the other two kinds come from a server
        // that was reached on the open one.
        const std::string port = id == NOTICE_PRESS_NO_SERVER ? closed.http_port : open.http_port;
        EXPECT_NE(msg.find("127.0.0.1, port " + port), std::string::npos) << msg;
        EXPECT_NE(msg.find("Servers/Clients → HTTP Server"), std::string::npos) << msg;
        EXPECT_FALSE(string_or(member(m, "title"), "").empty()) << id;
        EXPECT_EQ(member(element(member(m, "options"), 0), "id"), json::value("ok")) << id;
    }
    // The console keeps its own lines: one per failed exchange, no notification text.
    EXPECT_EQ(run.console.count("[Vadu-SB]: Failed to trigger action: "), 5u) << run.console.raw();
    // The five failure lines counted above are three refused connections and two timeouts. The
    // 404, 500 and 503 replies completed their exchange and add none.
    EXPECT_EQ(run.console.count("Servers/Clients"), 0u);
}

}  // namespace
}  // namespace dz
