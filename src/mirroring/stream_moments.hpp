#pragma once
// The Touch Portal events the plug-in fires for stream moments: a follow, a
// cheer, a chat message, a donation, a value an action pushed. A state
// changes only when its value does; an event fires every time, carrying the
// moment's values as its local states, so that two cheers of 100 bits from
// the same viewer play an animation twice. Each local state's id is the
// event's id, "_" and its name; Touch Portal keeps the ids with the user's
// pages, so none of them may ever change.

#include "common/json.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// One event and the names of its local states, in the order a handler gives
// their values.
struct MomentEvent {
    static constexpr std::size_t MAX_VALUES = 5;
    std::string_view id;
    std::array<std::string_view, MAX_VALUES> names{};

    constexpr std::size_t size() const {
        std::size_t n = 0;
        while (n < MAX_VALUES && !names[n].empty()) ++n;
        return n;
    }
};

inline constexpr MomentEvent FOLLOW_EVENT{"didedudozev_event_follow", {"user"}};
inline constexpr MomentEvent CHEER_EVENT{"didedudozev_event_cheer", {"user", "bits", "message"}};
inline constexpr MomentEvent SUB_EVENT{"didedudozev_event_sub", {"user", "tier"}};
inline constexpr MomentEvent RESUB_EVENT{"didedudozev_event_resub", {"user", "months", "streak", "tier", "message"}};
inline constexpr MomentEvent GIFT_SUB_EVENT{"didedudozev_event_gift_sub", {"gifter", "recipient", "tier"}};
inline constexpr MomentEvent GIFT_BOMB_EVENT{"didedudozev_event_gift_bomb", {"gifter", "count", "tier"}};
inline constexpr MomentEvent RAID_EVENT{"didedudozev_event_raid", {"user", "viewers"}};
inline constexpr MomentEvent CHAT_EVENT{"didedudozev_event_chat", {"user", "login", "message"}};
inline constexpr MomentEvent REDEMPTION_EVENT{"didedudozev_event_redemption", {"user", "reward", "input"}};
inline constexpr MomentEvent SHOUTOUT_EVENT{"didedudozev_event_shoutout", {"to"}};
inline constexpr MomentEvent AD_EVENT{"didedudozev_event_ad", {"length"}};
inline constexpr MomentEvent DONATION_EVENT{"didedudozev_event_donation",
                                            {"donor", "amount", "currency", "message", "service"}};
inline constexpr MomentEvent YOUTUBE_CHAT_EVENT{"didedudozev_event_youtube_chat", {"user", "message"}};
inline constexpr MomentEvent SUPERCHAT_EVENT{"didedudozev_event_superchat", {"user", "amount", "message"}};
inline constexpr MomentEvent YOUTUBE_MEMBER_EVENT{"didedudozev_event_youtube_member", {"user"}};
inline constexpr MomentEvent KICK_FOLLOW_EVENT{"didedudozev_event_kick_follow", {"user"}};
inline constexpr MomentEvent KICK_SUB_EVENT{"didedudozev_event_kick_sub", {"user", "months"}};
inline constexpr MomentEvent KICK_CHAT_EVENT{"didedudozev_event_kick_chat", {"user", "message"}};
// One per value an action pushes (custom_values.hpp).
inline constexpr MomentEvent VALUE_EVENT{"didedudozev_event_value", {"name", "value"}};

// Every event above, as the declaration file must list them.
std::vector<MomentEvent> moment_events();

// "<event id>_<name>"
std::string local_state_id(const MomentEvent& event, std::string_view name);

// The Touch Portal event of `event` with its local states (<local state id>:
// <value>), the values in the order of `event.names`, all of them given.
TouchPortalMessage make_moment_event(const MomentEvent& event, std::initializer_list<std::string_view> values);

}  // namespace dz
