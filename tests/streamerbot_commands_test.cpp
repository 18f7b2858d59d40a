// The requests a press becomes, one row per kind: the WebSocket text, the
// HTTP exchange (or none), the id, and what refuses it.

#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
#include "touch_portal/actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace dz {
namespace {

using Kind = ActionPress::Kind;

json::value parse(const std::string& text) { return testing::parse_or_fail(text); }

ActionPress press_of(Kind kind, std::string action, std::string args) {
    ActionPress press;
    press.kind = kind;
    press.action = std::move(action);
    press.args = std::move(args);
    return press;
}

ActionPress slider(std::string action, std::string args) {
    ActionPress press = press_of(Kind::slider, std::move(action), std::move(args));
    press.slider = press.action + "|" + press.args.substr(0, press.args.rfind('='));
    return press;
}

ActionPress chat(std::string platform, std::string message, bool as_bot) {
    ActionPress press = press_of(Kind::send_message, "", "");
    press.platform = std::move(platform);
    press.message = std::move(message);
    press.as_bot = as_bot;
    return press;
}

// "Send a Streamer.bot request" with `json` as its text.
ActionPress raw(std::string json) {
    ActionPress press = press_of(Kind::raw_request, "", "");
    press.message = std::move(json);
    return press;
}

TEST(StreamerbotCommands, ActionIdsAndStateId) {
    EXPECT_EQ(CONNECTION_STATE_ID, "didedudozev_connected");
    const std::set<std::string_view> ids(ACTION_IDS.begin(), ACTION_IDS.end());
    EXPECT_EQ(ids, (std::set<std::string_view>{"didedudozev_id", "didedudozev_id_ad", "didedudozev_name",
                                               "didedudozev_name_ad", "didedudozev_list", "didedudozev_list_ad",
                                               "didedudozev_clearCredits", "didedudozev_group",
                                               "didedudozev_code_trigger", "didedudozev_send_message",
                                               "didedudozev_test_credits", "didedudozev_reconnect",
                                               "didedudozev_raw_request", "didedudozev_sample_moment",
                                               "didedudozev_session_reset"}));
}

// Every kind of press as it goes out: over the WebSocket as press 17, over
// HTTP as its form there (the same text under the id without its number),
// or not at all.
TEST(StreamerbotCommands, EveryKindAsItGoesOut) {
    struct Case {
        ActionPress press;
        const char* websocket;
        std::optional<HttpTrigger> http;
        const char* id_base;
    };
    const Case cases[] = {
        {press_of(Kind::action_by_id, "a0ff", "user=Alice, amount=5"),
         R"({"action":{"id":"a0ff"},"args":{"amount":"5","user":"Alice"},"id":"Trigger Action 17","request":"DoAction"})",
         HttpTrigger{"POST", "/DoAction",
                     R"({"action":{"id":"a0ff"},"args":{"amount":"5","user":"Alice"},"id":"Trigger Action","request":"DoAction"})"},
         "Trigger Action "},
        // No arguments: the empty text, as it stands.
        {press_of(Kind::action_by_name, "Say \"hi\"", ""),
         R"({"action":{"name":"Say \"hi\""},"args":"","id":"Trigger Action 17","request":"DoAction"})",
         HttpTrigger{"POST", "/DoAction",
                     R"({"action":{"name":"Say \"hi\""},"args":"","id":"Trigger Action","request":"DoAction"})"},
         "Trigger Action "},
        {press_of(Kind::action_by_name, "Scène\\1\t", "b=1, a=2,holdState=down"),
         R"({"action":{"name":"Scène\\1\t"},"args":{"a":"2","b":"1","holdState":"down"},"id":"Trigger Action 17","request":"DoAction"})",
         HttpTrigger{"POST", "/DoAction",
                     R"({"action":{"name":"Scène\\1\t"},"args":{"a":"2","b":"1","holdState":"down"},"id":"Trigger Action","request":"DoAction"})"},
         "Trigger Action "},
        // A slider's argument name is one name, whatever it holds.
        {slider("Music volume", "my,arg=40"),
         R"({"action":{"name":"Music volume"},"args":{"my,arg":"40"},"id":"Trigger Action 17","request":"DoAction"})",
         HttpTrigger{"POST", "/DoAction",
                     R"({"action":{"name":"Music volume"},"args":{"my,arg":"40"},"id":"Trigger Action","request":"DoAction"})"},
         "Trigger Action "},
        {press_of(Kind::clear_credits, "", ""), R"({"args":{},"id":"Clear Credits 17","request":"ClearCredits"})",
         HttpTrigger{"GET", "/ClearCredits", ""}, "Clear Credits "},
        {press_of(Kind::run_code_trigger, "Start Raid Train", "raider=Ann, viewers = 12"),
         R"({"args":{"raider":"Ann","viewers":"12"},"id":"Run Code Trigger 17","request":"ExecuteCodeTrigger","triggerName":"Start Raid Train"})",
         std::nullopt, "Run Code Trigger "},
        // No arguments, or none that read as one, still give an object.
        {press_of(Kind::run_code_trigger, "Confetti", ""),
         R"({"args":{},"id":"Run Code Trigger 17","request":"ExecuteCodeTrigger","triggerName":"Confetti"})",
         std::nullopt, "Run Code Trigger "},
        {press_of(Kind::run_code_trigger, "Confetti", "loud"),
         R"({"args":{},"id":"Run Code Trigger 17","request":"ExecuteCodeTrigger","triggerName":"Confetti"})",
         std::nullopt, "Run Code Trigger "},
        {press_of(Kind::run_code_trigger, "Écran \"titre\"", "holdState=down"),
         R"({"args":{"holdState":"down"},"id":"Run Code Trigger 17","request":"ExecuteCodeTrigger","triggerName":"Écran \"titre\""})",
         std::nullopt, "Run Code Trigger "},
        {chat("twitch", "Hydrate! 💧", true),
         R"({"bot":true,"id":"Send Message 17","internal":false,"message":"Hydrate! 💧","platform":"twitch","request":"SendMessage"})",
         std::nullopt, "Send Message "},
        {chat("kick", "say \"hi\"\nnow\x01", false),
         R"({"bot":false,"id":"Send Message 17","internal":false,"message":"say \"hi\"\nnow\u0001","platform":"kick","request":"SendMessage"})",
         std::nullopt, "Send Message "},
        {press_of(Kind::test_credits, "", ""), R"({"id":"Test Credits 17","request":"TestCredits"})", std::nullopt,
         "Test Credits "},
        // A request the streamer wrote goes as written, under the press's id.
        {raw(R"({"request":"GetActiveViewers"})"), R"({"id":"Raw Request 17","request":"GetActiveViewers"})",
         std::nullopt, "Raw Request "},
        // Its own id replaced (a text, a number), keys in byte order at every
        // level, numbers and white space as the program's writer writes them.
        {raw(" {\"request\":\"GetGlobal\", \"variable\":\"deaths\",\"persisted\":true,\"id\":\"mine\",\n"
             "  \"list\":[1E2,{\"b\":1.50,\"a\":null}],\"é\":\"\\u00e9\"} "),
         R"({"id":"Raw Request 17","list":[100.0,{"a":null,"b":1.5}],"persisted":true,"request":"GetGlobal","variable":"deaths","é":"é"})",
         std::nullopt, "Raw Request "},
        {raw(R"({"id":5,"request":"GetInfo"})"), R"({"id":"Raw Request 17","request":"GetInfo"})", std::nullopt,
         "Raw Request "},
        // One refused is never sent; its text is the id alone.
        {raw("[1]"), R"({"id":"Raw Request 17"})", std::nullopt, "Raw Request "},
        {raw(R"({"request":"Subscribe","events":{}})"), R"({"id":"Raw Request 17"})", std::nullopt, "Raw Request "},
    };
    for (const Case& c : cases) {
        const PressKind& kind = press_kind(c.press.kind);
        EXPECT_EQ(kind.kind, c.press.kind) << c.websocket;
        EXPECT_EQ(kind.id_base, c.id_base) << c.websocket;
        const std::string id = press_id(kind, 17);
        EXPECT_EQ(websocket_text(kind, c.press, id, {}), c.websocket);
        EXPECT_EQ(http_trigger(kind, c.press, {}), c.http) << c.websocket;
        // The text Streamer.bot gets is the program's JSON, written as its own writer writes a value.
        EXPECT_EQ(to_compact(parse(c.websocket)), c.websocket);
    }
}

