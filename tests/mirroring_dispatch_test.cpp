// mirror_event: the dispatch by source and type, the lines for events it
// does not know, the verbose dumps, and the shape of what it hands back.

#include "mirroring/mirror_event.hpp"
#include "mirroring_support.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;
using mirroring_test::LogCapture;
using mirroring_test::Updates;
using mirroring_test::updates_of;

// Hands small hand-written Streamer.bot messages to mirror_event and compares the batch that comes
// back: its console lines, its state updates and its event message. The tests go from refusal to
// detail: unknown sources and types, one row per known type, tips without a type, two spellings of
// one event, the exact wire text, and the verbose dumps. They share only this empty name list, so
// they can run in any order. It is passed where no chatter is to be dropped; the verbose test
// passes a name instead.
const std::vector<std::string> NOBODY;

// The source is matched first and then the type within that source, both exactly: a different case
// or a trailing space is enough to miss. The line tells which step failed, since the first kind
// shows the source and the second the type.
TEST(MirroringDispatch, UnknownSourcesAndTypesLogOneLineAndChangeNothing) {
    struct Case { const char* event; const char* line; };
    // A source that is missing or not a string prints as empty text, so a source of 5 gives a line
    // that ends right after the colon and space. A missing type ends its line the same way. Type
    // names count only under their own source: StreamOnline is known for Twitch and Kick but not
    // for YouTube.
    const Case cases[] = {
        {R"({})", "Unkown Streamer.Bot message sourse: "},
        {R"({"event":null,"data":{}})", "Unkown Streamer.Bot message sourse: "},
        {R"({"event":{"source":5,"type":"Follow"}})", "Unkown Streamer.Bot message sourse: "},
        {R"({"event":{"source":"twitch","type":"Follow"}})", "Unkown Streamer.Bot message sourse: twitch"},
        {R"({"event":{"source":"Twitch ","type":"Follow"}})", "Unkown Streamer.Bot message sourse: Twitch "},
        {R"({"event":{"source":"Application","type":"ActionAdded"}})",
         "Unkown Streamer.Bot message sourse: Application"},
        {R"({"event":{"source":"Twitch","type":"Follow "}})", "Unhandled Twitch message type: Follow "},
        {R"({"event":{"source":"Twitch","type":"follow"}})", "Unhandled Twitch message type: follow"},
        {R"({"event":{"source":"Twitch","type":"RESUB"}})", "Unhandled Twitch message type: RESUB"},
        {R"({"event":{"source":"Twitch","type":"PollUpdated"},"data":{"title":"x"}})",
         "Unhandled Twitch message type: PollUpdated"},
        {R"({"event":{"source":"Twitch","type":"PredictionUpdated"}})",
         "Unhandled Twitch message type: PredictionUpdated"},
        {R"({"event":{"source":"Twitch","type":"PredictionLocked"}})",
         "Unhandled Twitch message type: PredictionLocked"},
        {R"({"event":{"source":"Twitch"}})", "Unhandled Twitch message type: "},
        {R"({"event":{"source":"YouTube","type":"Chat"}})", "Unhandled YouTube message type: Chat"},
        {R"({"event":{"source":"YouTube","type":"message"},"data":{"message":"hi"}})",
         "Unhandled YouTube message type: message"},
        {R"({"event":{"source":"YouTube","type":"StreamOnline"}})", "Unhandled YouTube message type: StreamOnline"},
        {R"({"event":{"source":"OBS","type":"SceneChanged"}})", "Unkown Streamer.Bot message sourse: OBS"},
        {R"({"event":{"source":"Obs","type":"ScenesChanged"}})", "Unhandled Obs message type: ScenesChanged"},
        {R"({"event":{"source":"Kick","type":"Sub"}})", "Unhandled Kick message type: Sub"},
        {R"({"event":{"source":"Kick","type":"GiftSubscription"}})", "Unhandled Kick message type: GiftSubscription"},
        {R"({"event":{"source":"Kick","type":"ChannelUpdate"}})", "Unhandled Kick message type: ChannelUpdate"},
        {R"({"event":{"source":"General","type":"Other"}})", "Unkown Streamer.Bot message sourse: General"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const UpdateBatch batch = mirror_event(event_from(c.event), NOBODY);
        EXPECT_TRUE(batch.messages.empty()) << c.event;
        // The whole list is compared, so an extra line fails just as a wrong one does. The JSON
        // goes into the failure text because the rows have no names.
        EXPECT_EQ(batch.lines, std::vector<std::string>{c.line}) << c.event;
    }
}

// Each known type reaches its own handler: the first state it writes tells which.
TEST(MirroringDispatch, EachTypeReachesItsHandler) {
    struct Case { const char* source; const char* type; const char* first_state; };
    // Types that share a first state, such as StreamOnline and StreamOffline, are not told apart
    // here; their values are compared in the fixtures test. The two StreamElements rows and the
    // two Streamlabs rows show that for tips the source alone picks the handler.
    const Case cases[] = {
        {"Twitch", "Follow", "twitch_last_follow"},
        {"Twitch", "Cheer", "twitch_last_cheer"},
        {"Twitch", "Sub", "twitch_last_sub"},
        {"Twitch", "Resub", "twitch_last_resub"},
        {"Twitch", "ReSub", "twitch_last_resub"},
        {"Twitch", "GiftSub", "twitch_gifted_sub_user"},
        {"Twitch", "GiftBomb", "twitch_gifted_sub_user"},
        {"Twitch", "Raid", "twitch_twitch_raider"},
        {"Twitch", "ChatMessage", "twitch_last_chat_displayname"},
        {"Twitch", "PollCreated", "twitch_poll_title"},
        {"Twitch", "PollCompleted", "twitch_poll_active"},
        {"Twitch", "PollTerminated", "twitch_poll_active"},
        {"Twitch", "PredictionCreated", "twitch_prediction_title"},
        {"Twitch", "PredictionCompleted", "twitch_prediction_active"},
        {"Twitch", "PredictionCanceled", "twitch_prediction_active"},
        {"Twitch", "HypeTrainStart", "twitch_hypetrain_level"},
        {"Twitch", "HypeTrainLevelUp", "twitch_hypetrain_level"},
        {"Twitch", "HypeTrainEnd", "twitch_hypetrain_active"},
        {"Twitch", "StreamOnline", "twitch_stream_live"},
        {"Twitch", "StreamOffline", "twitch_stream_live"},
        {"Twitch", "StreamUpdate", "twitch_stream_title"},
        {"Twitch", "ViewerCountUpdate", "twitch_viewers"},
        {"Twitch", "RewardRedemption", "twitch_last_redemption_user"},
        {"Twitch", "AdRun", "twitch_ad_upcoming"},
        {"Twitch", "UpcomingAd", "twitch_ad_upcoming"},
        {"Twitch", "ShoutoutCreated", "twitch_last_shoutout"},
        {"YouTube", "Message", "youtube_last_chat_user"},
        {"YouTube", "BroadcastStarted", "youtube_stream_live"},
        {"YouTube", "BroadcastEnded", "youtube_stream_live"},
        {"YouTube", "StatisticsUpdated", "youtube_viewers"},
        {"YouTube", "SuperChat", "youtube_last_superchat_user"},
        {"YouTube", "NewSponsor", "youtube_last_member"},
        {"Obs", "SceneChanged", "obs_scene"},
        {"Obs", "StreamingStarted", "obs_streaming"},
        {"Obs", "StreamingStopped", "obs_streaming"},
        {"Obs", "RecordingStarted", "obs_recording"},
        {"Obs", "RecordingStopped", "obs_recording"},
        {"Kick", "ChatMessage", "kick_last_chat_user"},
        {"Kick", "Follow", "kick_last_follow"},
        {"Kick", "Subscription", "kick_last_sub"},
        {"Kick", "Resubscription", "kick_last_sub"},
        {"Kick", "StreamOnline", "kick_stream_live"},
        {"Kick", "StreamOffline", "kick_stream_live"},
        {"Kick", "ViewerCountUpdate", "kick_viewers"},
        {"StreamElements", "Tip", "donation_user"},
        {"StreamElements", "Whatever", "donation_user"},
        {"Streamlabs", "Donation", "donation_user"},
        {"Streamlabs", "", "donation_user"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // All rows get the same data: numbers for the types whose first state is a level or a
        // viewer count, and no names or texts. A handler such as the one for Follow must therefore
        // write its first state even when the user is missing.
        json::value event = json::object{{"event", json::object{{"source", c.source}, {"type", c.type}}},
                                         {"data", json::object{{"level", 2}, {"viewers", 1}, {"concurrentViewers", 1}}}};
        Updates updates = updates_of(mirror_event(std::move(event), NOBODY));
        // This has to be fatal, because front() on an empty list is undefined. It ends the whole
        // test, so the rows after a failing one are not checked in that run.
        ASSERT_FALSE(updates.empty()) << c.source << ' ' << c.type;
        EXPECT_EQ(updates.front().first, c.first_state) << c.source << ' ' << c.type;
    }
}

// One message has no type and the other has the number 7; both must still reach the donation
// handler.
TEST(MirroringDispatch, TipsNeedNoType) {
    for (const char* text : {R"({"event":{"source":"StreamElements"},"data":{"username":"Bob"}})",
                             R"({"event":{"source":"StreamElements","type":7},"data":{"username":"Bob"}})"}) {
        LogCapture log;
        Updates updates = updates_of(mirror_event(event_from(text), NOBODY));
        // The data gives no amount, yet donation_amount is still written, as empty text, so the
        // state does not keep the amount of an earlier tip.
        EXPECT_EQ(updates, (Updates{{"donation_user", "Bob"}, {"donation_amount", ""}})) << text;
        // The two spaces are intended: the missing amount leaves its place empty between "donated"
        // and the service in brackets. The capture is made anew for each message, so exactly one
        // line is expected.
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Bob donated  [StreamElements]"});
    }
}

TEST(MirroringDispatch, ResubAndReSubAreTheSameEvent) {
    // A piece of a message, not a whole one: each call puts the event in front of it and adds the
    // closing brace of the outer object.
    const char* data = R"("data":{"displayName":"Ann","cumulativeMonths":3,"streakMonths":2,"subTier":"1000"})";
    LogCapture log;
    Updates resub = updates_of(mirror_event(event_from(std::string(R"({"event":{"source":"Twitch","type":"Resub"},)") + data + "}"), NOBODY));
    Updates re_sub = updates_of(mirror_event(event_from(std::string(R"({"event":{"source":"Twitch","type":"ReSub"},)") + data + "}"), NOBODY));
    EXPECT_EQ(resub, re_sub);
    // Comparing the two results with each other would also pass if both were wrong, so one is
    // checked against real values too. The months arrive as numbers and leave as text, and the
    // tier "1000" becomes "Tier 1000".
    EXPECT_EQ(resub, (Updates{{"twitch_last_resub", "Ann"},
                              {"twitch_resub_total", "3"},
                              {"twitch_resub_streak", "2"},
                              {"twitch_resub_tier", "Tier 1000"}}));
    // One capture spans both calls, hence two equal lines. The 3 is the cumulative count, not the
    // streak of 2.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Ann resubscribed for 3 months! Tier 1000",
                                                     "Ann resubscribed for 3 months! Tier 1000"}));
}

