#include "touch_portal/touch_portal_writer.hpp"

#include "common/log.hpp"
#include "touch_portal/outbound.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace dz {

namespace {

// Writes one message and its line feed; the writer being the socket's only
// writer, messages never interleave.
asio::awaitable<error_code> send_message(asio::ip::tcp::socket& socket, const json::value& message) {
    std::string wire = wire_form(message);
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(wire), asio::as_tuple(asio::use_awaitable));
    co_return ec;
}

}  // namespace

asio::awaitable<void> run_touch_portal_writer(std::shared_ptr<asio::ip::tcp::socket> socket, TouchPortalOutbox outbox,
                                              bool verbose) {
    for (;;) {
        auto [closed, message] = co_await outbox->async_receive(asio::as_tuple(asio::use_awaitable));
        if (closed) co_return;  // nothing more can arrive
        if (verbose) log("Stramer.Bot: " + to_compact(message));
        switch (classify_outbound(message)) {
            case OutboundKind::state_update:
                if (error_code ec = co_await send_message(*socket, message))
                    log("Failed to update state: " + ec.message());
                break;
            case OutboundKind::action_list:
                if (error_code ec = co_await send_message(*socket, message))
                    log("Failed to update action list: " + ec.message());
                else
                    log("Updated action list ✅");
                break;
            case OutboundKind::other_list:
                break;
            case OutboundKind::unknown:
                log("Stramer.Bot: " + to_compact(message));
                break;
        }
    }
}

}  // namespace dz
