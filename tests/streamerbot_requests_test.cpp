// What the Streamer.bot link sends over the WebSocket and what it makes of
// each text message it receives.

#include "streamerbot/protocol/requests.hpp"
#include "streamerbot_harness.hpp"
#include "mirroring/custom_values.hpp"
#include "mirroring/mirror_event.hpp"
#include "support/message_view.hpp"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {
namespace {

// The reading's console lines, written as the link writes them.
void said(const std::vector<std::string>& lines) {
    // The functions under test collect their lines in a vector instead of printing them. Writing
    // them out here lets a ConsoleCapture in the calling test compare the exact console text,
    // prefix included.
    testing::write_lines(lines);
}
// Joins the two results of collect_action_names: the names are returned, and the lines it
// collected go to the console before this returns, so a test can check both after one call.
std::vector<std::string> action_names(const json::value& answer) {
    std::vector<std::string> lines;
    std::vector<std::string> names = collect_action_names(answer, lines);
    said(lines);
    return names;
}
void subscriptions_said(const json::value& answer) {
    std::vector<std::string> lines;
    report_subscriptions(answer, lines);
    said(lines);
}

using sbtest::ConsoleCapture;
using sbtest::fixture;

// For input that must be valid JSON. Texts meant to be unreadable go straight to read_text
// instead, because a parse failure here counts against the test.
json::value parse(const std::string& text) { return testing::parse_or_fail(text); }

// The exact text of the smaller request. Object members come out in byte order ("events", "id",
// "request"; "Application" before "Misc"), while the event names inside an array keep the order
// the program lists them in, so moving a name in the program changes this text.
const std::string BASIC_SUBSCRIPTION =
    R"({"events":{"Application":["ActionAdded","ActionUpdated","ActionDeleted"],)"
    R"("Misc":["GlobalVariableCreated","GlobalVariableUpdated","GlobalVariableDeleted"],"StreamElements":["Tip"],)"
    R"("Streamlabs":["Donation"],"Twitch":["ChatMessage","Follow","Cheer","Sub","ReSub","GiftSub","GiftBomb",)"
    R"("Raid","PollCreated","PollUpdated","PollCompleted","PollTerminated","PredictionCreated",)"
    R"("PredictionUpdated","PredictionCompleted","PredictionCanceled","PredictionLocked","HypeTrainStart",)"
    R"("HypeTrainLevelUp","HypeTrainEnd"],"YouTube":["Message"]},"id":"Subscription Request",)"
    R"("request":"Subscribe"})";

// The requests are compared byte for byte. The full set holds what the basic one does and adds the
// sources General, Kick and Obs, plus further Twitch and YouTube events. An event added to either
// set has to be added to the expected text too.
TEST(StreamerbotRequests, OpeningRequestsAreExactly) {
    EXPECT_EQ(to_compact(make_subscription_request(SubscriptionSet::basic)), BASIC_SUBSCRIPTION);
    EXPECT_EQ(to_compact(make_subscription_request(SubscriptionSet::full)),
              R"({"events":{"Application":["ActionAdded","ActionUpdated","ActionDeleted"],"General":["Custom"],)"
              R"("Kick":["StreamOnline","StreamOffline","ViewerCountUpdate","Follow","ChatMessage","Subscription",)"
              R"("Resubscription"],)"
              R"("Misc":["GlobalVariableCreated","GlobalVariableUpdated","GlobalVariableDeleted"],)"
              R"("Obs":["SceneChanged","StreamingStarted","StreamingStopped","RecordingStarted","RecordingStopped"],)"
              R"("StreamElements":["Tip"],)"
              R"("Streamlabs":["Donation"],"Twitch":["ChatMessage","Follow","Cheer","Sub","ReSub","GiftSub","GiftBomb",)"
              R"("Raid","PollCreated","PollUpdated","PollCompleted","PollTerminated","PredictionCreated",)"
              R"("PredictionUpdated","PredictionCompleted","PredictionCanceled","PredictionLocked","HypeTrainStart",)"
              R"("HypeTrainLevelUp","HypeTrainEnd","StreamOnline","StreamOffline","StreamUpdate","ViewerCountUpdate",)"
              R"("RewardRedemption","AdRun","UpcomingAd","ShoutoutCreated"],)"
              R"("YouTube":["Message","BroadcastStarted","BroadcastEnded","StatisticsUpdated","SuperChat",)"
              R"("NewSponsor"]},"id":"Subscription Request","request":"Subscribe"})");
    // Called without an argument, the function asks for the full set; the basic one has to be
    // named.
    EXPECT_EQ(make_subscription_request(), make_subscription_request(SubscriptionSet::full));
    EXPECT_EQ(to_compact(make_actions_request()), R"({"id":"Actions Request","request":"GetActions"})");
    EXPECT_EQ(to_compact(make_broadcaster_request()), R"({"id":"Broadcaster Request","request":"GetBroadcaster"})");
}

// "count" decides how many names come out, not the length of "actions". With a count of 3 and two
// entries, "N/A" fills the third place; with a count of 2 and five entries, the last three are
// cut. A count that is missing, negative, a string or written as 2.0 is taken as 0, and then even
// a listed action is left out.
TEST(StreamerbotRequests, ActionListRules) {
    struct Case {
        const char* answer;
        std::vector<std::string> names;
        const char* log;
    };
    // For the case where "actions" is an object instead of an array: no name can be read from it,
    // but the count of 2 still stands, so both places are padding.
    const std::vector<std::string> two_na = {"N/A", "N/A"};
    const Case cases[] = {
        {R"({"count":3,"actions":[{"name":"a"},{"name":"b"}]})", {"a", "b", "N/A"},
         "[Vadu-SB]: There are 3 actions\n[Vadu-SB]: Got [3/3] actions ✅\n"},
        {R"({"count":2,"actions":[{"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"},{"name":"e"}]})", {"a", "b"},
         "[Vadu-SB]: There are 2 actions\n[Vadu-SB]: Got [2/2] actions ✅\n"},
        {R"({"count":2.0,"actions":[{"name":"a"}]})", {}, "[Vadu-SB]: There are 0 actions\n[Vadu-SB]: Got [0/0] actions ✅\n"},
        {R"({"count":-1,"actions":[{"name":"a"}]})", {}, "[Vadu-SB]: There are 0 actions\n[Vadu-SB]: Got [0/0] actions ✅\n"},
        {R"({"count":"2","actions":[{"name":"a"}]})", {}, "[Vadu-SB]: There are 0 actions\n[Vadu-SB]: Got [0/0] actions ✅\n"},
        {R"({"actions":[{"name":"a"}]})", {}, "[Vadu-SB]: There are 0 actions\n[Vadu-SB]: Got [0/0] actions ✅\n"},
        {R"({"count":3,"actions":[{"name":7},{"id":"x"},"plain"]})", {"N/A", "N/A", "N/A"},
         "[Vadu-SB]: There are 3 actions\n[Vadu-SB]: Got [3/3] actions ✅\n"},
        {R"({"count":2,"actions":{"name":"a"}})", two_na,
         "[Vadu-SB]: There are 2 actions\n[Vadu-SB]: Got [2/2] actions ✅\n"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        EXPECT_EQ(action_names(parse(c.answer)), c.names) << c.answer;
        EXPECT_EQ(console.raw(), c.log) << c.answer;
    }
}

// The count comes from outside and may be enormous, here up to the largest unsigned 64-bit number,
// so the padding has a limit of its own. The two real names are kept and at most
// MAX_PADDED_ACTION_NAMES are added after them: 2 + 1000 = 1002.
TEST(StreamerbotRequests, PaddingIsCappedAboveTheRealList) {
    for (const char* count : {"1000000000000", "18446744073709551615"}) {
        ConsoleCapture console;
        auto names = action_names(
            parse(std::string(R"({"count":)") + count + R"(,"actions":[{"name":"a"},{"name":"b"}]})"));
        // An ASSERT, because the lines after it index into the list.
        ASSERT_EQ(names.size(), 2 + MAX_PADDED_ACTION_NAMES);
        EXPECT_EQ(names[0], "a");
        EXPECT_EQ(names[1], "b");
        for (std::size_t i = 2; i < names.size(); ++i) ASSERT_EQ(names[i], "N/A");
        // The log keeps both numbers: the names really made, 1002, and the count as Streamer.bot
        // gave it. The large count must therefore be printed without being cut or turned negative.
        EXPECT_EQ(console.raw(), std::string("[Vadu-SB]: There are ") + count + " actions\n[Vadu-SB]: Got [1002/" +
                                     count + "] actions ✅\n");
    }
}

TEST(StreamerbotRequests, RealActionsAnswer) {
    ConsoleCapture console;
    auto names = action_names(parse(fixture("streamerbot/GetActions.response.json")));
    EXPECT_EQ(names, (std::vector<std::string>{"Be Right Back", "Hydrate Reminder", "Shoutout Raider"}));
}

TEST(StreamerbotRequests, SubscriptionReport) {
    {
        ConsoleCapture console;
        subscriptions_said(parse(fixture("streamerbot/Subscribe.response.json")));
        const std::string raw = console.raw();
        // Position 0 means that nothing is written ahead of the StreamElements list.
        EXPECT_EQ(raw.find("[Vadu-SB]: StreamElements Events subscribed to: [\n  \"Tip\"\n]\n"), 0u) << raw;
        const auto elements = raw.find("StreamElements Events");
        const auto labs = raw.find("[Vadu-SB]: Streamlabs Events subscribed to: [\n  \"Donation\"\n]\n");
        const auto twitch = raw.find("[Vadu-SB]: Twitch Events subscribed to: [\n  \"Follow\",\n  \"Cheer\",");
        const auto youtube = raw.find("[Vadu-SB]: YouTube Events subscribed to: [\n  \"Message\"\n]\n");
        // The chain proves presence as well as order. A text not found gives npos, the largest
        // value of its type, so if one of the first three were missing, the comparison with the
        // next position would fail; the last one, which has no successor, is checked against npos
        // by itself.
        EXPECT_LT(elements, labs);
        EXPECT_LT(labs, twitch);
        EXPECT_LT(twitch, youtube);
        EXPECT_NE(youtube, std::string::npos);
        // The Application events are subscribed to but not reported. With four prefixes counted
        // below, the four lists named above are the whole output.
        EXPECT_EQ(raw.find("Application"), std::string::npos);
        EXPECT_EQ(sbtest::occurrences(raw, "[Vadu-SB]: "), 4u);
    }
    {
        // Ascending byte order (capitals first), empty and non-array members skipped.
        ConsoleCapture console;
        // "B" (0x42) comes before "b" (0x62). The empty "a" and the string "c" give no line, and
        // "Application" is left out even though it holds an event.
        subscriptions_said(parse(R"({"events":{"b":["x"],"B":["y"],"a":[],"c":"Tip","Application":["ActionAdded"]}})"));
        EXPECT_EQ(console.raw(),
                  "[Vadu-SB]: B Events subscribed to: [\n  \"y\"\n]\n[Vadu-SB]: b Events subscribed to: [\n  \"x\"\n]\n");
    }
    // With "events" missing or not an object there is nothing to list, and the report stays
    // silent.
    for (const char* answer : {R"({"id":"Subscription Request"})", R"({"events":["Twitch"]})"}) {
        ConsoleCapture console;
        subscriptions_said(parse(answer));
        EXPECT_EQ(console.raw(), "") << answer;
    }
}

// A recorded answer as the answer to this program's own request.
std::string answering(const std::string& fixture_file, std::string_view id) {
    // Recorded answers carry the id another client chose, and the reading recognises an answer by
    // its id. Without this replacement the recording would be mirrored as an unknown message
    // instead of being handled as an answer.
    json::value answer = parse(fixture(fixture_file));
    answer.as_object()["id"] = json::string_view(id.data(), id.size());
    return to_compact(answer);
}

// Turns messages into text so that a failed comparison prints readable JSON and the expected
// values can be written as literals.
std::vector<std::string> compact(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const json::value& m : messages) out.push_back(to_compact(m));
    return out;
}

TEST(StreamerbotRequests, FullSubscriptionReportListsEverySourceGranted) {
    ConsoleCapture console;
    json::value answer = parse(R"({"id":"Subscription Request","status":"ok"})");
    // The program's own full request serves as the answer, as if each event asked for had been
    // granted. An event added to the request is thus part of this test without any change here,
    // though a new source also needs its name in the list below.
    answer.as_object()["events"] = make_subscription_request().at("events");
    testing::MessageView out = testing::read_text(to_compact(answer), false, {});
    // "dropped" means only that nothing is passed on; the report has been written to the console
    // by then.
    EXPECT_EQ(out.kind, "dropped");
    std::vector<std::string> sources;
    // Cuts each entry at its first space, which leaves the source from "Kick Events subscribed to:
    // ...". The entries come without the console prefix, and a list printed over several rows is
    // still one entry.
    for (const std::string& line : console.lines()) sources.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(sources, (std::vector<std::string>{"General", "Kick", "Misc", "Obs", "StreamElements", "Streamlabs",
                                                 "Twitch", "YouTube"}));
    EXPECT_TRUE(console.contains("[Vadu-SB]: Obs Events subscribed to: [\n  \"SceneChanged\",\n"));
}

TEST(StreamerbotRequests, RefusedSubscriptionIsOneLineAndAskedAgainBasic) {
    struct Case {
        const char* answer;
        const char* line;
    };
    // The error text is added only if it is a string: a missing one and the number 7 both leave
    // the plain sentence. In the last case the status decides, so the "events" beside the error
    // are not reported as subscribed.
    const Case cases[] = {
        {R"({"id":"Subscription Request","status":"error","error":"Invalid event type: Kick.Follow"})",
         "Streamer.Bot refused the event subscription: Invalid event type: Kick.Follow"},
        {R"({"id":"Subscription Request","status":"error"})", "Streamer.Bot refused the event subscription"},
        {R"({"id":"Subscription Request","status":"error","error":7,"events":{"Twitch":["Follow"]}})",
         "Streamer.Bot refused the event subscription"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        testing::MessageView out = testing::read_text(c.answer, false, {});
        // A kind of its own, apart from "dropped", is what lets the link tell that it should ask
        // again with the basic set.
        EXPECT_EQ(out.kind, "subscription_refused") << c.answer;
        EXPECT_TRUE(out.messages.empty()) << c.answer;
        EXPECT_EQ(console.lines(), std::vector<std::string>{c.line}) << c.answer;
    }
}

TEST(StreamerbotRequests, BroadcasterAnswerSetsTheThreePlatformStates) {
    // The three states in the order the program sends them: Twitch, YouTube, Kick. One answer sets
    // each of them, so a platform that is not listed is turned to "false" and does not keep an old
    // "true".
    auto updates = [](const char* twitch, const char* youtube, const char* kick) {
        return std::vector<std::string>{
            std::string(R"({"id":"didedudozev_twitch_connected","type":"stateUpdate","value":")") + twitch + "\"}",
            std::string(R"({"id":"didedudozev_youtube_connected","type":"stateUpdate","value":")") + youtube + "\"}",
            std::string(R"({"id":"didedudozev_kick_connected","type":"stateUpdate","value":")") + kick + "\"}"};
    };
    const std::string unchanged_line =
        "Streamer.Bot's broadcaster answer has no \"connected\" list: platform states left unchanged";
    struct Case {
        std::string answer;
        std::vector<std::string> messages;
        std::string line;
    };
    // An empty "connected" list and an unreadable one differ. The empty list says that no platform
    // is connected and sends three "false" updates; a string or a missing list says nothing and
    // sends none. Names match whatever their case ("YouTube"), and the number, null, object and
    // unknown "trovo" are passed over. A missing "status" is accepted, but a status other than
    // "ok" is a failure even with a list beside it.
    const Case cases[] = {
        {answering("streamerbot/GetBroadcaster.response.json", "Broadcaster Request"), updates("true", "false", "false"),
         "Streamer.Bot platforms: Twitch connected, YouTube not connected, Kick not connected"},
        // As the docs show it: Kick listed though the client's types know no Kick.
        {R"({"id":"Broadcaster Request","status":"ok","connected":["twitch","kick"],"disconnected":["youtube"],)"
         R"("platforms":{"twitch":{"broadcastUserId":598114207},"kick":{"broadcasterLogin":"x"}}})",
         updates("true", "false", "true"),
         "Streamer.Bot platforms: Twitch connected, YouTube not connected, Kick connected"},
        {R"({"id":"Broadcaster Request","connected":["YouTube",7,null,{"twitch":true},"trovo"]})",
         updates("false", "true", "false"),
         "Streamer.Bot platforms: Twitch not connected, YouTube connected, Kick not connected"},
        {R"({"id":"Broadcaster Request","status":"ok","connected":[]})", updates("false", "false", "false"),
         "Streamer.Bot platforms: Twitch not connected, YouTube not connected, Kick not connected"},
        {R"({"id":"Broadcaster Request","status":"ok","connected":"twitch"})", {}, unchanged_line},
        {R"({"id":"Broadcaster Request","status":"ok","platforms":{}})", {}, unchanged_line},
        {R"({"id":"Broadcaster Request","status":"error","error":"Unknown request","connected":[]})", {},
         "Failed to get Streamer.Bot's connected platforms: Unknown request"},
        {R"({"id":"Broadcaster Request","status":"failed"})", {},
         "Failed to get Streamer.Bot's connected platforms: status \"failed\""},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        testing::MessageView out = testing::read_text(c.answer, false, {});
        EXPECT_EQ(out.kind, "broadcaster") << c.answer;
        EXPECT_EQ(compact(out.messages), c.messages) << c.answer;
        EXPECT_EQ(console.lines(), std::vector<std::string>{c.line}) << c.answer;
    }
}

TEST(StreamerbotRequests, CustomEventHandsOverItsTouchPortalValues) {
    const std::string event =
        R"({"timeStamp":"2026-03-14T19:33:33.3033303-05:00","event":{"source":"General","type":"Custom"},)"
        R"("data":{"event":"streamStatus","viewers":4321,"touchPortal":{"scene":"Gameplay · Höhle","deaths":3,)"
        R"("goal":{"now":10,"of":50}}}})";
    // The same values as in the event, with their members in byte order: "deaths", "goal",
    // "scene". The nested object and the letters outside ASCII must come through unchanged.
    const std::string values = R"({"deaths":3,"goal":{"now":10,"of":50},"scene":"Gameplay · Höhle"})";
    for (bool verbose : {false, true}) {  // verbose parses the whole message, quiet only what is read
        ConsoleCapture console;
        testing::MessageView out = testing::read_text(event, verbose, {});
        // Handed over under its own kind because the values first have to pass through
        // CustomValues, which turns them into messages; that step is repeated below to show that
        // the result can be used.
        ASSERT_EQ(out.kind, "custom_values");
        // Still whole once the next message has reused the parse's memory.
        testing::read_text(fixture("streamerbot/Twitch.ChatMessage.v3.json"), false, {});
        EXPECT_TRUE(out.messages.empty()) << "nothing in it is a message for Touch Portal as it is";
        EXPECT_EQ(to_compact(out.pushed_values), values);
        // New for each round, so the three values count as unseen both times. Each then brings
        // three messages, one to create its state, one to show the value and one to fire: 3 x 3 =
        // 9.
        CustomValues shown;
        std::vector<std::string> lines;
        EXPECT_EQ(shown.take(out.pushed_values, lines).size(), 9u) << "three states created, shown and fired";
    }
    struct Quiet {
        std::string event;
        std::vector<std::string> lines;
    };
    // Two sorts of event with nothing to hand over. Where "touchPortal" is absent, or "data" is
    // missing or an array, the event is simply not meant for this and no line is written. Where
    // "touchPortal" is there but is a string or an array, the action's author gets one line saying
    // why nothing shows.
    const Quiet others[] = {
        {fixture("streamerbot/General.Custom.json"), {}},
        {R"({"event":{"source":"General","type":"Custom"},"data":["touchPortal"]})", {}},
        {R"({"event":{"source":"General","type":"Custom"}})", {}},
        {R"({"event":{"source":"General","type":"Custom"},"data":{"touchPortal":"score=5"}})",
         {"Custom event's \"touchPortal\" is not an object: its values are ignored"}},
        {R"({"event":{"source":"General","type":"Custom"},"data":{"touchPortal":[{"score":5}]}})",
         {"Custom event's \"touchPortal\" is not an object: its values are ignored"}},
    };
    for (const Quiet& q : others) {
        ConsoleCapture console;
        testing::MessageView out = testing::read_text(q.event, false, {});
        EXPECT_EQ(out.kind, "dropped") << q.event;
        EXPECT_TRUE(out.messages.empty()) << q.event;
        EXPECT_TRUE(out.pushed_values.is_null()) << q.event;
        EXPECT_EQ(console.lines(), q.lines) << q.event;
    }
}

// "touchPortalSliders": the value each slider bound to an action is to show,
// beside "touchPortal" or alone; a number from 0 to 100 rounded to a whole
// one, anything else said once and left out.
TEST(StreamerbotRequests, CustomEventHandsOverItsSliderValues) {
    using Sliders = std::map<std::string, int, std::less<>>;
    // Left open on purpose: the event's outer object is closed only where a case adds its "data"
    // and the last brace.
    const std::string custom = R"({"event":{"source":"General","type":"Custom"},"data":)";
    const std::string bad = "Slider value for the action ";
    struct Case {
        std::string data;
        std::string kind;
        Sliders sliders;
        std::vector<std::string> lines;
        // "null" is what an unset JSON value looks like as text, so a case without "touchPortal"
        // expects that nothing was handed over for it.
        std::string values = "null";  // the "touchPortal" values handed over with them
    };
    // The range is checked before rounding: 99.99 is accepted and becomes 100, while 100.01 is
    // left out although it would round to the same number. Halves go up, so 40.5 gives 41. A name
    // given twice keeps the later value, 50. One bad value does not cost the others theirs, as
    // "ok" shows; only when no slider value and no "touchPortal" values are left is the event
    // dropped. A null counts as absent and is not complained about.
    const Case cases[] = {
        {R"({"touchPortalSliders":{"Music volume":40}})", "custom_values", {{"Music volume", 40}}, {}},
        {R"({"touchPortal":{"goal":"7 / 50"},"touchPortalSliders":{"Mic":0,"Music volume":100}})", "custom_values",
         {{"Mic", 0}, {"Music volume", 100}}, {}, R"({"goal":"7 / 50"})"},
        {R"({"touchPortalSliders":{"a":40.4,"b":40.5,"c":99.99,"d":1e2,"e":-0.0,"f":0.49}})", "custom_values",
         {{"a", 40}, {"b", 41}, {"c", 100}, {"d", 100}, {"e", 0}, {"f", 0}}, {}},
        {R"({"touchPortalSliders":{"a":101,"b":-1,"c":100.01,"d":"40","e":true,"f":null,"g":[40],"ok":7}})",
         "custom_values", {{"ok", 7}},
         {bad + "\"a\" is not a number from 0 to 100: 101", bad + "\"b\" is not a number from 0 to 100: -1",
          bad + "\"c\" is not a number from 0 to 100: 100.01", bad + "\"d\" is not a number from 0 to 100: \"40\"",
          bad + "\"e\" is not a number from 0 to 100: true", bad + "\"f\" is not a number from 0 to 100: null",
          bad + "\"g\" is not a number from 0 to 100: [40]"}},
        {R"({"touchPortalSliders":{"Mic":{"value":40}}})", "dropped", {},
         {bad + R"("Mic" is not a number from 0 to 100: {"value":40})"}},
        {R"({"touchPortalSliders":{"Mic":40,"Mic":50}})", "custom_values", {{"Mic", 50}}, {}},
        {R"({"touchPortalSliders":{}})", "dropped", {}, {}},
        {R"({"touchPortalSliders":[{"Mic":40}]})", "dropped", {},
         {"Custom event's \"touchPortalSliders\" is not an object: its values are ignored"}},
        {R"({"touchPortal":{"goal":1},"touchPortalSliders":"Mic=40"})", "custom_values", {},
         {"Custom event's \"touchPortalSliders\" is not an object: its values are ignored"}, R"({"goal":1})"},
        {R"({"touchPortalSliders":null})", "dropped", {}, {}},
    };
    for (const Case& c : cases) {
        for (bool verbose : {false, true}) {  // verbose parses the whole message, quiet only what is read
            ConsoleCapture console;
            testing::MessageView out = testing::read_text(custom + c.data + "}", verbose, {});
            EXPECT_EQ(out.kind, c.kind) << c.data;
            EXPECT_EQ(out.slider_values, c.sliders) << c.data;
            EXPECT_EQ(to_compact(out.pushed_values), c.values) << c.data;
            std::vector<std::string> lines = console.lines();
            // Verbose mode writes the whole message first, which is not what these cases compare.
            // The check for an empty list has to come first, since erasing from an empty vector is
            // undefined.
            if (verbose && !lines.empty()) lines.erase(lines.begin());  // the message's dump
            EXPECT_EQ(lines, c.lines) << c.data;
        }
    }

    // One event's values are bounded; the rest are said once.
    std::string many = R"({"touchPortalSliders":{)";
    // Counts from 0 to the limit plus 5, both included, which makes 1006 values for the limit of
    // 1000. Six are over, yet one line covers them.
    for (std::size_t i = 0; i <= MAX_PUSHED_SLIDER_VALUES + 5; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
    ConsoleCapture console;
    // The three braces close the slider object, "data" and the event, in that order.
    testing::MessageView out = testing::read_text(custom + many + "}}}", false, {});
    EXPECT_EQ(out.slider_values.size(), MAX_PUSHED_SLIDER_VALUES);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Custom event's \"touchPortalSliders\" holds more than 1000 "
                                                        "values: the rest are ignored"});
}

TEST(StreamerbotRequests, AdRunTellsTheLinkHowLongTheAdRuns) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> seconds;
    };
    // The length is read from "length_seconds" or from "length". A length of 0 and one of a whole
    // day are not believed. The type and the source must both fit: an announced ad, or an AdRun
    // from Kick, gives no length even with a valid 90 in it.
    const Case cases[] = {
        {fixture("streamerbot/Twitch.AdRun.json"), 90},
        {R"({"event":{"source":"Twitch","type":"AdRun"},"data":{"length":30}})", 30},
        {R"({"event":{"source":"Twitch","type":"AdRun"},"data":{"length_seconds":0}})", std::nullopt},
        {R"({"event":{"source":"Twitch","type":"AdRun"},"data":{"length_seconds":86400}})", std::nullopt},
        {R"({"event":{"source":"Twitch","type":"UpcomingAd"},"data":{"length_seconds":90}})", std::nullopt},
        {R"({"event":{"source":"Kick","type":"AdRun"},"data":{"length_seconds":90}})", std::nullopt},
        {fixture("streamerbot/Twitch.ChatMessage.v3.json"), std::nullopt},
    };
    for (const Case& c : cases) {
        for (bool verbose : {false, true}) {
            ConsoleCapture console;
            testing::MessageView out = testing::read_text(c.text, verbose, {});
            // The event is mirrored in each case, including those with an unusable length. The
            // seconds are handed over beside the messages and do not replace them.
            EXPECT_EQ(out.kind, "mirrored") << c.text;
            EXPECT_EQ(out.ad_seconds, c.seconds) << c.text;
            // The states say the same: running with that length, or not at all.
            std::vector<std::string> ids;
            for (const json::value& m : out.messages) ids.emplace_back(string_or(member(m, "id"), ""));
            // Ties the two results together: the state update is among the messages exactly when a
            // length was handed over. If they could differ, the running state might be set with no
            // length known for ending it.
            EXPECT_EQ(std::count(ids.begin(), ids.end(), "twitch_ad_running") == 1, c.seconds.has_value()) << c.text;
        }
    }
    // Uses the id of the state checked above, so it turns off the same state that a running ad
    // turned on.
    EXPECT_EQ(to_compact(ad_ended_update()), R"({"id":"twitch_ad_running","type":"stateUpdate","value":"false"})");
}

