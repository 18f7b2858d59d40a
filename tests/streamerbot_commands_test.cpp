// What the Streamer.bot link does with each envelope from Touch Portal: the
// command chosen, its log lines, the action request and the HTTP exchange.

#include "streamerbot/protocol/commands.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/link/link_lifecycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace dz {
namespace {

using sbtest::ConsoleCapture;
using sbtest::fixture;

json::value parse(const std::string& text) { return testing::parse_or_fail(text); }

// A Touch Portal action message with `action_id` and the given data values.
json::value action_message(const std::string& action_id, std::initializer_list<const char*> values) {
    json::array data;
    for (const char* v : values) data.push_back(json::object{{"id", "x"}, {"value", v}});
    return json::object{{"actionId", action_id}, {"data", std::move(data)}, {"pluginId", "Vadu_DidedudoZev"},
                        {"type", "action"}};
}

TEST(StreamerbotCommands, ActionIdsAndStateId) {
    EXPECT_EQ(CONNECTION_STATE_ID, "didedudozev_connected");
    const std::set<std::string_view> ids(ACTION_IDS.begin(), ACTION_IDS.end());
    EXPECT_EQ(ids, (std::set<std::string_view>{"didedudozev_id", "didedudozev_id_ad", "didedudozev_name",
                                               "didedudozev_name_ad", "didedudozev_list", "didedudozev_list_ad",
                                               "didedudozev_clearCredits", "didedudozev_group"}));
}

TEST(StreamerbotCommands, EveryActionIdFromTheFixtures) {
    struct Case {
        const char* fixture;
        const char* log;
        const char* request;
    };
    const Case cases[] = {
        {"touch_portal/action-by-id.json",
         "[Vadu-SB]: Action by id:\n[Vadu-SB]: a0ff1234-0000-4000-8000-00000000beef [user=Alice, amount=5]\n",
         R"({"action":{"id":"a0ff1234-0000-4000-8000-00000000beef"},"args":"user=Alice, amount=5","id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/action-by-name.json", "[Vadu-SB]: Action by name:\n[Vadu-SB]: Start Raid Alert []\n",
         R"({"action":{"name":"Start Raid Alert"},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/action-from-list.json", "[Vadu-SB]: Action from list:\n[Vadu-SB]: Scene: BRB [mode=fade]\n",
         R"({"action":{"name":"Scene: BRB"},"args":"mode=fade","id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/action-clear-credits.json", "[Vadu-SB]: Request to clear credits\n",
         R"({"id":"Clear Credits","request":"ClearCredits"})"},
        {"touch_portal/down.json", "[Vadu-SB]: Action by name:\n[Vadu-SB]: Start Raid Alert []\n",
         R"({"action":{"name":"Start Raid Alert"},"args":"holdState=down","id":"Trigger Action","request":"DoAction"})"},
        {"touch_portal/up.json", "[Vadu-SB]: Action by name:\n[Vadu-SB]: Start Raid Alert []\n",
         R"({"action":{"name":"Start Raid Alert"},"args":"holdState=up","id":"Trigger Action","request":"DoAction"})"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        EnvelopeCommand cmd = read_touch_portal_envelope(make_action_envelope(parse(fixture(c.fixture))), false);
        EXPECT_EQ(cmd.kind, EnvelopeCommand::Kind::trigger) << c.fixture;
        EXPECT_EQ(to_compact(cmd.request), c.request) << c.fixture;
        EXPECT_EQ(console.raw(), c.log) << c.fixture;
    }
}

// A button's On Hold tab sends "down" and "up": the action runs for each,
// told which by holdState; a plain press carries none. The console lines are
// those of any press.
TEST(StreamerbotCommands, HeldButtonsRunTheActionOnDownAndUp) {
    struct Case {
        const char* type;
        const char* args;
        const char* converted;  // the arguments as the HTTP request carries them
    };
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
        message.as_object()["type"] = c.type;
        ConsoleCapture console;
        EnvelopeCommand cmd = read_touch_portal_envelope(make_action_envelope(std::move(message)), false);
        ASSERT_EQ(cmd.kind, EnvelopeCommand::Kind::trigger) << c.type;
        EXPECT_EQ(console.raw(), "[Vadu-SB]: Action from list:\n[Vadu-SB]: Scene: BRB [" + std::string(c.args) + "]\n")
            << c.type;
        const HttpTrigger trigger = http_trigger_for(std::move(cmd.request));
        EXPECT_EQ(to_compact(member(parse(trigger.body), "args")), c.converted) << c.type << " " << c.args;
    }
}

// "Run action from a group": the group, the action, the arguments. Picking
// a group in a button asks for that group's actions for that button only.
TEST(StreamerbotCommands, ActionsPickedByGroup) {
    ConsoleCapture console;
    EnvelopeCommand press = read_touch_portal_envelope(
        make_action_envelope(action_message("didedudozev_group", {"Scenes", "Be Right Back", "mode=fade"})), false);
    ASSERT_EQ(press.kind, EnvelopeCommand::Kind::trigger);
    EXPECT_EQ(to_compact(press.request),
              R"({"action":{"name":"Be Right Back"},"args":"mode=fade","id":"Trigger Action","request":"DoAction"})");
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Action from group:\n[Vadu-SB]: Be Right Back [mode=fade]\n");

    struct Case {
        std::string message;
        bool chosen;
    };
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
        ConsoleCapture quiet;
        EnvelopeCommand cmd = read_touch_portal_envelope(make_action_envelope(parse(c.message)), false);
        EXPECT_EQ(cmd.kind, c.chosen ? EnvelopeCommand::Kind::group_chosen : EnvelopeCommand::Kind::nothing)
            << c.message;
        if (c.chosen) {
            EXPECT_EQ(cmd.instance, "b7-01");
            EXPECT_EQ(cmd.group, "Scenes");
        }
        EXPECT_EQ(quiet.raw(), "") << c.message;
    }
}

