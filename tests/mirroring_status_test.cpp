// The stream's status (live, title and game, viewers, ads, OBS) and the
// supporters beyond Twitch's audience events (redemptions, shoutouts, Super
// Chats, members, Kick): what each reads when its payload is missing members,
// has them of another type, or comes in an older shape. The recorded
// payloads themselves are in mirroring_fixtures_test.cpp.

#include "mirroring/mirror_event.hpp"
#include "mirroring/stream_status.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;
using mirroring_test::LogCapture;
using mirroring_test::Updates;
using mirroring_test::updates_of;

// One event and everything it must cause. Both lists are compared whole and in order, so an extra
// log line or update fails a case just as a missing one does.
struct Case {
    const char* source;
    const char* type;
    const char* data;  // JSON text of the "data" member; nullptr: no "data" at all
    std::vector<std::string> lines;
    Updates updates;
};

// Builds the event from raw JSON text. A nullptr leaves the "data" member out, whereas the text
// "null" gives a member that is there and holds null; the cases use both, since a handler has to
// cope with either.
json::value event_of(const char* source, const char* type, const char* data) {
    std::string text = std::string(R"({"event":{"source":")") + source + R"(","type":")" + type + R"("})";
    if (data) text += std::string(R"(,"data":)") + data;
    return event_from(text + "}");
}

// Sends each case through mirror_event with the given list of ignored users, empty by default, and
// goes on after a failure so that one run shows every case that is wrong.
void expect_cases(const std::vector<Case>& cases, const std::vector<std::string>& ignored = {}) {
    for (const Case& c : cases) {
        // Made anew for each case, so the lines compared are those of this event alone.
        LogCapture log;
        Updates updates = updates_of(mirror_event(event_of(c.source, c.type, c.data), ignored));
        // data may be nullptr, which must not be appended to a string, hence the substitute text
        // in the label.
        const std::string what = std::string(c.source) + "." + c.type + " " + (c.data ? c.data : "(no data)");
        EXPECT_EQ(log.lines(), c.lines) << what;
        EXPECT_EQ(updates, c.updates) << what;
    }
}

// The payloads are chosen to contradict or obstruct the event: "rerun" and "complete" don't keep a
// stream from going live, and a null, a bare text or an array in place of an object does no harm.
TEST(MirroringStatus, LiveAndRunningFlagsComeFromTheEventAlone) {
    // Untyped payloads: whatever "data" holds, or none, the event type decides.
    expect_cases({
        {"Twitch", "StreamOnline", nullptr, {"Twitch Stream Online"}, {{"twitch_stream_live", "true"}}},
        {"Twitch", "StreamOnline", R"({"type":"rerun"})", {"Twitch Stream Online"}, {{"twitch_stream_live", "true"}}},
        {"Twitch", "StreamOffline", "null", {"Twitch Stream Offline"}, {{"twitch_stream_live", "false"}}},
        {"Kick", "StreamOffline", R"("x")", {"Kick Stream Offline"}, {{"kick_stream_live", "false"}}},
        {"YouTube", "BroadcastStarted", R"({"status":"complete"})", {"YouTube Broadcast Started"},
         {{"youtube_stream_live", "true"}}},
        {"Obs", "StreamingStarted", nullptr, {"OBS Streaming Started"}, {{"obs_streaming", "true"}}},
        {"Obs", "RecordingStopped", "[]", {"OBS Recording Stopped"}, {{"obs_recording", "false"}}},
        {"Twitch", "UpcomingAd", nullptr, {"Ad Upcoming"}, {{"twitch_ad_upcoming", "true"}}},
    });
}

// A stream update writes both title and game every time, so a member that is missing or of the
// wrong type clears its state. The game is read only from an object's "name": "game":"Chess" gives
// an empty text. For the scene, a null "sceneName" inside "scene" falls through to the flat one,
// and with neither usable the state becomes empty. Scene changes log nothing.
TEST(MirroringStatus, TitleGameAndScene) {
    expect_cases({
        {"Twitch", "StreamUpdate", R"({"status":"","game":{"name":"Chess"}})", {"Twitch Stream Updated:  (Chess)"},
         {{"twitch_stream_title", ""}, {"twitch_stream_game", "Chess"}}},
        {"Twitch", "StreamUpdate", R"({"status":7,"game":"Chess"})", {"Twitch Stream Updated:  ()"},
         {{"twitch_stream_title", ""}, {"twitch_stream_game", ""}}},
        {"Twitch", "StreamUpdate", nullptr, {"Twitch Stream Updated:  ()"},
         {{"twitch_stream_title", ""}, {"twitch_stream_game", ""}}},
        // The scene object first; the flat name some guides read after it.
        {"Obs", "SceneChanged", R"({"scene":{"sceneName":"Main"},"sceneName":"Old"})", {}, {{"obs_scene", "Main"}}},
        {"Obs", "SceneChanged", R"({"sceneName":"BRB"})", {}, {{"obs_scene", "BRB"}}},
        {"Obs", "SceneChanged", R"({"scene":{"sceneName":null},"sceneName":"BRB"})", {}, {{"obs_scene", "BRB"}}},
        {"Obs", "SceneChanged", R"({"scene":"Main"})", {}, {{"obs_scene", ""}}},
    });
}

TEST(MirroringStatus, ViewerCountsAreWholeNumbersUpTo2To53) {
    // Twitch types its count as a number; YouTube and Kick are untyped and
    // YouTube's own API gives counts as text, so digits alone count there.
    // Anything else leaves the state as it is: no update, and in verbose mode
    // one line saying why.
    struct Count {
        const char* source;
        const char* type;
        // A std::string and not a const char* as in Case, because one payload is put together at
        // run time and must outlive the table's initializer.
        std::string data;
        std::string shown;  // the state's new text; empty: no update
        std::string why;    // the verbose line after "Viewer count of <source> ignored: "
    };
    // The limit is 2 to the power of 53. Up to there a double holds each whole number exactly;
    // 9007199254740993 is the first that it can't, and it would round to the limit and seem valid
    // if it were checked only after conversion.
    const std::string bound = " is not a whole number from 0 to 9007199254740992";
    // The value decides, not its spelling: 12.0 gives "12" and 1e3 gives "1000". The reason quotes
    // the rejected value as JSON, so text keeps its quotes, and 2 to the power of 64, too big for
    // a 64-bit integer, shows as 1.8446744073709552e19. Long values are cut: of 60 x's the quote
    // mark and 39 x's remain, 40 characters, then an ellipsis. Kick tries "viewerCount" and then
    // "viewers"; true falls through to 31, but if both fail the reason quotes the first, -1.
    const Count counts[] = {
        {"Twitch", "ViewerCountUpdate", R"({"viewers":0})", "0", ""},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":9007199254740992})", "9007199254740992", ""},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":12.0})", "12", ""},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":1e3})", "1000", ""},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":9007199254740993})", "", "9007199254740993" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":-5})", "", "-5" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":1.5})", "", "1.5" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":"12"})", "", R"("12")" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":null})", "", "null" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":18446744073709551616})", "", "1.8446744073709552e19" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":{}})", "", "{}" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewers":")" + std::string(60, 'x') + R"("})", "",
         "\"" + std::string(39, 'x') + "…" + bound},
        {"Twitch", "ViewerCountUpdate", R"({"viewerCount":12})", "", R"(the event has no "viewers")"},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":"587"})", "587", ""},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":5.0})", "5", ""},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":"9007199254740993"})", "",
         R"("9007199254740993")" + bound},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":"18446744073709551616"})", "",
         R"("18446744073709551616")" + bound},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":"5 viewers"})", "", R"("5 viewers")" + bound},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":"-5"})", "", R"("-5")" + bound},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":"+5"})", "", R"("+5")" + bound},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":" 5"})", "", R"(" 5")" + bound},
        {"YouTube", "StatisticsUpdated", R"({"concurrentViewers":""})", "", R"("")" + bound},
        {"YouTube", "StatisticsUpdated", R"({"viewCount":9123})", "", R"(the event has no "concurrentViewers")"},
        {"Kick", "ViewerCountUpdate", R"({"viewerCount":"31"})", "31", ""},
        {"Kick", "ViewerCountUpdate", R"({"viewers":31})", "31", ""},
        {"Kick", "ViewerCountUpdate", R"({"viewerCount":true,"viewers":31})", "31", ""},
        {"Kick", "ViewerCountUpdate", R"({"viewerCount":-1,"viewers":"x"})", "", "-1" + bound},
        {"Kick", "ViewerCountUpdate", "[31]", "", R"(the event has no "viewerCount" or "viewers")"},
    };
    // Each source used in the table needs an entry here, since at() throws for one that is
    // missing.
    const std::map<std::string, std::string> state_of = {
        {"Twitch", "twitch_viewers"}, {"YouTube", "youtube_viewers"}, {"Kick", "kick_viewers"}};
    for (const Count& c : counts) {
        const std::string what = std::string(c.source) + " " + c.data;
        // An empty shown stands for no update at all, not for an update with empty text. A count
        // of zero is therefore "0" and is still expected as an update.
        const Updates expected =
            c.shown.empty() ? Updates{} : Updates{{state_of.at(c.source), c.shown}};
        {
            // The first pass runs without verbose and must log nothing, even for a rejected count.
            // The braces end this capture before the second pass opens its own.
            LogCapture quiet;
            EXPECT_EQ(updates_of(mirror_event(event_of(c.source, c.type, c.data.c_str()), {})), expected) << what;
            EXPECT_TRUE(quiet.lines().empty()) << what;
        }
        // The same event again with verbose on: the updates must not change, only the log may.
        LogCapture log;
        EXPECT_EQ(updates_of(mirror_event(event_of(c.source, c.type, c.data.c_str()), {}, /*verbose=*/true)), expected)
            << what;
        // Only the lines about viewer counts are kept, so other verbose output doesn't affect the
        // comparison.
        std::vector<std::string> said;
        for (const std::string& line : log.lines())
            if (line.starts_with("Viewer count")) said.push_back(line);
        // An accepted count must give no such line, a rejected one exactly one.
        const std::vector<std::string> why =
            c.why.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>{"Viewer count of " + std::string(c.source) + " ignored: " + c.why};
        EXPECT_EQ(said, why) << what;
    }
}

