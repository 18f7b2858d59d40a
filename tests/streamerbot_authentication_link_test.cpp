// The Streamer.bot link against a stand-in Streamer.bot that greets with a
// Hello, with or without a challenge: the version state, authenticating before
// the opening requests, and what happens when it fails.

#include "streamerbot_harness.hpp"
#include "streamerbot/link/notices.hpp"
#include "streamerbot/protocol/globals.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "streamerbot/link/link_lifecycle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::fixture;
using sbtest::LinkRun;
using standin::FakeRecord;
using standin::FakeStreamerbot;

const std::string SUBSCRIBE = to_compact(make_subscription_request());
const std::string GET_ACTIONS = to_compact(make_actions_request());
const std::vector<std::string> OPENING = sbtest::opening_requests();
// texts_of(1) holds what the first connection received. `before` counts texts expected ahead of
// the opening requests, such as 1 for an Authenticate. The test is >= so that an extra text ends
// the wait and shows up in the exact comparison that follows.
bool opened_fully(const FakeRecord& r, std::size_t before = 0) { return r.texts_of(1).size() >= before + OPENING.size(); }
// `first` is taken by value and extended, so the caller's list and OPENING stay unchanged.
std::vector<std::string> after(std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}
// For the stand-in's salt and challenge, computed with Python's hashlib.
const std::string RIGHT_VALUE = "a1V8rvgpFvZWHwodKQ8tfCZhD29ViUTr95bTtZyNGUM=";  // "hunter2"
const std::string WRONG_VALUE = "asP50A6svdzS2c/gm8vGrUisD7UQi8n95W5Ab89/3V8=";  // "hunter3"
// The value is pasted in unescaped, which works because Base64 text has no quote or backslash. The
// keys are in byte order, as the link's compact writer puts them.
std::string authenticate(const std::string& value) {
    return R"({"authentication":")" + value + R"(","id":"Authenticate Request","request":"Authenticate"})";
}
const std::string CONNECTED_LINE = "[Vadu-SB]: Connected to Streamer.Bot ✅\n";
// Each \r returns to the start of the console line, and the trailing spaces of the last text cover
// what is left of the longer countdown text. The 1 goes with the delay that settings_for passes.
const std::string LOST_AND_RECONNECT = "[Vadu-SB]: Connection with Streamer.Bot lost ⚠️\n"
                                       "\r[Vadu-SB]: Attempting to reconnect in 1 seconds... "
                                       "\r[Vadu-SB]: Attempting to reconnect...               \n";
const std::string VERSION_UPDATE = R"({"id":"didedudozev_streamerbot_version","type":"stateUpdate","value":"0.2.5"})";
const std::string ACTION_LIST = R"({"id":"actionList","type":"choiceUpdate","value":["A"]})";

// An empty password gives a Hello without a challenge. With enforce false the challenge is still
// sent, but requests are answered without authentication. The single action "A" is what makes
// ACTION_LIST the expected update.
FakeStreamerbot::Options server(std::string password, bool send_hello = true, bool answer = true,
                                bool enforce = true) {
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"A"});
    options.behaviour.password = std::move(password);
    options.behaviour.send_hello = send_hello;
    options.behaviour.answer_requests = answer;
    options.behaviour.enforce_authentication = enforce;
    return options;
}

// The notifications the link put, by id, in order.
std::vector<std::string> notices(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (string_or(member(m, "type"), "") == "showNotification")
            out.emplace_back(string_or(member(m, "notificationId"), "?"));
    return out;
}

// This is the password on the plug-in's side. The server has its own from server(), so a test can
// make the two differ or leave either empty.
PluginSettings settings_for(const FakeStreamerbot& sb, std::string password) {
    PluginSettings s = sbtest::settings_for(sb.ws_port(), sb.http_port(), 1);
    s.password = std::move(password);
    return s;
}

