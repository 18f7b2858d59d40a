#include "touch_portal/touch_portal_link.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "common/async/task.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/inbound.hpp"
#include "touch_portal/line_framer.hpp"
#include "touch_portal/password_mask.hpp"
#include "touch_portal/settings_parse.hpp"
#include "touch_portal/touch_portal_writer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <string_view>
#include <utility>
#include <variant>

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
            if (ec == asio::error::operation_aborted) co_return ec;  // cancelled: nothing more is handled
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

// The link's end when its wait was cancelled: the program is going away.
[[noreturn]] void cancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

// Why a press found the envelope queue closed, as the console and the last-press state say it.
constexpr std::string_view LINK_STOPPED = "the Streamer.Bot link has stopped";

struct Link {
    bool verbose = false;
    bool paired = false;
    TouchPortalOutbox outbox;
    EnvelopeQueue& envelopes;
    // The sliders Touch Portal told of: the reader fills it, the writer moves them.
    SliderTable sliders;
};

// Hands `envelope` to the Streamer.bot link, waiting for room. A press it can
// no longer take is told to the streamer: in the console and as the last-press state.
asio::awaitable<void> hand_over(Link& link, Envelope envelope) {
    // The actions the link plays itself set the last-press state as presses do.
    const bool press = std::holds_alternative<ActionPress>(envelope) ||
                       std::holds_alternative<SampleMoment>(envelope) ||
                       std::holds_alternative<ResetSessionTotals>(envelope);
    const bool settings = std::holds_alternative<NewSettings>(envelope);
    // Settings nobody will read need no word.
    if (co_await link.envelopes.put(std::move(envelope)) || settings) co_return;
    log("Touch Portal action dropped: " + std::string(LINK_STOPPED));
    if (press) co_await link.outbox->put(make_state_update(LAST_TRIGGER_STATE_ID, json::string("Failed: " + std::string(LINK_STOPPED))));
}

// Reads and routes Touch Portal's messages until the connection ends or
// Touch Portal asks the plug-in to close.
asio::awaitable<TouchPortalEnd> read_messages(Link& link, LineReader& reader) {
    std::string line;
    for (;;) {
        if (error_code ec = co_await reader.next(line)) {
            if (ec == asio::error::operation_aborted) cancelled();
            if (ec == asio::error::eof)
                log("Connection closed by server");
            else
                log("Error reading from socket: " + ec.message());
            co_return link.paired ? TouchPortalEnd::left : TouchPortalEnd::not_paired;
        }
        ParsedJson message = parse_json(line);
        if (!message.ok()) {
            log("Failed to parse JSON: " + message.error);
            continue;
        }
        Routed routed = route_inbound(message.value, link.paired, link.verbose, set_settings, link.sliders);
        if (!routed.lines.empty()) log_lines(routed.lines);
        if (routed.close_requested) {
            // What was handed over is still sent; nothing after this is read.
            link.envelopes.close();
            co_return TouchPortalEnd::close_requested;
        }
        if (routed.envelope) co_await hand_over(link, std::move(*routed.envelope));
    }
}

}  // namespace

asio::awaitable<TouchPortalEnd> run_touch_portal_link(std::string port, TouchPortalOutbox outbox,
                                                      std::shared_ptr<EnvelopeQueue> envelopes,
                                                      std::function<void()> on_paired) {
    // However the link ends (Touch Portal left, an exception escaped, or the
    // link was cancelled): nothing more is queued for the Streamer.bot link;
    // what already waits is still handled.
    struct End {
        EnvelopeQueue& envelopes;
        ~End() { envelopes.close(); }
    } end{*envelopes};
    Link link{is_verbose(), false, std::move(outbox), *envelopes, {}};
    const auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);

    // One attempt; when Touch Portal is not there, the link ends silently.
    // The address and port are numbers: no lookup (and no lookup thread).
    std::uint16_t port_number = 0;
    if (std::from_chars(port.data(), port.data() + port.size(), port_number).ptr != port.data() + port.size() ||
        port.empty())
        co_return TouchPortalEnd::not_connected;
    const tcp::endpoint touch_portal(asio::ip::make_address_v4(TOUCH_PORTAL_HOST), port_number);
    auto [connect_error] = co_await socket.async_connect(touch_portal, asio::as_tuple(asio::use_awaitable));
    if (connect_error == asio::error::operation_aborted) cancelled();
    if (connect_error) co_return TouchPortalEnd::not_connected;
    // State updates go out as soon as they are written: with Nagle's rule a
    // second small write would wait for the first one's acknowledgement.
    error_code ignored_option;
    socket.set_option(tcp::no_delay(true), ignored_option);

    if (link.verbose) log("Connected to Touch Portal @ " + std::string(TOUCH_PORTAL_HOST) + ":" + port);
    log("Connecting to Touch Portal...");
    LineReader reader(socket);

    // Pairing: the pair message out, the first line back is the reply.
    std::string pair = pair_message();
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(pair), asio::as_tuple(asio::use_awaitable));
    if (write_error == asio::error::operation_aborted) cancelled();
    if (write_error) {
        report_fatal("Failed to pair with Touch Portal: " + write_error.message());
        co_return TouchPortalEnd::not_paired;
    }
    std::string line;
    if (error_code ec = co_await reader.next(line)) {
        if (ec == asio::error::operation_aborted) cancelled();
        report_fatal("Failed to pair with Touch Portal: " +
                     (ec == asio::error::eof ? std::string("Connection closed by server") : ec.message()));
        co_return TouchPortalEnd::not_paired;
    }
    ParsedJson reply = parse_json(line);
    if (!reply.ok()) {
        report_fatal("Failed to pair with Touch Portal: " + reply.error);
        co_return TouchPortalEnd::not_paired;
    }
    if (string_or(member(reply.value, "status"), "") != "paired" || !member(reply.value, "status").is_string())
        co_return co_await read_messages(link, reader);  // nothing is started: presses are only shown

    log("Paired with Touch Portal ✅");
    if (link.verbose) log(to_indented(hide_password(reply.value)));
    set_settings(parse_plugin_settings(reply.value));
    link.paired = true;
    if (on_paired) on_paired();

    // The reader and the writer, as one group: when either ends, the other
    // is cancelled and awaited. The writer ends only when the outbox closes.
    auto [order, read_error, how, write_failure] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, read_messages(link, reader), asio::deferred),
            asio::co_spawn(executor, run_touch_portal_writer(socket, link.outbox, link.verbose, link.sliders), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    for (const std::exception_ptr& error : {read_error, write_failure})
        if (error && !is_cancellation(error)) std::rethrow_exception(error);
    if (order[0] == 0 && !read_error) co_return how;
    co_return TouchPortalEnd::left;
}

}  // namespace dz
