#include "streamerbot/connection/http_trigger.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "common/async/task.hpp"
#include "common/text.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "streamerbot/connection/url_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <utility>

namespace dz {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A reply body up to this size is read, so that the connection can be used
// again; a larger one costs a new connection instead. Streamer.bot's own
// replies have none.
constexpr std::uint64_t MAX_READ_BODY = 64 * 1024;

PressOutcome failed(PressResult result, std::string reason) { return PressOutcome{result, std::move(reason), {}, {}}; }

// True when the server has not closed the idle connection (nor sent anything
// unasked): nothing is waiting to be read on it.
bool still_open(tcp::socket& socket) {
    if (!socket.is_open()) return false;
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return false;
    char byte = 0;
    socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
    const bool idle = ec == asio::error::would_block || ec == asio::error::try_again;
    socket.non_blocking(false, ec);
    return idle;
}

}  // namespace

struct HttpSession::Impl {
    explicit Impl(const asio::any_io_executor& executor) : ex(executor) {}

    asio::any_io_executor ex;
    std::optional<beast::tcp_stream> stream;
    std::string host_and_port;  // where `stream` goes
    beast::flat_buffer buffer;
    // The last reply, while its body may still be unread.
    std::optional<http::response_parser<http::string_body>> reply;
    bool keep_alive = false;  // the server lets the connection carry the next exchange

    void close() {
        if (stream) {
            boost::system::error_code ignored;
            stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream->socket().close(ignored);
            stream.reset();
        }
        reply.reset();
        buffer.clear();
        keep_alive = false;
    }
};

HttpSession::HttpSession(const asio::any_io_executor& ex) : impl_(std::make_unique<Impl>(ex)) {}
HttpSession::~HttpSession() {
    if (impl_) impl_->close();
}
void HttpSession::close() { impl_->close(); }

asio::awaitable<PressOutcome> HttpSession::exchange(const std::string& base_url, HttpTrigger trigger,
                                                    Clock::time_point deadline, std::chrono::milliseconds bound) {
    Impl& s = *impl_;
    UrlTarget target = parse_url_target(base_url + trigger.target);
    if (!target.ok()) co_return failed(PressResult::no_server, std::move(target.error));

    // An error of the exchange: the time bound, or no HTTP server there.
    // Either way the connection cannot be trusted with the next one.
    auto broken = [&](const boost::system::error_code& ec) {
        s.close();
        if (ec == beast::error::timeout)
            return failed(PressResult::no_answer, "timed out: no complete reply within " + duration_text(bound));
        return failed(PressResult::no_server, ec.message());
    };

    if (s.stream && (s.reply || !s.keep_alive || s.host_and_port != target.host_and_port ||
                     !still_open(s.stream->socket())))
        s.close();
    if (!s.stream) {
        Resolved resolved = co_await resolve_bounded(target.host, target.port, deadline);
        if (!resolved.ok()) co_return failed(PressResult::no_server, std::move(resolved.error));
        s.stream.emplace(s.ex);
        s.stream->expires_at(deadline);
        auto [connect_ec, endpoint] = co_await s.stream->async_connect(resolved.endpoints, use_tuple);
        if (connect_ec) co_return broken(connect_ec);
        boost::system::error_code ignored;
        s.stream->socket().set_option(tcp::no_delay(true), ignored);
        s.host_and_port = target.host_and_port;
    }
    s.stream->expires_at(deadline);  // one deadline for connecting, sending and the reply's head

    http::request<http::string_body> request{http::string_to_verb(trigger.method), target.target, 11};
    request.set(http::field::host, target.host_and_port);
    if (request.method() == http::verb::post) {
        request.set(http::field::content_type, "application/json");
        request.body() = std::move(trigger.body);
        request.prepare_payload();
    }
    auto [write_ec, written] = co_await http::async_write(*s.stream, request, use_tuple);
    if (write_ec) co_return broken(write_ec);

    // The outcome is known from the status line and headers; the body, if
    // any, is finish_reply's. The size it announces is no reason to fail
    // here (Beast's parser would refuse one over 8 MB while reading the
    // headers).
    s.reply.emplace();
    s.reply->body_limit(boost::none);
    auto [read_ec, read] = co_await http::async_read_header(*s.stream, s.buffer, *s.reply, use_tuple);
    if (read_ec) co_return broken(read_ec);
    s.stream->expires_never();
    s.keep_alive = s.reply->get().keep_alive();

    const unsigned status = s.reply->get().result_int();
    if (status / 100 == 2) co_return PressOutcome{};
    std::string reason = "HTTP " + std::to_string(status);
    if (const auto phrase = s.reply->get().reason(); !phrase.empty()) reason += " " + std::string(phrase);
    co_return failed(PressResult::refused, std::move(reason));
}

