// The Streamer.bot link's decisions, walked as scripts on a made-up clock:
// each row is (time, what happened) and what the link does of it, console
// lines exact. No socket, no clock, no sleep.

#include "streamerbot/link/link_machine.hpp"

#include "common/overloaded.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "mirroring/stream_moments.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
#include "streamerbot/protocol/websocket_only.hpp"
#include "support/log_capture.hpp"
#include "touch_portal/actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Trace = std::vector<std::string>;

// One hour after the clock's epoch rather than the epoch itself, so a default-constructed time
// point lies before each moment a script uses. Scripts give their times as offsets from it, and
// Script::wake() subtracts it again, so 30s in a test means T0 + 30s inside the machine.
const Clock::time_point T0 = Clock::time_point{} + 1h;

// One effect as text: "open <url>", "send <text>", "ping", "close", "put <json>",
// "http #<n> <method> <target> <body>", "log <line>", "inline <text>", "abandon", "finish".
void describe(const LinkEffect& effect, Trace& out) {
    // The visitor has no catch-all, so an effect type added to LinkEffect needs its own line here
    // before the tests compile. Each effect adds one entry, in the order taken, except Log, which
    // adds one for each of its console lines.
    std::visit(Overloaded{
                   [&](const link_effect::Open& e) { out.push_back("open " + e.url); },
                   [&](const link_effect::AbandonAttempt&) { out.push_back("abandon"); },
                   [&](const link_effect::SendText& e) { out.push_back("send " + e.text); },
                   [&](const link_effect::SendPing&) { out.push_back("ping"); },
                   [&](const link_effect::Close&) { out.push_back("close"); },
                   [&](const link_effect::Put& e) { out.push_back("put " + to_compact(e.message)); },
                   [&](const link_effect::PressOverHttp& e) {
                       // The number after # is the press's own, the one a test hands back through
                       // http_written and http_ended. It shows here because the body's id carries
                       // no number.
                       out.push_back("http #" + std::to_string(e.press) + " " + e.address + ":" + e.port + " " +
                                     e.trigger.method + " " + e.trigger.target + " " + e.trigger.body);
                   },
                   [&](const link_effect::Log& e) {
                       // One Log of three lines and three Logs of one line look the same in a
                       // trace, and a Log without lines leaves nothing. The tests therefore pin
                       // the order of the console lines, not how the machine groups them.
                       for (const std::string& line : e.lines) out.push_back("log " + line);
                   },
                   [&](const link_effect::LogInline& e) { out.push_back("inline " + e.text); },
                   [&](const link_effect::Finish&) { out.push_back("finish"); },
               },
               effect);
}

// The ports are left at the defaults of PluginSettings, and the expected texts rely on that: 8080
// for the WebSocket in OPEN, 7474 for the HTTP presses in http_press. The delay of 2 seconds gives
// the countdowns below their two steps, "2" and "1".
PluginSettings test_settings() {
    PluginSettings settings;
    settings.address = "127.0.0.1";
    settings.reconnect_delay_seconds = 2;
    return settings;
}

// The machine: each step returns its effects, in the order the link's task
// carries them out, console lines included. Nothing it does writes to the
// console itself: every line is an effect, in its place.
class Script {
public:
    // The timing defaults to a plain LinkTiming, so the bounds in the expected traces are that
    // type's defaults: a Ping after 30 s of silence, 10 s for its answer, 10 s for a press, 5 s
    // for the greeting. Changing a default there moves the times in many scripts here.
    explicit Script(PluginSettings settings = test_settings(), bool verbose = false, LinkTiming timing = {})
        : machine(std::move(timing), std::move(settings), verbose) {}

    // Every input of a script passes through here: it is run at T0 + when, then the effects are
    // drained, so the returned trace holds what came of this step and nothing of earlier ones. A
    // step whose result a test ignores is drained as well. The machine has no clock of its own; it
    // knows just the times passed in.
    Trace at(std::chrono::milliseconds when, const std::function<void(LinkMachine&, Clock::time_point)>& input) {
        input(machine, T0 + when);
        EXPECT_EQ(log.raw(), "") << "written to the console, not handed out as an effect";
        Trace out;
        for (const LinkEffect& effect : machine.take_effects()) describe(effect, out);
        return out;
    }
    Trace start(std::chrono::milliseconds when = 0ms) {
        return at(when, [](LinkMachine& m, Clock::time_point now) { m.start(now); });
    }
    Trace opened(std::chrono::milliseconds when) {
        return at(when, [](LinkMachine& m, Clock::time_point now) { m.opened(now); });
    }
    Trace text(std::chrono::milliseconds when, std::string text) {
        return at(when, [text](LinkMachine& m, Clock::time_point now) { m.text(now, text); });
    }
    // Something arrived that has no text to handle, such as a Pong. It counts as a sign of life
    // for the keep-alive; text() is for messages with content.
    Trace heard(std::chrono::milliseconds when) {
        return at(when, [](LinkMachine& m, Clock::time_point now) { m.heard(now); });
    }
    // Also checks that the machine never asks to be woken for a time
    // already handled: its task would spin.
    Trace time(std::chrono::milliseconds when) {
        return at(when, [](LinkMachine& m, Clock::time_point now) {
            m.time(now);
            // Read after time() has done its work, so it is the next wish, not the one just
            // served. A wake equal to now fails too: a task sleeping until then would come
            // straight back. No wake at all passes, as does any wake once the machine has
            // finished.
            const auto wake = m.next_wake();
            EXPECT_TRUE(!wake || *wake > now || m.finished());
        });
    }
    Trace envelope(std::chrono::milliseconds when, Envelope envelope) {
        return at(when, [envelope](LinkMachine& m, Clock::time_point now) { m.envelope(now, envelope); });
    }
    // Started and opened at 0 ms, the opening requests sent and the globals
    // fetched (there are none).
    void connect() {
        // The effects of these four steps are dropped; tests that care about them call start() and
        // opened() themselves. The two answers end fetch number 1, the one opened() starts. Left
        // unanswered, its 10-second bound would turn up in wake() and add a console line to
        // scripts about something else.
        start();
        opened(0ms);
        text(0ms, R"({"id":"Persisted Globals Request 1","status":"ok","count":0,"variables":{}})");
        text(0ms, R"({"id":"Temporary Globals Request 1","status":"ok","count":0,"variables":{}})");
    }
    // The next wake as an offset from T0, so it compares directly with the times the scripts use.
    // Empty when the machine waits for no moment at all.
    std::optional<std::chrono::milliseconds> wake() const {
        const auto wake = machine.next_wake();
        if (!wake) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*wake - T0);
    }

    // Declared before the machine on purpose: members are built in this order and destroyed in
    // reverse, so the capture is in place while the machine is constructed and until it is gone.
    testing::LogCapture log;
    LinkMachine machine;
};

// The trace with each notification shown as "notice <its id>": their texts
// are the notices' own tests; here what matters is which comes, and where.
Trace briefed(Trace trace) {
    // Works on the finished text of a trace, not on the effects. Lines that are no notification
    // stay as they are, so a shortened trace still checks the place of the notice among the other
    // effects.
    for (std::string& line : trace) {
        // The search for the type relies on to_compact writing no space after the colon. The "put
        // " prefix is asked for first, so a console line or sent request that quotes such JSON is
        // left alone.
        if (!line.starts_with("put ") || line.find(R"("type":"showNotification")") == std::string::npos) continue;
        // The first 4 characters are the "put " that describe() added; the rest is the message
        // itself. A message with the notificationId "x" becomes "notice x", and one without an id
        // "notice ?", which no expected trace contains.
        const json::value message = parse_json(std::string_view(line).substr(4)).value;
        line = "notice " + std::string(string_or(member(message, "notificationId"), "?"));
    }
    return trace;
}

// Built with the protocol's own functions, so an expectation made with this checks which request
// goes out and when, not its wording. Where the exact text matters, the tests spell the JSON out.
std::string sent(const json::value& request) { return "send " + to_compact(request); }
// One state update as it shows in a trace. Like sent(), it follows the message builder, so a
// change to the update's format does not disturb the scripts.
std::string state(std::string_view id, std::string_view value) {
    return "put " + to_compact(make_state_update(id, json::string(value)));
}

const std::string OPEN = "open ws://127.0.0.1:8080/";
// What opened() does when no password is set. Other tests count positions in it: the first two
// entries are the connection's line and state, skipped where they came before the greeting, and
// the persisted globals request at index 4 is where verbose mode puts its extra line. Keep those
// offsets in step when the list changes. The 1 in the globals requests is the number of the fetch.
const Trace OPENING = {
    "log Connected to Streamer.Bot ✅",
    state(CONNECTION_STATE_ID, "Connected"),
    sent(make_subscription_request()),
    sent(make_actions_request()),
    sent(make_globals_request(true, 1)),
    sent(make_globals_request(false, 1)),
    sent(make_broadcaster_request()),
    sent(make_code_triggers_request()),
};

// The lines are what the press writes to the console, handed out after the effect that carries it:
// press "A" without arguments gives its send or http effect, then "log Action by name:" and "log A
// []".
ActionPress press_by_name(std::string name, std::string args = "") {
    ActionPress press;
    press.action = std::move(name);
    press.args = std::move(args);
    press.lines = {"Action by name:", press.action + " [" + press.args + "]"};
    return press;
}

// Spelled out in full, so the exact bytes sent are pinned, keys in alphabetical order included.
// The number comes from one count shared by every kind of press and both ways of sending: a first
// press over HTTP is 1 and the next over the WebSocket is 2.
std::string ws_press(std::string_view name, std::uint64_t number) {
    return R"(send {"action":{"name":")" + std::string(name) + R"("},"args":"","id":"Trigger Action )" +
           std::to_string(number) + R"(","request":"DoAction"})";
}
// The same request as over the WebSocket, but its id stays "Trigger Action" without a number: an
// HTTP answer belongs to the exchange that asked, while answers on the shared WebSocket have to be
// matched by id.
std::string http_press(std::string_view name, std::uint64_t number) {
    return "http #" + std::to_string(number) + R"( 127.0.0.1:7474 POST /DoAction {"action":{"name":")" +
           std::string(name) + R"("},"args":"","id":"Trigger Action","request":"DoAction"})";
}
// An answer as Streamer.bot sends it to press `number`. With an empty error the key is left out
// entirely, which is how the tests get an error status that gives no reason. Nothing is escaped,
// so the texts passed in may hold no quotes or backslashes.
std::string answer(std::uint64_t number, std::string_view status, std::string_view error = "") {
    std::string text = R"({"id":"Trigger Action )" + std::to_string(number) + R"(","status":")" + std::string(status) + "\"";
    if (!error.empty()) text += R"(,"error":")" + std::string(error) + "\"";
    return text + "}";
}

// Said when a connection that had opened ends, after its "Disconnected" state. An attempt that
// failed has a line of its own instead, and a restart for new settings leaves this one out.
const std::string LOST_LINES = "log Connection with Streamer.Bot lost ⚠️";

// start() asks for the socket and nothing else; the requests wait for opened(). Without a password
// there is no greeting to wait for, so they go in that same step.
TEST(StreamerbotLinkMachine, OpensThenSendsTheOpeningRequestsInOrder) {
    Script s;
    EXPECT_EQ(s.start(), Trace{OPEN});
    EXPECT_EQ(s.opened(5ms), OPENING);
}

