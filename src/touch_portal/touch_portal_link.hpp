#pragma once
// TouchPortalLink: connects to Touch Portal once, pairs, applies the settings
// it sends and routes its messages for the life of the connection.

#include "common/queues/queues.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace dz {

// What the link starts or tells when it must, so that the program, the tests
// and the tools each wire it their own way.
struct TouchPortalLinkHooks {
    // After pairing: starts the Streamer.bot link with the sending end of
    // TouchPortalOutbox and the receiving end of EnvelopeQueue.
    std::function<void(TouchPortalOutbox, std::shared_ptr<EnvelopeQueue>)> start_streamerbot_link;
    // Touch Portal asked the plug-in to close.
    std::function<void()> on_close_request;
};

// Runs the link against 127.0.0.1:`port`. The writer it starts shares its
// socket and its executor; the queues it makes are used on that executor's
// one thread only.
boost::asio::awaitable<void> run_touch_portal_link(std::string port, TouchPortalLinkHooks hooks);

}  // namespace dz
