#include "touch_portal/touch_portal_link.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "common/async/task.hpp"
#include "touch_portal/inbound.hpp"
#include "touch_portal/line_framer.hpp"
#include "touch_portal/password_mask.hpp"
#include "touch_portal/settings_parse.hpp"
#include "touch_portal/touch_portal_writer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <deque>

namespace dz {
namespace {

using tcp = asio::ip::tcp;

// Reads whole lines from the socket, however the bytes are cut into reads.
class LineReader {
public:
    explicit LineReader(tcp::socket& socket) : socket_(socket) {}

    // The next line, or the read error (asio::error::eof at end of stream).
    asio::awaitable<error_code> next(std::string& line) {
        while (lines_.empty()) {
            if (end_) co_return end_;
            auto [ec, n] = co_await socket_.async_read_some(asio::buffer(chunk_), asio::as_tuple(asio::use_awaitable));
            if (ec) {
                // A last line sent without its line feed before the end is
                // handled like any other; the end is reported after it.
                end_ = ec;
                framer_.finish([&](std::string_view l) { lines_.emplace_back(l); });
                continue;
            }
            framer_.feed(
                std::string_view(chunk_.data(), n), [&](std::string_view l) { lines_.emplace_back(l); },
                [] { log("Dropped a Touch Portal message longer than 1 MiB"); });
        }
        line = std::move(lines_.front());
        lines_.pop_front();
        co_return error_code{};
    }

private:
    tcp::socket& socket_;
    std::array<char, 8192> chunk_{};
    LineFramer framer_;
    std::deque<std::string> lines_;
    error_code end_;  // how the stream ended, once it has
};

void report_fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

struct Link {
    bool verbose = false;
    bool paired = false;
    std::shared_ptr<EnvelopeQueue> envelopes;
    TouchPortalLinkHooks& hooks;

    void handle(const json::value& message) {
        if (route_inbound(message, paired, verbose, *envelopes, set_settings) == InboundOutcome::close_requested &&
            hooks.on_close_request)
            hooks.on_close_request();
    }
};

}  // namespace

asio::awaitable<void> run_touch_portal_link(std::string port, TouchPortalLinkHooks hooks) {
    Link link{is_verbose(), false, nullptr, hooks};
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_shared<tcp::socket>(executor);

    // One attempt; when Touch Portal is not there, the link ends silently.
    // The address and port are numbers: no lookup (and no lookup thread).
    std::uint16_t port_number = 0;
    if (std::from_chars(port.data(), port.data() + port.size(), port_number).ptr != port.data() + port.size() ||
        port.empty())
        co_return;
    const tcp::endpoint touch_portal(asio::ip::make_address_v4(TOUCH_PORTAL_HOST), port_number);
    auto [connect_error] = co_await socket->async_connect(touch_portal, asio::as_tuple(asio::use_awaitable));
    if (connect_error) co_return;
    // State updates go out as soon as they are written: with Nagle's rule a
    // second small write would wait for the first one's acknowledgement.
    error_code ignored_option;
    socket->set_option(tcp::no_delay(true), ignored_option);

    if (link.verbose) log("Connected to Touch Portal @ " + std::string(TOUCH_PORTAL_HOST) + ":" + port);
    log("Connecting to Touch Portal...");

    auto outbox = make_touch_portal_outbox(executor);
    link.envelopes = std::make_shared<EnvelopeQueue>(executor);
    // However the link ends (Touch Portal left, or an exception escaped):
    // nothing more is queued for the Streamer.bot link (what already waits is
    // still handled), and the writer's later writes fail at once instead of
    // waiting on a dead connection.
    struct End {
        EnvelopeQueue& envelopes;
        tcp::socket& socket;
        ~End() {
            envelopes.close();
            error_code ignored;
            socket.close(ignored);
        }
    } end{*link.envelopes, *socket};
    LineReader reader(*socket);

    // Pairing: the pair message out, the first line back is the reply.
    std::string pair = pair_message();
    auto [write_error, written] = co_await asio::async_write(*socket, asio::buffer(pair), asio::as_tuple(asio::use_awaitable));
    if (write_error) {
        report_fatal("Failed to pair with Touch Portal: " + write_error.message());
        co_return;
    }
    std::string line;
    if (error_code ec = co_await reader.next(line)) {
        report_fatal("Failed to pair with Touch Portal: " +
                     (ec == asio::error::eof ? std::string("Connection closed by server") : ec.message()));
        co_return;
    }
    ParsedJson reply = parse_json(line);
    if (!reply.ok()) {
        report_fatal("Failed to pair with Touch Portal: " + reply.error);
        co_return;
    }
    if (string_or(member(reply.value, "status"), "") == "paired" && member(reply.value, "status").is_string()) {
        log("Paired with Touch Portal ✅");
        if (link.verbose) log(to_indented(hide_password(reply.value)));
        set_settings(parse_plugin_settings(reply.value));
        link.paired = true;
        // A writer that fails ends the connection, and with it this link.
        spawn_task(executor, run_touch_portal_writer(socket, outbox, link.verbose), "Touch Portal writer",
                   [socket] {
                       error_code ignored;
                       socket->close(ignored);
                   });
        if (hooks.start_streamerbot_link) hooks.start_streamerbot_link(outbox, link.envelopes);
    }

    for (;;) {
        if (error_code ec = co_await reader.next(line)) {
            if (ec == asio::error::eof)
                log("Connection closed by server");
            else
                log("Error reading from socket: " + ec.message());
            break;
        }
        ParsedJson message = parse_json(line);
        if (!message.ok()) {
            log("Failed to parse JSON: " + message.error);
            continue;
        }
        link.handle(message.value);
    }
}

}  // namespace dz
