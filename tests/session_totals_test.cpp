// This stream's totals: what each mirrored moment counts for (its handler
// says so in its batch), and how the totals count it: sent only when one
// changes, capped, back to 0 on a reset or when Twitch goes live.

#include "mirroring/event_fields.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring/session_totals.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;

json::value fixture_event(const std::string& name) {
    std::ifstream in(std::filesystem::path(DZ_FIXTURES_DIR) / "streamerbot" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in) << name;
    return event_from(text.str());
}

constexpr TotalsTally NONE{};
constexpr TotalsTally ONE(SessionTotal total) { return TotalsTally::add(total); }

const std::vector<std::string> IGNORED = {"quietfox", "harbor lantern", "nova_quill"};

// Every recorded event, and what it counts for.
TEST(SessionTotals, EachMirroredMomentCountsForItsTotal) {
    struct Case {
        const char* fixture;
        TotalsTally tally;
    };
    const Case cases[] = {
        {"Twitch.Follow.v2.json", ONE(SessionTotal::follows)},
        {"Kick.Follow.json", ONE(SessionTotal::follows)},
        {"Twitch.Sub.v2.json", ONE(SessionTotal::subs)},
        {"Twitch.Sub.v3.json", ONE(SessionTotal::subs)},
        {"Twitch.Sub.client.json", ONE(SessionTotal::subs)},
        {"Twitch.ReSub.v2.json", ONE(SessionTotal::subs)},
        {"Twitch.ReSub.v3.json", ONE(SessionTotal::subs)},
        {"Kick.Subscription.json", ONE(SessionTotal::subs)},
        {"Kick.Resubscription.json", ONE(SessionTotal::subs)},
        {"YouTube.NewSponsor.json", ONE(SessionTotal::subs)},
        {"Twitch.GiftSub.v2.json", ONE(SessionTotal::gift_subs)},
        {"Twitch.GiftSub.v3.json", ONE(SessionTotal::gift_subs)},
        // A bomb counts its subs.
        {"Twitch.GiftBomb.v2.json", TotalsTally::add(SessionTotal::gift_subs, 5)},
        {"Twitch.GiftBomb.v3.json", TotalsTally::add(SessionTotal::gift_subs, 5)},
        {"Twitch.Cheer.v2.json", TotalsTally::add(SessionTotal::bits, 250)},
        {"Twitch.Cheer.v3.json", TotalsTally::add(SessionTotal::bits, 250)},
        {"Twitch.Raid.v2.json", ONE(SessionTotal::raids)},
        {"Twitch.RewardRedemption.json", ONE(SessionTotal::redemptions)},
        {"Twitch.ChatMessage.v2.json", ONE(SessionTotal::chat_messages)},
        {"StreamElements.Tip.v2.json", ONE(SessionTotal::donations)},
        {"Streamlabs.Donation.json", ONE(SessionTotal::donations)},
        {"Twitch.StreamOnline.json", TotalsTally::restart()},
        // Not counted: a Super Chat, a shoutout, an ad, the other platforms
        // going live, the stream going offline, viewer counts, polls.
        {"YouTube.SuperChat.json", NONE},
        {"Twitch.ShoutoutCreated.json", NONE},
        {"Twitch.AdRun.json", NONE},
        {"Kick.StreamOnline.json", NONE},
        {"YouTube.BroadcastStarted.json", NONE},
        {"Twitch.StreamOffline.json", NONE},
        {"Twitch.ViewerCountUpdate.json", NONE},
        {"Twitch.PollCreated.v2.json", NONE},
    };
    for (const Case& c : cases) {
        const UpdateBatch batch = mirror_event(fixture_event(c.fixture), {});
        EXPECT_EQ(batch.tally, c.tally) << c.fixture;
    }
}

// Chat messages count on every platform, unless the chatter is ignored.
TEST(SessionTotals, ChatMessagesCountUnlessTheChatterIsIgnored) {
    for (const char* fixture : {"Twitch.ChatMessage.v3.json", "YouTube.Message.json", "Kick.ChatMessage.json"}) {
        EXPECT_EQ(mirror_event(fixture_event(fixture), {"nightbot"}).tally, ONE(SessionTotal::chat_messages))
            << fixture;
        EXPECT_EQ(mirror_event(fixture_event(fixture), IGNORED).tally, NONE) << fixture;
    }
}

