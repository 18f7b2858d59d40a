/*
 * Runs the Streamer.bot link on a single io_context thread while the test drives it from its own
 * thread. Presses and settings enter through the envelope queue, and what the link answers leaves
 * through the outbox, which a coroutine empties into a list of parsed messages. Queue operations
 * from the test hop onto the loop's thread with `testing::on_loop`, so the queues are touched from
 * one thread while it runs. The recorded messages and the finished flag cross back under a mutex,
 * with a condition variable that the wait functions sleep on. Teardown has to stop and join the
 * thread before it frees anything.
 */
#include "streamerbot_harness.hpp"

#include "streamerbot/protocol/websocket_only.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "touch_portal/actions.hpp"
#include "streamerbot/protocol/globals.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "support/on_loop.hpp"
#include "streamerbot/link/link_lifecycle.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <stdexcept>
#include <thread>

namespace dz::sbtest {

PluginSettings settings_for(std::uint16_t ws_port, std::uint16_t http_port, std::uint64_t delay_seconds) {
    PluginSettings s;
    s.address = "127.0.0.1";
    s.websocket_port = std::to_string(ws_port);
    s.websocket_endpoint = "/";
    s.http_port = std::to_string(http_port);
    s.reconnect_delay_seconds = delay_seconds;
    return s;
}

std::vector<std::string> opening_requests() {
    return {to_compact(make_subscription_request()), to_compact(make_actions_request()),
            to_compact(make_globals_request(true, 1)), to_compact(make_globals_request(false, 1)),
            to_compact(make_broadcaster_request()), to_compact(make_code_triggers_request())};
}

// The countdown waits one step per second of reconnect delay, so a delay of 3 passes in about 60
// ms here.
LinkTiming quick_timing() {
    LinkTiming t;
    t.countdown_step = 20ms;
    t.connect_timeout = 2s;
    t.http_timeout = 2s;
    return t;
}

// Messages of other kinds are skipped, so tests can compare the result as a whole. A missing value
// shows up as "?" rather than being dropped.
std::vector<std::string> press_feedback(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const json::value& m : messages) {
        if (string_or(member(m, "id"), "") == "didedudozev_last_trigger")
            out.push_back("state " + std::string(string_or(member(m, "value"), "?")));
        else if (string_or(member(m, "type"), "") == "showNotification" &&
                 string_or(member(m, "notificationId"), "").starts_with("didedudozev.press."))
            out.push_back("notice " + std::string(string_or(member(m, "notificationId"), "?")));
    }
    return out;
}

std::size_t presses_ended(const std::vector<json::value>& messages) {
    std::size_t ended = 0;
    // The comparison adds 0 or 1. Failed presses count as well as successful ones, since both
    // outcomes are sent under this same id.
    for (const json::value& m : messages) ended += string_or(member(m, "id"), "") == "didedudozev_last_trigger";
    return ended;
}

std::uint16_t unused_port() {
    boost::asio::io_context ioc;
    // Port 0 asks the system to pick a free port, which `local_endpoint()` then reports. The
    // acceptor closes when the function returns, so a later connection there finds no listener.
    boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

struct LinkRun::Impl {
    // Declared first so that it is destroyed last: the outbox and `resumed` are built on its
    // executor.
    boost::asio::io_context ioc;
    TouchPortalOutbox outbox = make_touch_portal_outbox(ioc.get_executor());
    mutable std::mutex mutex;
    // Mutable, like the mutex, because the const wait functions lock and sleep on them.
    mutable std::condition_variable changed;
    std::vector<json::value> messages;  // under `mutex`
    bool finished = false;              // under `mutex`
    std::vector<std::thread> threads;
    bool verbose = false;
    bool paused = false;  // on the loop's thread
    Wakeup resumed{ioc.get_executor()};
};

namespace {

// Plays Touch Portal's side of the outbox: waits for messages, takes them in batches and records
// each one as parsed JSON. It ends when `wait_for_messages` yields false. It refers to `impl` for
// its whole life, so `Impl` must outlive the io_context's last turn.
boost::asio::awaitable<void> drain(LinkRun::Impl& impl) {
    std::deque<TouchPortalMessage> taken;
    // The pause is checked after the wait and before the taking. Messages that arrive while paused
    // therefore stay in the outbox and count toward its capacity, which is what `wait_outbox_full`
    // looks for.
    while (co_await impl.outbox->wait_for_messages()) {
        while (impl.paused) co_await impl.resumed.wait();
        impl.outbox->take_all(taken);
        {
            // As Touch Portal would read them: the JSON of each.
            std::lock_guard lock(impl.mutex);
            for (const auto& message : taken) impl.messages.push_back(parse_json(to_compact(message)).value);
        }
        // The same deque serves every batch, so it is emptied before the next one is taken.
        taken.clear();
        // Notified after the lock is released, so a woken waiter can take the mutex at once.
        impl.changed.notify_all();
    }
}

}  // namespace

// Settings and verbosity are stored, and the envelope queue made, before the link is spawned with
// them. The spawned coroutines do not run until the thread at the end enters `run()`, so none of
// this setup needs the lock.
LinkRun::LinkRun(const PluginSettings& settings, LinkTiming timing, bool verbose) : impl_(std::make_unique<Impl>()) {
    set_settings(settings);
    set_verbose(verbose);
    impl_->verbose = verbose;
    envelopes = std::make_shared<EnvelopeQueue>(impl_->ioc.get_executor());
    boost::asio::co_spawn(impl_->ioc, drain(*impl_), boost::asio::detached);
    // A plain pointer is enough for the lambdas: the destructor joins the thread before it frees
    // `Impl`.
    Impl* impl = impl_.get();
    boost::asio::co_spawn(impl_->ioc, run_streamerbot_link(impl_->outbox, envelopes, timing),
                          [impl](std::exception_ptr) {
                              {
                                  // Set under the mutex so that a waiter between its check and its
                                  // sleep cannot miss the change. The handler also runs when the
                                  // link ends by an exception, so `finished` means ended, for
                                  // whatever reason.
                                  std::lock_guard lock(impl->mutex);
                                  impl->finished = true;
                              }
                              impl->changed.notify_all();
                          });
    impl_->threads.emplace_back([impl] { impl->ioc.run(); });
}

LinkRun::~LinkRun() {
    // `stop()` makes `run()` return without waiting for pending work such as a hung exchange.
    // After the join no other thread uses the members, so they can be released without locks.
    impl_->ioc.stop();
    for (auto& t : impl_->threads) t.join();
    // The queue belongs to the io_context's services: let go of it first, then
    // destroy what is still pending while the capture still exists.
    envelopes.reset();
    impl_.reset();
    // Verbosity is shared state that outlives this object, so it is put back to quiet for the next
    // test. The stored settings stay as they are.
    set_verbose(false);
}

// Returns a copy, so callers can walk it without holding the lock while the link goes on adding
// messages.
std::vector<json::value> LinkRun::outbox() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->messages;
}

