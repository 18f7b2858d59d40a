// The Touch Portal events of stream moments: the values they carry where an
// event leaves members out or puts them where another version does, and the
// chatters who fire nothing. (The recorded events, each with its event, are
// in mirroring_fixtures_test.cpp.)

#include "mirroring/mirror_event.hpp"
#include "mirroring/stream_moments.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;
using mirroring_test::events_of;
using mirroring_test::Fired;
using mirroring_test::FiredEvents;
using mirroring_test::LogCapture;

// Pastes source and type between quotes and data in as it stands, then parses the whole:
// fired_by("Twitch", "Cheer", "{}") reads {"event":{"source":"Twitch","type":"Cheer"},"data":{}}.
// Nothing is escaped, so source and type must hold no quote or backslash, and data must be a
// complete JSON value: "{}" for no members, not an empty text. Without a list of ignored names no
// chatter is filtered out.
FiredEvents fired_by(const std::string& source, const std::string& type, const std::string& data,
                     const std::vector<std::string>& ignored = {}) {
    // Must be a named local: it then lives until the return expression has been worked out, while
    // an unnamed temporary would be gone before the event is mirrored.
    LogCapture quiet;
    // Only the fired events are kept of the batch; its state updates, console lines and tally are
    // dropped here, so a test that needs those has to call mirror_event itself.
    return events_of(mirror_event(
        event_from(R"({"event":{"source":")" + source + R"(","type":")" + type + R"("},"data":)" + data + "}"),
        ignored));
}

