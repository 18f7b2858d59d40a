#include "touch_portal/actions.hpp"

#include "touch_portal/sliders.hpp"

#include <algorithm>
#include <utility>

namespace dz {
namespace {

constexpr std::string_view HANDLED_ACTION_IDS[] = {
    ACTION_BY_ID,        ACTION_BY_ID_AD,     ACTION_BY_NAME,       ACTION_BY_NAME_AD,
    ACTION_FROM_LIST,    ACTION_FROM_LIST_AD, ACTION_CLEAR_CREDITS, ACTION_FROM_GROUP,
    ACTION_CODE_TRIGGER, ACTION_SEND_MESSAGE, ACTION_TEST_CREDITS,  ACTION_RECONNECT,
    ACTION_RAW_REQUEST,  ACTION_SAMPLE_MOMENT, ACTION_SESSION_RESET,
};

constexpr std::string_view RECONNECT_LINE = "Request to connect to Streamer.bot now";

// The message as the console has always shown it: inside the envelope the
// link once passed on, {"data": <message>, "type": "trigger action"}.
std::string envelope_dump(const json::value& message) {
    return to_indented(json::object{{"data", message}, {"type", "trigger action"}});
}

// Member "value" of element `index` of the message's "data".
std::string data_value(const json::value& message, std::size_t index, std::string_view fallback) {
    return std::string(string_or(member(element(member(message, "data"), index), "value"), fallback));
}

// Member "value" of the element of the message's "data" whose "id" is `id`.
std::string data_value_of(const json::value& message, std::string_view id, std::string_view fallback) {
    if (const json::array* data = member(message, "data").if_array())
        for (const json::value& field : *data)
            if (string_or(member(field, "id"), "") == id)
                return std::string(string_or(member(field, "value"), fallback));
    return std::string(fallback);
}

// A message that asks nothing: its lines go to `said`, for the caller to write.
std::nullopt_t nothing(std::vector<std::string>& lines, std::vector<std::string>& said) {
    for (std::string& line : lines) said.push_back(std::move(line));
    return std::nullopt;
}

// A choice changed in an action placed in a button: only the group list of
// "Run action from a group" asks for anything (its action list, for that button).
std::optional<Envelope> read_list_change(const json::value& message, std::vector<std::string> lines,
                                         std::vector<std::string>& said) {
    if (string_or(member(message, "actionId"), "") != ACTION_FROM_GROUP ||
        string_or(member(message, "listId"), "") != GROUP_LIST_ID)
        return nothing(lines, said);
    const std::string_view instance = string_or(member(message, "instanceId"), "");
    if (instance.empty()) return nothing(lines, said);
    return GroupChosen{std::string(instance), std::string(string_or(member(message, "value"), "")), std::move(lines)};
}

// A slider moved: its action runs with the value under the slider's
// argument name. A slider sends a value every 100 ms while dragged: its
// console lines are for verbose mode only.
std::optional<Envelope> read_slider_press(const json::value& message, std::vector<std::string> lines, bool verbose,
                                          std::vector<std::string>& said) {
    std::string why;
    const std::optional<SliderMove> move = read_connector_change(message, &why);
    if (!move) {
        lines.push_back(std::move(why));
        return nothing(lines, said);
    }
    ActionPress press;
    press.kind = ActionPress::Kind::slider;
    press.action = move->slider.action;
    const std::string_view argument = slider_argument(move->slider);
    press.args = std::string(argument) + "=" + std::to_string(move->value);
    press.slider = press.action + "|" + std::string(argument);
    if (verbose) {
        lines.emplace_back("Action from slider:");
        lines.push_back(press.action + " [" + press.args + "]");
        press.lines = std::move(lines);
    }
    return press;
}

}  // namespace

constinit const std::span<const std::string_view> ACTION_IDS{HANDLED_ACTION_IDS};

std::optional<Envelope> read_action_message(const json::value& message, bool verbose, std::vector<std::string>& said) {
    std::vector<std::string> lines;
    if (verbose) lines.push_back("Received message from Touch Portal: " + envelope_dump(message));
    const std::string_view type = string_or(member(message, "type"), "");
    if (type == "listChange") return read_list_change(message, std::move(lines), said);
    if (verbose) lines.push_back("Triggering action: " + envelope_dump(message));
    if (type == "connectorChange") return read_slider_press(message, std::move(lines), verbose, said);
    const std::string action_id(string_or(member(message, "actionId"), MISSING_TEXT));

    ActionPress press;  // by name unless read otherwise: the list and group actions name theirs
    std::string_view first_line;
    std::size_t action_at = 0;  // the data elements holding the action and the arguments
    if (action_id == ACTION_FROM_GROUP) {
        first_line = "Action from group:";
        action_at = 1;
    } else if (action_id == ACTION_BY_ID || action_id == ACTION_BY_ID_AD) {
        first_line = "Action by id:";
        press.kind = ActionPress::Kind::action_by_id;
    } else if (action_id == ACTION_BY_NAME || action_id == ACTION_BY_NAME_AD) {
        first_line = "Action by name:";
    } else if (action_id == ACTION_FROM_LIST || action_id == ACTION_FROM_LIST_AD) {
        first_line = "Action from list:";
    } else if (action_id == ACTION_CLEAR_CREDITS || action_id == ACTION_TEST_CREDITS) {
        const bool clear = action_id == ACTION_CLEAR_CREDITS;
        press.kind = clear ? ActionPress::Kind::clear_credits : ActionPress::Kind::test_credits;
        lines.emplace_back(clear ? "Request to clear credits" : "Request to test credits");
        press.lines = std::move(lines);
        return press;
    } else if (action_id == ACTION_RECONNECT) {
        lines.emplace_back(RECONNECT_LINE);
        return ReconnectNow{std::move(lines)};
    } else if (action_id == ACTION_SAMPLE_MOMENT) {
        // Which choices there are is the mirroring's to say: the link reads it.
        return SampleMoment{data_value_of(message, SAMPLE_MOMENT_KIND_ID, MISSING_TEXT), std::move(lines)};
    } else if (action_id == ACTION_SESSION_RESET) {
        lines.emplace_back("Request to reset this stream's totals");
        return ResetSessionTotals{std::move(lines)};
    } else if (action_id == ACTION_CODE_TRIGGER) {
        press.kind = ActionPress::Kind::run_code_trigger;
        press.action = data_value_of(message, CODE_TRIGGER_NAME_ID, MISSING_TEXT);
        press.args = data_value_of(message, CODE_TRIGGER_ARGS_ID, "");
        lines.emplace_back("Code trigger:");
        lines.push_back(press.action + " [" + press.args + "]");
        press.lines = std::move(lines);
        return press;
    } else if (action_id == ACTION_SEND_MESSAGE) {
        const std::string platform = data_value_of(message, SEND_MESSAGE_PLATFORM_ID, MISSING_TEXT);
        const auto known = std::find_if(CHAT_PLATFORMS.begin(), CHAT_PLATFORMS.end(),
                                        [&](const ChatPlatform& p) { return p.choice == platform; });
        if (known == CHAT_PLATFORMS.end()) {
            lines.push_back("Unknown chat platform: " + platform);
            return nothing(lines, said);
        }
        press.kind = ActionPress::Kind::send_message;
        press.platform = std::string(known->name);
        press.message = data_value_of(message, SEND_MESSAGE_TEXT_ID, "");
        press.as_bot = data_value_of(message, SEND_MESSAGE_AS_ID, "") != AS_BROADCASTER_ACCOUNT;
        lines.push_back("Chat message to " + std::string(known->choice) + " as the " +
                        std::string(press.as_bot ? AS_BOT_ACCOUNT : AS_BROADCASTER_ACCOUNT) + ":");
        lines.push_back(press.message);
        press.lines = std::move(lines);
        return press;
    } else if (action_id == ACTION_RAW_REQUEST) {
        press.kind = ActionPress::Kind::raw_request;
        press.message = data_value_of(message, RAW_REQUEST_JSON_ID, "");
        lines.emplace_back("Streamer.bot request:");
        lines.push_back(press.message);
        press.lines = std::move(lines);
        return press;
    } else {
        lines.push_back("Unknown action type: " + action_id);
        return nothing(lines, said);
    }

    press.action = data_value(message, action_at, MISSING_TEXT);
    press.args = data_value(message, action_at + 1, "");
    lines.emplace_back(first_line);
    lines.push_back(press.action + " [" + press.args + "]");
    // A held button (the action in its On Hold tab) runs the action when the
    // finger goes down and again when it lifts; the action tells the two
    // apart by the holdState argument. A plain press sends none.
    const std::string_view hold = string_or(member(message, "type"), "");
    if (hold == "down" || hold == "up")
        press.args += (press.args.empty() ? "holdState=" : ",holdState=") + std::string(hold);
    press.lines = std::move(lines);
    return press;
}

std::optional<Envelope> read_notification_click(const json::value& message, bool verbose,
                                                std::vector<std::string>& said) {
    std::vector<std::string> lines;
    if (verbose) lines.push_back("Touch Portal: " + to_indented(message));
    if (string_or(member(message, "notificationId"), "") != UNREACHABLE_NOTIFICATION_ID ||
        string_or(member(message, "optionId"), "") != TRY_AGAIN_OPTION_ID)
        return nothing(lines, said);
    lines.emplace_back(RECONNECT_LINE);
    return ReconnectNow{std::move(lines)};
}

std::vector<std::string> new_settings_lines(bool verbose) {
    std::vector<std::string> lines;
    if (verbose)
        lines.push_back("Received message from Touch Portal: " + to_indented(json::object{{"type", "settings"}}));
    lines.emplace_back("New configuration received!");
    lines.emplace_back("Restarting Streamer.Bot client...");
    return lines;
}

}  // namespace dz
