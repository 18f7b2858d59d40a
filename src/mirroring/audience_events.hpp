#pragma once
// Twitch audience events: a follow, a cheer, a subscription, a resubscription,
// gifted subscriptions, a raid and a chat message. Each handler logs one line
// (the chat handler none) and returns the states that show the latest of its kind.

#include "common/json.hpp"

#include <string>
#include <vector>

namespace dz {

// twitch_last_follow; logs "<name> followed you! ✅".
json::value mirror_follow(const json::value& event, const std::vector<std::string>& ignored_chat_users);

// twitch_last_cheer, twitch_cheer_amount; logs "<name> cheered <bits> bits!".
json::value mirror_cheer(const json::value& event, const std::vector<std::string>& ignored_chat_users);

// twitch_last_sub, twitch_sub_tier; logs "<name> subscribed! <tier label>".
json::value mirror_sub(const json::value& event, const std::vector<std::string>& ignored_chat_users);

// twitch_last_resub, twitch_resub_total, twitch_resub_streak, twitch_resub_tier;
// logs "<name> resubscribed for <total> months! <tier label>".
json::value mirror_resub(const json::value& event, const std::vector<std::string>& ignored_chat_users);

// twitch_gifted_sub_user, twitch_gifted_sub_amount; logs
// "<gifter> gifted <count> subs! <tier label>". GiftSub and GiftBomb differ
// only in where current servers put the count and the tier.
json::value mirror_gift_sub(const json::value& event, const std::vector<std::string>& ignored_chat_users);
json::value mirror_gift_bomb(const json::value& event, const std::vector<std::string>& ignored_chat_users);

// twitch_twitch_raider, twitch_raid_amount; logs "<raider> raided with <viewers> viewers!".
json::value mirror_raid(const json::value& event, const std::vector<std::string>& ignored_chat_users);

// twitch_last_chat_displayname, twitch_last_chat_username, twitch_last_chat_msg,
// unless the sender is an ignored chat user. Logs nothing.
json::value mirror_chat_message(const json::value& event, const std::vector<std::string>& ignored_chat_users);

}  // namespace dz
