// The decisions of the presses over HTTP, walked as scripts on a made-up
// clock: each row is (time, what happened) and what the machine does of it,
// whole traces, reason texts exact. No socket, no clock, no sleep.

#include "streamerbot/link/http_press_machine.hpp"
#include "common/overloaded.hpp"
#include "support/press_results.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dz {
namespace {

using testing::result_name;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Trace = std::vector<std::string>;
using std::chrono::milliseconds;

const Clock::time_point T0 = Clock::time_point{} + 1h;

milliseconds since_t0(Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(t - T0); }

// One effect as text: "look up #0 127.0.0.1 7474 by 1000", "connect #0
// 127.0.0.1:7474", "send #0 POST /DoAction {...}" ("send #0 kept:<place> ..."
// on a kept connection), "finish send #0", "read head #0", "read rest #0",
// "close #0", "written 3", "ended 3 refused: HTTP 404 Not Found @127.0.0.1:7474".
std::string describe(const HttpPressEffect& effect) {
    namespace e = http_press_effect;
    auto on = [](std::size_t n) {
        std::string text = std::to_string(n);
        text.insert(text.begin(), '#');
        return text;
    };
    return std::visit(
        Overloaded{
            [&](const e::LookUp& x) {
                return "look up " + on(x.connection) + " " + std::string(x.host) + " " + std::string(x.port) + " by " +
                       std::to_string(since_t0(x.by).count());
            },
            [&](const e::Connect& x) { return "connect " + on(x.connection) + " " + std::string(x.host_and_port); },
            [&](const e::Send& x) {
                std::string text = "send " + on(x.connection) + " ";
                if (!x.kept_for.empty()) text += "kept:" + std::string(x.kept_for) + " ";
                return text + x.request->method + " " + x.request->target + " " + x.request->body;
            },
            [&](const e::FinishSend& x) { return "finish send " + on(x.connection); },
            [&](const e::ReadHead& x) { return "read head " + on(x.connection); },
            [&](const e::ReadRest& x) { return "read rest " + on(x.connection); },
            [&](const e::Close& x) { return "close " + on(x.connection); },
            [&](const e::Written& x) { return "written " + std::to_string(x.press); },
            [&](const e::Ended& x) {
                std::string text = "ended " + std::to_string(x.press) + " " + result_name(x.outcome.result);
                if (!x.outcome.reason.empty()) text += ": " + x.outcome.reason;
                return text + " @" + x.outcome.address + ":" + x.outcome.port;
            },
        },
        effect);
}

HttpTrigger post(std::uint64_t n) { return {"POST", "/DoAction", R"({"press":)" + std::to_string(n) + "}"}; }
std::string sent_text(std::uint64_t n) { return R"(POST /DoAction {"press":)" + std::to_string(n) + "}"; }

const std::string HERE = "127.0.0.1:7474";
const std::string AT_HERE = " @" + HERE;

// The machine and what it does: each row is the time in ms from the start
// of the script, and the input.
class Script {
public:
    explicit Script(HttpPressTiming timing = {})
        : machine(timing), start_bound(std::min(timing.start_within, timing.answer_within)) {}

    Trace at(milliseconds when, const std::function<void(HttpPressMachine&, Clock::time_point)>& input) {
        input(machine, T0 + when);
        // Never a wake-up for a time already handled: the task would spin.
        const std::optional<Clock::time_point> wake = machine.next_wake();
        if (handled_) {
            EXPECT_TRUE(!wake || *wake > *handled_) << "at " << when.count() << " ms";
        }
        Trace out;
        for (const HttpPressEffect& effect : machine.take_effects()) out.push_back(describe(effect));
        return out;
    }

