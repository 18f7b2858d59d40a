/*
 * A detached coroutine sleeps on a timer and notifies the doorbell once the set time has come. The
 * bell's methods only change the shared state and cancel the timer, which makes the coroutine look
 * at that state again. Both sides hold the state by shared_ptr, so it stays alive until the
 * coroutine has seen `stopped`, even after the bell is gone.
 */
#include "streamerbot/link/alarm_bell.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace dz {

namespace asio = boost::asio;

struct AlarmBell::State {
    State(const asio::any_io_executor& ex, Wakeup& doorbell) : timer(ex), doorbell(&doorbell) {}

    asio::steady_timer timer;
    Wakeup* doorbell;
    std::chrono::steady_clock::time_point when = std::chrono::steady_clock::time_point::max();
    bool stopped = false;
};

namespace {

// Waits for the time in `state->when`; a new time cancels the wait, which then
// starts again with it.
asio::awaitable<void> ring_when_due(std::shared_ptr<AlarmBell::State> state) {
    for (;;) {
        state->timer.expires_at(state->when);
        co_await state->timer.async_wait(asio::as_tuple(asio::use_awaitable));
        // Checked before the doorbell is touched, which need not outlive the bell.
        if (state->stopped) co_return;
        // The wait also ends when ring_at() cancels it, so the clock decides, not the wait's
        // result.
        if (std::chrono::steady_clock::now() >= state->when) {
            state->when = std::chrono::steady_clock::time_point::max();
            state->doorbell->notify();
        }
    }
}

}  // namespace

AlarmBell::AlarmBell(const asio::any_io_executor& ex, Wakeup& doorbell)
    : state_(std::make_shared<State>(ex, doorbell)) {
    asio::co_spawn(ex, ring_when_due(state_), asio::detached);
}

AlarmBell::~AlarmBell() {
    state_->stopped = true;
    state_->timer.cancel();
}

void AlarmBell::ring_at(std::chrono::steady_clock::time_point when) {
    state_->when = when;
    state_->timer.cancel();
}

}  // namespace dz