// Twitch sends a gift bomb's subs one by one as gift subs as well, marked as
// the bomb's: the bomb counts them, they do not count again.
TEST(SessionTotals, GiftSubsOfABombAreCountedWithTheBomb) {
    struct Case {
        const char* fixture;
        const char* mark;
    };
    for (const Case& c : {Case{"Twitch.GiftSub.v2.json", "fromSubBomb"}, Case{"Twitch.GiftSub.v3.json", "fromCommunitySubGift"}}) {
        json::value event = fixture_event(c.fixture);
        event.as_object()["data"].as_object()[c.mark] = true;
        const UpdateBatch batch = mirror_event(event, {});
        EXPECT_EQ(batch.tally, NONE) << c.fixture;
        // Shown all the same.
        EXPECT_FALSE(batch.messages.empty()) << c.fixture;
        // The link parses only the members some handler reads: the mark is one.
        const ParsedJson read = parse_json(to_compact(event), {}, &streamerbot_message_fields());
        EXPECT_EQ(mirror_event(read.value, {}).tally, NONE) << c.fixture;
    }
}

// An amount that is no count adds nothing; in verbose mode a line says why.
TEST(SessionTotals, MalformedAmountAddsNothingAndVerboseSaysWhy) {
    // The event, and the verbose line that says why it adds nothing.
    const std::string cheer = R"({"event":{"source":"Twitch","type":"Cheer"},"data":{"displayName":"Ann")";
    const std::string bomb = R"({"event":{"source":"Twitch","type":"GiftBomb"},"data":{"displayName":"Ann")";
    const std::string cases[][2] = {
        {cheer + R"(,"bits":"100"}})", R"(Bits of the cheer not counted in this stream's totals: "100" is not a whole number from 0 to 18446744073709551615)"},
        {cheer + R"(,"bits":-5}})", "Bits of the cheer not counted in this stream's totals: -5 is not a whole number from 0 to 18446744073709551615"},
        {cheer + R"(,"bits":1.5}})", "Bits of the cheer not counted in this stream's totals: 1.5 is not a whole number from 0 to 18446744073709551615"},
        {cheer + R"(,"bits":18446744073709551616}})", "Bits of the cheer not counted in this stream's totals: 1.8446744073709552e19 is not a whole number from 0 to 18446744073709551615"},
        {cheer + R"(,"bits":null}})", R"(Bits of the cheer not counted in this stream's totals: the event has no "bits")"},
        {cheer + "}}", R"(Bits of the cheer not counted in this stream's totals: the event has no "bits")"},
        // A long value shows its first 40 bytes (as compact JSON: keys sorted).
        {cheer + R"(,"bits":{"n":1234567890123456789012345678901234567890,"m":"a long text"}}})", R"(Bits of the cheer not counted in this stream's totals: {"m":"a long text","n":1.234567890123456… is not a whole number from 0 to 18446744073709551615)"},
        {bomb + R"(,"gifts":"5"}})", R"(Subs of the gift bomb not counted in this stream's totals: "5" is not a whole number from 0 to 18446744073709551615)"},
        {bomb + "}}", R"(Subs of the gift bomb not counted in this stream's totals: the event has no "totalSubsGifted" or "gifts" or "total")"},
    };
    for (const auto& [text, line] : cases) {
        const json::value event = event_from(text);
        const UpdateBatch quiet = mirror_event(event, {});
        EXPECT_EQ(quiet.tally.kind, TotalsTally::Kind::add) << text;
        EXPECT_EQ(quiet.tally.amount, 0u) << text;
        for (const std::string& l : quiet.lines) EXPECT_EQ(l.find("not counted"), std::string::npos) << text;
        const UpdateBatch verbose = mirror_event(event, {}, true);
        ASSERT_GE(verbose.lines.size(), 2u) << text;
        // After the event's dump and its own line, before the dump of what it became.
        EXPECT_EQ(verbose.lines[2], line) << text;
    }
    // A count that holds is counted, and says nothing more.
    const UpdateBatch counted = mirror_event(event_from(cheer + R"(,"bits":100}})"), {}, true);
    EXPECT_EQ(counted.tally, TotalsTally::add(SessionTotal::bits, 100));
    for (const std::string& l : counted.lines) EXPECT_EQ(l.find("not counted"), std::string::npos);
}

using Sent = std::vector<std::pair<std::string, std::string>>;

Sent sent_of(const std::vector<TouchPortalMessage>& messages) {
    Sent out;
    for (const TouchPortalMessage& m : messages) {
        if (const auto* u = std::get_if<to_touch_portal::StateUpdate>(&m)) out.emplace_back(u->id, u->value);
        else out.emplace_back("event", std::get<to_touch_portal::TriggerEvent>(m).event);
    }
    return out;
}

