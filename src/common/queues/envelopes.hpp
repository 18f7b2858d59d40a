#pragma once
// What the Touch Portal link hands to the Streamer.bot link: typed values,
// read once from Touch Portal's message. Nothing here is JSON.

#include "common/plugin_settings.hpp"

#include <string>
#include <variant>
#include <vector>

namespace dz {

// A button press for Streamer.bot, as the plug-in's Touch Portal action built it.
struct ActionPress {
    // Each kind is one row of the press kinds (streamerbot/protocol/press_kinds.hpp).
    enum class Kind {
        action_by_name,    // DoAction: the action named `action`, with `args`
        action_by_id,      // DoAction: the action whose id is `action`, with `args`
        slider,            // DoAction by name, `args` "<argument>=<value>" (a slider moved)
        clear_credits,     // ClearCredits: nothing else is read
        run_code_trigger,  // ExecuteCodeTrigger: the trigger named `action`, with `args`
        send_message,      // SendMessage: `message` to `platform`, as the bot account or not (`as_bot`)
        test_credits,      // TestCredits: nothing else is read
        raw_request,       // any request the streamer wrote: `message` holds its JSON text
    };
    Kind kind = Kind::action_by_name;
    // action_by_name, action_by_id, slider: the Streamer.bot action's name or
    // id as the button holds it. run_code_trigger: the code trigger's name.
    std::string action;
    // action_by_name, action_by_id, run_code_trigger: the arguments as the
    // button holds them, "key=value,key2=value2" ("holdState=down" /
    // "holdState=up" added for a held button); read into an object only when
    // the request is written. slider: "<argument>=<value>".
    std::string args;
    // The console lines that go with the press, written once it is on its
    // way (after its request is sent): "Action by name:", the name with its
    // arguments, and in verbose mode the dumps of Touch Portal's message.
    std::vector<std::string> lines;
    // send_message: the platform as Streamer.bot names it ("twitch",
    // "youtube" or "kick"), the text as the button holds it (an empty one is
    // handed over all the same: the press is refused, and says why), and
    // whether it goes out as the bot account (else as the broadcaster's).
    // raw_request: `message` is the request's JSON text as the button holds
    // it, read only when the request is checked and written.
    std::string platform;
    std::string message;
    bool as_bot = true;
    // slider: the slider's identity, "<action>|<argument's name>" (empty for
    // a button). At most one press of a slider waits for its end; meanwhile
    // only its latest value is kept, and sent next.
    std::string slider;

    bool operator==(const ActionPress&) const = default;
};

// A group was picked in one button's "Run action from a group": that
// button's action list is to show the group's actions.
struct GroupChosen {
    std::string instance;  // the button's action instance ("instanceId"), never empty
    std::string group;
    std::vector<std::string> lines;  // verbose dumps of Touch Portal's message, written when handled

    bool operator==(const GroupChosen&) const = default;
};

// Touch Portal sent new plug-in settings (already stored in GlobalState).
struct NewSettings {
    PluginSettings settings;

    bool operator==(const NewSettings&) const = default;
};

// "Connect to Streamer.bot now": the action, or the option "Try again now" of
// the notification that Streamer.bot cannot be reached. A countdown to the
// next attempt ends at once; while connected it changes nothing.
struct ReconnectNow {
    std::vector<std::string> lines;  // the console lines that go with it, written when handled

    bool operator==(const ReconnectNow&) const = default;
};

// "Play a sample moment": the Streamer.bot link plays a sample of the moment
// chosen as if Streamer.bot had sent it, and sends nothing to Streamer.bot.
struct SampleMoment {
    std::string choice;              // the choice as the button holds it ("Follow", "Gift bomb"...)
    std::vector<std::string> lines;  // verbose dumps of Touch Portal's message, written when handled

    bool operator==(const SampleMoment&) const = default;
};

// "Reset this stream's totals": every total back to 0. Nothing goes to Streamer.bot.
struct ResetSessionTotals {
    std::vector<std::string> lines;  // the console lines that go with it, written when handled

    bool operator==(const ResetSessionTotals&) const = default;
};

using Envelope = std::variant<ActionPress, GroupChosen, NewSettings, ReconnectNow, SampleMoment, ResetSessionTotals>;

}  // namespace dz
