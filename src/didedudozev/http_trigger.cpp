/*
 * Carries out one action request as a single HTTP exchange and logs how it went. trigger_action
 * turns the JSON request into a trigger and the current settings into a base URL;
 * send_http_trigger then parses, resolves, connects, writes and reads the reply's head, in that
 * order. A step that fails ends the exchange with its reason as text, which trigger_action logs.
 */
#include "didedudozev/http_trigger.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "didedudozev/resolve.hpp"
#include "didedudozev/url_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <utility>

namespace dz {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Whole seconds read as seconds, the rest as milliseconds: 1500 gives "1500 ms", 1000 "1 second",
// 5000 "5 seconds".
std::string duration_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 != 0) return std::to_string(ms) + " ms";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

asio::awaitable<std::optional<std::string>> send_http_trigger(std::string base_url, HttpTrigger trigger,
                                                              std::chrono::milliseconds timeout) {
    // Fixed once, before the lookup, so time spent resolving shortens what is left for the
    // connection.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string url = base_url + trigger.target;
    UrlTarget target = parse_url_target(url);
    if (!target.ok()) co_return std::move(target.error);

    auto ex = co_await asio::this_coro::executor;
    const std::string timed_out = "timed out: no complete reply within " + duration_text(timeout);
    Resolved resolved = co_await resolve_bounded(target.host, target.port, deadline);
    if (!resolved.ok()) co_return std::move(resolved.error);

    beast::tcp_stream stream(ex);
    stream.expires_at(deadline);  // one deadline for connecting, sending and the reply's head
    auto [connect_ec, endpoint] = co_await stream.async_connect(resolved.endpoints, use_tuple);
    // When the deadline passes, the stream reports beast::error::timeout; the text naming the
    // limit replaces its generic message here and in the two steps below.
    if (connect_ec) co_return connect_ec == beast::error::timeout ? timed_out : connect_ec.message();

    http::request<http::string_body> request{http::string_to_verb(trigger.method), target.target, 11};
    request.set(http::field::host, target.host_and_port);
    if (request.method() == http::verb::post) {
        request.set(http::field::content_type, "application/json");
        request.body() = std::move(trigger.body);
        // Sets Content-Length from the body, so it must follow the assignment above.
        request.prepare_payload();
    }
    auto [write_ec, written] = co_await http::async_write(stream, request, use_tuple);
    if (write_ec) co_return write_ec == beast::error::timeout ? timed_out : write_ec.message();

    // Only the status line and headers are awaited; the body is never read,
    // so the size it announces is no reason to fail (Beast's parser would
    // refuse one over 8 MB while reading the headers).
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> reply;
    reply.body_limit(boost::none);
    auto [read_ec, read] = co_await http::async_read_header(stream, buffer, reply, use_tuple);
    if (read_ec) co_return read_ec == beast::error::timeout ? timed_out : read_ec.message();

    // The reply's head has already arrived, so an error while shutting down cannot change the
    // outcome.
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    // The status is not looked at: a 404 counts as a reply just as a 200 does.
    co_return std::nullopt;
}

asio::awaitable<void> trigger_action(json::value request, std::chrono::milliseconds timeout) {
    HttpTrigger trigger = http_trigger_for(std::move(request));
    // Read once per trigger, so address and port come from the same settings.
    const PluginSettings settings = get_settings();
    auto failure =
        co_await send_http_trigger("http://" + settings.address + ":" + settings.http_port, std::move(trigger), timeout);
    if (failure)
        log("Failed to trigger action: " + *failure);
    else if (is_verbose())
        log("Action triggered successfully");
}

}  // namespace dz
