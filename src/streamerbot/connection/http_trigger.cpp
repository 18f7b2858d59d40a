#include "streamerbot/connection/http_trigger.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "streamerbot/connection/url_target.hpp"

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

}  // namespace

asio::awaitable<PressOutcome> send_http_trigger(std::string base_url, HttpTrigger trigger,
                                                std::chrono::milliseconds timeout) {
    auto failed = [](PressResult result, std::string reason) { return PressOutcome{result, std::move(reason), {}, {}}; };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string url = base_url + trigger.target;
    UrlTarget target = parse_url_target(url);
    if (!target.ok()) co_return failed(PressResult::no_server, std::move(target.error));

    auto ex = co_await asio::this_coro::executor;
    Resolved resolved = co_await resolve_bounded(target.host, target.port, deadline);
    if (!resolved.ok()) co_return failed(PressResult::no_server, std::move(resolved.error));

    // An error of the exchange: the time bound, or no HTTP server there.
    auto broken = [&](const boost::system::error_code& ec) {
        if (ec == beast::error::timeout)
            return failed(PressResult::no_answer, "timed out: no complete reply within " + duration_text(timeout));
        return failed(PressResult::no_server, ec.message());
    };
    beast::tcp_stream stream(ex);
    stream.expires_at(deadline);  // one deadline for connecting, sending and the reply's head
    auto [connect_ec, endpoint] = co_await stream.async_connect(resolved.endpoints, use_tuple);
    if (connect_ec) co_return broken(connect_ec);

    http::request<http::string_body> request{http::string_to_verb(trigger.method), target.target, 11};
    request.set(http::field::host, target.host_and_port);
    if (request.method() == http::verb::post) {
        request.set(http::field::content_type, "application/json");
        request.body() = std::move(trigger.body);
        request.prepare_payload();
    }
    auto [write_ec, written] = co_await http::async_write(stream, request, use_tuple);
    if (write_ec) co_return broken(write_ec);

    // Only the status line and headers are awaited; the body is never read,
    // so the size it announces is no reason to fail (Beast's parser would
    // refuse one over 8 MB while reading the headers).
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> reply;
    reply.body_limit(boost::none);
    auto [read_ec, read] = co_await http::async_read_header(stream, buffer, reply, use_tuple);
    if (read_ec) co_return broken(read_ec);

    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    const unsigned status = reply.get().result_int();
    if (status / 100 == 2) co_return PressOutcome{};
    std::string reason = "HTTP " + std::to_string(status);
    if (const auto phrase = reply.get().reason(); !phrase.empty()) reason += " " + std::string(phrase);
    co_return failed(PressResult::refused, std::move(reason));
}

asio::awaitable<PressOutcome> trigger_action(json::value request, std::chrono::milliseconds timeout) {
    HttpTrigger trigger = http_trigger_for(std::move(request));
    const PluginSettings settings = get_settings();
    PressOutcome outcome =
        co_await send_http_trigger("http://" + settings.address + ":" + settings.http_port, std::move(trigger), timeout);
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

}  // namespace dz
