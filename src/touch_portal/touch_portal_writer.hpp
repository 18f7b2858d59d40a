#pragma once
// TouchPortalWriter: the only writer of the Touch Portal socket after pairing.

#include "common/queues/queues.hpp"
#include "touch_portal/sliders.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>


namespace dz {

// Writes each message taken from `outbox`, in order, one line each, and logs
// the outcome. All the messages waiting when the writer wakes go out in one
// write. Ends when the outbox is closed. The socket belongs to the Touch
// Portal link, which runs the writer beside its reader and outlives it.
// A sliderValue becomes a connectorUpdate for each slider of `sliders` bound
// to its action (the link's reader fills the table), at the table's pace: a
// value that waits for its slider's 100 ms goes when its time comes. The
// action list goes out for the slider's choice of action too.
boost::asio::awaitable<void> run_touch_portal_writer(boost::asio::ip::tcp::socket& socket, TouchPortalOutbox outbox,
                                                     bool verbose, SliderTable& sliders);

}  // namespace dz
