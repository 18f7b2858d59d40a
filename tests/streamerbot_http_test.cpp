// Button presses made while the WebSocket is not open, reaching the stand-in
// Streamer.bot's HTTP server: method, path, headers and body for every action
// id, one kept-alive connection for presses one after the other, what the
// link logs and shows for each outcome of the exchange, a hung server holding
// nothing else up, and the exchanges given up when the link ends.

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/link/notices.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "support/raw_http_server.hpp"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <string>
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

// Builds the message of a pressed button with two data fields, whose ids are the action id plus
// ".action" and ".args". `args` is the raw text a user would type, such as "k=v".
json::value touch_portal_message(const std::string& action_id, const std::string& value0, const std::string& args) {
    return json::object{{"actionId", action_id},
                        {"data", json::array{json::object{{"id", action_id + ".action"}, {"value", value0}},
                                             json::object{{"id", action_id + ".args"}, {"value", args}}}},
                        {"pluginId", "Vadu_DidedudoZev"},
                        {"type", "action"}};
}

// Sends one press per case and compares what the server recorded, request by request, with what
// the case expects.
TEST(StreamerbotHttp, EveryActionIdReachesTheHttpServer) {
    FakeStreamerbot sb{FakeStreamerbot::Options{}};
    // The expected Host header carries the port, since the server listens on one that is not
    // HTTP's default.
    const std::string host = "127.0.0.1:" + std::to_string(sb.http_port());
    // The headers are compared as a list, so their order matters and an extra one fails the test.
    // The length is taken from the body in bytes, which matters for the non-ASCII name below.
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
    // Bodies are compared as text, so the key order is part of the expectation: "action", "args",
    // "id", "request".
    const std::string by_id = R"({"action":{"id":"a0ff1234-0000-4000-8000-00000000beef"},"args":{"amount":"5","user":"Alice"},"id":"Trigger Action","request":"DoAction"})";
    // Here "args" is an empty string, not an empty object.
    const std::string by_name = R"({"action":{"name":"Start Raid Alert"},"args":"","id":"Trigger Action","request":"DoAction"})";
    const std::string from_list = R"({"action":{"name":"Scene: BRB"},"args":{"mode":"fade"},"id":"Trigger Action","request":"DoAction"})";
    // Comes from the text " a = 2=3 , B=1": split at the comma, each part split at its first "="
    // and trimmed. That gives a → "2=3" and B → "1". "B" stands before "a" because upper case
    // sorts first in byte order.
    const std::string with_args = R"({"action":{"id":"X"},"args":{"B":"1","a":"2=3"},"id":"Trigger Action","request":"DoAction"})";
    // The quotes inside the name are escaped, while the accented letters go out as plain UTF-8.
    // The name and list presses below both expect this same body.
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

    // Verbose, because the success line counted at the end is written only in that mode.
    LinkRun run(websocket_down(sb.http_port()), quick_timing(), /*verbose=*/true);
    // One after the other: each made once the one before has ended.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The wait asks for more than `i` outcomes, so press 0 needs one and press 6 needs seven.
        // Without it presses could overlap, and neither the order of the records nor the single
        // connection would be certain.
        run.press(cases[i].message);
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return sbtest::presses_ended(m) > i; })) << i;
    }
    const auto http = sb.record().http;
    // Stops the test on a wrong count, because the loop below uses one index for both lists.
    ASSERT_EQ(http.size(), std::size(cases));
    for (std::size_t i = 0; i < http.size(); ++i) {
        EXPECT_EQ(http[i].method, cases[i].expected.method) << i;
        EXPECT_EQ(http[i].target, cases[i].expected.target) << i;
        EXPECT_EQ(http[i].headers, cases[i].expected.headers) << i;
        EXPECT_EQ(http[i].body, cases[i].expected.body) << i;
    }
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u);
    EXPECT_EQ(run.console.count("[Vadu-SB]: Action triggered successfully\n"), std::size(cases));
    EXPECT_EQ(run.console.count("[Vadu-SB]: Sending the press over HTTP: the WebSocket is not open\n"),
              std::size(cases));
    EXPECT_EQ(sb.record().http_connections, 1) << "one kept-alive connection for presses one after the other";
}

// That nothing is sent cannot be waited for directly. A valid press follows the unknown one
// instead, and once it has arrived, it must be the only request the server has seen.
TEST(StreamerbotHttp, UnknownActionSendsNothing) {
    FakeStreamerbot sb{FakeStreamerbot::Options{}};
    LinkRun run(websocket_down(sb.http_port()), quick_timing());
    run.press(touch_portal_message("didedudozev_ID", "X", ""));
    run.press(touch_portal_message("didedudozev_name", "after", ""));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.http.size() >= 1; }));
    EXPECT_EQ(run.console.count("[Vadu-SB]: Unknown action type: didedudozev_ID\n"), 1u);
    EXPECT_EQ(sb.record().http.size(), 1u);
    EXPECT_NE(sb.record().http[0].body.find("after"), std::string::npos);
}

