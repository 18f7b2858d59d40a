#pragma once
// The plug-in's slider, "Run an action with a slider" (a Touch Portal
// connector): its ids, the reading of what Touch Portal says of its sliders
// (a slider moved, a slider's short id), and the table of the sliders Touch
// Portal told of, by which the writer moves them to the values Streamer.bot
// pushes. Plain logic, no I/O.

#include "common/json.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// The connector as entry.tp declares it, and its data: the action (a choice
// filled with the action list) and the name of the argument the value goes under.
inline constexpr std::string_view SLIDER_CONNECTOR_ID = "didedudozev_slider";
inline constexpr std::string_view SLIDER_ACTION_ID = "didedudozev_slider_action";
inline constexpr std::string_view SLIDER_ARG_ID = "didedudozev_slider_arg";
// The argument's name when the slider's is empty (and entry.tp's default).
inline constexpr std::string_view DEFAULT_SLIDER_ARG = "value";

// Sliders the table keeps; past this many, the one heard of longest ago is forgotten.
inline constexpr std::size_t MAX_SLIDERS = 512;
// Touch Portal takes ids of at most this many characters in a connectorUpdate:
// a longer long id moves its slider only once its short id is known.
inline constexpr std::size_t MAX_CONNECTOR_ID_CHARACTERS = 200;
// A long id past this many bytes is not kept (its action name would be absurd).
inline constexpr std::size_t MAX_KEPT_CONNECTOR_ID_BYTES = 4096;
// Touch Portal takes one connectorUpdate per slider in this time: a value
// for a slider moved more recently waits until it has passed.
inline constexpr std::chrono::milliseconds SLIDER_UPDATE_SPACING{100};

// One slider's data, as Touch Portal holds it.
struct SliderData {
    std::string action;  // the action chosen
    std::string arg;     // the argument's name as typed (may be empty)

    bool operator==(const SliderData&) const = default;
};

// The name the slider's value goes under: its own, or DEFAULT_SLIDER_ARG
// when that is empty or only white space.
std::string_view slider_argument(const SliderData& slider);

// Touch Portal's long id of the slider:
// "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=<action>|didedudozev_slider_arg=<arg>".
std::string long_connector_id(const SliderData& slider);
// The slider a long id names; none for another form. The argument is what
// follows the last "|didedudozev_slider_arg=", so an action's name may hold "|".
std::optional<SliderData> read_long_connector_id(std::string_view id);

// A slider moved: its data and the value it shows now.
struct SliderMove {
    SliderData slider;
    int value = 0;
};
// Reads a connectorChange of the plug-in's slider. Its value must be a whole
// number from 0 to 100, and its data must hold the action as a text; the
// action and the argument are read by their data ids ("" for a missing
// argument). Otherwise nothing, and `why` (when given) says what was wrong,
// as the console does: "Unknown connector: X", "Slider value is not a whole
// number from 0 to 100: V", "Slider moved without its action: ignored".
std::optional<SliderMove> read_connector_change(const json::value& message, std::string* why = nullptr);

// The sliders Touch Portal told of, for the life of its connection: their
// long id, the short id once told, the action they are bound to, the value
// each shows as far as the program knows (what the user moved it to, or what
// the program last moved it to), and the pace of the program's moves: at most
// one connectorUpdate per slider in SLIDER_UPDATE_SPACING, the newest value
// waiting meanwhile. The times are the caller's.
class SliderTable {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A shortConnectorIdNotification: logs why and keeps nothing when it
    // names no slider of the plug-in or its ids are unusable.
    void told(const json::value& notification);
    // The console lines of what the table could not use (a short id told
    // without its ids, a slider it cannot move), taken: the caller writes them.
    std::vector<std::string> take_said();
    // A connectorChange read: the slider is known from now on, and shows
    // `value`; a value waiting for it is dropped (the user's move is newer).
    void moved(const SliderMove& move);
    // The connectorUpdate messages that move every slider bound to `action`
    // to `value` (0 to 100) at `now`, by short id when one came, else by long
    // id, and none for a slider that shows the value already: each then
    // counts as showing it. A slider the program moved less than
    // SLIDER_UPDATE_SPACING before `now` is not moved now: `value` waits for
    // it (in the place of any older one; nothing waits when it shows `value`)
    // and goes with due(). A slider known only by a long id Touch Portal
    // cannot take is not moved; the console says so once for it.
    std::vector<json::value> move_to(std::string_view action, int value, TimePoint now);
    // The connectorUpdate messages of the waiting values whose time has come
    // at `now`, none for a slider that shows its value by then.
    std::vector<json::value> due(TimePoint now);
    // When the first waiting value is due; none when none waits.
    std::optional<TimePoint> next_due() const;
    // Nothing is known to be shown any more (a write failed: what arrived is unknown).
    void forget_shown();

    std::size_t size() const { return sliders_.size(); }
    // The short id known for a long id ("" when none), for tests.
    std::string short_id(std::string_view long_id) const;

private:
    struct Slider {
        std::string action;
        std::string short_id;
        std::optional<int> shown;
        std::uint64_t heard = 0;  // when it was last heard of, in the table's own order
        bool said_unmovable = false;
        std::optional<TimePoint> updated;  // when the program last moved it
        std::optional<int> waiting;        // the value to move it to once SLIDER_UPDATE_SPACING has passed
    };
    Slider& remember(std::string_view long_id, std::string_view action);
    // The connectorUpdate that moves the slider to `value`, or none when
    // Touch Portal cannot take its long id (said once).
    std::optional<json::value> update_for(const std::string& long_id, Slider& slider, int value);
    // The connectorUpdate that moves `slider` to `value` at `now`, appended to
    // `updates`, unless it shows that value already or cannot be moved.
    void move_now(const std::string& long_id, Slider& slider, int value, TimePoint now,
                  std::vector<json::value>& updates);
    std::vector<std::string> said_;
    void set_waiting(Slider& slider, std::optional<int> value);

    std::map<std::string, Slider, std::less<>> sliders_;  // by long id
    std::uint64_t heard_ = 0;
    std::size_t waiting_ = 0;  // sliders with a value waiting
};

}  // namespace dz
