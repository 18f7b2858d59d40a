/*
 * Keeps the running totals and turns each change into a state update. A tally either does nothing,
 * restarts all totals or adds to one, and an addition is clamped before its update is slotted into
 * the caller's messages. The totals persist between calls, so each update carries the new sum, not
 * the amount added.
 */
#include "mirroring/session_totals.hpp"

#include <charconv>
#include <string>
#include <variant>

namespace dz {
namespace {

// The total's state update, its value written without a std::string of its own.
TouchPortalMessage total_update(std::size_t index, std::uint64_t value) {
    char digits[20];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // 20 digits hold any 64-bit value
    // to_chars writes no terminating null, so the text's length comes from `end`.
    return to_touch_portal::StateUpdate{std::string(SESSION_TOTAL_STATE_IDS[index]),
                                        std::string(digits, static_cast<std::size_t>(end - digits))};
}

// Before a trailing Touch Portal event, else at the end.
void insert_update(std::vector<TouchPortalMessage>& messages, TouchPortalMessage update) {
    if (!messages.empty() && std::holds_alternative<to_touch_portal::TriggerEvent>(messages.back())) {
        messages.insert(messages.end() - 1, std::move(update));
    } else {
        messages.push_back(std::move(update));
    }
}

}  // namespace

void SessionTotals::count(const TotalsTally& tally, std::vector<TouchPortalMessage>& messages) {
    switch (tally.kind) {
    case TotalsTally::Kind::none:
        return;
    case TotalsTally::Kind::restart:
        reset(messages);
        return;
    case TotalsTally::Kind::add:
        break;
    }
    const auto index = static_cast<std::size_t>(tally.total);
    std::uint64_t& total = totals_[index];
    // No total ever passes the cap, so this cannot wrap, and comparing with the room left avoids
    // an overflowing sum. With 3 left, an amount of 5 adds 3; the next tally finds room 0 and
    // sends nothing.
    const std::uint64_t room = MAX_SESSION_TOTAL - total;
    const std::uint64_t added = tally.amount < room ? tally.amount : room;
    if (added == 0) return;
    total += added;
    insert_update(messages, total_update(index, total));
}

void SessionTotals::reset(std::vector<TouchPortalMessage>& messages) {
    for (std::size_t i = 0; i < SESSION_TOTAL_COUNT; ++i) {
        if (totals_[i] == 0) continue;
        totals_[i] = 0;
        messages.push_back(total_update(i, 0));
    }
}

}  // namespace dz
