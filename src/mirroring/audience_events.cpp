#include "mirroring/audience_events.hpp"

#include "common/log.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"
#include "mirroring/viewer_rules.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace dz {
namespace {

// Fields are looked for where each Streamer.bot version puts them, oldest
// first: servers up to 0.2.4 send "displayName", "subTier" and a "message"
// object; 0.2.5 and later a "user" object, "text" and "sub_tier". Only when
// no place holds a value of the right type does the default apply.
constexpr std::string_view UNKNOWN_NAME = "HUH?!";
constexpr std::string_view UNKNOWN_TIER = "N/A";

// The label of the tier found at `paths`. Old servers send "subTier" as a
// number (0 for Prime, then 1, 2, 3, or 1000, 2000, 3000), current ones as
// text; a number reads as its decimal text, so 1000 and "1000" give one label.
std::string tier_at(const json::value& event, MemberPaths paths) {
    return tier_label(field_text_or_number(event, paths).value_or(std::string(UNKNOWN_TIER)));
}

// Counts go to Touch Portal as decimal text: it may ignore a numeric state value.
std::string count_text(std::uint64_t count) { return std::to_string(count); }

std::string_view subscriber_name(const json::value& event) {
    return field_text(event, {{"data", "displayName"}, {"data", "user", "name"}}, UNKNOWN_NAME);
}

// The gifted-sub states and console line; the caller adds its moment's event.
UpdateBatch mirror_gift(std::string_view gifter, const std::string& amount, const std::string& label) {
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(gifter) + " gifted " + amount + " subs! " + label);
    add_state_update(batch, "twitch_gifted_sub_user", gifter);
    add_state_update(batch, "twitch_gifted_sub_amount", amount);
    return batch;
}

// An amount that is no count adds nothing to this stream's totals; in
// verbose mode a line says why: "<what> not counted in this stream's
// totals: <reason>".
void uncounted_amount(UpdateBatch& batch, const std::optional<std::uint64_t>& amount, std::string_view what,
                      const json::value& event, MemberPaths paths, const MirrorContext& context) {
    if (amount || !context.verbose) return;
    batch.lines.push_back(std::string(what) + " not counted in this stream's totals: " + no_count_reason(event, paths));
}

}  // namespace

UpdateBatch mirror_follow(const json::value& event, const MirrorContext&) {
    // Real follow events carry the name in "data"; the place inside "event"
    // comes first for any server that puts it there.
    const std::string_view name = field_text(event,
                                             {{"event", "user", "user_name"},
                                              {"data", "user_name"},
                                              {"data", "displayName"},
                                              {"data", "userName"},
                                              {"data", "user", "name"}},
                                             UNKNOWN_NAME);
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(name) + " followed you! \xE2\x9C\x85");  // U+2705, the check mark
    add_state_update(batch, "twitch_last_follow", name);
    add_moment_event(batch, FOLLOW_EVENT, {name});
    batch.tally = TotalsTally::add(SessionTotal::follows);
    return batch;
}

UpdateBatch mirror_cheer(const json::value& event, const MirrorContext& context) {
    // The flat shape last: the name straight in "data", as Streamer.bot's own
    // JavaScript client types a cheer.
    const std::string_view name = field_text(
        event, {{"data", "message", "displayName"}, {"data", "user", "name"}, {"data", "displayName"}}, UNKNOWN_NAME);
    const MemberPaths bits_paths = {{"data", "message", "bits"}, {"data", "bits"}};
    const std::optional<std::uint64_t> bits_count = find_count(event, bits_paths);
    const std::string bits = count_text(bits_count.value_or(0));
    // The old shape's text is in the "message" object, the client's flat
    // shape has "message" as the text itself, the current one "text".
    const std::string_view message =
        field_text(event, {{"data", "message", "message"}, {"data", "message"}, {"data", "text"}}, "");
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(name) + " cheered " + bits + " bits!");
    add_state_update(batch, "twitch_last_cheer", name);
    add_state_update(batch, "twitch_cheer_amount", bits);
    add_moment_event(batch, CHEER_EVENT, {name, bits, message});
    uncounted_amount(batch, bits_count, "Bits of the cheer", event, bits_paths, context);
    batch.tally = TotalsTally::add(SessionTotal::bits, bits_count.value_or(0));
    return batch;
}

UpdateBatch mirror_sub(const json::value& event, const MirrorContext&) {
    const std::string_view name = subscriber_name(event);
    const std::string label = tier_at(event, {{"data", "subTier"}, {"data", "sub_tier"}});
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(name) + " subscribed! " + label);
    add_state_update(batch, "twitch_last_sub", name);
    add_state_update(batch, "twitch_sub_tier", label);
    add_moment_event(batch, SUB_EVENT, {name, label});
    batch.tally = TotalsTally::add(SessionTotal::subs);
    return batch;
}