asio::awaitable<void> HttpSession::finish_reply(Clock::time_point deadline) {
    Impl& s = *impl_;
    if (!s.stream || !s.reply) co_return;
    if (!s.reply->is_done()) {
        // A body of known small size, or chunks up to that size, is read; a
        // body that runs until the server closes, or a large one, is not.
        const auto length = s.reply->content_length();
        if (!s.keep_alive || !(s.reply->chunked() || (length && *length <= MAX_READ_BODY))) {
            s.close();
            co_return;
        }
        s.reply->body_limit(MAX_READ_BODY);
        s.stream->expires_at(deadline);
        auto [ec, read] = co_await http::async_read(*s.stream, s.buffer, *s.reply, use_tuple);
        if (ec) {
            s.close();
            co_return;
        }
        s.stream->expires_never();
    }
    s.reply.reset();
    if (!s.keep_alive) s.close();
}

asio::awaitable<PressOutcome> trigger_action(HttpSession& session, json::value request,
                                             HttpSession::Clock::time_point deadline,
                                             std::chrono::milliseconds bound) {
    HttpTrigger trigger = http_trigger_for(std::move(request));
    const PluginSettings settings = get_settings();
    PressOutcome outcome = co_await session.exchange("http://" + settings.address + ":" + settings.http_port,
                                                     std::move(trigger), deadline, bound);
    outcome.address = settings.address;
    outcome.port = settings.http_port;
    // A reply with another status keeps the console it always had: only the
    // exchange's own failures are logged.
    if (outcome.result == PressResult::no_server || outcome.result == PressResult::no_answer)
        log("Failed to trigger action: " + outcome.reason);
    else if (is_verbose())
        log("Action triggered successfully");
    co_return outcome;
}

asio::awaitable<PressOutcome> trigger_action(json::value request, std::chrono::milliseconds timeout) {
    HttpSession session(co_await asio::this_coro::executor);
    co_return co_await trigger_action(session, std::move(request), HttpSession::Clock::now() + timeout, timeout);
}

HttpPresses::HttpPresses(const asio::any_io_executor& ex, std::chrono::milliseconds bound)
    : bound_(bound), has_press_(ex), session_(ex) {}

void HttpPresses::submit(json::value request) {
    presses_.push_back({std::move(request), HttpSession::Clock::now() + bound_});
    has_press_.notify();
}

std::optional<PressOutcome> HttpPresses::take_outcome() {
    if (outcomes_.empty()) return std::nullopt;
    PressOutcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
}

asio::awaitable<void> HttpPresses::run() {
    for (;;) {
        while (presses_.empty()) co_await has_press_.wait();
        Press press = std::move(presses_.front());
        presses_.pop_front();
        PressOutcome outcome;
        if (HttpSession::Clock::now() >= press.deadline) {
            // Its time went by while earlier presses were under way: sent now,
            // it would run late.
            const PluginSettings settings = get_settings();
            outcome = {PressResult::no_answer,
                       "not sent: earlier presses kept the HTTP server busy for " + duration_text(bound_),
                       settings.address, settings.http_port};
            log("Failed to trigger action: " + outcome.reason);
        } else {
            std::exception_ptr failure;
            try {
                outcome = co_await trigger_action(session_, std::move(press.request), press.deadline, bound_);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                if (is_cancellation(failure)) std::rethrow_exception(failure);
                // A bug, not the server's doing: said, and the next press starts afresh.
                session_.close();
                const PluginSettings settings = get_settings();
                outcome = {PressResult::no_server, exception_text(failure), settings.address, settings.http_port};
                log("Press over HTTP stopped by an unexpected error: " + outcome.reason + " ⚠️");
            }
        }
        outcomes_.push_back(std::move(outcome));
        if (notify_) notify_();
        co_await session_.finish_reply(press.deadline);
    }
}

}  // namespace dz
