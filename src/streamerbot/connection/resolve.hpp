#pragma once
// Name lookup for the connections to Streamer.bot, bounded in time.
//
// An address with a numeric port needs no lookup at all. A host name is
// looked up on a thread of its own: the system's lookup cannot be cancelled,
// so when the deadline passes first the lookup is abandoned and its late
// result ignored, and a lookup that hangs never holds up the next one.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dz {

struct Resolved {
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    std::string error;  // why there are none; empty on success
    bool ok() const { return error.empty(); }
};

// `host` is a name or an address (IPv6 without brackets). Cancelled, the
// wait ends at once (the lookup abandoned), with operation_aborted's text.
boost::asio::awaitable<Resolved> resolve_bounded(std::string host, std::string port,
                                                 std::chrono::steady_clock::time_point deadline);

// The blocking lookup run on the lookup thread; tests replace it (a lookup
// that never answers, say). Set it before the lookups it is meant for.
using NameLookup = std::function<Resolved(const std::string& host, const std::string& port)>;
void set_name_lookup(NameLookup lookup);
Resolved system_name_lookup(const std::string& host, const std::string& port);

}  // namespace dz
