#pragma once
// What the stand-in Touch Portal shows while the demo runs: the current value
// of every state the plug-in has set, its action list and the last lines of a
// few consoles, either as one screen that is redrawn in place or told line by
// line. Pure bookkeeping and text: the terminal itself is handled elsewhere.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dz::standin {

using ViewClock = std::chrono::steady_clock;

// Columns `text` takes in a terminal: wide characters (most emoji, CJK) count
// two, combining marks and variation selectors none.
std::size_t display_width(std::string_view text);
// `text` made printable (control characters become spaces) and cut to at most
// `width` columns; a cut text ends in "…".
std::string fit_width(std::string_view text, std::size_t width);

class StateView {
public:
    struct Screen {
        std::size_t width = 80;
        std::size_t height = 24;
        bool colour = false;
    };

    explicit StateView(std::string title) : title_(std::move(title)) {}

    // One line the plug-in wrote to Touch Portal. Returns what it changed as
    // short lines for the line-by-line output ("state id = value", ...); a
    // notification gives "notification <id>: <title>" and then its message,
    // a sentence a line, each indented by two spaces; an event that fires
    // gives "event <id>: <name> = <value> · ..." with its local states by
    // their names (their ids without the event's id and "_"); a slider the
    // plug-in moves gives "slider <short id or long id> = <value>". States created at run
    // time (createState) are listed under their parentGroup, after the
    // declared ones; removeState takes one away.
    std::vector<std::string> on_plugin_line(std::string_view line, ViewClock::time_point now);

    // A console panel shown under the states, `wanted` lines tall when the
    // screen has room; returns its number.
    std::size_t add_panel(std::string title, std::size_t wanted);
    void panel_line(std::size_t panel, std::string line);
    // The unfinished last line of the panel's console (a countdown, say).
    void panel_pending(std::size_t panel, std::string text);

    // The line of key help shown under the title (empty: none).
    void set_hint(std::string hint) { hint_ = std::move(hint); }

    // The action names of the last "actionList" choice update.
    const std::vector<std::string>& actions() const { return actions_; }
    // The code trigger names of the last choice update of the code trigger list.
    const std::vector<std::string>& code_triggers() const { return code_triggers_; }
    // The current value of a state, or nullptr when it was never set.
    const std::string* state(std::string_view id) const;
    std::uint64_t updates() const { return updates_; }
    std::uint64_t notifications() const { return notifications_; }
    std::uint64_t events() const { return events_; }
    // The plug-in has sent its pair message.
    bool paired() const { return paired_; }

    // The whole screen: at most `screen.height` lines, none wider than
    // `screen.width` columns (not counting colour codes).
    std::vector<std::string> render(const Screen& screen, ViewClock::time_point now) const;
    // One "id = value" line per state shown, in table order.
    std::vector<std::string> state_lines() const;
    // The stream status panel, shown above the table: one line per platform
    // with a status state set ("Twitch: live · 4321 viewers · <title> ·
    // <game>", YouTube, Kick, then OBS with its scene), none before the first.
    std::vector<std::string> status_lines() const;

private:
    struct Row {
        std::string group;  // the parentGroup of a state created at run time; empty for declared ones
        std::string value;
        ViewClock::time_point changed{};
        std::uint64_t arrival = 0;
    };
    struct Panel {
        std::string title;
        std::size_t wanted = 0;
        std::deque<std::string> lines;
        std::string pending;
    };
    struct Cell {
        bool header = false;
        std::string id;    // header: the group's name
        const Row* row = nullptr;
    };

    std::vector<Cell> table_cells() const;

    std::string title_;
    std::string hint_;
    std::map<std::string, Row, std::less<>> rows_;
    std::vector<std::string> actions_;
    std::vector<std::string> code_triggers_;
    std::vector<Panel> panels_;
    std::uint64_t updates_ = 0;
    std::uint64_t notifications_ = 0;
    std::uint64_t events_ = 0;
    std::string last_update_;
    bool paired_ = false;
};

}  // namespace dz::standin