// Verbose, every line in the order it is written: the connection's line
// before the globals' fetch that the connection starts.
TEST(StreamerbotLinkMachine, VerboseLinesComeInTheOrderOfWhatTheyTell) {
    // opened() is the step of interest, so the effects of start() are dropped here.
    Script s{test_settings(), /*verbose=*/true};
    s.start();
    Trace expected = OPENING;
    // Index 4 is the persisted globals request, after the line, the state, the subscription and
    // the actions request. The fetch announces itself right before its first request, not at the
    // head of the trace.
    expected.insert(expected.begin() + 4, "log Fetching Streamer.Bot globals (persisted and temporary)");
    EXPECT_EQ(s.opened(5ms), expected);
}

// The countdown for a delay of 2 seconds, traced: the failure at 0 ms shows "2" at once and asks
// to be woken at 1000 ms, that wake shows "1", and the one at 2000 ms opens again.
TEST(StreamerbotLinkMachine, FailedAttemptsCountDownAndTryAgain) {
    Script s;
    s.start();
    const Trace failed = s.at(0ms, [](LinkMachine& m, Clock::time_point now) { m.open_failed(now, "Connection refused"); });
    EXPECT_EQ(failed, (Trace{state(CONNECTION_STATE_ID, "Disconnected"), "log Failed to connect to Streamer.Bot ⚠️",
                             "log Connection refused", "inline Retrying in 2 seconds... "}));
    EXPECT_EQ(s.wake(), 1000ms);
    // One millisecond early does nothing: a wake that comes too soon must not use up a step of the
    // countdown.
    EXPECT_EQ(s.time(999ms), Trace{});
    // The last second brings two pieces at once, the final number and the text that ends in a line
    // break. They are inline effects because the countdown keeps rewriting one console line, and
    // the break closes it before anything else is written.
    EXPECT_EQ(s.time(1000ms), (Trace{"inline Retrying in 1 seconds... ", "inline Trying to connect with Streamer.Bot...\n"}));
    EXPECT_EQ(s.time(2000ms), Trace{OPEN});
}

// The third failed attempt in a row tells the streamer, before its
// "Disconnected"; the failures after it say nothing more until a connection
// has opened, and then the count starts over.
TEST(StreamerbotLinkMachine, ThirdFailedAttemptInARowIsNotifiedOnceUntilAConnection) {
    PluginSettings settings = test_settings();
    // With no delay there is no countdown: the step that reports a failure also holds the next
    // "open", so each row can run at 0 ms without any time() between them.
    settings.reconnect_delay_seconds = 0;
    Script s{settings};
    s.start();
    auto fail = [](Script& s) {
        return s.at(0ms, [](LinkMachine& m, Clock::time_point now) { m.open_failed(now, "Connection refused"); });
    };
    // A connection that did open and then broke. The effects of opening are dropped; the row
    // compares what the loss brings.
    auto connect_then_lose = [](Script& s) {
        s.opened(0ms);
        return s.at(0ms, [](LinkMachine& m, Clock::time_point now) { m.failed(now, "reset"); });
    };
    struct Row {
        std::string what;
        std::function<Trace(Script&)> step;
        bool notified;
    };
    // The rows run on one script, so each depends on those before it. The loss itself is not a
    // failed attempt: were it counted, the second failure after it would already be the third in a
    // row and bring the notice too early.
    const std::vector<Row> rows = {
        {"first failure", fail, false},          {"second failure", fail, false},
        {"third failure", fail, true},           {"fourth failure", fail, false},
        {"fifth failure", fail, false},          {"a connection, lost", connect_then_lose, false},
        {"first failure after it", fail, false}, {"second failure after it", fail, false},
        {"third failure after it", fail, true},
    };
    const std::string disconnected = state(CONNECTION_STATE_ID, "Disconnected");
    const Trace failed = {disconnected, "log Failed to connect to Streamer.Bot ⚠️", "log Connection refused", OPEN};
    // A connection that breaks is closed and reported as lost, while a failed attempt has no
    // socket to close and says why it failed. Both end in the same next attempt.
    const Trace lost = {"log Error receiving message: reset", "close", disconnected, LOST_LINES, OPEN};
    for (const Row& row : rows) {
        // The lost connection is picked out by its text in the table, so that text and this
        // comparison have to change together.
        Trace expected = row.what == "a connection, lost" ? lost : failed;
        // The notice comes right before its Disconnected; the next attempt at once.
        if (row.notified) expected.insert(expected.begin(), "notice didedudozev.websocket.unreachable");
        EXPECT_EQ(briefed(row.step(s)), expected) << row.what;
    }
}

// The keep-alive counts only what Streamer.bot sends: presses do not put the Ping off.
TEST(StreamerbotLinkMachine, KeepAlivePingAfterSilenceFromStreamerbotAlone) {
    struct Row {
        std::string what;
        std::function<Trace(Script&)> step;
        Trace expected;
    };
    // One script for the whole table: each row's time counts from what earlier rows let the
    // machine hear.
    Script s;
    s.connect();
    // Traced: the answer at 40.1 s is the last thing heard, so silence reaches 30 s at 70.1 s and
    // not at 70 s, where the press of 40 s would put it. The Pong at 71 s starts the count again,
    // hence the next Ping at 101 s. Both presses are answered within their 10 seconds, so no
    // overdue press brings a Ping of its own.
    const std::vector<Row> rows = {
        {"a press at 20 s", [](Script& s) { return s.envelope(20s, press_by_name("A")); },
         {ws_press("A", 1), "log Action by name:", "log A []"}},
        {"its answer at 20.1 s counts", [](Script& s) { return s.text(20100ms, answer(1, "ok")); },
         {state(LAST_TRIGGER_STATE_ID, "OK")}},
        {"a press at 40 s does not", [](Script& s) { return s.envelope(40s, press_by_name("B")); },
         {ws_press("B", 2), "log Action by name:", "log B []"}},
        {"answered at 40.1 s", [](Script& s) { return s.text(40100ms, answer(2, "ok")); },
         {state(LAST_TRIGGER_STATE_ID, "OK")}},
        {"nothing before 70.1 s", [](Script& s) { return s.time(70099ms); }, {}},
        {"Ping 30 s after the last message", [](Script& s) { return s.time(70100ms); }, {"ping"}},
        {"a Pong at 71 s", [](Script& s) { return s.heard(71s); }, {}},
        {"next Ping 30 s after the Pong", [](Script& s) { return s.time(101s); }, {"ping"}},
    };
    for (const Row& row : rows) EXPECT_EQ(row.step(s), row.expected) << row.what;
    // The Ping of 101 s is waiting for its answer, which has 10 seconds.
    EXPECT_EQ(s.wake(), 111s);
}

TEST(StreamerbotLinkMachine, PingWithoutAnswerEndsTheConnectionAsLost) {
    Script s;
    s.connect();
    // connect() was the last thing heard, at 0 ms, so 30 seconds of silence end here.
    EXPECT_EQ(s.time(30s), Trace{"ping"});
    EXPECT_EQ(s.wake(), 40s);
    // The answer may still come up to the last millisecond; the bound is reached at 40 s exactly.
    // The connection then ends in a fixed order: the reason, the close, the state, the line about
    // the loss, the countdown.
    EXPECT_EQ(s.time(39999ms), Trace{});
    EXPECT_EQ(s.time(40s), (Trace{"log No answer from Streamer.Bot to the keep-alive Ping within 10 seconds ⚠️",
                                  "close", state(CONNECTION_STATE_ID, "Disconnected"), LOST_LINES,
                                  "inline Attempting to reconnect in 2 seconds... "}));
}

// A press without an answer asks at once whether Streamer.bot is still
// there: a dead link shows within about 20 s of a press.
TEST(StreamerbotLinkMachine, UnansweredPressSendsAPingAtOnce) {
    Script s;
    s.connect();
    // Heard at 15 s, so silence alone would ask at 45 s. The Ping expected at 30 s can then come
    // from nothing but the press made at 20 s.
    s.heard(15s);
    s.envelope(20s, press_by_name("A"));
    EXPECT_EQ(s.wake(), 30s);
    // The press has 10 seconds: made at 20 s, it is given up on at 30 s. Its failure is reported
    // first, then the question goes out in the same step instead of waiting for the silence to add
    // up.
    EXPECT_EQ(s.time(30s), (Trace{"log Failed to trigger action: no answer from Streamer.bot within 10 seconds",
                                  state(LAST_TRIGGER_STATE_ID,
                                        "Failed: no answer from Streamer.bot within 10 seconds"),
                                  "ping"}));
    // 30 s plus the 10 seconds a Ping has. The press was made at 20 s, so the dead link shows 20
    // seconds after it.
    EXPECT_EQ(s.time(40s), (Trace{"log No answer from Streamer.Bot to the keep-alive Ping within 10 seconds ⚠️", "close",
                                  state(CONNECTION_STATE_ID, "Disconnected"), LOST_LINES,
                                  "inline Attempting to reconnect in 2 seconds... "}));
}

TEST(StreamerbotLinkMachine, PressAnswers) {
    struct Case {
        std::string answer;
        Trace expected;
    };
    // Each case answers a fresh script's press 1. An error without a text gets a reason put in its
    // place, so the state does not end in an empty one. The id 7 belongs to no waiting press: a
    // line is written, and the last-press state stays as it was.
    const Case cases[] = {
        {answer(1, "ok"), {state(LAST_TRIGGER_STATE_ID, "OK")}},
        {answer(1, "error", "Action not found"),
         {"log Failed to trigger action: Action not found", state(LAST_TRIGGER_STATE_ID, "Failed: Action not found")}},
        {answer(1, "error"),
         {"log Failed to trigger action: Streamer.bot answered the press with an error",
          state(LAST_TRIGGER_STATE_ID, "Failed: Streamer.bot answered the press with an error")}},
        {answer(7, "ok"), {"log Streamer.Bot answered \"Trigger Action 7\" after the press was given up on"}},
    };
    // A new script for each case, since an answer ends the press and a second one would be told
    // differently.
    for (const Case& c : cases) {
        Script s;
        s.connect();
        s.envelope(1s, press_by_name("A"));
        EXPECT_EQ(s.text(2s, c.answer), c.expected) << c.answer;
    }
}

// The machine remembers how a press ended. Press 1 had its answer, so another one is a repeat;
// press 2, made at 1 s, ran out of time at 11 s, so its answer at 12 s is late. Neither changes
// the last-press state again.
TEST(StreamerbotLinkMachine, SecondAnswerIsToldApartFromALateOne) {
    Script s;
    s.connect();
    s.envelope(1s, press_by_name("A"));
    s.envelope(1s, press_by_name("B"));
    s.text(2s, answer(1, "ok"));
    EXPECT_EQ(s.text(3s, answer(1, "ok")), Trace{"log Streamer.Bot answered \"Trigger Action 1\" again"});
    s.time(11s);  // press 2 given up on
    EXPECT_EQ(s.text(12s, answer(2, "ok")),
              Trace{"log Streamer.Bot answered \"Trigger Action 2\" after the press was given up on"});
}

