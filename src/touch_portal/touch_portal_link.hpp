#pragma once
// TouchPortalLink: connects to Touch Portal once, pairs, applies the settings
// it sends and routes its messages for the life of the connection.

#include "common/queues/queues.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace dz {

// How the link ended.
enum class TouchPortalEnd {
    not_connected,    // nothing listens on the port (nothing is said)
    not_paired,       // pairing failed (reported on standard error), or an unpaired connection ended
    left,             // a paired connection ended without "closePlugin" (its line is logged)
    close_requested,  // Touch Portal asked the plug-in to close
};

// Runs the link against 127.0.0.1:`port`. The link's coroutine owns the
// connection: after pairing it runs the reader and the writer as one group,
// and when either ends the other is cancelled and awaited before the socket
// closes. Once paired it calls `on_paired`: from then on the Streamer.bot
// link may take `envelopes` and fill `outbox`.
//
// The reader puts presses, groups chosen and new settings on `envelopes`,
// waiting while it is full; a press the queue cannot take (the Streamer.bot
// link has stopped) is reported in the last-press state. However the link
// ends, `envelopes` is closed (what waits in it stays to be taken): on
// "closePlugin" at once, before anything else is read. Both queues are used
// on the executor's one thread.
boost::asio::awaitable<TouchPortalEnd> run_touch_portal_link(std::string port, TouchPortalOutbox outbox,
                                                             std::shared_ptr<EnvelopeQueue> envelopes,
                                                             std::function<void()> on_paired);

}  // namespace dz
