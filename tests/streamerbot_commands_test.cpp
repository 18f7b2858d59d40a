// The requests a press becomes: the action request and the HTTP exchange.

#include "streamerbot/protocol/commands.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
#include "touch_portal/actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace dz {
namespace {

json::value parse(const std::string& text) { return testing::parse_or_fail(text); }

TEST(StreamerbotCommands, ActionIdsAndStateId) {
    EXPECT_EQ(CONNECTION_STATE_ID, "didedudozev_connected");
    const std::set<std::string_view> ids(ACTION_IDS.begin(), ACTION_IDS.end());
    EXPECT_EQ(ids, (std::set<std::string_view>{"didedudozev_id", "didedudozev_id_ad", "didedudozev_name",
                                               "didedudozev_name_ad", "didedudozev_list", "didedudozev_list_ad",
                                               "didedudozev_clearCredits", "didedudozev_group",
                                               "didedudozev_code_trigger", "didedudozev_send_message",
                                               "didedudozev_test_credits", "didedudozev_reconnect"}));
}

// A press read from Touch Portal becomes Streamer.bot's request: DoAction
// naming the action by id or by name, with its arguments as text, or ClearCredits.
TEST(StreamerbotCommands, ActionRequestFromAPress) {
    struct Case {
        ActionPress press;
        const char* request;
    };
    const Case cases[] = {
        {{ActionPress::Kind::run_action, "id", "a0ff", "user=Alice, amount=5", {"Action by id:"}, "", "", true, ""},
         R"({"action":{"id":"a0ff"},"args":"user=Alice, amount=5","id":"Trigger Action","request":"DoAction"})"},
        {{ActionPress::Kind::run_action, "name", "Say \"hi\"", "", {}, "", "", true, ""},
         R"({"action":{"name":"Say \"hi\""},"args":"","id":"Trigger Action","request":"DoAction"})"},
        {{ActionPress::Kind::clear_credits, "", "", "", {"Request to clear credits"}, "", "", true, ""},
         R"({"id":"Clear Credits","request":"ClearCredits"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_compact(action_request(c.press)), c.request) << c.request;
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
        {json::object{{"my,arg", "12"}}, R"({"my,arg":"12"})"},  // read already (a slider's): left as it is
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