TEST(MirroringDispatch, UpdatesGoOutAsOneCompactLineEach) {
    LogCapture log;
    // The text holds quotes, a line break, a backslash and an emoji, so that escaping is tested
    // along with the layout.
    const UpdateBatch batch = mirror_event(
        event_from(R"({"event":{"source":"Twitch","type":"ChatMessage"},"data":{"message":{"username":"ann","displayName":"Ann","message":"say \"hi\"\n\\o/ ✅"}}})"),
        NOBODY);
    const std::vector<TouchPortalMessage>& messages = batch.messages;
    // Three state updates and one event. The check is fatal because the lines below index up to
    // messages[3].
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], make_state_update("twitch_last_chat_displayname", "Ann"));
    // Each wire form ends in a single line break, and the keys stand in byte order: id, type,
    // value.
    EXPECT_EQ(wire_form(messages[0]), "{\"id\":\"twitch_last_chat_displayname\",\"type\":\"stateUpdate\",\"value\":\"Ann\"}\n");
    EXPECT_EQ(wire_form(messages[1]), "{\"id\":\"twitch_last_chat_username\",\"type\":\"stateUpdate\",\"value\":\"ann\"}\n");
    // The line break inside the chat text must go out as a backslash and an n; a raw one would
    // split the message in two for a reader that goes line by line. The emoji stays as it is.
    EXPECT_EQ(wire_form(messages[2]),
              "{\"id\":\"twitch_last_chat_msg\",\"type\":\"stateUpdate\",\"value\":\"say \\\"hi\\\"\\n\\\\o/ ✅\"}\n");
    // Then the moment's event, its local states in byte order of their ids.
    EXPECT_EQ(wire_form(messages[3]),
              R"({"eventId":"didedudozev_event_chat","states":{"didedudozev_event_chat_login":"ann",)"
              R"("didedudozev_event_chat_message":"say \"hi\"\n\\o/ ✅","didedudozev_event_chat_user":"Ann"},)"
              R"("type":"triggerEvent"})"
              "\n");
    EXPECT_TRUE(log.lines().empty());
}