// Runs each of four statuses quietly and verbosely, with a new server and link for each of the
// eight combinations. The success line is expected in two of them: verbose with 204 and verbose
// with 200.
TEST(StreamerbotHttp, TheConsoleSaysTheSameForEveryReplyAndOnce) {
    for (unsigned status : {204u, 200u, 404u, 500u}) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (verbose ? " verbose" : ""));
            FakeStreamerbot::Options options;
            options.behaviour.http_status = status;
            FakeStreamerbot sb(options);
            LinkRun run(websocket_down(sb.http_port()), quick_timing(), verbose);
            run.press(touch_portal_message("didedudozev_name", "n", ""));
            ASSERT_TRUE(run.wait_outbox([](const auto& m) { return sbtest::presses_ended(m) == 1; }));
            // A reply with another status is no success: its state and notification tell it.
            EXPECT_EQ(run.console.count("[Vadu-SB]: Action triggered successfully\n"), verbose && status < 300 ? 1u : 0u);
            // Even 404 and 500 leave this line out: it stands for an exchange that broke down, and
            // here a complete reply came back.
            EXPECT_EQ(run.console.count("Failed to trigger action"), 0u);
            EXPECT_EQ(sb.record().http.size(), 1u);
        }
    }
}

// The raw server reads the request and leaves it unanswered, so the exchange is still open when
// the link ends. The link must then close that connection itself and not report the press as
// failed.
TEST(StreamerbotHttp, WhenTheLinkEndsItsExchangesInFlightAreGivenUp) {
    testing::RawHttpServer server;
    LinkRun run(websocket_down(server.port()), quick_timing());
    run.press(touch_portal_message("didedudozev_name", "never answered", ""));
    const auto conn = server.accept();
    ASSERT_TRUE(conn);
    // Reading the whole request first makes sure the exchange is in flight; otherwise the link
    // might end before it had sent anything.
    ASSERT_TRUE(server.read_request(*conn));
    run.close_outbox();
    // The answer to a group picked finds the outbox closed: the link ends.
    run.press(json::object{{"actionId", "didedudozev_group"}, {"instanceId", "btn-1"},
                           {"listId", "didedudozev_group_group"}, {"pluginId", "Vadu_DidedudoZev"},
                           {"type", "listChange"}, {"value", "Scenes"}});
    ASSERT_TRUE(run.wait_finished());
    EXPECT_TRUE(server.wait_closed(*conn));
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u);
}

// Compares whole messages as compact text, so an extra field or another key order is no match.
bool has_compact(const std::vector<json::value>& messages, const std::string& compact) {
    for (const auto& m : messages)
        if (to_compact(m) == compact) return true;
    return false;
}

