/*
 * Labels a sub tier and matches a chatter against the ignore list, each from its arguments alone.
 */
#include "mirroring/viewer_rules.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace dz {

std::string tier_label(std::string_view tier) {
    if (tier == "0") return "Prime Sub";
    std::string label = "Tier ";
    label += tier;
    return label;
}

bool is_ignored_user(std::string_view name, const std::vector<std::string>& ignored_chat_users) {
    // Answered first, so that an empty list costs no lower-casing.
    if (ignored_chat_users.empty()) return false;
    const std::string lower = to_lower_unicode(name);
    return std::find(ignored_chat_users.begin(), ignored_chat_users.end(), lower) != ignored_chat_users.end();
}

}  // namespace dz