// Verbose mode dumps the incoming event first; Twitch events (handled,
// unhandled or dropped) also dump the batch last, other sources do not.
TEST(MirroringDispatch, VerboseDumps) {
    // An indented dump keeps an empty array on one line.
    const std::string empty_batch = "{\n  \"messages\": []\n}";
    // batch_dump is read only when closing_dump is true, so the rows of other sources leave it
    // empty.
    struct Case { const char* event; std::vector<std::string> between; bool closing_dump; std::string batch_dump; };
    // The Twitch chat row is the dropped one: its user "Bob" matches the listed "bob" despite the
    // capital, so its batch stays empty. HypeTrainEnd is the handled one, with its own line
    // between the two dumps.
    const Case cases[] = {
        {R"({"event":{"source":"Twitch","type":"Follow "}})", {"Unhandled Twitch message type: Follow "}, true,
         empty_batch},
        {R"({"event":{"source":"Twitch","type":"ChatMessage"},"data":{"message":{"username":"Bob"}}})", {}, true,
         empty_batch},
        {R"({"event":{"source":"Twitch","type":"HypeTrainEnd"}})", {"HypeTrain Ended"}, true,
         "{\n  \"messages\": [\n    {\n      \"id\": \"twitch_hypetrain_active\",\n      \"type\": \"stateUpdate\",\n"
         "      \"value\": \"false\"\n    }\n  ]\n}"},
        {R"({"event":{"source":"YouTube","type":"Chat"}})", {"Unhandled YouTube message type: Chat"}, false, ""},
        {R"({"event":{"source":"YouTube","type":"Message"},"data":{"user":{"name":"Bob"}}})", {}, false, ""},
        {R"({"event":{"source":"Streamlabs","type":"Donation"},"data":{"from":"Ann"}})",
         {"Ann donated "}, false, ""},
        {R"({"event":{"source":"Nope"}})", {"Unkown Streamer.Bot message sourse: Nope"}, false, ""},
    };
    for (const Case& c : cases) {
        json::value event = event_from(c.event);
        // The expected order is built as it should be printed: the event's dump, then the
        // handler's lines, then the batch for Twitch. Comparing whole lists checks that order as
        // well as the texts.
        std::vector<std::string> expected = {to_indented(event)};
        expected.insert(expected.end(), c.between.begin(), c.between.end());
        if (c.closing_dump) expected.push_back(c.batch_dump);
        EXPECT_EQ(mirror_event(event, {"bob"}, /*verbose=*/true).lines, expected) << c.event;
    }
    // Quiet: the same event says only its own line.
    EXPECT_EQ(mirror_event(event_from(R"({"event":{"source":"Twitch","type":"HypeTrainEnd"}})"), NOBODY).lines,
              std::vector<std::string>{"HypeTrain Ended"});
}

}  // namespace
}  // namespace dz
