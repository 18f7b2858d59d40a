// Every recorded Streamer.bot event, old and current payload shapes (and the
// shapes Streamer.bot's JavaScript client types, in the ".client" files),
// mirrored with the real names, counts and texts it carries, with the console
// line it writes; and the list of state ids the plug-in declares for mirroring.

#include "mirroring/mirror_event.hpp"
#include "mirroring/state_ids.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::LogCapture;
using mirroring_test::Updates;
using mirroring_test::events_of;
using mirroring_test::Fired;
using mirroring_test::FiredEvents;
using mirroring_test::updates_of;

// Runs recorded Streamer.bot messages through mirror_event and compares the results with a table
// written by hand. One row of that table is an Expected, found by the file name of the recording;
// small helpers build the parts that several rows share or that are long. The files are read from
// disk by recorded_events, which both tests call. The first test compares lines, updates and fired
// events, and checks that files and rows match one to one. The second gathers the state ids
// written by all recordings and compares them with the declared list.
struct Expected {
    std::vector<std::string> lines;
    Updates updates;
    // Rows may leave this out, as in the one for Kick.StreamOnline.json. That still is a check:
    // the empty list is compared too, so an event fired by such a recording fails the test.
    FiredEvents events = {};  // after the updates
};

// DZ_FIXTURES_DIR is a macro that has to be defined when this is compiled; it names the folder
// above "streamerbot".
const std::filesystem::path EVENTS_DIR = std::filesystem::path(DZ_FIXTURES_DIR) / "streamerbot";

// The updates that blank the unused choices of a poll or prediction. Both ends are included, and
// each slot gives its title and then its id: from 3 to 5 yields six updates, starting with the
// prefix followed by "3" and then "3_id". The order matters, because the result is compared as
// part of a sequence.
Updates empty_slots(const std::string& prefix, int from, int to) {
    Updates out;
    for (int n = from; n <= to; ++n) {
        out.emplace_back(prefix + std::to_string(n), "");
        out.emplace_back(prefix + std::to_string(n) + "_id", "");
    }
    return out;
}

// The recorded poll has two choices, but all five slots are expected to be written: three updates
// for the poll itself, four for the filled slots and six for the empty ones, 13 in all. Blanking
// slots 3 to 5 keeps the choices of an earlier, longer poll from staying on display.
Updates poll_created() {
    Updates u = {{"twitch_poll_title", "Next game?"},
                 {"twitch_poll_id", "7f3e2d1c-0b9a-4877-8665-544332211000"},
                 {"twitch_poll_active", "true"},
                 {"twitch_poll_opt1", "Space sim"},
                 {"twitch_poll_opt1_id", "11111111-aaaa-4bbb-8ccc-000000000001"},
                 {"twitch_poll_opt2", "Puzzle game"},
                 {"twitch_poll_opt2_id", "11111111-aaaa-4bbb-8ccc-000000000002"}};
    Updates rest = empty_slots("twitch_poll_opt", 3, 5);
    // The empty slots go at the end, since the updates are expected in slot order.
    u.insert(u.end(), rest.begin(), rest.end());
    return u;
}

// Built like the poll, but with ten slots: three updates for the prediction, four for the two
// filled slots and sixteen for slots 3 to 10, 23 in all.
Updates prediction_created() {
    Updates u = {{"twitch_prediction_title", "Will we beat the boss?"},
                 {"twitch_prediction_id", "2a3b4c5d-6e7f-4809-9a1b-2c3d4e5f6a7b"},
                 {"twitch_prediction_active", "true"},
                 {"twitch_prediction_opt1", "We win"},
                 {"twitch_prediction_opt1_id", "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f"},
                 {"twitch_prediction_opt2", "We lose"},
                 {"twitch_prediction_opt2_id", "4d5e6f7a-8b9c-4d0e-9f1a-2b3c4d5e6f70"}};
    // The upper bound must agree with the number of slots the handler writes; if that number
    // changes, this call and the declared state ids have to change with it.
    Updates rest = empty_slots("twitch_prediction_opt", 3, 10);
    u.insert(u.end(), rest.begin(), rest.end());
    return u;
}

