// The batching of messages from Streamer.bot on their way to Touch Portal:
// what the reader does before each wait, and when the writer flushes.

#include "common/queues/read_batching.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

using Pause = ReadBatching::Pause;
using Steps = ReadBatching::Steps;

TEST(ReadBatching, WhatTheReaderDoesBeforeItWaits) {
    struct Case {
        const char* name;
        std::size_t held;
        bool busy;
        Pause why;
        Steps steps;
    };
    constexpr std::size_t FULL = ReadBatching::READ_AHEAD;
    const Case cases[] = {
        // A read used up: the link takes the messages while the lines are
        // still held back, then the input goes idle and the writer flushes.
        {"read used up", 3, true, Pause::for_network, {true, true, true}},
        {"nothing made of the read (a partial frame)", 0, true, Pause::for_network, {false, true, true}},
        {"idle already, nothing held", 0, false, Pause::for_network, {false, false, true}},
        // Full: the link gets the messages; the reader waits only if it took none.
        {"full", FULL, true, Pause::for_room, {true, true, true}},
        // The end: whatever is held goes to the link, nothing more to wait for.
        {"ended", 1, true, Pause::for_good, {true, true, false}},
        {"ended while idle", 1, false, Pause::for_good, {true, false, false}},
    };
    for (const Case& c : cases) {
        ReadBatching batching;
        for (std::size_t i = 0; i < c.held; ++i) batching.message_held();
        batching.set_input_busy(c.busy);
        EXPECT_EQ(batching.pause(c.why), c.steps) << c.name;
    }
}

TEST(ReadBatching, AFullListWaitsForRoomUntilTheLinkTakesOne) {
    ReadBatching batching;
    for (std::size_t i = 0; i < ReadBatching::READ_AHEAD; ++i) {
        EXPECT_TRUE(batching.has_room());
        batching.message_held();
    }
    EXPECT_FALSE(batching.has_room());
    EXPECT_TRUE(batching.pause(Pause::for_room).wait);
    // Taken inline during the hand-over: no wait, and no wake-up needed.
    EXPECT_FALSE(batching.message_taken());
    EXPECT_FALSE(batching.pause(Pause::for_room).wait);
    // Full again, the reader waits; the link's next take wakes it.
    batching.message_held();
    batching.set_waiting_for_room(true);
    EXPECT_TRUE(batching.message_taken());
    batching.set_waiting_for_room(false);
    EXPECT_FALSE(batching.message_taken());
}

TEST(ReadBatching, TheWriterFlushesWhenTheInputIsIdleOrTheOutboxIsFull) {
    struct Case {
        std::size_t queued;
        bool busy;
        bool flush;
    };
    const Case cases[] = {
        {0, false, false}, {0, true, false}, {1, false, true}, {1, true, false},
        {31, true, false}, {32, true, true},  {40, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadBatching::flush_now(c.queued, 32, c.busy), c.flush) << c.queued << " busy " << c.busy;
}

}  // namespace
}  // namespace dz
