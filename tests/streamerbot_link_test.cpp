// The Streamer.bot link against the stand-in Streamer.bot on 127.0.0.1:
// connecting, the opening requests, losing and regaining the connection, the
// countdowns, restarts and the messages in between.

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "support/numbered.hpp"
#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/globals.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "streamerbot/link/link_lifecycle.hpp"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::fixture;
using sbtest::FAILED_LINE;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeBehaviour;
using standin::FakeRecord;
using standin::FakeStreamerbot;

const std::string SUBSCRIBE = to_compact(make_subscription_request());
const std::string GET_ACTIONS = to_compact(make_actions_request());
// Both the reference for equality checks and the threshold for waiting: tests first wait until a
// connection has recorded at least this many texts, then compare the whole list, so content and
// order are checked together.
const std::vector<std::string> OPENING = sbtest::opening_requests();
const std::string CONNECTED_LINE = "[Vadu-SB]: Connected to Streamer.Bot ✅\n";
const std::string LOST_LINE = "[Vadu-SB]: Connection with Streamer.Bot lost ⚠️\n";
FakeStreamerbot::Options with_actions(std::vector<std::string> names, bool answer = true) {
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions(names);
    options.behaviour.answer_requests = answer;
    return options;
}

// Only the real length of one countdown step changes here; the number of seconds shown still comes
// from the delay in the settings. With a delay of 2 and the default step, the link prints "2
// seconds" and "1 seconds" but waits about 40 ms in all.
LinkTiming quick(std::chrono::milliseconds step = 20ms) {
    LinkTiming t = sbtest::quick_timing();
    t.countdown_step = step;
    return t;
}

// Compares the whole serialized message, so a differing value, an extra key or a list in another
// order is no match. The expected text must therefore be written exactly as to_compact renders it.
bool has_choice_update(const std::vector<json::value>& messages, const std::string& compact) {
    for (const auto& m : messages)
        if (to_compact(m) == compact) return true;
    return false;
}

// The connection states and notifications the link put, in order: the
// state's value, or "notice <id>".
std::vector<std::string> feedback(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        // Messages of other kinds, such as choice lists, are skipped, so they can arrive anywhere
        // without disturbing the sequence. The "?" fallback keeps a malformed entry visible as a
        // mismatch instead of dropping it.
        if (string_or(member(m, "id"), "") == CONNECTION_STATE_ID)
            out.emplace_back(string_or(member(m, "value"), "?"));
        else if (string_or(member(m, "type"), "") == "showNotification")
            out.push_back("notice " + std::string(string_or(member(m, "notificationId"), "?")));
    }
    return out;
}

// The system's wording for a refused connection differs between platforms, so the expected text is
// taken from the same error code at run time rather than written out.
std::string refused_text() {
    return boost::system::error_code(boost::asio::error::connection_refused).message();
}

// Uses a retry delay of 0, so each dropped connection is replaced at once and three connections
// fit into a short test.
TEST(StreamerbotLink, OpeningRequestsAtEveryConnectionAndTheActionList) {
    FakeStreamerbot sb(with_actions({"Be Right Back", "Hydrate"}));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());

    const std::string choice = R"({"id":"actionList","type":"choiceUpdate","value":["Be Right Back","Hydrate"]})";
    ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return has_choice_update(m, choice); }));
    // The action list in the outbox proves only that the actions request was answered; later
    // opening requests may still be on their way, so their arrival is awaited separately.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= OPENING.size(); }));
    EXPECT_EQ(sb.record().texts_of(1), OPENING);
    ASSERT_TRUE(run.console.wait_for("[Vadu-SB]: YouTube Events subscribed to: [\n  \"Message\",\n"));
    EXPECT_TRUE(run.console.wait_for("[Vadu-SB]: There are 2 actions\n[Vadu-SB]: Got [2/2] actions ✅\n"));
    // Application events do refresh the action list, as a later test shows, but the console must
    // not mention them.
    EXPECT_EQ(run.console.count("Application"), 0u);

    // Every new connection sends them all again, in the same order.
    for (int connection = 2; connection <= 3; ++connection) {
        sb.drop_clients();
        ASSERT_TRUE(
            sb.wait_until([&](const FakeRecord& r) { return r.texts_of(connection).size() >= OPENING.size(); }));
        EXPECT_EQ(sb.record().texts_of(connection), OPENING);
    }
    // Three connections with two drops between them give five states. Waiting for five also
    // guarantees that the range taken from states.begin() below stays within the vector.
    ASSERT_TRUE(run.wait_states(5));
    const auto states = run.connection_states();
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 5),
              (std::vector<std::string>{"Connected", "Disconnected", "Connected", "Disconnected", "Connected"}));
}

