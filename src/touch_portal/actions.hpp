#pragma once
// The plug-in's Touch Portal actions as its declaration file offers them:
// their ids and the ids of their choice lists, and the reading of an action
// message into the envelope the Streamer.bot link is handed.

#include "common/json.hpp"
#include "common/queues/envelopes.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// The plug-in's Touch Portal action ids, compared exactly (letter case included).
inline constexpr std::string_view ACTION_BY_ID = "didedudozev_id";
inline constexpr std::string_view ACTION_BY_ID_AD = "didedudozev_id_ad";
inline constexpr std::string_view ACTION_BY_NAME = "didedudozev_name";
inline constexpr std::string_view ACTION_BY_NAME_AD = "didedudozev_name_ad";
inline constexpr std::string_view ACTION_FROM_LIST = "didedudozev_list";
inline constexpr std::string_view ACTION_FROM_LIST_AD = "didedudozev_list_ad";
inline constexpr std::string_view ACTION_CLEAR_CREDITS = "didedudozev_clearCredits";
// Its data: the group (GROUP_LIST_ID), the action (GROUP_ACTIONS_ID, filled
// per button when a group is chosen) and the arguments.
inline constexpr std::string_view ACTION_FROM_GROUP = "didedudozev_group";
// "Run a code trigger": the trigger's name (a choice of CODE_TRIGGER_LIST_ID)
// and the arguments, read as those of an action.
inline constexpr std::string_view ACTION_CODE_TRIGGER = "didedudozev_code_trigger";
// "Send a chat message": the platform, the text, and which account says it.
inline constexpr std::string_view ACTION_SEND_MESSAGE = "didedudozev_send_message";
inline constexpr std::string_view ACTION_TEST_CREDITS = "didedudozev_test_credits";
// "Send a Streamer.bot request": the request as JSON text, sent as written
// (under an id of the plug-in's own); its answer goes to a state and an event.
inline constexpr std::string_view ACTION_RAW_REQUEST = "didedudozev_raw_request";
inline constexpr std::string_view RAW_REQUEST_JSON_ID = "didedudozev_raw_request_json";
// "Connect to Streamer.bot now": no data.
inline constexpr std::string_view ACTION_RECONNECT = "didedudozev_reconnect";
// "Play a sample moment": the moment, a choice of the mirroring's samples
// (mirroring/sample_moments.hpp). Played by the link, never sent to Streamer.bot.
inline constexpr std::string_view ACTION_SAMPLE_MOMENT = "didedudozev_sample_moment";
inline constexpr std::string_view SAMPLE_MOMENT_KIND_ID = "didedudozev_sample_moment_kind";
// "Reset this stream's totals": no data.
inline constexpr std::string_view ACTION_SESSION_RESET = "didedudozev_session_reset";

// Every action id the link handles, listed beside their reading
// (actions.cpp); the plug-in's declaration file must offer exactly these.
extern const std::span<const std::string_view> ACTION_IDS;

// The notification that Streamer.bot cannot be reached, and its option that
// does what ACTION_RECONNECT does: Touch Portal's notificationOptionClicked
// names both.
inline constexpr std::string_view UNREACHABLE_NOTIFICATION_ID = "didedudozev.websocket.unreachable";
inline constexpr std::string_view TRY_AGAIN_OPTION_ID = "try_again";
inline constexpr std::string_view TRY_AGAIN_OPTION_TITLE = "Try again now";

// The data of "Run a code trigger". The name is a choice list the link fills
// with the code triggers Streamer.bot knows: Touch Portal names a choice list
// by the id of the data field it fills, so the list's id is the field's.
inline constexpr std::string_view CODE_TRIGGER_NAME_ID = "didedudozev_code_trigger_name";
inline constexpr std::string_view CODE_TRIGGER_LIST_ID = CODE_TRIGGER_NAME_ID;
inline constexpr std::string_view CODE_TRIGGER_ARGS_ID = "didedudozev_code_trigger_args";

