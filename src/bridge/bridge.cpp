#include "bridge/bridge.hpp"

#include "common/async/task.hpp"
#include "common/async/wakeup.hpp"
#include "common/log.hpp"
#include "common/queues/queues.hpp"
#include "touch_portal/touch_portal_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <exception>
#include <memory>
#include <utility>

namespace dz {
namespace {

// What the two sides of the bridge share; lives in the bridge's frame.
struct Sides {
    TouchPortalOutbox outbox;
    std::shared_ptr<EnvelopeQueue> envelopes;
    Wakeup paired;              // rung when Touch Portal has paired
    Wakeup touch_portal_done;   // rung when the Touch Portal link has ended
    bool was_paired = false;
};

asio::awaitable<TouchPortalEnd> run_touch_portal_side(Sides& sides, std::string port) {
    std::exception_ptr failure;
    TouchPortalEnd how = TouchPortalEnd::left;
    try {
        how = co_await run_touch_portal_link(std::move(port), sides.outbox, sides.envelopes, [&sides] {
            sides.was_paired = true;
            sides.paired.notify();
        });
    } catch (...) {
        failure = std::current_exception();
    }
    sides.touch_portal_done.notify();
    if (failure) std::rethrow_exception(failure);
    co_return how;
}

// What the Streamer.bot link still tells Touch Portal once it is gone goes nowhere.
asio::awaitable<void> discard(const TouchPortalOutbox& outbox) {
    std::deque<TouchPortalMessage> dropped;
    while (co_await outbox->wait_for_messages()) {
        outbox->take_all(dropped);
        dropped.clear();
    }
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Ends `grace` after the Touch Portal link has ended: the Streamer.bot link's
// time to send what it was handed.
asio::awaitable<void> grace_after_touch_portal(Sides& sides, std::chrono::milliseconds grace) {
    co_await sides.touch_portal_done.wait();
    const auto ex = co_await asio::this_coro::executor;
    co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, discard(sides.outbox), asio::deferred),
                                                     asio::co_spawn(ex, sleep_for(grace), asio::deferred))
        .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
}

// The Streamer.bot link, from pairing until it ends by itself (Touch Portal
// done and what it handed over sent) or its grace is over.
asio::awaitable<void> run_streamerbot_side(Sides& sides, LinkTiming timing, std::chrono::milliseconds grace) {
    co_await sides.paired.wait();
    const auto ex = co_await asio::this_coro::executor;
    auto [order, link_error, grace_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, run_streamerbot_link(sides.outbox, sides.envelopes, std::move(timing)), asio::deferred),
            asio::co_spawn(ex, grace_after_touch_portal(sides, grace), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (link_error && !is_cancellation(link_error)) std::rethrow_exception(link_error);
    if (grace_error && !is_cancellation(grace_error)) std::rethrow_exception(grace_error);
}

// When one side ends: the Streamer.bot side goes on after a paired Touch
// Portal link (to send what it was handed, within its grace) and is
// cancelled otherwise (it still waits for the pairing); the Touch Portal
// side goes on when the Streamer.bot link has stopped.
struct WhenASideEnds {
    const Sides& sides;
    asio::cancellation_type_t operator()(const std::exception_ptr&, TouchPortalEnd) const {
        return sides.was_paired ? asio::cancellation_type::none : asio::cancellation_type::terminal;
    }
    asio::cancellation_type_t operator()(const std::exception_ptr&) const { return asio::cancellation_type::none; }
};

asio::awaitable<void> wait_until_cancelled() {
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<BridgeEnd> run_bridge(std::string port, LinkTiming timing, std::chrono::milliseconds grace) {
    const auto ex = co_await asio::this_coro::executor;
    Sides sides{make_touch_portal_outbox(ex), std::make_shared<EnvelopeQueue>(ex), Wakeup(ex), Wakeup(ex)};
    auto [order, touch_portal_error, how, streamerbot_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, run_touch_portal_side(sides, std::move(port)), asio::deferred),
            asio::co_spawn(ex, run_streamerbot_side(sides, std::move(timing), grace), asio::deferred))
            .async_wait(WhenASideEnds{sides}, asio::use_awaitable);

    // The one place where an exception escaping a link is seen: its text goes
    // to the console. The Streamer.bot link starts itself over inside; what
    // escapes it still is a bug, and it stays stopped.
    if (streamerbot_error && !is_cancellation(streamerbot_error))
        log("Streamer.Bot link stopped: " + exception_text(streamerbot_error) + " ⚠️");
    if (touch_portal_error && !is_cancellation(touch_portal_error)) {
        log("Touch Portal link stopped: " + exception_text(touch_portal_error) + " ⚠️");
        co_return BridgeEnd::touch_portal_left;
    }
    if (touch_portal_error) std::rethrow_exception(touch_portal_error);  // cancelled
    switch (how) {
    case TouchPortalEnd::close_requested:
        co_return BridgeEnd::close_requested;
    case TouchPortalEnd::left:
        co_return BridgeEnd::touch_portal_left;
    case TouchPortalEnd::not_connected:
    case TouchPortalEnd::not_paired:
        break;
    }
    co_await wait_until_cancelled();
    co_return BridgeEnd::touch_portal_left;
}

}  // namespace dz
