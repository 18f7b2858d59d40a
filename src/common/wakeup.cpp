#include "common/wakeup.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace dz {

namespace asio = boost::asio;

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
    std::optional<asio::any_completion_handler<void()>> take_one_waiter() {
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

}  // namespace

Wakeup::Wakeup(const asio::any_io_executor& ex)
    : executor_(ex), registry_(asio::use_service<WakeupService>(asio::query(ex, asio::execution::context)).registry) {
    registry_->add(this);
}

Wakeup::~Wakeup() { registry_->remove(this); }

std::optional<asio::any_completion_handler<void()>> Wakeup::take_waiter() {
    std::optional<asio::any_completion_handler<void()>> waiter;
    waiter.swap(waiter_);
    return waiter;
}

void Wakeup::notify() {
    if (auto waiter = take_waiter())
        asio::post(executor_, [waiter = std::move(*waiter)]() mutable { std::move(waiter)(); });
    else
        kept_ = true;
}

void Wakeup::notify_now() {
    if (auto waiter = take_waiter())
        std::move(*waiter)();
    else
        kept_ = true;
}

asio::awaitable<void> Wakeup::wait() {
    if (kept_ || closed_) {
        kept_ = false;
        co_return;
    }
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) { waiter_.emplace(std::move(handler)); }, asio::use_awaitable);
}

void Wakeup::close() {
    closed_ = true;
    notify();
}

}  // namespace dz