// What every row promises, whatever its kind: its id is read back as a
// press's, its text is one JSON object under that id naming its request, and
// an HTTP body is that text under the id without its number.
TEST(StreamerbotCommands, EveryRowKeepsItsPromises) {
    std::set<int> kinds;
    for (const PressKind& kind : PRESS_KINDS) {
        EXPECT_TRUE(kinds.insert(static_cast<int>(kind.kind)).second) << kind.request << ": one row per kind";
        EXPECT_EQ(&press_kind(kind.kind), &kind) << kind.request;
        ASSERT_TRUE(kind.id_base.ends_with(' ') && kind.id_base.size() > 1) << kind.request;
        const std::string id = press_id(kind, 9);
        EXPECT_EQ(id, std::string(kind.id_base) + "9");
        EXPECT_TRUE(is_press_id(id)) << id;
        EXPECT_FALSE(is_press_id(kind.id_base)) << kind.id_base;

        const ActionPress press = press_of(kind.kind, "Intro", "a=1");
        const std::string text = websocket_text(kind, press, id, {});
        const json::value request = parse(text);
        ASSERT_TRUE(request.is_object()) << text;
        EXPECT_EQ(string_or(member(request, "id"), ""), id) << text;
        if (!kind.request.empty()) {
            EXPECT_EQ(string_or(member(request, "request"), ""), kind.request) << text;
        }
        EXPECT_EQ(to_compact(request), text) << "keys in byte order, as the program's writer puts them";

        const std::optional<HttpTrigger> trigger = http_trigger(kind, press, {});
        EXPECT_EQ(trigger.has_value(), !kind.http.method.empty()) << text;
        if (!trigger || trigger->body.empty()) continue;
        json::value body = parse(trigger->body);
        EXPECT_EQ(string_or(member(body, "id"), ""), kind.id_base.substr(0, kind.id_base.size() - 1));
        body.as_object()["id"] = json::string(id);
        EXPECT_EQ(to_compact(body), text);
    }
}