TEST(MirroringStatus, AdRunNeedsALengthItCanEnd) {
    const std::string no_length = "AdRun event has no \"length_seconds\" from 1 to 3600: twitch_ad_running left unchanged";
    expect_cases({
        {"Twitch", "AdRun", R"({"length_seconds":30})", {"Ad Started (30 seconds)"},
         {{"twitch_ad_running", "true"}, {"twitch_ad_length", "30"}, {"twitch_ad_upcoming", "false"}}},
        // The old flat payload.
        {"Twitch", "AdRun", R"({"length":90,"scheduled":false})", {"Ad Started (90 seconds)"},
         {{"twitch_ad_running", "true"}, {"twitch_ad_length", "90"}, {"twitch_ad_upcoming", "false"}}},
        {"Twitch", "AdRun", R"({"length_seconds":3600})", {"Ad Started (3600 seconds)"},
         {{"twitch_ad_running", "true"}, {"twitch_ad_length", "3600"}, {"twitch_ad_upcoming", "false"}}},
        // An ad starting still ends the "upcoming" warning.
        {"Twitch", "AdRun", R"({"length_seconds":3601})", {"Ad Started", no_length}, {{"twitch_ad_upcoming", "false"}}},
        {"Twitch", "AdRun", R"({"length_seconds":0})", {"Ad Started", no_length}, {{"twitch_ad_upcoming", "false"}}},
        {"Twitch", "AdRun", R"({"length_seconds":"90"})", {"Ad Started", no_length}, {{"twitch_ad_upcoming", "false"}}},
        {"Twitch", "AdRun", R"({"length_seconds":90.5})", {"Ad Started", no_length}, {{"twitch_ad_upcoming", "false"}}},
        {"Twitch", "AdRun", R"({"length_seconds":-90})", {"Ad Started", no_length}, {{"twitch_ad_upcoming", "false"}}},
        {"Twitch", "AdRun", nullptr, {"Ad Started", no_length}, {{"twitch_ad_upcoming", "false"}}},
    });

    // What the link is told to time is what the states show.
    struct Length {
        const char* data;
        std::optional<std::uint32_t> seconds;
    };
    // An unusable "length_seconds" doesn't hide the old member: with "90" as text and "length":30
    // the answer is 30. 4294967386 is 2 to the power of 32 plus 90, so cutting it to 32 bits
    // before the range check would turn it into a believable 90; it has to give no length.
    for (const Length& l : {Length{R"({"length_seconds":90})", 90}, Length{R"({"length_seconds":"90","length":30})", 30},
                            Length{R"({"length_seconds":1})", 1}, Length{R"({"length_seconds":3601})", std::nullopt},
                            Length{R"({"length_seconds":18446744073709551615})", std::nullopt},
                            Length{R"({"length_seconds":4294967386})", std::nullopt}, Length{"{}", std::nullopt}}) {
        EXPECT_EQ(ad_run_seconds(event_of("Twitch", "AdRun", l.data)), l.seconds) << l.data;
    }
}