// The countdown step is cut to 20ms so that a reconnect takes little time while the console still
// says "1 seconds". A limit of 1h effectively rules a timeout out: if the link needed it to go on,
// the test's own wait would fail first.
LinkTiming timing(std::chrono::milliseconds hello, std::chrono::milliseconds answer) {
    LinkTiming t;
    t.countdown_step = 20ms;
    t.connect_timeout = 2s;
    t.hello_timeout = hello;
    t.authentication_timeout = answer;
    return t;
}

std::vector<std::string> compact(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(to_compact(m));
    return out;
}

// Compares the whole compact text, so a message with one more key or another value does not match.
bool has(const std::vector<json::value>& messages, const std::string& text) {
    for (const auto& m : messages)
        if (to_compact(m) == text) return true;
    return false;
}

// Keeps order and repeats, so callers can check both the sequence and the number of updates. A
// missing or non-text value becomes "?".
std::vector<std::string> values_of(const std::vector<json::value>& messages, std::string_view id) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (string_or(member(m, "id"), "") == id) out.emplace_back(string_or(member(m, "value"), "?"));
    return out;
}

// Authentication ticked in Streamer.bot but not enforced: the Hello carries a
// challenge, yet Subscribe, GetActions and GetGlobals are answered without a
// password. With none set, the link goes on as without authentication.
TEST(StreamerbotLinkAuthentication, ChallengeWithoutPasswordGoesOnWhenRequestsAreAnswered) {
    FakeStreamerbot sb(server("hunter2", true, true, /*enforce=*/false));
    LinkRun run(settings_for(sb, ""), timing(1h, 1h));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, ACTION_LIST); })) << run.console.raw();
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return opened_fully(r); }));
    EXPECT_EQ(sb.record().texts_of(1), OPENING);
    // An event sent after the opening shows that the link is really in use, not merely connected.
    sb.send_text(fixture("streamerbot/Twitch.Follow.v2.json"));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return !values_of(m, "twitch_last_follow").empty(); }));
    // The first letter is left out so that "Authenticated" and "authentication" both count.
    EXPECT_EQ(run.console.count("uthenticat"), 0u) << run.console.raw();
    EXPECT_EQ(run.console.count("password"), 0u) << run.console.raw();
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
    // One connection means that the link got here without dropping and reconnecting.
    EXPECT_EQ(sb.record().connections, 1);
    EXPECT_EQ(notices(run.outbox()), std::vector<std::string>{});
}

TEST(StreamerbotLinkAuthentication, GreetingWithoutChallenge) {
    struct Case {
        const char* name;
        bool send_hello;
        std::string password;
    };
    const Case cases[] = {
        {"current server, no password", true, ""},
        {"current server, password set", true, "hunter2"},
        {"older server, password set", false, "hunter2"},
    };
    for (const auto& c : cases) {
        FakeStreamerbot sb(server("", c.send_hello));
        // With a Hello coming, a bound of an hour shows that the link goes on
        // when it comes; without one, the bound is what ends the wait.
        LinkRun run(settings_for(sb, c.password), timing(c.send_hello ? 1h : 100ms, 1h));
        ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, ACTION_LIST); })) << c.name;
        ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return opened_fully(r); })) << c.name;
        EXPECT_EQ(sb.record().texts_of(1), OPENING) << c.name;
        // The version is known only from the Hello, so the older server's case expects no version
        // update at all, rather than an empty one.
        EXPECT_EQ(values_of(run.outbox(), "didedudozev_streamerbot_version"),
                  c.send_hello ? std::vector<std::string>{"0.2.5"} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(run.console.count("Unkown"), 0u) << c.name;
        EXPECT_EQ(run.console.count("uthenticat"), 0u) << c.name;
    }
}