TEST(StreamerbotLinkMachine, PressesWaitingWhenTheConnectionEndsAreLostOnce) {
    Script s;
    s.connect();
    // Two presses, so the trace shows that each is failed separately, with its own line and state,
    // and not once for the pair.
    s.envelope(1s, press_by_name("A"));
    s.envelope(1s, press_by_name("B"));
    // The code 0 with an empty reason stands for an end without a close code, which adds no line
    // about one. The waiting presses are failed after the close and before the "Disconnected"
    // state.
    const Trace ended = s.at(2s, [](LinkMachine& m, Clock::time_point now) { m.closed(now, 0, ""); });
    const std::string lost = "the connection with Streamer.bot ended before it answered";
    // The loss takes both presses out of the waiting ones, so 11 s, where their time would have
    // run out, brings no second failure. The step at 20 s that follows also shows the countdown
    // taking one step per wake, however late: it goes from 2 to 1 and does not open yet.
    EXPECT_EQ(ended, (Trace{"log WebSocket stream ended ⚠️", "close", "log Failed to trigger action: " + lost,
                            state(LAST_TRIGGER_STATE_ID, "Failed: " + lost), "log Failed to trigger action: " + lost,
                            state(LAST_TRIGGER_STATE_ID, "Failed: " + lost), state(CONNECTION_STATE_ID, "Disconnected"),
                            LOST_LINES, "inline Attempting to reconnect in 2 seconds... "}));
    // Their answers, had they come late, change nothing now; nor does the end of the time bound.
    EXPECT_EQ(s.time(20s), (Trace{"inline Attempting to reconnect in 1 seconds... ",
                                  "inline Attempting to reconnect...               \n"}));
}

// A write that failed or did not complete within its bound ends the
// connection: while talking, the presses sent are lost and the link counts
// down; while authenticating, it is an authentication failure of its own.
TEST(StreamerbotLinkMachine, FailedSendEndsTheConnection) {
    // One input for both halves below, since what a failed write means depends on whether the link
    // was talking or still authenticating.
    const auto send_failed = [](LinkMachine& m, Clock::time_point now) {
        m.send_failed(now, "nothing could be sent for 10 seconds: Streamer.Bot is not reading");
    };
    Script s;
    s.connect();
    s.envelope(1s, press_by_name("A"));
    const std::string lost = "the connection with Streamer.bot ended before it answered";
    // The console gives the write's error as the cause, then the course is that of any lost
    // connection: close, the waiting press failed, the state, the countdown.
    EXPECT_EQ(s.at(2s, send_failed),
              (Trace{"log Failed to send to Streamer.Bot: nothing could be sent for 10 seconds: Streamer.Bot is not "
                     "reading",
                     "close", "log Failed to trigger action: " + lost, state(LAST_TRIGGER_STATE_ID, "Failed: " + lost),
                     state(CONNECTION_STATE_ID, "Disconnected"), LOST_LINES,
                     "inline Attempting to reconnect in 2 seconds... "}));
    // The machine counts the connection as gone from the moment it asks for the close, without
    // waiting for the socket to confirm it.
    EXPECT_FALSE(s.machine.connection_open());
    // Nothing more of that connection counts.
    EXPECT_EQ(s.text(2s, answer(1, "ok")), Trace{});
    // A second failure of the same connection may still be reported by writes that were queued. It
    // must not fail the press again or start another countdown.
    EXPECT_EQ(s.at(2s, send_failed), Trace{});

    PluginSettings settings = test_settings();
    // A password makes the link wait for the Hello after opening, so the failed write below falls
    // into the authentication.
    settings.password = "pw";
    Script p{settings};
    p.start();
    p.opened(0ms);
    const Trace challenged = p.text(
        100ms, R"({"request":"Hello","info":{"version":"0.2.5"},"authentication":{"challenge":"c","salt":"s"}})");
    ASSERT_FALSE(challenged.empty());
    // The Authenticate request has to be the last effect of this step. Just its beginning is
    // compared, because the rest is derived from the password, the salt and the challenge.
    EXPECT_EQ(challenged.back().rfind("send {\"authentication\"", 0), 0u) << challenged.back();
    const std::string why = "could not send the request: nothing could be sent for 10 seconds: Streamer.Bot is not "
                            "reading";
    // The version from the Hello is held back until the greeting ends, even when it ends badly, so
    // it comes first here. The notification is written out in full, to pin how the address, the
    // port and the reason are worked into its text.
    EXPECT_EQ(p.at(200ms, send_failed),
              (Trace{state("didedudozev_streamerbot_version", "0.2.5"),
                     "log Authentication with Streamer.Bot failed ⚠️ " + why,
                     R"(put {"msg":"The connection to Streamer.bot's WebSocket Server at 127.0.0.1, port 8080 ended )"
                     R"(while the plug-in was authenticating ()" + why + R"(). The plug-in keeps trying.",)"
                     R"("notificationId":"didedudozev.authentication.connection","options":[{"id":"ok","title":"OK"}],)"
                     R"("title":"Connection lost while authenticating","type":"showNotification"})",
                     "close", state(CONNECTION_STATE_ID, "Disconnected"), LOST_LINES,
                     "inline Attempting to reconnect in 2 seconds... "}));
    EXPECT_FALSE(p.machine.connection_open());
}

TEST(StreamerbotLinkMachine, HowStreamerbotClosedIsSaid) {
    struct Case {
        std::uint16_t code;
        std::string reason;
        Trace lines;
    };
    // A code without a reason is shown without brackets; with one, the reason follows in brackets.
    // The code 0 means none was given.
    const Case cases[] = {
        {0, "", {"log WebSocket stream ended ⚠️"}},
        {1001, "", {"log WebSocket stream ended ⚠️", "log Streamer.Bot closed the connection with code 1001"}},
        {1001, "Going away",
         {"log WebSocket stream ended ⚠️", "log Streamer.Bot closed the connection with code 1001 (Going away)"}},
    };
    for (const Case& c : cases) {
        Script s;
        s.connect();
        Trace trace = s.at(1s, [&](LinkMachine& m, Clock::time_point now) { m.closed(now, c.code, c.reason); });
        // Keeps the head of the trace; the close, the state and the countdown after it are covered
        // by other scripts. Should the trace be shorter than expected, resize adds empty strings,
        // and the comparison still fails.
        trace.resize(c.lines.size());
        EXPECT_EQ(trace, c.lines) << c.code;
    }
}

TEST(StreamerbotLinkMachine, PressesGoOverHttpWhileNoConnectionIsReady) {
    // The attempt is started and stays open, so no connection is ready for the presses of this
    // script.
    Script s;
    EXPECT_EQ(s.start(), Trace{OPEN});
    // During the attempt: over HTTP at once, with the settings of now.
    EXPECT_EQ(s.envelope(1s, press_by_name("A")), (Trace{http_press("A", 1), "log Action by name:", "log A []"}));
    // Two inputs, because a press over HTTP passes two points: written, when the request is out,
    // and ended, when its outcome is known. The first matters for the order of presses and shows
    // nothing; the second reports. A default PressOutcome is a success.
    const Trace done = s.at(2s, [](LinkMachine& m, Clock::time_point now) {
        m.http_written(now, 1);
        m.http_ended(now, 1, PressOutcome{});
    });
    EXPECT_EQ(done, Trace{state(LAST_TRIGGER_STATE_ID, "OK")});
    // The outcome carries the address and port it was tried on beside the reason, so the
    // notification does not depend on the settings still being the same by then.
    const Trace refused = s.at(3s, [](LinkMachine& m, Clock::time_point now) {
        m.http_ended(now, 1, PressOutcome{PressResult::refused, "HTTP 500 Internal Server Error", "127.0.0.1", "7474"});
    });
    // A refused press writes no console line; its state and notification show it.
    EXPECT_EQ(briefed(refused), (Trace{state(LAST_TRIGGER_STATE_ID, "Failed: HTTP 500 Internal Server Error"),
                                       "notice didedudozev.press.refused"}));
}

TEST(StreamerbotLinkMachine, VerboseSaysWhichWayEachPressWentAndThatItWorkedOnce) {
    // Before opened() the reason given is that the WebSocket is not open. It is written after the
    // press's own lines, since it explains the way this press took.
    Script s{test_settings(), /*verbose=*/true};
    s.start();
    EXPECT_EQ(s.envelope(1s, press_by_name("A")),
              (Trace{http_press("A", 1), "log Action by name:", "log A []",
                     "log Sending the press over HTTP: the WebSocket is not open"}));
    // The success line belongs to verbose mode: the same outcome in a plain script gives the state
    // alone.
    EXPECT_EQ(s.at(2s, [](LinkMachine& m, Clock::time_point now) { m.http_ended(now, 1, PressOutcome{}); }),
              (Trace{"log Action triggered successfully", state(LAST_TRIGGER_STATE_ID, "OK")}));
}

// A press never overtakes an earlier one still waiting to be written: a
// held button's "up" never reaches Streamer.bot before its "down".
TEST(StreamerbotLinkMachine, PressesReachStreamerbotInTheOrderMadeWhicheverWayEachGoes) {
    // "down" goes over HTTP because no connection is open yet, and it has not been reported as
    // written when the WebSocket opens.
    Script s;
    s.start();
    EXPECT_EQ(s.envelope(1s, press_by_name("down")), (Trace{http_press("down", 1), "log Action by name:", "log down []"}));
    // From here the WebSocket could carry a press at once, and it is the faster way: "up" sent on
    // it now could arrive while "down" is still on its way.
    s.opened(1200ms);
    // The WebSocket is back, but "down" is not written yet: "up" waits for it.
    EXPECT_EQ(s.envelope(1300ms, press_by_name("up")), Trace{});
    // Being written is enough to let the next press go; its outcome is not awaited, or a slow HTTP
    // answer would hold up the buttons. "up" took the number 2 and its console lines appear now,
    // when it is sent.
    EXPECT_EQ(s.at(1400ms, [](LinkMachine& m, Clock::time_point now) { m.http_written(now, 1); }),
              (Trace{ws_press("up", 2), "log Action by name:", "log up []"}));
    // And when the connection ends first, the waiting press keeps its place over HTTP.
    Script t;
    // The same start as above, but this time "down" is not reported as written before the
    // connection breaks.
    t.start();
    t.envelope(1s, press_by_name("down"));
    t.opened(1200ms);
    t.envelope(1300ms, press_by_name("up"));
    const Trace ended = t.at(1400ms, [](LinkMachine& m, Clock::time_point now) { m.failed(now, "reset"); });
    const Trace expected_http = {http_press("up", 2), "log Action by name:", "log up []"};
    // The trace also holds the lines of the lost connection, so the check is that these three
    // effects appear somewhere in it, next to each other and in this order.
    EXPECT_NE(std::search(ended.begin(), ended.end(), expected_http.begin(), expected_http.end()), ended.end());
}