// The title inside "reward" is preferred to the flat one, so "Hydrate" beats "Old". "displayName"
// comes before "userName", and with no usable name the user is shown as "HUH?!". A reward title or
// input of the wrong type becomes empty, yet all three states are still written, so nothing of an
// earlier redemption stays. The input's quotes and line break arrive decoded and unaltered. A
// shoutout with only a moderator's name does not take that name for the target.
TEST(MirroringSupporters, TwitchRedemptionsAndShoutouts) {
    expect_cases({
        // The old flat payload: the reward's title and the viewer's names in "data".
        {"Twitch", "RewardRedemption", R"({"title":"Hydrate","displayName":"Ann","userName":"ann"})",
         {"Ann redeemed Hydrate!"},
         {{"twitch_last_redemption_user", "Ann"},
          {"twitch_last_redemption_reward", "Hydrate"},
          {"twitch_last_redemption_input", ""}}},
        {"Twitch", "RewardRedemption", R"({"userName":"ann","reward":{"title":"Hydrate"},"title":"Old"})",
         {"ann redeemed Hydrate!"},
         {{"twitch_last_redemption_user", "ann"},
          {"twitch_last_redemption_reward", "Hydrate"},
          {"twitch_last_redemption_input", ""}}},
        {"Twitch", "RewardRedemption", R"({"user_name":null,"reward":{"title":5},"user_input":["x"]})",
         {"HUH?! redeemed !"},
         {{"twitch_last_redemption_user", "HUH?!"},
          {"twitch_last_redemption_reward", ""},
          {"twitch_last_redemption_input", ""}}},
        {"Twitch", "RewardRedemption", R"({"user_name":"Ann","reward":{"title":"Say"},"user_input":"a \"b\"\nc"})",
         {"Ann redeemed Say!"},
         {{"twitch_last_redemption_user", "Ann"},
          {"twitch_last_redemption_reward", "Say"},
          {"twitch_last_redemption_input", "a \"b\"\nc"}}},
        {"Twitch", "ShoutoutCreated", R"({"to_broadcaster_user_login":"pixel_fjord"})", {"Shoutout to pixel_fjord!"},
         {{"twitch_last_shoutout", "pixel_fjord"}}},
        {"Twitch", "ShoutoutCreated", R"({"moderator_user_name":"Mod"})", {"Shoutout to HUH?!!"},
         {{"twitch_last_shoutout", "HUH?!"}}},
    });
}

