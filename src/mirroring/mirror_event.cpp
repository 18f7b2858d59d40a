#include "mirroring/mirror_event.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "mirroring/audience_events.hpp"
#include "mirroring/interactive_events.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/stream_status.hpp"
#include "mirroring/supporter_events.hpp"
#include "mirroring/update_batch.hpp"
#include "mirroring/youtube_and_tips.hpp"

#include <cstddef>
#include <string_view>

namespace dz {
namespace {

struct KnownEvent {
    std::string_view type;
    EventHandler handler;
};

// The Twitch event types that change a state. Types are matched exactly,
// letter case included. "ReSub" is what Streamer.bot actually sends for a
// resubscription; "Resub" is kept for any server that spells it so. Chat,
// by far the most frequent, is looked for first.
constexpr KnownEvent TWITCH_EVENTS[] = {
    {"ChatMessage", mirror_chat_message},
    {"Follow", mirror_follow},
    {"Cheer", mirror_cheer},
    {"Sub", mirror_sub},
    {"Resub", mirror_resub},
    {"ReSub", mirror_resub},
    {"GiftSub", mirror_gift_sub},
    {"GiftBomb", mirror_gift_bomb},
    {"Raid", mirror_raid},
    {"PollCreated", mirror_poll_created},
    {"PollCompleted", mirror_poll_ended},
    {"PollTerminated", mirror_poll_ended},
    {"PredictionCreated", mirror_prediction_created},
    {"PredictionCompleted", mirror_prediction_completed},
    {"PredictionCanceled", mirror_prediction_canceled},
    {"HypeTrainStart", mirror_hype_train_start},
    {"HypeTrainLevelUp", mirror_hype_train_level_up},
    {"HypeTrainEnd", mirror_hype_train_end},
    {"StreamOnline", mirror_twitch_stream_online},
    {"StreamOffline", mirror_twitch_stream_offline},
    {"StreamUpdate", mirror_twitch_stream_update},
    {"ViewerCountUpdate", mirror_twitch_viewer_count},
    {"RewardRedemption", mirror_twitch_reward_redemption},
    {"AdRun", mirror_twitch_ad_run},
    {"UpcomingAd", mirror_twitch_upcoming_ad},
    {"ShoutoutCreated", mirror_twitch_shoutout},
};

constexpr KnownEvent YOUTUBE_EVENTS[] = {
    {"Message", mirror_youtube_message},
    {"BroadcastStarted", mirror_youtube_broadcast_started},
    {"BroadcastEnded", mirror_youtube_broadcast_ended},
    {"StatisticsUpdated", mirror_youtube_statistics},
    {"SuperChat", mirror_youtube_super_chat},
    {"NewSponsor", mirror_youtube_new_sponsor},
};

// Streamer.bot spells the source "Obs".
constexpr KnownEvent OBS_EVENTS[] = {
    {"SceneChanged", mirror_obs_scene_changed},
    {"StreamingStarted", mirror_obs_streaming_started},
    {"StreamingStopped", mirror_obs_streaming_stopped},
    {"RecordingStarted", mirror_obs_recording_started},
    {"RecordingStopped", mirror_obs_recording_stopped},
};

// Kick's names are its own: "Subscription" and "Resubscription", not "Sub".
constexpr KnownEvent KICK_EVENTS[] = {
    {"ChatMessage", mirror_kick_chat_message},
    {"Follow", mirror_kick_follow},
    {"Subscription", mirror_kick_subscription},
    {"Resubscription", mirror_kick_resubscription},
    {"StreamOnline", mirror_kick_stream_online},
    {"StreamOffline", mirror_kick_stream_offline},
    {"ViewerCountUpdate", mirror_kick_viewer_count},
};

template <std::size_t N>
EventHandler handler_for(const KnownEvent (&events)[N], std::string_view type) {
    for (const KnownEvent& known : events) {
        if (known.type == type) return known.handler;
    }
    return nullptr;
}

// The batch of the handler `events` names for `type`; for a type it does not
// know, the line "Unhandled <source> message type: <type>" and an empty batch.
template <std::size_t N>
UpdateBatch mirror_known(const KnownEvent (&events)[N], std::string_view source, std::string_view type,
                         const json::value& event, const MirrorContext& context) {
    if (EventHandler handler = handler_for(events, type)) return handler(event, context);
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back("Unhandled " + std::string(source) + " message type: " + std::string(type));
    return batch;
}

UpdateBatch mirror_source(std::string_view source, std::string_view type, const json::value& event,
                          const MirrorContext& context) {
    if (source == "Twitch") {
        UpdateBatch batch = mirror_known(TWITCH_EVENTS, "Twitch", type, event, context);
        if (context.verbose) batch.lines.push_back(to_indented(batch_json(batch)));
        return batch;
    }
    if (source == "YouTube") return mirror_known(YOUTUBE_EVENTS, source, type, event, context);
    if (source == "StreamElements") return mirror_streamelements_tip(event, context);
    if (source == "Streamlabs") return mirror_streamlabs_donation(event, context);
    if (source == "Obs") return mirror_known(OBS_EVENTS, source, type, event, context);
    if (source == "Kick") return mirror_known(KICK_EVENTS, source, type, event, context);
    UpdateBatch batch = make_update_batch();
    // What an action broadcasts: its values for Touch Portal are taken before
    // mirroring (custom_values.hpp); nothing else of it is shown.
    if (source == "General" && type == "Custom") return batch;
    batch.lines.push_back("Unkown Streamer.Bot message sourse: " + std::string(source));
    return batch;
}

}  // namespace

UpdateBatch mirror_event(const json::value& event, const std::vector<std::string>& ignored_chat_users, bool verbose) {
    const std::string_view source = field_text(event, {{"event", "source"}}, "");
    const std::string_view type = field_text(event, {{"event", "type"}}, "");
    UpdateBatch batch = mirror_source(source, type, event, MirrorContext{ignored_chat_users, verbose});
    if (verbose) batch.lines.insert(batch.lines.begin(), to_indented(event));
    return batch;
}

}  // namespace dz