// A valid JSON text of arrays inside each other, with the brackets opening to exactly the given
// depth: 2 gives "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StreamerbotRequests, RoutingOfTextMessages) {
    struct Case {
        std::string text;
        std::string kind;
        // Set only by the greeting that carries "authentication"; the other cases rely on this
        // default.
        bool challenge = false;
    };
    // The id is looked at before the event: the first case has both and is still an action list.
    // Names must match exactly, so "actions request", "hello" and the source "application" are
    // ordinary messages to mirror. A globals answer needs the number after its id. "Authentication
    // required" counts only together with an error status; beside "ok" it is ignored. A global
    // variable event is recognised by source and type alone, so a null or missing "data" makes no
    // difference.
    const Case cases[] = {
        {R"({"id":"Actions Request","count":1,"actions":[{"name":"x"}],"event":{"source":"Application"}})",
         "action_list"},
        {R"({"id":"Subscription Request","events":{}})", "dropped"},
        {R"({"id":"Subscription Request","status":"ok","events":{}})", "dropped"},
        {R"({"id":"Subscription Request","status":"error","error":"Unknown event"})", "subscription_refused"},
        {R"({"id":"Subscription Request","status":"error","error":"Authentication required"})",
         "authentication_required"},
        {fixture("streamerbot/GetBroadcaster.response.json"), "mirrored"},  // another client's id
        {R"({"id":"Broadcaster Request","status":"ok","connected":[]})", "broadcaster"},
        {R"({"id":"Broadcaster Request","status":"error","error":"x"})", "broadcaster"},
        {R"({"event":{"source":"General","type":"Custom"},"data":{"touchPortal":{"a":1}}})", "custom_values"},
        {fixture("streamerbot/General.Custom.json"), "dropped"},
        {R"({"event":{"source":"General","type":"Custom"},"data":{"touchPortal":null}})", "dropped"},
        {R"({"event":{"source":"General","type":"custom"},"data":{"touchPortal":{"a":1}}})", "mirrored"},
        {R"({"event":{"source":"Twitch","type":"Custom"},"data":{"touchPortal":{"a":1}}})", "mirrored"},
        {fixture("streamerbot/Twitch.AdRun.json"), "mirrored"},
        {fixture("streamerbot/Application.ActionAdded.v2.json"), "refresh"},
        {fixture("streamerbot/Application.ActionDeleted.v2.json"), "refresh"},
        {R"({"event":{"source":"Misc","type":"GlobalVariableCreated"},"data":{"name":"deaths"}})", "globals_changed"},
        {R"({"event":{"source":"Misc","type":"GlobalVariableUpdated"},"data":null})", "globals_changed"},
        {R"({"event":{"source":"Misc","type":"GlobalVariableDeleted"}})", "globals_changed"},
        {R"({"event":{"source":"Misc","type":"Something"}})", "mirrored"},
        {R"({"event":{"source":"Twitch","type":"GlobalVariableUpdated"}})", "mirrored"},
        {R"({"id":"Persisted Globals Request 3","status":"ok","variables":{}})", "globals_answer"},
        {R"({"id":"Temporary Globals Request 3","status":"error","error":"x"})", "globals_answer"},
        {R"({"id":"Temporary Globals Request","status":"ok"})", "mirrored"},
        {R"({"event":{"source":"application","type":"ActionAdded"}})", "mirrored"},
        {R"({"event":{"source":["Application"]}})", "mirrored"},
        {R"({})", "mirrored"},
        {R"({"id":"actions request"})", "mirrored"},
        {fixture("streamerbot/Hello.noauth.json"), "greeting"},
        // A challenge is the link's to weigh (a password set or not): still a greeting.
        {R"({"request":"Hello","authentication":{"salt":"s","challenge":"c"},"event":{"source":"Twitch"}})",
         "greeting", true},
        {R"({"request":"hello"})", "mirrored"},
        {R"({"id":"Actions Request","status":"error","error":"Authentication required"})",
         "authentication_required"},
        {R"({"id":"Actions Request","status":"ok","error":"Authentication required","count":0})", "action_list"},
        {nested(128), "mirrored"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        testing::MessageView out = testing::read_text(c.text, false, {});
        EXPECT_EQ(out.kind, c.kind) << c.text;
        EXPECT_EQ(out.challenge, c.challenge) << c.text;
        // The deepest case, 128 arrays, must still be read; one level more is refused in the test
        // of unreadable texts.
        EXPECT_EQ(console.count("Failed to parse JSON"), 0u) << c.text;
    }
}