    Trace start(milliseconds when) {
        return at(when, [](HttpPressMachine& m, Clock::time_point now) { m.start(now); });
    }
    // Press `n` to 127.0.0.1:`port`, made at `made` (when it is handed over, when none).
    Trace press(milliseconds when, std::uint64_t n, std::optional<milliseconds> made = std::nullopt,
                std::string port = "7474") {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) {
            m.press(now, n, "127.0.0.1", port, post(n), T0 + made.value_or(when));
        });
    }
    Trace time(milliseconds when) {
        handled_ = T0 + when;
        return at(when, [](HttpPressMachine& m, Clock::time_point now) { m.time(now); });
    }
    Trace looked_up(milliseconds when, std::size_t c) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.looked_up(now, c); });
    }
    Trace lookup_failed(milliseconds when, std::size_t c, std::string error) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.lookup_failed(now, c, error); });
    }
    Trace connected(milliseconds when, std::size_t c) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.connected(now, c); });
    }
    Trace connect_failed(milliseconds when, std::size_t c, std::string error) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.connect_failed(now, c, error); });
    }
    Trace kept_gone(milliseconds when, std::size_t c) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.kept_gone(now, c); });
    }
    Trace sent(milliseconds when, std::size_t c, SendStart how, std::string error = "") {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.send_started(now, c, how, error); });
    }
    Trace written(milliseconds when, std::size_t c) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.written(now, c); });
    }
    Trace write_failed(milliseconds when, std::size_t c, std::string error) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.write_failed(now, c, error); });
    }
    Trace replied(milliseconds when, std::size_t c, unsigned status, std::string reason) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.replied(now, c, status, reason); });
    }
    Trace reply_failed(milliseconds when, std::size_t c, std::string error) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.reply_failed(now, c, error); });
    }
    Trace reply_read(milliseconds when, std::size_t c, bool kept_open) {
        return at(when, [=](HttpPressMachine& m, Clock::time_point now) { m.reply_read(now, c, kept_open); });
    }

    // Press `n` made at `when` goes out on new connection `c` and waits for its reply.
    void awaiting_on_new(milliseconds when, std::uint64_t n, std::size_t c, std::string port = "7474") {
        const std::string place = "127.0.0.1:" + port;
        EXPECT_EQ(press(when, n, std::nullopt, port),
                  Trace{"look up #" + std::to_string(c) + " 127.0.0.1 " + port + " by " +
                        std::to_string((when + start_bound).count())});
        EXPECT_EQ(looked_up(when, c), Trace{"connect #" + std::to_string(c) + " " + place});
        EXPECT_EQ(connected(when, c), Trace{"send #" + std::to_string(c) + " " + sent_text(n)});
        const Trace written = sent(when, c, SendStart::all);
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ((Trace{written[0], written[1]}), (Trace{"written " + std::to_string(n), "read head #" + std::to_string(c)}));
    }
    // Its reply (204) read, the connection kept open.
    void answered(milliseconds when, std::uint64_t n, std::size_t c, std::string port = "7474") {
        EXPECT_EQ(replied(when, c, 204, "No Content"),
                  (Trace{"ended " + std::to_string(n) + " accepted @127.0.0.1:" + port, "read rest #" + std::to_string(c)}));
        EXPECT_EQ(reply_read(when, c, true), Trace{});
    }

    std::optional<milliseconds> wake() const {
        const std::optional<Clock::time_point> wake = machine.next_wake();
        if (!wake) return std::nullopt;
        return since_t0(*wake);
    }

    HttpPressMachine machine;
    const milliseconds start_bound;

private:
    std::optional<Clock::time_point> handled_;
};

TEST(HttpPressMachine, APressGoesOnANewConnectionAndTheNextOnTheKeptOne) {
    Script s;
    EXPECT_EQ(s.start(0ms), Trace{});
    EXPECT_EQ(s.press(0ms, 1), Trace{"look up #0 127.0.0.1 7474 by 1000"});
    EXPECT_EQ(s.wake(), 1000ms) << "the start bound";
    EXPECT_EQ(s.looked_up(3ms, 0), Trace{"connect #0 " + HERE});
    EXPECT_EQ(s.connected(5ms, 0), Trace{"send #0 " + sent_text(1)});
    EXPECT_EQ(s.wake(), 10000ms) << "the answer bound, from the press being made";
    EXPECT_EQ(s.sent(5ms, 0, SendStart::all), (Trace{"written 1", "read head #0"}));
    EXPECT_EQ(s.replied(20ms, 0, 204, "No Content"), (Trace{"ended 1 accepted" + AT_HERE, "read rest #0"}));
    EXPECT_EQ(s.wake(), 10000ms) << "the rest of the reply too";
    EXPECT_EQ(s.reply_read(21ms, 0, true), Trace{});
    EXPECT_EQ(s.wake(), std::nullopt);

    EXPECT_EQ(s.press(500ms, 2), Trace{"send #0 kept:" + HERE + " " + sent_text(2)});
    EXPECT_EQ(s.sent(500ms, 0, SendStart::all), (Trace{"written 2", "read head #0"}));
    EXPECT_EQ(s.wake(), 10500ms);
}

