/*
 * Turns redemptions, shoutouts, Super Chats, YouTube memberships and Kick follows, chat messages
 * and subscriptions into update batches. Each handler reads its fields from the event's JSON with
 * a fallback for what is missing, then fills a batch with state updates, a moment event and, where
 * the moment counts, a tally; all but chat add a console line too. The handlers keep nothing
 * between calls. The moment event is added after the states, because SessionTotals::count looks
 * for an event at the very end when it places a total's update.
 */
#include "mirroring/supporter_events.hpp"

#include "common/log.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"
#include "mirroring/viewer_rules.hpp"

#include <optional>
#include <string_view>

namespace dz {
namespace {

// Shown, and sent as the state's value, when an event names no viewer; the ignored-user check in
// Kick chat sees it as well.
constexpr std::string_view UNKNOWN_NAME = "HUH?!";

// The viewer of a YouTube or Kick event: both put a "user" object in "data".
std::string_view user_name(const json::value& event) {
    return field_text(event, {{"data", "user", "name"}}, UNKNOWN_NAME);
}

// One state, then the moment's event with that same value alone; the
// moment counts for `tally`.
UpdateBatch one_state(std::string line, std::string_view state, std::string_view value, const MomentEvent& moment,
                      TotalsTally tally = {}) {
    // `line` is taken by value and moved into the batch, so callers can build it in place. Leaving
    // out `tally` gives the kind `none`, which changes no total.
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::move(line));
    add_state_update(batch, state, value);
    add_moment_event(batch, moment, {value});
    batch.tally = tally;
    return batch;
}

// The months a Kick subscriber has subscribed, as decimal text: 1 when not given.
std::string kick_months(const json::value& event) {
    return std::to_string(field_count_or_digits(event, {{"data", "monthsSubscribed"}}, 1));
}

// A Kick subscription and a resubscription show alike, and fire one event.
UpdateBatch kick_sub(std::string line, std::string_view name, const std::string& months) {
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::move(line));
    add_state_update(batch, "kick_last_sub", name);
    // The months travel only with the event, as kick_last_sub holds just the name. For "Ann" and
    // "7" the local states are didedudozev_event_kick_sub_user "Ann" and
    // didedudozev_event_kick_sub_months "7".
    add_moment_event(batch, KICK_SUB_EVENT, {name, months});
    batch.tally = TotalsTally::add(SessionTotal::subs);
    return batch;
}

}  // namespace

UpdateBatch mirror_twitch_reward_redemption(const json::value& event, const MirrorContext&) {
    // Older servers send a flat payload: the reward's "title" and the
    // viewer's "displayName" / "userName" straight in "data".
    const std::string_view user =
        field_text(event, {{"data", "user_name"}, {"data", "displayName"}, {"data", "userName"}}, UNKNOWN_NAME);
    // The nested title is listed ahead of the flat one, so both payload shapes end in the same
    // state. With neither, the reward is empty text and the redemption still counts.
    const std::string_view reward = field_text(event, {{"data", "reward", "title"}, {"data", "title"}}, "");
    const std::string_view input = field_text(event, {{"data", "user_input"}}, "");
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(user) + " redeemed " + std::string(reward) + "!");
    add_state_update(batch, "twitch_last_redemption_user", user);
    add_state_update(batch, "twitch_last_redemption_reward", reward);
    add_state_update(batch, "twitch_last_redemption_input", input);
    // The order must match REDEMPTION_EVENT's names: make_moment_event pairs by position and
    // checks only how many values there are, so swapped ones would go unnoticed.
    add_moment_event(batch, REDEMPTION_EVENT, {user, reward, input});
    batch.tally = TotalsTally::add(SessionTotal::redemptions);
    return batch;
}

UpdateBatch mirror_twitch_shoutout(const json::value& event, const MirrorContext&) {
    const std::string_view name = field_text(
        event, {{"data", "to_broadcaster_user_name"}, {"data", "to_broadcaster_user_login"}}, UNKNOWN_NAME);
    // No tally is passed: a shoutout counts towards no total.
    return one_state("Shoutout to " + std::string(name) + "!", "twitch_last_shoutout", name, SHOUTOUT_EVENT);
}

UpdateBatch mirror_youtube_super_chat(const json::value& event, const MirrorContext&) {
    const std::string_view user = user_name(event);
    // Held as a std::string, unlike the views around it, because an amount may arrive as a number
    // and then needs text of its own. A missing amount becomes empty text.
    const std::string amount = field_text_or_number(event, {{"data", "amount"}}).value_or("");
    const std::string_view message = field_text(event, {{"data", "message"}}, "");
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::string(user) + " donated " + amount + " [YouTube Super Chat]");
    add_state_update(batch, "youtube_last_superchat_user", user);
    add_state_update(batch, "youtube_last_superchat_amount", amount);
    // The message goes out only as a local state of the event; no lasting state holds it. The
    // batch's tally is left alone, so a Super Chat does not add to the donations total.
    add_moment_event(batch, SUPERCHAT_EVENT, {user, amount, message});
    return batch;
}

UpdateBatch mirror_youtube_new_sponsor(const json::value& event, const MirrorContext&) {
    const std::string_view user = user_name(event);
    // Memberships share the subs total with Twitch and Kick subscriptions.
    return one_state(std::string(user) + " became a YouTube member!", "youtube_last_member", user, YOUTUBE_MEMBER_EVENT,
                     TotalsTally::add(SessionTotal::subs));
}

UpdateBatch mirror_kick_follow(const json::value& event, const MirrorContext&) {
    const std::string_view name = user_name(event);
    // U+2705, the check mark
    return one_state(std::string(name) + " followed you on Kick! \xE2\x9C\x85", "kick_last_follow", name,
                     KICK_FOLLOW_EVENT, TotalsTally::add(SessionTotal::follows));
}

UpdateBatch mirror_kick_chat_message(const json::value& event, const MirrorContext& context) {
    UpdateBatch batch = make_update_batch();
    const std::string_view name = user_name(event);
    // Checked before anything is added, so an ignored chatter yields an empty batch: no state, no
    // event and no tally.
    if (is_ignored_user(name, context.ignored_chat_users)) return batch;
    // The list may name a bot by its login, as for Twitch.
    const std::optional<std::string_view> login = text_value(path(event, {"data", "user", "login"}));
    // An event without a login is judged by the display name alone.
    if (login && is_ignored_user(*login, context.ignored_chat_users)) return batch;
    const std::string_view text = field_text(event, {{"data", "text"}}, "");
    add_state_update(batch, "kick_last_chat_user", name);
    add_state_update(batch, "kick_last_chat_msg", text);
    add_moment_event(batch, KICK_CHAT_EVENT, {name, text});
    batch.tally = TotalsTally::add(SessionTotal::chat_messages);
    return batch;
}

UpdateBatch mirror_kick_subscription(const json::value& event, const MirrorContext&) {
    const std::string_view name = user_name(event);
    // The months are not in this console line, but the event still carries them, "1" when the
    // payload gives none.
    return kick_sub(std::string(name) + " subscribed on Kick!", name, kick_months(event));
}

UpdateBatch mirror_kick_resubscription(const json::value& event, const MirrorContext&) {
    const std::string_view name = user_name(event);
    // Kept in a variable because both the console line and the event need it.
    const std::string months = kick_months(event);
    return kick_sub(std::string(name) + " resubscribed on Kick for " + months + " months!", name, months);
}

}  // namespace dz
