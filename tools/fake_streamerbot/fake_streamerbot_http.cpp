// The stand-in's HTTP server: records each request and answers it with the
// configured status, or never (to try a client's time limit).

#include "fake_streamerbot/fake_streamerbot_impl.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace dz::standin {
namespace {

namespace http = beast::http;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> serve_request(FakeStreamerbot::Impl& impl, tcp::socket socket) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto [read_ec, read] = co_await http::async_read(socket, buffer, request, use_tuple);
    if (read_ec) co_return;

    HttpRecord rec;
    rec.method = std::string(request.method_string());
    rec.target = std::string(request.target());
    for (const auto& field : request) rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    rec.body = request.body();
    std::string line = "HTTP " + rec.method + " " + rec.target;
    if (!rec.body.empty()) line += " " + rec.body;
    impl.note([&](FakeRecord& r) { r.http.push_back(rec); }, line);

    const FakeBehaviour behaviour = impl.current_behaviour();
    if (behaviour.http_hang) {
        impl.unanswered_http.push_back(std::make_shared<tcp::socket>(std::move(socket)));
        co_return;
    }
    http::response<http::empty_body> response{static_cast<http::status>(behaviour.http_status), request.version()};
    response.set(http::field::connection, "close");
    response.prepare_payload();
    co_await http::async_write(socket, response, use_tuple);
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> accept_requests(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor) {
    for (;;) {
        auto [ec, socket] = co_await acceptor->async_accept(use_tuple);
        if (ec) co_return;
        asio::co_spawn(impl.ioc, serve_request(impl, std::move(socket)), asio::detached);
    }
}

}  // namespace

void spawn_http_server(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor) {
    asio::co_spawn(impl.ioc, accept_requests(impl, std::move(acceptor)), asio::detached);
}

}  // namespace dz::standin
