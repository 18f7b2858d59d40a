// The stand-in Streamer.bot as a raw client sees it: its answers to the
// presses on the WebSocket (DoAction, ClearCredits, ExecuteCodeTrigger,
// SendMessage, TestCredits, GetActiveViewers) and to a request it does not
// know, the commands that change them, and its HTTP
// server keeping a connection for the next request or closing it after the reply.

#include "fake_streamerbot/fake_streamerbot.hpp"
#include "fake_streamerbot/fake_streamerbot_commands.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace dz {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using standin::FakeBehaviour;
using standin::FakeRecord;
using standin::FakeStreamerbot;
using standin::WsPressAnswer;

// Runs `client` on an io_context of its own; false when it has not ended
// within ten seconds (the stand-in answered wrongly or not at all).
bool run_client(const std::function<asio::awaitable<void>()>& client) {
    asio::io_context io;
    // Set only after the client has returned, so it stays false when the time limit cuts the
    // client off. It also stays false when the client throws, but then the kept exception is
    // rethrown below and the test shows the real error instead of a timeout.
    bool ended = false;
    std::exception_ptr failure;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await client();
            ended = true;
        },
        [&](std::exception_ptr e) { failure = e; });
    io.run_for(10s);
    if (failure) std::rethrow_exception(failure);
    return ended;
}

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

// A request the client sends after the press: its answer comes back after
// the press's answer, if the press has one, since the server answers in order.
const std::string PROBE = R"({"id":"probe","request":"GetActions"})";

// The texts a WebSocket client receives after its greeting, in answer to
// `press` and before the answer to PROBE.
std::vector<std::string> answers_to_press(std::uint16_t port, const std::string& press) {
    std::vector<std::string> seen;
    const bool ended = run_client([&]() -> asio::awaitable<void> {
        websocket::stream<tcp::socket> ws(co_await asio::this_coro::executor);
        co_await ws.next_layer().async_connect(loopback(port), asio::use_awaitable);
        co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), "/", asio::use_awaitable);
        beast::flat_buffer buffer;
        co_await ws.async_read(buffer, asio::use_awaitable);  // the Hello
        ws.text(true);
        co_await ws.async_write(asio::buffer(press), asio::use_awaitable);
        // Sent without waiting for the press's answer. A press that is never answered would
        // otherwise hold the client until the time limit; this way the probe's answer marks the
        // point by which the press's would have come.
        co_await ws.async_write(asio::buffer(PROBE), asio::use_awaitable);
        for (;;) {
            // async_read appends to the buffer, so without this each text would begin with the
            // ones before it.
            buffer.clear();
            co_await ws.async_read(buffer, asio::use_awaitable);
            std::string text = beast::buffers_to_string(buffer.data());
            // The id is enough: while the server is locked the probe is refused instead of
            // answered with actions, but the refusal carries the same id and ends the loop too.
            if (text.find(R"("id":"probe")") != std::string::npos) break;
            seen.push_back(std::move(text));
        }
    });
    // Without this entry a server that answers nothing at all would give an empty list, which is
    // just what the cases with an unanswered press expect, and they would pass.
    if (!ended) seen.push_back("<no answer to the probe>");
    return seen;
}

