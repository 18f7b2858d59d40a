// The stand-in Streamer.bot as a client sees it: with authentication on,
// what the link's authentication tests rely on; and its answers to the
// broadcaster and subscription requests, as the program reads them.

#include "streamerbot/connection/websocket_connection.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "streamerbot/protocol/websocket_only.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "support/log_capture.hpp"
#include "support/message_view.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using standin::FakeStreamerbot;

const std::string HELLO =
    R"({"authentication":{"challenge":"Q2hhbGxlbmdlIGFjY2VwdGVk","salt":"V2hhdCBhIHNhbHR5IHNhbHQ="},)"
    R"("info":{"instanceId":"b1e2c3d4-5f60-4718-9a2b-3c4d5e6f7081","name":"Streamer.bot","os":"windows",)"
    R"("source":"websocketServer","version":"0.2.5"},"request":"Hello",)"
    R"("session":"c0ffee00-1111-4222-8333-444455556666","timestamp":"2026-03-14T20:15:00.1234567-05:00"})";
// For "hunter2" with the stand-in's salt and challenge, computed with Python's hashlib.
const std::string AUTHENTICATE =
    R"({"authentication":"a1V8rvgpFvZWHwodKQ8tfCZhD29ViUTr95bTtZyNGUM=","id":"Authenticate Request","request":"Authenticate"})";
const std::string GET_ACTIONS = R"({"id":"Actions Request","request":"GetActions"})";

// Plays `transcript` as a client: "> text" is sent, "< text" must be the next
// message received and "<end>" the closing handshake. Returns what happened,
// in the same notation, as far as it got.
std::vector<std::string> play(std::uint16_t port, const std::vector<std::string>& transcript) {
    boost::asio::io_context io;
    // Kept outside the coroutine and filled step by step, so that a run cut off by the time limit
    // still returns how far it got, and the failed comparison shows where it stopped.
    std::vector<std::string> seen;
    auto client = [&]() -> boost::asio::awaitable<void> {
        auto connection = co_await WebSocketConnection::open("ws://127.0.0.1:" + std::to_string(port) + "/", 5s);
        if (!connection.is_open()) {
            seen.push_back("not open: " + connection.error());
            co_return;
        }
        Wakeup arrived(co_await boost::asio::this_coro::executor);
        auto steps = [&]() -> boost::asio::awaitable<void> {
            for (const std::string& step : transcript) {
                // A step starting with "> " is sent without its first two characters and noted as
                // written. The text of any other step is not read here: what really arrived is
                // noted in its place and the caller compares, which is why answers() can pass a
                // bare "<".
                if (step.starts_with("> ")) {
                    connection.send_text(step.substr(2));
                    seen.push_back(step);
                    continue;
                }
                while (!connection.has_item()) co_await arrived.wait();
                // has_item is asked before waiting, so a message that came during an earlier step
                // is taken at once, and asked again after each wakeup, in case one comes with
                // nothing to take. One item per step keeps the replies in order of arrival.
                WebSocketItem item = connection.take_item();
                using Kind = WebSocketItem::Kind;
                // A closing handshake and a broken connection get different entries, so a
                // transcript that expects "<end>" does not match when the connection fails
                // instead. Neither entry starts with "< ", which answers() relies on to leave them
                // out.
                seen.push_back(item.kind == Kind::text    ? "< " + item.text
                               : item.kind == Kind::ended ? std::string("<end>")
                                                          : "<failed: " + item.text + ">");
            }
        };
        // The reading task is a child of the client: it ends when the steps do.
        using namespace boost::asio::experimental::awaitable_operators;
        // When the steps complete, || cancels the other side. Without that, run could keep the
        // io_context busy until the time limit although the transcript is done.
        co_await (steps() || connection.run(arrived));
    };
    boost::asio::co_spawn(io, client(), boost::asio::detached);
    io.run_for(10s);
    return seen;
}

