// The two queues between the tasks: capacity, order and what closing keeps.

#include "common/queues/queues.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

json::value press(int n) { return make_action_envelope(json::object{{"n", n}}); }

std::vector<std::string> drain(EnvelopeQueue& queue) {
    std::vector<std::string> taken;
    while (auto envelope = queue.take()) taken.push_back(to_compact(*envelope));
    return taken;
}

TEST(EnvelopeQueue, ClosingKeepsWhatWaitsAndRefusesTheRest) {
    EnvelopeQueue queue;
    ASSERT_TRUE(queue.offer_action(press(1)));
    queue.notify_settings();
    ASSERT_TRUE(queue.offer_action(press(2)));
    queue.notify_settings();  // one is already waiting
    queue.close();
    EXPECT_FALSE(queue.offer_action(press(3)));
    queue.notify_settings();
    EXPECT_EQ(drain(queue), (std::vector<std::string>{
                                R"({"data":{"n":1},"type":"trigger action"})",
                                R"({"type":"settings"})",
                                R"({"data":{"n":2},"type":"trigger action"})",
                            }));
    EXPECT_TRUE(queue.empty());
}

TEST(EnvelopeQueue, FortyPressesWaitAtMostAndSettingsAlwaysFit) {
    EnvelopeQueue queue;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(queue.offer_action(press(i)));
    EXPECT_FALSE(queue.offer_action(press(40)));
    queue.notify_settings();
    ASSERT_TRUE(queue.take());  // a place is free again
    EXPECT_TRUE(queue.offer_action(press(41)));
    const auto rest = drain(queue);
    ASSERT_EQ(rest.size(), 41u);
    EXPECT_EQ(rest[39], R"({"type":"settings"})");
    EXPECT_EQ(rest[40], R"({"data":{"n":41},"type":"trigger action"})");
    queue.notify_settings();  // taken before: a new one waits again
    EXPECT_EQ(drain(queue), std::vector<std::string>{R"({"type":"settings"})"});
}

TEST(OutboxQueue, PutWaitsForRoomAndKeepsOrder) {
    asio::io_context loop;
    OutboxQueue outbox(loop.get_executor());
    std::vector<std::int64_t> written;
    bool producer_done = false;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(co_await outbox.put(json::value(i)));
        producer_done = true;
    }, asio::detached);
    std::size_t largest_batch = 0;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        std::deque<json::value> batch;
        while (written.size() < 100) {
            if (!co_await outbox.wait_for_messages()) break;
            outbox.take_all(batch);
            largest_batch = std::max(largest_batch, batch.size());
            for (auto& v : batch) written.push_back(v.as_int64());
            batch.clear();
        }
    }, asio::detached);
    loop.run();
    EXPECT_TRUE(producer_done);
    ASSERT_EQ(written.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(written[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(largest_batch, OutboxQueue::CAPACITY);  // the producer ran ahead until the queue was full
}

TEST(OutboxQueue, ClosedRefusesAndWakesBothSides) {
    asio::io_context loop;
    OutboxQueue outbox(loop.get_executor());
    bool put_result = true, wait_result = true;
    for (std::size_t i = 0; i < OutboxQueue::CAPACITY; ++i) {
        json::value v = 1;
        ASSERT_TRUE(outbox.try_put(v));
    }
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> { put_result = co_await outbox.put(json::value(2)); },
                   asio::detached);
    loop.run_one();  // the put now waits for room
    outbox.close();
    loop.restart();
    loop.run();
    EXPECT_FALSE(put_result);
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> { wait_result = co_await outbox.wait_for_messages(); },
                   asio::detached);
    loop.restart();
    loop.run();
    EXPECT_FALSE(wait_result);
}

}  // namespace
}  // namespace dz