TEST(StreamerbotLinkAuthentication, MessagesBeforeTheOpeningRequestsAreHandledAfterThemInOrder) {
    FakeStreamerbot sb(server("", /*send_hello=*/false));
    // The full second leaves time to send both events while the link is still waiting.
    LinkRun run(settings_for(sb, "hunter2"), timing(1s, 1h));  // waits for a Hello that never comes
    // The events need an open connection to travel on, so they are sent only once the server has
    // counted one.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.connections == 1; }));
    std::string second = fixture("streamerbot/Twitch.Follow.v2.json");
    // 12 is the length of "PixelPenguin", so the whole name is replaced. The fixture must contain
    // it: otherwise find gives npos and replace throws.
    second.replace(second.find("PixelPenguin"), 12, "SecondFollow");
    sb.send_text(fixture("streamerbot/Twitch.Follow.v2.json"));
    sb.send_text(second);
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return values_of(m, "twitch_last_follow").size() >= 2; }));
    // Different names make the order visible; two equal events would pass even if swapped.
    EXPECT_EQ(values_of(run.outbox(), "twitch_last_follow"), (std::vector<std::string>{"PixelPenguin", "SecondFollow"}));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, ACTION_LIST); }));
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return opened_fully(r); }));
    EXPECT_EQ(sb.record().texts_of(1), OPENING);
}

TEST(StreamerbotLinkAuthentication, RightPasswordAuthenticatesBeforeTheOpeningRequests) {
    FakeStreamerbot sb(server("hunter2"));
    LinkRun run(settings_for(sb, "hunter2"), timing(1h, 1h));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, ACTION_LIST); }));
    // The 1 allows for the Authenticate text, so the wait ends only when the opening requests
    // after it have arrived too.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return opened_fully(r, 1); }));
    EXPECT_EQ(sb.record().texts_of(1), after({authenticate(RIGHT_VALUE)}, OPENING));
    const std::string opening = CONNECTED_LINE + "[Vadu-SB]: Authenticated with Streamer.Bot ✅\n";
    // Only the start of the output is compared, since later lines may follow. It also shows that
    // nothing is printed between the two lines.
    EXPECT_EQ(run.console.raw().substr(0, opening.size()), opening);
    EXPECT_TRUE(has(run.outbox(), VERSION_UPDATE));

    sb.send_text(fixture("streamerbot/Twitch.Follow.v2.json"));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return !values_of(m, "twitch_last_follow").empty(); }));
    EXPECT_EQ(values_of(run.outbox(), "twitch_last_follow"), std::vector<std::string>{"PixelPenguin"});
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
}

