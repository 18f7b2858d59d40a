// Streamer.bot stopped and started again and again while its events flow and
// buttons are pressed: the link reconnects every time, mirrors no event twice,
// and sends every press exactly once, at once: over the WebSocket while it is
// up, over HTTP while it is away.

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "support/numbered.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::FAILED_LINE;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeRecord;
using standin::FakeStreamerbot;

std::vector<long> http_press_numbers(const FakeRecord& record) {
    std::vector<long> numbers;
    for (const auto& request : record.http) numbers.push_back(testing::press_number(request.body));
    return numbers;
}

// The presses that came over HTTP, by the connection they came on, each in order.
std::map<int, std::vector<long>> http_press_numbers_by_connection(const FakeRecord& record) {
    std::map<int, std::vector<long>> numbers;
    for (const auto& request : record.http)
        numbers[request.connection].push_back(testing::press_number(request.body));
    return numbers;
}

// The presses that came over the WebSocket, from every connection, in order.
std::vector<long> websocket_press_numbers(const FakeRecord& record) {
    std::vector<long> numbers;
    for (const auto& text : record.texts)
        if (text.text.find("\"request\":\"DoAction\"") != std::string::npos)
            numbers.push_back(testing::press_number(text.text));
    return numbers;
}

long presses_taken(const FakeRecord& record) {
    return static_cast<long>(record.http.size() + websocket_press_numbers(record).size());
}

std::size_t count_of(const std::vector<std::string>& states, const std::string& value) {
    return static_cast<std::size_t>(std::count(states.begin(), states.end(), value));
}

TEST(StreamerbotLinkRestarts, TwentyRestartsSendEveryPressOnceAndRepeatNoEvent) {
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"Numbered"});
    FakeStreamerbot sb(options);
    LinkTiming timing;
    timing.countdown_step = 20ms;  // with a delay of 1: 20 ms between attempts
    timing.connect_timeout = 2s;
    timing.http_timeout = 2s;
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 1), timing);
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));

    // Events flow the whole time, numbered; those sent while no client is
    // connected reach nobody, as with Streamer.bot itself.
    std::atomic<bool> stop_events{false};
    std::atomic<long> events_sent{0};
    std::thread events([&] {
        for (long n = 0; !stop_events; ++n) {
            sb.send_text(testing::numbered_chat_event(n));
            events_sent = n + 1;
            std::this_thread::sleep_for(2ms);  // pacing only: a steady flow, not a flood
        }
    });
    struct StopEvents {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopEvents() {
            stop = true;
            thread.join();
        }
    } stop_events_at_end{stop_events, events};

    constexpr int RESTARTS = 20;
    constexpr int FULL_CYCLE = 7;  // the cycle in which as many presses are made as may wait
    long presses = 0;
    for (int cycle = 1; cycle <= RESTARTS; ++cycle) {
        SCOPED_TRACE("restart " + std::to_string(cycle));
        // Up: events sent on this connection are mirrored, a press goes out
        // over the WebSocket at once.
        const long first_event = events_sent;
        ASSERT_TRUE(run.wait_outbox([&](const std::vector<json::value>& messages) {
            return testing::last_mirrored_number(messages) >= first_event;
        })) << "no event mirrored on connection " << cycle;
        const std::size_t http_before = sb.record().http.size();
        run.press(testing::numbered_press(presses++));
        ASSERT_TRUE(sb.wait_until([&](const FakeRecord& r) { return presses_taken(r) == presses; }));
        EXPECT_EQ(sb.record().http.size(), http_before) << "a press went over HTTP while the WebSocket was open";
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return static_cast<long>(sbtest::presses_ended(m)) == presses; }));

        // Down: presses go over HTTP at once while the link keeps trying.
        const std::size_t failed_before = run.console.count(FAILED_LINE);
        sb.stop_websocket();
        ASSERT_TRUE(run.console.wait_for(FAILED_LINE, failed_before + 1));
        const int pressed = cycle == FULL_CYCLE ? static_cast<int>(EnvelopeQueue::ACTION_CAPACITY) : 1 + cycle % 3;
        for (int i = 0; i < pressed; ++i) run.press(testing::numbered_press(presses++));
        ASSERT_TRUE(sb.wait_until([&](const FakeRecord& r) { return presses_taken(r) == presses; }))
            << "presses waited for the WebSocket";
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return static_cast<long>(sbtest::presses_ended(m)) == presses; }));
        ASSERT_TRUE(run.console.wait_for(FAILED_LINE, failed_before + 3)) << "the link tries again";

        // Back: a new connection.
        sb.start_websocket();
        ASSERT_TRUE(sb.wait_until([&](const FakeRecord& r) { return r.connections == cycle + 1; }));
    }
    const long first_event = events_sent;
    ASSERT_TRUE(run.wait_outbox([&](const std::vector<json::value>& messages) {
        return testing::last_mirrored_number(messages) >= first_event;
    }));

    // The link has sent the last connection's opening requests before it
    // handles the event; the stand-in may not have read them all yet.
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(RESTARTS + 1).size() >= 2; }));
    const FakeRecord record = sb.record();
    // Every press exactly once; over the WebSocket in the order pressed, over
    // HTTP in that order on each connection (requests written in order on two
    // connections may still be read in either order).
    const std::vector<long> over_http = http_press_numbers(record);
    const std::vector<long> over_websocket = websocket_press_numbers(record);
    for (const auto& [connection, numbers] : http_press_numbers_by_connection(record))
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()))
            << "HTTP connection " << connection << ": " << ::testing::PrintToString(numbers);
    EXPECT_TRUE(std::is_sorted(over_websocket.begin(), over_websocket.end()));
    std::vector<long> all = over_http;
    all.insert(all.end(), over_websocket.begin(), over_websocket.end());
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(testing::consecutive(all, 0, static_cast<std::size_t>(presses)));
    EXPECT_EQ(over_websocket.size(), static_cast<std::size_t>(RESTARTS));
    // Every connection opened with its two requests.
    ASSERT_EQ(record.connections, RESTARTS + 1);
    for (int c = 1; c <= record.connections; ++c) {
        const auto texts = record.texts_of(c);
        ASSERT_GE(texts.size(), 2u) << "connection " << c;
        EXPECT_EQ(texts[0], to_compact(make_subscription_request())) << "connection " << c;
        EXPECT_EQ(texts[1], to_compact(make_actions_request())) << "connection " << c;
    }
    // No event mirrored twice, none out of order.
    const auto numbers = testing::mirrored_numbers(run.outbox());
    EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end(), [](long a, long b) { return a >= b; }) ==
                numbers.end());
    const auto states = run.connection_states();
    EXPECT_EQ(count_of(states, "Connected"), static_cast<std::size_t>(RESTARTS + 1));
    EXPECT_EQ(states.back(), "Connected");
    EXPECT_EQ(run.console.count("Failed to trigger action"), 0u);
}

}  // namespace
}  // namespace dz