TEST(FakeStreamerbotPresses, WebSocketPressesAreAnsweredAsTheBehaviourSays) {
    const std::string by_id =
        R"({"action":{"id":"00000000-0000-4000-8000-000000000001"},"args":{"user":"Ann"},"id":"Trigger Action","request":"DoAction"})";
    // The numeric id must come back as the number 7, not as the text "7".
    const std::string by_name =
        R"({"action":{"name":"Be Right Back"},"args":{"holdState":"down"},"id":7,"request":"DoAction"})";
    const std::string clear = R"({"id":"Clear Credits","request":"ClearCredits"})";
    const std::string trigger =
        R"({"args":{"size":"big"},"id":"Run Code Trigger 4","request":"ExecuteCodeTrigger","triggerName":"confetti"})";
    // A code trigger goes by its event name: its shown name is no trigger.
    const std::string by_shown_name =
        R"({"args":{},"id":"Run Code Trigger 5","request":"ExecuteCodeTrigger","triggerName":"Confetti"})";
    const std::string chat =
        R"({"bot":true,"id":"Send Message 5","internal":false,"message":"hi","platform":"twitch","request":"SendMessage"})";
    const std::string test_credits = R"({"id":"Test Credits 6","request":"TestCredits"})";
    // Requests a button sends as written: one Streamer.bot knows, one it does not.
    const std::string viewers = R"({"id":"Raw Request 7","request":"GetActiveViewers"})";
    const std::string unknown = R"({"id":"Raw Request 8","request":"GetNothing","x":1})";
    // A password, not enforced: only the privileged SendMessage waits for the authentication.
    const auto privileged_only = [](FakeBehaviour& b) {
        b.password = "hunter2";
        b.enforce_authentication = false;
    };
    // set changes the default behaviour before the server is made. An empty answers list means the
    // press gets no reply while the probe after it still does.
    struct Case {
        const char* what;
        std::function<void(FakeBehaviour&)> set;
        std::string press;
        std::vector<std::string> answers;
    };
    // A successful DoAction repeats the action as the press named it, by id or by name, while its
    // errors leave the action out; ClearCredits, for one, gets back just its id and status. The
    // texts are compared byte for byte, so the order of the keys counts too.
    const Case cases[] = {
        {"ok, by id", [](FakeBehaviour&) {}, by_id,
         {R"({"action":{"id":"00000000-0000-4000-8000-000000000001"},"id":"Trigger Action","status":"ok"})"}},
        {"ok, by name, numeric id", [](FakeBehaviour&) {}, by_name,
         {R"({"action":{"name":"Be Right Back"},"id":7,"status":"ok"})"}},
        {"error with the default text", [](FakeBehaviour& b) { b.ws_presses = WsPressAnswer::error; }, by_name,
         {R"({"error":"Action not found","id":7,"status":"error"})"}},
        {"error with a given text",
         [](FakeBehaviour& b) {
             b.ws_presses = WsPressAnswer::error;
             // The quotes in this text must come back escaped, or the answer would not be valid
             // JSON.
             b.ws_press_error = "Action \"Be Right Back\" is disabled";
         },
         by_name, {R"({"error":"Action \"Be Right Back\" is disabled","id":7,"status":"error"})"}},
        {"never", [](FakeBehaviour& b) { b.ws_presses = WsPressAnswer::never; }, by_id, {}},
        {"clear credits ok", [](FakeBehaviour&) {}, clear, {R"({"id":"Clear Credits","status":"ok"})"}},
        {"clear credits never", [](FakeBehaviour& b) { b.ws_presses = WsPressAnswer::never; }, clear, {}},
        {"locked until authenticated",
         [](FakeBehaviour& b) {
             b.password = "hunter2";
             b.enforce_authentication = true;
         },
         by_id, {R"({"error":"Authentication required","id":"Trigger Action","status":"error"})"}},
        {"code trigger ok", [](FakeBehaviour&) {}, trigger, {R"({"id":"Run Code Trigger 4","status":"ok"})"}},
        {"code trigger error", [](FakeBehaviour& b) { b.ws_presses = WsPressAnswer::error; }, trigger,
         {R"({"error":"Action not found","id":"Run Code Trigger 4","status":"error"})"}},
        {"code trigger unknown", [](FakeBehaviour&) {}, by_shown_name,
         {R"({"error":"Code trigger not found","id":"Run Code Trigger 5","status":"error"})"}},
        {"code trigger unknown without triggers",
         [](FakeBehaviour& b) { b.code_triggers = standin::make_code_triggers({}); }, trigger,
         {R"({"error":"Code trigger not found","id":"Run Code Trigger 4","status":"error"})"}},
        {"chat message ok without a password", [](FakeBehaviour&) {}, chat,
         {R"({"id":"Send Message 5","status":"ok"})"}},
        {"chat message never", [](FakeBehaviour& b) { b.ws_presses = WsPressAnswer::never; }, chat, {}},
        {"chat message locked, authentication not enforced", privileged_only, chat,
         {R"({"error":"Authentication required","id":"Send Message 5","status":"error"})"}},
        {"other presses open, authentication not enforced", privileged_only, by_id,
         {R"({"action":{"id":"00000000-0000-4000-8000-000000000001"},"id":"Trigger Action","status":"ok"})"}},
        {"test credits ok", [](FakeBehaviour&) {}, test_credits, {R"({"id":"Test Credits 6","status":"ok"})"}},
        {"test credits error",
         [](FakeBehaviour& b) {
             // The given text replaces the default for TestCredits as it does for DoAction. The
             // code trigger case above shows the default, which reads "Action not found" even for
             // a press that runs no action.
             b.ws_presses = WsPressAnswer::error;
             b.ws_press_error = "Credits are disabled";
         },
         test_credits, {R"({"error":"Credits are disabled","id":"Test Credits 6","status":"error"})"}},
        {"active viewers ok", [](FakeBehaviour&) {}, viewers,
         {R"({"count":2,"id":"Raw Request 7","status":"ok","viewers":[)"
          R"({"display":"Lumen_Harbor","id":"598114207","login":"lumen_harbor","role":"Broadcaster","subscribed":false},)"
          R"({"display":"DemoViewer","id":"713370001","login":"demoviewer","role":"Viewer","subscribed":true}]})"}},
        {"active viewers never", [](FakeBehaviour& b) { b.ws_presses = WsPressAnswer::never; }, viewers, {}},
        {"an unknown request", [](FakeBehaviour&) {}, unknown,
         {R"({"error":"Unknown request: GetNothing","id":"Raw Request 8","status":"error"})"}},
    };
    for (const Case& c : cases) {
        FakeStreamerbot::Options options;
        // Set before the case's own change, so that a case can replace it: "code trigger unknown
        // without triggers" empties the list, and the press that is ok in "code trigger ok" is
        // then refused.
        options.behaviour.code_triggers = standin::make_code_triggers({"Confetti"});
        c.set(options.behaviour);
        FakeStreamerbot sb(std::move(options));
        EXPECT_EQ(answers_to_press(sb.ws_port(), c.press), c.answers) << c.what;
        // Taken after the client has finished. The press must be recorded exactly as sent and
        // followed by the probe, also in the cases where it is refused or gets no answer.
        const FakeRecord record = sb.record();
        EXPECT_EQ(record.texts_of(1), (std::vector<std::string>{c.press, PROBE})) << c.what;
    }
}

