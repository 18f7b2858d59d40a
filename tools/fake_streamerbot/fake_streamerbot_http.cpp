// The stand-in's HTTP server: records each request and answers it with the
// configured status, or never (to try a client's time limit), or in one of
// the faulty ways of HttpFault. Connections are HTTP/1.1 keep-alive: one
// serves request after request until the client closes it or asks for
// "Connection: close" (or the behaviour says to close after each reply). A
// faulty or held reply is the last of its connection.

#include "fake_streamerbot/fake_streamerbot_impl.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>

namespace dz::standin {
namespace {

namespace http = beast::http;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view COMPLETE_HEAD = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::uint64_t TRICKLED_BODY = 3600;
constexpr std::uint64_t HUGE_BODY = 100ull * 1024 * 1024;

// One faulty reply in progress. Whatever the client sends is read and
// dropped: when it closes its end the reply ends at once (the socket is
// closed under a write in progress, and a pause is cut short).
struct FaultyReply {
    explicit FaultyReply(std::shared_ptr<tcp::socket> s) : socket(std::move(s)), pause(socket->get_executor()) {}
    std::shared_ptr<tcp::socket> socket;
    asio::steady_timer pause;
    bool client_left = false;
};

asio::awaitable<void> watch_client(std::shared_ptr<FaultyReply> reply) {
    std::array<char, 512> sink{};
    for (;;) {
        auto [ec, n] = co_await reply->socket->async_read_some(asio::buffer(sink), use_tuple);
        if (ec) break;
    }
    if (!reply->socket->is_open()) co_return;  // the reply ended first
    reply->client_left = true;
    error_code ignored;
    reply->socket->close(ignored);
    reply->pause.cancel();
}

// Writes `bytes` one byte a second; false once the connection is gone.
asio::awaitable<bool> trickle(FaultyReply& reply, std::string_view bytes, std::uint64_t& sent) {
    for (char byte : bytes) {
        auto [ec, n] = co_await asio::async_write(*reply.socket, asio::buffer(&byte, 1), use_tuple);
        if (ec) co_return false;
        ++sent;
        reply.pause.expires_after(std::chrono::seconds(1));
        co_await reply.pause.async_wait(use_tuple);
        if (reply.client_left) co_return false;
    }
    co_return true;
}

asio::awaitable<void> serve_fault(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::socket> socket, HttpFault fault) {
    auto reply = std::make_shared<FaultyReply>(std::move(socket));
    impl.faulty_http.push_back(reply->socket);
    asio::co_spawn(impl.ioc, watch_client(reply), asio::detached);
    std::uint64_t body = 0;
    std::uint64_t head = 0;
    bool whole = true;  // everything the reply was meant to hold was written
    switch (fault) {
    case HttpFault::none:
        break;
    case HttpFault::trickle_headers:
        whole = co_await trickle(*reply, COMPLETE_HEAD, head);
        break;
    case HttpFault::close_mid_headers: {
        const std::string_view part = "HTTP/1.1 200 OK\r\nContent-Le";
        auto [ec, n] = co_await asio::async_write(*reply->socket, asio::buffer(part), use_tuple);
        whole = !ec;
        break;
    }
    case HttpFault::trickle_body: {
        const std::string head_text = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(TRICKLED_BODY) + "\r\n\r\n";
        const std::string body_text(TRICKLED_BODY, 'x');
        auto [ec, n] = co_await asio::async_write(*reply->socket, asio::buffer(head_text), use_tuple);
        whole = false;
        if (!ec) whole = co_await trickle(*reply, body_text, body);
        break;
    }
    case HttpFault::huge_body: {
        const std::string head_text = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                      std::to_string(HUGE_BODY) + "\r\n\r\n";
        auto [ec, n] = co_await asio::async_write(*reply->socket, asio::buffer(head_text), use_tuple);
        static const std::string chunk(64 * 1024, 'x');
        while (!ec && body < HUGE_BODY) {
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), HUGE_BODY - body));
            auto [write_ec, written] =
                co_await asio::async_write(*reply->socket, asio::buffer(chunk.data(), size), use_tuple);
            ec = write_ec;
            body += written;
        }
        whole = !ec;
        break;
    }
    }
    const bool client_left = !whole || reply->client_left;
    error_code ignored;
    reply->socket->shutdown(tcp::socket::shutdown_both, ignored);
    reply->socket->close(ignored);
    reply->pause.cancel();
    impl.note([&](FakeRecord& r) { r.http_fault_ends.push_back({body, client_left}); },
              "HTTP faulty reply ended after " + std::to_string(body) + " body bytes" +
                  (client_left ? ": the client left" : ""));
}

