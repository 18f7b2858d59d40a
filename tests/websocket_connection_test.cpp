// The WebSocket connection, against servers played step by step on
// 127.0.0.1: every step of opening ends at once when the open is cancelled
// and at its bound otherwise; frames written by the one-send path arrive
// whole and masked, every frame with a key of its own; Pongs keep their place
// among the texts; and a Streamer.bot that stops reading (no room for texts,
// or Pongs never read) ends the connection within the bound instead of
// hanging it. The bounds themselves are walked on made-up times.

#include "streamerbot/connection/send_queue.hpp"
#include "streamerbot/connection/websocket_connection.hpp"
#include "common/async/task.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "support/full_listener.hpp"
#include "support/raw_websocket_server.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using testing::RawWebSocketServer;
using Kind = WebSocketItem::Kind;

constexpr std::uint8_t TEXT = 0x1, CLOSE = 0x8, PING = 0x9, PONG = 0xA;

// A server frame, unmasked, with a payload under 126 bytes.
std::string server_frame(std::uint8_t opcode, const std::string& payload) {
    return std::string{static_cast<char>(0x80 | opcode), static_cast<char>(payload.size())} + payload;
}

// A text of `n` bytes that shows where a piece of it went missing or moved.
std::string text_of(std::size_t n, char tag) {
    std::string text(n, tag);
    for (std::size_t i = 0; i < n; i += 7) text[i] = static_cast<char>('a' + (i / 7) % 26);
    return text;
}

bool is_last(const WebSocketItem& item) {
    return item.kind == Kind::ended || item.kind == Kind::error || item.kind == Kind::send_failed;
}

// What a client connection came to.
struct ClientOutcome {
    std::string open_error;            // set when it did not open
    std::vector<WebSocketItem> items;  // every item taken, the last one included
    bool run_ended = false;            // run() ended by itself after the last item
};

// A client connection on a thread of its own, with run() beside a loop that
// takes every item: `on_open` sends first, `on_item` may send on each item
// before the last. Everything is bounded by 10 s.
class Client {
public:
    using Sends = std::function<void(WebSocketConnection&, const WebSocketItem*)>;

    Client(std::uint16_t port, SendLimits limits, Sends sends)
        : outcome_(std::async(std::launch::async, [=] { return play(port, limits, sends); })) {}

    // Waits (at most 15 s) for the connection to be over.
    ClientOutcome outcome() {
        if (outcome_.wait_for(15s) != std::future_status::ready) return {"the client did not finish", {}, false};
        return outcome_.get();
    }

private:
    static ClientOutcome play(std::uint16_t port, SendLimits limits, Sends sends) {
        boost::asio::io_context io;
        ClientOutcome outcome;
        auto client = [&]() -> boost::asio::awaitable<void> {
            WebSocketConnection connection =
                co_await WebSocketConnection::open("ws://127.0.0.1:" + std::to_string(port) + "/", 5s, limits);
            if (!connection.is_open()) {
                outcome.open_error = connection.error();
                co_return;
            }
            Wakeup bell(co_await boost::asio::this_coro::executor);
            auto running = [&]() -> boost::asio::awaitable<void> {
                co_await connection.run(bell);
                outcome.run_ended = true;
            };
            auto taking = [&]() -> boost::asio::awaitable<void> {
                sends(connection, nullptr);
                for (;;) {
                    while (!connection.has_item()) co_await bell.wait();
                    outcome.items.push_back(connection.take_item());
                    if (is_last(outcome.items.back())) co_return;
                    sends(connection, &outcome.items.back());
                }
            };
            using namespace boost::asio::experimental::awaitable_operators;
            co_await (taking() && running());
        };
        boost::asio::co_spawn(io, client(), boost::asio::detached);
        io.run_for(10s);
        return outcome;
    }

    std::future<ClientOutcome> outcome_;
};

