#include "common/async/wakeup.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dz {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

struct Wakeup::Registry {
    std::mutex mutex;
    std::vector<Wakeup*> members;

    void add(Wakeup* w) {
        std::lock_guard lock(mutex);
        members.push_back(w);
    }
    void remove(Wakeup* w) {
        std::lock_guard lock(mutex);
        members.erase(std::find(members.begin(), members.end(), w));
    }
    // The handler of one task still waiting, taken out; none when no task waits.
    std::optional<Wakeup::Handler> take_one_waiter() {
        std::lock_guard lock(mutex);
        for (Wakeup* w : members)
            if (w->waiter_) return w->take_waiter();
        return std::nullopt;
    }
};

namespace {

// Shared by the wake-up calls of one runtime (they may outlive it).
class WakeupService : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit WakeupService(asio::execution_context& context)
        : asio::execution_context::service(context), registry(std::make_shared<Wakeup::Registry>()) {}

    std::shared_ptr<Wakeup::Registry> registry;

private:
    // The runtime is going away: the tasks still waiting go with it.
    // Destroying one may destroy other wake-up calls, so one at a time.
    void shutdown() override {
        while (auto waiter = registry->take_one_waiter()) waiter.reset();
    }
};

asio::execution_context::id WakeupService::id;

#ifndef NDEBUG
// How many tasks resumed by notify_now() are running on this thread now.
thread_local int inline_depth = 0;
#endif

}  // namespace

Wakeup::Wakeup(const asio::any_io_executor& ex)
    : executor_(ex), registry_(asio::use_service<WakeupService>(asio::query(ex, asio::execution::context)).registry) {
    registry_->add(this);
}

Wakeup::~Wakeup() { registry_->remove(this); }

std::optional<Wakeup::Handler> Wakeup::take_waiter() {
    std::optional<Handler> waiter;
    waiter.swap(waiter_);
    // No cancellation may reach this wake-up call once the wait is over.
    if (slot_.is_connected()) slot_.clear();
    slot_ = {};
    return waiter;
}

void Wakeup::notify() {
    if (auto waiter = take_waiter())
        asio::post(executor_, [waiter = std::move(*waiter)]() mutable { std::move(waiter)(error_code{}); });
    else
        kept_ = true;
}

void Wakeup::notify_now() {
    auto waiter = take_waiter();
    if (!waiter) {
        kept_ = true;
        return;
    }
#ifndef NDEBUG
    if (inline_depth > 0) {
        std::fputs("Wakeup::notify_now() called by a task that notify_now() resumed: inline hand-offs are one "
                   "step deep\n",
                   stderr);
        std::abort();
    }
    ++inline_depth;
    struct Leave {
        ~Leave() { --inline_depth; }
    } leave;
#endif
    std::move(*waiter)(error_code{});
}

asio::awaitable<void> Wakeup::wait() {
    if (kept_ || closed_) {
        kept_ = false;
        co_return;
    }
    if (waiter_) throw std::logic_error("two tasks wait on one wake-up call");
    // A cancelled wait completes with operation_aborted, which use_awaitable throws.
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(error_code)>(
        [this](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            waiter_.emplace(std::move(handler));
            slot_ = slot;
            // Assigned after the handler is stored: storing it takes the slot
            // over. Cancelled while waiting, the task goes on (and ends) on a
            // later turn; the waiter is taken out without clearing the slot,
            // which keeps this function while it runs.
            if (slot.is_connected()) {
                slot.assign([self = this](asio::cancellation_type) {
                    Wakeup& bell = *self;
                    std::optional<Handler> waiter;
                    waiter.swap(bell.waiter_);
                    bell.slot_ = {};
                    if (waiter)
                        asio::post(bell.executor_, [waiter = std::move(*waiter)]() mutable {
                            std::move(waiter)(asio::error::operation_aborted);
                        });
                });
            }
        },
        asio::use_awaitable);
}

void Wakeup::close() {
    closed_ = true;
    notify();
}

}  // namespace dz
