// The presses over HTTP on their own, against small raw servers on 127.0.0.1:
// how each reply becomes an outcome, presses behind unanswered ones going out
// at once on other connections, the bounds on starting (connecting
// included), writing and the reply's head, the order of the writes, bytes
// nobody asked for, and the task giving everything up when cancelled.

#include "streamerbot/connection/resolve.hpp"
#include "streamerbot/link/http_presses.hpp"
#include "support/full_listener.hpp"
#include "support/log_capture.hpp"
#include "support/on_loop.hpp"
#include "support/press_results.hpp"
#include "support/raw_http_server.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dz {
namespace {

using testing::result_name;

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = HttpPresses::Clock;
using testing::RawHttpServer;

// "written 3", "ended 3 refused: HTTP 404 Not Found"
std::string text(const HttpPressEvent& e) {
    if (e.kind == HttpPressEvent::Kind::written) return "written " + std::to_string(e.press);
    std::string out = "ended " + std::to_string(e.press) + " " + result_name(e.outcome.result);
    if (!e.outcome.reason.empty()) out += ": " + e.outcome.reason;
    return out;
}

// HttpPresses on an event loop of its own thread, as the link runs it.
class PressesRun {
public:
    explicit PressesRun(HttpPressTiming timing = {})
        : presses_(std::make_unique<HttpPresses>(ioc_.get_executor(), timing)) {
        presses_->on_event([this] {
            {
                std::lock_guard lock(mutex_);
                while (std::optional<HttpPressEvent> e = presses_->take_event()) {
                    events_.push_back(text(*e));
                    if (e->kind == HttpPressEvent::Kind::ended) outcomes_[e->press] = e->outcome;
                }
            }
            changed_.notify_all();
        });
        asio::co_spawn(ioc_, presses_->run(), asio::bind_cancellation_slot(stop_.slot(), [this](std::exception_ptr) {
                           {
                               std::lock_guard lock(mutex_);
                               finished_ = true;
                           }
                           changed_.notify_all();
                       }));
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~PressesRun() {
        if (!cancel()) presses_.release();  // its task is stuck (the test has failed): left as it is
        work_.reset();
        ioc_.stop();
        thread_.join();
    }
    PressesRun(const PressesRun&) = delete;
    PressesRun& operator=(const PressesRun&) = delete;

    // Hands press `n` over; the events queued before submit() returned.
    std::vector<std::string> submit(std::uint64_t n, std::uint16_t port, HttpTrigger trigger,
                                    Clock::time_point made = Clock::now()) {
        return submit_to(n, "127.0.0.1", std::to_string(port), std::move(trigger), made);
    }
    std::vector<std::string> submit_to(std::uint64_t n, std::string address, std::string port, HttpTrigger trigger,
                                       Clock::time_point made) {
        return testing::on_loop(ioc_, [&] {
            const std::size_t before = events().size();
            presses_->submit(n, std::move(address), std::move(port), std::move(trigger), made);
            std::vector<std::string> all = events();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        });
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits for an event starting with `prefix` ("ended 3"); its text, or
    // "<none>" when it does not come within the timeout.
    std::string wait_for(const std::string& prefix, std::chrono::milliseconds timeout = 5s) const {
        std::unique_lock lock(mutex_);
        std::string found = "<none>";
        changed_.wait_for(lock, timeout, [&] {
            for (const std::string& e : events_)
                if (e == prefix || e.starts_with(prefix + " ") || e.starts_with(prefix + ":")) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    // The outcome of press `n`, once ended.
    std::optional<PressOutcome> outcome(std::uint64_t n) const {
        std::lock_guard lock(mutex_);
        const auto it = outcomes_.find(n);
        if (it == outcomes_.end()) return std::nullopt;
        return it->second;
    }
    // Cancels the task and waits for it to end; false when it does not.
    bool cancel() {
        asio::post(ioc_, [this] { stop_.emit(asio::cancellation_type::terminal); });
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return finished_; });
    }

private:
    asio::io_context ioc_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(ioc_);
    std::unique_ptr<HttpPresses> presses_;
    asio::cancellation_signal stop_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;  // under mutex_
    std::map<std::uint64_t, PressOutcome> outcomes_;  // under mutex_
    bool finished_ = false;            // under mutex_
    std::thread thread_;
};

HttpTrigger post(std::uint64_t n) { return {"POST", "/DoAction", R"({"press":)" + std::to_string(n) + "}"}; }

std::string request_text(const HttpTrigger& t, std::uint16_t port) {
    std::string out = t.method + " " + t.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (t.method == "POST")
        out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(t.body.size()) + "\r\n";
    return out + "\r\n" + t.body;
}

const std::string NO_CONTENT = "HTTP/1.1 204 No Content\r\n\r\n";

// Press `n` (a POST) made to `server`, its request read whole on the next
// connection the server accepts, and `reply` sent there: that connection's
// number; none (a failure) when no connection came or the reply could not be sent.
std::optional<std::size_t> answer_on_a_new_connection(PressesRun& run, RawHttpServer& server, std::uint64_t n,
                                                      const std::string& reply) {
    run.submit(n, server.port(), post(n));
    const std::optional<std::size_t> conn = server.accept();
    if (!conn) {
        ADD_FAILURE() << "press " << n << ": no connection";
        return std::nullopt;
    }
    EXPECT_EQ(server.read_request(*conn), request_text(post(n), server.port())) << "press " << n;
    if (!server.send(*conn, reply)) {
        ADD_FAILURE() << "press " << n << ": the reply could not be sent";
        return std::nullopt;
    }
    return conn;
}

TEST(HttpPresses, EachReplyBecomesTheOutcomeOfItsPress) {
    struct Case {
        const char* what;
        HttpTrigger trigger;
        std::string reply;
        bool close_after;
        PressResult result;
        std::string reason;
    };
    const HttpTrigger by_name{"POST", "/DoAction", R"({"action":{"name":"Ünïcode"},"args":""})"};
    const Case cases[] = {
        {"no content", by_name, NO_CONTENT, false, PressResult::accepted, ""},
        {"ok with a body", by_name, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, PressResult::accepted, ""},
        {"clear credits", HttpTrigger{"GET", "/ClearCredits", ""}, NO_CONTENT, false, PressResult::accepted, ""},
        {"not found", by_name, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, PressResult::refused,
         "HTTP 404 Not Found"},
        {"the server's own reason phrase", by_name, "HTTP/1.1 404 Nicht gefunden\r\nContent-Length: 0\r\n\r\n", false,
         PressResult::refused, "HTTP 404 Nicht gefunden"},
        {"100 Continue first", by_name, "HTTP/1.1 100 Continue\r\n\r\n" + NO_CONTENT, false, PressResult::accepted,
         ""},
        {"several interim replies", by_name,
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n"
         "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
         false, PressResult::refused, "HTTP 503 Service Unavailable"},
        {"an HTML page", by_name, "<!DOCTYPE html>\n<html><body>It works!</body></html>\n", true,
         PressResult::no_server, "the reply is not HTTP"},
        {"a bad status line", by_name, "HTTP/1.1 2x4 Fine\r\n\r\n", true, PressResult::no_server,
         "the reply is not valid HTTP (bad status)"},
        {"closed mid-headers", by_name, "HTTP/1.1 200 OK\r\nContent-Le", true, PressResult::no_server,
         "partial message"},
        {"closed without a reply", by_name, "", true, PressResult::no_server, "end of stream"},
    };
    testing::LogCapture console;
    PressesRun run;
    std::uint64_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server;
        run.submit(++n, server.port(), c.trigger);
        const auto conn = server.accept();
        ASSERT_TRUE(conn);
        EXPECT_EQ(server.read_request(*conn), request_text(c.trigger, server.port()));
        ASSERT_TRUE(server.send(*conn, c.reply));
        if (c.close_after) server.close(*conn);
        std::string expected = "ended " + std::to_string(n) + " " + result_name(c.result);
        if (!c.reason.empty()) expected += ": " + c.reason;
        EXPECT_EQ(run.wait_for("ended " + std::to_string(n)), expected);
        EXPECT_EQ(run.outcome(n), (PressOutcome{c.result, c.reason, "127.0.0.1", std::to_string(server.port())}));
        const std::vector<std::string> events = run.events();
        const auto written = std::find(events.begin(), events.end(), "written " + std::to_string(n));
        EXPECT_LT(written, std::find(events.begin(), events.end(), expected)) << "written first";
    }
    EXPECT_EQ(console.raw(), "") << "the caller writes the console lines";
}

TEST(HttpPresses, PressesThatFindNoServer) {
    const std::uint16_t nobody = [] {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        return acceptor.local_endpoint().port();
    }();
    PressesRun run;
    run.submit(1, nobody, post(1));
    EXPECT_EQ(run.wait_for("ended 1"),
              "ended 1 no_server: " + boost::system::error_code(asio::error::connection_refused).message());
    // Settings that do not make a URL never reach the network.
    const std::string port = std::to_string(nobody) + " ";
    EXPECT_EQ(run.submit_to(2, "127.0.0.1", port, post(2), Clock::now()),
              std::vector<std::string>{"ended 2 no_server: invalid URL \"http://127.0.0.1:" + port +
                                       "/DoAction\": leftover"})
        << "at once";
    EXPECT_EQ(run.events(), (std::vector<std::string>{run.wait_for("ended 1"), run.wait_for("ended 2")}));
}

TEST(HttpPresses, PressesBehindUnansweredOnesGoOutAtOnceOnOtherConnections) {
    RawHttpServer server;
    PressesRun run;
    std::vector<std::size_t> conns;
    for (std::uint64_t n = 1; n <= 4; ++n) {
        run.submit(n, server.port(), post(n));
        const auto conn = server.accept();
        ASSERT_TRUE(conn) << n;
        EXPECT_EQ(server.read_request(*conn), request_text(post(n), server.port()));
        conns.push_back(*conn);
        EXPECT_EQ(run.wait_for("written " + std::to_string(n)), "written " + std::to_string(n));
    }

    // Every connection waits for its reply: press 5 waits for one to be free,
    // and goes out on it when its reply has come.
    EXPECT_EQ(run.submit(5, server.port(), post(5)), std::vector<std::string>{});
    ASSERT_TRUE(server.send(conns[2], NO_CONTENT));
    EXPECT_EQ(run.wait_for("ended 3"), "ended 3 accepted");
    EXPECT_EQ(server.read_request(conns[2]), request_text(post(5), server.port()));
    EXPECT_EQ(run.wait_for("written 5"), "written 5");

    // A press that cannot start within a second of being made fails without
    // being sent, when that second is over.
    const std::string not_sent = " no_answer: not sent: the HTTP server has not answered the last 4 presses";
    run.submit(7, server.port(), post(7));
    EXPECT_EQ(run.wait_for("ended 7"), "ended 7" + not_sent);
    EXPECT_EQ(run.wait_for("written 7", 0ms), "<none>");
}

// A press on a new connection starts only once the address is looked up and
// the connect is done: when that takes longer than the press may wait to
// start (counted from when it was made), the press fails then, its request
// never written, however long the reply's bound. The connect hangs for real:
// the server's accept queue is full, as on a busy PC whose SYNs are dropped.
TEST(HttpPresses, APressWhoseConnectionIsNotConnectedWithinItsStartBoundFailsUnsent) {
    struct Case {
        const char* what;
        std::string address;  // "hangs.example": its lookup never answers
        std::chrono::milliseconds start_within, answer_within;
        std::chrono::milliseconds made_ago;  // when the press was made, before it is handed over
        std::string ended;
    };
    const Case cases[] = {
        {"the connect hangs", "127.0.0.1", 500ms, 20s, 300ms,
         "ended 1 no_answer: not sent: could not connect within 500 ms of the press"},
        {"the connect hangs, the reply's bound shorter", "127.0.0.1", 20s, 400ms, 0ms,
         "ended 1 no_answer: not sent: could not connect within 400 ms of the press"},
        {"the lookup hangs", "hangs.example", 500ms, 20s, 0ms, "ended 1 no_server: timed out looking up hangs.example"},
    };
    std::promise<void> release;
    set_name_lookup([released = release.get_future().share()](const std::string& host, const std::string& port) {
        if (host == "hangs.example") released.wait();
        return system_name_lookup("127.0.0.1", port);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FullListener listener;
        ASSERT_TRUE(listener.full()) << "no connect could be made to hang";
        HttpPressTiming timing;
        timing.start_within = c.start_within;
        timing.answer_within = c.answer_within;
        PressesRun run(timing);
        EXPECT_EQ(run.submit_to(1, c.address, std::to_string(listener.port()), post(1), Clock::now() - c.made_ago),
                  std::vector<std::string>{});
        EXPECT_EQ(run.wait_for("ended 1", 10s), c.ended);
        EXPECT_EQ(run.events(), std::vector<std::string>{c.ended}) << "never written";
    }
    set_name_lookup(nullptr);
    release.set_value();  // the abandoned lookup ends; its result is dropped
}

TEST(HttpPresses, AReplyHeadLateByTheAnswerBoundFailsThePressAndCostsItsConnection) {
    RawHttpServer server;
    HttpPressTiming timing;
    timing.answer_within = 300ms;
    PressesRun run(timing);
    const std::string head_begun = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n";  // and no more
    const auto first = answer_on_a_new_connection(run, server, 1, head_begun);
    ASSERT_TRUE(first);
    EXPECT_EQ(run.wait_for("ended 1"), "ended 1 no_answer: timed out: no complete reply within 300 ms");
    EXPECT_TRUE(server.wait_closed(*first));

    ASSERT_TRUE(answer_on_a_new_connection(run, server, 2, NO_CONTENT));
    EXPECT_EQ(run.wait_for("ended 2"), "ended 2 accepted");
}

TEST(HttpPresses, RequestsAreWrittenInTheOrderThePressesWereMade) {
    struct Case {
        const char* what;
        bool server_reads;  // the server that gets the large request reads it
        std::chrono::milliseconds write_within;  // a bound that only a server not reading meets
        std::vector<std::string> events;  // those of presses 2 and 3, in order
    };
    const Case cases[] = {
        {"the large request is taken", true, 20s, {"written 2", "written 3"}},
        {"the large request is never taken", false, 300ms,
         {"ended 2 no_answer: timed out: the HTTP server did not take the request within 300 ms", "written 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer slow;
        RawHttpServer quick;
        HttpPressTiming timing;
        // Press 3 may wait for the whole large request, and press 2 for its
        // reply, as long as writing it may take.
        timing.start_within = 30s;
        timing.write_within = c.write_within;
        timing.answer_within = 30s;
        PressesRun run(timing);
        // A kept connection to `quick`, free for the next press there.
        const auto kept = answer_on_a_new_connection(run, quick, 1, NO_CONTENT);
        ASSERT_TRUE(kept);
        ASSERT_EQ(run.wait_for("ended 1"), "ended 1 accepted");

        // Press 2's request is far larger than the sockets' buffers; press 3
        // could go out at once on the kept connection, but goes after it.
        const HttpTrigger large{"POST", "/DoAction", std::string(32u << 20, 'x')};
        run.submit(2, slow.port(), large);
        run.submit(3, quick.port(), post(3));
        const auto conn = slow.accept();
        ASSERT_TRUE(conn);
        if (c.server_reads) {
            const auto request = slow.read_request(*conn, 20s);
            ASSERT_TRUE(request);
            EXPECT_EQ(request->size(), request_text(large, slow.port()).size());
        }
        EXPECT_EQ(quick.read_request(*kept), request_text(post(3), quick.port()));
        EXPECT_EQ(run.wait_for("written 3"), "written 3");
        std::vector<std::string> seen;
        for (const std::string& e : run.events())
            if (e.starts_with("written 2") || e.starts_with("ended 2") || e.starts_with("written 3")) seen.push_back(e);
        EXPECT_EQ(seen, c.events);
        if (!c.server_reads) {
            EXPECT_TRUE(slow.wait_closed(*conn));
        }
    }
}

TEST(HttpPresses, BytesNobodyAskedForEndTheKeptConnection) {
    const std::string stray = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        const char* what;
        std::string reply;  // to press 1
        std::string later;  // sent once press 1 has ended
        bool server_closes;
    };
    const Case cases[] = {
        {"a second reply in the same write", NO_CONTENT + stray, "", false},
        {"a second reply afterwards", NO_CONTENT, stray, false},
        {"the server closed the connection", NO_CONTENT, "", true},
        {"the reply said it closes", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server;
        PressesRun run;
        const auto first = answer_on_a_new_connection(run, server, 1, c.reply);
        ASSERT_TRUE(first);
        ASSERT_EQ(run.wait_for("ended 1"), "ended 1 accepted");
        if (!c.later.empty()) {
            ASSERT_TRUE(server.send(*first, c.later));
        }
        if (c.server_closes) server.close(*first);

        // Press 2 goes out on a new connection and gets its own reply.
        ASSERT_TRUE(answer_on_a_new_connection(run, server, 2, NO_CONTENT));
        EXPECT_EQ(run.wait_for("ended 2"), "ended 2 accepted");
        if (!c.server_closes) {
            EXPECT_TRUE(server.wait_closed(*first));
        }
    }
}

TEST(HttpPresses, OnAKeptConnectionTheRequestIsWrittenBeforeSubmitReturns) {
    RawHttpServer server;
    PressesRun run;
    const auto conn = answer_on_a_new_connection(run, server, 1, NO_CONTENT);
    ASSERT_TRUE(conn);
    ASSERT_EQ(run.wait_for("ended 1"), "ended 1 accepted");

    EXPECT_EQ(run.submit(2, server.port(), post(2)), std::vector<std::string>{"written 2"});
    EXPECT_EQ(server.read_request(*conn), request_text(post(2), server.port()));
}

TEST(HttpPresses, CancellingTheTaskGivesUpEveryExchange) {
    RawHttpServer server;
    HttpPressTiming timing;
    timing.connections = 2;
    PressesRun run(timing);
    std::vector<std::size_t> conns;
    for (std::uint64_t n = 1; n <= 2; ++n) {
        run.submit(n, server.port(), post(n));
        const auto conn = server.accept();
        ASSERT_TRUE(conn);
        ASSERT_TRUE(server.read_request(*conn));
        conns.push_back(*conn);
    }
    run.submit(3, server.port(), post(3));  // waits for a free connection
    ASSERT_EQ(run.wait_for("written 2"), "written 2");

    ASSERT_TRUE(run.cancel());
    for (std::size_t conn : conns) EXPECT_TRUE(server.wait_closed(conn));
    EXPECT_EQ(run.submit(4, server.port(), post(4)), std::vector<std::string>{});
    EXPECT_EQ(run.events(), (std::vector<std::string>{"written 1", "written 2"})) << "no event after";
}

}  // namespace
}  // namespace dz