// The data of "Send a chat message", and the choices its two lists offer.
inline constexpr std::string_view SEND_MESSAGE_PLATFORM_ID = "didedudozev_send_message_platform";
inline constexpr std::string_view SEND_MESSAGE_TEXT_ID = "didedudozev_send_message_text";
inline constexpr std::string_view SEND_MESSAGE_AS_ID = "didedudozev_send_message_as";
// Each platform as the choice shows it and as Streamer.bot names it.
struct ChatPlatform {
    std::string_view choice;
    std::string_view name;
};
inline constexpr std::array<ChatPlatform, 3> CHAT_PLATFORMS = {{
    {"Twitch", "twitch"},
    {"YouTube", "youtube"},
    {"Kick", "kick"},
}};
inline constexpr std::string_view AS_BOT_ACCOUNT = "bot account";
inline constexpr std::string_view AS_BROADCASTER_ACCOUNT = "broadcaster account";

// The text used for an action id, action id/name or argument that is missing
// or not a JSON string.
inline constexpr std::string_view MISSING_TEXT = "none";

// The choice lists of "Run action from a group": the groups, and the actions
// of the group chosen (filled per button).
inline constexpr std::string_view GROUP_LIST_ID = "didedudozev_group_group";
inline constexpr std::string_view GROUP_ACTIONS_ID = "didedudozev_group_action";

// Reads one Touch Portal message for this plug-in (a press, a slider moved,
// or a choice changed in a button: "listChange") into what the Streamer.bot link is to
// do with it. A press carries the console lines its handling writes, in
// order: in verbose mode "Received message from Touch Portal: " and
// "Triggering action: " with the message's dump, then "Action by name:" (or
// by id, from list, from group) and "<action> [<args>]", "Code trigger:"
// and "<name> [<args>]", "Chat message to Twitch as the bot account:" (or
// another platform, the broadcaster account) and the text, "Request to
// clear credits" or "Request to test credits", "Streamer.bot request:" and
// the request's text (handed over as it stands: the link checks it). "Connect to Streamer.bot
// now" is a ReconnectNow with the dumps and "Request to connect to
// Streamer.bot now". "Play a sample moment" is a SampleMoment with the
// choice as it stands and the dumps; "Reset this stream's totals" a
// ResetSessionTotals with the dumps and "Request to reset this stream's
// totals". A group chosen carries the
// first dump in verbose mode. The data of the newer actions is read by its
// ids; a chat message to a platform that is none of CHAT_PLATFORMS' choices
// is not sent ("Unknown chat platform: X"); a sender other than
// "broadcaster account" is the bot account. A slider moved
// ("connectorChange", sliders.hpp) runs its action by name with
// "<argument>=<value>" and carries its identity in `slider`; its lines
// ("Action from slider:" and "<action> [<args>]", after the dumps) come in
// verbose mode only, and a value that is not a whole number from 0 to 100 is
// not sent ("Slider value is not a whole number from 0 to 100: V"), nor is
// a slider's without its action ("Slider moved without its action: ignored").
// Nothing for a message that asks nothing of Streamer.bot; its lines
// ("Unknown action type: X", the verbose dumps) go to `said`, for the caller
// to write. Never fails: missing members fall back to "none" or "".
std::optional<Envelope> read_action_message(const json::value& message, bool verbose, std::vector<std::string>& said);

// Reads Touch Portal's notificationOptionClicked: "Try again now" on the
// notification that Streamer.bot cannot be reached is a ReconnectNow, with
// the message's dump in verbose mode ("Touch Portal: ") and "Request to
// connect to Streamer.bot now"; any other click asks nothing, and its dump
// goes to `said` in verbose mode.
std::optional<Envelope> read_notification_click(const json::value& message, bool verbose, std::vector<std::string>& said);

// The console lines the Streamer.bot link writes when it takes NewSettings:
// in verbose mode the dump of the settings notification, then "New
// configuration received!" and "Restarting Streamer.Bot client...".
std::vector<std::string> new_settings_lines(bool verbose);


}  // namespace dz