TEST(StreamerbotRequests, HelloPutsTheVersionAndIsNoEvent) {
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    };
    const std::string update = R"({"id":"didedudozev_streamerbot_version","type":"stateUpdate","value":"1.0.1"})";
    // Only a version that is a string gives an update. A number or a missing "info" gives none,
    // and an authentication challenge in the same greeting does not hold the update back.
    const Case cases[] = {
        {fixture("streamerbot/Hello.noauth.json"), {update}},
        {R"({"request":"Hello","info":{"version":"1.0.1"},"authentication":{"salt":"s","challenge":"c"}})", {update}},
        {R"({"request":"Hello","info":{"version":1}})", {}},  // no version: the state keeps its value
        {R"({"request":"Hello"})", {}},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        testing::MessageView out = testing::read_text(c.text, /*verbose=*/true, {});
        std::vector<std::string> messages;
        for (const auto& m : out.messages) messages.push_back(to_compact(m));
        EXPECT_EQ(messages, c.messages) << c.text;
        // Dumped like any message, and never taken for an event.
        EXPECT_EQ(console.lines().size(), 1u) << console.raw();
        // Verbose mode is used so that the dump can be checked. Being the only entry, it also
        // shows that no mirroring response was logged after it.
        EXPECT_NE(console.raw().find("\"request\": \"Hello\""), std::string::npos) << console.raw();
    }
}