// Checks the exact bytes of two complete failed rounds for delays of 0, 1 and 2. A delay of 0
// prints no countdown at all, not even its closing text.
TEST(StreamerbotLink, FailedAttemptsAndRetryCountdownBytes) {
    const std::string refused = "[Vadu-SB]: " + refused_text() + "\n";
    struct Case {
        std::uint64_t delay;
        std::string countdown;
    };
    // A delay of N gives N countdown texts, each starting with a carriage return so that it
    // overwrites the one before, and then a closing text that ends the line. Here the closing text
    // is longer than the countdown text, so it needs no padding to cover it.
    const Case cases[] = {
        {0, ""},
        {1, "\r[Vadu-SB]: Retrying in 1 seconds... \r[Vadu-SB]: Trying to connect with Streamer.Bot...\n"},
        {2, "\r[Vadu-SB]: Retrying in 2 seconds... \r[Vadu-SB]: Retrying in 1 seconds... "
            "\r[Vadu-SB]: Trying to connect with Streamer.Bot...\n"},
    };
    for (const auto& c : cases) {
        LinkRun run(settings_for(sbtest::unused_port(), sbtest::unused_port(), c.delay), quick());
        // The third failure line can appear only after the first two rounds have been printed in
        // full, so the comparison below never sees a half-written round.
        ASSERT_TRUE(run.console.wait_for(FAILED_LINE, 3)) << "delay " << c.delay;
        const std::string one = FAILED_LINE + refused + c.countdown;
        // Only the first two rounds are compared, because the link keeps retrying and may have
        // printed more by the time the console is read.
        EXPECT_EQ(run.console.raw().substr(0, 2 * one.size()), one + one) << "delay " << c.delay;
    }
}

// Covers an orderly close by the server: the stream's end, the close code, the lost line, the
// countdown and the reconnection must appear in exactly this order, with nothing in between.
TEST(StreamerbotLink, StreamEndingCountsDownAndReconnects) {
    struct Case {
        std::uint64_t delay;
        std::string countdown;
    };
    // The closing text is shorter than the countdown text it overwrites, so it carries trailing
    // blanks; without them the end of "in 1 seconds... " would stay visible on the line.
    const Case cases[] = {
        {0, ""},
        {1, "\r[Vadu-SB]: Attempting to reconnect in 1 seconds... "
            "\r[Vadu-SB]: Attempting to reconnect...               \n"},
        {2, "\r[Vadu-SB]: Attempting to reconnect in 2 seconds... \r[Vadu-SB]: Attempting to reconnect in 1 seconds... "
            "\r[Vadu-SB]: Attempting to reconnect...               \n"},
    };
    for (const auto& c : cases) {
        FakeStreamerbot sb(with_actions({}, /*answer=*/false));
        LinkRun run(settings_for(sb.ws_port(), sb.http_port(), c.delay), quick());
        // All opening requests must have arrived before the close. Otherwise a request still being
        // sent could fail and add a send error to the console, which is compared whole below.
        ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= OPENING.size(); }));
        sb.close_clients();  // a closing handshake (code 1000, no reason): the stream ends
        ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE, 2)) << "delay " << c.delay;
        EXPECT_EQ(run.console.raw(), CONNECTED_LINE + "[Vadu-SB]: WebSocket stream ended ⚠️\n" +
                                         "[Vadu-SB]: Streamer.Bot closed the connection with code 1000\n" + LOST_LINE +
                                         c.countdown + CONNECTED_LINE)
            << "delay " << c.delay;
        // The state is put after its console line, so seeing the second connected line does not
        // yet mean that the third state has arrived.
        ASSERT_TRUE(run.wait_states(3));
        EXPECT_EQ(run.connection_states(), (std::vector<std::string>{"Connected", "Disconnected", "Connected"}));
    }
}