TEST(StreamerbotLinkMachine, AuthenticationKinds) {
    // The Hello with a challenge; the password cases below feed it at different moments of the
    // greeting, and that moment decides which failure it becomes.
    const std::string challenge =
        R"({"request":"Hello","info":{"version":"0.2.5"},"authentication":{"salt":"s","challenge":"c"}})";
    struct Case {
        std::string what;
        std::string password;
        std::function<Trace(Script&)> step;
        std::string line;    // the console line that says what happened
        std::string notice;  // the notification's id
    };
    // The first case refuses a request without naming a press, so it speaks for the link as a
    // whole and ends the connection. A refusal under a press's id fails that press and leaves the
    // connection open.
    const Case cases[] = {
        {"no password, a request refused", "",
         [](Script& s) { return s.text(1s, R"({"status":"error","error":"Authentication required"})"); },
         "Streamer.Bot asks for a password ⚠️ put the password of its WebSocket Server in the \"Streamer.bot "
         "Password\" setting",
         "didedudozev.authentication.no_password"},
        {"password refused", "pw",
         [&](Script& s) {
             s.text(1s, challenge);
             return s.text(2s, R"({"id":"Authenticate Request","status":"error","error":"bad"})");
         },
         "Authentication with Streamer.Bot failed ⚠️ Streamer.Bot answered \"bad\": check the \"Streamer.bot "
         "Password\" setting",
         "didedudozev.authentication.rejected"},
        {"no answer to the Authenticate request", "pw",
         [&](Script& s) {
             // The challenge at 1 s is answered with the Authenticate request at once, so 6 s is 5
             // seconds after it, which is past the time its answer has.
             s.text(1s, challenge);
             return s.time(6s);
         },
         "Authentication with Streamer.Bot failed ⚠️ Streamer.Bot did not answer in time",
         "didedudozev.authentication.no_answer"},
        {"closed while authenticating", "pw",
         [&](Script& s) {
             s.text(1s, challenge);
             return s.at(2s, [](LinkMachine& m, Clock::time_point now) { m.closed(now, 1000, ""); });
         },
         "Authentication with Streamer.Bot failed ⚠️ Streamer.Bot closed the connection",
         "didedudozev.authentication.connection"},
        {"a challenge after the greeting", "pw",
         [&](Script& s) {
             s.time(5s);  // no Hello in time: talks as to an older server
             // The greeting was given up on at 5 s and the opening requests have gone out, so a
             // challenge now is no longer answered. It ends the connection with the advice for a
             // missing challenge.
             return s.text(6s, challenge);
         },
         "Authentication with Streamer.Bot failed ⚠️ Streamer.Bot asks for it but sent no challenge in time",
         "didedudozev.authentication.no_challenge"},
    };
    for (const Case& c : cases) {
        PluginSettings settings = test_settings();
        settings.password = c.password;
        Script s{settings};
        // With a password set, the globals answers connect() feeds arrive while the link is still
        // greeting, so what follows starts from an unfinished greeting and not from a talking
        // link.
        s.connect();
        // Every kind ends alike: the line, the notice, the close, the state, the loss and the
        // countdown. The cases differ in the line and the notice.
        Trace expected = {"log " + c.line, "notice " + c.notice, "close", state(CONNECTION_STATE_ID, "Disconnected"),
                          LOST_LINES, "inline Attempting to reconnect in 2 seconds... "};
        // A Hello seen has its version shown first.
        if (!c.password.empty()) expected.insert(expected.begin(), state(STREAMERBOT_VERSION_STATE_ID, "0.2.5"));
        EXPECT_EQ(briefed(c.step(s)), expected) << c.what;
    }
}