TEST(HttpPressMachine, EachReplyBecomesTheOutcomeOfItsPress) {
    struct Case {
        const char* what;
        std::optional<unsigned> status;  // none: no reply, `text` says why
        std::string text;
        std::string ended;
        bool kept;  // the next press goes on the same connection
    };
    const Case cases[] = {
        {"no content", 204, "No Content", "ended 1 accepted" + AT_HERE, true},
        {"ok", 200, "OK", "ended 1 accepted" + AT_HERE, true},
        {"not found", 404, "Not Found", "ended 1 refused: HTTP 404 Not Found" + AT_HERE, true},
        {"the server's own words", 404, "Nicht gefunden", "ended 1 refused: HTTP 404 Nicht gefunden" + AT_HERE, true},
        {"no reason phrase", 500, "", "ended 1 refused: HTTP 500" + AT_HERE, true},
        {"not HTTP", std::nullopt, "the reply is not HTTP", "ended 1 no_server: the reply is not HTTP" + AT_HERE, false},
        {"closed without a reply", std::nullopt, "end of stream", "ended 1 no_server: end of stream" + AT_HERE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script s;
        s.start(0ms);
        s.awaiting_on_new(0ms, 1, 0);
        if (c.status) {
            EXPECT_EQ(s.replied(10ms, 0, *c.status, c.text), (Trace{c.ended, "read rest #0"}));
            EXPECT_EQ(s.reply_read(10ms, 0, true), Trace{});
        } else {
            EXPECT_EQ(s.reply_failed(10ms, 0, c.text), Trace{c.ended});
        }
        EXPECT_EQ(s.press(20ms, 2), Trace{c.kept ? "send #0 kept:" + HERE + " " + sent_text(2)
                                                 : "look up #0 127.0.0.1 7474 by 1020"});
    }
}

// A reply that says it closes the connection, or one whose body is not read,
// leaves no connection to keep.
TEST(HttpPressMachine, AConnectionNotKeptAfterItsReplyIsNotUsedAgain) {
    Script s;
    s.start(0ms);
    s.awaiting_on_new(0ms, 1, 0);
    EXPECT_EQ(s.replied(10ms, 0, 204, "No Content"), (Trace{"ended 1 accepted" + AT_HERE, "read rest #0"}));
    EXPECT_EQ(s.reply_read(10ms, 0, false), Trace{});
    EXPECT_EQ(s.press(20ms, 2), Trace{"look up #0 127.0.0.1 7474 by 1020"});
}

TEST(HttpPressMachine, ChoosingAConnection) {
    Script s;
    s.start(0ms);
    // Connections kept open to two places: #0 to port 7474, #1 to port 8000.
    s.awaiting_on_new(0ms, 1, 0);
    s.awaiting_on_new(0ms, 2, 1, "8000");
    s.answered(10ms, 1, 0);
    s.answered(10ms, 2, 1, "8000");

    // The one kept for the same address and port, wherever it is.
    EXPECT_EQ(s.press(20ms, 3, std::nullopt, "8000"), Trace{"send #1 kept:127.0.0.1:8000 " + sent_text(3)});
    EXPECT_EQ(s.sent(20ms, 1, SendStart::all), (Trace{"written 3", "read head #1"}));
    // Another place: a connection not open, before one kept elsewhere.
    EXPECT_EQ(s.press(30ms, 4, std::nullopt, "9000"), Trace{"look up #2 127.0.0.1 9000 by 1030"});
}

TEST(HttpPressMachine, AConnectionKeptForAnotherPlaceIsClosedWhenNoOtherIsFree) {
    HttpPressTiming timing;
    timing.connections = 1;
    Script s(timing);
    s.start(0ms);
    s.awaiting_on_new(0ms, 1, 0);
    s.answered(10ms, 1, 0);
    EXPECT_EQ(s.press(20ms, 2, std::nullopt, "8000"), (Trace{"close #0", "look up #0 127.0.0.1 8000 by 1020"}));
}

TEST(HttpPressMachine, PressesBehindUnansweredOnesGoOnOtherConnectionsAndThenWaitForAFreeOne) {
    Script s;
    s.start(0ms);
    for (std::uint64_t n = 1; n <= 4; ++n) s.awaiting_on_new(0ms, n, n - 1);

    // Every connection waits for its reply: press 5 waits for one to be free.
    EXPECT_EQ(s.press(100ms, 5), Trace{});
    EXPECT_EQ(s.wake(), 1100ms) << "its start bound";
    EXPECT_EQ(s.replied(200ms, 2, 204, "No Content"), (Trace{"ended 3 accepted" + AT_HERE, "read rest #2"}));
    EXPECT_EQ(s.press(250ms, 6), Trace{}) << "after press 5";
    EXPECT_EQ(s.reply_read(300ms, 2, true), Trace{"send #2 kept:" + HERE + " " + sent_text(5)});
    EXPECT_EQ(s.sent(300ms, 2, SendStart::all), (Trace{"written 5", "read head #2"}));

    // None free: press 6 fails at its start bound, unsent; one handed over
    // with that bound passed already fails at once.
    const std::string none_free = " no_answer: not sent: the HTTP server has not answered the last 4 presses" + AT_HERE;
    EXPECT_EQ(s.time(1249ms), Trace{});
    EXPECT_EQ(s.time(1250ms), Trace{"ended 6" + none_free});
    EXPECT_EQ(s.press(1300ms, 7, 0ms), Trace{"ended 7" + none_free});
    EXPECT_EQ(s.wake(), 10000ms) << "the replies' bound";
}

TEST(HttpPressMachine, WithOneConnectionAPressBehindAnUnansweredOneFailsAtItsStartBound) {
    HttpPressTiming timing;
    timing.connections = 1;
    Script s(timing);
    s.start(0ms);
    s.awaiting_on_new(0ms, 1, 0);
    EXPECT_EQ(s.press(10ms, 2), Trace{});
    EXPECT_EQ(s.time(1010ms),
              Trace{"ended 2 no_answer: not sent: the HTTP server has not answered the last 1 press" + AT_HERE});
}

// A press is not written before the one made before it is fully written or
// has failed, even when it could go out at once on another connection.
TEST(HttpPressMachine, RequestsAreWrittenInTheOrderThePressesWereMade) {
    HttpPressTiming timing;
    timing.start_within = 30s;
    timing.answer_within = 30s;
    Script s(timing);
    s.start(0ms);
    // A connection kept to port 7474.
    EXPECT_EQ(s.press(0ms, 1), Trace{"look up #0 127.0.0.1 7474 by 30000"});
    s.looked_up(0ms, 0);
    s.connected(0ms, 0);
    s.sent(0ms, 0, SendStart::all);
    s.replied(0ms, 0, 204, "No Content");
    s.reply_read(0ms, 0, true);

    // Press 2 (to port 8000) is being connected: press 3 waits, though #0 is free for it.
    EXPECT_EQ(s.press(10ms, 2, std::nullopt, "8000"), Trace{"look up #1 127.0.0.1 8000 by 30010"});
    EXPECT_EQ(s.press(20ms, 3), Trace{});
    EXPECT_EQ(s.looked_up(30ms, 1), Trace{"connect #1 127.0.0.1:8000"});
    EXPECT_EQ(s.connected(40ms, 1), Trace{"send #1 " + sent_text(2)});
    // ... and written: it still waits.
    EXPECT_EQ(s.sent(40ms, 1, SendStart::part), Trace{"finish send #1"});
    EXPECT_EQ(s.written(2000ms, 1),
              (Trace{"written 2", "read head #1", "send #0 kept:" + HERE + " " + sent_text(3)}));

    // A write that fails lets the next go too.
    EXPECT_EQ(s.sent(2000ms, 0, SendStart::part), Trace{"finish send #0"});
    EXPECT_EQ(s.press(2010ms, 4, std::nullopt, "8001"), Trace{});
    EXPECT_EQ(s.write_failed(2020ms, 0, "Connection reset by peer"),
              (Trace{"ended 3 no_server: Connection reset by peer" + AT_HERE, "look up #2 127.0.0.1 8001 by 32010"}));
}

TEST(HttpPressMachine, APressThatCannotStartInItsTurnSaysWhy) {
    Script s;
    s.start(0ms);
    // Press 1's request is being written (its server slow to take it).
    EXPECT_EQ(s.press(0ms, 1), Trace{"look up #0 127.0.0.1 7474 by 1000"});
    s.looked_up(0ms, 0);
    s.connected(0ms, 0);
    EXPECT_EQ(s.sent(0ms, 0, SendStart::part), Trace{"finish send #0"});
    EXPECT_EQ(s.press(10ms, 2), Trace{});
    EXPECT_EQ(s.press(20ms, 3), Trace{});
    EXPECT_EQ(s.time(1010ms),
              Trace{"ended 2 no_answer: not sent: the press before it is still on its way to the HTTP server" + AT_HERE});
    // Press 1 written after press 3's bound, before that time was told:
    // nothing in line, a connection free, and too late all the same.
    EXPECT_EQ(s.written(1500ms, 0),
              (Trace{"written 1", "read head #0",
                     "ended 3 no_answer: not sent: not started within 1 second of the press" + AT_HERE}));
}

// A press on a new connection starts only once the address is looked up and
// the connect is done: when that takes longer than it may wait to start, it
// fails then, its request never written, however long the reply's bound.
TEST(HttpPressMachine, APressNotConnectedWithinItsStartBoundFailsUnsent) {
    struct Case {
        const char* what;
        milliseconds start_within, answer_within;
        milliseconds made;  // before it is handed over at 0
        std::string ended;
    };
    const Case cases[] = {
        {"the start bound", 500ms, 20s, -300ms, "not sent: could not connect within 500 ms of the press"},
        {"the reply's bound shorter", 20s, 400ms, 0ms, "not sent: could not connect within 400 ms of the press"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpPressTiming timing;
        timing.start_within = c.start_within;
        timing.answer_within = c.answer_within;
        Script s(timing);
        s.start(0ms);
        const milliseconds bound = c.made + std::min(c.start_within, c.answer_within);
        EXPECT_EQ(s.press(0ms, 1, c.made), Trace{"look up #0 127.0.0.1 7474 by " + std::to_string(bound.count())});
        EXPECT_EQ(s.looked_up(1ms, 0), Trace{"connect #0 " + HERE});
        EXPECT_EQ(s.wake(), bound);
        EXPECT_EQ(s.time(bound - 1ms), Trace{});
        EXPECT_EQ(s.time(bound), Trace{"close #0"});
        EXPECT_EQ(s.wake(), std::nullopt) << "its time is handled";
        EXPECT_EQ(s.time(bound + 5ms), Trace{}) << "closed once";
        EXPECT_EQ(s.connect_failed(bound, 0, "Operation canceled"), Trace{"ended 1 no_answer: " + c.ended + AT_HERE});
    }
}

TEST(HttpPressMachine, AConnectThatCompletesAfterTheStartBoundIsClosedNeverWritten) {
    Script s;
    s.start(0ms);
    EXPECT_EQ(s.press(0ms, 1), Trace{"look up #0 127.0.0.1 7474 by 1000"});
    s.looked_up(10ms, 0);
    // Connected at the bound, its time not told yet.
    EXPECT_EQ(s.connected(1000ms, 0),
              (Trace{"close #0", "ended 1 no_answer: not sent: could not connect within 1 second of the press" + AT_HERE}));
    // One that fails after the bound fails for the bound.
    EXPECT_EQ(s.press(2000ms, 2), Trace{"look up #0 127.0.0.1 7474 by 3000"});
    s.looked_up(2000ms, 0);
    EXPECT_EQ(s.connect_failed(3200ms, 0, "Connection refused"),
              Trace{"ended 2 no_answer: not sent: could not connect within 1 second of the press" + AT_HERE});
    // A lookup done after the bound is not followed by a connect.
    EXPECT_EQ(s.press(4000ms, 3), Trace{"look up #0 127.0.0.1 7474 by 5000"});
    EXPECT_EQ(s.looked_up(5000ms, 0),
              Trace{"ended 3 no_answer: not sent: could not connect within 1 second of the press" + AT_HERE});
}

TEST(HttpPressMachine, APressFindingNoServerEndsWithTheReason) {
    Script s;
    s.start(0ms);
    EXPECT_EQ(s.press(0ms, 1), Trace{"look up #0 127.0.0.1 7474 by 1000"});
    s.looked_up(0ms, 0);
    EXPECT_EQ(s.connect_failed(5ms, 0, "Connection refused"), Trace{"ended 1 no_server: Connection refused" + AT_HERE});
    // A lookup that times out says so, whether or not the bound's time came first.
    EXPECT_EQ(s.press(10ms, 2), Trace{"look up #0 127.0.0.1 7474 by 1010"});
    EXPECT_EQ(s.time(1010ms), Trace{"close #0"});
    EXPECT_EQ(s.lookup_failed(1010ms, 0, "timed out looking up hangs.example"),
              Trace{"ended 2 no_server: timed out looking up hangs.example" + AT_HERE});
    // A send that fails on a connection just made.
    EXPECT_EQ(s.press(2000ms, 3), Trace{"look up #0 127.0.0.1 7474 by 3000"});
    s.looked_up(2000ms, 0);
    s.connected(2000ms, 0);
    EXPECT_EQ(s.sent(2000ms, 0, SendStart::failed, "Broken pipe"), Trace{"ended 3 no_server: Broken pipe" + AT_HERE});
}

// Settings that do not make a URL never reach the network, and hold up no other press.
TEST(HttpPressMachine, APressWhoseSettingsMakeNoUrlEndsAtOnce) {
    Script s;
    s.start(0ms);
    EXPECT_EQ(s.press(0ms, 1), Trace{"look up #0 127.0.0.1 7474 by 1000"});
    EXPECT_EQ(s.press(0ms, 2, std::nullopt, "7474 "), Trace{});
    EXPECT_EQ(s.press(0ms, 3), Trace{});
    s.looked_up(0ms, 0);
    s.connected(0ms, 0);
    EXPECT_EQ(s.sent(0ms, 0, SendStart::all),
              (Trace{"written 1", "read head #0",
                     "ended 2 no_server: invalid URL \"http://127.0.0.1:7474 /DoAction\": leftover @127.0.0.1:7474 ",
                     "look up #1 127.0.0.1 7474 by 1000"}));
}

TEST(HttpPressMachine, TheWriteBound) {
    struct Case {
        const char* what;
        bool kept;  // on a kept connection, else on one just made
        milliseconds write_within, answer_within;
        milliseconds deadline;  // from the send at 100 ms, the press made at 0
        std::string ended;
    };
    const Case cases[] = {
        {"kept", true, 300ms, 30s, 400ms, "timed out: the HTTP server did not take the request within 300 ms"},
        {"new", false, 300ms, 30s, 400ms, "timed out: the HTTP server did not take the request within 300 ms"},
        {"the reply's bound first", true, 10s, 250ms, 250ms, "timed out: no complete reply within 250 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpPressTiming timing;
        timing.write_within = c.write_within;
        timing.answer_within = c.answer_within;
        Script s(timing);
        s.start(0ms);
        if (c.kept) {
            // A connection kept from press 9.
            s.press(0ms, 9);
            s.looked_up(0ms, 0);
            s.connected(0ms, 0);
            s.sent(0ms, 0, SendStart::all);
            s.replied(0ms, 0, 204, "");
            s.reply_read(0ms, 0, true);
            EXPECT_EQ(s.press(100ms, 1, 0ms), Trace{"send #0 kept:" + HERE + " " + sent_text(1)});
        } else {
            s.press(0ms, 1);
            s.looked_up(50ms, 0);
            EXPECT_EQ(s.connected(100ms, 0), Trace{"send #0 " + sent_text(1)});
        }
        EXPECT_EQ(s.sent(100ms, 0, SendStart::part), Trace{"finish send #0"});
        EXPECT_EQ(s.wake(), c.deadline);
        EXPECT_EQ(s.time(c.deadline - 1ms), Trace{});
        EXPECT_EQ(s.time(c.deadline), Trace{"close #0"});
        EXPECT_EQ(s.write_failed(c.deadline, 0, "Operation canceled"), Trace{"ended 1 no_answer: " + c.ended + AT_HERE});
        EXPECT_EQ(s.press(c.deadline + 10ms, 2),
                  Trace{"look up #0 127.0.0.1 7474 by " + std::to_string((c.deadline + 10ms + s.start_bound).count())})
            << "on a new connection";
    }
}

TEST(HttpPressMachine, TheAnswerBound) {
    HttpPressTiming timing;
    timing.answer_within = 300ms;
    Script s(timing);
    s.start(0ms);
    s.press(0ms, 1);
    EXPECT_EQ(s.wake(), 300ms) << "the start bound is never later than the reply's";
    s.looked_up(0ms, 0);
    s.connected(0ms, 0);
    EXPECT_EQ(s.sent(0ms, 0, SendStart::all), (Trace{"written 1", "read head #0"}));
    EXPECT_EQ(s.time(299ms), Trace{});
    EXPECT_EQ(s.time(300ms), Trace{"close #0"});
    EXPECT_EQ(s.reply_failed(300ms, 0, "Operation canceled"),
              Trace{"ended 1 no_answer: timed out: no complete reply within 300 ms" + AT_HERE});

    // A reply that came as the connection was closed for its bound is too late all the same.
    s.awaiting_on_new(1000ms, 2, 0);
    EXPECT_EQ(s.time(1300ms), Trace{"close #0"});
    EXPECT_EQ(s.replied(1300ms, 0, 204, "No Content"),
              Trace{"ended 2 no_answer: timed out: no complete reply within 300 ms" + AT_HERE});

    // The rest of a reply that does not come within it costs the connection, and no second outcome.
    s.awaiting_on_new(2000ms, 3, 0);
    EXPECT_EQ(s.replied(2100ms, 0, 200, "OK"), (Trace{"ended 3 accepted" + AT_HERE, "read rest #0"}));
    EXPECT_EQ(s.time(2300ms), Trace{"close #0"});
    EXPECT_EQ(s.reply_read(2300ms, 0, false), Trace{});
    EXPECT_EQ(s.press(2400ms, 4), Trace{"look up #0 127.0.0.1 7474 by 2700"});
}

// A kept connection the server has closed is found before anything is
// sent: the press takes another connection. Once a request has gone out,
// it never goes again.
TEST(HttpPressMachine, AKeptConnectionTheServerClosed) {
    Script s;
    s.start(0ms);
    // Two connections kept to the same place, #0 and #1.
    s.awaiting_on_new(0ms, 1, 0);
    s.awaiting_on_new(0ms, 2, 1);
    s.answered(10ms, 1, 0);
    s.answered(10ms, 2, 1);

    // The first send fails (nothing was sent): a new connection takes the
    // press, in its place, though another is kept there.
    EXPECT_EQ(s.press(100ms, 3), Trace{"send #0 kept:" + HERE + " " + sent_text(3)});
    EXPECT_EQ(s.sent(100ms, 0, SendStart::failed, "Broken pipe"), Trace{"look up #0 127.0.0.1 7474 by 1100"});
    EXPECT_EQ(s.looked_up(100ms, 0), Trace{"connect #0 " + HERE});
    EXPECT_EQ(s.connected(100ms, 0), Trace{"send #0 " + sent_text(3)});
    EXPECT_EQ(s.sent(100ms, 0, SendStart::all), (Trace{"written 3", "read head #0"}));
    s.answered(110ms, 3, 0);

    // The check before the send finds it closed: the next kept one, then a new one.
    EXPECT_EQ(s.press(200ms, 4), Trace{"send #0 kept:" + HERE + " " + sent_text(4)});
    EXPECT_EQ(s.kept_gone(200ms, 0), Trace{"send #1 kept:" + HERE + " " + sent_text(4)});
    EXPECT_EQ(s.kept_gone(200ms, 1), Trace{"look up #0 127.0.0.1 7474 by 1200"});
    s.looked_up(200ms, 0);
    s.connected(200ms, 0);
    s.sent(200ms, 0, SendStart::all);
    s.answered(210ms, 4, 0);

    // Part of the request went out: a failure ends the press.
    EXPECT_EQ(s.press(300ms, 5), Trace{"send #0 kept:" + HERE + " " + sent_text(5)});
    EXPECT_EQ(s.sent(300ms, 0, SendStart::part), Trace{"finish send #0"});
    EXPECT_EQ(s.write_failed(300ms, 0, "Connection reset by peer"),
              Trace{"ended 5 no_server: Connection reset by peer" + AT_HERE});
    // All of it went out, and the server closed without a reply.
    EXPECT_EQ(s.press(400ms, 6), Trace{"look up #0 127.0.0.1 7474 by 1400"});
    s.looked_up(400ms, 0);
    s.connected(400ms, 0);
    s.sent(400ms, 0, SendStart::all);
    s.answered(410ms, 6, 0);
    EXPECT_EQ(s.press(500ms, 7), Trace{"send #0 kept:" + HERE + " " + sent_text(7)});
    EXPECT_EQ(s.sent(500ms, 0, SendStart::all), (Trace{"written 7", "read head #0"}));
    EXPECT_EQ(s.reply_failed(500ms, 0, "end of stream"), Trace{"ended 7 no_server: end of stream" + AT_HERE});
}

TEST(HttpPressMachine, PressesHandedOverBeforeTheTaskRunsWaitForIt) {
    Script s;
    EXPECT_EQ(s.press(0ms, 1, -700ms), Trace{});
    EXPECT_EQ(s.press(0ms, 2), Trace{});
    EXPECT_EQ(s.wake(), std::nullopt);
    EXPECT_EQ(s.start(500ms),
              (Trace{"ended 1 no_answer: not sent: not started within 1 second of the press" + AT_HERE,
                     "look up #0 127.0.0.1 7474 by 1000"}));
}

TEST(HttpPressMachine, StoppedItClosesEveryConnectionAndNothingFollows) {
    Script s;
    s.start(0ms);
    s.awaiting_on_new(0ms, 1, 0);
    s.awaiting_on_new(0ms, 2, 1);
    s.answered(10ms, 2, 1);
    EXPECT_EQ(s.press(20ms, 3), Trace{"send #1 kept:" + HERE + " " + sent_text(3)});
    EXPECT_EQ(s.sent(20ms, 1, SendStart::part), Trace{"finish send #1"});
    EXPECT_EQ(s.press(30ms, 4), Trace{});

    EXPECT_EQ(s.at(40ms, [](HttpPressMachine& m, Clock::time_point) { m.stop(); }), (Trace{"close #0", "close #1"}));
    EXPECT_EQ(s.wake(), std::nullopt);
    EXPECT_EQ(s.replied(50ms, 0, 204, "No Content"), Trace{});
    EXPECT_EQ(s.written(50ms, 1), Trace{});
    EXPECT_EQ(s.press(60ms, 5), Trace{});
    EXPECT_EQ(s.time(2000ms), Trace{});
}

}  // namespace
}  // namespace dz