// Covers a connection cut at the TCP level. It differs from an orderly close only in the first
// line, which reports a receive error in place of the stream's end and its close code.
TEST(StreamerbotLink, StreamErrorCountsDownAndReconnects) {
    FakeStreamerbot sb(with_actions({}, false));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), quick());
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= OPENING.size(); }));
    sb.drop_clients();  // TCP closed without a closing handshake
    ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE, 2));
    const std::string raw = run.console.raw();
    const std::string error_prefix = CONNECTED_LINE + "[Vadu-SB]: Error receiving message: ";
    ASSERT_EQ(raw.substr(0, error_prefix.size()), error_prefix) << raw;
    // The error's wording depends on the platform, so the test only requires that some text
    // follows the prefix. Everything after that line is again compared exactly.
    const auto line_end = raw.find('\n', error_prefix.size());
    EXPECT_GT(line_end, error_prefix.size()) << "the error's description follows";
    EXPECT_EQ(raw.substr(line_end + 1), LOST_LINE +
                                            "\r[Vadu-SB]: Attempting to reconnect in 1 seconds... "
                                            "\r[Vadu-SB]: Attempting to reconnect...               \n" +
                                            CONNECTED_LINE);
    // Exactly two connections: the lost one and its single replacement.
    EXPECT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.connections == 2; }));
}

// The link's settings stay the same throughout, so it must find the restarted server at the same
// address by its own retries.
TEST(StreamerbotLink, ServerStoppedAndStartedAgain) {
    FakeStreamerbot sb(with_actions({"A"}));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), quick());
    ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE));
    sb.stop_websocket();
    // Waiting for a second failure shows that the link keeps trying while nothing listens, rather
    // than giving up after the first refusal.
    ASSERT_TRUE(run.console.wait_for(FAILED_LINE, 2));
    sb.start_websocket();
    ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE, 2));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(2).size() >= OPENING.size(); }));
    EXPECT_EQ(sb.record().texts_of(2), OPENING);
    // The state is put before the requests go out, but reaches the outbox's reader on its own time.
    ASSERT_TRUE(run.wait_outbox([](const auto& m) {
        const auto seen = feedback(m);
        return seen.size() >= 4 && seen.back() == "Connected";
    }));
    const auto states = run.connection_states();
    // How many attempts fail before the server listens again depends on timing, so only the first
    // and last states are fixed, along with a minimum number.
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ(states.front(), "Connected");
    EXPECT_EQ(states.back(), "Connected");
}

