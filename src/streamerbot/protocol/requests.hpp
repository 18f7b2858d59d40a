#pragma once
// The Streamer.bot link's traffic over the WebSocket, as plain functions: the
// two opening requests it sends and what it makes of each text message it
// receives. The globals requests and answers are read in globals.hpp.

#include "common/json.hpp"
#include "common/json_filter.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "streamerbot/protocol/greeting.hpp"
#include "streamerbot/protocol/websocket_only.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <cstddef>
#include <memory>
#include <functional>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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


// Slider values one Custom event may push; the rest are left out (and said so).
inline constexpr std::size_t MAX_PUSHED_SLIDER_VALUES = 1000;

// Padded "N/A" names allowed beyond the answer's own "actions": a "count" far
// above the real list must not make the list (and the choice update) exhaust memory.
inline constexpr std::size_t MAX_PADDED_ACTION_NAMES = 1000;

// The action names of an answer to the actions request: "count" names, each
// "actions"[i]."name" or "N/A", with at most MAX_PADDED_ACTION_NAMES padded
// names. Appends the lines "There are N actions" and "Got [len/N] actions ✅".
std::vector<std::string> collect_action_names(const json::value& answer, std::vector<std::string>& lines);

// The group shown for actions that have none ("group" empty, missing, or
// Streamer.bot's "None").
inline constexpr std::string_view NO_GROUP = "(no group)";
// The actions of an answer to the actions request by group: group name ->
// the names of its actions in the answer's order; the groups in byte order.
using ActionGroups = std::map<std::string, std::vector<std::string>, std::less<>>;
ActionGroups collect_action_groups(const json::value& answer);

// Appends "<source> Events subscribed to: " + the indented array, for every
// source of the answer's "events" except "Application" whose array is not
// empty: what Streamer.bot granted, which the answer lists, in byte order of
// the sources.
void report_subscriptions(const json::value& answer, std::vector<std::string>& lines);

// What one text message from Streamer.bot is, each kind with only its own fields.
namespace from_streamerbot {

struct Nothing {};  // not JSON (logged), the subscription's answer (reported), or nothing to do
// Streamer.bot's Hello: the version it names, and whether it asks for authentication.
struct Greeting {
    Hello hello;
};
struct AuthenticationRequired {};  // a request was refused for want of authentication
// The answer to a press sent over the WebSocket.
struct PressAnswer {
    std::string id;
    bool ok = false;
    std::string error;  // the answer's "error" text, for an answer other than "ok"
    // Only for a press whose kind shows its answer (a request the streamer
    // wrote): the whole answer without its "id", compact as the program's
    // writer writes a value, and its "status" text as it came ("" when none).
    std::string answer;
    std::string status;
};
// The answer to the actions request: the names for the action list ("count"
// of them, padded), and the actions by group.
struct ActionList {
    std::vector<std::string> names;
    ActionGroups groups;
};
struct SubscriptionRefused {};  // the subscription was refused (logged): subscribe with the basic set
// The answer to the code triggers request: their names for the choice list
// and the event name of each (none for an error answer, which is logged: an
// older Streamer.bot).
struct CodeTriggers {
    CodeTriggerList list;
};
struct ActionsChanged {};       // an Application event: ask for the actions again
// The answer to the broadcaster request (in the message's memory): which
// platforms Streamer.bot is connected to.
struct Broadcaster {
    json::value answer;
};
struct GlobalsChanged {};  // a Misc global variable event: fetch the globals
// One answer to a globals request, in memory of its own.
struct GlobalsAnswer {
    json::value answer;
};
// What an action pushed with a Custom event: its "touchPortal" object, in
// memory of its own (CustomValues::take makes the messages; null when it had
// none), and its "touchPortalSliders", the value each slider bound to an
// action is to show (action name -> 0 to 100, rounded to a whole number).
struct PushedValues {
    json::value values;
    std::map<std::string, int, std::less<>> sliders;
};
// Any other message: an event for the mirroring, as read (in the message's memory).
struct StreamEvent {
    json::value event;
};

}  // namespace from_streamerbot

using StreamerbotMessage =
    std::variant<from_streamerbot::Nothing, from_streamerbot::Greeting, from_streamerbot::AuthenticationRequired,
                 from_streamerbot::PressAnswer, from_streamerbot::ActionList, from_streamerbot::SubscriptionRefused,
                 from_streamerbot::CodeTriggers, from_streamerbot::ActionsChanged, from_streamerbot::Broadcaster, from_streamerbot::GlobalsChanged,
                 from_streamerbot::GlobalsAnswer, from_streamerbot::PushedValues, from_streamerbot::StreamEvent>;

// The memory one message from Streamer.bot is read into: a buffer kept for
// the whole run (a 2 KB event needs about 12 KB), given back all at once when
// the next message is read. What a message is read into lives until then.
class MessageMemory {
public:
    MessageMemory();
    ~MessageMemory();
    MessageMemory(const MessageMemory&) = delete;
    MessageMemory& operator=(const MessageMemory&) = delete;

    // Memory for the next message; the last one's is given back.
    json::storage_ptr next();

private:
    static constexpr std::size_t BYTES = 64 * 1024;
    std::unique_ptr<unsigned char[]> buffer_;
    std::optional<boost::json::monotonic_resource> arena_;
};

// How to read a text message. `fields`: only the members it keeps are built
// (the ones something reads), except in verbose mode; none builds them all.
// `TextIs::utf8` skips the check for (and replacement of) invalid UTF-8 when
// the caller already knows the text is valid.
enum class TextIs { unchecked, utf8 };
struct ReadOptions {
    bool verbose = false;
    const JsonFilter* fields = nullptr;
    TextIs checked = TextIs::unchecked;
};

// Parses and sorts one text message from Streamer.bot into what it is, into
// `memory`, appending the console lines the reading calls for to `lines`
// (the parse failure, the verbose dump, the action count lines, the
// subscription report, what is wrong with pushed values). An event for the
// mirroring comes back as it was read (StreamEvent).
StreamerbotMessage read_streamerbot_text(std::string_view text, MessageMemory& memory, const ReadOptions& options,
                                         std::vector<std::string>& lines);

}  // namespace dz