// The answers and the code trigger list change on command, as typed at the
// stand-in's console or read from a script.
TEST(FakeStreamerbotCommands, AnswersChangeOnCommand) {
    struct Case {
        const char* command;
        std::function<bool(const FakeBehaviour&)> holds;
    };
    // The commands run in this order on one server, and some need the state left by those before:
    // "presses ok" undoes the error and "code-triggers-known on" undoes the off. Moved to the
    // front, they would hold without having changed anything.
    const Case cases[] = {
        {"presses never", [](const FakeBehaviour& b) { return b.ws_presses == WsPressAnswer::never; }},
        {"presses error Trigger not found",
         [](const FakeBehaviour& b) {
             return b.ws_presses == WsPressAnswer::error && b.ws_press_error == "Trigger not found";
         }},
        {"presses ok", [](const FakeBehaviour& b) { return b.ws_presses == WsPressAnswer::ok; }},
        {"code-triggers Confetti, End Raid Train,Confetti",
         [](const FakeBehaviour& b) { return b.code_triggers == standin::make_code_triggers({"Confetti", "End Raid Train", "Confetti"}); }},
        {"code-triggers none", [](const FakeBehaviour& b) { return b.code_triggers.empty(); }},
        {"code-triggers-known off", [](const FakeBehaviour& b) { return !b.code_triggers_known; }},
        {"code-triggers-known on", [](const FakeBehaviour& b) { return b.code_triggers_known; }},
    };
    FakeStreamerbot::Options options;
    // A list to start from, so that the first code-triggers command must replace it and not add to
    // it. That command also shows the space after a comma being dropped, the spaces inside a name
    // kept, and a repeated name kept as a second trigger.
    options.behaviour.code_triggers = standin::make_code_triggers({"A"});
    FakeStreamerbot sb(std::move(options));
    for (const Case& c : cases) {
        std::vector<std::string> said;
        EXPECT_EQ(standin::run_command(sb, c.command, [&](const std::string& line) { said.push_back(line); }),
                  standin::CommandResult::done)
            << c.command;
        EXPECT_EQ(said.size(), 1u) << c.command;
        EXPECT_TRUE(c.holds(sb.behaviour())) << c.command;
    }
    // A missing list is a failure and not an empty list: the word none is what empties it.
    EXPECT_EQ(standin::run_command(sb, "code-triggers", [](const std::string&) {}), standin::CommandResult::failed);
}