// Runs two outages. Each must bring exactly one notification, so the second round also shows that
// a successful connection makes the link ready to notify again.
TEST(StreamerbotLink, UnreachableStreamerbotIsNotifiedOnceUntilItConnectsAgain) {
    FakeStreamerbot sb(with_actions({}));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), quick());
    ASSERT_TRUE(run.wait_states(1));
    std::vector<std::string> expected{"Connected"};
    for (int round = 1; round <= 2; ++round) {
        sb.stop_websocket();
        // The lost connection, then five failed attempts.
        ASSERT_TRUE(run.wait_states(run.connection_states().size() + 6)) << "round " << round;
        sb.start_websocket();
        // Before the restart the newest entry comes from a failed attempt, so a trailing
        // "Connected" can only be the new connection. The list is never empty here, because the
        // first state was awaited above.
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return feedback(m).back() == "Connected"; }));
        // The notification must stand between the third and fourth "Disconnected" of an outage,
        // neither at the first loss nor repeated later.
        for (const char* step : {"Disconnected", "Disconnected", "Disconnected",
                                 "notice didedudozev.websocket.unreachable", "Disconnected"})
            expected.emplace_back(step);
        // Attempts fail until the server listens again: only their number varies.
        const auto seen = feedback(run.outbox());
        // Fills in the attempts beyond the fixed part. In round 1 the fixed part ends at 6
        // entries; if 9 were seen, indexes 6 and 7 add two "Disconnected" and the line below adds
        // the final "Connected". Since only "Disconnected" is filled in, a second notification in
        // the same outage would break the comparison.
        for (std::size_t i = expected.size(); i + 1 < seen.size(); ++i) expected.emplace_back("Disconnected");
        expected.emplace_back("Connected");
        EXPECT_EQ(seen, expected) << "round " << round;
    }
    for (const auto& m : run.outbox()) {
        if (string_or(member(m, "type"), "") != "showNotification") continue;
        // The user has to act on this message, so it must name the address and port that were
        // tried and the place in the server's menus where the WebSocket server is set up.
        const std::string msg(string_or(member(m, "msg"), ""));
        EXPECT_NE(msg.find("127.0.0.1, port " + std::to_string(sb.ws_port())), std::string::npos) << msg;
        EXPECT_NE(msg.find("Servers/Clients → WebSocket Server"), std::string::npos) << msg;
    }
    // No console line of its own.
    EXPECT_EQ(run.console.count("WebSocket Server"), 0u);
}

// The TCP connection succeeds here but the WebSocket upgrade is turned down. The link must treat
// that like a refused connection: failure line, description, countdown and another attempt.
TEST(StreamerbotLink, RefusedHandshakeIsAFailedAttempt) {
    FakeStreamerbot::Options options = with_actions({});
    options.behaviour.refuse_handshake = true;
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), quick());
    // This text closes the first countdown, so the failure line and its description before it are
    // complete when the console is read.
    ASSERT_TRUE(run.console.wait_for("Trying to connect with Streamer.Bot...\n"));
    const std::string raw = run.console.raw();
    ASSERT_EQ(raw.substr(0, FAILED_LINE.size()), FAILED_LINE) << raw;
    const auto description_end = raw.find('\n', FAILED_LINE.size());
    const std::string description = raw.substr(FAILED_LINE.size(), description_end - FAILED_LINE.size());
    // A bare prefix would mean that the error had no description.
    EXPECT_NE(description, "[Vadu-SB]: ");
    EXPECT_NE(description.find("declined"), std::string::npos) << description;
    EXPECT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.refused >= 1; }));
    EXPECT_EQ(sb.record().connections, 0);

    // The behaviour is read, changed and set again while the server runs, so the other options
    // keep their values and the link's next attempt is accepted.
    FakeBehaviour b = sb.behaviour();
    b.refuse_handshake = false;
    sb.set_behaviour(b);
    ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE));
    ASSERT_TRUE(run.wait_states(2));
    EXPECT_EQ(run.connection_states().back(), "Connected");
}

// The server accepts the TCP connection but never answers the upgrade request. Only the connect
// timeout can end such an attempt; without it the link would wait forever and never retry.
TEST(StreamerbotLink, UnansweredHandshakeIsBounded) {
    FakeStreamerbot::Options options = with_actions({});
    options.behaviour.stall_handshake = true;
    FakeStreamerbot sb(options);
    LinkTiming t = quick();
    t.connect_timeout = 200ms;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), t);
    // The second failure shows that the link goes on after a timeout, and guarantees that the
    // first failure's description line is complete.
    ASSERT_TRUE(run.console.wait_for(FAILED_LINE, 2));
    const std::string raw = run.console.raw();
    const auto description_end = raw.find('\n', FAILED_LINE.size());
    const std::string description = raw.substr(FAILED_LINE.size(), description_end - FAILED_LINE.size());
    EXPECT_NE(description.find("timeout"), std::string::npos) << description;
    EXPECT_EQ(raw.substr(0, FAILED_LINE.size()), FAILED_LINE);
}