TEST(WebSocketConnection, FramesSentAtOnceArriveWholeAndMaskedEachWithItsOwnKey) {
    const std::size_t sizes[] = {0, 1, 125, 126, 127, 65535, 65536, 70000};
    RawWebSocketServer server;
    Client client(server.port(), {}, [&](WebSocketConnection& c, const WebSocketItem* item) {
        if (item) return;
        for (std::size_t i = 0; i < std::size(sizes); ++i) c.send_text(text_of(sizes[i], static_cast<char>('A' + i)));
        c.send_ping();
    });
    ASSERT_TRUE(server.accept());
    std::set<std::string> keys;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const auto frame = server.next_frame();
        ASSERT_TRUE(frame) << sizes[i];
        EXPECT_EQ(frame->opcode, TEXT) << sizes[i];
        EXPECT_TRUE(frame->fin) << sizes[i];
        EXPECT_TRUE(frame->masked) << sizes[i];
        EXPECT_EQ(frame->payload, text_of(sizes[i], static_cast<char>('A' + i))) << sizes[i];
        keys.insert(frame->key);
    }
    const auto ping = server.next_frame();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->opcode, PING);
    EXPECT_TRUE(ping->masked);
    EXPECT_EQ(ping->payload, "");
    keys.insert(ping->key);
    EXPECT_EQ(keys.size(), std::size(sizes) + 1) << "a masking key was used twice";

    ASSERT_TRUE(server.send(CLOSE, std::string("\x03\xE8", 2)));
    const ClientOutcome outcome = client.outcome();
    ASSERT_EQ(outcome.open_error, "");
    ASSERT_EQ(outcome.items.size(), 1u);
    EXPECT_EQ(outcome.items[0].kind, Kind::ended);
    EXPECT_TRUE(outcome.run_ended);
}

// The first text is too large for the socket to take at once; the Pong for a
// Ping that arrives meanwhile, and a text sent after that, queue behind it,
// even when the socket has room again before the connection's task has
// written the rest of the first (the client is held up while the server
// takes a little of it): frames never interleave.
TEST(WebSocketConnection, PongsAndTextsLeaveInTheOrderTheyWereMade) {
    const std::string first = text_of(3 * 1024 * 1024, 'F');
    const std::string second = text_of(200, 'S');
    RawWebSocketServer server(4096);
    std::promise<void> held_up, room_made;
    Client client(server.port(), {}, [&](WebSocketConnection& c, const WebSocketItem* item) {
        if (!item) c.send_text(first);
        if (!item || item->text != "go") return;
        held_up.set_value();
        room_made.get_future().wait_for(5s);
        c.send_text(second);
    });
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.send_bytes(server_frame(PING, "between") + server_frame(TEXT, "go")));
    ASSERT_EQ(held_up.get_future().wait_for(5s), std::future_status::ready);
    // While the client is held up, only what its socket holds can be read:
    // the first text's header (64-bit length, masked) and the start of its payload.
    const auto head = server.next_bytes(14);
    ASSERT_TRUE(head);
    ASSERT_EQ(static_cast<unsigned char>((*head)[0]), 0x80 | TEXT);
    ASSERT_EQ(static_cast<unsigned char>((*head)[1]), 0x80 | 127);
    const std::string key = head->substr(10);
    const auto start = server.next_bytes(8192);
    ASSERT_TRUE(start);
    room_made.set_value();
    const auto rest = server.next_bytes(first.size() - start->size(), 10s);
    ASSERT_TRUE(rest);
    std::string payload = *start + *rest;
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i % 4];
    EXPECT_TRUE(payload == first) << "the first text arrived cut or mixed with another frame";
    const auto pong = server.next_frame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, PONG);
    EXPECT_EQ(pong->payload, "between");
    const auto b = server.next_frame();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->opcode, TEXT);
    EXPECT_EQ(b->payload, second);
    ASSERT_TRUE(server.send(CLOSE, ""));
    EXPECT_EQ(client.outcome().items.back().kind, Kind::ended);
}

