// Name lookup bounded in time: a hung lookup is abandoned, addresses need none.

#include "streamerbot/connection/resolve.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace dz {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// Runs one lookup to its end on a loop of its own. run() returns once the coroutine is done, so
// the references the lambda holds stay valid and out is filled. The bound turns into a deadline
// when the coroutine starts, not when this function is called.
Resolved resolve_now(const std::string& host, const std::string& port, std::chrono::milliseconds bound) {
    boost::asio::io_context loop;
    Resolved out;
    boost::asio::co_spawn(loop, [&]() -> boost::asio::awaitable<void> {
        out = co_await resolve_bounded(host, port, clock::now() + bound);
    }, boost::asio::detached);
    loop.run();
    return out;
}

// Installs a lookup for as long as the object lives. The destructor resets it even when an ASSERT
// leaves the test early; declared after the locals its lambda refers to, the seam goes before they
// do.
struct LookupSeam {
    explicit LookupSeam(NameLookup lookup) { set_name_lookup(std::move(lookup)); }
    ~LookupSeam() { set_name_lookup(nullptr); }
};

TEST(Resolve, AddressesNeedNoLookup) {
    std::atomic<int> lookups{0};
    LookupSeam seam([&](const std::string&, const std::string&) {
        ++lookups;
        return Resolved{{}, "should not be asked"};
    });
    Resolved v4 = resolve_now("127.0.0.1", "8080", 1s);
    ASSERT_TRUE(v4.ok()) << v4.error;
    ASSERT_EQ(v4.endpoints.size(), 1u);
    EXPECT_EQ(v4.endpoints[0].port(), 8080);
    Resolved v6 = resolve_now("::1", "7474", 1s);
    ASSERT_TRUE(v6.ok()) << v6.error;
    EXPECT_TRUE(v6.endpoints[0].address().is_v6());
    EXPECT_EQ(lookups, 0);
}

TEST(Resolve, AHungLookupIsAbandonedAtTheDeadlineAndHoldsUpNoOther) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LookupSeam seam([released](const std::string& host, const std::string& port) {
        if (host == "hangs.example") released.wait();  // a name server that never answers
        return system_name_lookup("127.0.0.1", port);
    });
    Resolved hung = resolve_now("hangs.example", "8080", 200ms);
    EXPECT_FALSE(hung.ok());
    EXPECT_EQ(hung.error, "timed out looking up hangs.example");

    // The next lookup of a name goes through while the first still hangs.
    Resolved next = resolve_now("answers.example", "9", 5s);
    ASSERT_TRUE(next.ok()) << next.error;
    EXPECT_EQ(next.endpoints[0].port(), 9);
    release.set_value();  // the abandoned lookup ends; its result is dropped
}

// A lookup whose answer comes only after it has begun is waited for while
// its deadline is ahead.
TEST(Resolve, ALookupIsWaitedForWhileItsDeadlineIsAhead) {
    std::promise<void> began;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    LookupSeam seam([&began, answered](const std::string&, const std::string& port) {
        began.set_value();
        answered.wait();  // a name server that answers only when told to
        return system_name_lookup("127.0.0.1", port);
    });
    std::thread name_server([&] {
        began.get_future().wait();
        answer.set_value();
    });
    Resolved slow = resolve_now("slow.example", "9", 1h);
    name_server.join();
    ASSERT_TRUE(slow.ok()) << slow.error;
    EXPECT_EQ(slow.endpoints[0].port(), 9);
}

}  // namespace
}  // namespace dz
