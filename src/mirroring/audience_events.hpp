#pragma once
// Twitch audience events: a follow, a cheer, a subscription, a resubscription,
// gifted subscriptions, a raid and a chat message. Each handler logs one line
// (the chat handler none) and returns the states that show the latest of its kind.

#include "common/json.hpp"
#include "mirroring/update_batch.hpp"

#include <string>
#include <vector>

namespace dz {

// twitch_last_follow; logs "<name> followed you! ✅".
UpdateBatch mirror_follow(const json::value& event, const MirrorContext& context);

// twitch_last_cheer, twitch_cheer_amount; logs "<name> cheered <bits> bits!".
UpdateBatch mirror_cheer(const json::value& event, const MirrorContext& context);

// twitch_last_sub, twitch_sub_tier; logs "<name> subscribed! <tier label>".
UpdateBatch mirror_sub(const json::value& event, const MirrorContext& context);

// twitch_last_resub, twitch_resub_total, twitch_resub_streak, twitch_resub_tier;
// logs "<name> resubscribed for <total> months! <tier label>".
UpdateBatch mirror_resub(const json::value& event, const MirrorContext& context);

// twitch_gifted_sub_user, twitch_gifted_sub_amount; logs
// "<gifter> gifted <count> subs! <tier label>". GiftSub and GiftBomb differ
// only in where current servers put the count and the tier.
UpdateBatch mirror_gift_sub(const json::value& event, const MirrorContext& context);
UpdateBatch mirror_gift_bomb(const json::value& event, const MirrorContext& context);

// twitch_twitch_raider, twitch_raid_amount; logs "<raider> raided with <viewers> viewers!".
UpdateBatch mirror_raid(const json::value& event, const MirrorContext& context);

// twitch_last_chat_displayname, twitch_last_chat_username, twitch_last_chat_msg,
// unless the sender is an ignored chat user. Logs nothing.
UpdateBatch mirror_chat_message(const json::value& event, const MirrorContext& context);

}  // namespace dz