TEST(StreamerbotLinkMachine, AuthenticatesBeforeAnythingElseAndHandlesWhatCameMeanwhile) {
    PluginSettings settings = test_settings();
    // The password is what makes the link hold the opening requests back; without one they would
    // go in the step that opens.
    settings.password = "pw";
    Script s{settings};
    s.start();
    // The connection is shown as soon as the socket is open, before the password has been
    // accepted. None of the opening requests is here yet.
    EXPECT_EQ(s.opened(0ms), (Trace{"log Connected to Streamer.Bot ✅", state(CONNECTION_STATE_ID, "Connected")}));
    // The Hello has 5 seconds. If it does not come, the link talks without authentication, as to a
    // server that sends none.
    EXPECT_EQ(s.wake(), 5s);
    // The Authenticate request is the one effect of this step: the version the Hello brings is
    // shown when the greeting ends.
    const Trace hello =
        s.text(1s, R"({"request":"Hello","info":{"version":"0.2.5"},"authentication":{"salt":"s","challenge":"c"}})");
    // Stops the test when the count is off, so hello[0] below is not read from an empty trace.
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_TRUE(hello[0].starts_with(R"(send {"authentication":")")) << hello[0];
    // The event is kept, not dropped. Handling it at once would send an actions request before the
    // authentication is through.
    EXPECT_EQ(s.text(1100ms, R"({"event":{"source":"Application","type":"ActionAdded"}})"), Trace{});
    // A press during the greeting goes over HTTP.
    EXPECT_EQ(s.envelope(1200ms, press_by_name("A")), (Trace{http_press("A", 1), "log Action by name:", "log A []"}));
    // The accepted answer ends the greeting, and in this single step the version is shown, the
    // opening requests go out and the kept event is worked off.
    Trace answered = s.text(1300ms, R"({"id":"Authenticate Request","status":"ok"})");
    Trace expected = {"log Authenticated with Streamer.Bot ✅",
                      state(STREAMERBOT_VERSION_STATE_ID, "0.2.5")};
    // Leaves out the first two entries of OPENING, the connection's line and state, which came at
    // 0 ms when the socket opened.
    expected.insert(expected.end(), OPENING.begin() + 2, OPENING.end());
    // The Application event held during the greeting: the actions and the code triggers again.
    expected.push_back(sent(make_actions_request()));
    // Both lists are asked for a second time although the opening requests have just asked: a kept
    // message is handled like one that arrives now.
    expected.push_back(sent(make_code_triggers_request()));
    EXPECT_EQ(answered, expected);
}

TEST(StreamerbotLinkMachine, SubscriptionFallsBackToTheBasicSetOnce) {
    Script s;
    s.connect();
    // The answer is matched by its id, "Subscription Request", which the basic set's request
    // shares, so the same text serves for both refusals.
    const std::string refused = R"({"id":"Subscription Request","status":"error","error":"Unknown event"})";
    EXPECT_EQ(s.text(1s, refused), (Trace{"log Streamer.Bot refused the event subscription: Unknown event",
                                          sent(make_subscription_request(SubscriptionSet::basic))}));
    // A second refusal is reported and left at that. Asking again would repeat for as long as the
    // server refuses.
    EXPECT_EQ(s.text(2s, refused), Trace{"log Streamer.Bot refused the event subscription: Unknown event"});
}

TEST(StreamerbotLinkMachine, GlobalsFetchHasItsBound) {
    Script s;
    s.start();
    // Opened by hand, because connect() would answer the fetch whose bound is under test.
    s.opened(0ms);
    // The nearest of two wakes: 10 s for the globals, 30 s for the keep-alive.
    EXPECT_EQ(s.wake(), 10s);
    EXPECT_EQ(s.time(10s), Trace{"log No answer from Streamer.Bot to the globals requests within 10 seconds"});
    EXPECT_EQ(s.wake(), 30s);  // the keep-alive alone
}

// Changes announced while a fetch is under way are fetched once more when it
// ends, here by its bound; that fetch has its bound too, and nothing follows.
TEST(StreamerbotLinkMachine, GlobalsChangedDuringAFetchAreFetchedOnceMoreWhenItEnds) {
    Script s;
    s.start();
    // Fetch 1 starts here and stays unanswered, so it is under way for the three changes below.
    s.opened(0ms);
    const std::string changed =
        R"({"event":{"source":"Misc","type":"GlobalVariableUpdated"},"data":{"name":"deaths"}})";
    // The three changes leave one mark between them: a single fetch follows, not three. It will
    // read every value anyway, so how many changes came in between does not matter.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.text(1s, changed), Trace{}) << "no fetch beside the one under way";
    const std::string timed_out = "log No answer from Streamer.Bot to the globals requests within 10 seconds";
    // The bound ends fetch 1 and the one owed starts in the same step. It carries the number 2, so
    // its ids differ from those of the fetch given up on.
    EXPECT_EQ(s.time(10s),
              (Trace{timed_out, sent(make_globals_request(true, 2)), sent(make_globals_request(false, 2))}));
    // 10 seconds from the start of the second fetch at 10 s, not from the first.
    EXPECT_EQ(s.wake(), 20s);
    EXPECT_EQ(s.time(19999ms), Trace{});
    // No change was announced during the second fetch, so the timeout is the whole trace. A fetch
    // that repeated itself would go on forever against a server that does not answer.
    EXPECT_EQ(s.time(20s), Trace{timed_out});
    EXPECT_EQ(s.wake(), 31s);  // the keep-alive alone, 30 s after the last message
}

// The ad's end is the link's to say, whether Streamer.bot is there or not.
TEST(StreamerbotLinkMachine, AdTimerRunsAcrossConnections) {
    Script s;
    s.connect();
    // The ad's length sets its end on the link's own clock: 60 seconds from 1 s is 61 s.
    const Trace ad = s.text(1s, R"({"event":{"source":"Twitch","type":"AdRun"},"data":{"length_seconds":60}})");
    EXPECT_EQ(ad, (Trace{"log Ad Started (60 seconds)", state("twitch_ad_running", "true"),
                         state("twitch_ad_length", "60"), state("twitch_ad_upcoming", "false"),
                         R"(put {"eventId":"didedudozev_event_ad","states":{"didedudozev_event_ad_length":"60"},)"
                         R"("type":"triggerEvent"})"}));
    s.at(2s, [](LinkMachine& m, Clock::time_point now) { m.failed(now, "reset"); });
    // Two timers run side by side and the nearer one is returned: the countdown begun at 2 s wants
    // 3 s, the ad 61 s.
    EXPECT_EQ(s.wake(), 3s);  // the countdown
    s.time(3s);
    s.time(4s);  // a new attempt, still under way
    // The countdown is over and the attempt it led to asks for no wake, so the ad's end is the
    // next one, untouched by the loss of the connection.
    EXPECT_EQ(s.wake(), 61s);
    EXPECT_EQ(s.time(61s), Trace{state("twitch_ad_running", "false")});
}

TEST(StreamerbotLinkMachine, GroupListsOfButtonsFollowTheActionList) {
    Script s;
    s.connect();
    const std::string list_v1 =
        R"({"id":"Actions Request","count":2,"actions":[{"name":"Intro","group":"Scenes"},{"name":"Outro","group":"Scenes"}]})";
    s.text(1s, list_v1);
    // The button's list is sent to that one instance, not to every button with the action, since
    // each may have another group picked.
    EXPECT_EQ(s.envelope(2s, GroupChosen{"button-1", "Scenes", {}}),
              Trace{"put " + to_compact(make_choice_update(GROUP_ACTIONS_ID, {"Intro", "Outro"}, "button-1"))});
    const std::string list_v2 =
        R"({"id":"Actions Request","count":1,"actions":[{"name":"Intro","group":"Scenes"}]})";
    // The button picked its group once, at 2 s, and gets the shorter list without picking again:
    // the machine remembers which instance shows which group. Its list comes last, after the
    // overall actions and the groups.
    const Trace refreshed = s.text(3s, list_v2);
    const std::string button = "put " + to_compact(make_choice_update(GROUP_ACTIONS_ID, {"Intro"}, "button-1"));
    EXPECT_EQ(refreshed, (Trace{"log There are 1 actions", "log Got [1/1] actions ✅",
                                "put " + to_compact(make_choice_update({"Intro"})),
                                "put " + to_compact(make_choice_update(GROUP_LIST_ID, {"Scenes"})), button}));
}

// Past the buttons it keeps, the one whose group was picked longest ago is
// forgotten, whatever its instance id.
TEST(StreamerbotLinkMachine, GroupListsForgetTheButtonPickedLongestAgo) {
    Script s;
    s.connect();
    const std::string list =
        R"({"id":"Actions Request","count":1,"actions":[{"name":"Intro","group":"Scenes"}]})";
    s.text(1s, list);
    // Pads the number to three digits, so 7 becomes "b-007" and the ids sort as they count. The
    // padding is a subtraction from 3, so MAX_GROUP_BUTTONS must not pass 1000 or a four-digit
    // number would make it wrap round.
    auto name = [](std::size_t i) {
        std::string n = std::to_string(i);
        return "b-" + std::string(3 - n.size(), '0') + n;
    };
    // Fills the memory to the last place, so from here each instance not known yet pushes one out.
    for (std::size_t i = 0; i < MAX_GROUP_BUTTONS; ++i) s.envelope(2s, GroupChosen{name(i), "Scenes", {}});
    s.envelope(3s, GroupChosen{"b-000", "Scenes", {}});  // picked again: the newest now
    s.envelope(3s, GroupChosen{"a-new", "Scenes", {}});
    s.envelope(3s, GroupChosen{"a-newer", "Scenes", {}});
    // The same list once more. Its content does not matter: it makes the machine send a list to
    // each button it still remembers, and that shows who was kept.
    const Trace refreshed = s.text(4s, list);
    auto kept = [&](const std::string& instance) {
        const std::string put = "put " + to_compact(make_choice_update(GROUP_ACTIONS_ID, {"Intro"}, instance));
        return std::find(refreshed.begin(), refreshed.end(), put) != refreshed.end();
    };
    EXPECT_TRUE(kept("a-new"));
    EXPECT_TRUE(kept("a-newer"));
    EXPECT_TRUE(kept("b-000"));
    // Two new buttons push out two old ones. "b-000" was picked again and counts as new, so
    // "b-001" and "b-002" are now the oldest and go, and "b-003" stays. The new ids sort before
    // the others, so a choice by id would have dropped those instead.
    EXPECT_FALSE(kept("b-001"));
    EXPECT_FALSE(kept("b-002"));
    EXPECT_TRUE(kept("b-003"));
    EXPECT_TRUE(kept(name(MAX_GROUP_BUTTONS - 1)));
}

// Fills in what any of these kinds may need. A code trigger uses the action as its name, a chat
// message the platform, the text and as_bot, and test credits nothing but the kind.
ActionPress websocket_only(ActionPress::Kind kind) {
    ActionPress press;
    press.kind = kind;
    press.action = "Confetti";
    press.platform = "twitch";
    press.message = "hello chat";
    press.as_bot = true;
    press.lines = {"a press"};
    return press;
}

TEST(StreamerbotLinkMachine, NewSettings) {
    const Trace settings_lines = {"log New configuration received!", "log Restarting Streamer.Bot client..."};
    // The port alone differs from the first settings, so an "open" with 9090 shows that the
    // attempt was made with the new ones.
    PluginSettings other = test_settings();
    other.websocket_port = "9090";
    {
        SCOPED_TRACE("during a countdown: ended, its line closed, and a new attempt at once");
        Script s;
        s.start();
        s.at(0ms, [](LinkMachine& m, Clock::time_point now) { m.open_failed(now, "Connection refused"); });
        // The break at the end of the inline text closes the countdown's console line before the
        // next output; the full 2 seconds are not waited for.
        Trace expected = settings_lines;
        expected.push_back("inline Trying to connect with Streamer.Bot...\n");
        expected.push_back("open ws://127.0.0.1:9090/");
        EXPECT_EQ(s.envelope(500ms, NewSettings{other}), expected);
    }
    {
        SCOPED_TRACE("during an attempt: given up and made again");
        Script s;
        s.start();
        // The old attempt is given up before the new one is asked for, so no more than one is
        // under way at a time.
        Trace expected = settings_lines;
        expected.push_back("abandon");
        expected.push_back("open ws://127.0.0.1:9090/");
        EXPECT_EQ(s.envelope(500ms, NewSettings{other}), expected);
    }
    {
        SCOPED_TRACE("while connected: the connection ends as a restart, without a countdown");
        Script s;
        s.connect();
        // A restart is meant, so there is neither the line about a lost connection nor a
        // countdown, and the new attempt follows directly on the close.
        Trace expected = settings_lines;
        expected.push_back("close");
        expected.push_back(state(CONNECTION_STATE_ID, "Disconnected"));
        expected.push_back("open ws://127.0.0.1:9090/");
        EXPECT_EQ(s.envelope(500ms, NewSettings{other}), expected);
    }
    {
        SCOPED_TRACE("while a press waits for its answer: the restart waits for it, later presses for the new connection");
        Script s;
        s.connect();
        s.envelope(100ms, press_by_name("A"));
        // Only the lines come now. Closing at once would lose the answer of press "A", which has
        // already been sent.
        EXPECT_EQ(s.envelope(500ms, NewSettings{other}), settings_lines);
        // "B" would still find the old connection open. It is kept for the new one, since every
        // further press sent on the old one would put the restart off again.
        EXPECT_EQ(s.envelope(600ms, press_by_name("B")), Trace{});
        EXPECT_EQ(s.envelope(650ms, websocket_only(ActionPress::Kind::test_credits)), Trace{});
        // The first press kept, "B", was made at 600 ms and may wait one second for the new
        // connection.
        EXPECT_EQ(s.wake(), 1600ms);
        Trace expected = {state(LAST_TRIGGER_STATE_ID, "OK"), "close", state(CONNECTION_STATE_ID, "Disconnected"),
                          "open ws://127.0.0.1:9090/"};
        // The last answer owed sets off the restart in the same step: the press is reported first,
        // then the old connection is closed and the new one opened.
        EXPECT_EQ(s.text(700ms, answer(1, "ok")), expected);
        expected = OPENING;
        // The kept presses go after the opening requests, in the order they were made. They took
        // their numbers when they arrived, so "B" is 2 and the test credits are 3.
        expected.insert(expected.end(), {ws_press("B", 2), "log Action by name:", "log B []",
                                         R"(send {"id":"Test Credits 3","request":"TestCredits"})", "log a press"});
        EXPECT_EQ(s.opened(900ms), expected);
    }
    {
        SCOPED_TRACE("the new connection not ready within a second of a press: it fails, saying why");
        const std::string why = "not sent: the link to Streamer.bot was restarting for new settings, and the new "
                                "connection was not ready within 1 second of the press";
        Script s;
        s.connect();
        s.envelope(100ms, press_by_name("A"));
        s.envelope(500ms, NewSettings{other});
        s.envelope(600ms, press_by_name("B"));
        s.envelope(900ms, press_by_name("C"));
        // The restart begins here, at 1000 ms, but the second each press has runs from the press
        // itself: "B" until 1600 ms, "C" until 1900 ms.
        s.text(1000ms, answer(1, "ok"));
        EXPECT_EQ(s.time(1599ms), Trace{});
        // The press's own lines come with the failure, because they had not been written while it
        // waited. "C" has 300 ms left and is not touched.
        EXPECT_EQ(s.time(1600ms), (Trace{"log Action by name:", "log B []", "log Failed to trigger action: " + why,
                                         state(LAST_TRIGGER_STATE_ID, "Failed: " + why)}));
        EXPECT_EQ(s.wake(), 1900ms);
        // Once the new connection is there, the press still within its second goes on it.
        Trace expected = OPENING;
        expected.insert(expected.end(), {ws_press("C", 3), "log Action by name:", "log C []"});
        // "C" keeps the number 3 although "B" was not sent: a press that fails leaves its number
        // unused.
        EXPECT_EQ(s.opened(1700ms), expected);
    }
    {
        SCOPED_TRACE("the new connection failed: the presses waiting for it go as while disconnected");
        Script s;
        s.connect();
        s.envelope(100ms, press_by_name("A"));
        s.envelope(500ms, NewSettings{other});
        s.envelope(600ms, press_by_name("B"));
        s.text(700ms, answer(1, "ok"));
        // The wait is for the new connection, and this failure ends it early. "B" goes over HTTP
        // 200 ms after it was made, instead of running out of its second.
        const Trace failed = s.at(800ms, [](LinkMachine& m, Clock::time_point now) { m.open_failed(now, "Connection refused"); });
        EXPECT_EQ(failed, (Trace{state(CONNECTION_STATE_ID, "Disconnected"), "log Failed to connect to Streamer.Bot ⚠️",
                                 "log Connection refused", "inline Retrying in 2 seconds... ", http_press("B", 2),
                                 "log Action by name:", "log B []"}));
    }
}


// Code triggers, chat messages and test credits have no HTTP form: over the
// WebSocket, as presses, or refused at once with the reason.
TEST(StreamerbotLinkMachine, WebsocketOnlyPresses) {
    using Kind = ActionPress::Kind;
    // The reason has two halves, why HTTP is no way out and why the WebSocket is not available, so
    // the streamer sees that connecting is what helps.
    const std::string refused = "not sent: it goes over the WebSocket only (Streamer.bot's HTTP Server has no such "
                                "request), and the WebSocket is not connected";
    struct Case {
        Kind kind;
        std::string request;
    };
    // A fresh script takes each kind, so the number in the id is 1 throughout; the words before it
    // differ by kind.
    const Case cases[] = {
        {Kind::run_code_trigger,
         R"({"args":{},"id":"Run Code Trigger 1","request":"ExecuteCodeTrigger","triggerName":"Confetti"})"},
        {Kind::send_message,
         R"({"bot":true,"id":"Send Message 1","internal":false,"message":"hello chat","platform":"twitch","request":"SendMessage"})"},
        {Kind::test_credits, R"({"id":"Test Credits 1","request":"TestCredits"})"},
    };
    for (const Case& c : cases) {
        Script connected;
        connected.connect();
        EXPECT_EQ(connected.envelope(1s, websocket_only(c.kind)), (Trace{"send " + c.request, "log a press"}));
        // The id is read back from the expected request, so the answer fits whichever kind is
        // under test. From there these presses end like any other, in the last-press state.
        const std::string id(string_or(member(parse_json(c.request).value, "id"), ""));
        EXPECT_EQ(connected.text(2s, R"({"id":")" + id + R"(","status":"ok"})"), Trace{state(LAST_TRIGGER_STATE_ID, "OK")});

        Script away;
        // Started but not opened: a press by name would go over HTTP here, and these are refused
        // in the same step, not kept for the connection.
        away.start();
        EXPECT_EQ(away.envelope(1s, websocket_only(c.kind)),
                  (Trace{"log a press", "log Failed to trigger action: " + refused,
                         state(LAST_TRIGGER_STATE_ID, "Failed: " + refused)}))
            << c.request;
    }
    Script s;
    s.connect();
    ActionPress empty = websocket_only(Kind::send_message);
    // Blanks alone count as empty. The check comes before sending, so the press fails here even
    // with the connection open.
    empty.message = "  ";
    EXPECT_EQ(s.envelope(1s, empty), (Trace{"log a press", "log Failed to trigger action: not sent: the chat message is empty",
                                            state(LAST_TRIGGER_STATE_ID, "Failed: not sent: the chat message is empty")}));
}

// "Send a Streamer.bot request" with `text`, as Touch Portal's action reads it.
ActionPress raw_request(std::string text) {
    // The message field carries the JSON text exactly as typed. The console shows it unchanged,
    // even where the request sent differs from it by its id.
    ActionPress press;
    press.kind = ActionPress::Kind::raw_request;
    press.message = std::move(text);
    press.lines = {"Streamer.bot request:", press.message};
    return press;
}

// The answer's event as Touch Portal gets it.
std::string answer_event(std::string_view request, std::string_view status, std::string_view answer) {
    const auto text = [](std::string_view s) { return json::string(json::string_view(s.data(), s.size())); };
    return "put " + to_compact(json::object{{"eventId", "didedudozev_event_answer"},
                                            {"states", json::object{{"didedudozev_event_answer_request", text(request)},
                                                                    {"didedudozev_event_answer_status", text(status)},
                                                                    {"didedudozev_event_answer_answer", text(answer)}}},
                                            {"type", "triggerEvent"}});
}

// A request the streamer wrote goes over the WebSocket as written, under
// the press's id; its answer, whatever its status, goes compact and without
// its id to the last-answer state and fires the answer event, after the
// press's own end (its console line, the last-press state). Refused, not
// connected or not answered, it shows no answer.
TEST(StreamerbotLinkMachine, RequestsTheStreamerWrote) {
    // Without an id of its own. The request sent gets the press's, and that is how its answer is
    // found again.
    const std::string viewers = R"({"request":"GetActiveViewers"})";
    const Trace sent_viewers = {R"(send {"id":"Raw Request 1","request":"GetActiveViewers"})",
                                "log Streamer.bot request:", "log " + viewers};
    // The viewer inside has an "id" as well. Just the outermost one, added for the press, is taken
    // off before the answer is shown; the viewer's 7 has to stay.
    const std::string ok_answer =
        R"({"count":1,"id":"Raw Request 1","status":"ok","viewers":[{"display":"Ann","id":"7","login":"ann",)"
        R"("role":"Viewer","subscribed":true}]})";
    const std::string ok_shown =
        R"({"count":1,"status":"ok","viewers":[{"display":"Ann","id":"7","login":"ann","role":"Viewer","subscribed":true}]})";
    const std::string unknown = "Unknown request: GetNothing";
    const std::string authentication = "Streamer.bot runs this request only for an authenticated client: put the "
                                       "password of its WebSocket Server in the \"Streamer.bot Password\" setting";
    struct Case {
        std::string what;
        std::string request;  // the button's text
        Trace sent;           // what the press does at once
        std::string answer;   // Streamer.bot's answer ("" for none)
        Trace answered;       // what the answer does
    };
    // The second case brings an id of its own, "mine". It is replaced in what is sent, or the
    // answer could not be matched to the press, while the console line keeps the text as typed.
    // The shown answers have their keys in alphabetical order, whatever the order they arrived in.
    const Case cases[] = {
        {"ok", viewers, sent_viewers, ok_answer,
         {state(LAST_TRIGGER_STATE_ID, "OK"), state(LAST_ANSWER_STATE_ID, ok_shown),
          answer_event("GetActiveViewers", "ok", ok_shown)}},
        {"an error: the press fails, the answer shows",
         R"({"request":"GetNothing","id":"mine"})",
         {R"(send {"id":"Raw Request 1","request":"GetNothing"})", "log Streamer.bot request:",
          R"(log {"request":"GetNothing","id":"mine"})"},
         R"({"status":"error","id":"Raw Request 1","error":"Unknown request: GetNothing"})",
         {"log Failed to trigger action: " + unknown, state(LAST_TRIGGER_STATE_ID, "Failed: " + unknown),
          state(LAST_ANSWER_STATE_ID, R"({"error":"Unknown request: GetNothing","status":"error"})"),
          answer_event("GetNothing", "error", R"({"error":"Unknown request: GetNothing","status":"error"})")}},
        {"an error without a text", viewers, sent_viewers, R"({"id":"Raw Request 1","status":"error"})",
         {"log Failed to trigger action: Streamer.bot answered the press with an error",
          state(LAST_TRIGGER_STATE_ID, "Failed: Streamer.bot answered the press with an error"),
          state(LAST_ANSWER_STATE_ID, R"({"status":"error"})"), answer_event("GetActiveViewers", "error", R"({"status":"error"})")}},
        {"refused for want of authentication: the press says what to do", viewers, sent_viewers,
         R"({"id":"Raw Request 1","status":"error","error":"Authentication required"})",
         {"log Failed to trigger action: " + authentication, state(LAST_TRIGGER_STATE_ID, "Failed: " + authentication),
          state(LAST_ANSWER_STATE_ID, R"({"error":"Authentication required","status":"error"})"),
          answer_event("GetActiveViewers", "error", R"({"error":"Authentication required","status":"error"})"),
          "log Streamer.Bot asks for a password ⚠️ put the password of its WebSocket Server in the \"Streamer.bot "
          "Password\" setting",
          "notice didedudozev.authentication.no_password"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script s;
        s.connect();
        EXPECT_EQ(s.envelope(1s, raw_request(c.request)), c.sent);
        // Shortened for the last case, which ends in a notification; the other cases have none,
        // and their traces pass through unchanged.
        EXPECT_EQ(briefed(s.text(2s, c.answer)), c.answered);
        EXPECT_TRUE(s.machine.connection_open());
    }

    // Refused at once, with the reason, whether connected or not: nothing is
    // sent and no answer shows.
    const auto refused = [](const std::string& text, const std::string& why) {
        // The press's own lines are still written, so the console shows which text was refused,
        // followed by the reason.
        return Trace{"log Streamer.bot request:", "log " + text, "log Failed to trigger action: " + why,
                     state(LAST_TRIGGER_STATE_ID, "Failed: " + why)};
    };
    // The texts fail at successive checks: empty, not JSON, not an object, no request name, a name
    // that is reserved. A reserved name is recognised in any mix of capitals, and the reason gives
    // its usual spelling: "aUTHENTICATE" is reported as "Authenticate".
    const std::pair<std::string, std::string> refusals[] = {
        {"GetActiveViewers", "not sent: the request is not JSON: syntax error at line 1 column 1"},
        {R"(["GetActiveViewers"])", "not sent: the request is not a JSON object"},
        {R"({"id":"x"})", "not sent: the request has no \"request\" text naming what Streamer.bot is to do, as in "
                         "{\"request\":\"GetActiveViewers\"}"},
        {R"({"request":7})", "not sent: the request has no \"request\" text naming what Streamer.bot is to do, as in "
                            "{\"request\":\"GetActiveViewers\"}"},
        {"", "not sent: the request is empty"},
        {R"({"request":"Authenticate","authentication":"x"})",
         "not sent: a button may not send \"Authenticate\": it would break the plug-in's own link with Streamer.bot"},
        {R"({"request":"aUTHENTICATE"})",
         "not sent: a button may not send \"Authenticate\": it would break the plug-in's own link with Streamer.bot"},
        {R"({"request":"Subscribe","events":{"Twitch":["Follow"]}})",
         "not sent: a button may not send \"Subscribe\": it would break the plug-in's own link with Streamer.bot"},
        {R"({"request":"UnSubscribe","events":{"Twitch":["ChatMessage"]}})",
         "not sent: a button may not send \"UnSubscribe\": it would break the plug-in's own link with Streamer.bot"},
    };
    for (const auto& [text, why] : refusals) {
        SCOPED_TRACE(text);
        Script connected;
        connected.connect();
        // The same trace with and without a connection: the text is checked before the way is
        // chosen, so a mistake in it is named even when nothing could be sent.
        EXPECT_EQ(connected.envelope(1s, raw_request(text)), refused(text, why));
        Script away;
        away.start();
        EXPECT_EQ(away.envelope(1s, raw_request(text)), refused(text, why));
    }
    {
        SCOPED_TRACE("not connected: it needs the WebSocket");
        Script away;
        away.start();
        EXPECT_EQ(away.envelope(1s, raw_request(viewers)),
                  refused(viewers, "not sent: it goes over the WebSocket only (Streamer.bot's HTTP Server has no such "
                                   "request), and the WebSocket is not connected"));
    }
    {
        SCOPED_TRACE("no answer within the press book's bound: the press fails; a late answer shows nothing");
        Script s;
        s.connect();
        // Puts the keep-alive's own Ping at 31 s, so the one expected at 11 s comes from the
        // overdue press.
        s.heard(1s);
        EXPECT_EQ(s.envelope(1s, raw_request(viewers)), sent_viewers);
        EXPECT_EQ(s.wake(), 11s);
        EXPECT_EQ(s.time(11s), (Trace{"log Failed to trigger action: no answer from Streamer.bot within 10 seconds",
                                      state(LAST_TRIGGER_STATE_ID, "Failed: no answer from Streamer.bot within 10 seconds"),
                                      "ping"}));
        // The raw request was forgotten with its press, so the late answer reaches neither the
        // last-answer state nor the event. Otherwise a button already shown as failed would bring
        // a result after all.
        EXPECT_EQ(s.text(12s, ok_answer),
                  Trace{"log Streamer.Bot answered \"Raw Request 1\" after the press was given up on"});
    }
    {
        SCOPED_TRACE("lost with the connection: no answer shows");
        Script s;
        s.connect();
        s.envelope(1s, raw_request(viewers));
        const std::string lost = "the connection with Streamer.bot ended before it answered";
        // The press fails like any other that was waiting. An answer state left from an earlier
        // press would stand as it is, since nothing is sent for it here.
        EXPECT_EQ(s.at(2s, [](LinkMachine& m, Clock::time_point now) { m.closed(now, 0, ""); }),
                  (Trace{"log WebSocket stream ended ⚠️", "close", "log Failed to trigger action: " + lost,
                         state(LAST_TRIGGER_STATE_ID, "Failed: " + lost), state(CONNECTION_STATE_ID, "Disconnected"),
                         LOST_LINES, "inline Attempting to reconnect in 2 seconds... "}));
    }
    {
        SCOPED_TRACE("each press's answer goes with its own request, in the order they come");
        Script s;
        s.connect();
        s.envelope(1s, raw_request(viewers));
        s.envelope(1s, raw_request(R"({"request":"GetInfo"})"));
        // The second answer comes first and is still reported as "GetInfo": the id leads back to
        // the request's name, not the order of sending.
        EXPECT_EQ(s.text(2s, R"({"id":"Raw Request 2","status":"ok","info":{}})"),
                  (Trace{state(LAST_TRIGGER_STATE_ID, "OK"), state(LAST_ANSWER_STATE_ID, R"({"info":{},"status":"ok"})"),
                         answer_event("GetInfo", "ok", R"({"info":{},"status":"ok"})")}));
        EXPECT_EQ(s.text(3s, ok_answer), (Trace{state(LAST_TRIGGER_STATE_ID, "OK"), state(LAST_ANSWER_STATE_ID, ok_shown),
                                                answer_event("GetActiveViewers", "ok", ok_shown)}));
    }
    {
        SCOPED_TRACE("a long answer is cut to 4096 bytes at a character's boundary, and the console says so");
        Script s;
        s.connect();
        s.envelope(1s, raw_request(viewers));
        // {"list":"ééé…","status":"ok"}: the 4096th byte is the first half of an "é".
        std::string long_list;
        // An "é" takes 2 bytes in UTF-8, so this is 4200 bytes.
        for (int i = 0; i < 2100; ++i) long_list += "é";
        const std::string whole = R"({"list":")" + long_list + R"(","status":"ok"})";
        // 9 bytes up to the opening quote of the list, 4200 for the list and 16 for the rest.
        // Checked, because the cut below depends on the exact positions.
        ASSERT_EQ(whole.size(), 4225u);
        // 2043 characters of 2 bytes and the 9 before them make 4095. Byte 4096 would be half a
        // character, so the cut goes back by one.
        const std::string cut = whole.substr(0, 4095);  // 9 bytes, then 2043 "é" whole
        const std::string answer = R"({"id":"Raw Request 1","list":")" + long_list + R"(","status":"ok"})";
        // Measured without the id, as the answer is shown: 4225 bytes, not the length received.
        // The state and the event get the same shortened text, which is no longer complete JSON.
        EXPECT_EQ(s.text(2s, answer),
                  (Trace{state(LAST_TRIGGER_STATE_ID, "OK"),
                         "log Streamer.Bot's answer to \"GetActiveViewers\" is 4225 bytes long, more than the 4096 a "
                         "state holds: Touch Portal gets its first 4095",
                         state(LAST_ANSWER_STATE_ID, cut), answer_event("GetActiveViewers", "ok", cut)}));
    }
}

// Streamer.bot asks for authentication on some requests (chat messages
// always) even when it lets everything else through: whatever the press, it
// fails, the connection stays, and the password line and notice come once
// per connection.
TEST(StreamerbotLinkMachine, PressRefusedForWantOfAuthentication) {
    // Chat has its own wording, since it needs authentication on every server, whereas the other
    // requests need it where the server is set to ask.
    const std::string chat_why = "Streamer.bot sends chat messages only for an authenticated client: put the password "
                                 "of its WebSocket Server in the \"Streamer.bot Password\" setting";
    const std::string other_why = "Streamer.bot runs this request only for an authenticated client: put the password "
                                  "of its WebSocket Server in the \"Streamer.bot Password\" setting";
    const std::string missing = "log Streamer.Bot asks for a password ⚠️ put the password of its WebSocket Server in "
                                "the \"Streamer.bot Password\" setting";
    struct Case {
        ActionPress press;
        std::string id_base;  // the answers' ids, without the number
        std::string why;
    };
    const Case cases[] = {
        {websocket_only(ActionPress::Kind::send_message), "Send Message ", chat_why},
        {press_by_name("Intro"), "Trigger Action ", other_why},
        {websocket_only(ActionPress::Kind::run_code_trigger), "Run Code Trigger ", other_why},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id_base);
        Script s;
        s.connect();
        s.envelope(1s, c.press);
        // Both presses are sent before the first refusal arrives, so the second one tests that the
        // password line is not repeated.
        s.envelope(1s, c.press);
        const auto refusal = [&](int n) {
            return R"({"id":")" + c.id_base + std::to_string(n) + R"(","status":"error","error":"Authentication required"})";
        };
        // The press's failure comes first, then what it says about the connection: the missing
        // password, as a line and as a notice.
        EXPECT_EQ(briefed(s.text(2s, refusal(1))),
                  (Trace{"log Failed to trigger action: " + c.why, state(LAST_TRIGGER_STATE_ID, "Failed: " + c.why),
                         missing, "notice didedudozev.authentication.no_password"}));
        EXPECT_EQ(s.text(3s, refusal(2)),
                  (Trace{"log Failed to trigger action: " + c.why, state(LAST_TRIGGER_STATE_ID, "Failed: " + c.why)}));
        // The connection goes on: events are still mirrored, and nothing closed it.
        EXPECT_TRUE(s.machine.connection_open());
        // A new connection says it again (the notice itself is not repeated).
        s.at(4s, [](LinkMachine& m, Clock::time_point now) { m.failed(now, "reset"); });
        // Lost at 4 s with a delay of 2 seconds: one step of the countdown here, and the next one
        // at 7 s opens the attempt.
        s.time(6s);
        s.time(7s);
        s.opened(7s);
        s.envelope(8s, c.press);
        // The numbers run on across connections, so this press is 3. The trace is not shortened
        // here: a repeated notification would show up as an extra entry and fail the comparison.
        EXPECT_EQ(s.text(8s, refusal(3)), (Trace{"log Failed to trigger action: " + c.why,
                                                 state(LAST_TRIGGER_STATE_ID, "Failed: " + c.why), missing}));
    }

    // With a password set (Streamer.bot did not ask for it when greeting): the same, in the words for that.
    PluginSettings settings = test_settings();
    settings.password = "pw";
    Script p{settings};
    p.start();
    p.opened(0ms);
    // The greeting ends without a Hello and the opening requests go out, so the press at 6 s can
    // use the WebSocket.
    p.time(5s);  // no Hello: talks as to a server that asks for nothing
    p.envelope(6s, press_by_name("Intro"));
    const Trace refused = p.text(7s, R"({"id":"Trigger Action 1","status":"error","error":"Authentication required"})");
    const std::string why = "Streamer.bot runs this request only for an authenticated client: put the password "
                            "of its WebSocket Server in the \"Streamer.bot Password\" setting";
    // The line and the notice are now those for a challenge that did not come, because a password
    // is set and telling the streamer to enter one would not help.
    EXPECT_EQ(briefed(refused),
              (Trace{"log Failed to trigger action: " + why, state(LAST_TRIGGER_STATE_ID, "Failed: " + why),
                     "log Authentication with Streamer.Bot failed ⚠️ Streamer.Bot asks for it but sent no challenge in "
                     "time",
                     "notice didedudozev.authentication.no_challenge"}));
    // Refusing one press does not end the link, unlike a challenge arriving after the greeting,
    // which closes the connection.
    EXPECT_TRUE(p.machine.connection_open());
}

TEST(StreamerbotLinkMachine, CodeTriggerListOnEveryConnectionAndAnOlderServerGivesAnEmptyOne) {
    const std::string list = "put " + to_compact(make_choice_update(CODE_TRIGGER_LIST_ID, {"Confetti", "Horn"}));
    Script s;
    s.connect();
    // "Horn" comes twice and out of order; the choice list shows each name once, sorted.
    EXPECT_EQ(s.text(1s, R"({"id":"Code Triggers Request","status":"ok","count":3,"triggers":[{"name":"Horn"},{"name":"Confetti"},{"name":"Horn"}]})"),
              Trace{list});
    // A server that does not know the request answers with an error. The list is then emptied, so
    // the triggers of the earlier answer cannot be picked any longer.
    EXPECT_EQ(s.text(2s, R"({"id":"Code Triggers Request","status":"error","error":"Unknown request"})"),
              (Trace{"log Streamer.Bot did not list its code triggers: Unknown request",
                     "put " + to_compact(make_choice_update(CODE_TRIGGER_LIST_ID, {}))}));
}

// A code trigger is picked by the name the list shows and fired by its event
// name; a name the list does not show goes as it stands (Streamer.bot's
// answer tells), as does every name once an older server listed none.
TEST(StreamerbotLinkMachine, CodeTriggerPressSendsTheEventNameOfThePickedTrigger) {
    // The lines are cleared so that the request sent is the whole trace.
    const auto trigger = [](std::string picked) {
        ActionPress press = websocket_only(ActionPress::Kind::run_code_trigger);
        press.action = std::move(picked);
        press.lines.clear();
        return press;
    };
    const auto request = [](int number, std::string_view trigger_name) {
        return "send " + to_compact(json::object{{"args", json::object{}},
                                                 {"id", "Run Code Trigger " + std::to_string(number)},
                                                 {"request", "ExecuteCodeTrigger"},
                                                 {"triggerName", json::string_view(trigger_name)}});
    };
    Script s;
    s.connect();
    // Before the first list there is nothing to look the name up in, so it goes as picked.
    EXPECT_EQ(s.envelope(1s, trigger("Confetti")), Trace{request(1, "Confetti")});  // no list yet
    s.text(2s, R"({"id":"Code Triggers Request","status":"ok","count":3,"triggers":[)"
               R"({"name":"Confetti","eventName":"overlay_confetti","category":"Overlay"},)"
               R"({"name":"Confetti","eventName":"chat_confetti","category":"Chat"},)"
               R"({"name":"Channel Created","eventName":"channel_created","category":"Discord"}]})");
    // Two triggers share this name. The plain one stands for "chat_confetti" although
    // "overlay_confetti" comes first in the answer, so the order of the answer does not decide it.
    EXPECT_EQ(s.envelope(3s, trigger("Confetti")), Trace{request(2, "chat_confetti")});
    // The second of two equal names is shown with its event name in brackets, and picking that
    // text has to lead back to the right trigger.
    EXPECT_EQ(s.envelope(3s, trigger("Confetti (overlay_confetti)")), Trace{request(3, "overlay_confetti")});
    EXPECT_EQ(s.envelope(3s, trigger("Channel Created")), Trace{request(4, "channel_created")});
    EXPECT_EQ(s.envelope(3s, trigger("Removed Trigger")), Trace{request(5, "Removed Trigger")});
    s.text(4s, R"({"id":"Code Triggers Request","status":"error","error":"Unknown request"})");
    // The refused list at 4 s also clears the lookup, so a name that gave "channel_created" a
    // moment ago goes unchanged again.
    EXPECT_EQ(s.envelope(5s, trigger("Channel Created")), Trace{request(6, "Channel Created")});
}

ActionPress slider_at(int value) {
    ActionPress press;
    press.kind = ActionPress::Kind::slider;
    press.action = "Volume";
    press.args = "value=" + std::to_string(value);
    // Names the slider by action and argument. Presses with the same key replace each other while
    // one waits; another argument of the same action is a slider of its own.
    press.slider = "Volume|value";
    return press;
}

// The argument "value=10" is sent as an object with the text "10", not as a number.
std::string ws_slider(int value, std::uint64_t number) {
    return R"(send {"action":{"name":"Volume"},"args":{"value":")" + std::to_string(value) +
           R"("},"id":"Trigger Action )" + std::to_string(number) + R"(","request":"DoAction"})";
}

