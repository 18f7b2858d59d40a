// Stream status through the link: the platforms Streamer.bot is connected to,
// values pushed by Streamer.bot actions, and the fallback subscription of an
// older Streamer.bot. (The end of an ad, which no event marks, is the link
// machine's to time, walked on its made-up clock.)

#include "streamerbot_harness.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeRecord;
using standin::FakeStreamerbot;

// The values put for state `id`, in order.
std::vector<std::string> values_of(const std::vector<json::value>& messages, std::string_view id) {
    // Other message types for the same id, such as createState, are skipped. A stateUpdate without
    // a string value still counts, as "?", so it shows up in a comparison instead of vanishing.
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (string_or(member(m, "id"), "") == id && string_or(member(m, "type"), "") == "stateUpdate")
            out.emplace_back(string_or(member(m, "value"), "?"));
    return out;
}

// Matches on both type and id, so a test can tell a state created once from the same state updated
// several times.
std::size_t count_of(const std::vector<json::value>& messages, std::string_view type, std::string_view id) {
    std::size_t n = 0;
    for (const auto& m : messages)
        if (string_or(member(m, "type"), "") == type && string_or(member(m, "id"), "") == id) ++n;
    return n;
}

TEST(StreamerbotStatusLink, PlatformConnectionsOnEveryConnection) {
    FakeStreamerbot::Options options;
    options.behaviour.connected_platforms = {"twitch", "kick"};
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), sbtest::quick_timing());
    // Only the Kick value is waited for and the snapshot follows at once, so the test relies on
    // the Twitch and YouTube values being in the outbox by then.
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return !values_of(m, "didedudozev_kick_connected").empty(); }));
    const auto messages = run.outbox();
    // Whole lists are compared, so a repeated update fails too. YouTube, absent from the connected
    // platforms, must get an explicit "false" rather than no update.
    EXPECT_EQ(values_of(messages, "didedudozev_twitch_connected"), std::vector<std::string>{"true"});
    EXPECT_EQ(values_of(messages, "didedudozev_youtube_connected"), std::vector<std::string>{"false"});
    EXPECT_EQ(values_of(messages, "didedudozev_kick_connected"), std::vector<std::string>{"true"});
    EXPECT_EQ(sb.record().texts_of(1), sbtest::opening_requests());
}

TEST(StreamerbotStatusLink, ValuesPushedByActionsBecomeStates) {
    FakeStreamerbot sb({});
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), sbtest::quick_timing());
    // Values are pushed only after the link has connected and sent as many texts as its opening
    // requests.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= sbtest::opening_requests().size(); }));
    // The outer object is left open here; the last brace of each text sent below closes it.
    const std::string custom = R"({"event":{"source":"General","type":"Custom"},"data":)";
    sb.send_text(custom + R"({"touchPortal":{"mood":"hype","count":3}}})");
    sb.send_text(custom + R"({"event":"streamStatus","scene":"Gameplay"}})");  // not for Touch Portal
    sb.send_text(custom + R"({"touchPortal":{"mood":"chill"}}})");
    // The second mood comes from the last text sent, so the snapshot is taken after the earlier
    // two were due.
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return values_of(m, "didedudozev_custom_mood").size() >= 2; }));
    const auto messages = run.outbox();
    // Mood is pushed twice but created once; the second push only updates it.
    EXPECT_EQ(count_of(messages, "createState", "didedudozev_custom_mood"), 1u);
    EXPECT_EQ(count_of(messages, "createState", "didedudozev_custom_count"), 1u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(values_of(messages, "didedudozev_custom_mood"), (std::vector<std::string>{"hype", "chill"}));
    // The JSON number 3 arrives as the text "3", and the second push, which lacks count, adds no
    // update.
    EXPECT_EQ(values_of(messages, "didedudozev_custom_count"), std::vector<std::string>{"3"});
    EXPECT_EQ(run.console.count("Unhandled"), 0u) << run.console.raw();
}

TEST(StreamerbotStatusLink, ARefusedSubscriptionFallsBackToTheBasicEventsOnce) {
    FakeStreamerbot::Options options;
    options.behaviour.refuse_new_events = true;
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), sbtest::quick_timing());
    // Compared as whole text below, so the fallback must match this request byte for byte.
    const std::string basic = to_compact(make_subscription_request(SubscriptionSet::basic));
    ASSERT_TRUE(sb.wait_until([&](const FakeRecord& r) {
        for (const auto& t : r.texts_of(1))
            if (t == basic) return true;
        return false;
    }));
    ASSERT_TRUE(run.console.wait_for("Events subscribed to"));
    EXPECT_EQ(run.console.count("refused the event subscription"), 1u) << run.console.raw();
    // The events of the basic list still arrive.
    sb.send_text(sbtest::fixture("streamerbot/Twitch.Follow.v2.json"));
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return !values_of(m, "twitch_last_follow").empty(); }));
    // Each text adds 0 or 1. Two means the refused subscription plus the basic one; a third would
    // be a needless retry.
    std::size_t subscriptions = 0;
    for (const auto& t : sb.record().texts_of(1)) subscriptions += t.find("\"Subscribe\"") != std::string::npos;
    EXPECT_EQ(subscriptions, 2u);
    // The fallback goes out on the same connection, without a reconnect.
    EXPECT_EQ(sb.record().connections, 1);
}

}  // namespace
}  // namespace dz