// What turns a press away before it is sent: its kind's own check whichever
// way it would go, else the HTTP server having no form of it while the
// WebSocket is not ready.
TEST(StreamerbotCommands, WhatRefusesAPress) {
    const std::string websocket_only(WEBSOCKET_ONLY_REFUSAL);
    EXPECT_EQ(websocket_only,
              "not sent: it goes over the WebSocket only (Streamer.bot's HTTP Server has no such request), and the "
              "WebSocket is not connected");
    const std::string empty = "not sent: the chat message is empty";
    struct Case {
        ActionPress press;
        std::string ready;      // the refusal while the WebSocket is ready
        std::string not_ready;  // and while it is not
    };
    const Case cases[] = {
        {press_of(Kind::action_by_name, "A", ""), "", ""},
        {press_of(Kind::action_by_id, "a0ff", ""), "", ""},
        {slider("Volume", "value=3"), "", ""},
        {press_of(Kind::clear_credits, "", ""), "", ""},
        {press_of(Kind::run_code_trigger, "Confetti", ""), "", websocket_only},
        {press_of(Kind::test_credits, "", ""), "", websocket_only},
        {chat("twitch", "gg", true), "", websocket_only},
        {chat("twitch", "", true), empty, empty},
        {chat("youtube", " \u00a0\u3000\t", false), empty, empty},  // Unicode white space only
    };
    for (const Case& c : cases) {
        const PressKind& kind = press_kind(c.press.kind);
        EXPECT_EQ(press_refusal(kind, c.press, true), c.ready) << kind.request << " " << c.press.message;
        EXPECT_EQ(press_refusal(kind, c.press, false), c.not_ready) << kind.request << " " << c.press.message;
    }
}