TEST(StreamerbotCommands, PairsWithAndWithoutAdAndListAndNameBuildTheSameRequest) {
    const std::pair<const char*, const char*> same[] = {
        {"didedudozev_id", "didedudozev_id_ad"},
        {"didedudozev_name", "didedudozev_name_ad"},
        {"didedudozev_list", "didedudozev_list_ad"},
        {"didedudozev_name", "didedudozev_list"},
    };
    for (const auto& [a, b] : same) {
        ConsoleCapture console;
        auto ra = read_touch_portal_envelope(make_action_envelope(action_message(a, {"X", "a=1"})), false);
        auto rb = read_touch_portal_envelope(make_action_envelope(action_message(b, {"X", "a=1"})), false);
        EXPECT_EQ(ra.kind, EnvelopeCommand::Kind::trigger);
        EXPECT_EQ(to_compact(ra.request), to_compact(rb.request)) << a << " / " << b;
    }
    ConsoleCapture console;
    read_touch_portal_envelope(make_action_envelope(action_message("didedudozev_list_ad", {"X"})), false);
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Action from list:\n[Vadu-SB]: X []\n");
}

TEST(StreamerbotCommands, MissingOrOddMembers) {
    struct Case {
        json::value message;
        EnvelopeCommand::Kind kind;
        const char* log;
        const char* request;  // compact, for a trigger
    };
    const Case cases[] = {
        {json::object{{"type", "action"}}, EnvelopeCommand::Kind::nothing, "[Vadu-SB]: Unknown action type: none\n", ""},
        {action_message("didedudozev_ID", {"X"}), EnvelopeCommand::Kind::nothing,
         "[Vadu-SB]: Unknown action type: didedudozev_ID\n", ""},
        {action_message("didedudozev_id ", {"X"}), EnvelopeCommand::Kind::nothing,
         "[Vadu-SB]: Unknown action type: didedudozev_id \n", ""},
        {json::object{{"actionId", 5}}, EnvelopeCommand::Kind::nothing, "[Vadu-SB]: Unknown action type: none\n", ""},
        {json::object{{"actionId", "didedudozev_id"}}, EnvelopeCommand::Kind::trigger,
         "[Vadu-SB]: Action by id:\n[Vadu-SB]: none []\n",
         R"({"action":{"id":"none"},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {json::object{{"actionId", "didedudozev_name"}, {"data", json::array{json::object{{"value", 3}}, "x"}}},
         EnvelopeCommand::Kind::trigger, "[Vadu-SB]: Action by name:\n[Vadu-SB]: none []\n",
         R"({"action":{"name":"none"},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {json::object{{"actionId", "didedudozev_clearCredits"}, {"data", json::array{json::object{{"value", "zz"}}}}},
         EnvelopeCommand::Kind::trigger, "[Vadu-SB]: Request to clear credits\n",
         R"({"id":"Clear Credits","request":"ClearCredits"})"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        EnvelopeCommand cmd = read_touch_portal_envelope(make_action_envelope(c.message), false);
        EXPECT_EQ(cmd.kind, c.kind) << to_compact(c.message);
        EXPECT_EQ(console.raw(), c.log) << to_compact(c.message);
        if (c.kind == EnvelopeCommand::Kind::trigger) {
            EXPECT_EQ(to_compact(cmd.request), c.request);
        }
    }
    // An action envelope without "data" at all.
    ConsoleCapture console;
    EXPECT_EQ(read_touch_portal_envelope(json::object{{"type", "trigger action"}}, false).kind,
              EnvelopeCommand::Kind::nothing);
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Unknown action type: none\n");
}

TEST(StreamerbotCommands, SettingsNotificationAsksForARestart) {
    ConsoleCapture console;
    EnvelopeCommand cmd = read_touch_portal_envelope(make_settings_notification(), false);
    EXPECT_EQ(cmd.kind, EnvelopeCommand::Kind::restart);
    EXPECT_EQ(console.raw(), "[Vadu-SB]: New configuration received!\n[Vadu-SB]: Restarting Streamer.Bot client...\n");
}

TEST(StreamerbotCommands, UnknownEnvelopeTypesAreLoggedWhole) {
    for (json::value envelope : {json::value(json::object{{"type", "TRIGGER ACTION"}}),
                                 json::value(json::object{{"data", json::object{{"b", 1}}}}), json::value(7)}) {
        ConsoleCapture console;
        EXPECT_EQ(read_touch_portal_envelope(envelope, false).kind, EnvelopeCommand::Kind::nothing);
        EXPECT_EQ(console.raw(), "[Vadu-SB]: Unkown Touch Portal message type: " + to_indented(envelope) + "\n");
    }
}

TEST(StreamerbotCommands, VerboseDumpsTheEnvelope) {
    ConsoleCapture console;
    json::value envelope = make_action_envelope(action_message("didedudozev_name", {"N"}));
    read_touch_portal_envelope(envelope, true);
    const std::string dump = to_indented(envelope);
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Received message from Touch Portal: " + dump + "\n[Vadu-SB]: Triggering action: " +
                                 dump + "\n[Vadu-SB]: Action by name:\n[Vadu-SB]: N []\n");
}