// The address is built by joining host, port and endpoint as plain text, so a bad setting shows up
// as an invalid URL. It is reported as a failed attempt, with the full address quoted.
TEST(StreamerbotLink, UnparsableAddressNeverReachesTheNetwork) {
    FakeStreamerbot sb(with_actions({}));
    struct Case {
        std::string port;
        std::string endpoint;
    };
    const Case cases[] = {
        {std::to_string(sb.ws_port()) + " ", "/"},  // a space: not a URL
        {std::to_string(sb.ws_port()), "ws"},      // ws://127.0.0.1:NNNNws
    };
    for (const auto& c : cases) {
        // The numeric part of the port belongs to a running server, so a link that trimmed or
        // repaired the address would reach it and show up in the counters checked below.
        PluginSettings s = settings_for(sb.ws_port(), sb.http_port(), 0);
        s.websocket_port = c.port;
        s.websocket_endpoint = c.endpoint;
        LinkRun run(s, quick());
        ASSERT_TRUE(run.console.wait_for(FAILED_LINE, 2)) << run.console.raw().substr(0, 500);
        EXPECT_NE(run.console.raw().find(FAILED_LINE + "[Vadu-SB]: invalid URL \"ws://127.0.0.1:" + c.port + c.endpoint +
                                         "\": "),
                  std::string::npos)
            << run.console.raw().substr(0, 300);
        const FakeRecord r = sb.record();
        // Refused handshakes are added in, so the check covers an attempt that reached the server
        // without becoming a connection.
        EXPECT_EQ(r.connections + r.refused, 0);
    }
}

// A restart the user asked for is no failure: the link closes the old connection and opens the new
// one without the lost line and without the retry delay, although the states still pass through
// "Disconnected".
TEST(StreamerbotLink, NewSettingsRestartAtOnceWithoutLostLineOrCountdown) {
    FakeStreamerbot first(with_actions({"one"}));
    FakeStreamerbot second(with_actions({"two"}));
    // A long delay: a countdown here would stall the test.
    LinkRun run(settings_for(first.ws_port(), first.http_port(), 3600), quick(1s));
    ASSERT_TRUE(run.console.wait_for("Got [1/1] actions"));

    // The notification carries no values, so the new settings must be stored before it is given;
    // the link would otherwise restart with the old address.
    set_settings(settings_for(second.ws_port(), second.http_port(), 3600));
    run.notify_settings();
    ASSERT_TRUE(second.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= OPENING.size(); }))
        << run.console.raw();
    EXPECT_EQ(second.record().texts_of(1), OPENING);
    // The first server must see its client leave; the link may not keep the old connection open
    // beside the new one.
    ASSERT_TRUE(first.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }));
    ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE, 2));

    const std::string raw = run.console.raw();
    EXPECT_NE(raw.find("[Vadu-SB]: New configuration received!\n[Vadu-SB]: Restarting Streamer.Bot client...\n" +
                       CONNECTED_LINE),
              std::string::npos)
        << raw;
    EXPECT_EQ(raw.find("lost"), std::string::npos);
    // Each countdown text begins with a carriage return, so finding none proves that no countdown
    // was started.
    EXPECT_EQ(raw.find('\r'), std::string::npos);
    ASSERT_TRUE(run.wait_states(3));
    EXPECT_EQ(run.connection_states(), (std::vector<std::string>{"Connected", "Disconnected", "Connected"}));
    EXPECT_EQ(first.record().connections, 1);
}

