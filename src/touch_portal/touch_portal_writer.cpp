#include "touch_portal/touch_portal_writer.hpp"

#include "common/log.hpp"
#include "touch_portal/outbound.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <deque>
#include <string>
#include <vector>

namespace dz {

asio::awaitable<void> run_touch_portal_writer(std::shared_ptr<asio::ip::tcp::socket> socket, TouchPortalOutbox outbox,
                                              bool verbose) {
    std::deque<json::value> batch;
    std::vector<OutboundKind> kinds;
    std::string wire;
    for (;;) {
        if (!co_await outbox->wait_for_messages()) co_return;  // nothing more can arrive
        // Every message waiting goes out in one write: one system call (and
        // one segment) for the lines of a whole burst of events.
        outbox->take_all(batch);
        wire.clear();
        kinds.clear();
        std::size_t lines = 0;
        for (const json::value& message : batch) {
            if (verbose) log("Stramer.Bot: " + to_compact(message));
            kinds.push_back(classify_outbound(message));
            switch (kinds.back()) {
                case OutboundKind::state_update:
                case OutboundKind::state_change:
                case OutboundKind::action_list:
                    append_compact(wire, message);
                    wire.push_back('\n');
                    ++lines;
                    break;
                case OutboundKind::other_list:
                    break;
                case OutboundKind::unknown:
                    log("Stramer.Bot: " + to_compact(message));
                    break;
            }
        }
        error_code ec;
        if (lines > 0) {
            auto [write_ec, written] =
                co_await asio::async_write(*socket, asio::buffer(wire), asio::as_tuple(asio::use_awaitable));
            ec = write_ec;
        }
        for (OutboundKind kind : kinds) {
            if (kind == OutboundKind::action_list) {
                if (ec)
                    log("Failed to update action list: " + ec.message());
                else
                    log("Updated action list ✅");
            } else if (kind == OutboundKind::state_update && ec) {
                log("Failed to update state: " + ec.message());
            }
        }
        batch.clear();
        // A long burst must not keep a large buffer for the rest of the run.
        if (wire.capacity() > 256 * 1024) std::string().swap(wire);
    }
}

}  // namespace dz