TEST(StreamerbotRequests, UnreadableTextIsLoggedAndDroppedWithTheReasonInVerboseMode) {
    struct Case {
        std::string text;
        std::string reason;  // the verbose line after "The parser said: "
    };
    const std::string custom = R"({"event":{"source":"General","type":"Custom"},"data":{"touchPortal":)";
    // The columns show where reading stops. In `{"big":1e400}` the last digit is the 12th
    // character, and the number is beyond what a double can hold. In the last case three objects
    // are already open and `{"deep":` takes 8 characters, so the 126th bracket opens level 129,
    // one over the limit of 128. The array of 5000 stops at the same column as the one of 129,
    // because the rest is not read.
    const Case cases[] = {
        {"not json", "syntax error at line 1 column 1"},
        {"{\"id\":", "EOF while parsing an object at line 1 column 6"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {nested(129), "recursion limit exceeded at line 1 column 129"},
        {nested(5000), "recursion limit exceeded at line 1 column 129"},
        // A value an action pushes can drop the whole event.
        {custom + R"({"big":1e400}}})", "number out of range at line 1 column " + std::to_string(custom.size() + 12)},
        {custom + "{\"deep\":" + nested(127) + "}}}",
         "recursion limit exceeded at line 1 column " + std::to_string(custom.size() + 8 + 126)},
    };
    for (const Case& c : cases) {
        for (bool verbose : {false, true}) {
            ConsoleCapture console;
            testing::MessageView out = testing::read_text(c.text, verbose, {});
            EXPECT_EQ(out.kind, "dropped");
            EXPECT_TRUE(out.messages.empty());
            // The first line is the same in both modes. The parser's reason is added only in
            // verbose mode, and there is no dump of the message, since nothing could be parsed.
            EXPECT_EQ(console.raw(), "[Vadu-SB]: Failed to parse JSON from Streamer.Bot\n" +
                                         (verbose ? "[Vadu-SB]: The parser said: " + c.reason + "\n" : std::string()))
                << c.text.substr(0, 20);
        }
    }
}

TEST(StreamerbotRequests, ActionsAnswerBecomesTheActionNamesAndGroups) {
    ConsoleCapture console;
    testing::MessageView out =
        testing::read_text(R"({"id":"Actions Request","count":2,"actions":[{"name":"A \"q\""}]})", false, {});
    ASSERT_EQ(out.kind, "action_list");
    // The count of 2 adds one padding name to the names. The groups below are built from the
    // listed actions alone, so the padding does not appear there, and the one real action, which
    // has no group, makes up the only entry.
    EXPECT_EQ(out.action_names, (std::vector<std::string>{"A \"q\"", "N/A"}));
    ASSERT_EQ(out.action_groups.size(), 1u);
    EXPECT_EQ(out.action_groups.begin()->first, NO_GROUP);
}