// Keeps one HTTP press unanswered and, meanwhile, has the link answer Touch Portal, open its
// WebSocket, pass on an event and send a second press.
TEST(StreamerbotHttp, AHungPressHoldsNothingElseUp) {
    FakeStreamerbot::Options options;
    options.behaviour.http_hang = true;
    options.behaviour.actions = standin::make_actions({"Intro"});
    FakeStreamerbot sb(options);
    // With the WebSocket down, the first press has to go over HTTP. The settings still name its
    // port, so the link's retries find it once it is started below.
    sb.stop_websocket();
    LinkTiming t = quick_timing();
    // Longer than the 2 s of `quick_timing`, to leave room for the steps in between. If the first
    // press timed out, it would write the failure line that is expected to be absent below.
    t.http_timeout = 5s;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), t);
    run.press(touch_portal_message("didedudozev_name", "first", ""));
    // Once the server has the request, the press is committed to HTTP and can no longer go over
    // the WebSocket that opens later.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.http.size() == 1; }));

    // Touch Portal is served meanwhile: a group picked in a button is answered.
    run.press(json::object{{"actionId", "didedudozev_group"}, {"instanceId", "btn-1"},
                           {"listId", "didedudozev_group_group"}, {"pluginId", "Vadu_DidedudoZev"},
                           {"type", "listChange"}, {"value", "Scenes"}});
    // The list is empty because no WebSocket has been open yet to bring any actions. What counts
    // is that the answer comes at all.
    EXPECT_TRUE(run.wait_outbox([](const auto& m) {
        return has_compact(m, R"({"id":"didedudozev_group_action","instanceId":"btn-1","type":"choiceUpdate","value":[]})");
    })) << run.console.raw();

    // Streamer.bot's WebSocket comes up: its events are mirrored, and a press
    // goes over it, while the press over HTTP still hangs.
    sb.start_websocket();
    // Receiving the opening requests shows that the link is using the connection, so the event
    // sent next has a listener.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 5; }));
    sb.send_text(R"({"id":"Actions Request","count":1,"actions":[{"name":"still here"}]})");
    EXPECT_TRUE(run.wait_outbox([](const auto& m) {
        return has_compact(m, R"({"id":"actionList","type":"choiceUpdate","value":["still here"]})");
    }));
    run.press(touch_portal_message("didedudozev_name", "second", ""));
    // Searches for the name with its quotes, so that it matches a whole JSON string and not part
    // of a longer one.
    EXPECT_TRUE(sb.wait_until([](const FakeRecord& r) {
        for (const std::string& text : r.texts_of(1))
            if (text.find("\"second\"") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u);
    // Still one request: the second press went over the WebSocket and was not sent over HTTP as
    // well.
    EXPECT_EQ(sb.record().http.size(), 1u);

    // The press over HTTP ends when the server answers at last.
    sb.answer_held_http();
    EXPECT_TRUE(run.wait_outbox([](const auto& m) {
        return has_compact(m, R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"OK"})");
    }));
}

// Walks one link through a fixed series of presses and compares everything it told Touch Portal
// about them. A notification appears the first time its kind of failure occurs and again only
// after a press has succeeded.
TEST(StreamerbotHttp, EveryPressSetsTheLastPressStateAndEachFailureKindIsNotifiedOnceUntilOneSucceeds) {
    FakeStreamerbot sb{FakeStreamerbot::Options{}};
    LinkTiming t = quick_timing();
    // Short, since two presses below wait it out in full. The expected text "within 300 ms" comes
    // from this value.
    t.http_timeout = 300ms;
    const PluginSettings open = websocket_down(sb.http_port());
    // Differs from `open` in the HTTP port alone, so switching between the two changes nothing but
    // whether a server answers.
    PluginSettings closed = open;
    closed.http_port = std::to_string(sbtest::unused_port());
    LinkRun run(open, t);

    // Built from Boost's own message, because its wording differs between systems.
    const std::string refused = "state Failed: " +
                                boost::system::error_code(boost::asio::error::connection_refused).message();
    const std::string timed_out = "state Failed: timed out: no complete reply within 300 ms";
    // One press and the feedback it should add. `status` plays no part when `hang` holds the reply
    // back or `closed` sends the press to a port without a server.
    struct Press {
        unsigned status;
        bool hang;
        bool closed;
        std::vector<std::string> feedback;
    };
    // The 404 notifies "refused" and the 500 after it stays silent, being the same kind. The
    // closed port and the hang each notify once, then repeat silently. The 200 clears all three,
    // so the 503 and the next closed port notify again. Five presses get no reply (three closed,
    // two hung), which is the number of failure lines expected on the console.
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
        // Last, a press whose end is known to come after everything the
        // presses before it brought (their notifications included).
        {204, false, false, {"state OK"}},
    };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(presses); ++i) {
        const Press& p = presses[i];
        // Starts from the server's current behaviour, so that fields other than these two keep
        // their values.
        FakeBehaviour b = sb.behaviour();
        b.http_status = p.status;
        b.http_hang = p.hang;
        sb.set_behaviour(b);
        // New settings are sent only when `closed` changes, and before the first press: at presses
        // 0, 3, 4, 5, 6, 10 and 11. They must be stored before `notify_settings`, which queues the
        // stored ones. Queued ahead of the press, they decide which port it uses.
        if (i == 0 || p.closed != presses[i - 1].closed) {
            set_settings(p.closed ? closed : open);
            run.notify_settings();
        }
        run.press(touch_portal_message("didedudozev_name", "press " + std::to_string(i), ""));
        ASSERT_TRUE(run.wait_outbox([&](const auto& messages) { return sbtest::presses_ended(messages) > i; }))
            << "press " << i;
        expected.insert(expected.end(), p.feedback.begin(), p.feedback.end());
    }
    // One comparison covers order, repeats and omissions; within a press, the state comes before
    // its notification.
    EXPECT_EQ(press_feedback(run.outbox()), expected);

    // Each notification names the address and port tried and what to turn on there.
    for (const json::value& m : run.outbox()) {
        // Messages without a notification id give an empty string here and are skipped. The view
        // points into `m`, which the copy being looped over keeps alive.
        const std::string_view id = string_or(member(m, "notificationId"), "");
        if (!id.starts_with("didedudozev.press.")) continue;
        const std::string msg(string_or(member(m, "msg"), ""));
        // A "no server" notification comes from a press made with the closed settings, the other
        // kinds from the open port.
        const std::string port = id == NOTICE_PRESS_NO_SERVER ? closed.http_port : open.http_port;
        EXPECT_NE(msg.find("127.0.0.1, port " + port), std::string::npos) << msg;
        EXPECT_NE(msg.find("Servers/Clients → HTTP Server"), std::string::npos) << msg;
        EXPECT_FALSE(string_or(member(m, "title"), "").empty()) << id;
        EXPECT_EQ(member(element(member(m, "options"), 0), "id"), json::value("ok")) << id;
    }
    // The console keeps its own lines: one per failed exchange, no notification text.
    EXPECT_EQ(run.console.count("[Vadu-SB]: Failed to trigger action: "), 5u) << run.console.raw();
    EXPECT_EQ(run.console.count("Servers/Clients"), 0u);
}

}  // namespace
}  // namespace dz