// The user has to be an object with a "name": neither a bare text nor a "login" replaces it, and
// both lead to "HUH?!". "microAmount" is not used in place of a missing "amount", so the amount is
// empty and the log line has two spaces where it would stand.
TEST(MirroringSupporters, YouTubeSuperChatsAndMembers) {
    expect_cases({
        // A number is shown in the program's number form; nothing at all stays empty.
        {"YouTube", "SuperChat", R"({"user":{"name":"Ann"},"amount":5})", {"Ann donated 5 [YouTube Super Chat]"},
         {{"youtube_last_superchat_user", "Ann"}, {"youtube_last_superchat_amount", "5"}}},
        {"YouTube", "SuperChat", R"({"user":{"name":"Ann"},"amount":4.5})", {"Ann donated 4.5 [YouTube Super Chat]"},
         {{"youtube_last_superchat_user", "Ann"}, {"youtube_last_superchat_amount", "4.5"}}},
        {"YouTube", "SuperChat", R"({"user":"Ann","microAmount":4990000})", {"HUH?! donated  [YouTube Super Chat]"},
         {{"youtube_last_superchat_user", "HUH?!"}, {"youtube_last_superchat_amount", ""}}},
        {"YouTube", "NewSponsor", R"({"user":{"login":"ann"}})", {"HUH?! became a YouTube member!"},
         {{"youtube_last_member", "HUH?!"}}},
    });
}