// Here the settings change while the link waits between attempts instead of while it is connected.
// Waiting for the first countdown text makes sure that the notification arrives during that wait.
TEST(StreamerbotLink, NewSettingsWhileUnreachableEndTheCountdownAndAreTakenAtOnce) {
    FakeStreamerbot sb(with_actions({"A"}));
    // A long delay: only the new settings can end this countdown in time.
    LinkRun run(settings_for(sbtest::unused_port(), sb.http_port(), 3600), quick(10s));
    ASSERT_TRUE(run.console.wait_for("Retrying in 3600 seconds... "));

    set_settings(settings_for(sb.ws_port(), sb.http_port(), 3600));
    run.notify_settings();
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= OPENING.size(); }))
        << run.console.raw();
    ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE));
    // The countdown's line is closed before the settings' lines, and the
    // closing text says what follows.
    EXPECT_TRUE(run.console.contains(
        "\r[Vadu-SB]: Retrying in 3600 seconds... \n"
        "[Vadu-SB]: New configuration received!\n[Vadu-SB]: Restarting Streamer.Bot client...\n"
        "\r[Vadu-SB]: Trying to connect with Streamer.Bot...\n" +
        CONNECTED_LINE))
        << run.console.raw();
    EXPECT_EQ(sb.record().texts_of(1), OPENING);
    EXPECT_EQ(sb.record().connections, 1);
    ASSERT_TRUE(run.wait_states(2));  // the console line comes before the state is put
    EXPECT_EQ(run.connection_states(), (std::vector<std::string>{"Disconnected", "Connected"}));
}

// The group list comes with every action list; a group picked in a button
// gets that button its group's actions (and no other button).
TEST(StreamerbotLink, GroupListsFollowTheActionsAndEachButtonGetsItsGroupsActions) {
    // An action with an empty group is listed under "(no group)", which comes first in the group
    // list although its only action is last here. "Scenes" appears once for its two actions.
    FakeStreamerbot::Options options;
    options.behaviour.actions = json::array{json::object{{"name", "Intro"}, {"group", "Scenes"}},
                                            json::object{{"name", "BRB"}, {"group", "Scenes"}},
                                            json::object{{"name", "Hydrate"}, {"group", ""}}};
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());
    ASSERT_TRUE(run.wait_outbox([](const auto& m) {
        return has_choice_update(m, R"j({"id":"didedudozev_group_group","type":"choiceUpdate","value":["(no group)","Scenes"]})j");
    }));
    // Builds the message for a changed list choice in a button. The instanceId tells the buttons
    // apart, and the link must repeat it in its answer so that only that button's action list
    // changes.
    auto pick = [&](const std::string& instance, const std::string& group) {
        run.press(json::object{{"actionId", "didedudozev_group"}, {"instanceId", json::string(instance)},
                               {"listId", "didedudozev_group_group"}, {"pluginId", "Vadu_DidedudoZev"},
                               {"type", "listChange"}, {"value", json::string(group)}});
    };
    pick("btn-1", "Scenes");
    pick("btn-2", "(no group)");
    // No action belongs to this group. The button must still get an answer, an empty list, so that
    // it does not go on offering the actions of an earlier choice.
    pick("btn-3", "Gone");
    const std::string lists[] = {
        R"({"id":"didedudozev_group_action","instanceId":"btn-1","type":"choiceUpdate","value":["Intro","BRB"]})",
        R"({"id":"didedudozev_group_action","instanceId":"btn-2","type":"choiceUpdate","value":["Hydrate"]})",
        R"({"id":"didedudozev_group_action","instanceId":"btn-3","type":"choiceUpdate","value":[]})",
    };
    // The picks are answered in the order they were made, so once the third list is there the
    // first two must be there as well.
    ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return has_choice_update(m, lists[2]); }));
    for (const std::string& list : lists) EXPECT_TRUE(has_choice_update(run.outbox(), list)) << list;
}