// Streamer.bot's groups, sorted by their bytes; actions without one (an
// empty or missing group, or Streamer.bot's "None") together under "(no
// group)"; the actions of each in the answer's order. Padding names ("N/A")
// belong to no group.
TEST(StreamerbotRequests, ActionsByGroup) {
    using Groups = std::map<std::string, std::vector<std::string>, std::less<>>;
    struct Case {
        std::string answer;
        Groups groups;
    };
    // The second answer lists eight actions. The one without a name and the one named 7 are left
    // out, although both say "Zed". Inside "Zed", "b" stays ahead of "a" as in the answer. By
    // bytes "(" comes before "Z" and "Z" before "a", which puts "alpha" last. Without an array of
    // actions there are no groups, whatever the count says.
    const Case cases[] = {
        {fixture("streamerbot/GetActions.response.json"),
         {{"(no group)", {"Hydrate Reminder"}}, {"Alerts", {"Shoutout Raider"}}, {"Scenes", {"Be Right Back"}}}},
        {R"({"count":9,"actions":[{"name":"b","group":"Zed"},{"name":"a","group":"Zed"},{"name":"c","group":""},)"
         R"({"name":"d"},{"name":"e","group":"alpha"},{"name":"f","group":null},{"group":"Zed"},{"name":7,"group":"Zed"}]})",
         {{"(no group)", {"c", "d", "f"}}, {"Zed", {"b", "a"}}, {"alpha", {"e"}}}},
        {R"({"count":3})", {}},
        {R"({"actions":{"name":"x"}})", {}},
    };
    for (const Case& c : cases) {
        const ActionGroups groups = collect_action_groups(parse(c.answer));
        EXPECT_EQ(Groups(groups.begin(), groups.end()), c.groups) << c.answer;
    }
}

