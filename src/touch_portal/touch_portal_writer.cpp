#include "touch_portal/touch_portal_writer.hpp"

#include "common/log.hpp"
#include "touch_portal/outbound.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace dz {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

}  // namespace

asio::awaitable<void> run_touch_portal_writer(asio::ip::tcp::socket& socket, TouchPortalOutbox outbox, bool verbose,
                                              SliderTable& sliders) {
    std::deque<TouchPortalMessage> batch;
    OutboundLines out(sliders, verbose);
    // Writes are tried at once, which needs a socket that never blocks;
    // should it not switch, every write waits for its completion instead.
    error_code mode_error;
    socket.non_blocking(true, mode_error);
    const bool write_at_once = !mode_error;
    bool gone = false;  // the connection is broken: what comes is dropped until the link ends
    // Wakes the writer when a slider's waiting value is due.
    asio::steady_timer slider_timer(socket.get_executor());
    for (;;) {
        out.begin();
        if (const std::optional<OutboundLines::TimePoint> due = out.next_due()) {
            slider_timer.expires_at(*due);
            const std::variant<bool, std::tuple<error_code>> woken = co_await (
                outbox->wait_for_messages() || slider_timer.async_wait(asio::as_tuple(asio::use_awaitable)));
            if (woken.index() == 0 && !std::get<0>(woken)) co_return;  // nothing more can arrive
            // The waiting values go first: every message in the outbox came after them.
            out.sliders_due(Clock::now());
            if (woken.index() == 0) outbox->take_all(batch);
        } else {
            if (!co_await outbox->wait_for_messages()) co_return;  // nothing more can arrive
            // Every message waiting goes out in one write: one system call (and
            // one segment) for the lines of a whole burst of events.
            outbox->take_all(batch);
        }
        const Clock::time_point now = Clock::now();
        for (const TouchPortalMessage& message : batch) out.add(message, now);
        batch.clear();
        log_lines(out.console());
        if (gone || out.lines() == 0) continue;
        // Most writes are taken by the socket at once: written here, with no
        // turn of the event loop for a completion. What it cannot take now is
        // written when it has room (the socket never blocks).
        const std::string& wire = out.wire();
        error_code ec;
        std::size_t done = write_at_once ? socket.write_some(asio::buffer(wire), ec) : 0;
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            ec = {};
            done = 0;
        }
        if (!ec && done < wire.size()) {
            auto [write_ec, written] = co_await asio::async_write(
                socket, asio::buffer(wire.data() + done, wire.size() - done), asio::as_tuple(asio::use_awaitable));
            ec = write_ec;
            // Cancelled: the link is ending, and says why itself.
            if (ec == asio::error::operation_aborted) co_return;
        }
        const std::vector<std::string> outcome = out.written(ec ? ec.message() : std::string());
        // Touch Portal has gone: the reader says so when it meets the end;
        // nothing more is written, nor a line per message lost.
        if (ec == asio::error::broken_pipe || ec == asio::error::connection_reset ||
            ec == asio::error::not_connected || ec == asio::error::shut_down || ec == asio::error::eof) {
            gone = true;
            continue;
        }
        log_lines(outcome);
    }
}

}  // namespace dz
