// Twitch audience events: follows, cheers, subs, resubs, gifted subs, raids
// and chat messages, in the old and current payload shapes.

#include "mirroring/audience_events.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;
using mirroring_test::LogCapture;
using mirroring_test::Updates;
using mirroring_test::updates_of;

// One row of the tables below: a payload and everything that mirroring it must produce. The data
// text is pasted into the message as it stands, so it has to be a complete JSON value; an object
// is usual, but null works too, as the last Sub row shows.
struct Case {
    const char* what;
    const char* type;
    const char* data;  // JSON text of the "data" member
    // The exact log lines expected, in order. An empty list is a check too: the chat rows use it
    // to say that nothing may be logged.
    std::vector<std::string> lines;
    // Compared as a whole, so a missing or an extra update fails the row. Counts are written as
    // text here, "100" and not 100.
    Updates updates;
};

// Wraps the row's type and data in a full message, runs it through parsing and mirroring, and
// compares both results. Type "Follow" with data {"displayName":"Ann"} becomes
// {"event":{"source":"Twitch","type":"Follow"},"data":{"displayName":"Ann"}}. Neither part is
// escaped on the way in, so a type holding a quote would break the JSON.
void expect_mirrored(const Case& c, const std::vector<std::string>& ignored = {}) {
    std::string text = std::string(R"({"event":{"source":"Twitch","type":")") + c.type + R"("},"data":)" + c.data + "}";
    // Has to stand before the mirror_event call, because the lines checked below are the ones
    // logged while that call runs.
    LogCapture log;
    Updates updates = updates_of(mirror_event(event_from(text), ignored));
    // Both checks are EXPECT, not ASSERT, so a row with a wrong log line still has its updates
    // compared, and the rows after it still run. The row's description is printed because the line
    // number is the same for every row.
    EXPECT_EQ(log.lines(), c.lines) << c.what;
    EXPECT_EQ(updates, c.updates) << c.what;
}

// The name may stand in several places, and a value that is not text counts as absent: with
// {"user_name":7,"displayName":"Ann"} the 7 is passed over and Ann is used. When no place has a
// name the text HUH?! takes its part, in the log line and the update alike; a user_id is not used
// instead.
TEST(MirroringAudience, Follow) {
    const Case cases[] = {
        {"name under data (every real server)", "Follow", R"({"user_name":"PixelPenguin","user_login":"pixelpenguin"})",
         {"PixelPenguin followed you! ✅"}, {{"twitch_last_follow", "PixelPenguin"}}},
        {"name under displayName", "Follow", R"({"displayName":"Ann"})", {"Ann followed you! ✅"},
         {{"twitch_last_follow", "Ann"}}},
        {"name under userName", "Follow", R"({"userName":"ann"})", {"ann followed you! ✅"},
         {{"twitch_last_follow", "ann"}}},
        {"name in a user object", "Follow", R"({"user":{"name":"Ann"}})", {"Ann followed you! ✅"},
         {{"twitch_last_follow", "Ann"}}},
        {"user_name of the wrong type falls through", "Follow", R"({"user_name":7,"displayName":"Ann"})",
         {"Ann followed you! ✅"}, {{"twitch_last_follow", "Ann"}}},
        {"no name anywhere", "Follow", R"({"user_id":"1"})", {"HUH?! followed you! ✅"},
         {{"twitch_last_follow", "HUH?!"}}},
    };
    for (const Case& c : cases) expect_mirrored(c);

    // The oldest place, inside "event", comes first when it is there.
    LogCapture log;
    // Written out by hand because expect_mirrored puts only source and type inside "event". The
    // two places hold different names, Eve and Dan, so the result shows which one was read.
    Updates updates = updates_of(mirror_event(
        event_from(R"({"event":{"source":"Twitch","type":"Follow","user":{"user_name":"Eve"}},"data":{"user_name":"Dan"}})"),
        {}));
    EXPECT_EQ(updates, (Updates{{"twitch_last_follow", "Eve"}}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Eve followed you! ✅"});
}

// Name and bits are each looked up on their own, first under message and then beside it. Only a
// non-negative whole number is a count: "100" as text, 5.0 and -3 are all passed over, and 0 is
// left when nothing fits. In the flat shape message is plain text, so looking inside it must find
// nothing rather than fail. The largest row is 2^64 - 1, which a signed 64-bit integer or a double
// could not carry exactly.
TEST(MirroringAudience, Cheer) {
    const Case cases[] = {
        {"no message member", "Cheer", R"({})", {"HUH?! cheered 0 bits!"},
         {{"twitch_last_cheer", "HUH?!"}, {"twitch_cheer_amount", "0"}}},
        {"old shape", "Cheer", R"({"message":{"displayName":"Ann","bits":100}})", {"Ann cheered 100 bits!"},
         {{"twitch_last_cheer", "Ann"}, {"twitch_cheer_amount", "100"}}},
        {"current shape", "Cheer", R"({"user":{"name":"Ann"},"bits":250})", {"Ann cheered 250 bits!"},
         {{"twitch_last_cheer", "Ann"}, {"twitch_cheer_amount", "250"}}},
        {"flat shape of the JavaScript client", "Cheer", R"({"displayName":"Ann","bits":100,"message":"Cheer100 gg"})",
         {"Ann cheered 100 bits!"}, {{"twitch_last_cheer", "Ann"}, {"twitch_cheer_amount", "100"}}},
        {"flat name comes last", "Cheer", R"({"displayName":"Flat","user":{"name":"New"},"bits":2})",
         {"New cheered 2 bits!"}, {{"twitch_last_cheer", "New"}, {"twitch_cheer_amount", "2"}}},
        {"old path wins when both are there", "Cheer",
         R"({"message":{"displayName":"Old","bits":1},"user":{"name":"New"},"bits":2})", {"Old cheered 1 bits!"},
         {{"twitch_last_cheer", "Old"}, {"twitch_cheer_amount", "1"}}},
        {"mistyped old bits fall through to the new path", "Cheer",
         R"({"message":{"displayName":"Ann","bits":"100"},"bits":100})", {"Ann cheered 100 bits!"},
         {{"twitch_last_cheer", "Ann"}, {"twitch_cheer_amount", "100"}}},
        {"bits that are no count", "Cheer", R"({"message":{"displayName":"Ann","bits":5.0},"bits":-3})",
         {"Ann cheered 0 bits!"}, {{"twitch_last_cheer", "Ann"}, {"twitch_cheer_amount", "0"}}},
        {"largest count", "Cheer", R"({"message":{"displayName":"Ann","bits":18446744073709551615}})",
         {"Ann cheered 18446744073709551615 bits!"},
         {{"twitch_last_cheer", "Ann"}, {"twitch_cheer_amount", "18446744073709551615"}}},
    };
    for (const Case& c : cases) expect_mirrored(c);
}

// A tier may be text or a number. Exactly "0" or 0 reads as Prime Sub; anything else is put after
// "Tier " unchanged, so " 0" gives two blanks in a row and 1000.0 keeps its fraction. A value of
// another type, such as true, is passed over in favour of sub_tier, and N/A is left when there is
// neither.
TEST(MirroringAudience, Sub) {
    const Case cases[] = {
        {"prime", "Sub", R"({"displayName":"Ann","subTier":"0"})", {"Ann subscribed! Prime Sub"},
         {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Prime Sub"}}},
        {"tier as a number", "Sub", R"({"displayName":"Ann","subTier":1000})", {"Ann subscribed! Tier 1000"},
         {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Tier 1000"}}},
        {"prime as a number", "Sub", R"({"displayName":"Ann","subTier":0})", {"Ann subscribed! Prime Sub"},
         {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Prime Sub"}}},
        {"a tier with a fraction in the number form", "Sub", R"({"displayName":"Ann","subTier":1000.0})",
         {"Ann subscribed! Tier 1000.0"}, {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Tier 1000.0"}}},
        {"blank before the zero", "Sub", R"({"displayName":"Ann","subTier":" 0"})", {"Ann subscribed! Tier  0"},
         {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Tier  0"}}},
        {"current shape", "Sub", R"({"user":{"name":"Ann"},"sub_tier":"2000"})", {"Ann subscribed! Tier 2000"},
         {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Tier 2000"}}},
        {"numeric old tier comes before sub_tier", "Sub", R"({"displayName":"Ann","subTier":1,"sub_tier":"1000"})",
         {"Ann subscribed! Tier 1"}, {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Tier 1"}}},
        {"tier neither text nor number falls through", "Sub", R"({"displayName":"Ann","subTier":true,"sub_tier":"1000"})",
         {"Ann subscribed! Tier 1000"}, {{"twitch_last_sub", "Ann"}, {"twitch_sub_tier", "Tier 1000"}}},
        {"nothing", "Sub", R"(null)", {"HUH?! subscribed! Tier N/A"},
         {{"twitch_last_sub", "HUH?!"}, {"twitch_sub_tier", "Tier N/A"}}},
    };
    for (const Case& c : cases) expect_mirrored(c);
}

// Months that are missing or no whole number count as 1, not 0 as bits do: "14" and 6.0 both end
// as 1. The streak goes only into the updates, while the log line gives the total. The type is
// accepted as both ReSub and Resub.
TEST(MirroringAudience, Resub) {
    const Case cases[] = {
        {"all fields", "ReSub", R"({"displayName":"Ann","cumulativeMonths":14,"streakMonths":6,"subTier":"2000"})",
         {"Ann resubscribed for 14 months! Tier 2000"},
         {{"twitch_last_resub", "Ann"}, {"twitch_resub_total", "14"}, {"twitch_resub_streak", "6"},
          {"twitch_resub_tier", "Tier 2000"}}},
        {"no month fields", "Resub", R"({"displayName":"Ann","subTier":0})", {"Ann resubscribed for 1 months! Prime Sub"},
         {{"twitch_last_resub", "Ann"}, {"twitch_resub_total", "1"}, {"twitch_resub_streak", "1"},
          {"twitch_resub_tier", "Prime Sub"}}},
        {"months that are no counts", "ReSub",
         R"({"user":{"name":"Ann"},"cumulativeMonths":"14","streakMonths":6.0,"sub_tier":"1000"})",
         {"Ann resubscribed for 1 months! Tier N/A"},  // a resub's tier has no second place
         {{"twitch_last_resub", "Ann"}, {"twitch_resub_total", "1"}, {"twitch_resub_streak", "1"},
          {"twitch_resub_tier", "Tier N/A"}}},
    };
    for (const Case& c : cases) expect_mirrored(c);
}

// The count has several possible keys, cumlativeTotal among them, spelled just so. For a gift bomb
// gifts comes before total: 5 and 6 give 5. The tier is seen only in the log line, since no update
// carries it, and here sub_tier is read as a second place, unlike for a resub.
TEST(MirroringAudience, GiftedSubs) {
    const Case cases[] = {
        {"gift sub, old shape", "GiftSub", R"({"displayName":"Gus","totalSubsGifted":7,"subTier":1000})",
         {"Gus gifted 7 subs! Tier 1000"}, {{"twitch_gifted_sub_user", "Gus"}, {"twitch_gifted_sub_amount", "7"}}},
        {"gift bomb, same data", "GiftBomb", R"({"displayName":"Gus","totalSubsGifted":7,"subTier":1000})",
         {"Gus gifted 7 subs! Tier 1000"}, {{"twitch_gifted_sub_user", "Gus"}, {"twitch_gifted_sub_amount", "7"}}},
        {"gift sub, current shape", "GiftSub", R"({"user":{"name":"Gus"},"cumlativeTotal":9,"subTier":"0"})",
         {"Gus gifted 9 subs! Prime Sub"}, {{"twitch_gifted_sub_user", "Gus"}, {"twitch_gifted_sub_amount", "9"}}},
        {"gift bomb counted in gifts", "GiftBomb", R"({"displayName":"Gus","gifts":5,"total":6,"subTier":3000})",
         {"Gus gifted 5 subs! Tier 3000"}, {{"twitch_gifted_sub_user", "Gus"}, {"twitch_gifted_sub_amount", "5"}}},
        {"gift bomb, current shape", "GiftBomb", R"({"user":{"name":"Gus"},"total":5,"sub_tier":"1000"})",
         {"Gus gifted 5 subs! Tier 1000"}, {{"twitch_gifted_sub_user", "Gus"}, {"twitch_gifted_sub_amount", "5"}}},
        {"nothing", "GiftSub", R"({})", {"HUH?! gifted 0 subs! Tier N/A"},
         {{"twitch_gifted_sub_user", "HUH?!"}, {"twitch_gifted_sub_amount", "0"}}},
    };
    for (const Case& c : cases) expect_mirrored(c);
}

// A viewer count given as text is not converted: "12" is reported as 0 viewers, while the raider's
// name is still used.
TEST(MirroringAudience, Raid) {
    const Case cases[] = {
        {"old shape", "Raid", R"({"displayName":"Cal","viewerCount":87})", {"Cal raided with 87 viewers!"},
         {{"twitch_twitch_raider", "Cal"}, {"twitch_raid_amount", "87"}}},
        {"current shape", "Raid", R"({"from_broadcaster_user_name":"Cal","viewers":12})", {"Cal raided with 12 viewers!"},
         {{"twitch_twitch_raider", "Cal"}, {"twitch_raid_amount", "12"}}},
        {"viewers as text", "Raid", R"({"displayName":"Cal","viewerCount":"12"})", {"Cal raided with 0 viewers!"},
         {{"twitch_twitch_raider", "Cal"}, {"twitch_raid_amount", "0"}}},
    };
    for (const Case& c : cases) expect_mirrored(c);
}

// Chat updates three values and logs nothing. Missing names become HUH?!, but a missing text
// becomes an empty one. In the last row the JSON escapes are decoded once by the parser, so \n
// arrives as a real line break, and mirroring must not quote the text again.
TEST(MirroringAudience, ChatMessage) {
    const Case cases[] = {
        {"old shape", "ChatMessage", R"({"message":{"username":"ann","displayName":"Ann","message":"hi"}})", {},
         {{"twitch_last_chat_displayname", "Ann"}, {"twitch_last_chat_username", "ann"}, {"twitch_last_chat_msg", "hi"}}},
        {"current shape", "ChatMessage", R"({"user":{"login":"ann","name":"Ann"},"text":"hi"})", {},
         {{"twitch_last_chat_displayname", "Ann"}, {"twitch_last_chat_username", "ann"}, {"twitch_last_chat_msg", "hi"}}},
        {"no text", "ChatMessage", R"({"message":{"username":"ann","displayName":"Ann"}})", {},
         {{"twitch_last_chat_displayname", "Ann"}, {"twitch_last_chat_username", "ann"}, {"twitch_last_chat_msg", ""}}},
        {"nothing", "ChatMessage", R"({})", {},
         {{"twitch_last_chat_displayname", "HUH?!"}, {"twitch_last_chat_username", "HUH?!"},
          {"twitch_last_chat_msg", ""}}},
        {"text passed on unchanged", "ChatMessage",
         R"({"message":{"username":"ann","displayName":"Ann","message":"a \"b\" \\ c\nd ✅"}})", {},
         {{"twitch_last_chat_displayname", "Ann"}, {"twitch_last_chat_username", "ann"},
          {"twitch_last_chat_msg", "a \"b\" \\ c\nd ✅"}}},
    };
    for (const Case& c : cases) expect_mirrored(c);
}

// The whole user name is compared without regard to case: BOB matches bob, bob2 does not. The
// comparison comes after the fallback, so a missing or mistyped user name is matched as huh?!, and
// an empty entry in the list does not catch it.
TEST(MirroringAudience, ChatFromIgnoredUsersIsDropped) {
    struct IgnoreCase { const char* data; std::vector<std::string> ignored; bool dropped; };
    const IgnoreCase cases[] = {
        {R"({"message":{"username":"Bob","displayName":"Bob","message":"hi"}})", {"bob"}, true},
        {R"({"message":{"username":"BOB","displayName":"Bob","message":"hi"}})", {"bob"}, true},
        {R"({"user":{"login":"bob","name":"Bob"},"text":"hi"})", {"bob"}, true},
        {R"({"message":{"username":"bob2","displayName":"Bob2","message":"hi"}})", {"bob"}, false},
        // the user name decides, not the display name
        {R"({"message":{"username":"robert","displayName":"Bob","message":"hi"}})", {"bob"}, false},
        {R"({"message":{"displayName":"Bob","message":"hi"}})", {""}, false},
        {R"({"message":{"username":7,"displayName":"Bob","message":"hi"}})", {"huh?!"}, true},
        {R"({"message":{"displayName":"Bob","message":"hi"}})", {"alice", "huh?!"}, true},
    };
    for (const IgnoreCase& c : cases) {
        std::string text = std::string(R"({"event":{"source":"Twitch","type":"ChatMessage"},"data":)") + c.data + "}";
        LogCapture log;
        // Calls the chat handler directly, with the ignore list handed over in a MirrorContext,
        // where the tests above go through mirror_event.
        Updates updates = updates_of(mirror_chat_message(event_from(text), MirrorContext{c.ignored}));
        // A dropped message shows itself only by producing no updates at all.
        EXPECT_EQ(updates.empty(), c.dropped) << c.data;
        if (!c.dropped) {
            // Display name, user name and text; their values are checked in the ChatMessage test,
            // so the number is enough here.
            EXPECT_EQ(updates.size(), 3u) << c.data;
        }
        // Holds for both outcomes: dropping a message is as silent as mirroring it.
        EXPECT_TRUE(log.lines().empty()) << c.data;
    }
}

}  // namespace
}  // namespace dz