TEST(StreamerbotLink, ApplicationEventRefreshesTheActionList) {
    FakeStreamerbot sb(with_actions({"old"}));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());
    // The old list has to arrive before the behaviour changes; otherwise the opening request
    // itself might fetch the new actions and the event would prove nothing.
    ASSERT_TRUE(run.wait_outbox([](const auto& m) {
        return has_choice_update(m, R"({"id":"actionList","type":"choiceUpdate","value":["old"]})");
    }));
    FakeBehaviour b = sb.behaviour();
    b.actions = standin::make_actions({"old", "new"});
    sb.set_behaviour(b);
    sb.send_text(fixture("streamerbot/Application.ActionAdded.v2.json"));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= OPENING.size() + 1; }));
    // Index OPENING.size() is the first text after the opening ones. The event leads to a fresh
    // request for the actions, and the list is then updated from the answer to it.
    EXPECT_EQ(sb.record().texts_of(1).at(OPENING.size()), GET_ACTIONS);
    EXPECT_TRUE(run.wait_outbox([](const auto& m) {
        return has_choice_update(m, R"({"id":"actionList","type":"choiceUpdate","value":["old","new"]})");
    }));
}

TEST(StreamerbotLink, BadTextMessagesAreLoggedAndTheConnectionGoesOn) {
    FakeStreamerbot sb(with_actions({"A"}));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());
    ASSERT_TRUE(run.console.wait_for("Got [1/1] actions"));
    // The brackets balance, so only the depth of 129 levels makes this text fail to parse. The
    // next message fails because it is not JSON at all.
    sb.send_text(std::string(129, '[') + std::string(129, ']'));
    sb.send_text("this is not JSON");
    // A valid message sent last on the same connection: once its list arrives, both bad ones have
    // been read, so the count of two below is final.
    sb.send_text(R"({"id":"Actions Request","count":1,"actions":[{"name":"after"}]})");
    ASSERT_TRUE(run.wait_outbox([](const auto& m) {
        return has_choice_update(m, R"({"id":"actionList","type":"choiceUpdate","value":["after"]})");
    }));
    EXPECT_EQ(run.console.count("[Vadu-SB]: Failed to parse JSON from Streamer.Bot\n"), 2u);
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
}

TEST(StreamerbotLink, BinaryMessagesAreDropped) {
    FakeStreamerbot sb(with_actions({"A"}));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick(), /*verbose=*/true);
    ASSERT_TRUE(run.wait_outbox([](const auto& m) {
        return has_choice_update(m, R"({"id":"actionList","type":"choiceUpdate","value":["A"]})");
    }));
    // The opening answers are all read: the broadcaster's comes last.
    ASSERT_TRUE(run.wait_outbox([](const auto& m) {
        for (const auto& message : m)
            if (string_or(member(message, "id"), "") == "didedudozev_kick_connected") return true;
        return false;
    }));
    // Marks where the console and the outbox stand before the two messages are sent. Any opening
    // answer still unread at this point would be mistaken for output of the test messages.
    const std::string before = run.console.raw();
    const std::size_t messages_before = run.outbox().size();
    // The content would be a valid action list as text, so only the binary frame type can cause it
    // to be dropped. It goes out first, so the answer to the text message shows that it has
    // already been passed over.
    sb.send_binary(R"({"id":"Actions Request","count":1,"actions":[{"name":"binary"}]})");
    sb.send_text(R"({"id":"Actions Request","count":1,"actions":[{"name":"text"}]})");
    ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return m.size() >= messages_before + 2; }));
    // Only the text message was read: its verbose dump and count lines, nothing for the binary one.
    EXPECT_EQ(run.console.raw().substr(before.size()),
              "[Vadu-SB]: {\n  \"actions\": [\n    {\n      \"name\": \"text\"\n    }\n  ],\n  \"count\": 1,\n"
              "  \"id\": \"Actions Request\"\n}\n[Vadu-SB]: There are 1 actions\n[Vadu-SB]: Got [1/1] actions ✅\n");
    const auto all = run.outbox();
    ASSERT_EQ(all.size(), messages_before + 2);  // the action list and the group list
    EXPECT_EQ(to_compact(all[messages_before]), R"({"id":"actionList","type":"choiceUpdate","value":["text"]})");
}

