#include "mirroring/mirror_event.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "mirroring/audience_events.hpp"
#include "mirroring/interactive_events.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"
#include "mirroring/youtube_and_tips.hpp"

#include <string_view>

namespace dz {
namespace {

struct TwitchEvent {
    std::string_view type;
    EventHandler handler;
};

// The Twitch event types that change a state. Types are matched exactly,
// letter case included. "ReSub" is what Streamer.bot actually sends for a
// resubscription; "Resub" is kept for any server that spells it so.
constexpr TwitchEvent TWITCH_EVENTS[] = {
    {"Follow", mirror_follow},
    {"Cheer", mirror_cheer},
    {"Sub", mirror_sub},
    {"Resub", mirror_resub},
    {"ReSub", mirror_resub},
    {"GiftSub", mirror_gift_sub},
    {"GiftBomb", mirror_gift_bomb},
    {"Raid", mirror_raid},
    {"ChatMessage", mirror_chat_message},
    {"PollCreated", mirror_poll_created},
    {"PollCompleted", mirror_poll_ended},
    {"PollTerminated", mirror_poll_ended},
    {"PredictionCreated", mirror_prediction_created},
    {"PredictionCompleted", mirror_prediction_completed},
    {"PredictionCanceled", mirror_prediction_canceled},
    {"HypeTrainStart", mirror_hype_train_start},
    {"HypeTrainLevelUp", mirror_hype_train_level_up},
    {"HypeTrainEnd", mirror_hype_train_end},
};

EventHandler twitch_handler(std::string_view type) {
    for (const TwitchEvent& known : TWITCH_EVENTS) {
        if (known.type == type) return known.handler;
    }
    return nullptr;
}

json::value mirror_twitch(std::string_view type, const json::value& event,
                          const std::vector<std::string>& ignored_chat_users, bool verbose) {
    // Made in place: assigning a batch to a value made beforehand would copy
    // it out of its own memory.
    EventHandler handler = twitch_handler(type);
    if (!handler) log("Unhandled Twitch message type: " + std::string(type));
    json::value batch = handler ? handler(event, ignored_chat_users) : make_update_batch();
    if (verbose) log(to_indented(batch));
    return batch;
}

}  // namespace

json::value mirror_event(json::value event, const std::vector<std::string>& ignored_chat_users) {
    const bool verbose = is_verbose();
    const std::string_view source = field_text(event, {{"event", "source"}}, "");
    const std::string_view type = field_text(event, {{"event", "type"}}, "");
    if (verbose) log(to_indented(event));

    if (source == "Twitch") return mirror_twitch(type, event, ignored_chat_users, verbose);
    if (source == "YouTube") {
        if (type == "Message") return mirror_youtube_message(event, ignored_chat_users);
        log("Unhandled YouTube message type: " + std::string(type));
        return make_update_batch();
    }
    if (source == "StreamElements") return mirror_streamelements_tip(event, ignored_chat_users);
    if (source == "Streamlabs") return mirror_streamlabs_donation(event, ignored_chat_users);
    log("Unkown Streamer.Bot message sourse: " + std::string(source));
    return make_update_batch();
}

}  // namespace dz