// In each case the first connection fails in its own way and the link then connects again. The
// server stays the same, so the second attempt can fail too; the checks on console, requests and
// states therefore look only at the first round.
TEST(StreamerbotLinkAuthentication, FailureLogsOneLineThenReconnectsAfterTheDelay) {
    const std::string wrong_line =
        "[Vadu-SB]: Authentication with Streamer.Bot failed ⚠️ Streamer.Bot answered \"Authentication failed\": "
        "check the \"Streamer.bot Password\" setting\n";
    const std::string missing_line =
        "[Vadu-SB]: Streamer.Bot asks for a password ⚠️ put the password of its WebSocket Server in the "
        "\"Streamer.bot Password\" setting\n";
    struct Case {
        const char* name;
        FakeStreamerbot::Options server;
        std::string password;
        std::string refusal;  // sent by the test after the opening requests
        std::string line;
        std::vector<std::string> sent;  // on the first connection
        std::string_view notice;        // the notification, once
    };
    const Case cases[] = {
        {"wrong password", server("hunter2"), "hunter3", "", wrong_line, {authenticate(WRONG_VALUE)},
         NOTICE_PASSWORD_REJECTED},
        {"no answer", server("hunter2", true, /*answer=*/false), "hunter2", "",
         "[Vadu-SB]: Authentication with Streamer.Bot failed ⚠️ Streamer.Bot did not answer in time\n",
         {authenticate(RIGHT_VALUE)}, NOTICE_AUTHENTICATION_NO_ANSWER},
        // Without a password the requests go out at once, as ever; the
        // refusal of the first one says a password is needed.
        {"missing password, enforced", server("hunter2"), "", "", missing_line, OPENING, NOTICE_PASSWORD_MISSING},
        {"missing password, from an answer", server("", false, false), "",
         R"({"error":"Authentication required","id":"Subscription Request","status":"error"})", missing_line,
         OPENING, NOTICE_PASSWORD_MISSING},
        // With a password and no challenge coming, a refusal means the
        // challenge never came.
        {"no challenge", server("", false, false), "hunter2",
         R"({"error":"Authentication required","id":"Subscription Request","status":"error"})",
         "[Vadu-SB]: Authentication with Streamer.Bot failed ⚠️ Streamer.Bot asks for it but sent no challenge in "
         "time\n",
         OPENING, NOTICE_AUTHENTICATION_NO_CHALLENGE},
    };
    for (const auto& c : cases) {
        FakeStreamerbot sb(c.server);
        // Short limits here, because two cases need one to run out: "no answer" ends on the 200ms
        // and "no challenge" on the 300ms.
        LinkRun run(settings_for(sb, c.password), timing(300ms, 200ms));
        if (!c.refusal.empty()) {
            // These servers answer nothing, so the test plays the refusal itself. Waiting for two
            // texts makes sure that Subscribe has gone out before its refusal arrives.
            ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; })) << c.name;
            sb.send_text(c.refusal);
        }
        // The second appearance of the line is the reconnect, so by then the whole expected text
        // has been printed.
        ASSERT_TRUE(run.console.wait_for(CONNECTED_LINE, 2)) << c.name << "\n" << run.console.raw();
        const std::string expected = CONNECTED_LINE + c.line + LOST_AND_RECONNECT + CONNECTED_LINE;
        EXPECT_EQ(run.console.raw().substr(0, expected.size()), expected) << c.name;
        EXPECT_EQ(sb.record().texts_of(1), c.sent) << c.name;
        // States are waited for separately from the console, and having three of them is what
        // makes begin() + 3 valid below.
        ASSERT_TRUE(run.wait_states(3)) << c.name;
        const auto states = run.connection_states();
        EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 3),
                  (std::vector<std::string>{"Connected", "Disconnected", "Connected"}))
            << c.name;
        // The list must hold exactly one entry, so a repeated or additional notification put by
        // this time fails the case.
        EXPECT_EQ(notices(run.outbox()), std::vector<std::string>{std::string(c.notice)}) << c.name;
        // The refused GetActions never empties the action list.
        for (const std::string& m : compact(run.outbox())) EXPECT_EQ(m.find("choiceUpdate"), std::string::npos) << c.name;
    }
}

TEST(StreamerbotLinkAuthentication, VerboseModeShowsNoSecret) {
    struct Case {
        std::string password;
        std::string value;
        std::string until;
    };
    // Each `until` text is printed after the authentication exchange has ended, well or badly, so
    // the log searched below already covers that exchange.
    const Case cases[] = {
        {"hunter2", RIGHT_VALUE, "Got [1/1] actions"},
        {"hunter3", WRONG_VALUE, "Authentication with Streamer.Bot failed"},
    };
    for (const auto& c : cases) {
        FakeStreamerbot sb(server("hunter2"));
        LinkRun run(settings_for(sb, c.password), timing(1h, 1h), /*verbose=*/true);
        ASSERT_TRUE(run.console.wait_for(c.until)) << c.password;
        // Makes sure that something was sent at all before its absence from the log is checked.
        ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return !r.texts_of(1).empty(); }));
        const std::string raw = run.console.raw();
        EXPECT_EQ(raw.find(c.password), std::string::npos) << raw;
        // The value derived from the password must stay out of the log as well, not just the
        // password itself.
        EXPECT_EQ(raw.find(c.value), std::string::npos) << raw;
        // The greeting and the answer are dumped as every message is.
        EXPECT_NE(raw.find("\"request\": \"Hello\""), std::string::npos) << raw;
        // Without these two checks the test would also pass if verbose mode printed nothing. The
        // space after the colon is that of the dump, unlike the compact text sent.
        EXPECT_NE(raw.find("\"id\": \"Authenticate Request\""), std::string::npos) << raw;
    }
}

}  // namespace
}  // namespace dz
