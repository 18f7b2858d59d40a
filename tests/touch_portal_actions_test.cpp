// Touch Portal's action messages read into what the Streamer.bot link is
// handed: the press (its request and its console lines), the group chosen,
// or nothing with its console line.

#include "streamerbot/protocol/press_kinds.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "touch_portal/actions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dz {
namespace {

using testing::LogCapture;

json::value parse(const std::string& text) { return testing::parse_or_fail(text); }
std::string fixture(const std::string& name) { return testing::read_fixture(name); }

// A Touch Portal action message with `action_id` and the given data values.
json::value action_message(const std::string& action_id, std::initializer_list<const char*> values) {
    // Every value gets the same id "x", so this builder suits the actions whose data is read by
    // position: the order of `values` is what tells a name from its arguments. Actions read by the
    // ids of their data need named_message further down.
    json::array data;
    for (const char* v : values) data.push_back(json::object{{"id", "x"}, {"value", v}});
    return json::object{{"actionId", action_id}, {"data", std::move(data)}, {"pluginId", "Vadu_DidedudoZev"},
                        {"type", "action"}};
}

// No envelope means the message asked nothing of the link. `shown` is filled in both cases, so one
// comparison covers the wording and the order of the lines.
struct Read {
    std::optional<Envelope> envelope;
    // The console as the message leaves it once handled: what the reading
    // wrote, then the lines the envelope carries for the Streamer.bot link.
    std::string shown;
};

// Reads one message and checks who writes its lines. Without an envelope, the lines handed back in
// `said` are the whole console text. With one, `said` must stay empty and the lines are taken from
// the envelope instead, the verbose dumps among them.
Read read(const json::value& message, bool verbose = false) {
    Read r;
    {
        // The capture lives in its own block, so it covers the reading and the writing of `said`
        // and nothing after them.
        LogCapture console;
        std::vector<std::string> said;
        r.envelope = read_action_message(message, verbose, said);
        // This check has to come before write_lines, which puts the handed-back lines on the same
        // captured console. After it, a line the reading wrote by itself could not be told from
        // the others.
        EXPECT_EQ(console.raw(), "") << "the reading hands its lines back";
        testing::write_lines(said);
        r.shown = console.raw();
    }
    // Nothing more to add here: `shown` already holds what was said about a message that leads to
    // nothing, such as an unknown action id.
    if (!r.envelope) return r;
    EXPECT_EQ(r.shown, "") << "an envelope's lines are written when the Streamer.bot link handles it";
    // Points into the envelope held by `r`, which is not changed while the lines are copied. It
    // stays null for an alternative without a branch below, so a new alternative that carries
    // lines needs its own branch, or its lines would be absent from `shown`.
    const std::vector<std::string>* lines = nullptr;
    if (auto* press = std::get_if<ActionPress>(&*r.envelope)) lines = &press->lines;
    if (auto* chosen = std::get_if<GroupChosen>(&*r.envelope)) lines = &chosen->lines;
    if (auto* reconnect = std::get_if<ReconnectNow>(&*r.envelope)) lines = &reconnect->lines;
    if (auto* sample = std::get_if<SampleMoment>(&*r.envelope)) lines = &sample->lines;
    if (auto* reset = std::get_if<ResetSessionTotals>(&*r.envelope)) lines = &reset->lines;
    // Adds the prefix and the line end that the expected texts have, so that lines from an
    // envelope and lines written to the console compare alike. A dump spanning several rows is one
    // line here and gets one prefix.
    if (lines)
        for (const std::string& line : *lines) r.shown += "[Vadu-SB]: " + line + "\n";
    return r;
}

// The request the press becomes, compact; "" when it is no press.
std::string request_of(const Read& r) {
    // An envelope of another kind, such as ReconnectNow, gives "" just as no envelope does. Tests
    // that must tell the two apart check the envelope as well.
    if (!r.envelope || !std::holds_alternative<ActionPress>(*r.envelope)) return "";
    const ActionPress& press = std::get<ActionPress>(*r.envelope);
    // The kind recorded in the press selects the entry that says how its request is built. The
    // last character of that entry's id_base is cut off below, which leaves ids such as "Trigger
    // Action" in the expected requests.
    const PressKind& kind = press_kind(press.kind);
    // Under the id without its number, as an HTTP body carries it.
    return websocket_text(kind, press, kind.id_base.substr(0, kind.id_base.size() - 1), {});
}

// Runs stored messages through read and request_of. The requests are compared as text, so the
// order of members counts: they are expected alphabetically at each depth. The arguments typed as
// "user=Alice, amount=5" keep their order in the console line but come out as amount, then user,
// in the request.
TEST(TouchPortalActions, EveryActionIdFromTheFixtures) {
    struct Case {
        const char* fixture;
        const char* log;
        const char* request;
    };
    // Empty arguments become the string "" in a DoAction request, not an empty object, while
    // ClearCredits carries {}. The down and up messages have no typed arguments either, yet theirs
    // is an object, because holdState is added.
    const Case cases[] = {
        {"touch_portal/action-by-id.json",
         "[Vadu-SB]: Action by id:\n[Vadu-SB]: a0ff1234-0000-4000-8000-00000000beef [user=Alice, amount=5]\n",
         R"({"action":{"id":"a0ff1234-0000-4000-8000-00000000beef"},"args":{"amount":"5","user":"Alice"},"id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/action-by-name.json", "[Vadu-SB]: Action by name:\n[Vadu-SB]: Start Raid Alert []\n",
         R"({"action":{"name":"Start Raid Alert"},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/action-from-list.json", "[Vadu-SB]: Action from list:\n[Vadu-SB]: Scene: BRB [mode=fade]\n",
         R"({"action":{"name":"Scene: BRB"},"args":{"mode":"fade"},"id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/action-clear-credits.json", "[Vadu-SB]: Request to clear credits\n",
         R"({"args":{},"id":"Clear Credits","request":"ClearCredits"})"},
        {"touch_portal/down.json", "[Vadu-SB]: Action by name:\n[Vadu-SB]: Start Raid Alert []\n",
         R"({"action":{"name":"Start Raid Alert"},"args":{"holdState":"down"},"id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/up.json", "[Vadu-SB]: Action by name:\n[Vadu-SB]: Start Raid Alert []\n",
         R"({"action":{"name":"Start Raid Alert"},"args":{"holdState":"up"},"id":"Trigger Action","request":"DoAction"})"},
    };
    // The fixture's name is added to each failure, since the loop goes on to the next fixture
    // after a mismatch.
    for (const auto& c : cases) {
        const Read r = read(parse(fixture(c.fixture)));
        EXPECT_EQ(request_of(r), c.request) << c.fixture;
        EXPECT_EQ(r.shown, c.log) << c.fixture;
    }
}

// A button's On Hold tab sends "down" and "up": the action runs for each,
// told which by holdState; a plain press carries none. The console lines are
// those of any press.
TEST(TouchPortalActions, HeldButtonsRunTheActionOnDownAndUp) {
    struct Case {
        const char* type;
        const char* args;
        const char* converted;  // the arguments as the HTTP request carries them
    };
    // Only "down" and "up" add holdState; another type, here "broadcast", is treated like a plain
    // press. With no typed arguments, "down" gives {"holdState":"down"} but "action" gives the
    // string "".
    const Case cases[] = {
        {"down", "user=Ann", R"({"holdState":"down","user":"Ann"})"},
        {"up", "user=Ann", R"({"holdState":"up","user":"Ann"})"},
        {"down", "", R"({"holdState":"down"})"},
        {"action", "user=Ann", R"({"user":"Ann"})"},
        {"action", "", R"("")"},
        {"broadcast", "user=Ann", R"({"user":"Ann"})"},
    };
    for (const Case& c : cases) {
        json::value message = action_message("didedudozev_list", {"Scene: BRB", c.args});
        // action_message writes the type "action", so it is replaced here before the message is
        // read. This is why `message` is not const.
        message.as_object()["type"] = c.type;
        const Read r = read(message);
        // Fatal on purpose: the std::get below throws when the envelope holds something else.
        ASSERT_TRUE(r.envelope && std::holds_alternative<ActionPress>(*r.envelope)) << c.type;
        // The brackets show the arguments as typed. holdState is not among them, though the
        // request carries it.
        EXPECT_EQ(r.shown, "[Vadu-SB]: Action from list:\n[Vadu-SB]: Scene: BRB [" + std::string(c.args) + "]\n")
            << c.type;
        const ActionPress& press = std::get<ActionPress>(*r.envelope);
        // http_trigger returns an optional, so it is checked before its body is read. Only the
        // "args" member of the parsed body is compared, which keeps this test independent of the
        // other members.
        const std::optional<HttpTrigger> trigger = http_trigger(press_kind(press.kind), press, {});
        ASSERT_TRUE(trigger) << c.type;
        EXPECT_EQ(to_compact(member(parse(trigger->body), "args")), c.converted) << c.type << " " << c.args;
    }
}

// "Run action from a group": the group, the action, the arguments. Picking
// a group in a button asks for that group's actions for that button only.
TEST(TouchPortalActions, ActionsPickedByGroup) {
    // The three values are read by position. The group "Scenes" only narrows the choice in the
    // button: it appears neither in the request nor in the console line, and the action is run by
    // its name.
    const Read press = read(action_message("didedudozev_group", {"Scenes", "Be Right Back", "mode=fade"}));
    EXPECT_EQ(request_of(press),
              R"({"action":{"name":"Be Right Back"},"args":{"mode":"fade"},"id":"Trigger Action","request":"DoAction"})");
    EXPECT_EQ(press.shown, "[Vadu-SB]: Action from group:\n[Vadu-SB]: Be Right Back [mode=fade]\n");

    struct Case {
        std::string message;
        bool chosen;
    };
    // A list change counts as a chosen group only when its listId is the group list and it names
    // the button by instanceId. The third case has the right action but the list of actions; the
    // last has the right list but no instanceId, so there is no button to answer for.
    const Case cases[] = {
        {fixture("touch_portal/list-change.json"), false},  // the action list of "Run action from the list"
        {R"({"type":"listChange","pluginId":"Vadu_DidedudoZev","actionId":"didedudozev_group",)"
         R"("listId":"didedudozev_group_group","instanceId":"b7-01","value":"Scenes"})",
         true},
        {R"({"type":"listChange","pluginId":"Vadu_DidedudoZev","actionId":"didedudozev_group",)"
         R"("listId":"didedudozev_group_action","instanceId":"b7-01","value":"Be Right Back"})",
         false},
        {R"({"type":"listChange","pluginId":"Vadu_DidedudoZev","actionId":"didedudozev_group",)"
         R"("listId":"didedudozev_group_group","value":"Scenes"})",
         false},
    };
    for (const Case& c : cases) {
        const Read r = read(parse(c.message));
        if (c.chosen) {
            ASSERT_TRUE(r.envelope && std::holds_alternative<GroupChosen>(*r.envelope)) << c.message;
            // The expected value has no lines, as the message is read without verbose.
            EXPECT_EQ(std::get<GroupChosen>(*r.envelope), (GroupChosen{"b7-01", "Scenes", {}}));
        } else {
            EXPECT_FALSE(r.envelope) << c.message;
        }
        // List changes that are passed over leave no console line, unlike an unknown action id,
        // which is reported.
        EXPECT_EQ(r.shown, "") << c.message;
    }
}

// A message with its data named, as Touch Portal sends it: [{"id","value"}...].
json::value named_message(const std::string& action_id,
                          std::initializer_list<std::pair<std::string_view, const char*>> fields) {
    // Stays an empty array when no fields are given; the tests use that for actions without data
    // and for data that is missing. The fields keep the order they are given in, so a case can
    // shuffle them.
    json::array data;
    for (const auto& [id, value] : fields)
        data.push_back(json::object{{"id", json::string_view(id.data(), id.size())}, {"value", value}});
    // The type is fixed to "action"; list changes and notification clicks are written out as JSON
    // text in their tests.
    return json::object{{"actionId", action_id}, {"data", std::move(data)}, {"pluginId", "Vadu_DidedudoZev"},
                        {"type", "action"}};
}

// The actions only the WebSocket carries (code triggers, chat messages, test
// credits, requests the streamer wrote): their data read by its ids, into
// the press and its console lines.
TEST(TouchPortalActions, CodeTriggersChatMessagesAndTestCredits) {
    struct Case {
        json::value message;
        std::string log;
        const char* request;  // compact; "" for no press
    };
    // The ids come from the program's own constants, so the messages built here follow a change of
    // an id. The short names only keep the table readable.
    const std::string_view name = CODE_TRIGGER_NAME_ID, args = CODE_TRIGGER_ARGS_ID;
    const std::string_view platform = SEND_MESSAGE_PLATFORM_ID, text = SEND_MESSAGE_TEXT_ID, as = SEND_MESSAGE_AS_ID;
    const std::string_view raw = RAW_REQUEST_JSON_ID;
    // The console shows what was typed, the request what was made of it: "colour = gold" loses its
    // spaces and "Twitch" becomes "twitch". Missing data differs by field: a code trigger's name
    // becomes "none" and is still pressed, a platform becomes "none" and is rejected, the account
    // falls back to the bot, and a raw request becomes empty text. Empty code trigger arguments
    // give {}, not the "" of a DoAction.
    const Case cases[] = {
        {named_message("didedudozev_code_trigger", {{name, "Confetti"}, {args, "size=big, colour = gold"}}),
         "[Vadu-SB]: Code trigger:\n[Vadu-SB]: Confetti [size=big, colour = gold]\n",
         R"({"args":{"colour":"gold","size":"big"},"id":"Run Code Trigger","request":"ExecuteCodeTrigger","triggerName":"Confetti"})"},
        {named_message("didedudozev_code_trigger", {{args, ""}, {name, "Start Raid Train"}}),
         "[Vadu-SB]: Code trigger:\n[Vadu-SB]: Start Raid Train []\n",
         R"({"args":{},"id":"Run Code Trigger","request":"ExecuteCodeTrigger","triggerName":"Start Raid Train"})"},
        {named_message("didedudozev_code_trigger", {}), "[Vadu-SB]: Code trigger:\n[Vadu-SB]: none []\n",
         R"({"args":{},"id":"Run Code Trigger","request":"ExecuteCodeTrigger","triggerName":"none"})"},
        {named_message("didedudozev_send_message", {{platform, "Twitch"}, {text, "Hydrate! 💧"}, {as, "bot account"}}),
         "[Vadu-SB]: Chat message to Twitch as the bot account:\n[Vadu-SB]: Hydrate! 💧\n",
         R"({"bot":true,"id":"Send Message","internal":false,"message":"Hydrate! 💧","platform":"twitch","request":"SendMessage"})"},
        // In any order of the data.
        {named_message("didedudozev_send_message", {{as, "broadcaster account"}, {text, "gg"}, {platform, "YouTube"}}),
         "[Vadu-SB]: Chat message to YouTube as the broadcaster account:\n[Vadu-SB]: gg\n",
         R"({"bot":false,"id":"Send Message","internal":false,"message":"gg","platform":"youtube","request":"SendMessage"})"},
        {named_message("didedudozev_send_message", {{platform, "Kick"}, {text, "hi"}}),
         "[Vadu-SB]: Chat message to Kick as the bot account:\n[Vadu-SB]: hi\n",
         R"({"bot":true,"id":"Send Message","internal":false,"message":"hi","platform":"kick","request":"SendMessage"})"},
        // An empty message is handed over: the link refuses it and says why in the last-press state.
        {named_message("didedudozev_send_message", {{platform, "Twitch"}, {text, ""}, {as, "bot account"}}),
         "[Vadu-SB]: Chat message to Twitch as the bot account:\n[Vadu-SB]: \n",
         R"({"bot":true,"id":"Send Message","internal":false,"message":"","platform":"twitch","request":"SendMessage"})"},
        // Platforms are the choices exactly.
        {named_message("didedudozev_send_message", {{platform, "twitch"}, {text, "hi"}}),
         "[Vadu-SB]: Unknown chat platform: twitch\n", ""},
        {named_message("didedudozev_send_message", {{text, "hi"}}), "[Vadu-SB]: Unknown chat platform: none\n", ""},
        {named_message("didedudozev_test_credits", {}), "[Vadu-SB]: Request to test credits\n",
         R"({"id":"Test Credits","request":"TestCredits"})"},
        // A request the streamer wrote, as written (under the press's id).
        {named_message("didedudozev_raw_request", {{raw, R"({"request":"GetActiveViewers"})"}}),
         "[Vadu-SB]: Streamer.bot request:\n[Vadu-SB]: {\"request\":\"GetActiveViewers\"}\n",
         R"({"id":"Raw Request","request":"GetActiveViewers"})"},
        {named_message("didedudozev_raw_request", {{raw, R"({"id":1, "request":"GetInfo"})"}}),
         "[Vadu-SB]: Streamer.bot request:\n[Vadu-SB]: {\"id\":1, \"request\":\"GetInfo\"}\n",
         R"({"id":"Raw Request","request":"GetInfo"})"},
        // Any text is handed over: the link refuses what is no request, and says why.
        {named_message("didedudozev_raw_request", {{raw, "GetInfo"}}),
         "[Vadu-SB]: Streamer.bot request:\n[Vadu-SB]: GetInfo\n", R"({"id":"Raw Request"})"},
        {named_message("didedudozev_raw_request", {}), "[Vadu-SB]: Streamer.bot request:\n[Vadu-SB]: \n",
         R"({"id":"Raw Request"})"},
    };
    for (const Case& c : cases) {
        const Read r = read(c.message);
        // An empty expected request stands for no envelope at all. Checking this apart from
        // request_of matters, because that also returns "" for an envelope that is not a press.
        EXPECT_EQ(r.envelope.has_value(), *c.request != '\0') << to_compact(c.message);
        EXPECT_EQ(r.shown, c.log) << to_compact(c.message);
        EXPECT_EQ(request_of(r), c.request) << to_compact(c.message);
    }
}

// "Connect to Streamer.bot now", from its action or from the notification
// that Streamer.bot cannot be reached; other clicks ask nothing.
TEST(TouchPortalActions, ConnectNowFromTheActionOrTheNotification) {
    // The data is empty: the action id alone asks for the connection.
    const Read action = read(named_message("didedudozev_reconnect", {}));
    ASSERT_TRUE(action.envelope && std::holds_alternative<ReconnectNow>(*action.envelope));
    EXPECT_EQ(action.shown, "[Vadu-SB]: Request to connect to Streamer.bot now\n");

    struct Case {
        const char* message;
        bool reconnect;
    };
    // Both ids must match: the right notification with option "ok", the right option on another
    // notification, and an option without a notificationId each ask nothing.
    const Case cases[] = {
        {R"({"type":"notificationOptionClicked","notificationId":"didedudozev.websocket.unreachable","optionId":"try_again"})",
         true},
        {R"({"type":"notificationOptionClicked","notificationId":"didedudozev.websocket.unreachable","optionId":"ok"})",
         false},
        {R"({"type":"notificationOptionClicked","notificationId":"didedudozev.http.unreachable","optionId":"try_again"})",
         false},
        {R"({"type":"notificationOptionClicked","optionId":"try_again"})", false},
    };
    for (const Case& c : cases) {
        // Each click is read in both modes, with a fresh capture and a fresh `said` for each pass,
        // so no text carries over.
        for (bool verbose : {false, true}) {
            const json::value message = parse(c.message);
            std::optional<Envelope> envelope;
            LogCapture console;
            std::vector<std::string> said;
            // Clicks have their own reading function, so the steps of the read helper are repeated
            // here for it.
            envelope = read_notification_click(message, verbose, said);
            EXPECT_EQ(console.raw(), "") << "the reading hands its lines back";
            testing::write_lines(said);
            std::string shown = console.raw();
            // With an envelope, even the verbose dump travels in its lines and the console must
            // still be empty. Without one, the dump has already come back through `said`.
            if (envelope) {
                ASSERT_TRUE(std::holds_alternative<ReconnectNow>(*envelope)) << c.message;
                EXPECT_EQ(shown, "") << "written when the link handles it";
                for (const std::string& line : std::get<ReconnectNow>(*envelope).lines) shown += "[Vadu-SB]: " + line + "\n";
            }
            EXPECT_EQ(envelope.has_value(), c.reconnect) << c.message;
            // The dump is the bare message, not wrapped in {"data": ...} as an action's is, and it
            // is expected for clicks that ask nothing too.
            const std::string dump = verbose ? "[Vadu-SB]: Touch Portal: " + to_indented(message) + "\n" : "";
            EXPECT_EQ(shown, dump + (c.reconnect ? "[Vadu-SB]: Request to connect to Streamer.bot now\n" : ""))
                << c.message << " verbose " << verbose;
        }
    }
}

// The ids ending in _ad must lead to the same request as those without, and picking from the list
// to the same one as typing the name.
TEST(TouchPortalActions, PairsWithAndWithoutAdAndListAndNameBuildTheSameRequest) {
    const std::pair<const char*, const char*> same[] = {
        {"didedudozev_id", "didedudozev_id_ad"},
        {"didedudozev_name", "didedudozev_name_ad"},
        {"didedudozev_list", "didedudozev_list_ad"},
        {"didedudozev_name", "didedudozev_list"},
    };
    for (const auto& [a, b] : same) {
        const std::string ra = request_of(read(action_message(a, {"X", "a=1"})));
        // Without this check two unknown ids would pass as equal, since request_of gives "" for
        // both.
        EXPECT_NE(ra, "") << a;
        EXPECT_EQ(ra, request_of(read(action_message(b, {"X", "a=1"})))) << a << " / " << b;
    }
    // The _ad form shares the console wording too. With a single value the arguments are missing,
    // which shows as empty brackets.
    EXPECT_EQ(read(action_message("didedudozev_list_ad", {"X"})).shown, "[Vadu-SB]: Action from list:\n[Vadu-SB]: X []\n");
}

TEST(TouchPortalActions, MissingOrOddMembers) {
    struct Case {
        json::value message;
        const char* log;
        const char* request;  // compact; "" for no press
    };
    // Action ids match exactly: another case or a trailing space makes them unknown, and the id is
    // shown as received. An id that is absent or not a string reads as "none". For a known id,
    // absent or unusable data does not stop the press: the number 3 and the bare string "x" give
    // the name "none" and empty arguments. Clearing credits ignores its data, and a missing "type"
    // does not matter.
    const Case cases[] = {
        {json::object{{"type", "action"}}, "[Vadu-SB]: Unknown action type: none\n", ""},
        {json::object{}, "[Vadu-SB]: Unknown action type: none\n", ""},
        {action_message("didedudozev_ID", {"X"}), "[Vadu-SB]: Unknown action type: didedudozev_ID\n", ""},
        {action_message("didedudozev_id ", {"X"}), "[Vadu-SB]: Unknown action type: didedudozev_id \n", ""},
        {json::object{{"actionId", 5}}, "[Vadu-SB]: Unknown action type: none\n", ""},
        {json::object{{"actionId", "didedudozev_id"}}, "[Vadu-SB]: Action by id:\n[Vadu-SB]: none []\n",
         R"({"action":{"id":"none"},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {json::object{{"actionId", "didedudozev_name"}, {"data", json::array{json::object{{"value", 3}}, "x"}}},
         "[Vadu-SB]: Action by name:\n[Vadu-SB]: none []\n",
         R"({"action":{"name":"none"},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {json::object{{"actionId", "didedudozev_clearCredits"}, {"data", json::array{json::object{{"value", "zz"}}}}},
         "[Vadu-SB]: Request to clear credits\n", R"({"args":{},"id":"Clear Credits","request":"ClearCredits"})"},
    };
    // The envelope, the console text and the request are checked separately, so a failure shows
    // which of the three changed.
    for (const auto& c : cases) {
        const Read r = read(c.message);
        EXPECT_EQ(r.envelope.has_value(), *c.request != '\0') << to_compact(c.message);
        EXPECT_EQ(r.shown, c.log) << to_compact(c.message);
        EXPECT_EQ(request_of(r), c.request) << to_compact(c.message);
    }
}

// In verbose mode the message is shown inside the envelope it once came in,
// {"data": <message>, "type": "trigger action"}; for nothing it is shown at once.
TEST(TouchPortalActions, VerboseDumpsTheMessage) {
    struct Case {
        json::value message;
        std::vector<std::string> dumps;  // "Received..." / "Triggering action: " lines before the rest
        std::string rest;
    };
    // A chosen group has no console line of its own, so in verbose mode its dump is all that is
    // shown.
    const json::value chosen = parse(R"({"type":"listChange","pluginId":"Vadu_DidedudoZev","actionId":"didedudozev_group",)"
                                     R"("listId":"didedudozev_group_group","instanceId":"b1","value":"Scenes"})");
    // Action messages are dumped twice, under two headings, whether or not the action id is known.
    // A list change is dumped once, as it triggers no action.
    const Case cases[] = {
        {action_message("didedudozev_name", {"N"}), {"Received message from Touch Portal: ", "Triggering action: "},
         "[Vadu-SB]: Action by name:\n[Vadu-SB]: N []\n"},
        {action_message("nope", {"N"}), {"Received message from Touch Portal: ", "Triggering action: "},
         "[Vadu-SB]: Unknown action type: nope\n"},
        {action_message("didedudozev_test_credits", {}), {"Received message from Touch Portal: ", "Triggering action: "},
         "[Vadu-SB]: Request to test credits\n"},
        {chosen, {"Received message from Touch Portal: "}, ""},
    };
    for (const Case& c : cases) {
        // Both headings are followed by this same text, so it is built once for each case.
        const std::string dump = to_indented(json::object{{"data", c.message}, {"type", "trigger action"}});
        std::string expected;
        // Each heading and its dump form one console line with one prefix, although the indented
        // JSON spans several rows.
        for (const std::string& d : c.dumps) expected += "[Vadu-SB]: " + d + dump + "\n";
        EXPECT_EQ(read(c.message, true).shown, expected + c.rest) << to_compact(c.message);
    }
}

// The plug-in's own actions: the sample moment carries its choice as it
// stands (the link knows the samples), the reset its line; verbose, the dumps first.
TEST(TouchPortalActions, SampleMomentAndResetOfTheTotals) {
    // The choice is found by the id of its data. Outside verbose mode a sample moment brings no
    // console line from the reading, hence the empty text below.
    const Read sample = read(named_message("didedudozev_sample_moment", {{"didedudozev_sample_moment_kind", "Gift bomb"}}));
    ASSERT_TRUE(sample.envelope && std::holds_alternative<SampleMoment>(*sample.envelope));
    EXPECT_EQ(std::get<SampleMoment>(*sample.envelope).choice, "Gift bomb");
    EXPECT_EQ(sample.shown, "");
    // A missing choice still gives an envelope, with "none" as the choice; the reading does not
    // reject it.
    const Read missing = read(named_message("didedudozev_sample_moment", {}));
    ASSERT_TRUE(missing.envelope && std::holds_alternative<SampleMoment>(*missing.envelope));
    EXPECT_EQ(std::get<SampleMoment>(*missing.envelope).choice, "none");

    // Kept in a variable because the same message is read twice, plainly and in verbose mode.
    const json::value reset_message = named_message("didedudozev_session_reset", {});
    const Read reset = read(reset_message);
    ASSERT_TRUE(reset.envelope && std::holds_alternative<ResetSessionTotals>(*reset.envelope));
    EXPECT_EQ(reset.shown, "[Vadu-SB]: Request to reset this stream's totals\n");
    const Read verbose = read(reset_message, true);
    // Only the start and the end are compared: the dump must come first and the action's own line
    // last. The exact text of the dumps is covered by VerboseDumpsTheMessage.
    EXPECT_TRUE(verbose.shown.starts_with("[Vadu-SB]: Received message from Touch Portal: ")) << verbose.shown;
    EXPECT_TRUE(verbose.shown.ends_with("[Vadu-SB]: Request to reset this stream's totals\n")) << verbose.shown;
}

// Verbose mode puts one more line in front and leaves the other two as they are. The dump names
// only the message's type and shows no setting's value. It is a single element with line breaks
// inside, so the list has three entries, not five.
TEST(TouchPortalActions, NewSettingsLines) {
    EXPECT_EQ(new_settings_lines(false),
              (std::vector<std::string>{"New configuration received!", "Restarting Streamer.Bot client..."}));
    EXPECT_EQ(new_settings_lines(true),
              (std::vector<std::string>{"Received message from Touch Portal: {\n  \"type\": \"settings\"\n}",
                                        "New configuration received!", "Restarting Streamer.Bot client..."}));
}

}  // namespace
}  // namespace dz