UpdateBatch mirror_resub(const json::value& event, const MirrorContext&) {
    const std::string_view name = subscriber_name(event);
    const std::string total = count_text(field_count(event, {{"data", "cumulativeMonths"}}, 1));
    const std::string streak = count_text(field_count(event, {{"data", "streakMonths"}}, 1));
    const std::string label = tier_at(event, {{"data", "subTier"}});
    const std::string_view message = field_text(event, {{"data", "text"}, {"data", "message"}}, "");
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(name) + " resubscribed for " + total + " months! " + label);
    add_state_update(batch, "twitch_last_resub", name);
    add_state_update(batch, "twitch_resub_total", total);
    add_state_update(batch, "twitch_resub_streak", streak);
    add_state_update(batch, "twitch_resub_tier", label);
    add_moment_event(batch, RESUB_EVENT, {name, total, streak, label, message});
    batch.tally = TotalsTally::add(SessionTotal::subs);
    return batch;
}

UpdateBatch mirror_gift_sub(const json::value& event, const MirrorContext&) {
    const std::string_view gifter = subscriber_name(event);
    const std::string label = tier_at(event, {{"data", "subTier"}});
    UpdateBatch batch = mirror_gift(
        gifter, count_text(field_count(event, {{"data", "totalSubsGifted"}, {"data", "cumlativeTotal"}}, 0)), label);
    const std::string_view recipient =
        field_text(event, {{"data", "recipient", "name"}, {"data", "recipientDisplayName"}}, "");
    add_moment_event(batch, GIFT_SUB_EVENT, {gifter, recipient, label});
    // The subs of a gift bomb come one by one as gift subs too, marked so:
    // the bomb counts them all.
    const bool from_bomb = path(event, {"data", "fromSubBomb"}) == json::value(true) ||
                           path(event, {"data", "fromCommunitySubGift"}) == json::value(true);
    if (!from_bomb) batch.tally = TotalsTally::add(SessionTotal::gift_subs);
    return batch;
}

UpdateBatch mirror_gift_bomb(const json::value& event, const MirrorContext& context) {
    const std::string_view gifter = subscriber_name(event);
    const MemberPaths count_paths = {{"data", "totalSubsGifted"}, {"data", "gifts"}, {"data", "total"}};
    const std::optional<std::uint64_t> gifts = find_count(event, count_paths);
    const std::string count = count_text(gifts.value_or(0));
    const std::string label = tier_at(event, {{"data", "subTier"}, {"data", "sub_tier"}});
    UpdateBatch batch = mirror_gift(gifter, count, label);
    add_moment_event(batch, GIFT_BOMB_EVENT, {gifter, count, label});
    uncounted_amount(batch, gifts, "Subs of the gift bomb", event, count_paths, context);
    batch.tally = TotalsTally::add(SessionTotal::gift_subs, gifts.value_or(0));
    return batch;
}

UpdateBatch mirror_raid(const json::value& event, const MirrorContext&) {
    const std::string_view raider =
        field_text(event, {{"data", "displayName"}, {"data", "from_broadcaster_user_name"}}, UNKNOWN_NAME);
    const std::string viewers = count_text(field_count(event, {{"data", "viewerCount"}, {"data", "viewers"}}, 0));
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(raider) + " raided with " + viewers + " viewers!");
    add_state_update(batch, "twitch_twitch_raider", raider);
    add_state_update(batch, "twitch_raid_amount", viewers);
    add_moment_event(batch, RAID_EVENT, {raider, viewers});
    batch.tally = TotalsTally::add(SessionTotal::raids);
    return batch;
}

UpdateBatch mirror_chat_message(const json::value& event, const MirrorContext& context) {
    UpdateBatch batch = make_update_batch();
    const std::string_view user =
        field_text(event, {{"data", "message", "username"}, {"data", "user", "login"}}, UNKNOWN_NAME);
    if (is_ignored_user(user, context.ignored_chat_users)) return batch;
    const std::string_view display =
        field_text(event, {{"data", "message", "displayName"}, {"data", "user", "name"}}, UNKNOWN_NAME);
    const std::string_view text = field_text(event, {{"data", "message", "message"}, {"data", "text"}}, "");
    add_state_update(batch, "twitch_last_chat_displayname", display);
    add_state_update(batch, "twitch_last_chat_username", user);
    add_state_update(batch, "twitch_last_chat_msg", text);
    add_moment_event(batch, CHAT_EVENT, {display, user, text});
    batch.tally = TotalsTally::add(SessionTotal::chat_messages);
    return batch;
}

}  // namespace dz