std::vector<std::string> LinkRun::connection_states() const {
    std::vector<std::string> states;
    for (const auto& m : outbox())
        if (string_or(member(m, "id"), "") == CONNECTION_STATE_ID)
            states.emplace_back(string_or(member(m, "value"), "?"));
    return states;
}

// `done` runs with the mutex held, so it must use the messages it is given: calling `outbox()` or
// `connection_states()` from it would lock the same mutex twice. It is also tried before the first
// sleep, so messages that came earlier count.
bool LinkRun::wait_outbox(const std::function<bool(const std::vector<json::value>&)>& done,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->messages); });
}

// Counts the states since the run began, not since this call, and is content with more than
// `count`.
bool LinkRun::wait_states(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_outbox(
        [&](const std::vector<json::value>& messages) {
            std::size_t n = 0;
            for (const auto& m : messages)
                if (string_or(member(m, "id"), "") == CONNECTION_STATE_ID) ++n;
            return n >= count;
        },
        timeout);
}

void LinkRun::stop_taking() {
    testing::on_loop(impl_->ioc, [&] { impl_->paused = true; });
}

void LinkRun::resume_taking() {
    testing::on_loop(impl_->ioc, [&] {
        impl_->paused = false;
        // Clearing the flag alone would leave `drain` asleep in `resumed.wait()`; the notification
        // makes it look at the flag again.
        impl_->resumed.notify();
    });
}

bool LinkRun::wait_outbox_full(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // The size is read on the loop's thread, between the link's own steps. It is checked before
    // the deadline, so even a zero timeout gets one look. Call `stop_taking` first, or `drain`
    // keeps emptying the outbox.
    while (testing::on_loop(impl_->ioc, [&] { return impl_->outbox->size(); }) < OutboxQueue::CAPACITY) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);  // polling for the event, not pacing
    }
    return true;
}

void LinkRun::close_outbox() {
    testing::on_loop(impl_->ioc, [&] { impl_->outbox->close(); });
}

void LinkRun::notify_settings() {
    testing::on_loop(impl_->ioc, [&] {
        // Reads the settings stored at this moment, so a test calls `set_settings` first and this
        // afterwards.
        Envelope settings = NewSettings{get_settings()};
        envelopes->try_put(settings);
    });
}

void LinkRun::close_envelopes() {
    testing::on_loop(impl_->ioc, [&] { envelopes->close(); });
}

bool LinkRun::wait_finished(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->finished; });
}

// The message is read on the calling thread; only the put runs on the loop. A message that yields
// no envelope ends here, with its lines written. A refused put throws, so the test fails at the
// press rather than in a later timeout.
void LinkRun::press(const json::value& touch_portal_message) {
    std::vector<std::string> said;
    std::optional<Envelope> envelope = read_action_message(touch_portal_message, impl_->verbose, said);
    testing::write_lines(said);
    if (!envelope) return;
    if (!testing::on_loop(impl_->ioc, [&] { return envelopes->try_put(*envelope); }))
        throw std::runtime_error("the envelope queue refused an action");
}

void LinkRun::press_and_close(const std::vector<json::value>& touch_portal_messages) {
    std::vector<Envelope> envelopes_read;
    for (const json::value& message : touch_portal_messages) {
        std::vector<std::string> said;
        std::optional<Envelope> envelope = read_action_message(message, impl_->verbose, said);
        testing::write_lines(said);
        if (envelope) envelopes_read.push_back(std::move(*envelope));
    }
    // All the messages were read beforehand, so this one turn holds just the puts and the close.
    // The link runs on the same thread and cannot take an envelope in between: it finds the whole
    // burst in an already closed queue.
    const bool all_taken = testing::on_loop(impl_->ioc, [&] {
        bool taken = true;
        // The put stands before `&&`, so the remaining envelopes are still offered after one is
        // refused.
        for (Envelope& envelope : envelopes_read) taken = envelopes->try_put(envelope) && taken;
        envelopes->close();
        return taken;
    });
    if (!all_taken) throw std::runtime_error("the envelope queue refused an action");
}

// Throws on text that does not parse, so a typo in a test is not mistaken for a press that was
// ignored.
void LinkRun::press(const std::string& touch_portal_message_text) {
    ParsedJson parsed = parse_json(touch_portal_message_text);
    if (!parsed.ok()) throw std::runtime_error("bad Touch Portal message in a test: " + parsed.error);
    press(parsed.value);
}

}  // namespace dz::sbtest
