/*
 * Turns a broadcaster answer into Touch Portal updates and one console line, both built in a
 * single pass over a fixed platform table. The table also supplies the state ids, so ids, updates
 * and the names in the line share one order. An answer that cannot be used returns early with an
 * empty list, and the reason goes to the caller's lines.
 */
#include "mirroring/platform_connections.hpp"

#include "common/log.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <algorithm>
#include <cctype>

namespace dz {
namespace {

struct Platform {
    std::string_view key;  // as Streamer.bot lists it
    std::string_view name;  // as the console shows it
    std::string_view state;
};

constexpr Platform PLATFORMS[] = {
    {"twitch", "Twitch", TWITCH_CONNECTED_STATE_ID},
    {"youtube", "YouTube", YOUTUBE_CONNECTED_STATE_ID},
    {"kick", "Kick", KICK_CONNECTED_STATE_ID},
};

bool same_letters(std::string_view a, std::string_view b) {
    // The four-iterator std::equal also compares lengths, so "kick" does not match "kicks". The
    // casts matter because std::tolower is undefined for a negative char.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool listed(const json::array& connected, std::string_view key) {
    return std::any_of(connected.begin(), connected.end(), [&](const json::value& entry) {
        // An entry that is not a string gives a null pointer here and counts as no match.
        const json::string* text = entry.if_string();
        return text && same_letters(std::string_view(text->data(), text->size()), key);
    });
}

}  // namespace

std::vector<std::string> platform_connection_state_ids() {
    std::vector<std::string> ids;
    for (const Platform& p : PLATFORMS) ids.emplace_back(p.state);
    return ids;
}

std::vector<TouchPortalMessage> platform_connection_updates(const json::value& answer, std::vector<std::string>& lines) {
    std::vector<TouchPortalMessage> updates;
    // Only a status that is a string other than "ok" stops here; a missing one goes on to the list
    // check.
    if (const json::value& status = member(answer, "status"); status.is_string() && status.get_string() != "ok") {
        std::string why(string_or(member(answer, "error"), ""));
        if (why.empty()) why = "status " + to_compact(status);
        lines.push_back("Failed to get Streamer.Bot's connected platforms: " + why);
        return updates;
    }
    const json::array* connected = member(answer, "connected").if_array();
    if (!connected) {
        lines.emplace_back("Streamer.Bot's broadcaster answer has no \"connected\" list: platform states left unchanged");
        return updates;
    }
    std::string line = "Streamer.Bot platforms: ";
    for (const Platform& p : PLATFORMS) {
        const bool on = listed(*connected, p.key);
        // The reference points into the table, so its address equals the table's start for the
        // first row alone, which gets no comma.
        if (&p != PLATFORMS) line += ", ";
        line += std::string(p.name) + (on ? " connected" : " not connected");
        updates.push_back(make_state_update(p.state, on ? "true" : "false"));
    }
    lines.push_back(std::move(line));
    return updates;
}

}  // namespace dz
