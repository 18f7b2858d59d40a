#include "mirroring/youtube_and_tips.hpp"

#include "common/log.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"
#include "mirroring/viewer_rules.hpp"

#include <string_view>

namespace dz {
namespace {

// The donation fields are shown as the JSON that was sent: whatever a tip
// service puts there (a number, a text, nothing at all) stays recognisable.
json::value mirror_tip(const json::value& event, std::string_view donor_member, std::string_view source_tag) {
    std::string amount = json_text(event, {"data", "amount"});
    amount += ' ';
    amount += json_text(event, {"data", "currency"});
    const std::string donor = json_text(event, {"data", donor_member});
    log(donor + " donated " + amount + std::string(source_tag));
    json::value batch = make_update_batch();
    add_state_update(batch, "donation_user", donor);
    add_state_update(batch, "donation_amount", amount);
    return batch;
}

}  // namespace

json::value mirror_youtube_message(const json::value& event, const std::vector<std::string>& ignored_chat_users) {
    json::value batch = make_update_batch();
    const std::string_view user = field_text(event, {{"data", "user", "name"}}, "HUH?!");
    if (is_ignored_user(user, ignored_chat_users)) return batch;
    const std::string_view text = field_text(event, {{"data", "message"}}, "");
    add_state_update(batch, "youtube_last_chat_user", user);
    add_state_update(batch, "youtube_last_chat_msg", text);
    return batch;
}

json::value mirror_streamelements_tip(const json::value& event, const std::vector<std::string>&) {
    return mirror_tip(event, "username", " [StreamElements]");
}

json::value mirror_streamlabs_donation(const json::value& event, const std::vector<std::string>&) {
    return mirror_tip(event, "from", "");
}

}  // namespace dz
