#pragma once
// What one Touch Portal connection is written for the messages the writer
// takes from the outbox, as plain logic: the lines (a repeat left out, the
// sliders moved at their pace, the slider's copy of the action list) and the
// console lines that go with them. The writer only writes what this gives.

#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/sent_values.hpp"
#include "touch_portal/sliders.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

class OutboundLines {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `sliders`: the sliders Touch Portal told of (the reader fills it).
    OutboundLines(SliderTable& sliders, bool verbose) : sliders_(sliders), verbose_(verbose) {}

    // A new write: nothing in it yet.
    void begin();
    // The connectorUpdates of the sliders whose waiting value is due at `now`.
    void sliders_due(TimePoint now);
    // The line (or lines) `message` becomes, appended to the write; none for
    // a repeat of what this connection was told last, or a list not ours.
    void add(const TouchPortalMessage& message, TimePoint now);
    // When a slider's waiting value is next due; none when none waits.
    std::optional<TimePoint> next_due() const { return sliders_.next_due(); }

    // The bytes of this write, and its lines (0: nothing to write).
    std::string& wire() { return wire_; }
    std::size_t lines() const { return lines_; }
    // The console lines of the messages added (the verbose dumps, and a
    // line for a message that is dropped), to be written before the write.
    std::vector<std::string>& console() { return console_; }

    // The write is over: `error` is empty when it went, else why it failed
    // (what arrived is then unknown, so everything is sent again). Returns
    // the console lines its outcome gives, in the order of the messages.
    std::vector<std::string> written(std::string_view error);

private:
    // What became of one message of the write.
    enum class Kind { state, action_list, event, slider, other };

    // The connectorUpdates the slider table gave, after what it said.
    void slider_updates(const std::vector<json::value>& updates);
    // The line from `start` on is complete: its line feed, and its dump in verbose mode.
    void line_added(std::size_t start);

    SliderTable& sliders_;
    bool verbose_;
    SentValues sent_;  // what this connection has been told; a new connection starts with nothing
    std::string wire_;
    std::size_t lines_ = 0;
    std::vector<Kind> written_;  // the kind of each message of the write that has a line in it
    std::vector<std::string> console_;
};

}  // namespace dz