TEST(StreamerbotRequests, GlobalsAnswerIsHandedOnWhole) {
    ConsoleCapture console;
    // Written compact and with its members in byte order, so that the text made from the parsed
    // message can be compared with it directly.
    const std::string answer =
        R"({"count":1,"id":"Temporary Globals Request 1","status":"ok","variables":{"a":{"name":"a","value":1.5}}})";
    testing::MessageView out = testing::read_text(answer, false, {});
    ASSERT_EQ(out.kind, "globals_answer");
    // The answer is the single message, with its id still in it, and 1.5 stays a number. Nothing
    // is logged here, as the reading of the variables happens elsewhere.
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(to_compact(out.messages[0]), answer);
    EXPECT_EQ(console.raw(), "");
}

TEST(StreamerbotRequests, EventsGoToMirroringWithTheIgnoredUsers) {
    const std::string chat = fixture("streamerbot/Twitch.ChatMessage.v3.json");
    // The expected messages come from calling mirror_event directly with the same list. The test
    // therefore shows that the reading passes the list on and changes nothing in the result, while
    // what ignoring a user means is left to mirror_event.
    for (const std::vector<std::string>& ignored : {std::vector<std::string>{}, std::vector<std::string>{"nightbot"}}) {
        ConsoleCapture console;
        testing::MessageView out = testing::read_text(chat, false, ignored);
        EXPECT_EQ(out.kind, "mirrored");
        std::vector<json::value> expected;
        for (const TouchPortalMessage& m : mirror_event(parse(chat), ignored).messages) expected.push_back(testing::as_json(m));
        EXPECT_EQ(out.messages, expected);
    }
}