// Each row goes through the whole mirroring, from JSON text to fired event, and is compared
// complete: a missing value, an extra one or a second event fails it just as a wrong text does.
TEST(StreamMoments, EachValueIsReadWhereTheVersionPutsItAndDefaultsAsItsStateDoes) {
    struct Case {
        // Shown only when the row fails; several rows share a source and type, so these alone
        // would not tell which one it was.
        const char* what;
        const char* source;
        const char* type;
        // The "data" member alone, as raw JSON; fired_by puts the envelope with source and type
        // around it.
        const char* data;
        Fired fired;
    };
    // Where a text may stand in two places, the rows give both, "old" and "new", to pin which
    // wins. The order differs by event: a cheer takes its message before "text", a resub takes
    // "text" before its message. Defaults differ too: bits and viewers left out read "0", months
    // and streak "1", an ad length of 0 an empty text. A tier of 0 is "Prime Sub", while one left
    // out is "Tier N/A". An amount of 12.0 keeps its decimal, "12.0".
    const Case cases[] = {
        // A member left out reads as its state would show it.
        {"a cheer of nothing", "Twitch", "Cheer", "{}",
         {"didedudozev_event_cheer", {{"user", "HUH?!"}, {"bits", "0"}, {"message", ""}}}},
        {"a sub without a tier", "Twitch", "Sub", R"({"user":{"name":"Ann"}})",
         {"didedudozev_event_sub", {{"user", "Ann"}, {"tier", "Tier N/A"}}}},
        {"a Prime resub without months", "Twitch", "ReSub", R"({"displayName":"Ann","subTier":0})",
         {"didedudozev_event_resub",
          {{"user", "Ann"}, {"months", "1"}, {"streak", "1"}, {"tier", "Prime Sub"}, {"message", ""}}}},
        {"a raid without viewers", "Twitch", "Raid", R"({"from_broadcaster_user_name":"Ann"})",
         {"didedudozev_event_raid", {{"user", "Ann"}, {"viewers", "0"}}}},
        {"a redemption without input", "Twitch", "RewardRedemption", R"({"user_name":"Ann","reward":{"title":"Hug"}})",
         {"didedudozev_event_redemption", {{"user", "Ann"}, {"reward", "Hug"}, {"input", ""}}}},
        {"an ad of no usable length", "Twitch", "AdRun", R"({"length_seconds":0})",
         {"didedudozev_event_ad", {{"length", ""}}}},
        {"an old flat ad", "Twitch", "AdRun", R"({"length":30})", {"didedudozev_event_ad", {{"length", "30"}}}},
        // Texts no state mirrors, from their places oldest first.
        {"a cheer's text in the old message object", "Twitch", "Cheer",
         R"({"message":{"displayName":"Ann","bits":5,"message":"old"},"text":"new"})",
         {"didedudozev_event_cheer", {{"user", "Ann"}, {"bits", "5"}, {"message", "old"}}}},
        {"a cheer's message as the text itself", "Twitch", "Cheer",
         R"({"displayName":"Ann","bits":5,"message":"flat","text":"new"})",
         {"didedudozev_event_cheer", {{"user", "Ann"}, {"bits", "5"}, {"message", "flat"}}}},
        {"a cheer's message object without text", "Twitch", "Cheer",
         R"({"message":{"displayName":"Ann","bits":5},"text":"new"})",
         {"didedudozev_event_cheer", {{"user", "Ann"}, {"bits", "5"}, {"message", "new"}}}},
        {"a resub's text before its old message", "Twitch", "ReSub",
         R"({"displayName":"Ann","subTier":"1000","cumulativeMonths":3,"streakMonths":2,"text":"new","message":"old"})",
         {"didedudozev_event_resub",
          {{"user", "Ann"}, {"months", "3"}, {"streak", "2"}, {"tier", "Tier 1000"}, {"message", "new"}}}},
        {"a resub's old message", "Twitch", "ReSub", R"({"displayName":"Ann","message":"old"})",
         {"didedudozev_event_resub",
          {{"user", "Ann"}, {"months", "1"}, {"streak", "1"}, {"tier", "Tier N/A"}, {"message", "old"}}}},
        {"a gift's recipient object first", "Twitch", "GiftSub",
         R"({"displayName":"Ann","recipient":{"name":"Bob"},"recipientDisplayName":"Old","subTier":"2000"})",
         {"didedudozev_event_gift_sub", {{"gifter", "Ann"}, {"recipient", "Bob"}, {"tier", "Tier 2000"}}}},
        {"a gift's old recipient name", "Twitch", "GiftSub", R"({"displayName":"Ann","recipientDisplayName":"Old"})",
         {"didedudozev_event_gift_sub", {{"gifter", "Ann"}, {"recipient", "Old"}, {"tier", "Tier N/A"}}}},
        {"a gift without a recipient", "Twitch", "GiftSub", R"({"displayName":"Ann"})",
         {"didedudozev_event_gift_sub", {{"gifter", "Ann"}, {"recipient", ""}, {"tier", "Tier N/A"}}}},
        {"a gift bomb's tier as its old number", "Twitch", "GiftBomb", R"({"displayName":"Ann","gifts":3,"subTier":1})",
         {"didedudozev_event_gift_bomb", {{"gifter", "Ann"}, {"count", "3"}, {"tier", "Tier 1"}}}},
        // The donation's amount and currency apart, each as the console line has it.
        {"a tip in a text amount without currency", "StreamElements", "Tip", R"({"username":"Ann","amount":"12"})",
         {"didedudozev_event_donation",
          {{"donor", "Ann"}, {"amount", "12"}, {"currency", ""}, {"message", ""}, {"service", "StreamElements"}}}},
        {"a donation of nothing", "Streamlabs", "Donation", "{}",
         {"didedudozev_event_donation",
          {{"donor", "HUH?!"}, {"amount", ""}, {"currency", ""}, {"message", ""}, {"service", "Streamlabs"}}}},
        {"a donation's message that is no text", "Streamlabs", "Donation",
         R"({"from":"Ann","amount":12.0,"currency":"EUR","message":{"text":"x"}})",
         {"didedudozev_event_donation",
          {{"donor", "Ann"}, {"amount", "12.0"}, {"currency", "EUR"}, {"message", ""}, {"service", "Streamlabs"}}}},
        {"a Super Chat without message", "YouTube", "SuperChat", R"({"user":{"name":"Ann"},"amount":"$5.00"})",
         {"didedudozev_event_superchat", {{"user", "Ann"}, {"amount", "$5.00"}, {"message", ""}}}},
        // Kick's months as decimal text, 1 when not given.
        {"a Kick sub's months as digits", "Kick", "Subscription", R"({"user":{"name":"Ann"},"monthsSubscribed":"12"})",
         {"didedudozev_event_kick_sub", {{"user", "Ann"}, {"months", "12"}}}},
        {"a Kick resub without months", "Kick", "Resubscription", R"({"user":{"name":"Ann"}})",
         {"didedudozev_event_kick_sub", {{"user", "Ann"}, {"months", "1"}}}},
        {"a Kick sub's months of another type", "Kick", "Subscription",
         R"({"user":{"name":"Ann"},"monthsSubscribed":-3})",
         {"didedudozev_event_kick_sub", {{"user", "Ann"}, {"months", "1"}}}},
    };
    // The expected event is wrapped in a list of one, so firing nothing or firing twice fails as
    // well. EXPECT rather than ASSERT lets the remaining rows run after a failure.
    for (const Case& c : cases) EXPECT_EQ(fired_by(c.source, c.type, c.data), FiredEvents{c.fired}) << c.what;
}

