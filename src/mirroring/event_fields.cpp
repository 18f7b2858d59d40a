#include "mirroring/event_fields.hpp"

namespace dz {

const JsonFilter& streamerbot_message_fields() {
    static const JsonFilter fields{
        "*",
        // Names and texts: chat, subs, cheers, follows, raids, YouTube (its
        // "message" is the text itself), tips and donations.
        "data.message.username", "data.message.displayName", "data.message.message", "data.message.bits",
        "data.user.login", "data.user.name", "data.text", "data.displayName", "data.user_name", "data.userName",
        "data.from_broadcaster_user_name", "data.username", "data.from",
        // Counts, tiers and amounts.
        "data.bits", "data.subTier", "data.sub_tier", "data.cumulativeMonths", "data.streakMonths",
        "data.totalSubsGifted", "data.cumlativeTotal", "data.gifts", "data.total", "data.viewerCount",
        "data.viewers", "data.amount", "data.currency", "data.level",
        // Polls and predictions.
        "data.title", "data.id", "data.choices.title", "data.choices.id", "data.choices.choice_id",
        "data.outcomes.title", "data.outcomes.id", "data.outcomes.choice_id", "data.winningChoice.title",
        "data.winning_outcome.title", "data.winningOutcome.title",
        // Stream status: title and game, viewers, ads, the OBS scene.
        "data.status", "data.game.name", "data.length_seconds", "data.length", "data.concurrentViewers",
        "data.scene.sceneName", "data.sceneName",
        // Redemptions, shoutouts, Super Chats, Kick.
        "data.reward.title", "data.user_input", "data.to_broadcaster_user_name", "data.to_broadcaster_user_login",
        "data.monthsSubscribed",
        // A gifted sub's recipient, for its event.
        "data.recipient.name", "data.recipientDisplayName",
        // Whether a gifted sub is one of a gift bomb's, which counts them all.
        "data.fromSubBomb", "data.fromCommunitySubGift",
        // Values an action pushes with a Custom event (custom_values.hpp), and
        // the values of its sliders, taken whole.
        "data.touchPortal", "data.touchPortalSliders",
    };
    return fields;
}

}  // namespace dz
