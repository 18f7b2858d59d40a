#pragma once
// Inside the stand-in Streamer.bot: the state its two servers share. Only the
// stand-in's own sources include this.

#include "fake_streamerbot/fake_streamerbot.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace dz::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Something to write to a WebSocket client: a text or binary frame, or the closing handshake.
struct Outgoing {
    bool close = false;
    std::string text;
    bool binary = false;
};

// One accepted WebSocket client. Frames to it go through `outgoing`, so that
// one writer coroutine does every write.
//
// A client is let go when OUTGOING_CAPACITY frames wait for it: it does not
// read. A test's flood of events (send_texts_waiting) waits instead while
// FLOOD_LIMIT frames wait, so that the answers to what the client asks always
// find room behind it: a client that reads slowly is not taken for one that
// does not read.
struct WsClient {
    static constexpr std::size_t OUTGOING_CAPACITY = 1024;
    static constexpr std::size_t FLOOD_LIMIT = OUTGOING_CAPACITY - 256;

    explicit WsClient(tcp::socket socket)
        : ws(std::move(socket)), outgoing(ws.get_executor(), OUTGOING_CAPACITY), room(ws.get_executor()) {}

    websocket::stream<tcp::socket> ws;
    asio::experimental::channel<void(error_code, Outgoing)> outgoing;
    std::size_t waiting = 0;  // frames in `outgoing`
    asio::steady_timer room;  // cancelled when the writer takes a frame or the client goes
    int number = 0;
    bool open = false;  // handshake done and writer running: frames may be queued
};

struct FakeStreamerbot::Impl {
    explicit Impl(Options options);
    ~Impl();

    // Runs `f` on the server thread and waits until it has run.
    template <class F>
    void run_here(F f) {
        std::promise<void> done;
        asio::post(ioc, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Changes the record under the lock, wakes the waiters, and reports `line`.
    template <class F>
    void note(F change, const std::string& line) {
        {
            std::lock_guard lock(mutex);
            change(record);
        }
        changed.notify_all();
        if (report) report(line);
    }

    FakeBehaviour current_behaviour() const {
        std::lock_guard lock(mutex);
        return behaviour;
    }

    // Server thread only.
    void listen_websocket();
    void close_websocket();

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    FakeRecord record;        // under `mutex`
    FakeBehaviour behaviour;  // under `mutex`
    std::function<void(const std::string&)> report;

    std::uint16_t ws_port = 0;
    std::uint16_t http_port = 0;
    std::shared_ptr<tcp::acceptor> ws_acceptor;    // server thread only
    std::shared_ptr<tcp::acceptor> http_acceptor;  // server thread only
    std::vector<std::shared_ptr<WsClient>> clients;           // every accepted socket; server thread only
    std::vector<std::shared_ptr<tcp::socket>> http_sockets;     // every open HTTP connection; server thread only
    std::vector<std::shared_ptr<tcp::socket>> unanswered_http;  // server thread only
    std::vector<std::shared_ptr<tcp::socket>> faulty_http;      // replies of http_fault; server thread only
    int clients_accepted = 0;                                 // server thread only
    int http_accepted = 0;                                    // server thread only
    std::thread thread;
    std::future<void> ran_out;  // ready once the server thread's io_context has run out of work
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    // Last member, so destroyed first: the coroutines still pending go with
    // it, and they may touch the members above while they are destroyed.
    asio::io_context ioc;
};

// The accept loops of the two servers, started on the server thread.
void spawn_websocket_server(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor);
void spawn_http_server(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor);
// Queues a frame for `client`; server thread only.
void enqueue(WsClient& client, Outgoing frame);
// Queues `texts` for every client, waiting for room; calls `done` on the
// server thread once all are queued. Call on the server thread.
void spawn_waiting_sends(FakeStreamerbot::Impl& impl, std::vector<std::string> texts, std::function<void()> done);
// Answers every request held by http_hang; server thread only.
void answer_held_requests(FakeStreamerbot::Impl& impl);

}  // namespace dz::standin
