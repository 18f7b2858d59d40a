/*
 * Builds one batch of newline-ended JSON lines for a Touch Portal connection, then turns the
 * outcome of its write into console lines. A batch runs from begin(), through sliders_due() and
 * add(), to written(), which reads the kinds gathered on the way. Slider moves go to the slider
 * table and come back as connectorUpdates; other messages are serialised straight into the shared
 * buffer and cut off again when they repeat. Lines are remembered as sent before the write
 * happens, so a failure has to reach written(), or later repeats would be left out though the
 * first may never have arrived.
 */
#include "touch_portal/outbound.hpp"

#include "common/json.hpp"
#include "touch_portal/actions.hpp"

#include <type_traits>
#include <variant>

namespace dz {

namespace tp = to_touch_portal;

// Resets only what belongs to one write. What the connection was told (sent_) and the slider table
// outlive it, since later writes are compared with them.
void OutboundLines::begin() {
    wire_.clear();
    // A long burst must not keep a large buffer for the rest of the run.
    if (wire_.capacity() > 256 * 1024) std::string().swap(wire_);
    lines_ = 0;
    written_.clear();
    console_.clear();
}

// The dump is taken before the line feed is pushed, so the console text is the bare JSON.
void OutboundLines::line_added(std::size_t start) {
    if (verbose_) console_.push_back("Stramer.Bot: " + wire_.substr(start));
    wire_.push_back('\n');
    ++lines_;
}

void OutboundLines::slider_updates(const std::vector<json::value>& updates) {
    // The table collects its remarks while it works out `updates`, and that has ended before this
    // body runs, so they are picked up here even when no update came of it.
    for (std::string& line : sliders_.take_said()) console_.push_back(std::move(line));
    for (const json::value& update : updates) {
        const std::size_t start = wire_.size();
        append_compact(wire_, update);
        line_added(start);
    }
    // One entry stands for the whole group: a failed write of five slider updates gives one
    // failure line, not five.
    if (!updates.empty()) written_.push_back(Kind::slider);
}

void OutboundLines::sliders_due(TimePoint now) { slider_updates(sliders_.due(now)); }

void OutboundLines::add(const TouchPortalMessage& message, TimePoint now) {
    const std::size_t start = wire_.size();
    if (const auto* move = std::get_if<tp::MoveSliders>(&message)) {
        if (verbose_) console_.push_back("Stramer.Bot: " + to_compact(message));
        if (move->value < 0 || move->value > 100) return;
        slider_updates(sliders_.move_to(move->action, move->value, now));
        return;
    }
    const auto* list = std::get_if<tp::ChoiceUpdate>(&message);
    const bool action_list = list && list->id == "actionList";
    if (list && !action_list && list->id != GROUP_LIST_ID && list->id != GROUP_ACTIONS_ID &&
        list->id != CODE_TRIGGER_LIST_ID) {
        // A list that is not the plug-in's: dropped.
        if (verbose_) console_.push_back("Stramer.Bot: " + to_compact(message));
        return;
    }
    // The line is serialised once, into the write itself; a repeat is taken back out.
    append_compact(wire_, message);
    // A view into wire_, valid only until wire_ changes: the checks below must be done with it
    // before the line feed is pushed.
    const std::string_view line = std::string_view(wire_).substr(start);
    if (verbose_) console_.push_back("Stramer.Bot: " + std::string(line));
    bool write = true;
    Kind kind = Kind::other;
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, tp::StateUpdate>) {
                kind = Kind::state;
                write = !sent_.repeats(SentValues::Kind::state, m.id, line);
            } else if constexpr (std::is_same_v<M, tp::ChoiceUpdate>) {
                // With an instance repeats() is not called at all, so the line remembered for the
                // full list stays as it was.
                kind = action_list ? Kind::action_list : Kind::other;
                // A list for one button (with its instance) is asked for: always sent.
                if (m.instance.empty()) write = !sent_.repeats(SentValues::Kind::choice_list, m.id, line);
            } else if constexpr (std::is_same_v<M, tp::CreateState> || std::is_same_v<M, tp::RemoveState>) {
                kind = Kind::state;
                // After a state was last sent as "5" and then removed or created, the next update
                // to "5" is written again.
                sent_.forget(SentValues::Kind::state, m.id);
            } else if constexpr (std::is_same_v<M, tp::TriggerEvent>) {
                kind = Kind::event;  // an event is no value: never taken for a repeat
            }
        },
        message);
    if (!write) {
        // Cuts back to where this message began; earlier lines stay. With no entry in written_, a
        // repeated action list also gives no "Updated" line.
        wire_.resize(start);
        return;
    }
    wire_.push_back('\n');
    ++lines_;
    written_.push_back(kind);
    // The slider's action is picked from the same list, under its own id.
    if (action_list) {
        // The copy is remembered under its own id, so it can be taken back out alone: copy_start
        // lies after the first line's line feed.
        const std::size_t copy_start = wire_.size();
        append_compact(wire_, TouchPortalMessage(tp::ChoiceUpdate{std::string(SLIDER_ACTION_ID), list->values, {}}));
        if (sent_.repeats(SentValues::Kind::choice_list, SLIDER_ACTION_ID,
                          std::string_view(wire_).substr(copy_start))) {
            wire_.resize(copy_start);
        } else {
            wire_.push_back('\n');
        }
    }
}

std::vector<std::string> OutboundLines::written(std::string_view error) {
    if (!error.empty()) {
        // Whatever part of the write arrived is unknown: send everything again.
        sent_.forget_all();
        sliders_.forget_shown();
    }
    std::vector<std::string> lines;
    for (Kind kind : written_) {
        if (kind == Kind::action_list) {
            if (!error.empty())
                lines.push_back("Failed to update action list: " + std::string(error));
            else
                lines.emplace_back("Updated action list ✅");
        } else if (!error.empty() && kind == Kind::state) {
            lines.push_back("Failed to update state: " + std::string(error));
        } else if (!error.empty() && kind == Kind::event) {
            lines.push_back("Failed to fire event: " + std::string(error));
        } else if (!error.empty() && kind == Kind::slider) {
            lines.push_back("Failed to move slider: " + std::string(error));
        }
    }
    written_.clear();
    return lines;
}

}  // namespace dz