std::string post_request(const std::string& body, const std::string& extra_headers = "",
                         const std::string& version = "HTTP/1.1") {
    // extra_headers goes in as it stands, so each header in it must end with its own CRLF; one
    // without would run into Content-Length. The length counts the body's bytes:
    // {"action":{"name":"A"}} gives 23.
    return "POST /DoAction " + version + "\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One reply read from `socket`; `buffer` keeps what was read past it.
asio::awaitable<http::response<http::string_body>> read_reply(tcp::socket& socket, beast::flat_buffer& buffer) {
    http::response<http::string_body> reply;
    // A failed read throws here and reaches the test through run_client. The same buffer has to be
    // passed for as long as the connection lasts, since it may already hold the start of the next
    // reply.
    co_await http::async_read(socket, buffer, reply, asio::use_awaitable);
    co_return reply;
}

TEST(FakeStreamerbotHttp, ConnectionStaysOpenUnlessTheClientOrTheBehaviourClosesIt) {
    struct Case {
        const char* what;
        bool close_after_reply;
        std::string extra_headers;
        std::string version;
        bool stays_open;
    };
    // HTTP/1.1 keeps a connection unless told to close it and HTTP/1.0 closes it unless asked to
    // keep it. In the last case the server's own setting closes it although the client's request
    // would have kept it.
    const Case cases[] = {
        {"keep-alive by default", false, "", "HTTP/1.1", true},
        {"the client asks to close", false, "Connection: close\r\n", "HTTP/1.1", false},
        {"HTTP/1.0 without keep-alive", false, "", "HTTP/1.0", false},
        {"HTTP/1.0 asking for keep-alive", false, "Connection: keep-alive\r\n", "HTTP/1.0", true},
        {"keep-alive off on the server", true, "", "HTTP/1.1", false},
    };
    for (const Case& c : cases) {
        FakeStreamerbot::Options options;
        options.behaviour.http_close_after_reply = c.close_after_reply;
        FakeStreamerbot sb(std::move(options));
        std::vector<std::string> seen;  // per reply: its status, whether it says keep-alive, and what came next
        const bool ended = run_client([&]() -> asio::awaitable<void> {
            tcp::socket socket(co_await asio::this_coro::executor);
            beast::flat_buffer buffer;
            for (int round = 1; round <= 2; ++round) {
                // In round 2 the socket is still open only if the first reply said keep-alive, so
                // the number of connections the server records shows whether the connection was
                // really used again.
                if (!socket.is_open()) {
                    co_await socket.async_connect(loopback(sb.http_port()), asio::use_awaitable);
                    buffer.clear();
                }
                const std::string body = R"({"action":{"name":"Round )" + std::to_string(round) + R"("},"args":{}})";
                // The request text is a temporary that lives until the whole co_await expression
                // is done. Building the buffer in a statement of its own would leave it pointing
                // at freed memory while the write runs.
                co_await asio::async_write(socket, asio::buffer(post_request(body, c.extra_headers, c.version)),
                                           asio::use_awaitable);
                const auto reply = co_await read_reply(socket, buffer);
                // keep_alive() goes by the reply's version and Connection header, so this notes
                // what the server announces; for a reply that says close, the read below checks
                // that the server then does so.
                std::string line = std::to_string(reply.result_int()) + (reply.keep_alive() ? " keep-alive" : " close");
                if (!reply.keep_alive()) {
                    // The server must close its end now: the next read ends.
                    http::response<http::string_body> more;
                    // as_tuple turns the expected error into a value; with use_awaitable alone it
                    // would throw and end the client. end_of_stream means the server closed
                    // between messages, and another outcome goes into the entry and fails the
                    // comparison.
                    auto [ec, read] = co_await http::async_read(socket, buffer, more, asio::as_tuple(asio::use_awaitable));
                    line += ec == http::error::end_of_stream ? ", then closed" : ", then " + ec.message();
                    socket.close();
                }
                seen.push_back(line);
            }
        });
        ASSERT_TRUE(ended) << c.what;
        // Both rounds must go alike: a closing case gives "204 close, then closed" twice, over two
        // connections, and a keep-alive case "204 keep-alive" twice, over one.
        const std::string each = c.stays_open ? "204 keep-alive" : "204 close, then closed";
        EXPECT_EQ(seen, (std::vector<std::string>{each, each})) << c.what;
        const FakeRecord record = sb.record();
        EXPECT_EQ(record.http_connections, c.stays_open ? 1 : 2) << c.what;
        ASSERT_EQ(record.http.size(), 2u) << c.what;
        EXPECT_EQ(record.http[1].body, R"({"action":{"name":"Round 2"},"args":{}})") << c.what;
    }
}

TEST(FakeStreamerbotHttp, RequestsSentTogetherAreEachAnswered) {
    FakeStreamerbot sb(FakeStreamerbot::Options{});
    const std::vector<std::string> bodies = {R"({"action":{"name":"A"}})", R"({"action":{"name":"B"}})",
                                             R"({"action":{"name":"C"}})"};
    int replies = 0;
    const bool ended = run_client([&]() -> asio::awaitable<void> {
        tcp::socket socket(co_await asio::this_coro::executor);
        co_await socket.async_connect(loopback(sb.http_port()), asio::use_awaitable);
        std::string all;
        // The three requests go out in one write before a reply is read, so the server may receive
        // them in a single read and must keep what lies past the first one to answer the others.
        for (const std::string& body : bodies) all += post_request(body);
        co_await asio::async_write(socket, asio::buffer(all), asio::use_awaitable);
        // One buffer serves all the replies: a read may bring in part of the next reply, which a
        // fresh buffer per reply would lose.
        beast::flat_buffer buffer;
        for (std::size_t i = 0; i < bodies.size(); ++i)
            if ((co_await read_reply(socket, buffer)).result_int() == 204) ++replies;
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(replies, 3);
    const FakeRecord record = sb.record();
    EXPECT_EQ(record.http_connections, 1);
    // The replies are alike and cannot show an order, so it is checked on the recorded bodies,
    // which must be in the order sent.
    ASSERT_EQ(record.http.size(), bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(record.http[i].body, bodies[i]);
}

}  // namespace
}  // namespace dz
