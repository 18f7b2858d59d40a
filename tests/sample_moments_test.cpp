// The sample moments "Play a sample moment" plays: each choice is a
// Streamer.bot event of the real shape that the mirroring takes as it takes
// a real one (its states, its event, its console line, its total), and the
// viewers change from one press to the next.

#include "mirroring/mirror_event.hpp"
#include "mirroring/sample_moments.hpp"
#include "mirroring/session_totals.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::events_of;
using mirroring_test::LogCapture;
using mirroring_test::updates_of;

std::vector<std::string> ids_of(const mirroring_test::Updates& updates) {
    std::vector<std::string> ids;
    for (const auto& [id, value] : updates) ids.push_back(id);
    return ids;
}

struct Expected {
    std::string_view choice;
    std::string_view source;  // the event as Streamer.bot names it
    std::string_view type;
    std::string_view line;  // the console line of the first sample ("" for a chat message: none)
    std::vector<std::string> states;
    std::string_view event;
    std::optional<TotalsTally> tally;  // none: counts for no total
};

const std::vector<Expected> EXPECTED = {
    {"Follow", "Twitch", "Follow", "PixelPenguin followed you! \xE2\x9C\x85", {"twitch_last_follow"},
     "didedudozev_event_follow", TotalsTally::add(SessionTotal::follows)},
    {"Cheer", "Twitch", "Cheer", "PixelPenguin cheered 100 bits!", {"twitch_last_cheer", "twitch_cheer_amount"},
     "didedudozev_event_cheer", TotalsTally::add(SessionTotal::bits, 100)},
    {"Sub", "Twitch", "Sub", "PixelPenguin subscribed! Tier 1000", {"twitch_last_sub", "twitch_sub_tier"},
     "didedudozev_event_sub", TotalsTally::add(SessionTotal::subs)},
    {"Resub", "Twitch", "ReSub", "PixelPenguin resubscribed for 12 months! Tier 1000",
     {"twitch_last_resub", "twitch_resub_total", "twitch_resub_streak", "twitch_resub_tier"},
     "didedudozev_event_resub", TotalsTally::add(SessionTotal::subs)},
    {"Gift sub", "Twitch", "GiftSub", "PixelPenguin gifted 5 subs! Tier 1000",
     {"twitch_gifted_sub_user", "twitch_gifted_sub_amount"}, "didedudozev_event_gift_sub",
     TotalsTally::add(SessionTotal::gift_subs)},
    {"Gift bomb", "Twitch", "GiftBomb", "PixelPenguin gifted 5 subs! Tier 1000",
     {"twitch_gifted_sub_user", "twitch_gifted_sub_amount"}, "didedudozev_event_gift_bomb",
     TotalsTally::add(SessionTotal::gift_subs, 5)},
    {"Raid", "Twitch", "Raid", "PixelPenguin raided with 42 viewers!", {"twitch_twitch_raider", "twitch_raid_amount"},
     "didedudozev_event_raid", TotalsTally::add(SessionTotal::raids)},
    {"Chat message", "Twitch", "ChatMessage", "",
     {"twitch_last_chat_displayname", "twitch_last_chat_username", "twitch_last_chat_msg"}, "didedudozev_event_chat",
     TotalsTally::add(SessionTotal::chat_messages)},
    {"Reward redemption", "Twitch", "RewardRedemption", "PixelPenguin redeemed Hydrate!",
     {"twitch_last_redemption_user", "twitch_last_redemption_reward", "twitch_last_redemption_input"},
     "didedudozev_event_redemption", TotalsTally::add(SessionTotal::redemptions)},
    {"Shoutout", "Twitch", "ShoutoutCreated", "Shoutout to PixelPenguin!", {"twitch_last_shoutout"},
     "didedudozev_event_shoutout", std::nullopt},
    {"Ad", "Twitch", "AdRun", "Ad Started (30 seconds)", {"twitch_ad_running", "twitch_ad_length", "twitch_ad_upcoming"},
     "didedudozev_event_ad", std::nullopt},
    {"Donation", "Streamlabs", "Donation", "PixelPenguin donated 12.5 USD", {"donation_user", "donation_amount"},
     "didedudozev_event_donation", TotalsTally::add(SessionTotal::donations)},
    {"YouTube chat message", "YouTube", "Message", "", {"youtube_last_chat_user", "youtube_last_chat_msg"},
     "didedudozev_event_youtube_chat", TotalsTally::add(SessionTotal::chat_messages)},
    {"Super Chat", "YouTube", "SuperChat", "PixelPenguin donated $5.00 [YouTube Super Chat]",
     {"youtube_last_superchat_user", "youtube_last_superchat_amount"}, "didedudozev_event_superchat", std::nullopt},
    {"YouTube member", "YouTube", "NewSponsor", "PixelPenguin became a YouTube member!", {"youtube_last_member"},
     "didedudozev_event_youtube_member", TotalsTally::add(SessionTotal::subs)},
    {"Kick follow", "Kick", "Follow", "PixelPenguin followed you on Kick! \xE2\x9C\x85", {"kick_last_follow"},
     "didedudozev_event_kick_follow", TotalsTally::add(SessionTotal::follows)},
    {"Kick sub", "Kick", "Subscription", "PixelPenguin subscribed on Kick!", {"kick_last_sub"},
     "didedudozev_event_kick_sub", TotalsTally::add(SessionTotal::subs)},
    {"Kick chat message", "Kick", "ChatMessage", "", {"kick_last_chat_user", "kick_last_chat_msg"},
     "didedudozev_event_kick_chat", TotalsTally::add(SessionTotal::chat_messages)},
};