// A slider dragged sends a value every 100 ms: at most one press of it waits
// for its end, only the latest value is kept meanwhile, and it always arrives.
TEST(StreamerbotLinkMachine, SliderPressesCoalesceWhileOneWaits) {
    Script s;
    s.connect();
    EXPECT_EQ(s.envelope(100ms, slider_at(10)), Trace{ws_slider(10, 1)});
    // The times follow from the values: 20 at 200 ms up to 50 at 500 ms. Press 1 is still
    // unanswered, so each value takes the place of the one before and nothing is sent.
    for (int value : {20, 30, 40, 50}) EXPECT_EQ(s.envelope(100ms * value / 10, slider_at(value)), Trace{}) << value;
    // Another slider, or a button, is not held back by it.
    ActionPress other = slider_at(70);
    // The same action with another argument, which is enough to make it a different slider. It
    // becomes press 6 and is left without an answer until the end of the script.
    other.slider = "Volume|gain";
    EXPECT_EQ(s.envelope(600ms, other).size(), 1u);
    // The answer to press 1 frees the slider, and the latest value follows at once. Its number is
    // 5 because the replaced values 20, 30 and 40 had used up 2 to 4.
    EXPECT_EQ(s.text(700ms, answer(1, "ok")), (Trace{state(LAST_TRIGGER_STATE_ID, "OK"), ws_slider(50, 5)}));
    EXPECT_EQ(s.text(800ms, answer(5, "ok")), Trace{state(LAST_TRIGGER_STATE_ID, "OK")});
    // Free again: the next value goes at once.
    EXPECT_EQ(s.envelope(900ms, slider_at(60)), Trace{ws_slider(60, 7)});
    // A press given up on frees its slider too; the connection's end does the same over HTTP.
    s.envelope(950ms, slider_at(65));
    // Two presses are overdue by now: the other slider's from 600 ms and the value 60 from 900 ms.
    // Both are reported before the freed slider sends 65, and the Ping for the missing answers
    // comes last.
    const Trace overdue = s.time(10900ms);
    const std::string no_answer = "no answer from Streamer.bot within 10 seconds";
    EXPECT_EQ(overdue, (Trace{"log Failed to trigger action: " + no_answer,
                              state(LAST_TRIGGER_STATE_ID, "Failed: " + no_answer),
                              "log Failed to trigger action: " + no_answer,
                              state(LAST_TRIGGER_STATE_ID, "Failed: " + no_answer), ws_slider(65, 8), "ping"}));
}

