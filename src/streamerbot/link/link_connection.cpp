/*
 * Tracks, for one connection, when the peer was last heard, whether a Ping is still unanswered,
 * and which once-only events have happened. Hearing anything restarts the silence and withdraws
 * the Ping's deadline.
 */
#include "streamerbot/link/link_connection.hpp"

#include "streamerbot/link/link_timing.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "streamerbot/protocol/websocket_only.hpp"

namespace dz {

LinkConnection::LinkConnection(const LinkTiming& timing, bool verbose, TimePoint now)
    : keep_alive_(timing.keep_alive),
      keep_alive_answer_(timing.keep_alive_answer),
      greeter_(Greeter::Timeouts{timing.hello_timeout, timing.authentication_timeout}, verbose),
      last_heard_(now) {}

std::vector<json::value> LinkConnection::greeted() {
    greeting_ = false;
    return {make_subscription_request(), make_actions_request(), make_broadcaster_request(),
            make_code_triggers_request()};
}

void LinkConnection::heard(TimePoint now) {
    last_heard_ = now;
    ping_answer_by_.reset();
}

LinkConnection::KeepAlive LinkConnection::keep_alive(TimePoint now, bool press_overdue) {
    // With a Ping already out, an overdue press changes nothing: no second Ping, and the first
    // deadline stands.
    if (ping_answer_by_) return now >= *ping_answer_by_ ? KeepAlive::lost : KeepAlive::nothing;
    // The keep-alive counts only what Streamer.bot sends: presses do not put the Ping off.
    if (!press_overdue && now < last_heard_ + keep_alive_) return KeepAlive::nothing;
    ping_answer_by_ = now + keep_alive_answer_;
    return KeepAlive::ping;
}

// std::exchange hands back the old flag while setting it, so only the first call returns true.
bool LinkConnection::fall_back_to_basic() { return !std::exchange(basic_subscription_, true); }

bool LinkConnection::first_authentication_demand() { return !std::exchange(authentication_demanded_, true); }

std::optional<LinkConnection::TimePoint> LinkConnection::next_wake() const {
    // The silence deadline counts only after greeted() has cleared greeting_.
    if (greeting_) return greeter_.deadline();
    return ping_answer_by_ ? *ping_answer_by_ : last_heard_ + keep_alive_;
}

}  // namespace dz