TEST(StreamerbotCommands, ArgumentConversion) {
    struct Case {
        json::value args;
        const char* converted;
    };
    const Case cases[] = {
        {"a=1,b=2", R"({"a":"1","b":"2"})"},
        {"  a = 1 ,  b=2=3 ", R"({"a":"1","b":"2=3"})"},
        {"hello", R"({})"},
        {"a=1,a=2", R"({"a":"2"})"},
        {"=x", R"({"":"x"})"},
        {"B=1,a=2", R"({"B":"1","a":"2"})"},
        {"", R"("")"},
        {",,,", R"({})"},
        {"\u00a0k\u3000=\u2003v\u00a0", R"({"k":"v"})"},  // Unicode white space is trimmed too
        {"n=12", R"({"n":"12"})"},                         // values stay strings
        {json::value(nullptr), R"({})"},
        {json::value(5), R"({})"},
    };
    for (const auto& c : cases) {
        json::value out = convert_action_args(json::object{{"args", c.args}, {"id", "Trigger Action"}});
        EXPECT_EQ(to_compact(out.at("args")), c.converted) << to_compact(c.args);
        EXPECT_EQ(out.at("id"), "Trigger Action");
    }
    // No "args" at all gives the empty object.
    EXPECT_EQ(to_compact(convert_action_args(json::object{{"id", "Clear Credits"}})), R"({"args":{},"id":"Clear Credits"})");
}

TEST(StreamerbotCommands, HttpExchanges) {
    struct Case {
        const char* request;
        const char* method;
        const char* target;
        const char* body;
    };
    const Case cases[] = {
        {R"({"action":{"id":"i"},"args":"b=1, a=2","id":"Trigger Action","request":"DoAction"})", "POST", "/DoAction",
         R"({"action":{"id":"i"},"args":{"a":"2","b":"1"},"id":"Trigger Action","request":"DoAction"})"},
        {R"({"request":"DoAction","id":"Trigger Action","args":"","action":{"name":"n"}})", "POST", "/DoAction",
         R"({"action":{"name":"n"},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {R"({"id":"Clear Credits","request":"ClearCredits"})", "GET", "/ClearCredits", ""},
    };
    for (const auto& c : cases) {
        HttpTrigger t = http_trigger_for(parse(c.request));
        EXPECT_EQ(t.method, c.method);
        EXPECT_EQ(t.target, c.target);
        EXPECT_EQ(t.body, c.body);
    }
}

}  // namespace
}  // namespace dz