// Pairs a chatter on the list with one who differs only slightly, so that both a filter that lets
// too much through and one that drops too much are noticed.
TEST(StreamMoments, IgnoredChattersFireNothing) {
    // The list holds the name in lower case, while the YouTube row spells it "NightBot" and must
    // still match: case makes no difference there.
    const std::vector<std::string> ignored = {"nightbot"};
    struct Case {
        const char* source;
        const char* type;
        const char* ignored_data;
        // A near miss that must still fire: "nightbot2" shows that a name is compared whole and
        // not by its beginning, "Night Bot" that a space inside it counts.
        const char* other_data;
    };
    // In the ignored Kick row only the login is on the list, the name "Nighty" is not; its
    // counterpart keeps that name and changes the login, so the login alone decides between the
    // two.
    const Case cases[] = {
        {"Twitch", "ChatMessage", R"({"user":{"login":"nightbot","name":"NightBot"},"text":"!hi"})",
         R"({"user":{"login":"nightbot2","name":"NightBot2"},"text":"!hi"})"},
        {"YouTube", "Message", R"({"user":{"name":"NightBot"},"message":"!hi"})",
         R"({"user":{"name":"Night Bot"},"message":"!hi"})"},
        // Kick by its name or its login.
        {"Kick", "ChatMessage", R"({"user":{"login":"nightbot","name":"Nighty"},"text":"!hi"})",
         R"({"user":{"login":"nighty","name":"Nighty"},"text":"!hi"})"},
    };
    for (const Case& c : cases) {
        // Calls mirror_event directly because the whole batch is checked, not just its events. The
        // first piece is made a std::string since two plain character pointers cannot be joined
        // with +.
        const UpdateBatch dropped = mirror_event(
            event_from(std::string(R"({"event":{"source":")") + c.source + R"(","type":")" + c.type + R"("},"data":)" +
                       c.ignored_data + "}"),
            ignored);
        // State updates and events travel in the same messages, so an empty list rules out both:
        // the ignored chatter must not show up in the last-chat states either.
        EXPECT_TRUE(dropped.messages.empty()) << c.source;
        EXPECT_TRUE(dropped.lines.empty()) << c.source;
        // The counterpart to the checks above: without it, a mirroring that dropped chat
        // altogether would pass.
        EXPECT_EQ(fired_by(c.source, c.type, c.other_data, ignored).size(), 1u) << c.source;
    }
}

// Compares the full table in order, so an event or value name that is added, removed, renamed or
// moved fails here. A new event needs its row at the same position in the list below.
TEST(StreamMoments, IdsAndNamesAreTheOnesStreamersPagesKnow) {
    // Touch Portal keeps these with every page that reacts to an event: a
    // change would break those pages silently.
    const std::vector<std::pair<std::string, std::vector<std::string>>> released = {
        {"didedudozev_event_follow", {"user"}},
        {"didedudozev_event_cheer", {"user", "bits", "message"}},
        {"didedudozev_event_sub", {"user", "tier"}},
        {"didedudozev_event_resub", {"user", "months", "streak", "tier", "message"}},
        {"didedudozev_event_gift_sub", {"gifter", "recipient", "tier"}},
        {"didedudozev_event_gift_bomb", {"gifter", "count", "tier"}},
        {"didedudozev_event_raid", {"user", "viewers"}},
        {"didedudozev_event_chat", {"user", "login", "message"}},
        {"didedudozev_event_redemption", {"user", "reward", "input"}},
        {"didedudozev_event_shoutout", {"to"}},
        {"didedudozev_event_ad", {"length"}},
        {"didedudozev_event_donation", {"donor", "amount", "currency", "message", "service"}},
        {"didedudozev_event_youtube_chat", {"user", "message"}},
        {"didedudozev_event_superchat", {"user", "amount", "message"}},
        {"didedudozev_event_youtube_member", {"user"}},
        {"didedudozev_event_kick_follow", {"user"}},
        {"didedudozev_event_kick_sub", {"user", "months"}},
        {"didedudozev_event_kick_chat", {"user", "message"}},
        {"didedudozev_event_value", {"name", "value"}},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> events;
    // Takes just the first size() entries of names, so that anything behind them stays out of the
    // comparison, and copies them into strings to match the type of the released list.
    for (const MomentEvent& event : moment_events())
        events.emplace_back(std::string(event.id),
                            std::vector<std::string>(event.names.begin(), event.names.begin() + event.size()));
    EXPECT_EQ(events, released);

    // A local state's id is the event's id, "_" and the name; the wire form
    // has them in byte order of their ids.
    EXPECT_EQ(local_state_id(GIFT_BOMB_EVENT, "count"), "didedudozev_event_gift_bomb_count");
    // The quotes in the name must arrive escaped. The expected text is a raw literal, so its
    // backslashes are part of the JSON, while those in the argument belong to C++ and the value
    // itself has plain quotes.
    EXPECT_EQ(to_compact(make_moment_event(SHOUTOUT_EVENT, {"Ann \"the\" Bold"})),
              R"({"eventId":"didedudozev_event_shoutout","states":{"didedudozev_event_shoutout_to":"Ann \"the\" Bold"},)"
              R"("type":"triggerEvent"})");
    // Values are matched to names by position: "Ann" goes to user and "87" to viewers, so
    // reordering an event's names would shift the values of its callers. Numbers are sent as JSON
    // strings.
    EXPECT_EQ(to_compact(make_moment_event(RAID_EVENT, {"Ann", "87"})),
              R"({"eventId":"didedudozev_event_raid","states":{"didedudozev_event_raid_user":"Ann",)"
              R"("didedudozev_event_raid_viewers":"87"},"type":"triggerEvent"})");
}

}  // namespace
}  // namespace dz
