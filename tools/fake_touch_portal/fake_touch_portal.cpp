/*
 * Builds Touch Portal's JSON messages and runs a loopback TCP server on one io_context thread. A
 * coroutine accepts a client, reads it until an error ends the connection, then accepts the next.
 * Each received line goes to the caller's callback, may trigger the pairing reply, and is then
 * recorded. The client socket, the outgoing queue and the writing flag belong to the server
 * thread, so public calls that send or close post their work there. The record of lines and the
 * connected flag are shared with waiting threads under a mutex and announced through a condition
 * variable.
 */
#include "fake_touch_portal/fake_touch_portal.hpp"

#include "common/version.hpp"

#include "touch_portal/line_framer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace dz::standin {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

json::array settings_values(const TouchPortalSettings& s) {
    json::array values{
        json::object{{"Address", s.address}},
        json::object{{"Websocket Port", s.websocket_port}},
        json::object{{"Websocket Endpoint", s.websocket_endpoint}},
        json::object{{"HTTP Port", s.http_port}},
        json::object{{"Ignored Chat Users (comma separated)", s.ignored_chat_users}},
        json::object{{"Reconnect Delay (seconds)", s.reconnect_delay_seconds}},
    };
    // Tests whether a password was set, not whether it has text: a set but empty string still
    // gives a seventh entry.
    if (s.password) values.push_back(json::object{{"Streamer.bot Password", *s.password}});
    return values;
}

std::string pairing_reply(const TouchPortalSettings& s) {
    return to_compact(json::object{{"type", "info"},
                                   {"status", "paired"},
                                   {"sdkVersion", 10},
                                   {"tpVersionString", "4.4.2.0.0"},
                                   {"tpVersionCode", 404002},
                                   {"pluginVersion", DECLARATION_VERSION},
                                   {"settings", settings_values(s)},
                                   {"currentPagePathMainDevice", ""},
                                   {"currentPagePathSecondaryDevices", json::array{}}});
}

std::string settings_message(const TouchPortalSettings& s) {
    return to_compact(json::object{{"type", "settings"}, {"values", settings_values(s)}});
}

std::string action_message(std::string_view action_id,
                           const std::vector<std::pair<std::string, std::string>>& data, std::string_view type) {
    // Fields keep the order of `data`; with no pairs the message still carries an empty "data"
    // array.
    json::array fields;
    for (const auto& [id, value] : data) fields.push_back(json::object{{"id", id}, {"value", value}});
    return to_compact(json::object{{"type", json::string_view(type.data(), type.size())},
                                   {"pluginId", "Vadu_DidedudoZev"},
                                   {"actionId", json::string_view(action_id.data(), action_id.size())},
                                   {"data", std::move(fields)}});
}

std::string slider_message(std::string_view action, std::string_view arg, int value) {
    json::array data{json::object{{"id", "didedudozev_slider_action"}, {"value", json::string_view(action.data(), action.size())}},
                     json::object{{"id", "didedudozev_slider_arg"}, {"value", json::string_view(arg.data(), arg.size())}}};
    return to_compact(json::object{{"type", "connectorChange"},
                                   {"pluginId", "Vadu_DidedudoZev"},
                                   {"connectorId", "didedudozev_slider"},
                                   {"value", value},
                                   {"data", std::move(data)}});
}

std::string slider_short_id_message(std::string_view short_id, std::string_view action, std::string_view arg) {
    // With action "Wave" and arg "value" the id ends in
    // "|didedudozev_slider_action=Wave|didedudozev_slider_arg=value".
    std::string long_id = "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=";
    long_id.append(action).append("|didedudozev_slider_arg=").append(arg);
    return to_compact(json::object{{"type", "shortConnectorIdNotification"},
                                   {"pluginId", "Vadu_DidedudoZev"},
                                   {"shortId", json::string_view(short_id.data(), short_id.size())},
                                   {"connectorId", json::string(long_id)}});
}

std::string close_plugin_message() {
    return to_compact(json::object{{"type", "closePlugin"}, {"pluginId", "Vadu_DidedudoZev"}});
}

struct FakeTouchPortal::Impl : std::enable_shared_from_this<Impl> {
    Options options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Shared with the read coroutine and with a write in progress, so the socket object outlives
    // its replacement here by the next connection. It stays set after a disconnect until then.
    std::shared_ptr<tcp::socket> client;
    // The front element is the buffer being written. A deque keeps references to its elements
    // valid when more are pushed at the back, which asio::buffer relies on.
    std::deque<std::string> outgoing;
    bool writing = false;
    std::thread thread;

    // Guards `received` and `connected`; the other members are not covered by it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;
    bool connected = false;

    asio::awaitable<void> serve() {
        for (;;) {
            // as_tuple hands errors back as values instead of throwing. Closing the acceptor
            // therefore ends this loop quietly, which the destructor needs for io.run() to return.
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            socket.set_option(tcp::no_delay(true));
            client = std::make_shared<tcp::socket>(std::move(socket));
            {
                std::lock_guard lock(mutex);
                connected = true;
            }
            changed.notify_all();
            // Runs on the server thread without the mutex, after waiters were told; a callback
            // that blocks holds up reading and writing.
            if (options.on_connect) options.on_connect();
            // One client at a time: a second connection is not accepted until this read loop has
            // ended.
            co_await read_client(client);
            {
                std::lock_guard lock(mutex);
                connected = false;
            }
            changed.notify_all();
        }
    }

