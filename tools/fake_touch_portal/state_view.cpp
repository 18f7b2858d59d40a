/*
 * Keeps the latest picture of what a plug-in has reported and draws it as a text screen.
 * on_plugin_line takes one JSON message at a time, changes the stored rows, lists and counters,
 * and returns text for a log. The panel methods store further lines beside them. render only reads
 * that shared data: it sorts the rows through table_cells, shares the screen's height between
 * table and panels, and returns finished lines. Text is measured and cut in terminal columns
 * before colour codes go in, an order the whole layout relies on.
 */
#include "fake_touch_portal/state_view.hpp"

#include "common/json.hpp"
#include "mirroring/state_ids.hpp"
#include "mirroring/session_totals.hpp"
#include "touch_portal/actions.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace dz::standin {
namespace {

// Terminal style codes. RESET clears every attribute at once, so styled pieces cannot be nested:
// the inner piece's reset would end the outer style too.
constexpr std::string_view RESET = "\x1b[0m";
constexpr std::string_view TITLE_STYLE = "\x1b[1;7m";
constexpr std::string_view GROUP_STYLE = "\x1b[36m";
constexpr std::string_view PANEL_STYLE = "\x1b[1m";
constexpr std::string_view FRESH_STYLE = "\x1b[1;33m";
constexpr std::string_view GOOD_STYLE = "\x1b[1;32m";
constexpr std::string_view BAD_STYLE = "\x1b[1;31m";
constexpr std::string_view DIM_STYLE = "\x1b[2m";

// How long a state stays highlighted after an update.
constexpr auto FRESH_FOR = std::chrono::milliseconds(2500);
// Narrowest column of the state table worth splitting the table for.
constexpr std::size_t MIN_COLUMN_WIDTH = 56;
// Widest id column; longer ids are cut.
constexpr std::size_t MAX_ID_WIDTH = 30;
// Lines each panel keeps (the screen shows fewer).
constexpr std::size_t PANEL_MEMORY = 64;

// One code point of UTF-8 at the start of `s`: its value and length. A byte
// that starts no valid sequence is taken alone as U+FFFD.
std::pair<char32_t, std::size_t> next_code_point(std::string_view s) {
    // `s` must not be empty, as its first byte is read unchecked; both callers loop while text
    // remains.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1};
    // Continuation bytes and 0xC0 or 0xC1, which can only start overlong forms, get length 0 and
    // so count as broken.
    std::size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 0;
    // A sequence cut off by the end of the text also falls back to one byte, so callers move
    // forward and never read past the end.
    if (len == 0 || s.size() < len) return {U'\uFFFD', 1};
    // The lead byte gives its low bits and each later byte six more. For "é", bytes C3 A9: 0x03
    // shifted by six, plus 0x29, is 0xE9.
    char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Only the lead byte is given up here. The byte that broke the sequence is decoded afresh
        // next time, so an ASCII letter after a stray lead byte survives.
        if ((b & 0xC0) != 0x80) return {U'\uFFFD', 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// Columns a terminal is taken to use for a character: 0 for combining marks, zero-width characters
// and variation selectors, 2 for East Asian wide characters and emoji, otherwise 1. Control
// characters have to be sorted out first, as they would count as 1 or be mistaken for text.
std::size_t code_point_width(char32_t cp) {
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
        (cp >= 0x20D0 && cp <= 0x20FF))
        return 0;
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
        (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F000 && cp <= 0x1FAFF) ||
        (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

// The C0 and C1 ranges and DEL. Callers count each as one column because fit_width writes a space
// in its place.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Apply this after fit_width and pad_to, never before: display_width would count the characters of
// the escape codes as visible columns. Empty text gets no codes at all.
std::string styled(std::string_view text, std::string_view style, bool colour) {
    if (!colour || text.empty()) return std::string(text);
    return std::string(style) + std::string(text) + std::string(RESET);
}

// Pads by display columns, not bytes, so ids with wide or accented characters still line up. Text
// already wider than `width` comes back uncut.
std::string pad_to(std::string text, std::size_t width) {
    const std::size_t w = display_width(text);
    if (w < width) text.append(width - w, ' ');
    return text;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Indexed by the number group_of returns, so the order here, the numbers there and the two
// constants below must change together. It is also the order of the groups on screen.
constexpr std::string_view GROUP_NAMES[] = {"Connection", "Stream status", "Twitch audience", "Poll",
                                            "Prediction", "Hype train",    "YouTube",         "Donations",
                                            "Kick",       "This stream's totals", "Other states"};
constexpr std::size_t SESSION_GROUP = 9;
constexpr std::size_t OTHER_GROUP = 10;
// Where the groups of states created at run time go: after the declared
// groups, before "Other states".
constexpr std::size_t CREATED_GROUPS_RANK = OTHER_GROUP;
// Rows of "Other states" are moved from 10 to 11, which leaves rank 10 to the created groups
// alone; among themselves those sort by name.
constexpr std::size_t OTHER_GROUP_RANK = OTHER_GROUP + 1;

// The stream's status, shown in its own panel too.
bool is_status_state(std::string_view id) {
    for (std::string_view prefix : {"twitch_stream_", "twitch_ad_", "obs_"})
        if (starts_with(id, prefix)) return true;
    return id == "twitch_viewers" || id == "youtube_stream_live" || id == "youtube_viewers" ||
           id == "kick_stream_live" || id == "kick_viewers";
}

// The first match wins, so narrow prefixes must come before wide ones. twitch_stream_title is
// caught as a status state and twitch_poll_ ids as the poll before the plain twitch_ test would
// claim both for the audience group.
std::size_t group_of(std::string_view id) {
    if (starts_with(id, "didedudozev_session_")) return SESSION_GROUP;
    if (starts_with(id, "didedudozev_")) return 0;
    if (is_status_state(id)) return 1;
    if (starts_with(id, "twitch_poll_")) return 3;
    if (starts_with(id, "twitch_prediction_")) return 4;
    if (starts_with(id, "twitch_hypetrain_")) return 5;
    if (starts_with(id, "twitch_")) return 2;
    if (starts_with(id, "youtube_")) return 6;
    if (starts_with(id, "donation_")) return 7;
    if (starts_with(id, "kick_")) return 8;
    return OTHER_GROUP;
}

// Position of `id` among the states the plug-in declares; unknown ids last.
std::size_t known_position(const std::string& id) {
    // Built once, on the first call. Each new id gets the map's current size as its position; an
    // id listed twice keeps its first position and uses up no number, so positions stay without
    // gaps.
    static const std::unordered_map<std::string, std::size_t> positions = [] {
        std::unordered_map<std::string, std::size_t> map{{"didedudozev_connected", 0}};
        for (const std::string& s : mirrored_state_ids()) map.emplace(s, map.size());
        for (std::string_view s : SESSION_TOTAL_STATE_IDS) map.emplace(std::string(s), map.size());
        return map;
    }();
    auto it = positions.find(id);
    // All unknown ids share one position past the end, which leaves their order to the arrival
    // number in the sort key of table_cells.
    return it == positions.end() ? positions.size() : it->second;
}

// twitch_poll_opt3 (slot) and twitch_poll_opt3_id (slot id), for polls and predictions.
enum class Slot { none, text, id };
// Slot numbers may have several digits. After them, nothing means the option's text and "_id" its
// id; twitch_poll_opt3_votes, with any other ending, is none and is treated as an ordinary state.
Slot slot_kind(std::string_view id) {
    for (std::string_view prefix : {std::string_view("twitch_poll_opt"), std::string_view("twitch_prediction_opt")}) {
        if (!starts_with(id, prefix)) continue;
        std::string_view rest = id.substr(prefix.size());
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0) return Slot::none;
        rest.remove_prefix(digits);
        return rest.empty() ? Slot::text : rest == "_id" ? Slot::id : Slot::none;
    }
    return Slot::none;
}

// Strings are shown bare, without JSON quotes or escapes; numbers, booleans and other values
// appear as compact JSON.
std::string value_text(const json::value& v) {
    if (const json::string* s = v.if_string()) return std::string(s->data(), s->size());
    return to_compact(v);
}

}  // namespace

// Must count exactly as fit_width does, since render uses this to place columns after text that
// fit_width has cut.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    while (!text.empty()) {
        auto [cp, len] = next_code_point(text);
        width += is_control(cp) ? 1 : code_point_width(cp);
        text.remove_prefix(len);
    }
    return width;
}

// Returns `text` unchanged in width if it fits, otherwise its longest start plus an ellipsis.
// "abcdefg" at width 5 gives "abcd…". With double-width characters the result may fall a column
// short: three of them at width 4 give one and the ellipsis, 3 columns.
std::string fit_width(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t used = 0;
    std::vector<std::pair<std::size_t, std::size_t>> marks;  // (bytes, columns) after each character
    while (!text.empty()) {
        auto [cp, len] = next_code_point(text);
        const std::size_t w = is_control(cp) ? 1 : code_point_width(cp);
        if (used + w > width) {
            // Cut back to the longest start that leaves a column for the ellipsis.
            if (width == 0) return {};
            std::size_t keep = 0;
            // Columns never decrease along the marks, so the last one that fits wins. A combining
            // mark adds bytes but no columns, and is therefore kept with its base letter.
            for (const auto& [bytes, columns] : marks)
                if (columns + 1 <= width) keep = bytes;
            out.resize(keep);
            out += "…";
            return out;
        }
        // A control character becomes a space, so an escape code or tab inside a value cannot move
        // the cursor or restyle the screen. A broken byte is replaced by a valid U+FFFD; a genuine
        // one has length 3 and is copied as it is.
        if (is_control(cp)) out += ' ';
        else if (cp == U'\uFFFD' && len == 1) out += "\xEF\xBF\xBD";
        else out.append(text.substr(0, len));
        used += w;
        marks.emplace_back(out.size(), used);
        text.remove_prefix(len);
    }
    return out;
}

// Applies one message and returns the lines that describe it. `now` is stored as the time of
// change, which render later compares with its own `now`, so both should come from the same clock.
std::vector<std::string> StateView::on_plugin_line(std::string_view line, ViewClock::time_point now) {
    ParsedJson message = parse_json(line);
    // A line that does not parse changes nothing but is still reported.
    if (!message.ok()) return {"unreadable line from the plug-in: " + message.error};
    const std::string type(string_or(member(message.value, "type"), ""));
    const std::string id(string_or(member(message.value, "id"), ""));
    const json::value& value = member(message.value, "value");
    if (type == "stateUpdate") {
        // An update for an id not seen before creates its row. The row has no group of its own
        // then, so table_cells sorts it by its id.
        auto [it, added] = rows_.try_emplace(id);
        // Read after the insertion, so the first row gets 1.
        if (added) it->second.arrival = rows_.size();
        it->second.value = value_text(value);
        it->second.changed = now;
        ++updates_;
        last_update_ = id + " = " + it->second.value;
        return {"state " + last_update_};
    }
    if (type == "createState") {
        // For an id that already has a row, the value, arrival and time of change stay as they are
        // and only the group is replaced; the default value applies to new rows alone.
        auto [it, added] = rows_.try_emplace(id);
        if (added) {
            it->second.arrival = rows_.size();
            it->second.value = std::string(string_or(member(message.value, "defaultValue"), ""));
            it->second.changed = now;
        }
        it->second.group = std::string(string_or(member(message.value, "parentGroup"), ""));
        // The group must not stay empty, because an empty one is how table_cells recognises a row
        // that was not created at run time.
        if (it->second.group.empty()) it->second.group = "Created states";
        return {"created state " + id + " in " + it->second.group};
    }
    if (type == "removeState") {
        // last_update_ is left alone, so the status line can still name a state that is gone.
        return {rows_.erase(id) ? "removed state " + id : "removeState for an unknown state " + id};
    }
    if (type == "choiceUpdate") {
        // A value that is not an array leaves this empty, and the stored list is then emptied as
        // well.
        std::vector<std::string> names;
        if (const json::array* list = value.if_array())
            for (const json::value& v : *list) names.push_back(value_text(v));
        std::string joined;
        for (const std::string& n : names) joined += (joined.empty() ? "" : " | ") + n;
        // Moves the names away, which is why the joined text is built first. Lists under other ids
        // are reported but not stored.
        if (id == "actionList") actions_ = std::move(names);
        else if (id == CODE_TRIGGER_LIST_ID) code_triggers_ = std::move(names);
        return {"choices " + id + " = [" + joined + "]"};
    }
    if (type == "showNotification") {
        // The title, then the message a sentence a line: Touch Portal shows it as a pop-up.
        const std::string notification_id(string_or(member(message.value, "notificationId"), ""));
        std::vector<std::string> out{"notification " + notification_id + ": " +
                                     std::string(string_or(member(message.value, "title"), ""))};
        std::string_view msg = string_or(member(message.value, "msg"), "");
        while (!msg.empty()) {
            // Each piece keeps its full stop and loses the space after it. "Saved. Restart now."
            // is found at 5, gives "Saved." and drops 7 characters, leaving "Restart now." as the
            // last piece. The min below keeps that last step from running past the end.
            std::size_t end = msg.find(". ");
            end = end == std::string_view::npos ? msg.size() : end + 1;
            out.push_back("  " + std::string(msg.substr(0, end)));
            msg.remove_prefix(std::min(msg.size(), end + 1));
        }
        ++notifications_;
        return out;
    }
    if (type == "triggerEvent") {
        // Every time it fires, with what it carries: Touch Portal runs the
        // event's actions with these values.
        const std::string event_id(string_or(member(message.value, "eventId"), ""));
        std::string text = "event " + event_id + ":";
        const json::object* states = member(message.value, "states").if_object();
        if (!states || states->empty()) text += " no local states";
        bool first = true;
        if (states) {
            for (const auto& local : *states) {
                std::string_view name(local.key().data(), local.key().size());
                // Drops the event's own id from the names to keep the line short: event "raid"
                // with a local state "raid_viewers" of 12 reads "event raid: viewers = 12".
                if (starts_with(name, event_id + "_")) name.remove_prefix(event_id.size() + 1);
                text += std::string(first ? " " : " · ") + std::string(name) + " = " + value_text(local.value());
                first = false;
            }
        }
        ++events_;
        return {text};
    }
    if (type == "connectorUpdate") {
        // The plug-in moves a slider, named by its short id or its long id.
        const json::value& short_id = member(message.value, "shortId");
        // The short id wins if it is a string; otherwise the long id is used.
        const std::string slider(string_or(short_id.is_string() ? short_id : member(message.value, "connectorId"), ""));
        return {"slider " + slider + " = " + value_text(value)};
    }
    if (type == "pair") {
        // No message handled here sets this back, so the status line goes on saying "paired".
        paired_ = true;
        return {"pairing request from " + id + ", answered with the settings"};
    }
    // Types not handled above are passed on whole, so nothing the plug-in sends goes unseen in the
    // log.
    return {"message " + std::string(line)};
}

// The returned index is what panel_line and panel_pending expect. Panels are drawn in the order
// added, and `wanted` is the number of lines each asks for before render takes some away or adds
// spare ones.
std::size_t StateView::add_panel(std::string title, std::size_t wanted) {
    panels_.push_back(Panel{std::move(title), wanted, {}, {}});
    return panels_.size() - 1;
}

void StateView::panel_line(std::size_t panel, std::string line) {
    // at() throws for an index that add_panel did not hand out.
    Panel& p = panels_.at(panel);
    p.lines.push_back(std::move(line));
    while (p.lines.size() > PANEL_MEMORY) p.lines.pop_front();
}

// Replaces the unfinished line instead of adding one; an empty text removes it from the panel.
void StateView::panel_pending(std::size_t panel, std::string text) { panels_.at(panel).pending = std::move(text); }

// Null means the state has no row, which differs from a row with an empty value. The pointer leads
// into the stored row, so it must not be kept across a removeState for that id.
const std::string* StateView::state(std::string_view id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : &it->second.value;
}

// Gives the table in display order, with a header cell before each group. Cells point at the
// stored rows and so must not outlive a change to them. A header has no row.
std::vector<StateView::Cell> StateView::table_cells() const {
    // (group rank, group name, position among the declared states, arrival)
    using Key = std::tuple<std::size_t, std::string_view, std::size_t, std::uint64_t>;
    // Holds pointers so that sorting does not copy rows. The names in the keys are views into
    // GROUP_NAMES or the rows themselves, and rows_ does not change during the call.
    std::vector<std::pair<Key, const std::pair<const std::string, Row>*>> order;
    for (const auto& entry : rows_) {
        const Slot slot = slot_kind(entry.first);
        if (slot == Slot::id || (slot == Slot::text && entry.second.value.empty())) continue;
        const std::size_t group = group_of(entry.first);
        // A group given by createState outranks anything the id suggests: a created state called
        // twitch_poll_x gets rank 10, not the poll's 3.
        const std::size_t rank = !entry.second.group.empty() ? CREATED_GROUPS_RANK
                                 : group == OTHER_GROUP     ? OTHER_GROUP_RANK
                                                            : group;
        const std::string_view name = entry.second.group.empty() ? GROUP_NAMES[group] : entry.second.group;
        order.push_back({{rank, name, known_position(entry.first), entry.second.arrival}, &entry});
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Cell> cells;
    std::optional<std::pair<std::size_t, std::string_view>> group;
    for (const auto& [key, entry] : order) {
        const std::pair<std::size_t, std::string_view> this_group{std::get<0>(key), std::get<1>(key)};
        // The empty optional differs from every group, so the first row gets a header too. Name
        // and rank are both compared because created groups share a rank.
        if (group != this_group) {
            group = this_group;
            cells.push_back(Cell{true, std::string(this_group.second), nullptr});
        }
        cells.push_back(Cell{false, entry->first, &entry->second});
    }
    return cells;
}

// The same choice and order as the table, without headings, widths or screen limits.
std::vector<std::string> StateView::state_lines() const {
    std::vector<std::string> out;
    for (const Cell& cell : table_cells())
        if (!cell.header) out.push_back(cell.id + " = " + cell.row->value);
    return out;
}

std::vector<std::string> StateView::status_lines() const {
    std::vector<std::string> out;
    // "<label>: part · part · ...", from the parts whose states are set.
    auto line = [&](std::string_view label, std::initializer_list<std::optional<std::string>> parts) {
        std::string text;
        // Missing and empty parts are skipped, and a label with no parts left gives no line. With
        // twitch_stream_live "true", twitch_viewers "12" and nothing else set, the result is
        // "Twitch: live · 12 viewers".
        for (const std::optional<std::string>& part : parts) {
            if (!part || part->empty()) continue;
            text += (text.empty() ? "" : " · ") + *part;
        }
        if (!text.empty()) out.push_back(std::string(label) + ": " + text);
    };
    auto value = [&](std::string_view id) -> std::optional<std::string> {
        const std::string* v = state(id);
        return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    auto live = [&](std::string_view id) -> std::optional<std::string> {
        const std::string* v = state(id);
        if (!v) return std::nullopt;
        // Any value but the exact text "true" counts as offline; a state that was never reported
        // gives no part at all.
        return *v == "true" ? "live" : "offline";
    };
    auto viewers = [&](std::string_view id) -> std::optional<std::string> {
        const std::string* v = state(id);
        return v ? std::optional<std::string>(*v + " viewers") : std::nullopt;
    };
    auto when = [&](std::string_view id, std::string_view text) -> std::optional<std::string> {
        const std::string* v = state(id);
        return v && *v == "true" ? std::optional<std::string>(text) : std::nullopt;
    };
    // The length is added to the text beforehand, but when() drops the whole part unless an ad is
    // running. A length of 90 reads "ad running (90 s)".
    const std::string* ad_length = state("twitch_ad_length");
    line("Twitch", {live("twitch_stream_live"), viewers("twitch_viewers"), value("twitch_stream_title"),
                    value("twitch_stream_game"),
                    when("twitch_ad_running", "ad running" + (ad_length ? " (" + *ad_length + " s)" : std::string())),
                    when("twitch_ad_upcoming", "ad coming up")});
    line("YouTube", {live("youtube_stream_live"), viewers("youtube_viewers")});
    line("Kick", {live("kick_stream_live"), viewers("kick_viewers")});
    const std::string* scene = state("obs_scene");
    line("OBS", {scene ? std::optional<std::string>("scene " + *scene) : std::nullopt,
                 when("obs_streaming", "streaming"), when("obs_recording", "recording")});
    return out;
}

std::vector<std::string> StateView::render(const Screen& screen, ViewClock::time_point now) const {
    // Smaller sizes are raised to 20 by 6, so the layout below can count on a few columns and
    // rows.
    const std::size_t width = std::max<std::size_t>(screen.width, 20);
    const std::size_t height = std::max<std::size_t>(screen.height, 6);
    const bool colour = screen.colour;
    std::vector<std::string> out;

    // Title, status and key help.
    out.push_back(styled(pad_to(fit_width(" " + title_, width), width), TITLE_STYLE, colour));
    const std::string* connected = state("didedudozev_connected");
    std::string link = connected ? *connected : "not reported yet";
    std::string status = std::string(" Plug-in: ") + (paired_ ? "paired" : "waiting for it to connect") +
                         " · Streamer.bot: ";
    std::string after = " · updates: " + std::to_string(updates_) +
                        (notifications_ ? " · notifications: " + std::to_string(notifications_) : std::string()) +
                        (last_update_.empty() ? std::string() : " · last: " + last_update_);
    {
        // Cut as plain text first, since fit_width would count colour codes as columns and turn
        // their escape characters into spaces.
        const std::string plain = fit_width(status + link + after, width);
        if (!colour || plain.size() < status.size() + link.size()) {
            out.push_back(plain);
        } else {
            const std::string_view style = link == "Connected" ? GOOD_STYLE : link == "Disconnected" ? BAD_STYLE : DIM_STYLE;
            out.push_back(status + styled(link, style, true) + plain.substr(status.size() + link.size()));
        }
    }
    if (!hint_.empty()) out.push_back(styled(fit_width(" " + hint_, width), DIM_STYLE, colour));

    // The stream status panel, once any of it is known; a small screen
    // keeps its first line alone, a tiny one none of it.
    if (std::vector<std::string> status = status_lines(); !status.empty() && height >= 12) {
        if (height >= 24) out.push_back(styled(fit_width(" Stream status", width), PANEL_STYLE, colour));
        else status.resize(1);
        for (const std::string& l : status) {
            const std::string plain = fit_width("   " + l, width);
            // Relies on status_lines putting the live part first, directly after the label and its
            // colon.
            const bool live = l.find(": live") != std::string::npos;
            out.push_back(live ? styled(plain, GOOD_STYLE, colour) : plain);
        }
    }

    // Everything below the table: the action list and the panels.
    std::string actions_line = " Actions (actionList): ";
    if (actions_.empty()) {
        actions_line += "none yet";
    } else {
        for (std::size_t i = 0; i < actions_.size(); ++i)
            actions_line += (i ? " · " : "") + std::to_string(i + 1) + ") " + actions_[i];
    }
    std::vector<std::size_t> sizes;
    for (const Panel& p : panels_) sizes.push_back(p.wanted);

    // The state table: as many columns as fit and are needed, then smaller
    // panels, then no group headings, then a cut.
    const std::vector<Cell> cells = table_cells();
    const std::size_t row_count =
        static_cast<std::size_t>(std::count_if(cells.begin(), cells.end(), [](const Cell& c) { return !c.header; }));
    // Rows left for the table's cells, worked out anew on each call because `sizes` shrinks below.
    // With height 30, 3 lines already out and two panels of 5, below is 13, used is 17 and 13
    // remain. The comparison keeps the unsigned subtraction from wrapping.
    auto room = [&] {
        std::size_t below = 1;  // the actions line
        for (std::size_t s : sizes) below += 1 + s;
        const std::size_t used = out.size() + 1 + below;  // + the table heading
        return used < height ? height - used : 0;
    };
    // Division rounded up: 25 cells in 2 columns need 13 rows.
    auto rows_needed = [](std::size_t n, std::size_t columns) { return (n + columns - 1) / columns; };
    // A column is added while the cells do not fit and the width allows it: 120 wide gives two, as
    // 120 / 2 is 60, but not three, as 120 / 3 is 40.
    std::size_t columns = 1;
    bool headings = true;
    auto needed = [&] { return rows_needed(headings ? cells.size() : row_count, columns); };
    while (needed() > room() && width / (columns + 1) >= MIN_COLUMN_WIDTH) ++columns;
    // Panels give up lines down to two each, and on a very small screen down
    // to none, until the table has a few rows.
    const std::size_t few_rows = std::min<std::size_t>(row_count, 4);
    for (std::size_t floor : {std::size_t{2}, std::size_t{0}}) {
        // The first pass, with floor 2, goes on until the table fits. The second, with floor 0,
        // stops as soon as the table has its few rows, even if states remain hidden.
        while (needed() > room() && (floor > 0 || room() < few_rows)) {
            // Taking from the largest evens the panels out; among equals the first gives way.
            // Sizes 8 and 5 that must yield four lines end as 4 and 5.
            auto largest = std::max_element(sizes.begin(), sizes.end());
            // With no panels max_element returns end(), so that test has to come before the
            // dereference.
            if (largest == sizes.end() || *largest <= floor) break;
            --*largest;
        }
    }
    // needed() reads this flag, so from here on it counts states alone. Whenever cells must be
    // hidden below, the headings are already gone and the hidden count is a count of states.
    if (needed() > room()) headings = false;

    std::vector<Cell> shown;
    for (const Cell& c : cells)
        if (headings || !c.header) shown.push_back(c);
    const std::size_t table_rows = std::min(needed(), room());
    const std::size_t capacity = table_rows * columns;
    std::size_t hidden = 0;
    if (shown.size() > capacity) {
        // Too many for the screen: the connection and the states updated
        // last, still in table order, and a line saying what is missing.
        const std::size_t keep = capacity > 0 ? capacity - 1 : 0;
        std::vector<std::size_t> by_recency(shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) by_recency[i] = i;
        auto rank = [&](std::size_t i) {
            const Cell& c = shown[i];
            if (!c.row) return std::make_tuple(false, ViewClock::time_point{}, std::uint64_t{0});
            // Compared from the left: the connection beats everything, then the later change, then
            // the later arrival.
            return std::make_tuple(c.id == "didedudozev_connected", c.row->changed, c.row->arrival);
        };
        std::stable_sort(by_recency.begin(), by_recency.end(),
                         [&](std::size_t a, std::size_t b) { return rank(a) > rank(b); });
        by_recency.resize(std::min(keep, by_recency.size()));
        // Sorting the surviving indexes puts the cells back in table order after the choice by
        // recency.
        std::sort(by_recency.begin(), by_recency.end());
        std::vector<Cell> kept;
        for (std::size_t i : by_recency) kept.push_back(shown[i]);
        hidden = shown.size() - kept.size();
        shown = std::move(kept);
        if (capacity > 0) shown.push_back(Cell{false, "… and " + std::to_string(hidden) + " more", nullptr});
    }

    std::string heading = " States: " + std::to_string(row_count);
    if (hidden && hidden == row_count) heading += " (a taller window lists them)";
    else if (hidden) heading += ", the " + std::to_string(row_count - hidden) + " updated last shown (a taller window shows all)";
    heading += " · option ids and empty option slots are left out";
    out.push_back(styled(fit_width(heading, width), PANEL_STYLE, colour));

    const std::size_t gap = 2;
    // Gaps lie only between columns: at width 120 with two columns each gets (120 - 2) / 2 = 59.
    const std::size_t column_width = columns == 1 ? width : (width - gap * (columns - 1)) / columns;
    std::size_t id_width = 0;
    for (const Cell& c : shown)
        if (c.row) id_width = std::max(id_width, display_width(c.id));
    // One id width serves all columns so that values line up; a single long id cannot push them
    // beyond the cap.
    id_width = std::min(id_width, MAX_ID_WIDTH);
    // A cell's text with colour codes, and the columns it takes on screen.
    auto cell_text = [&](const Cell& c) -> std::pair<std::string, std::size_t> {
        if (c.header) {
            std::string plain = fit_width(" ── " + c.id + " ", column_width);
            return {styled(plain, GROUP_STYLE, colour), display_width(plain)};
        }
        // Neither header nor row: this is the summary cell added above.
        if (!c.row) {
            std::string plain = fit_width("   " + c.id, column_width);
            return {plain, display_width(plain)};
        }
        const bool fresh = now - c.row->changed < FRESH_FOR;
        // Both markers take three columns, so a row does not shift when its highlight ends.
        const std::string lead = std::string(fresh ? " » " : "   ") + pad_to(fit_width(c.id, id_width), id_width) + "  ";
        const std::size_t used = display_width(lead);
        // The value gets what the id leaves: with a column of 59 and ids of 30, used is 3 + 30 + 2
        // = 35 and 24 remain. A column that is already full gives it 0.
        const std::string value = fit_width(c.row->value, column_width > used ? column_width - used : 0);
        std::string_view style = fresh ? FRESH_STYLE : std::string_view{};
        // Replaces the highlight for fresh rows, so the connection keeps its own colour even right
        // after an update.
        if (c.id == "didedudozev_connected") style = c.row->value == "Connected" ? GOOD_STYLE : BAD_STYLE;
        return {lead + (style.empty() ? value : styled(value, style, colour)), used + display_width(value)};
    };
    for (std::size_t r = 0; r < table_rows; ++r) {
        std::string line;
        std::size_t line_width = 0;
        for (std::size_t col = 0; col < columns; ++col) {
            // Cells run down each column before the next begins. With 25 cells in 13 rows, row 0
            // shows cells 0 and 13, and the last row shows cell 12 alone.
            const std::size_t index = col * table_rows + r;
            if (index >= shown.size()) break;
            if (col > 0) {
                // The padding is computed from line_width, the visible columns, since line.size()
                // would include colour codes and multi-byte characters.
                const std::size_t start = col * (column_width + gap);
                line.append(start > line_width ? start - line_width : 0, ' ');
                line_width = std::max(line_width, start);
            }
            auto [text, w] = cell_text(shown[index]);
            line += text;
            line_width += w;
        }
        out.push_back(line);
    }

    // Rows the table leaves free go to the panels that have more to show.
    std::size_t used = out.size() + 1;
    for (std::size_t size : sizes) used += 1 + size;
    // Hands out one row per panel per round, so the spare rows are shared evenly. It ends when
    // they run out or when a whole round finds no panel with more to show.
    for (std::size_t spare = used < height ? height - used : 0; spare > 0;) {
        bool grew = false;
        for (std::size_t i = 0; i < panels_.size() && spare > 0; ++i) {
            const std::size_t available = panels_[i].lines.size() + (panels_[i].pending.empty() ? 0 : 1);
            if (sizes[i] < available) {
                ++sizes[i];
                --spare;
                grew = true;
            }
        }
        if (!grew) break;
    }

    out.push_back(fit_width(actions_line, width));
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const Panel& p = panels_[i];
        out.push_back(styled(fit_width(" " + p.title, width), PANEL_STYLE, colour));
        std::vector<std::string> lines(p.lines.begin(), p.lines.end());
        // The unfinished line goes last because it is the newest, and it takes one of the panel's
        // rows.
        if (!p.pending.empty()) lines.push_back(p.pending);
        const std::size_t take = std::min(sizes[i], lines.size());
        // Shows the newest lines, oldest of them on top. Blank lines then fill the panel to its
        // size, which keeps the panels below it in place.
        for (std::size_t k = lines.size() - take; k < lines.size(); ++k) out.push_back(fit_width("   " + lines[k], width));
        for (std::size_t k = take; k < sizes[i]; ++k) out.push_back("");
    }
    // Titles, headings and the actions line are added without a height check, so on a very low
    // screen they alone can be too many; the surplus is dropped from the bottom.
    if (out.size() > height) out.resize(height);
    return out;
}

}  // namespace dz::standin