// The server resets each connection right after the handshake. A failed send must then lead into
// the same path as any other lost connection, and the link must try again.
TEST(StreamerbotLink, FailedOpeningSendEndsTheConnectionNotTheTask) {
    FakeStreamerbot::Options options = with_actions({});
    options.behaviour.reset_after_handshake = true;
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());
    // The reset reaches the link either while it sends its opening requests or
    // while it reads; wait until a send has met it.
    ASSERT_TRUE(run.console.wait_for("[Vadu-SB]: Failed to send ", 1, 20s)) << run.console.raw().substr(0, 600);
    // A second failed send can only come from a later connection, so the lost line and the next
    // connected line that follow the first failure are already printed.
    ASSERT_TRUE(run.console.wait_for("[Vadu-SB]: Failed to send ", 2, 20s));
    const std::string raw = run.console.raw();
    const auto at = raw.find("[Vadu-SB]: Failed to send ");
    const auto line_end = raw.find('\n', at);
    const std::string line = raw.substr(at, line_end - at);
    EXPECT_TRUE(line.rfind("[Vadu-SB]: Failed to send to Streamer.Bot: ", 0) == 0) << line;
    // Then the lost-connection path, and the next attempt.
    EXPECT_EQ(raw.substr(line_end + 1, LOST_LINE.size() + CONNECTED_LINE.size()), LOST_LINE + CONNECTED_LINE);
    const auto states = run.connection_states();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], "Connected");
    EXPECT_EQ(states[1], "Disconnected");
}

// Touch Portal is done (the queue closed): what waited in it is still sent,
// then the link ends by itself, its connection with it.
TEST(StreamerbotLink, ClosedEnvelopeQueueEndsTheTaskOnceWhatWaitedIsSent) {
    FakeStreamerbot sb(with_actions({"Numbered"}));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());
    ASSERT_TRUE(run.console.wait_for("Got [1/1] actions"));
    std::vector<json::value> presses;
    for (long n = 0; n < 30; ++n) presses.push_back(testing::numbered_press(n));
    // The queue is closed right behind the 30 presses, so many of them may still be waiting when
    // the link learns that it is closed.
    run.press_and_close(presses);
    ASSERT_TRUE(run.wait_finished());
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }));
    // The recorded texts also hold the opening requests, so the press numbers are picked out
    // first. They must run from 0 to 29 without a gap, a repeat or a change of order.
    EXPECT_TRUE(testing::consecutive(testing::websocket_press_numbers(sb.record().texts_of(1)), 0, 30));
    EXPECT_EQ(sb.record().connections, 1);
}

TEST(StreamerbotLink, ClosedOutboxEndsTheTask) {
    FakeStreamerbot sb(with_actions({}, false));
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), quick());
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= OPENING.size(); }));
    // The outbox must be closed before the connection is dropped; in the other order the
    // "Disconnected" state could still be delivered and the link would go on to reconnect.
    run.close_outbox();
    sb.drop_clients();  // the link's next put ("Disconnected") finds the outbox closed
    ASSERT_TRUE(run.wait_finished());
    // The task ended at that put: what it would have done next (the lost
    // line, then the next attempt) was never done.
    EXPECT_FALSE(run.console.contains(LOST_LINE)) << run.console.raw();
    EXPECT_EQ(sb.record().connections, 1) << "no further attempt";
}

}  // namespace
}  // namespace dz