asio::awaitable<void> answer_late(std::shared_ptr<tcp::socket> socket, unsigned status) {
    http::response<http::empty_body> response{static_cast<http::status>(status), 11};
    response.set(http::field::connection, "close");
    response.prepare_payload();
    co_await http::async_write(*socket, response, use_tuple);
    error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> serve_connection(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::socket> socket) {
    // Listed while open, so that the stand-in going away closes idle
    // keep-alive connections too.
    impl.http_sockets.push_back(socket);
    struct Unlist {
        FakeStreamerbot::Impl& impl;
        std::shared_ptr<tcp::socket> socket;
        ~Unlist() { std::erase(impl.http_sockets, socket); }
    } unlist{impl, socket};
    const int number = ++impl.http_accepted;
    impl.note([](FakeRecord& r) { ++r.http_connections; }, "HTTP client " + std::to_string(number) + " connected");

    beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        auto [read_ec, read] = co_await http::async_read(*socket, buffer, request, use_tuple);
        if (read_ec) co_return;  // the client closed the connection (or sent something unreadable)

        HttpRecord rec;
        rec.connection = number;
        rec.method = std::string(request.method_string());
        rec.target = std::string(request.target());
        for (const auto& field : request)
            rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        rec.body = request.body();
        std::string line = "HTTP " + rec.method + " " + rec.target;
        if (!rec.body.empty()) line += " " + rec.body;
        // How to answer is settled before the request shows in the record: a test
        // that changes the behaviour once it sees the request changes the next one.
        const FakeBehaviour behaviour = impl.current_behaviour();
        impl.note([&](FakeRecord& r) { r.http.push_back(rec); }, line);

        if (behaviour.http_fault != HttpFault::none) {
            co_await serve_fault(impl, socket, behaviour.http_fault);
            co_return;
        }
        if (behaviour.http_hang) {
            impl.unanswered_http.push_back(socket);
            co_return;
        }
        const bool keep_alive = request.keep_alive() && !behaviour.http_close_after_reply;
        http::response<http::empty_body> response{static_cast<http::status>(behaviour.http_status), request.version()};
        response.keep_alive(keep_alive);
        response.prepare_payload();
        auto [write_ec, written] = co_await http::async_write(*socket, response, use_tuple);
        if (write_ec) co_return;
        if (!keep_alive) {
            error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
            co_return;
        }
    }
}

asio::awaitable<void> accept_requests(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor) {
    for (;;) {
        auto [ec, socket] = co_await acceptor->async_accept(use_tuple);
        if (ec) co_return;
        asio::co_spawn(impl.ioc, serve_connection(impl, std::make_shared<tcp::socket>(std::move(socket))),
                       asio::detached);
    }
}

}  // namespace

void spawn_http_server(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor) {
    asio::co_spawn(impl.ioc, accept_requests(impl, std::move(acceptor)), asio::detached);
}

void answer_held_requests(FakeStreamerbot::Impl& impl) {
    const unsigned status = impl.current_behaviour().http_status;
    for (auto& socket : impl.unanswered_http) asio::co_spawn(impl.ioc, answer_late(socket, status), asio::detached);
    impl.unanswered_http.clear();
}

}  // namespace dz::standin
