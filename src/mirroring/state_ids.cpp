/*
 * Builds the list of state ids from a fixed part, the ids spelled out one by one, and a generated
 * part, the numbered ids of poll and prediction options. Nothing is kept between calls: each
 * returns a fresh vector. Handlers such as those in stream_status.cpp and supporter_events.cpp
 * spell their ids out themselves instead of taking them from here, so a renamed or added id has to
 * change in both places.
 */
#include "mirroring/state_ids.hpp"

#include "mirroring/interactive_events.hpp"

namespace dz {
namespace {

void add_option_slot_ids(std::vector<std::string>& ids, const std::string& prefix, std::size_t slots) {
    // Slots count from 1 and each adds two neighbouring ids: "twitch_poll_opt" with 2 slots gives
    // twitch_poll_opt1, twitch_poll_opt1_id, twitch_poll_opt2 and twitch_poll_opt2_id. With 0
    // slots nothing is added.
    for (std::size_t n = 1; n <= slots; ++n) {
        ids.push_back(prefix + std::to_string(n));
        ids.push_back(prefix + std::to_string(n) + "_id");
    }
}

}  // namespace

std::vector<std::string> mirrored_state_ids() {
    std::vector<std::string> ids = {
        // Twitch audience events
        "twitch_last_follow",
        "twitch_last_cheer",
        "twitch_cheer_amount",
        "twitch_last_sub",
        "twitch_sub_tier",
        "twitch_last_resub",
        "twitch_resub_total",
        "twitch_resub_streak",
        "twitch_resub_tier",
        "twitch_gifted_sub_user",
        "twitch_gifted_sub_amount",
        "twitch_twitch_raider",
        "twitch_raid_amount",
        "twitch_last_chat_displayname",
        "twitch_last_chat_username",
        "twitch_last_chat_msg",
        // Polls, predictions and hype trains
        "twitch_poll_title",
        "twitch_poll_id",
        "twitch_poll_active",
        "twitch_poll_winner",
        "twitch_prediction_title",
        "twitch_prediction_id",
        "twitch_prediction_active",
        "twitch_prediction_winner",
        "twitch_hypetrain_active",
        "twitch_hypetrain_level",
        // YouTube chat and tips
        "youtube_last_chat_user",
        "youtube_last_chat_msg",
        "donation_user",
        "donation_amount",
        // Stream status
        "twitch_stream_live",
        "twitch_stream_title",
        "twitch_stream_game",
        "twitch_viewers",
        "twitch_ad_running",
        "twitch_ad_length",
        "twitch_ad_upcoming",
        "obs_scene",
        "obs_streaming",
        "obs_recording",
        "youtube_stream_live",
        "youtube_viewers",
        "kick_stream_live",
        "kick_viewers",
        // Redemptions, shoutouts, Super Chats, members and Kick's audience
        "twitch_last_redemption_user",
        "twitch_last_redemption_reward",
        "twitch_last_redemption_input",
        "twitch_last_shoutout",
        "youtube_last_superchat_user",
        "youtube_last_superchat_amount",
        "youtube_last_member",
        "kick_last_follow",
        "kick_last_chat_user",
        "kick_last_chat_msg",
        "kick_last_sub",
    };
    // The slot counts come from interactive_events.hpp, so the list follows when one changes
    // there. Five poll slots make this call add ten ids.
    add_option_slot_ids(ids, "twitch_poll_opt", POLL_OPTION_SLOTS);
    add_option_slot_ids(ids, "twitch_prediction_opt", PREDICTION_OPTION_SLOTS);
    return ids;
}

}  // namespace dz