// "Connect to Streamer.bot now": ends a countdown as new settings do; at any
// other time it changes nothing but says why.
TEST(StreamerbotLinkMachine, ReconnectNow) {
    const ReconnectNow now{{"Request to connect to Streamer.bot now"}};
    Script s;
    s.start();
    // Starts a countdown of 2 seconds, which the request at 300 ms then cuts short.
    s.at(0ms, [](LinkMachine& m, Clock::time_point t) { m.open_failed(t, "Connection refused"); });
    EXPECT_EQ(s.envelope(300ms, now), (Trace{"log Request to connect to Streamer.bot now",
                                             "inline Trying to connect with Streamer.Bot...\n", OPEN}));
    // The attempt under way is left alone: no "abandon" and no second "open". New settings do
    // replace it, because there the old attempt has the wrong settings.
    EXPECT_EQ(s.envelope(400ms, now), (Trace{"log Request to connect to Streamer.bot now",
                                             "log An attempt to connect to Streamer.Bot is under way already"}));
    s.opened(500ms);
    EXPECT_EQ(s.envelope(600ms, now), (Trace{"log Request to connect to Streamer.bot now",
                                             "log Already connected to Streamer.Bot: nothing to do"}));
}

// Touch Portal has gone: what it asked for is sent and answered (a
// connection closed with answers unread would be reset, and Streamer.bot
// could lose the last requests), then the link ends.
TEST(StreamerbotLinkMachine, FinishesOnceEveryPressHasEnded) {
    // Says that no further envelopes will come. The machine then ends as soon as nothing it has
    // taken on is still open.
    auto closed = [](LinkMachine& m, Clock::time_point now) { m.envelopes_closed(now); };
    Script s;
    s.start();
    s.envelope(1s, press_by_name("A"));
    EXPECT_EQ(s.at(1s, closed), Trace{});
    // Written is not enough to finish on: the outcome still has to reach the last-press state.
    EXPECT_EQ(s.at(1100ms, [](LinkMachine& m, Clock::time_point now) { m.http_written(now, 1); }), Trace{});
    // The state is put before "finish", so the result of the last press is handed out while the
    // link's task is still running.
    EXPECT_EQ(s.at(1200ms, [](LinkMachine& m, Clock::time_point now) { m.http_ended(now, 1, PressOutcome{}); }),
              (Trace{state(LAST_TRIGGER_STATE_ID, "OK"), "finish"}));
    EXPECT_TRUE(s.machine.finished());

    Script t;
    t.connect();
    t.envelope(1s, press_by_name("A"));
    EXPECT_EQ(t.at(1s, closed), Trace{});
    // The same over the WebSocket: the answer received is what lets the link end.
    EXPECT_EQ(t.text(1100ms, answer(1, "ok")), (Trace{state(LAST_TRIGGER_STATE_ID, "OK"), "finish"}));

    Script idle;
    idle.connect();
    // With no press waiting, the end comes in the very step that closes the envelopes.
    EXPECT_EQ(idle.at(1s, closed), Trace{"finish"});
}