// As with YouTube members, a "login" alone doesn't name the user. Chat text must be a text: an
// object gives an empty message, but the user is still recorded, and chat logs nothing. The months
// of a resubscription default to 1 and are also accepted as the text "12".
TEST(MirroringSupporters, Kick) {
    expect_cases({
        {"Kick", "Follow", R"({"user":{"login":"ann"}})", {"HUH?! followed you on Kick! ✅"},
         {{"kick_last_follow", "HUH?!"}}},
        {"Kick", "ChatMessage", R"({"user":{"name":"Ann"}})", {},
         {{"kick_last_chat_user", "Ann"}, {"kick_last_chat_msg", ""}}},
        {"Kick", "ChatMessage", R"({"user":{"name":"Ann"},"text":{"content":"hi"}})", {},
         {{"kick_last_chat_user", "Ann"}, {"kick_last_chat_msg", ""}}},
        {"Kick", "Subscription", R"({"user":null})", {"HUH?! subscribed on Kick!"}, {{"kick_last_sub", "HUH?!"}}},
        {"Kick", "Resubscription", R"({"user":{"name":"Ann"}})", {"Ann resubscribed on Kick for 1 months!"},
         {{"kick_last_sub", "Ann"}}},
        {"Kick", "Resubscription", R"({"user":{"name":"Ann"},"monthsSubscribed":"12"})",
         {"Ann resubscribed on Kick for 12 months!"}, {{"kick_last_sub", "Ann"}}},
    });
}

TEST(MirroringSupporters, KickChatFromIgnoredUsersIsDroppedByNameOrLogin) {
    const std::vector<std::string> ignored = {"botrix", "huh?!"};
    struct Chat {
        const char* data;
        bool dropped;
    };
    const Chat chats[] = {
        {R"({"user":{"name":"BotRix","login":"x"},"text":"hi"})", true},
        {R"({"user":{"name":"Helper","login":"BOTRIX"},"text":"hi"})", true},
        {R"({"user":{"login":"ann"},"text":"hi"})", true},  // no name: "HUH?!", which is on the list
        {R"({"user":{"name":"BotRix2","login":"botrix2"},"text":"hi"})", false},
        {R"({"user":{"name":"Ann","login":7},"text":"hi"})", false},
    };
    for (const Chat& c : chats) {
        LogCapture log;
        Updates updates = updates_of(mirror_event(event_of("Kick", "ChatMessage", c.data), ignored));
        // Only whether updates exist is compared here; what they hold is covered by the Kick cases
        // above.
        EXPECT_EQ(updates.empty(), c.dropped) << c.data;
        // Holds for dropped and accepted messages alike: dropping one leaves no trace in the log
        // either.
        EXPECT_TRUE(log.lines().empty()) << c.data;
    }
}

TEST(MirroringStatus, CustomEventsAreNoStatesOfTheirOwn) {
    // Their values for Touch Portal are taken before mirroring (custom_values_test.cpp).
    LogCapture log;
    // The payload does carry a value, "a" set to 1, so the empty results below show that it is
    // passed over here and not that there was nothing to find.
    Updates updates = updates_of(mirror_event(event_of("General", "Custom", R"({"touchPortal":{"a":1}})"), {}));
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace dz
