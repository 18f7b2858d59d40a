#pragma once
// The Streamer.bot link's traffic over the WebSocket, as plain functions: the
// two opening requests it sends and what it makes of each text message it
// receives. The globals requests and answers are read in globals.hpp.

#include "common/json.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// {"events":{...},"id":"Subscription Request","request":"Subscribe"}: every
// event the mirroring handles and the Misc events that say Streamer.bot's
// globals changed, with the names exactly as Streamer.bot spells them.
json::value make_subscription_request();
// {"id":"Actions Request","request":"GetActions"}
json::value make_actions_request();

// Padded "N/A" names allowed beyond the answer's own "actions": a "count" far
// above the real list must not make the list (and the choice update) exhaust memory.
inline constexpr std::size_t MAX_PADDED_ACTION_NAMES = 1000;

// The action names of an answer to the actions request: "count" names, each
// "actions"[i]."name" or "N/A", with at most MAX_PADDED_ACTION_NAMES padded
// names. Logs "There are N actions" and "Got [len/N] actions ✅".
std::vector<std::string> collect_action_names(json::value answer);

// Logs "<source> Events subscribed to: " + the indented array, for every
// source of the answer's "events" except "Application" whose array is not empty.
void report_subscriptions(const json::value& answer);

// What one received text message asks the link to do.
struct TextOutcome {
    enum class Kind {
        dropped,       // not JSON (already logged) or nothing to do
        action_list,   // put `messages` (one choice update) on the outbox
        subscriptions, // reported on the console; nothing else to do
        refresh,       // send the actions request again
        mirrored,      // put each of `messages` on the outbox, in order
        greeting,      // Streamer.bot's Hello: put `messages` (the version state, if it names one);
                       // `challenge` says whether it asks for authentication
        authentication_required,  // a request was refused for want of authentication: end the connection
        globals_changed,  // a Misc global variable event: fetch the globals
        globals_answer,   // `messages` holds one answer to a globals request
    };
    Kind kind = Kind::dropped;
    std::vector<json::value> messages;
    bool challenge = false;  // greeting: the Hello carries an authentication challenge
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