// What an action pushes for the sliders goes to Touch Portal as one message
// per action, after the states it pushed with them.
TEST(StreamerbotLinkMachine, PushedSliderValuesFollowThePushedStates) {
    Script s;
    s.connect();
    const json::value values = json::object{{"goal", "7 / 50"}};
    // 120 lies outside the range, so this slider gets a console line and no message. The line
    // stands ahead of everything sent, although "Loud" comes last in the event.
    Trace expected{"log Slider value for the action \"Loud\" is not a number from 0 to 100: 120"};
    std::vector<std::string> lines;
    // The expected states come from a fresh CustomValues, the same code the link uses, so this
    // test is about the order of states and sliders and not about how a state is created.
    for (const TouchPortalMessage& message : CustomValues{}.take(values, lines))
        expected.push_back("put " + to_compact(message));
    // The line about "Loud" and three messages for "goal". The check keeps the test meaningful:
    // without those messages it would not show that the sliders come after them.
    ASSERT_EQ(expected.size(), 4u) << "the state created, set and fired";
    // "Mic" comes before "Music volume" although the event lists them the other way round.
    expected.push_back("put " + to_compact(make_slider_value("Mic", 20)));
    expected.push_back("put " + to_compact(make_slider_value("Music volume", 40)));
    EXPECT_EQ(s.text(10ms, R"({"event":{"source":"General","type":"Custom"},"data":{"touchPortal":{"goal":"7 / 50"},)"
                           R"("touchPortalSliders":{"Music volume":40,"Mic":20,"Loud":120}}})"),
              expected);
}

// A sample moment is mirrored as the real one would be, Streamer.bot
// connected or not, and nothing of it is sent: its line first, the
// moment's line, its states, this stream's total, its event, then the
// last-press state.
TEST(StreamerbotLinkMachine, SampleMomentsPlayAsRealOnesAndSendNothing) {
    // The expected trace of one sample follow. The total is a parameter because it counts up over
    // the whole script, whichever state the link is in.
    auto follow = [](std::string_view name, std::string_view total) {
        return Trace{"log Sample moment: Follow",
                     "log " + std::string(name) + " followed you! ✅",
                     state("twitch_last_follow", name),
                     state("didedudozev_session_follows", total),
                     "put " + to_compact(make_moment_event(FOLLOW_EVENT, {name})),
                     state(LAST_TRIGGER_STATE_ID, "OK")};
    };
    // Not started yet, so the first sample below meets a machine that has asked for nothing.
    Script s;
    // Before the first attempt, while it is under way, and while connected.
    EXPECT_EQ(s.envelope(0ms, SampleMoment{"Follow", {}}), follow("PixelPenguin", "1"));
    s.start();
    // Another name than the first time: samples of one kind take different names in turn, so the
    // last-follow state changes with each.
    EXPECT_EQ(s.envelope(1ms, SampleMoment{"Follow", {}}), follow("NovaByte", "2"));
    s.connect();
    EXPECT_EQ(s.envelope(2ms, SampleMoment{"Follow", {}}), follow("QuietFox", "3"));
    // A gift bomb counts its five subs.
    const Trace bomb = s.envelope(3ms, SampleMoment{"Gift bomb", {}});
    // Searched for, not compared as a whole, since a gift bomb has many effects and the total is
    // what counts here.
    EXPECT_NE(std::find(bomb.begin(), bomb.end(), state("didedudozev_session_gift_subs", "5")), bomb.end());
    // The link is connected, so a request could go out; that none does shows the samples stay
    // between the machine and Touch Portal.
    for (const std::string& effect : bomb) EXPECT_FALSE(effect.starts_with("send ")) << effect;

    // Counting down to another attempt: the same.
    s.at(4ms, [](LinkMachine& m, Clock::time_point now) { m.failed(now, "reset"); });
    // The total goes on from 3 to 4: losing the connection does not reset what this stream has
    // counted.
    EXPECT_EQ(s.envelope(5ms, SampleMoment{"Follow", {}}), follow("MossyTurtle", "4"));

    // A choice that is not offered plays nothing; verbose dumps come first.
    EXPECT_EQ(s.envelope(6ms, SampleMoment{"Hype train", {"<dump>"}}),
              (Trace{"log <dump>", "log Unknown sample moment: Hype train"}));
}

// The sample ad runs its seconds, and the link ends it, as a real one.
TEST(StreamerbotLinkMachine, SampleAdEndsWhenItsSecondsHavePassed) {
    Script s;
    s.start();
    const Trace ad = s.envelope(1000ms, SampleMoment{"Ad", {}});
    // Guards the index below. The first entry is the sample's own line and the second the ad's.
    ASSERT_GE(ad.size(), 2u);
    EXPECT_EQ(ad[1], "log Ad Started (30 seconds)");
    // Started at 1 s, the 30 seconds end at 31 s. The attempt under way asks for no wake, so the
    // ad's timer stands alone.
    EXPECT_EQ(s.wake(), 31000ms);
    EXPECT_EQ(s.time(31000ms), Trace{state("twitch_ad_running", "false")});
}

// The totals go back to 0 with the action, and when Twitch says the stream
// went live; only the totals that are not 0 are sent.
TEST(StreamerbotLinkMachine, SessionTotalsResetByTheActionAndWhenTheStreamGoesLive) {
    Script s;
    s.connect();
    // A follow and a cheer leave two totals above 0, so the reset below has exactly those two to
    // send.
    s.envelope(1ms, SampleMoment{"Follow", {}});
    s.envelope(1ms, SampleMoment{"Cheer", {}});
    const ResetSessionTotals reset{{"Request to reset this stream's totals"}};
    EXPECT_EQ(s.envelope(2ms, reset),
              (Trace{"log Request to reset this stream's totals", state("didedudozev_session_follows", "0"),
                     state("didedudozev_session_bits", "0"), state(LAST_TRIGGER_STATE_ID, "OK")}));
    // Everything is at 0 already, so no total is sent, but the press is still confirmed.
    EXPECT_EQ(s.envelope(3ms, reset), (Trace{"log Request to reset this stream's totals", state(LAST_TRIGGER_STATE_ID, "OK")}));

    // Raises the chat total alone, which is why the stream going live below sends a single total.
    s.text(4ms, R"({"event":{"source":"Twitch","type":"ChatMessage"},"data":{"message":{"username":"ann","displayName":"Ann","message":"hi"}}})");
    EXPECT_EQ(s.text(5ms, R"({"event":{"source":"Twitch","type":"StreamOnline"},"data":{}})"),
              (Trace{"log Twitch Stream Online", state("twitch_stream_live", "true"),
                     state("didedudozev_session_chat_messages", "0")}));
    // Kick going live is no Twitch stream: the totals stay.
    s.envelope(6ms, SampleMoment{"Raid", {}});
    EXPECT_EQ(s.text(7ms, R"({"event":{"source":"Kick","type":"StreamOnline"},"data":{}})"),
              (Trace{"log Kick Stream Online", state("kick_stream_live", "true")}));
}

}  // namespace
}  // namespace dz