// A request the streamer wrote goes only as a JSON object with a "request"
// text, and never as one of the link's own (whatever its letter case): the
// reason says which, whichever way it would go.
TEST(StreamerbotCommands, WhatRefusesARequestTheStreamerWrote) {
    const std::string websocket_only(WEBSOCKET_ONLY_REFUSAL);
    const std::string empty = "not sent: the request is empty";
    const std::string not_object = "not sent: the request is not a JSON object";
    const std::string no_request = "not sent: the request has no \"request\" text naming what Streamer.bot is to do, "
                                   "as in {\"request\":\"GetActiveViewers\"}";
    const auto link_own = [](const char* request) {
        return "not sent: a button may not send \"" + std::string(request) +
               "\": it would break the plug-in's own link with Streamer.bot";
    };
    struct Case {
        std::string text;
        std::string refusal;  // while the WebSocket is ready; and while it is not, if empty
    };
    const Case cases[] = {
        {R"({"request":"GetActiveViewers"})", ""},
        {R"({"request":"GetBroadcaster","id":"Broadcaster Request"})", ""},  // its id is replaced
        {"", empty},
        {" \t\n\u00a0", empty},
        {"GetActiveViewers", "not sent: the request is not JSON: syntax error at line 1 column 1"},
        {R"({"request":"GetActiveViewers")", "not sent: the request is not JSON: EOF while parsing an object at line 1 column 29"},
        {R"({"request":"A"} {"request":"B"})", "not sent: the request is not JSON: trailing characters at line 1 column 17"},
        {R"(["GetActiveViewers"])", not_object},
        {R"("GetActiveViewers")", not_object},
        {"null", not_object},
        {"{}", no_request},
        {R"({"Request":"GetActiveViewers"})", no_request},
        {R"({"request":7})", no_request},
        {R"({"request":{"name":"GetInfo"}})", no_request},
        {R"({"request":" "})", no_request},
        {R"({"request":"Authenticate","authentication":"x"})", link_own("Authenticate")},
        {R"({"request":"Subscribe","events":{"Twitch":["Follow"]}})", link_own("Subscribe")},
        {R"({"request":"UnSubscribe","events":{"Twitch":["ChatMessage"]}})", link_own("UnSubscribe")},
        {R"({"request":"unsubscribe"})", link_own("UnSubscribe")},
        {R"({"request":" SUBSCRIBE "})", link_own("Subscribe")},
    };
    const PressKind& kind = press_kind(Kind::raw_request);
    for (const Case& c : cases) {
        EXPECT_EQ(press_refusal(kind, raw(c.text), true), c.refusal) << c.text;
        EXPECT_EQ(press_refusal(kind, raw(c.text), false), c.refusal.empty() ? websocket_only : c.refusal) << c.text;
    }
}

// What each press asks Streamer.bot for: its kind's request, or the one the
// streamer wrote.
TEST(StreamerbotCommands, WhatEachPressAsksFor) {
    struct Case {
        ActionPress press;
        std::string request;
    };
    const Case cases[] = {
        {press_of(Kind::action_by_name, "A", ""), "DoAction"},
        {press_of(Kind::clear_credits, "", ""), "ClearCredits"},
        {chat("twitch", "gg", true), "SendMessage"},
        {raw(R"({"request":"GetActiveViewers"})"), "GetActiveViewers"},
        {raw(R"({"request":"Subscribe"})"), "Subscribe"},
        {raw(R"({"request":7})"), ""},
        {raw("GetActiveViewers"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(press_request(press_kind(c.press.kind), c.press), c.request) << c.press.message;
}

TEST(StreamerbotCommands, ArgumentConversion) {
    struct Case {
        const char* args;
        const char* converted;
        const char* as_object;  // where the arguments are always an object (a code trigger's)
    };
    const Case cases[] = {
        {"a=1,b=2", R"({"a":"1","b":"2"})", R"({"a":"1","b":"2"})"},
        {"  a = 1 ,  b=2=3 ", R"({"a":"1","b":"2=3"})", R"({"a":"1","b":"2=3"})"},
        {"hello", R"({})", R"({})"},
        {"a=1,a=2", R"({"a":"2"})", R"({"a":"2"})"},
        {"b=1,a=2,b=3,a=4,c=", R"({"a":"4","b":"3","c":""})", R"({"a":"4","b":"3","c":""})"},
        {"=x", R"({"":"x"})", R"({"":"x"})"},
        {"B=1,a=2", R"({"B":"1","a":"2"})", R"({"B":"1","a":"2"})"},
        {"é=1,z=2", R"({"z":"2","é":"1"})", R"({"z":"2","é":"1"})"},  // byte order: UTF-8 after ASCII
        {"", R"("")", R"({})"},
        {",,,", R"({})", R"({})"},
        {"\u00a0k\u3000=\u2003v\u00a0", R"({"k":"v"})", R"({"k":"v"})"},  // Unicode white space is trimmed too
        {"n=12", R"({"n":"12"})", R"({"n":"12"})"},                         // values stay strings
        // Escaped as the program's writer escapes a string; DEL is no control character.
        {"q=\"x\\y\",\x7f=\x01", R"({"q":"\"x\\y\"",")" "\x7f" R"(":"\u0001"})",
         R"({"q":"\"x\\y\"",")" "\x7f" R"(":"\u0001"})"},
    };
    for (const auto& c : cases) {
        std::string out = "[";  // appended to what is written already
        append_arguments(out, c.args);
        EXPECT_EQ(out.substr(0, 1), "[") << c.args;
        EXPECT_EQ(out.substr(1), c.converted) << c.args;
        out.clear();
        append_arguments_object(out, c.args);
        EXPECT_EQ(out, c.as_object) << c.args;
        EXPECT_EQ(to_compact(parse(out)), out) << c.args;
    }
}

}  // namespace
}  // namespace dz