// A server that has stopped reading: its receive buffer is small and it never
// reads. Whatever fills the socket, the connection ends by itself, its last
// item saying so, and run() ends.
TEST(WebSocketConnection, AServerThatStopsReadingEndsTheConnection) {
    struct Case {
        const char* name;
        SendLimits limits;
        std::size_t texts;  // of 128 KiB each
        std::size_t pings;  // sent by the server, each with 125 bytes to send back
        std::string last;   // the last item's text
    };
    const Case cases[] = {
        {"texts with no room", {300ms, 64 * 1024 * 1024}, 64, 0,
         "nothing could be sent for 300 ms: Streamer.Bot is not reading"},
        {"texts over the memory bound", {10s, 1024 * 1024}, 48, 0,
         "more than 1 MiB could not be sent: Streamer.Bot is not reading"},
        {"a Ping flood whose Pongs are never read", {300ms, 64 * 1024 * 1024}, 0, 30000,
         "nothing could be sent for 300 ms: Streamer.Bot is not reading"},
    };
    for (const Case& c : cases) {
        RawWebSocketServer server(4096);
        const std::string text = text_of(128 * 1024, 'T');
        Client client(server.port(), c.limits, [&](WebSocketConnection& connection, const WebSocketItem* item) {
            if (!item)
                for (std::size_t i = 0; i < c.texts; ++i) connection.send_text(text);
        });
        ASSERT_TRUE(server.accept()) << c.name;
        if (c.pings > 0) {
            std::string flood;
            for (std::size_t i = 0; i < c.pings; ++i) flood += server_frame(PING, std::string(125, 'p'));
            server.send_bytes(flood);  // the client may have closed before the end of it
        }
        const ClientOutcome outcome = client.outcome();
        ASSERT_EQ(outcome.open_error, "") << c.name;
        ASSERT_FALSE(outcome.items.empty()) << c.name;
        EXPECT_EQ(outcome.items.back().kind, Kind::send_failed) << c.name;
        EXPECT_EQ(outcome.items.back().text, c.last) << c.name;
        EXPECT_TRUE(outcome.run_ended) << c.name;
    }
}

// A send error (the server is gone) ends the connection the same way, with
// the error's description.
TEST(WebSocketConnection, ASendErrorIsTheLastItem) {
    RawWebSocketServer server;
    std::promise<void> closed;
    Client client(server.port(), {}, [&](WebSocketConnection& c, const WebSocketItem* item) {
        if (!item || item->text != "now") return;
        closed.get_future().wait_for(5s);
        for (int i = 0; i < 64; ++i) c.send_text(text_of(64 * 1024, 'R'));
    });
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.send(TEXT, "now"));
    server.reset();
    closed.set_value();
    const ClientOutcome outcome = client.outcome();
    ASSERT_FALSE(outcome.items.empty());
    // The client was held up while the reset arrived: its sends meet it
    // before any read does.
    const WebSocketItem& last = outcome.items.back();
    EXPECT_EQ(last.kind, Kind::send_failed) << last.text;
    EXPECT_FALSE(last.text.empty());
    EXPECT_TRUE(outcome.run_ended);
}