// Each count sends its total's new value; what changes nothing sends nothing.
TEST(SessionTotals, TotalsAreSentOnlyWhenTheyChange) {
    SessionTotals totals;
    struct Step {
        TotalsTally tally;
        Sent sent;
    };
    const Step steps[] = {
        {ONE(SessionTotal::follows), {{"didedudozev_session_follows", "1"}}},
        {ONE(SessionTotal::follows), {{"didedudozev_session_follows", "2"}}},
        {TotalsTally::add(SessionTotal::bits, 100), {{"didedudozev_session_bits", "100"}}},
        {TotalsTally::add(SessionTotal::bits, 0), {}},
        {TotalsTally::add(SessionTotal::gift_subs, 5), {{"didedudozev_session_gift_subs", "5"}}},
        {ONE(SessionTotal::subs), {{"didedudozev_session_subs", "1"}}},
        {ONE(SessionTotal::raids), {{"didedudozev_session_raids", "1"}}},
        {ONE(SessionTotal::redemptions), {{"didedudozev_session_redemptions", "1"}}},
        {ONE(SessionTotal::chat_messages), {{"didedudozev_session_chat_messages", "1"}}},
        {ONE(SessionTotal::donations), {{"didedudozev_session_donations", "1"}}},
        {NONE, {}},
        // The stream went live: every total that is not 0 back to 0, in order.
        {TotalsTally::restart(),
         {{"didedudozev_session_follows", "0"}, {"didedudozev_session_subs", "0"}, {"didedudozev_session_gift_subs", "0"},
          {"didedudozev_session_bits", "0"}, {"didedudozev_session_raids", "0"},
          {"didedudozev_session_redemptions", "0"}, {"didedudozev_session_chat_messages", "0"},
          {"didedudozev_session_donations", "0"}}},
        {TotalsTally::restart(), {}},
        {ONE(SessionTotal::chat_messages), {{"didedudozev_session_chat_messages", "1"}}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        std::vector<TouchPortalMessage> messages;
        totals.count(steps[i].tally, messages);
        EXPECT_EQ(sent_of(messages), steps[i].sent) << "step " << i;
    }
    // The action: only what is not 0.
    std::vector<TouchPortalMessage> messages;
    totals.reset(messages);
    EXPECT_EQ(sent_of(messages), (Sent{{"didedudozev_session_chat_messages", "0"}}));
    messages.clear();
    totals.reset(messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(totals.total(SessionTotal::chat_messages), 0u);
}

// The moment's event comes last, so that its actions find the total set.
TEST(SessionTotals, TheTotalGoesBeforeTheMomentsEvent) {
    SessionTotals totals;
    UpdateBatch batch = mirror_event(fixture_event("Twitch.Follow.v2.json"), {});
    totals.count(batch.tally, batch.messages);
    EXPECT_EQ(sent_of(batch.messages), (Sent{{"twitch_last_follow", "PixelPenguin"},
                                             {"didedudozev_session_follows", "1"},
                                             {"event", "didedudozev_event_follow"}}));
    // A batch without an event: at the end.
    UpdateBatch online = mirror_event(fixture_event("Twitch.StreamOnline.json"), {});
    totals.count(online.tally, online.messages);
    EXPECT_EQ(sent_of(online.messages),
              (Sent{{"twitch_stream_live", "true"}, {"didedudozev_session_follows", "0"}}));
}

// A total stops at 2^53 and stays there; 2^64 - 1 bits at once are the cap too.
TEST(SessionTotals, ATotalNeverPassesTheCap) {
    SessionTotals totals;
    std::vector<TouchPortalMessage> messages;
    totals.count(TotalsTally::add(SessionTotal::bits, MAX_SESSION_TOTAL - 1), messages);
    totals.count(TotalsTally::add(SessionTotal::bits, 5), messages);
    totals.count(TotalsTally::add(SessionTotal::bits, 5), messages);
    totals.count(TotalsTally::add(SessionTotal::bits, std::numeric_limits<std::uint64_t>::max()), messages);
    EXPECT_EQ(sent_of(messages), (Sent{{"didedudozev_session_bits", "9007199254740991"},
                                       {"didedudozev_session_bits", "9007199254740992"}}));
    EXPECT_EQ(totals.total(SessionTotal::bits), MAX_SESSION_TOTAL);

    SessionTotals other;
    messages.clear();
    other.count(TotalsTally::add(SessionTotal::gift_subs, std::numeric_limits<std::uint64_t>::max()), messages);
    other.count(TotalsTally::add(SessionTotal::gift_subs, std::numeric_limits<std::uint64_t>::max()), messages);
    EXPECT_EQ(sent_of(messages), (Sent{{"didedudozev_session_gift_subs", "9007199254740992"}}));
}

}  // namespace
}  // namespace dz
