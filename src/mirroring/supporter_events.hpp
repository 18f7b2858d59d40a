#pragma once
// The viewers behind the latest moments beyond Twitch's follows, subs and
// cheers: a channel-points redemption and a shoutout on Twitch, a Super Chat
// and a new member on YouTube, and Kick's followers, chatters and
// subscribers. Each handler logs one line (the chat handler none).

#include "common/json.hpp"
#include "mirroring/update_batch.hpp"

#include <string>
#include <vector>

namespace dz {

// twitch_last_redemption_user, twitch_last_redemption_reward,
// twitch_last_redemption_input; logs "<user> redeemed <reward>!".
UpdateBatch mirror_twitch_reward_redemption(const json::value& event,
                                            const MirrorContext& context);

// twitch_last_shoutout (the channel shouted out); logs "Shoutout to <name>!".
UpdateBatch mirror_twitch_shoutout(const json::value& event, const MirrorContext& context);

// youtube_last_superchat_user, youtube_last_superchat_amount (the amount as
// Streamer.bot words it: "€4,99"); logs "<user> donated <amount> [YouTube Super Chat]".
UpdateBatch mirror_youtube_super_chat(const json::value& event, const MirrorContext& context);

// youtube_last_member; logs "<user> became a YouTube member!".
UpdateBatch mirror_youtube_new_sponsor(const json::value& event, const MirrorContext& context);

// kick_last_follow; logs "<name> followed you on Kick! ✅".
UpdateBatch mirror_kick_follow(const json::value& event, const MirrorContext& context);

// kick_last_chat_user, kick_last_chat_msg, unless the chatter's name or
// login is an ignored chat user. Logs nothing.
UpdateBatch mirror_kick_chat_message(const json::value& event, const MirrorContext& context);

// kick_last_sub; logs "<name> subscribed on Kick!".
UpdateBatch mirror_kick_subscription(const json::value& event, const MirrorContext& context);

// kick_last_sub; logs "<name> resubscribed on Kick for <months> months!".
UpdateBatch mirror_kick_resubscription(const json::value& event, const MirrorContext& context);

}  // namespace dz