// The events of the recorded cheers, subs, resubs and gifted subs, which
// differ only in what their versions send.
Fired cheer(const std::string& bits, const std::string& message) {
    // The names here are the short ones. On the wire each is joined to the event id, as in
    // "didedudozev_event_chat_user", which the dispatch test checks in full.
    return {"didedudozev_event_cheer", {{"user", "NovaByte"}, {"bits", bits}, {"message", message}}};
}
// The tier is passed as the finished text, "Tier 1" or "Tier 1000", because the versions of the
// recording differ in just that.
Fired sub(const std::string& tier) { return {"didedudozev_event_sub", {{"user", "MossyTurtle"}, {"tier", tier}}}; }
// Months and streak are text even though they are counts, as state values go out as strings. They
// are fixed because the three recorded resubs agree on them.
Fired resub(const std::string& tier) {
    return {"didedudozev_event_resub",
            {{"user", "AmberWolf"}, {"months", "14"}, {"streak", "6"}, {"tier", tier}, {"message", "14 months already!"}}};
}
// Carries the recipient but no count: the 7 that the recorded gift subs put in
// twitch_gifted_sub_amount and in the console line does not appear in the event.
Fired gift_sub(const std::string& tier) {
    return {"didedudozev_event_gift_sub", {{"gifter", "GenerousGecko"}, {"recipient", "LunarKite"}, {"tier", tier}}};
}
// The reverse of a single gift: a count, here 5, and no recipient, as the subs go to several
// people.
Fired gift_bomb(const std::string& tier) {
    return {"didedudozev_event_gift_bomb", {{"gifter", "GenerousGecko"}, {"count", "5"}, {"tier", tier}}};
}