// One WebSocketConnection::open on an event loop of its own thread, which the
// test may cancel as the link gives an attempt up (terminal cancellation).
class Opening {
public:
    Opening(std::string url, std::chrono::milliseconds bound) {
        boost::asio::co_spawn(
            io_,
            [url, bound]() -> boost::asio::awaitable<std::string> {
                WebSocketConnection connection = co_await WebSocketConnection::open(url, bound);
                co_return connection.is_open() ? "<open>" : connection.error();
            },
            boost::asio::bind_cancellation_slot(stop_.slot(), [this](std::exception_ptr e, std::string error) {
                ended_.set_value(!e ? error : is_cancellation(e) ? "<cancelled>" : exception_text(e));
            }));
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Opening() {
        cancel();
        if (outcome_.wait_for(5s) != std::future_status::ready) io_.stop();  // stuck: the test has failed
        thread_.join();
    }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    // Cancels the open, after a few turns of its loop: by then the open has
    // reached the step it waits in (every step starts within one turn).
    void cancel() {
        boost::asio::post(io_, [this] { cancel_after(8); });
    }
    // The open's end: its error text, "<open>", or "<cancelled>" when it ended
    // with the cancellation's exception; "<none>" when it has not ended
    // within `timeout`.
    std::string outcome(std::chrono::milliseconds timeout) {
        if (outcome_.wait_for(timeout) != std::future_status::ready) return "<none>";
        return outcome_.get();
    }

private:
    void cancel_after(int turns) {
        if (turns == 0) {
            stop_.emit(boost::asio::cancellation_type::terminal);
            return;
        }
        boost::asio::post(io_, [this, turns] { cancel_after(turns - 1); });
    }

    boost::asio::io_context io_;
    boost::asio::cancellation_signal stop_;
    std::promise<std::string> ended_;
    std::shared_future<std::string> outcome_ = ended_.get_future().share();
    std::thread thread_;
};

// A name lookup that answers only when the test ends, for "hangs.example".
class HangingLookup {
public:
    HangingLookup() {
        set_name_lookup([released = released_](const std::string& host, const std::string& port) {
            if (host == "hangs.example") released.wait();
            return system_name_lookup("127.0.0.1", port);
        });
    }
    ~HangingLookup() {
        set_name_lookup(nullptr);
        release_.set_value();
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

// Cancels the open or leaves it to its bound, and checks how it ends: at
// once when cancelled (far within the test's 5 s), with the cancellation's
// error, else with `at_bound`.
void expect_ends(Opening& opening, bool cancelled, const std::string& at_bound) {
    if (cancelled) opening.cancel();
    const std::string outcome = opening.outcome(5s);
    ASSERT_NE(outcome, "<none>") << "the open did not end";
    EXPECT_EQ(outcome, cancelled ? error_code(boost::asio::error::operation_aborted).message() : at_bound);
}

// Each step of opening hangs in turn: the name lookup, the TCP connect (the
// server's accept queue is full, its SYNs dropped), the upgrade (a server
// that takes the connection and the request and never answers, as a frozen
// Streamer.bot does). Cancelled, the open ends at once, whatever its bound;
// left alone, it ends at its bound.
TEST(WebSocketConnection, EveryStepOfOpeningEndsWhenCancelledAndAtTheBound) {
    const std::string timed_out = boost::beast::error_code(boost::beast::error::timeout).message();
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "at the bound");
        const std::chrono::milliseconds bound = cancelled ? std::chrono::milliseconds(1h) : 300ms;
        {
            SCOPED_TRACE("the lookup hangs");
            HangingLookup lookup;
            Opening opening("ws://hangs.example:9/", bound);
            expect_ends(opening, cancelled, "timed out looking up hangs.example");
        }
        {
            SCOPED_TRACE("the connect hangs");
            testing::FullListener listener;
            ASSERT_TRUE(listener.full()) << "no connect could be made to hang";
            Opening opening("ws://127.0.0.1:" + std::to_string(listener.port()) + "/", bound);
            expect_ends(opening, cancelled, timed_out);
        }
        {
            SCOPED_TRACE("the upgrade is never answered");
            RawWebSocketServer server;
            Opening opening("ws://127.0.0.1:" + std::to_string(server.port()) + "/", bound);
            ASSERT_TRUE(server.accept_unanswered());  // the client waits for the answer
            expect_ends(opening, cancelled, timed_out);
        }
    }
}

// The bounds on made-up times: the front must be written whole within the
// stall bound of coming to the front; a frame written whole gives the next
// one the whole bound; part of a frame is no progress.
TEST(SendQueue, StallBoundCountsFromWhenTheFrontCameToTheFront) {
    using T = SendQueue::Clock::time_point;
    const T t0{};
    SendQueue q({10s, 1000});
    EXPECT_FALSE(q.overdue(t0 + 1h));  // nothing waits
    ASSERT_TRUE(q.push(std::string(100, 'a'), 40, t0));
    ASSERT_TRUE(q.push(std::string(50, 'b'), 0, t0 + 3s));
    EXPECT_EQ(q.bytes(), 110u);
    EXPECT_EQ(q.deadline(), t0 + 10s);
    q.written(30, t0 + 9s);  // part of the front: no progress
    EXPECT_FALSE(q.overdue(t0 + 9s));
    EXPECT_TRUE(q.overdue(t0 + 10s));
    q.written(40, t0 + 9500ms);  // the front is done, and 10 bytes of the next
    EXPECT_EQ(q.bytes(), 40u);
    EXPECT_EQ(q.deadline(), t0 + 19500ms);
    EXPECT_FALSE(q.overdue(t0 + 19s));
    std::string_view pieces[4];
    ASSERT_EQ(q.front(pieces), 1u);
    EXPECT_EQ(pieces[0], std::string(40, 'b'));
    q.written(40, t0 + 20s);
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.overdue(t0 + 1h));
    // A new front counts from its own arrival.
    ASSERT_TRUE(q.push("c", 0, t0 + 30s));
    EXPECT_EQ(q.deadline(), t0 + 40s);
}

TEST(SendQueue, MoreThanTheMemoryBoundIsRefusedWhole) {
    const SendQueue::Clock::time_point t0{};
    SendQueue q({10s, 100});
    ASSERT_TRUE(q.push(std::string(60, 'a'), 0, t0));
    EXPECT_FALSE(q.push(std::string(41, 'b'), 0, t0));
    EXPECT_EQ(q.bytes(), 60u);
    EXPECT_TRUE(q.push(std::string(50, 'c'), 10, t0));  // 40 bytes still to go: exactly the bound
    EXPECT_EQ(q.bytes(), 100u);
}

}  // namespace
}  // namespace dz