TEST(FakeStreamerbotAuthentication, RightPasswordOpensTheServer) {
    FakeStreamerbot::Options options;
    options.behaviour.password = "hunter2";
    FakeStreamerbot sb(std::move(options));
    const std::vector<std::string> transcript = {
        "< " + HELLO,
        "> " + GET_ACTIONS,
        R"(< {"error":"Authentication required","id":"Actions Request","status":"error"})",
        "> " + AUTHENTICATE,
        R"(< {"id":"Authenticate Request","status":"ok"})",
        "> " + GET_ACTIONS,
        R"(< {"actions":[],"count":0,"id":"Actions Request","status":"ok"})",
    };
    EXPECT_EQ(play(sb.ws_port(), transcript), transcript);
}

// With authentication on but not enforced, everything is answered but a
// chat message, until the client authenticates.
TEST(FakeStreamerbotAuthentication, ChatMessagesWaitForItWhenOthersDoNot) {
    FakeStreamerbot::Options options;
    options.behaviour.password = "hunter2";
    options.behaviour.enforce_authentication = false;
    FakeStreamerbot sb(std::move(options));
    const std::string send_message =
        R"({"bot":true,"id":"Send Message 1","internal":false,"message":"hi","platform":"twitch","request":"SendMessage"})";
    // The chat message is sent twice with the same text and id, so only the authentication between
    // the two can account for the refusal turning into ok.
    const std::vector<std::string> transcript = {
        "< " + HELLO,
        "> " + GET_ACTIONS,
        R"(< {"actions":[],"count":0,"id":"Actions Request","status":"ok"})",
        "> " + send_message,
        R"(< {"error":"Authentication required","id":"Send Message 1","status":"error"})",
        "> " + AUTHENTICATE,
        R"(< {"id":"Authenticate Request","status":"ok"})",
        "> " + send_message,
        R"(< {"id":"Send Message 1","status":"ok"})",
    };
    EXPECT_EQ(play(sb.ws_port(), transcript), transcript);
}

TEST(FakeStreamerbotAuthentication, WrongPasswordIsAnsweredThenClosed) {
    FakeStreamerbot::Options options;
    // AUTHENTICATE is a fixed text, so the mismatch is made by giving the server another password.
    options.behaviour.password = "hunter3";
    FakeStreamerbot sb(std::move(options));
    const std::vector<std::string> transcript = {
        "< " + HELLO,
        "> " + AUTHENTICATE,
        R"(< {"error":"Authentication failed","id":"Authenticate Request","status":"error"})",
        "<end>",
    };
    EXPECT_EQ(play(sb.ws_port(), transcript), transcript);
}

// The texts a client received, after the greeting it was sent `sent` in reply to.
std::vector<std::string> answers(std::uint16_t port, const std::vector<std::string>& sent) {
    std::vector<std::string> transcript = {"<"};
    // After the "<" for the greeting comes a pair per request: two requests give "<", "> first",
    // "<", "> second", "<". Each request waits for the answer to the one before, so one that is
    // never answered holds up the rest until play's time limit.
    for (const std::string& text : sent) transcript.insert(transcript.end(), {"> " + text, "<"});
    std::vector<std::string> out;
    // What was sent starts with "> ", and the greeting is known by its Hello. A lost or unopened
    // connection adds nothing here, so callers check the number of answers before they index them.
    for (const std::string& step : play(port, transcript))
        if (step.starts_with("< ") && step.find("\"request\":\"Hello\"") == std::string::npos) out.push_back(step.substr(2));
    return out;
}

