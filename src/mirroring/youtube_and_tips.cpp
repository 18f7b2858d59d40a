#include "mirroring/youtube_and_tips.hpp"

#include "common/log.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"
#include "mirroring/viewer_rules.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dz {
namespace {

// The donor is a name like any other ("HUH?!" when there is none). The amount
// and the currency are each shown as sent, a number in the program's number
// form (12.5, 12.0) and a text as it is ("12", "EUR"); what is missing, or is
// neither, is left out: "12.5 EUR", "12.5", "EUR" or nothing at all. An
// empty text is present all the same.
// Its event carries the amount and the currency apart, each as shown there
// (the empty text for one left out), the message and the service's name.
UpdateBatch mirror_tip(const json::value& event, std::string_view donor_member, std::string_view source_tag,
                       std::string_view service) {
    const std::optional<std::string> sum = field_text_or_number(event, {{"data", "amount"}});
    const std::optional<std::string> currency = field_text_or_number(event, {{"data", "currency"}});
    std::string amount;
    if (sum) amount = *sum;
    if (currency) {
        if (sum) amount += ' ';
        amount += *currency;
    }
    const std::string_view donor = field_text(event, {{"data", donor_member}}, "HUH?!");
    const std::string_view message = field_text(event, {{"data", "message"}}, "");
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(donor) + " donated " + amount + std::string(source_tag));
    add_state_update(batch, "donation_user", donor);
    add_state_update(batch, "donation_amount", amount);
    add_moment_event(batch, DONATION_EVENT,
                     {donor, sum.value_or(std::string()), currency.value_or(std::string()), message, service});
    batch.tally = TotalsTally::add(SessionTotal::donations);
    return batch;
}

}  // namespace

UpdateBatch mirror_youtube_message(const json::value& event, const MirrorContext& context) {
    UpdateBatch batch = make_update_batch();
    const std::string_view user = field_text(event, {{"data", "user", "name"}}, "HUH?!");
    if (is_ignored_user(user, context.ignored_chat_users)) return batch;
    const std::string_view text = field_text(event, {{"data", "message"}}, "");
    add_state_update(batch, "youtube_last_chat_user", user);
    add_state_update(batch, "youtube_last_chat_msg", text);
    add_moment_event(batch, YOUTUBE_CHAT_EVENT, {user, text});
    batch.tally = TotalsTally::add(SessionTotal::chat_messages);
    return batch;
}

UpdateBatch mirror_streamelements_tip(const json::value& event, const MirrorContext&) {
    return mirror_tip(event, "username", " [StreamElements]", "StreamElements");
}

UpdateBatch mirror_streamlabs_donation(const json::value& event, const MirrorContext&) {
    return mirror_tip(event, "from", "", "Streamlabs");
}

}  // namespace dz
