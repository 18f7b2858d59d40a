// One connection's own decisions, apart from the link machine: the
// keep-alive on a made-up clock, what is said once per connection, and the
// requests a greeted connection sends first.

#include "streamerbot/link/link_connection.hpp"

#include "streamerbot/protocol/requests.hpp"
#include "streamerbot/protocol/websocket_only.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using KeepAlive = LinkConnection::KeepAlive;

const Clock::time_point T0 = Clock::time_point{} + 1h;

LinkTiming timing() {
    LinkTiming t;
    t.keep_alive = 30s;
    t.keep_alive_answer = 10s;
    return t;
}

// Each row: at this time, Streamer.bot was heard from (or not), a press was
// overdue (or not); what the keep-alive says, and when it next wants the time.
TEST(StreamerbotLinkConnection, KeepAliveAsksAfterSilenceAndGivesUpWithoutAnAnswer) {
    struct Row {
        std::chrono::milliseconds at;
        bool heard;
        bool press_overdue;
        KeepAlive says;
        std::chrono::milliseconds next_wake;
    };
    const Row rows[] = {
        {1s, false, false, KeepAlive::nothing, 30s},   // silent less than 30 s since it opened
        {20s, true, false, KeepAlive::nothing, 50s},   // heard: the 30 s count from here
        {49s, false, false, KeepAlive::nothing, 50s},
        {50s, false, false, KeepAlive::ping, 60s},     // 30 s of silence: a Ping, answered by 60 s
        {55s, false, false, KeepAlive::nothing, 60s},  // one Ping at a time
        {60s, false, false, KeepAlive::lost, 60s},     // no answer: lost
    };
    LinkConnection c(timing(), false, T0);
    ASSERT_TRUE(c.greeting());
    c.greeted();
    for (const Row& r : rows) {
        if (r.heard) c.heard(T0 + r.at);
        EXPECT_EQ(c.keep_alive(T0 + r.at, r.press_overdue), r.says) << r.at.count();
        EXPECT_EQ(c.next_wake(), T0 + r.next_wake) << r.at.count();
    }

    // A press given up on asks at once; an answer of any kind ends the wait.
    LinkConnection d(timing(), false, T0);
    d.greeted();
    EXPECT_EQ(d.keep_alive(T0 + 1s, /*press_overdue=*/true), KeepAlive::ping);
    EXPECT_EQ(d.next_wake(), T0 + 11s);
    d.heard(T0 + 2s);
    EXPECT_EQ(d.keep_alive(T0 + 11s, false), KeepAlive::nothing);
    EXPECT_EQ(d.next_wake(), T0 + 32s);
}

TEST(StreamerbotLinkConnection, WhatIsSaidOncePerConnection) {
    for (int connection = 0; connection < 2; ++connection) {
        LinkConnection c(timing(), false, T0);
        EXPECT_TRUE(c.fall_back_to_basic()) << "the basic set, once";
        EXPECT_FALSE(c.fall_back_to_basic()) << "refused too: nothing more to fall back to";
        EXPECT_TRUE(c.first_authentication_demand());
        EXPECT_FALSE(c.first_authentication_demand());
        EXPECT_FALSE(c.restart_pending());
        c.restart_when_answered();
        EXPECT_TRUE(c.restart_pending());
    }
}

// While greeting, the greeter's deadline is the connection's; once greeted,
// the opening requests, in order.
TEST(StreamerbotLinkConnection, GreetingThenTheOpeningRequests) {
    LinkConnection c(timing(), false, T0);
    c.greeter().start("pw", T0);
    EXPECT_EQ(c.next_wake(), c.greeter().deadline());
    c.hold(LinkConnection::HeldText{"first"});
    c.hold(LinkConnection::HeldFailure{"reset"});
    std::vector<std::string> opening;
    for (const json::value& request : c.greeted()) opening.push_back(to_compact(request));
    EXPECT_FALSE(c.greeting());
    EXPECT_EQ(opening, (std::vector<std::string>{to_compact(make_subscription_request()), to_compact(make_actions_request()),
                                                 to_compact(make_broadcaster_request()),
                                                 to_compact(make_code_triggers_request())}));
    const std::deque<LinkConnection::HeldItem> held = c.take_held();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(std::get<LinkConnection::HeldText>(held[0]).text, "first");
    EXPECT_EQ(std::get<LinkConnection::HeldFailure>(held[1]).error, "reset");
    EXPECT_TRUE(c.take_held().empty());
}

}  // namespace
}  // namespace dz
