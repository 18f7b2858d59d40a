#include "streamerbot/connection/http_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <utility>

namespace dz {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A reply body up to this size is read, so that the connection can be used
// again; a larger one costs a new connection instead. Streamer.bot's own
// replies have none.
constexpr std::uint64_t MAX_READ_BODY = 64 * 1024;

// Why a reply's head could not be read, in the console's words: what the
// parser found wrong says that the server does not speak HTTP.
std::string reply_failure(const error_code& ec) {
    if (ec == http::error::bad_version) return "the reply is not HTTP";
    for (http::error syntax : {http::error::bad_line_ending, http::error::bad_status, http::error::bad_reason,
                               http::error::bad_field, http::error::bad_value, http::error::bad_content_length,
                               http::error::bad_transfer_encoding, http::error::bad_obs_fold})
        if (ec == syntax) return "the reply is not valid HTTP (" + ec.message() + ")";
    return ec.message();
}

}  // namespace

struct HttpSession::Impl {
    explicit Impl(const asio::any_io_executor& ex) : socket(ex) {}

    tcp::socket socket;
    std::string host_and_port;  // where `socket` goes
    beast::flat_buffer buffer;  // read from the socket, not yet parsed
    // The reply being read, while its body may still be unread.
    std::optional<http::response_parser<http::string_body>> reply;
    bool keep_alive = false;  // the server lets the connection carry the next request
    std::string out;          // the request being sent
    std::size_t sent = 0;     // how much of `out` is written

    void close() {
        if (socket.is_open()) {
            error_code ignored;
            // What is under way ends now (operation_aborted). Closing alone
            // is not enough on Windows under wine: an overlapped write to a
            // peer that does not read outlives the closed socket, and would
            // hold its press for good; cancelling (CancelIoEx) ends it.
            socket.cancel(ignored);
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
        host_and_port.clear();
        buffer.clear();
        reply.reset();
        keep_alive = false;
        out.clear();
        sent = 0;
    }
};

HttpSession::HttpSession(const asio::any_io_executor& ex) : impl_(std::make_unique<Impl>(ex)) {}
HttpSession::~HttpSession() { impl_->close(); }

bool HttpSession::is_open() const { return impl_->socket.is_open(); }
const std::string& HttpSession::host_and_port() const { return impl_->host_and_port; }
void HttpSession::close() { impl_->close(); }

bool HttpSession::ready_for(std::string_view host_and_port) {
    Impl& s = *impl_;
    if (!s.socket.is_open()) return false;
    if (s.reply || !s.keep_alive || s.host_and_port != host_and_port || s.buffer.size() != 0) {
        s.close();
        return false;
    }
    char byte = 0;
    error_code ec;
    s.socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return true;
    s.close();  // closed by the server (end of stream, reset), or bytes nobody asked for
    return false;
}

asio::awaitable<std::string> HttpSession::connect(std::vector<tcp::endpoint> endpoints, std::string host_and_port) {
    Impl& s = *impl_;
    s.close();
    auto [ec, endpoint] = co_await asio::async_connect(s.socket, endpoints, use_tuple);
    if (ec) {
        s.close();
        co_return ec.message();
    }
    error_code option_ec;
    s.socket.set_option(tcp::no_delay(true), option_ec);
    s.socket.non_blocking(true, ec);
    if (ec) {
        s.close();
        co_return ec.message();
    }
    s.host_and_port = std::move(host_and_port);
    s.keep_alive = true;  // until a reply says otherwise
    co_return std::string{};
}

SendStart HttpSession::start_send(const HttpRequest& request, std::string& error) {
    Impl& s = *impl_;
    s.out = request.method + " " + request.target + " HTTP/1.1\r\nHost: " + s.host_and_port + "\r\n";
    if (request.method == "POST" || !request.body.empty())
        s.out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n";
    s.out += "\r\n";
    s.out += request.body;
    s.sent = 0;

    error_code ec;
    s.sent = s.socket.write_some(asio::buffer(s.out), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        error = ec.message();
        s.close();
        return SendStart::failed;
    }
    return s.sent == s.out.size() ? SendStart::all : SendStart::part;
}

asio::awaitable<std::string> HttpSession::finish_send() {
    Impl& s = *impl_;
    const std::size_t left_from = s.sent;
    auto [ec, written] =
        co_await asio::async_write(s.socket, asio::buffer(s.out.data() + left_from, s.out.size() - left_from), use_tuple);
    if (ec) {
        s.close();
        co_return ec.message();
    }
    s.sent = s.out.size();
    co_return std::string{};
}

asio::awaitable<HttpResult> HttpSession::read_reply_head() {
    Impl& s = *impl_;
    for (;;) {
        // The outcome is known from the status line and headers; the body,
        // if any, is read_reply_rest's. The size it announces is no reason
        // to fail here (Beast's parser would refuse one over 8 MB while
        // reading the headers).
        s.reply.emplace();
        s.reply->body_limit(boost::none);
        auto [ec, read] = co_await http::async_read_header(s.socket, s.buffer, *s.reply, use_tuple);
        if (ec) {
            HttpResult failed{0, reply_failure(ec)};
            s.close();
            co_return failed;
        }
        const unsigned status = s.reply->get().result_int();
        // "100 Continue", "102 Processing", "103 Early Hints": the reply
        // proper follows (an interim reply has no body).
        if (status / 100 == 1) continue;
        s.keep_alive = s.reply->get().keep_alive();
        co_return HttpResult{status, std::string(s.reply->get().reason())};
    }
}

asio::awaitable<void> HttpSession::read_reply_rest() {
    Impl& s = *impl_;
    if (!s.socket.is_open() || !s.reply) co_return;
    if (!s.reply->is_done()) {
        // A body of known small size, or chunks up to that size, is read; a
        // body that runs until the server closes, or a large one, is not.
        const auto length = s.reply->content_length();
        if (!s.keep_alive || !(s.reply->chunked() || (length && *length <= MAX_READ_BODY))) {
            s.close();
            co_return;
        }
        s.reply->body_limit(MAX_READ_BODY);
        auto [ec, read] = co_await http::async_read(s.socket, s.buffer, *s.reply, use_tuple);
        if (ec) {
            s.close();
            co_return;
        }
    }
    s.reply.reset();
    // Bytes already read past the reply were asked for by nobody: taken for
    // the next request's reply, they would answer it wrongly.
    if (!s.keep_alive || s.buffer.size() != 0) s.close();
}

}  // namespace dz
