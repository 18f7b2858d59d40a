/*
 * Reads Touch Portal's slider messages and keeps a table, by long id, of what each slider shows
 * and when the program last moved it. told() and moved() enter sliders into the table; move_to()
 * either gives updates at once or leaves a value waiting, which next_due() times and due()
 * releases. An update counts as shown as soon as it is made, before it is written, so a failed
 * write must be followed by forget_shown(). Console remarks gather in said_ until take_said()
 * hands them over.
 */
#include "touch_portal/sliders.hpp"

#include "common/text.hpp"
#include "touch_portal/actions.hpp"
#include "touch_portal/inbound.hpp"

#include <cmath>
#include <utility>

namespace dz {
namespace {

// How a slider's text is shown in a console line.
constexpr std::size_t SHOWN_BYTES = 200;

std::string long_id_prefix() {
    return "pc_" + std::string(PLUGIN_ID) + "_" + std::string(SLIDER_CONNECTOR_ID) + "|" +
           std::string(SLIDER_ACTION_ID) + "=";
}

std::string arg_marker() { return "|" + std::string(SLIDER_ARG_ID) + "="; }

// Member "value" of the element of the message's "data" whose "id" is `id`.
std::string data_value(const json::value& message, std::string_view id, std::string_view fallback) {
    if (const json::array* data = member(message, "data").if_array())
        for (const json::value& field : *data)
            if (string_or(member(field, "id"), "") == id) return std::string(string_or(member(field, "value"), fallback));
    return std::string(fallback);
}

// The text of the element of the message's "data" whose "id" is `id`; none
// when there is no such element or its "value" is not a text.
std::optional<std::string> data_text(const json::value& message, std::string_view id) {
    if (const json::array* data = member(message, "data").if_array())
        for (const json::value& field : *data)
            if (string_or(member(field, "id"), "") == id) {
                if (const json::string* text = member(field, "value").if_string()) return std::string(*text);
                return std::nullopt;
            }
    return std::nullopt;
}

// A whole number from 0 to 100; a double only when it is one exactly (40.0).
std::optional<int> slider_value(const json::value& v) {
    // The number may be held as any of three JSON kinds, so each is tried: 40 and 40.0 give 40,
    // while 40.5, 101, -1 and the text "40" give none. The range is checked before each cast,
    // which keeps the cast to int from overflowing.
    if (v.is_int64() && v.get_int64() >= 0 && v.get_int64() <= 100) return static_cast<int>(v.get_int64());
    if (v.is_uint64() && v.get_uint64() <= 100) return static_cast<int>(v.get_uint64());
    if (v.is_double() && v.get_double() >= 0 && v.get_double() <= 100 && std::floor(v.get_double()) == v.get_double())
        return static_cast<int>(v.get_double());
    return std::nullopt;
}

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    // Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx):
    // "é" is the two bytes C3 A9 and counts as one.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// `key` is the member that carries the id, "shortId" or "connectorId"; the rest of the message is
// the same for both.
json::value connector_update(std::string_view key, std::string_view id, int value) {
    return json::object{{json::string_view(key.data(), key.size()), json::string_view(id.data(), id.size())},
                        {"type", "connectorUpdate"},
                        {"value", value}};
}

}  // namespace

// The result may point into `slider`, so it must not outlive it. Only the test for emptiness
// trims: a name with spaces around it is returned as typed.
std::string_view slider_argument(const SliderData& slider) {
    return trim_unicode(slider.arg).empty() ? DEFAULT_SLIDER_ARG : std::string_view(slider.arg);
}

// The inverse of read_long_connector_id(). It uses the argument as typed, not DEFAULT_SLIDER_ARG,
// because the result is the table's key and must equal, byte for byte, the id that told() receives
// for the same slider.
std::string long_connector_id(const SliderData& slider) {
    return long_id_prefix() + slider.action + arg_marker() + slider.arg;
}

std::optional<SliderData> read_long_connector_id(std::string_view id) {
    const std::string prefix = long_id_prefix();
    if (!id.starts_with(prefix)) return std::nullopt;
    id.remove_prefix(prefix.size());
    // Searching from the end keeps a "|" inside the action: after the prefix,
    // "A|B|didedudozev_slider_arg=x" gives the action "A|B" and the argument "x".
    const std::size_t marker = id.rfind(arg_marker());
    if (marker == std::string_view::npos) return std::nullopt;
    return SliderData{std::string(id.substr(0, marker)), std::string(id.substr(marker + arg_marker().size()))};
}

std::optional<SliderMove> read_connector_change(const json::value& message, std::string* why) {
    const std::string_view connector = string_or(member(message, "connectorId"), MISSING_TEXT);
    if (connector != SLIDER_CONNECTOR_ID) {
        if (why) *why = "Unknown connector: " + console_text(connector, SHOWN_BYTES);
        return std::nullopt;
    }
    const json::value& value = member(message, "value");
    const std::optional<int> number = slider_value(value);
    if (!number) {
        if (why) *why = "Slider value is not a whole number from 0 to 100: " + console_text(to_compact(value), SHOWN_BYTES);
        return std::nullopt;
    }
    // Without its action (no data, or none under the action's id) a slider
    // names nothing to run.
    std::optional<std::string> action = data_text(message, SLIDER_ACTION_ID);
    if (!action) {
        if (why) *why = "Slider moved without its action: ignored";
        return std::nullopt;
    }
    // A missing argument stays "" here rather than becoming the default, so that
    // long_connector_id() can rebuild the slider's own id from it.
    return SliderMove{{std::move(*action), data_value(message, SLIDER_ARG_ID, "")}, *number};
}

// Finds or adds the entry and marks it as the one heard of last. The reference stays good while
// other entries come and go, as std::map does not move its elements, but ends when this entry is
// evicted.
SliderTable::Slider& SliderTable::remember(std::string_view long_id, std::string_view action) {
    auto found = sliders_.find(long_id);
    if (found == sliders_.end()) {
        if (sliders_.size() >= MAX_SLIDERS) {
            auto oldest = sliders_.begin();
            for (auto it = sliders_.begin(); it != sliders_.end(); ++it)
                if (it->second.heard < oldest->second.heard) oldest = it;
            // An evicted slider may still have a value waiting; without this the count would stay
            // too high and due() and next_due() would scan for nothing.
            waiting_ -= oldest->second.waiting.has_value();
            sliders_.erase(oldest);
        }
        found = sliders_.emplace(std::string(long_id), Slider{std::string(action), {}, {}, 0, false, {}, {}}).first;
    }
    // A growing counter serves as the clock: the smallest `heard` is the slider heard of longest
    // ago.
    found->second.heard = ++heard_;
    return found->second;
}

void SliderTable::told(const json::value& notification) {
    const json::value& short_id = member(notification, "shortId");
    const json::value& long_id = member(notification, "connectorId");
    const std::string_view short_text = string_or(short_id, "");
    const std::string_view long_text = string_or(long_id, "");
    if (short_text.empty() || long_text.empty()) {
        said_.emplace_back("Touch Portal told a slider's short id without its ids: ignored");
        return;
    }
    std::optional<SliderData> slider = read_long_connector_id(long_text);
    if (!slider) {
        said_.push_back("Unknown connector: " + console_text(long_text, SHOWN_BYTES));
        return;
    }
    if (characters(short_text) > MAX_CONNECTOR_ID_CHARACTERS || long_text.size() > MAX_KEPT_CONNECTOR_ID_BYTES) {
        said_.push_back("Slider of the action \"" + console_text(slider->action, SHOWN_BYTES) +
            "\" not kept: its ids are too long");
        return;
    }
    Slider& known = remember(long_text, slider->action);
    // remember() has already renewed its place in the eviction order, so a repeat still has that
    // effect.
    if (known.short_id == short_text) return;  // told again
    // A new short id for a slider known by another: what it shows under it is not known.
    if (!known.short_id.empty()) known.shown.reset();
    known.short_id.assign(short_text);
}

std::vector<std::string> SliderTable::take_said() { return std::exchange(said_, {}); }

// Also adds a slider whose short id has not come yet; told() fills it in later under the same key.
// `updated` is left alone, as the pacing counts only the program's own moves.
void SliderTable::moved(const SliderMove& move) {
    const std::string long_id = long_connector_id(move.slider);
    if (long_id.size() > MAX_KEPT_CONNECTOR_ID_BYTES) return;  // told of with its short id, if ever (not kept either)
    Slider& slider = remember(long_id, move.slider.action);
    slider.shown = move.value;
    set_waiting(slider, std::nullopt);
}

std::optional<json::value> SliderTable::update_for(const std::string& long_id, Slider& slider, int value) {
    // A kept short id needs no length check, since told() turns away those over the limit.
    if (!slider.short_id.empty()) return connector_update("shortId", slider.short_id, value);
    if (characters(long_id) <= MAX_CONNECTOR_ID_CHARACTERS) return connector_update("connectorId", long_id, value);
    if (!slider.said_unmovable)
        said_.push_back("Slider of the action \"" + console_text(slider.action, SHOWN_BYTES) +
            "\" not moved: Touch Portal has not told its short id, and its long id is over " +
            std::to_string(MAX_CONNECTOR_ID_CHARACTERS) + " characters");
    slider.said_unmovable = true;
    return std::nullopt;
}

void SliderTable::move_now(const std::string& long_id, Slider& slider, int value, TimePoint now,
                           std::vector<json::value>& updates) {
    // When the value is shown already, or no update can be made, `updated` stays as it was, so the
    // spacing runs only from updates really produced.
    if (slider.shown == value) return;
    std::optional<json::value> update = update_for(long_id, slider, value);
    if (!update) return;
    updates.push_back(std::move(*update));
    slider.shown = value;
    slider.updated = now;
}

void SliderTable::set_waiting(Slider& slider, std::optional<int> value) {
    // Keeps waiting_ equal to the number of sliders with a value: the old state is taken off and
    // the new one added, so replacing 20 by 30 leaves the count as it was. Apart from eviction,
    // waiting values change only through here.
    waiting_ -= slider.waiting.has_value();
    slider.waiting = value;
    waiting_ += slider.waiting.has_value();
}

std::vector<json::value> SliderTable::move_to(std::string_view action, int value, TimePoint now) {
    std::vector<json::value> updates;
    for (auto& [long_id, slider] : sliders_) {
        if (slider.action != action) continue;
        if (slider.updated && now - *slider.updated < SLIDER_UPDATE_SPACING) {
            // Moved to 10 at 0 ms, then asked for 20 at 40 ms and 30 at 60 ms, a slider keeps only
            // 30 waiting. Asked for 10 instead at 60 ms, it drops the 20, as it shows 10 already.
            set_waiting(slider, slider.shown == value ? std::nullopt : std::optional<int>(value));
            continue;
        }
        set_waiting(slider, std::nullopt);  // a newer value
        move_now(long_id, slider, value, now, updates);
    }
    return updates;
}

std::vector<json::value> SliderTable::due(TimePoint now) {
    std::vector<json::value> updates;
    if (waiting_ == 0) return updates;
    for (auto& [long_id, slider] : sliders_) {
        // Exactly 100 ms after the last update counts as due, which agrees with the time
        // next_due() gives; a caller woken at that moment finds the value ready.
        if (!slider.waiting || (slider.updated && now - *slider.updated < SLIDER_UPDATE_SPACING)) continue;
        const int value = *slider.waiting;
        // Cleared before the move, so the value is used up even when move_now() gives no update,
        // and next_due() does not keep naming it.
        set_waiting(slider, std::nullopt);
        move_now(long_id, slider, value, now, updates);
    }
    return updates;
}

std::optional<SliderTable::TimePoint> SliderTable::next_due() const {
    if (waiting_ == 0) return std::nullopt;
    std::optional<TimePoint> first;
    for (const auto& [long_id, slider] : sliders_) {
        if (!slider.waiting) continue;
        // A value waits only for a slider moved recently (move_to).
        const TimePoint when = slider.updated ? *slider.updated + SLIDER_UPDATE_SPACING : TimePoint{};
        if (!first || when < *first) first = when;
    }
    return first;
}

// With no value known, the next move_to() gives an update even for the value last sent. Waiting
// values and the time of the last update are kept, so the pace still holds.
void SliderTable::forget_shown() {
    for (auto& [long_id, slider] : sliders_) slider.shown.reset();
}

std::string SliderTable::short_id(std::string_view long_id) const {
    auto found = sliders_.find(long_id);
    return found == sliders_.end() ? std::string() : found->second.short_id;
}

}  // namespace dz