// A name cut inside an emoji (half a surrogate pair, as an escape) is no
// reason to lose the event: the half reads as U+FFFD, and the rest is
// mirrored as always, whether the text was checked as UTF-8 already or not.
TEST(StreamerbotRequests, LoneSurrogateInAnEventIsMirroredAsReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot make the loop run forever.
    auto replace_all = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    const std::string chat = fixture("streamerbot/Twitch.ChatMessage.v3.json");
    // The raw string keeps the backslash, so the message holds the escape itself and the parser
    // has to deal with it. This is a high half with no low half after it.
    const std::string cut = replace_all(chat, "\"QuietFox\"", R"("QuietFox\ud83d")");
    // A low half standing alone, followed by a complete pair. The pair must still become one
    // emoji, the four bytes F0 9F 98 80, so only the lone half may be replaced.
    const std::string text = replace_all(cut, "\"hello chat foxWave\"", R"("hello \udc00 chat \ud83d\ude00")");
    // If the recording changed and the searched texts were gone, nothing would be replaced and the
    // test would pass without a single lone half in it.
    ASSERT_NE(text, chat);
    // What the same recording gives when U+FFFD and the emoji are written out as plain UTF-8 from
    // the start.
    std::vector<json::value> expected;
    for (const TouchPortalMessage& m :
         mirror_event(parse(replace_all(replace_all(chat, "\"QuietFox\"", "\"QuietFox" + R + "\""),
                                        "\"hello chat foxWave\"", "\"hello " + R + " chat \xF0\x9F\x98\x80\"")),
                      {})
             .messages)
        expected.push_back(testing::as_json(m));
    for (TextIs checked : {TextIs::unchecked, TextIs::utf8}) {
        for (bool verbose : {false, true}) {
            ConsoleCapture console;
            // Declared before the message that is read with it, so it is also destroyed after that
            // message.
            MessageMemory memory;
            std::vector<std::string> lines;
            StreamerbotMessage read =
                read_streamerbot_text(text, memory, ReadOptions{verbose, &streamerbot_message_fields(), checked}, lines);
            said(lines);
            testing::MessageView out = testing::view(std::move(read), verbose, {});
            ASSERT_EQ(out.kind, "mirrored") << console.raw();
            EXPECT_EQ(out.messages, expected);
            // Looks at two states by their literal values as well. The comparison above uses
            // mirror_event on both sides and would not notice an error that both share.
            std::map<std::string, std::string> states;
            for (const json::value& m : out.messages)
                if (member(m, "type") == "stateUpdate")
                    states[std::string(string_or(member(m, "id"), ""))] = string_or(member(m, "value"), "");
            EXPECT_EQ(states["twitch_last_chat_displayname"], "QuietFox" + R);
            EXPECT_EQ(states["twitch_last_chat_msg"], "hello " + R + " chat \xF0\x9F\x98\x80");
            EXPECT_EQ(console.raw().find("Failed to parse JSON"), std::string::npos) << console.raw();
        }
    }
}

TEST(StreamerbotRequests, VerboseDumpsTheMessageFirst) {
    ConsoleCapture console;
    testing::read_text(R"({"id":"Subscription Request","b":1,"a":[]})", true, {});
    // The dump has its members in byte order, not in the order received, with two spaces of
    // indent. This answer has no "events", so no subscription line follows.
    EXPECT_EQ(console.raw(), "[Vadu-SB]: {\n  \"a\": [],\n  \"b\": 1,\n  \"id\": \"Subscription Request\"\n}\n");
}

TEST(StreamerbotRequests, VerboseMirroringLogsTheBatch) {
    ConsoleCapture console;
    testing::MessageView out = testing::read_text(R"({"x":1})", true, {});
    EXPECT_EQ(out.kind, "mirrored");
    const std::string raw = console.raw();
    // The message as received comes first and the batch made from it later, so the log reads from
    // cause to result. Even an object that is no known event, such as this one, goes through
    // mirroring and gets its response logged.
    EXPECT_EQ(raw.find("[Vadu-SB]: {\n  \"x\": 1\n}\n"), 0u) << raw;
    EXPECT_NE(raw.find("[Vadu-SB]: response: {\n  \"messages\": "), std::string::npos) << raw;
}

}  // namespace
}  // namespace dz
