#pragma once
// The bridge: the Touch Portal link and, once it has paired, the Streamer.bot
// link, run as one tree of tasks that ends as a whole.

#include "streamerbot/link/streamerbot_link.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace dz {

// How the bridge ended.
enum class BridgeEnd {
    touch_portal_left,  // a paired connection to Touch Portal ended without "closePlugin"
    close_requested,    // Touch Portal asked the plug-in to close
};

// How long the Streamer.bot link may still run once Touch Portal is done (it
// left, or asked the plug-in to close) to send the presses it was handed:
// Touch Portal kills a plug-in about 500 ms after asking it to close.
inline constexpr std::chrono::milliseconds TOUCH_PORTAL_DONE_GRACE{300};

// Runs the bridge against Touch Portal on 127.0.0.1:`port`. Returns when a
// paired connection to Touch Portal has ended, once the Streamer.bot link has
// sent what Touch Portal handed it (it ends by itself then) or `grace` has
// passed (it is cancelled then). An exception escaping the Touch Portal link
// is logged and ends the bridge as when Touch Portal leaves; one escaping the
// Streamer.bot link is logged, and presses from then on fail. When Touch
// Portal cannot be reached or does not pair, never returns: the program then
// waits for Ctrl-C, which cancels it.
boost::asio::awaitable<BridgeEnd> run_bridge(std::string port, LinkTiming timing = {},
                                             std::chrono::milliseconds grace = TOUCH_PORTAL_DONE_GRACE);

}  // namespace dz