// What each recorded event gives. Servers before 0.2.5 send "subTier" as a
// number, shown as its decimal text.
const std::map<std::string, Expected>& expected_by_file() {
    // Built on the first call and kept until the program ends. The caller compares the result of
    // one call's find() with another call's end(), which is valid only because both calls return
    // the same map. Each row reads: file name, console lines, updates in order, and events if
    // there are any. For example, Twitch.Sub.v2.json expects "Tier 1" and Twitch.Sub.v3.json "Tier
    // 1000" in the line, the state and the event alike. A recording that is not mirrored, such as
    // General.Custom.json, still needs its row, with empty lists.
    static const std::map<std::string, Expected> table = {
        {"Application.ActionAdded.v2.json", {{"Unkown Streamer.Bot message sourse: Application"}, {}}},
        {"Application.ActionDeleted.v2.json", {{"Unkown Streamer.Bot message sourse: Application"}, {}}},
        {"Application.ActionUpdated.v2.json", {{"Unkown Streamer.Bot message sourse: Application"}, {}}},
        // Broadcast by an action; its values for Touch Portal are taken before mirroring.
        {"General.Custom.json", {{}, {}}},
        {"Kick.ChatMessage.json",
         {{},
          {{"kick_last_chat_user", "Nova_Quill"},
           {"kick_last_chat_msg", "Grüße vom Leuchtturm 🌊 [emote:1730753:emojiAngry]"}},
          {{"didedudozev_event_kick_chat",
            {{"user", "Nova_Quill"}, {"message", "Grüße vom Leuchtturm 🌊 [emote:1730753:emojiAngry]"}}}}}},
        {"Kick.Follow.json",
         {{"Nova_Quill followed you on Kick! ✅"},
          {{"kick_last_follow", "Nova_Quill"}},
          {{"didedudozev_event_kick_follow", {{"user", "Nova_Quill"}}}}}},
        {"Kick.Resubscription.json",
         {{"Nova_Quill resubscribed on Kick for 7 months!"},
          {{"kick_last_sub", "Nova_Quill"}},
          {{"didedudozev_event_kick_sub", {{"user", "Nova_Quill"}, {"months", "7"}}}}}},
        {"Kick.StreamOffline.json", {{"Kick Stream Offline"}, {{"kick_stream_live", "false"}}}},
        {"Kick.StreamOnline.json", {{"Kick Stream Online"}, {{"kick_stream_live", "true"}}}},
        {"Kick.Subscription.json",
         {{"Nova_Quill subscribed on Kick!"},
          {{"kick_last_sub", "Nova_Quill"}},
          {{"didedudozev_event_kick_sub", {{"user", "Nova_Quill"}, {"months", "1"}}}}}},
        {"Kick.ViewerCountUpdate.json", {{}, {{"kick_viewers", "2187"}}}},
        {"Obs.RecordingStarted.json", {{"OBS Recording Started"}, {{"obs_recording", "true"}}}},
        {"Obs.RecordingStopped.json", {{"OBS Recording Stopped"}, {{"obs_recording", "false"}}}},
        {"Obs.SceneChanged.json", {{}, {{"obs_scene", "Gameplay · Höhle"}}}},
        {"Obs.StreamingStarted.json", {{"OBS Streaming Started"}, {{"obs_streaming", "true"}}}},
        {"Obs.StreamingStopped.json", {{"OBS Streaming Stopped"}, {{"obs_streaming", "false"}}}},
        {"StreamElements.Tip.v2.json",
         {{"CoffeeComet donated 5 USD [StreamElements]"},
          {{"donation_user", "CoffeeComet"}, {"donation_amount", "5 USD"}},
          {{"didedudozev_event_donation",
            {{"donor", "CoffeeComet"},
             {"amount", "5"},
             {"currency", "USD"},
             {"message", "for the coffee fund"},
             {"service", "StreamElements"}}}}}},
        {"Streamlabs.Donation.json",
         {{"MapleMeteor donated 12.5 EUR"},
          {{"donation_user", "MapleMeteor"}, {"donation_amount", "12.5 EUR"}},
          {{"didedudozev_event_donation",
            {{"donor", "MapleMeteor"},
             {"amount", "12.5"},
             {"currency", "EUR"},
             {"message", "great run!"},
             {"service", "Streamlabs"}}}}}},
        {"Twitch.ChatMessage.v2.json",
         {{},
          {{"twitch_last_chat_displayname", "QuietFox"},
           {"twitch_last_chat_username", "quietfox"},
           {"twitch_last_chat_msg", "hello chat foxWave"}},
          {{"didedudozev_event_chat", {{"user", "QuietFox"}, {"login", "quietfox"}, {"message", "hello chat foxWave"}}}}}},
        {"Twitch.ChatMessage.v3.json",
         {{},
          {{"twitch_last_chat_displayname", "QuietFox"},
           {"twitch_last_chat_username", "quietfox"},
           {"twitch_last_chat_msg", "hello chat foxWave"}},
          {{"didedudozev_event_chat", {{"user", "QuietFox"}, {"login", "quietfox"}, {"message", "hello chat foxWave"}}}}}},
        {"Twitch.Cheer.client.json",
         {{"NovaByte cheered 100 bits!"},
          {{"twitch_last_cheer", "NovaByte"}, {"twitch_cheer_amount", "100"}},
          {cheer("100", "Cheer100 great clutch")}}},
        {"Twitch.Cheer.v2.json",
         {{"NovaByte cheered 250 bits!"},
          {{"twitch_last_cheer", "NovaByte"}, {"twitch_cheer_amount", "250"}},
          {cheer("250", "Cheer250 keep it up!")}}},
        {"Twitch.Cheer.v3.json",
         {{"NovaByte cheered 250 bits!"},
          {{"twitch_last_cheer", "NovaByte"}, {"twitch_cheer_amount", "250"}},
          {cheer("250", "Cheer250 keep it up!")}}},
        {"Twitch.Follow.v2.json",
         {{"PixelPenguin followed you! ✅"},
          {{"twitch_last_follow", "PixelPenguin"}},
          {{"didedudozev_event_follow", {{"user", "PixelPenguin"}}}}}},
        {"Twitch.GiftBomb.v2.json",
         {{"GenerousGecko gifted 5 subs! Tier 1"},
          {{"twitch_gifted_sub_user", "GenerousGecko"}, {"twitch_gifted_sub_amount", "5"}},
          {gift_bomb("Tier 1")}}},
        {"Twitch.GiftBomb.v3.json",
         {{"GenerousGecko gifted 5 subs! Tier 1000"},
          {{"twitch_gifted_sub_user", "GenerousGecko"}, {"twitch_gifted_sub_amount", "5"}},
          {gift_bomb("Tier 1000")}}},
        {"Twitch.GiftSub.v2.json",
         {{"GenerousGecko gifted 7 subs! Tier 1"},
          {{"twitch_gifted_sub_user", "GenerousGecko"}, {"twitch_gifted_sub_amount", "7"}},
          {gift_sub("Tier 1")}}},
        {"Twitch.GiftSub.v3.json",
         {{"GenerousGecko gifted 7 subs! Tier 1000"},
          {{"twitch_gifted_sub_user", "GenerousGecko"}, {"twitch_gifted_sub_amount", "7"}},
          {gift_sub("Tier 1000")}}},
        {"Twitch.HypeTrainEnd.v2.json", {{"HypeTrain Ended"}, {{"twitch_hypetrain_active", "false"}}}},
        {"Twitch.HypeTrainLevelUp.v2.json", {{"HypeTrain Leveled Up"}, {{"twitch_hypetrain_level", "2"}}}},
        {"Twitch.HypeTrainStart.v2.json",
         {{"HypeTrain Started"}, {{"twitch_hypetrain_level", "1"}, {"twitch_hypetrain_active", "true"}}}},
        {"Twitch.PollCompleted.v2.json",
         {{"Poll Completed"}, {{"twitch_poll_active", "false"}, {"twitch_poll_winner", "Space sim"}}}},
        {"Twitch.PollCreated.v2.json", {{"Poll Created"}, poll_created()}},
        {"Twitch.PollUpdated.v2.json", {{"Unhandled Twitch message type: PollUpdated"}, {}}},
        {"Twitch.PredictionCanceled.v2.json", {{}, {{"twitch_prediction_active", "false"}}}},
        {"Twitch.PredictionCompleted.v2.json",
         {{"Prediction Solved"}, {{"twitch_prediction_active", "false"}, {"twitch_prediction_winner", "We win"}}}},
        {"Twitch.PredictionCreated.v2.json", {{"Prediction Created"}, prediction_created()}},
        {"Twitch.PredictionLocked.v2.json", {{"Unhandled Twitch message type: PredictionLocked"}, {}}},
        {"Twitch.PredictionUpdated.v2.json", {{"Unhandled Twitch message type: PredictionUpdated"}, {}}},
        {"Twitch.AdRun.json",
         {{"Ad Started (90 seconds)"},
          {{"twitch_ad_running", "true"}, {"twitch_ad_length", "90"}, {"twitch_ad_upcoming", "false"}},
          {{"didedudozev_event_ad", {{"length", "90"}}}}}},
        {"Twitch.RewardRedemption.json",
         {{"Nova_Quill redeemed Hydrate – trink Wasser! 💧!"},
          {{"twitch_last_redemption_user", "Nova_Quill"},
           {"twitch_last_redemption_reward", "Hydrate – trink Wasser! 💧"},
           {"twitch_last_redemption_input", "Spiel bitte das Lied über Glück 🎵"}},
          {{"didedudozev_event_redemption",
            {{"user", "Nova_Quill"},
             {"reward", "Hydrate – trink Wasser! 💧"},
             {"input", "Spiel bitte das Lied über Glück 🎵"}}}}}},
        {"Twitch.ShoutoutCreated.json",
         {{"Shoutout to Pixel_Fjord!"},
          {{"twitch_last_shoutout", "Pixel_Fjord"}},
          {{"didedudozev_event_shoutout", {{"to", "Pixel_Fjord"}}}}}},
        {"Twitch.StreamOffline.json", {{"Twitch Stream Offline"}, {{"twitch_stream_live", "false"}}}},
        {"Twitch.StreamOnline.json", {{"Twitch Stream Online"}, {{"twitch_stream_live", "true"}}}},
        {"Twitch.StreamUpdate.json",
         {{"Twitch Stream Updated: Cozy café build — día 12 ☕ (Mönster Garden)"},
          {{"twitch_stream_title", "Cozy café build — día 12 ☕"}, {"twitch_stream_game", "Mönster Garden"}}}},
        {"Twitch.UpcomingAd.json", {{"Ad Upcoming"}, {{"twitch_ad_upcoming", "true"}}}},
        {"Twitch.ViewerCountUpdate.json", {{}, {{"twitch_viewers", "4321"}}}},
        {"Twitch.Raid.v2.json",
         {{"CometCaravan raided with 87 viewers!"},
          {{"twitch_twitch_raider", "CometCaravan"}, {"twitch_raid_amount", "87"}},
          {{"didedudozev_event_raid", {{"user", "CometCaravan"}, {"viewers", "87"}}}}}},
        {"Twitch.ReSub.client.json",
         {{"AmberWolf resubscribed for 14 months! Prime Sub"},
          {{"twitch_last_resub", "AmberWolf"},
           {"twitch_resub_total", "14"},
           {"twitch_resub_streak", "6"},
           {"twitch_resub_tier", "Prime Sub"}},
          {resub("Prime Sub")}}},
        {"Twitch.ReSub.v2.json",
         {{"AmberWolf resubscribed for 14 months! Tier 2"},
          {{"twitch_last_resub", "AmberWolf"},
           {"twitch_resub_total", "14"},
           {"twitch_resub_streak", "6"},
           {"twitch_resub_tier", "Tier 2"}},
          {resub("Tier 2")}}},
        {"Twitch.ReSub.v3.json",
         {{"AmberWolf resubscribed for 14 months! Tier 2000"},
          {{"twitch_last_resub", "AmberWolf"},
           {"twitch_resub_total", "14"},
           {"twitch_resub_streak", "6"},
           {"twitch_resub_tier", "Tier 2000"}},
          {resub("Tier 2000")}}},
        {"Twitch.Sub.client.json",
         {{"MossyTurtle subscribed! Tier 1000"},
          {{"twitch_last_sub", "MossyTurtle"}, {"twitch_sub_tier", "Tier 1000"}},
          {sub("Tier 1000")}}},
        {"Twitch.Sub.v2.json",
         {{"MossyTurtle subscribed! Tier 1"},
          {{"twitch_last_sub", "MossyTurtle"}, {"twitch_sub_tier", "Tier 1"}},
          {sub("Tier 1")}}},
        {"Twitch.Sub.v3.json",
         {{"MossyTurtle subscribed! Tier 1000"},
          {{"twitch_last_sub", "MossyTurtle"}, {"twitch_sub_tier", "Tier 1000"}},
          {sub("Tier 1000")}}},
        {"YouTube.BroadcastEnded.json", {{"YouTube Broadcast Ended"}, {{"youtube_stream_live", "false"}}}},
        {"YouTube.BroadcastStarted.json", {{"YouTube Broadcast Started"}, {{"youtube_stream_live", "true"}}}},
        {"YouTube.NewSponsor.json",
         {{"Nova_Quill became a YouTube member!"},
          {{"youtube_last_member", "Nova_Quill"}},
          {{"didedudozev_event_youtube_member", {{"user", "Nova_Quill"}}}}}},
        {"YouTube.StatisticsUpdated.json", {{}, {{"youtube_viewers", "587"}}}},
        {"YouTube.SuperChat.json",
         {{"Nova_Quill donated €4,99 [YouTube Super Chat]"},
          {{"youtube_last_superchat_user", "Nova_Quill"}, {"youtube_last_superchat_amount", "€4,99"}},
          {{"didedudozev_event_superchat",
            {{"user", "Nova_Quill"}, {"amount", "€4,99"}, {"message", "Für den Leuchtturm! Weiter so 🎉"}}}}}},
        {"YouTube.Message.json",
         {{},
          {{"youtube_last_chat_user", "Harbor Lantern"}, {"youtube_last_chat_msg", "greetings from the tube!"}},
          {{"didedudozev_event_youtube_chat", {{"user", "Harbor Lantern"}, {"message", "greetings from the tube!"}}}}}},
    };
    return table;
}