TEST(SampleMoments, EachChoiceIsMirroredAsItsRealMoment) {
    ASSERT_EQ(EXPECTED.size(), sample_moment_choices().size());
    SampleMoments samples;
    for (std::size_t i = 0; i < EXPECTED.size(); ++i) {
        const Expected& e = EXPECTED[i];
        EXPECT_EQ(sample_moment_choices()[i], e.choice);
        const std::optional<json::value> event = samples.next(e.choice);
        ASSERT_TRUE(event) << e.choice;
        EXPECT_EQ(member(member(*event, "event"), "source"), json::value(json::string(e.source))) << e.choice;
        EXPECT_EQ(member(member(*event, "event"), "type"), json::value(json::string(e.type))) << e.choice;

        LogCapture log;
        const UpdateBatch batch = mirror_event(*event, {"nightbot"});
        EXPECT_EQ(batch.lines, e.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(e.line)})
            << e.choice;
        EXPECT_EQ(ids_of(updates_of(batch)), e.states) << e.choice;
        const mirroring_test::FiredEvents fired = events_of(batch);
        ASSERT_EQ(fired.size(), 1u) << e.choice;
        EXPECT_EQ(fired[0].id, e.event) << e.choice;
        // Every value of the event is there, none left empty.
        for (const auto& [name, value] : fired[0].values) EXPECT_FALSE(value.empty()) << e.choice << " " << name;
        EXPECT_EQ(batch.tally, e.tally.value_or(TotalsTally{})) << e.choice;
    }
}

// Every state that names a viewer, and the event, changes from one press to
// the next: the state's own change event fires each time too.
TEST(SampleMoments, ViewersChangeFromPressToPress) {
    SampleMoments samples;
    for (std::string_view choice : sample_moment_choices()) {
        std::vector<mirroring_test::Updates> presses;
        std::vector<mirroring_test::FiredEvents> fired;
        for (int press = 0; press < 3; ++press) {
            LogCapture log;
            const UpdateBatch batch = mirror_event(*samples.next(choice), {});
            presses.push_back(updates_of(batch));
            fired.push_back(events_of(batch));
        }
        // The first state of each moment names its viewer; the ad has none,
        // its length (the second) changes instead.
        const std::size_t varying = choice == "Ad" ? 1 : 0;
        for (int press = 1; press < 3; ++press) {
            ASSERT_GT(presses[press].size(), varying) << choice;
            EXPECT_NE(presses[press][varying].second, presses[press - 1][varying].second) << choice << ", press " << press;
            EXPECT_NE(fired[press], fired[press - 1]) << choice << ", press " << press;
        }
    }
}

// Each choice counts its own presses: another choice between two presses
// does not bring a viewer back.
TEST(SampleMoments, EachChoiceTakesItsViewersInTurn) {
    SampleMoments samples;
    auto follower = [&] {
        return std::string(string_or(path(*samples.next("Follow"), {"data", "user_name"}), ""));
    };
    const std::string first = follower();
    samples.next("Cheer");
    const std::string second = follower();
    EXPECT_EQ(first, "PixelPenguin");
    EXPECT_EQ(second, "NovaByte");
}

TEST(SampleMoments, OnlyTheOfferedChoicesArePlayed) {
    SampleMoments samples;
    for (std::string_view text : {"", "none", "follow", "Follow ", "Gift Bomb", "Hype train"})
        EXPECT_FALSE(samples.next(text)) << text;
}

}  // namespace
}  // namespace dz
