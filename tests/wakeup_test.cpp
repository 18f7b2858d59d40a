// The wake-up call between tasks: when the woken task runs (now, or on a
// later turn of the loop), what is kept, and what becomes of a task still
// waiting when the loop goes away.

#include "common/async/wakeup.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dz {
namespace {

namespace asio = boost::asio;

// A task that logs each wake-up, `rounds` times.
asio::awaitable<void> waiter(Wakeup& bell, std::vector<std::string>& log, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        co_await bell.wait();
        log.push_back("woken");
    }
}

TEST(Wakeup, NotifyNowRunsTheWaiterInsideTheCallAndNotifyOnALaterTurn) {
    asio::io_context loop;
    Wakeup bell(loop.get_executor());
    std::vector<std::string> log;
    asio::co_spawn(loop, waiter(bell, log, 2), asio::detached);
    asio::post(loop, [&] {
        bell.notify_now();
        log.push_back("after notify_now");
        bell.notify();
        log.push_back("after notify");
    });
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"woken", "after notify_now", "after notify", "woken"}));
}

TEST(Wakeup, ANotificationWithNobodyWaitingIsKeptAsOne) {
    asio::io_context loop;
    Wakeup bell(loop.get_executor());
    std::vector<std::string> log;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        bell.notify();
        bell.notify_now();
        co_await bell.wait();  // kept: returns at once
        log.push_back("first");
        asio::post(loop, [&] { log.push_back("other task"); bell.notify(); });
        co_await bell.wait();  // nothing kept any more: waits for the other task
        log.push_back("second");
    }, asio::detached);
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "other task", "second"}));
}

TEST(Wakeup, CloseEndsTheWaitInProgressAndEveryLaterOne) {
    asio::io_context loop;
    Wakeup bell(loop.get_executor());
    std::vector<std::string> log;
    asio::co_spawn(loop, waiter(bell, log, 3), asio::detached);
    asio::post(loop, [&] { bell.close(); });
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"woken", "woken", "woken"}));
}

TEST(Wakeup, ATaskStillWaitingGoesAwayWithTheLoop) {
    struct Alive {
        bool* flag;
        ~Alive() { *flag = false; }
    };
    bool alive = true;
    auto loop = std::make_unique<asio::io_context>();
    // The wake-up call lives in the waiting task, as the link's doorbell does.
    asio::co_spawn(*loop, [&alive, &loop]() -> asio::awaitable<void> {
        Alive guard{&alive};
        Wakeup bell(loop->get_executor());
        co_await bell.wait();
    }, asio::detached);
    loop->poll();  // until it waits (the task keeps the loop from running dry)
    EXPECT_TRUE(alive);
    loop.reset();
    EXPECT_FALSE(alive);
}

TEST(Wakeup, ASecondWaiterIsRefused) {
    asio::io_context loop;
    Wakeup bell(loop.get_executor());
    std::vector<std::string> log;
    asio::co_spawn(loop, waiter(bell, log, 1), asio::detached);
    std::string refusal;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        try {
            co_await bell.wait();
        } catch (const std::logic_error& e) {
            refusal = e.what();
        }
        bell.notify();
    }, asio::detached);
    loop.run();
    EXPECT_EQ(refusal, "two tasks wait on one wake-up call");
    EXPECT_EQ(log, std::vector<std::string>{"woken"});  // the first waiter is still the one woken
}

TEST(Wakeup, AWaitIsCancelledWithItsTask) {
    using namespace asio::experimental::awaitable_operators;
    asio::io_context loop;
    Wakeup bell(loop.get_executor());
    std::vector<std::string> log;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(loop, std::chrono::milliseconds(10));
        // The timer wins the race: the wait is cancelled, not left behind.
        co_await (bell.wait() || timer.async_wait(asio::use_awaitable));
        log.push_back("raced");
        bell.notify();  // kept for the next wait, which returns at once
        co_await bell.wait();
        log.push_back("woken");
    }, asio::detached);
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"raced", "woken"}));
}

#ifndef NDEBUG
// Inline hand-offs are one step deep: a task resumed by notify_now() that
// resumes another one inline would run a chain of tasks inside its notifier.
TEST(WakeupDeathTest, ANestedInlineHandOffIsRefusedInDebugBuilds) {
    EXPECT_DEATH(
        {
            asio::io_context loop;
            Wakeup first(loop.get_executor());
            Wakeup second(loop.get_executor());
            std::vector<std::string> log;
            asio::co_spawn(loop, waiter(second, log, 1), asio::detached);
            asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
                co_await first.wait();
                second.notify_now();
            }, asio::detached);
            asio::post(loop, [&] { first.notify_now(); });
            loop.run();
        },
        "inline hand-offs are one step deep");
}
#endif

}  // namespace
}  // namespace dz