std::string read_file(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are on every platform. A file that can't be opened gives
    // an empty string here, not an error.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recorded events: every file in the folder whose message has an "event" object.
std::map<std::string, json::value> recorded_events() {
    // A map sorted by file name, so that failures come in the same order in each run; the order in
    // which a directory is listed is not specified.
    std::map<std::string, json::value> events;
    // Looks only at the folder itself, not at folders below it. If the folder does not exist, the
    // iterator throws and the calling test fails.
    for (const auto& entry : std::filesystem::directory_iterator(EVENTS_DIR)) {
        ParsedJson parsed = parse_json(read_file(entry.path()));
        // Applies to every file, also to those skipped below. It can't be an ASSERT, which needs a
        // function that returns nothing; as it is, one run reports all files that do not parse.
        EXPECT_TRUE(parsed.ok()) << entry.path() << ": " << parsed.error;
        // Messages without an "event" object are left out, so they need no row in the table.
        if (member(parsed.value, "event").is_object()) events.emplace(entry.path().filename().string(), parsed.value);
    }
    return events;
}

// Checks both directions: each recording must have a row, and each row a recording. To add an
// event, add its file and its row together.
TEST(MirroringFixtures, EveryRecordedEventMirrorsItsRealValues) {
    const auto events = recorded_events();
    // With no recordings, this stops the test and prints the folder, instead of reporting every
    // row as missing.
    ASSERT_FALSE(events.empty()) << EVENTS_DIR;
    for (const auto& [file, event] : events) {
        auto expected = expected_by_file().find(file);
        if (expected == expected_by_file().end()) {
            // Noted without ending the test, so that one run lists all files that lack a row. The
            // continue is needed because the end iterator must not be dereferenced below.
            ADD_FAILURE() << file << " has no expected outcome in this test";
            continue;
        }
        // No names are given to drop, so the recorded chat messages all come through, and verbose
        // is left off, so the lines hold no dumps.
        const UpdateBatch batch = mirror_event(event, {});
        EXPECT_EQ(batch.lines, expected->second.lines) << file;
        // Lines and updates are compared as sequences: a changed order fails as well as a changed
        // value. The events are compared apart from the updates, so this does not show where they
        // stand among the messages.
        EXPECT_EQ(updates_of(batch), expected->second.updates) << file;
        EXPECT_EQ(events_of(batch), expected->second.events) << file;
    }
    // Catches a recording that was renamed or deleted, whose row would otherwise never be used.
    for (const auto& [file, expected] : expected_by_file()) EXPECT_TRUE(events.count(file)) << file << " is missing";
}

// The declaration file takes its state list from mirrored_state_ids(): every
// state an event can set must be there, and nothing that no event sets.
TEST(MirroringFixtures, DeclaredStateIdsAreExactlyTheStatesEventsSet) {
    const std::vector<std::string> declared = mirrored_state_ids();
    const std::set<std::string> declared_set(declared.begin(), declared.end());
    // A set drops duplicates, so the sizes differ exactly when an id is repeated. The set
    // comparison below could not notice that.
    EXPECT_EQ(declared_set.size(), declared.size()) << "an id is listed twice";

    std::set<std::string> written;
    // The temporary map lives until the loop ends, so the references into it stay valid.
    for (const auto& [file, event] : recorded_events()) {
        LogCapture log;
        // Only the ids count, not the values, so blanked slots are included:
        // twitch_prediction_opt10_id is found although the recorded prediction has just two
        // outcomes. Fired events are not state updates and play no part here.
        for (const auto& [id, value] : updates_of(mirror_event(event, {}))) written.insert(id);
    }
    // Fails in both directions: for a state that is written but not declared, and for one that is
    // declared but not written by any recording. A new state therefore needs its id in
    // mirrored_state_ids() and a recorded event that sets it.
    EXPECT_EQ(written, declared_set);
}

}  // namespace
}  // namespace dz
