#pragma once
// The Streamer.bot link's traffic over the WebSocket, as plain functions: the
// two opening requests it sends and what it makes of each text message it
// receives. The globals requests and answers are read in globals.hpp.

#include "common/json.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

// Which events a subscription request asks for. `full`: every event the
// mirroring handles, the stream status of Twitch, YouTube, Kick and OBS
// included, and the Custom events actions broadcast. `basic`: the Twitch
// audience, polls, predictions and hype trains, YouTube chat and tips only,
// for a Streamer.bot that refuses the full request (an older one that knows
// no Kick or Obs events, say).
enum class SubscriptionSet { full, basic };

// {"events":{...},"id":"Subscription Request","request":"Subscribe"}: the
// events of `set`, the Application events that say the actions changed and
// the Misc events that say the globals changed, with the names exactly as
// Streamer.bot spells them.
json::value make_subscription_request(SubscriptionSet set = SubscriptionSet::full);
// {"id":"Actions Request","request":"GetActions"}
json::value make_actions_request();
// {"id":"Broadcaster Request","request":"GetBroadcaster"}: which platforms
// Streamer.bot is connected to.
json::value make_broadcaster_request();

// The update that shows the ad break over (twitch_ad_running "false"), for
// the link to put on the outbox when an AdRun's seconds have passed.
json::value ad_ended_update();

// Padded "N/A" names allowed beyond the answer's own "actions": a "count" far
// above the real list must not make the list (and the choice update) exhaust memory.
inline constexpr std::size_t MAX_PADDED_ACTION_NAMES = 1000;

// The action names of an answer to the actions request: "count" names, each
// "actions"[i]."name" or "N/A", with at most MAX_PADDED_ACTION_NAMES padded
// names. Logs "There are N actions" and "Got [len/N] actions ✅".
std::vector<std::string> collect_action_names(json::value answer);

// The group shown for actions that have none ("group" empty, missing, or
// Streamer.bot's "None").
inline constexpr std::string_view NO_GROUP = "(no group)";
// The actions of an answer to the actions request by group: group name ->
// the names of its actions in the answer's order; the groups in byte order.
using ActionGroups = std::map<std::string, std::vector<std::string>, std::less<>>;
ActionGroups collect_action_groups(const json::value& answer);

// Logs "<source> Events subscribed to: " + the indented array, for every
// source of the answer's "events" except "Application" whose array is not
// empty: what Streamer.bot granted, which the answer lists, in byte order of
// the sources.
void report_subscriptions(const json::value& answer);

// What one received text message asks the link to do.
struct TextOutcome {
    enum class Kind {
        dropped,       // not JSON (already logged) or nothing to do
        action_list,   // put `messages` (the choice updates of the action list and of the
                       // group list) on the outbox; `action_groups` holds the actions by group
        subscriptions, // reported on the console; nothing else to do
        refresh,       // send the actions request again
        mirrored,      // put each of `messages` on the outbox, in order
        greeting,      // Streamer.bot's Hello: put `messages` (the version state, if it names one);
                       // `challenge` says whether it asks for authentication
        authentication_required,  // a request was refused for want of authentication: end the connection
        globals_changed,  // a Misc global variable event: fetch the globals
        globals_answer,   // `messages` holds one answer to a globals request
        subscription_refused,  // Streamer.bot answered the subscription request with an error
                               // (logged): subscribe again with SubscriptionSet::basic
        broadcaster,      // the answer to the broadcaster request: put `messages` (the
                          // platform connection states; none when the answer was unusable)
        press_answer,     // Streamer.bot's answer to a press sent over the WebSocket: `press`
        custom_values,    // a Custom event with values for Touch Portal: `pushed_values` holds
                          // its "touchPortal" object; CustomValues::take(pushed_values)
                          // (mirroring/custom_values.hpp) gives the messages for the outbox
    };
    TextOutcome() = default;
    TextOutcome(Kind k, std::vector<json::value> m = {}, std::optional<std::uint32_t> ad = std::nullopt)
        : kind(k), messages(std::move(m)), ad_seconds(ad) {}

    Kind kind = Kind::dropped;
    std::vector<json::value> messages;
    bool challenge = false;  // greeting: the Hello carries an authentication challenge
    ActionGroups action_groups;  // action_list: the actions by group
    // Set with Kind::mirrored when the event was a Twitch AdRun with a usable
    // length (1 to MAX_AD_SECONDS): after this many seconds the link puts
    // ad_ended_update() on the outbox.
    std::optional<std::uint32_t> ad_seconds;
    // With Kind::press_answer: the press's id, whether it was "ok", and the
    // error text of any other answer.
    struct PressAnswer {
        std::string id;
        bool ok = false;
        std::string error;
    };
    PressAnswer press{};
    // With Kind::custom_values: the event's "touchPortal" object, in memory of
    // its own (it outlives the message). Null otherwise. Not in `messages`:
    // it is no message for Touch Portal.
    json::value pushed_values;
};

// Parses and routes one text message from Streamer.bot, writing the console
// lines the routing calls for (the parse failure, the verbose dump, the action
// count lines, the subscription report, the mirrored batch in verbose mode;
// mirror_event writes its own). The per-message verbose dumps of a mirrored
// batch are left to the caller, which logs each one just before putting it on
// the outbox.
// `TextIs::utf8` skips the check for (and replacement of) invalid UTF-8 when
// the caller already knows the text is valid.
enum class TextIs { unchecked, utf8 };
TextOutcome handle_streamerbot_text(std::string_view text, bool verbose,
                                    const std::vector<std::string>& ignored_chat_users,
                                    TextIs checked = TextIs::unchecked);

}  // namespace dz
