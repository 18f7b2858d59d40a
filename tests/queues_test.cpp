// The two queues between the tasks: capacity, order, waiting for room and what closing keeps.

#include "common/queues/queues.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

// The number is carried as the action's text, so a test can tell from the drained list which press
// went in and where it came out.
Envelope press(int n) {
    ActionPress p;
    p.action = std::to_string(n);
    return p;
}

Envelope settings(const std::string& address) {
    PluginSettings s;
    s.address = address;
    return NewSettings{s};
}

// "press <n>" or "settings <address>" for each envelope taken, in order.
std::vector<std::string> drain(EnvelopeQueue& queue) {
    std::vector<std::string> taken;
    // An empty result ends the loop, so draining never waits for more. It works on a closed queue
    // too, which is how the tests see what closing kept.
    while (auto envelope = queue.take()) {
        if (auto* p = std::get_if<ActionPress>(&*envelope)) taken.push_back("press " + p->action);
        if (auto* s = std::get_if<NewSettings>(&*envelope)) taken.push_back("settings " + s->settings.address);
    }
    return taken;
}

// Taking the envelope by value lets a test pass a temporary where try_put is given a named object.
// Whatever a refused put leaves in it is lost here, so a test that looks at a refused envelope
// must call try_put itself.
bool offer(EnvelopeQueue& queue, Envelope envelope) { return queue.try_put(envelope); }

TEST(EnvelopeQueue, ClosingKeepsWhatWaitsAndRefusesTheRest) {
    asio::io_context loop;
    EnvelopeQueue queue(loop.get_executor());
    ASSERT_TRUE(offer(queue, press(1)));
    ASSERT_TRUE(offer(queue, settings("a")));
    ASSERT_TRUE(offer(queue, press(2)));
    ASSERT_TRUE(offer(queue, settings("b")));  // takes the place of "a"
    queue.close();
    EXPECT_FALSE(offer(queue, press(3)));
    EXPECT_FALSE(offer(queue, settings("c")));
    // The newer settings keep the position of the ones they replaced: "b" was offered after press
    // 2 but comes out before it.
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"press 1", "settings b", "press 2"}));
    EXPECT_TRUE(queue.empty());
}

TEST(EnvelopeQueue, FortyPressesWaitAtMostAndSettingsAlwaysFit) {
    asio::io_context loop;
    EnvelopeQueue queue(loop.get_executor());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(offer(queue, press(i)));
    Envelope refused = press(40);
    EXPECT_FALSE(queue.try_put(refused));
    EXPECT_EQ(std::get<ActionPress>(refused).action, "40") << "a refused envelope is left as it was";
    // Forty presses already wait, so this makes 41 envelopes: settings do not need one of the
    // places that limit presses.
    EXPECT_TRUE(offer(queue, settings("a")));
    ASSERT_TRUE(queue.take());  // a place is free again
    EXPECT_TRUE(offer(queue, press(41)));
    const auto rest = drain(queue);
    // Press 0 was taken and press 40 refused, which leaves presses 1 to 39 at indexes 0 to 38,
    // then the settings, then press 41.
    ASSERT_EQ(rest.size(), 41u);
    EXPECT_EQ(rest[38], "press 39");
    EXPECT_EQ(rest[39], "settings a");
    EXPECT_EQ(rest[40], "press 41");
    EXPECT_TRUE(offer(queue, settings("b")));  // taken before: a new one waits again
    EXPECT_EQ(drain(queue), std::vector<std::string>{"settings b"});
}

// A put into a full queue waits until the consumer takes one, and a put
// still waiting when the queue closes is refused.
TEST(EnvelopeQueue, PutWaitsForRoomAndIsRefusedOnceClosed) {
    asio::io_context loop;
    EnvelopeQueue queue(loop.get_executor());
    std::vector<bool> results;
    // The lambda itself is passed, not the result of calling it, so co_spawn keeps its captures
    // alive while the coroutine is suspended.
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 42; ++i) results.push_back(co_await queue.put(press(i)));
    }, asio::detached);
    loop.poll();  // the 41st put waits
    EXPECT_EQ(results.size(), 40u);
    ASSERT_TRUE(queue.take());
    // An io_context that has run out of work stays stopped, and polling it does nothing until it
    // is restarted.
    loop.restart();
    loop.poll();  // the 41st is in, the 42nd waits
    EXPECT_EQ(results.size(), 41u);
    queue.close();
    loop.restart();
    loop.poll();
    ASSERT_EQ(results.size(), 42u);
    // Index 40 is the 41st put, let in by the take above; index 41 was still waiting when the
    // queue closed.
    EXPECT_TRUE(results[40]);
    EXPECT_FALSE(results[41]);
    const auto kept = drain(queue);
    ASSERT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.front(), "press 1");
    EXPECT_EQ(kept.back(), "press 40");
}

TEST(OutboxQueue, PutWaitsForRoomAndKeepsOrder) {
    asio::io_context loop;
    OutboxQueue outbox(loop.get_executor());
    std::vector<std::int64_t> written;
    bool producer_done = false;
    // The producer is spawned before the consumer, and both run on this one thread, so the
    // variables they share need no lock.
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(co_await outbox.put(make_state_update("n", std::to_string(i))));
        producer_done = true;
    }, asio::detached);
    std::size_t largest_batch = 0;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        std::deque<TouchPortalMessage> batch;
        // Nothing closes this outbox, so the count ends the loop; it must match the number of
        // messages the producer puts.
        while (written.size() < 100) {
            if (!co_await outbox.wait_for_messages()) break;
            outbox.take_all(batch);
            largest_batch = std::max(largest_batch, batch.size());
            for (auto& v : batch) written.push_back(std::stoll(std::get<to_touch_portal::StateUpdate>(v).value));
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
    // Both start as true so that a coroutine that never finishes fails the checks below as surely
    // as a wrong answer.
    bool put_result = true, wait_result = true;
    for (std::size_t i = 0; i < OutboxQueue::CAPACITY; ++i) {
        TouchPortalMessage v = make_state_update("n", "1");
        ASSERT_TRUE(outbox.try_put(v));
    }
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> { put_result = co_await outbox.put(make_state_update("n", "2")); },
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
    // Nobody has taken the messages put at the start, yet the wait yields false: a closed outbox
    // does not offer its backlog to the reader, whereas a closed EnvelopeQueue can still be
    // drained.
    EXPECT_FALSE(wait_result);
}

}  // namespace
}  // namespace dz