    asio::awaitable<void> read_client(std::shared_ptr<tcp::socket> socket) {
        // The framer lives as long as one connection, so an unfinished line from one client can't
        // run into the next client's first line. A chunk may hold part of a line or several lines.
        LineFramer framer;
        std::array<char, 8192> chunk{};
        for (;;) {
            auto [ec, n] = co_await socket->async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            framer.feed(std::string_view(chunk.data(), n), [&](std::string_view line) { on_line(std::string(line)); },
                        [] {});
        }
    }

    void on_line(std::string line) {
        // The callback runs before the line is recorded and without the mutex, so it may call
        // lines(), which won't contain this line yet.
        if (options.on_line) options.on_line(line);
        ParsedJson message = parse_json(line);
        if (message.ok() && string_or(member(message.value, "type"), "") == "pair" && options.reply_to_pair)
            queue_write((options.pairing_reply.empty() ? pairing_reply(options.settings) : options.pairing_reply) + "\n");
        {
            // Recorded last: once a waiter sees the pair message here, its reply is already
            // queued. Lines that aren't valid JSON are recorded too.
            std::lock_guard lock(mutex);
            received.push_back(std::move(line));
        }
        changed.notify_all();
    }

    // On the server thread: writes queued bytes one buffer at a time.
    void queue_write(std::string bytes) {
        outgoing.push_back(std::move(bytes));
        // Starts a chain of writes only when none is running, since overlapping async_write calls
        // on one socket could mix their bytes. If B is queued while A is being written, A's
        // handler sends B.
        if (!writing) write_next();
    }

    void write_next() {
        // Without a client the queue is kept, and it goes out in order, ahead of the new bytes, at
        // the first queue_write after a connection.
        if (outgoing.empty() || !client) {
            writing = false;
            return;
        }
        writing = true;
        auto self = shared_from_this();
        auto socket = client;
        // The captured `self` keeps the buffer alive and `socket` the connection until the handler
        // runs. The result is not looked at: a failed write drops its buffer and the chain goes on
        // until the queue is empty.
        asio::async_write(*socket, asio::buffer(outgoing.front()), [self, socket](boost::system::error_code, std::size_t) {
            self->outgoing.pop_front();
            self->write_next();
        });
    }
};

FakeTouchPortal::FakeTouchPortal(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->options.port);
    // Opening, binding and listening happen before the thread starts, so a port that can't be
    // bound throws from the constructor, and a client can connect as soon as it returns.
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Spawned before run() is called, because an io_context without work returns from run() at
    // once.
    asio::co_spawn(impl_->io, impl_->serve(), asio::detached);
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

FakeTouchPortal::~FakeTouchPortal() {
    // Closing the sockets ends every operation in progress; the loop runs
    // their completions and returns once nothing is left. (Stopping it instead
    // would leave completions queued that hold the server's state, and so
    // the loop that holds them, alive for good.)
    asio::post(impl_->io, [impl = impl_] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
        if (impl->client) impl->client->close(ignored);
    });
    // After the join no callback can run any more. The object must not be destroyed from one of
    // its own callbacks, as the server thread would then join itself.
    impl_->thread.join();
}

// Asks the socket rather than the options, so a requested port 0 gives the port the system chose.
std::uint16_t FakeTouchPortal::port() const { return impl_->acceptor.local_endpoint().port(); }

void FakeTouchPortal::send_raw(std::string bytes) {
    // Returns at once, before the bytes are written, and reports no failure.
    asio::post(impl_->io, [impl = impl_, bytes = std::move(bytes)]() mutable { impl->queue_write(std::move(bytes)); });
}

void FakeTouchPortal::send_line(std::string line) { send_raw(std::move(line) + "\n"); }

void FakeTouchPortal::close_client() {
    // The close makes the pending read fail, which brings serve() back to clear `connected` and
    // accept another client.
    asio::post(impl_->io, [impl = impl_] {
        boost::system::error_code ignored;
        if (impl->client) {
            impl->client->shutdown(tcp::socket::shutdown_both, ignored);
            impl->client->close(ignored);
        }
    });
}

std::vector<std::string> FakeTouchPortal::lines() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool FakeTouchPortal::wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                                 std::chrono::milliseconds timeout) const {
    // `done` is checked before the first wait and then after notifications, with the mutex held;
    // it must not call lines() or another waiting method on this object.
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->received); });
}

bool FakeTouchPortal::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_until([count](const std::vector<std::string>& lines) { return lines.size() >= count; }, timeout);
}

bool FakeTouchPortal::wait_connected(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->connected; });
}

bool FakeTouchPortal::wait_disconnected(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Holds at once when no plug-in has connected yet, so call wait_connected() first to observe a
    // real disconnect. A close made by close_client() counts as well.
    return impl_->changed.wait_for(lock, timeout, [&] { return !impl_->connected; });
}

}  // namespace dz::standin
