#pragma once
// This stream's totals: the follows, subs, gifted subs, bits, raids,
// redemptions, chat messages and donations the plug-in has mirrored since
// Twitch last said the stream went live, the streamer reset them, or the
// plug-in started. Each event's handler says what its moment counts for (a
// TotalsTally in its batch); the link hands that to SessionTotals, which
// answers with the state updates of the totals that changed. Plain logic.

#include "common/queues/touch_portal_messages.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dz {

// The totals, in the order of SESSION_TOTAL_STATE_IDS.
enum class SessionTotal : std::uint8_t {
    follows,        // Twitch and Kick follows
    subs,           // Twitch subs and resubs, Kick subscriptions and resubscriptions, YouTube members
    gift_subs,      // subs gifted: a gift sub counts 1, a gift bomb its count
    bits,           // the bits of Twitch cheers
    raids,          // Twitch raids
    redemptions,    // Twitch channel-point redemptions
    chat_messages,  // Twitch, YouTube and Kick chat messages, ignored chat users left out
    donations,      // StreamElements tips and Streamlabs donations, counted
};
inline constexpr std::size_t SESSION_TOTAL_COUNT = 8;

// Each total's state, decimal text, declared with "0".
inline constexpr std::array<std::string_view, SESSION_TOTAL_COUNT> SESSION_TOTAL_STATE_IDS = {
    "didedudozev_session_follows",     "didedudozev_session_subs",       "didedudozev_session_gift_subs",
    "didedudozev_session_bits",        "didedudozev_session_raids",      "didedudozev_session_redemptions",
    "didedudozev_session_chat_messages", "didedudozev_session_donations",
};

// The largest total: 2^53, as for viewer counts (stream_status.hpp): past it
// not every whole number has a double of its own, which is what Touch Portal
// makes of a number. A total that reaches it stays there.
inline constexpr std::uint64_t MAX_SESSION_TOTAL = 9007199254740992;

// What one mirrored event does to the totals; set by its handler.
struct TotalsTally {
    enum class Kind : std::uint8_t {
        none,     // nothing: not a moment that counts, an ignored chatter
        add,      // `amount` more of `total`
        restart,  // the stream went live: every total back to 0
    };
    Kind kind = Kind::none;
    SessionTotal total = SessionTotal::follows;
    std::uint64_t amount = 0;

    static constexpr TotalsTally add(SessionTotal total, std::uint64_t amount = 1) {
        return TotalsTally{Kind::add, total, amount};
    }
    static constexpr TotalsTally restart() { return TotalsTally{Kind::restart, SessionTotal::follows, 0}; }
    bool operator==(const TotalsTally&) const = default;
};

class SessionTotals {
public:
    // Counts `tally`. The state update of each total that changed goes into
    // `messages`: before its last message when that is a Touch Portal event
    // (a moment's event finds its totals already set, as its other states),
    // else at the end. A total that does not change (an amount of 0, the cap
    // reached, 0 set to 0) sends nothing. No allocation but the update's own.
    void count(const TotalsTally& tally, std::vector<TouchPortalMessage>& messages);

    // Every total back to 0 ("Reset this stream's totals"): the updates of
    // those that were not 0, appended to `messages`.
    void reset(std::vector<TouchPortalMessage>& messages);

    std::uint64_t total(SessionTotal which) const { return totals_[static_cast<std::size_t>(which)]; }

private:
    std::array<std::uint64_t, SESSION_TOTAL_COUNT> totals_{};
};

}  // namespace dz