TEST(FakeStreamerbotAnswers, BroadcasterAnswerGivesThePlatformStates) {
    struct Case {
        std::vector<std::string> connected;
        std::string line;
    };
    const Case cases[] = {
        {{"twitch"}, "Streamer.Bot platforms: Twitch connected, YouTube not connected, Kick not connected"},
        {{"youtube", "kick"}, "Streamer.Bot platforms: Twitch not connected, YouTube connected, Kick connected"},
        {{}, "Streamer.Bot platforms: Twitch not connected, YouTube not connected, Kick not connected"},
    };
    for (const Case& c : cases) {
        FakeStreamerbot::Options options;
        options.behaviour.connected_platforms = c.connected;
        FakeStreamerbot sb(std::move(options));
        const std::vector<std::string> received = answers(sb.ws_port(), {to_compact(make_broadcaster_request())});
        ASSERT_EQ(received.size(), 1u);
        // Created after the exchange, so that the lines compared below come from reading the
        // answer and not from the connection made to fetch it.
        testing::LogCapture log;
        testing::MessageView out = testing::read_text(received[0], false, {});
        EXPECT_EQ(out.kind, "broadcaster") << received[0];
        EXPECT_EQ(out.messages.size(), 3u) << received[0];
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << received[0];
    }
}

// The code triggers as the program reads them: in byte order, the second of
// one name with its event name; an older server's error gives none.
TEST(FakeStreamerbotAnswers, CodeTriggersAnswerGivesTheNames) {
    struct Case {
        bool known;
        std::vector<std::string> names;
        std::string status;
    };
    const Case cases[] = {
        {true, {"Confetti", "Confetti (confetti_2)", "End Raid Train", "Start Raid Train"}, "ok"},
        {false, {}, "error"},
    };
    for (const Case& c : cases) {
        FakeStreamerbot::Options options;
        // Out of order and with one name twice, so the expected list shows both the sorting and
        // the telling apart of equal names. The list is also set in the case where the request is
        // not known, so the empty result there comes from the error answer.
        options.behaviour.code_triggers =
            standin::make_code_triggers({"Start Raid Train", "Confetti", "End Raid Train", "Confetti"});
        options.behaviour.code_triggers_known = c.known;
        FakeStreamerbot sb(std::move(options));
        const std::vector<std::string> received = answers(sb.ws_port(), {to_compact(make_code_triggers_request())});
        ASSERT_EQ(received.size(), 1u);
        const json::value answer = parse_json(received[0]).value;
        EXPECT_EQ(string_or(member(answer, "id"), ""), "Code Triggers Request") << received[0];
        EXPECT_EQ(string_or(member(answer, "status"), ""), c.status) << received[0];
        EXPECT_EQ(collect_code_trigger_names(answer), c.names) << received[0];
        // Each fired by an event name of its own, never its name.
        for (const auto& [name, event_name] : collect_code_triggers(answer).event_names) EXPECT_NE(name, event_name);
    }
    std::vector<std::string> event_names;
    for (const json::value& trigger : standin::make_code_triggers({"Start Raid Train", "Écran titre!", "?", "Confetti", "confetti"}))
        event_names.emplace_back(string_or(member(trigger, "eventName"), ""));
    EXPECT_EQ(event_names, (std::vector<std::string>{"start_raid_train", "cran_titre", "trigger", "confetti", "confetti_2"}));
}

TEST(FakeStreamerbotAnswers, OlderServerRefusesTheFullSubscriptionOnly) {
    FakeStreamerbot::Options options;
    options.behaviour.refuse_new_events = true;
    FakeStreamerbot sb(std::move(options));
    // Both go over one connection in this order, so the refusal of the full set must leave the
    // connection usable for the basic one, and received[0] belongs to the full set.
    const std::vector<std::string> received =
        answers(sb.ws_port(), {to_compact(make_subscription_request(SubscriptionSet::full)),
                               to_compact(make_subscription_request(SubscriptionSet::basic))});
    ASSERT_EQ(received.size(), 2u);
    testing::LogCapture log;
    EXPECT_EQ(testing::read_text(received[0], false, {}).kind, "subscription_refused");
    EXPECT_EQ(testing::read_text(received[1], false, {}).kind, "dropped");
}

}  // namespace
}  // namespace dz
