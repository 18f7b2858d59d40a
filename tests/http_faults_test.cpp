// HTTP servers that answer a press (made while the WebSocket is down) badly:
// the press costs at most the HTTP time limit, the outcome is logged, a body
// the connection cannot be kept through closes it, and the link goes on with
// the next press and, once the WebSocket is up, the next event.

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "support/numbered.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeBehaviour;
using standin::FakeRecord;
using standin::FakeStreamerbot;
using standin::HttpFault;

constexpr std::uint64_t HUGE_BODY = 100ull * 1024 * 1024;

TEST(StreamerbotHttpFaults, BadRepliesAreBoundedLoggedAndTheLinkGoesOn) {
    struct Case {
        const char* name;
        HttpFault fault;
        std::string logged;      // the outcome of the press
        bool client_leaves;      // the program closes the connection before the server is done
    };
    const Case cases[] = {
        // The outcome is known from the status line and headers; a body that
        // does not come in time, or is too large to read, costs the connection.
        {"body trickled", HttpFault::trickle_body, "[Vadu-SB]: Action triggered successfully\n", true},
        {"100 MB body", HttpFault::huge_body, "[Vadu-SB]: Action triggered successfully\n", true},
        {"closed mid-headers", HttpFault::close_mid_headers, "[Vadu-SB]: Failed to trigger action: partial message\n",
         false},
        {"headers trickled", HttpFault::trickle_headers,
         "[Vadu-SB]: Failed to trigger action: timed out: no complete reply within 1 second\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamerbot::Options options;
        options.behaviour.actions = standin::make_actions({"Numbered"});
        options.behaviour.http_fault = c.fault;
        FakeStreamerbot sb(options);
        sb.stop_websocket();  // presses go over HTTP
        LinkTiming timing;
        timing.countdown_step = 20ms;
        timing.connect_timeout = 2s;
        timing.http_timeout = 1s;
        LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), timing, /*verbose=*/true);

        run.press(testing::numbered_press(1));
        ASSERT_TRUE(run.console.wait_for(c.logged)) << run.console.raw().substr(0, 2000);
        ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return !r.http_fault_ends.empty(); }));
        const auto end = sb.record().http_fault_ends.front();
        EXPECT_EQ(end.client_left, c.client_leaves);
        if (c.fault == HttpFault::huge_body) {
            EXPECT_LT(end.body_bytes_sent, HUGE_BODY) << "the body was not read";
        }

        // The link goes on: the next press reaches a sound server, on a new
        // connection; the next event is mirrored.
        FakeBehaviour sound = sb.behaviour();
        sound.http_fault = HttpFault::none;
        sb.set_behaviour(sound);
        run.press(testing::numbered_press(2));
        ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.http.size() >= 2; }));
        EXPECT_EQ(testing::press_number(sb.record().http.at(1).body), 2);
        EXPECT_EQ(sb.record().http_connections, 2);
        sb.start_websocket();
        ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));
        sb.send_text(testing::numbered_chat_event(7));
        EXPECT_TRUE(run.wait_outbox([](const auto& m) { return testing::last_mirrored_number(m) == 7; }));
        EXPECT_EQ(run.connection_states().back(), "Connected");
        EXPECT_EQ(run.console.count("Failed to trigger action"), c.logged.find("Failed") == std::string::npos ? 0u : 1u);
    }
}

}  // namespace
}  // namespace dz
