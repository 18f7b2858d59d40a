#include "streamerbot/link/http_presses.hpp"

#include "common/async/task.hpp"
#include "common/text.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "streamerbot/connection/url_target.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace dz {

namespace asio = boost::asio;

// One kept-alive connection and the press it carries, if any.
struct HttpPresses::Slot {
    explicit Slot(const asio::any_io_executor& ex) : session(ex), bell(ex) {}

    HttpSession session;
    Wakeup bell;  // rung when a press is given to this connection

    enum class Phase {
        free,        // no press: ready for one
        connecting,  // looking up the address and connecting, then writing
        writing,     // writing what the first send left
        awaiting,    // written: reading the reply's head
        finishing,   // the press has ended: reading the rest of its reply
    };
    Phase phase = Phase::free;

    // The press carried.
    std::uint64_t press = 0;
    std::string address;
    std::string port;
    UrlTarget target;
    HttpRequest request;
    Clock::time_point made{};
    bool reported = false;  // its `ended` event is queued

    // When the step under way is given up (the connection closed), and what
    // the press then ends with.
    Clock::time_point deadline = Clock::time_point::max();
    PressResult late_result = PressResult::no_answer;
    std::string late_reason;
    bool expired = false;  // the deadline passed: the connection was closed for it
};

namespace {

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

HttpPresses::HttpPresses(const asio::any_io_executor& ex, HttpPressTiming timing)
    : timing_(timing), time_bell_(ex), alarm_(ex, time_bell_) {
    const std::size_t count = std::max<std::size_t>(timing_.connections, 1);
    for (std::size_t i = 0; i < count; ++i) slots_.push_back(std::make_unique<Slot>(ex));
}

HttpPresses::~HttpPresses() { give_up_everything(); }

void HttpPresses::submit(std::uint64_t press, std::string address, std::string port, HttpTrigger trigger,
                         Clock::time_point made) {
    if (stopped_) return;
    waiting_.push_back({press, std::move(address), std::move(port), std::move(trigger), made});
    pump();
}

std::optional<HttpPressEvent> HttpPresses::take_event() {
    if (events_.empty()) return std::nullopt;
    HttpPressEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void HttpPresses::ended(std::uint64_t press, PressOutcome outcome) {
    if (stopped_) return;
    events_.push_back({HttpPressEvent::Kind::ended, press, std::move(outcome)});
    if (notify_) notify_();
}

void HttpPresses::ended(Slot& slot, PressResult result, std::string reason) {
    if (slot.reported) return;
    slot.reported = true;
    ended(slot.press, PressOutcome{result, std::move(reason), slot.address, slot.port});
    if (in_line_ == &slot) line_moves_on(slot);
}

void HttpPresses::line_moves_on(Slot& slot) {
    if (in_line_ == &slot) in_line_ = nullptr;
    pump();
}

void HttpPresses::written(Slot& slot) {
    slot.phase = Slot::Phase::awaiting;
    slot.deadline = slot.made + timing_.answer_within;
    slot.late_result = PressResult::no_answer;
    slot.late_reason = "timed out: no complete reply within " + duration_text(timing_.answer_within);
    alarm_.ring_by(slot.deadline);
    if (!stopped_) {
        events_.push_back({HttpPressEvent::Kind::written, slot.press, {}});
        if (notify_) notify_();
    }
    line_moves_on(slot);
}

HttpPresses::Slot* HttpPresses::free_slot(const std::string& host_and_port) {
    Slot* closed = nullptr;
    Slot* elsewhere = nullptr;
    for (const auto& slot : slots_) {
        if (slot->phase != Slot::Phase::free) continue;
        // One check (a recv that never waits) on a connection kept for this
        // place; one the server has closed is closed by the check.
        if (slot->session.is_open() && slot->session.host_and_port() == host_and_port &&
            slot->session.ready_for(host_and_port))
            return slot.get();
        if (!slot->session.is_open()) {
            if (!closed) closed = slot.get();
        } else if (!elsewhere) {
            elsewhere = slot.get();
        }
    }
    if (closed) return closed;
    if (elsewhere) elsewhere->session.close();  // kept for another address: the press needs it more
    return elsewhere;
}

void HttpPresses::start(Slot& slot, Waiting press, UrlTarget target) {
    slot.press = press.press;
    slot.address = std::move(press.address);
    slot.port = std::move(press.port);
    slot.request = HttpRequest{std::move(press.trigger.method), target.target, std::move(press.trigger.body)};
    slot.target = std::move(target);
    slot.made = press.made;
    slot.reported = false;
    slot.expired = false;

    if (slot.session.is_open()) {
        // The floor: on a kept connection, the request goes out with this one
        // send, before submit() returns.
        std::string error;
        switch (slot.session.start_send(slot.request, error)) {
        case SendStart::all:
            slot.phase = Slot::Phase::awaiting;
            slot.bell.notify();  // its task reads the reply
            written(slot);
            return;
        case SendStart::part: {
            slot.phase = Slot::Phase::writing;
            in_line_ = &slot;
            const Clock::time_point write_by = Clock::now() + timing_.write_within;
            const Clock::time_point answer_by = slot.made + timing_.answer_within;
            slot.deadline = std::min(write_by, answer_by);
            slot.late_result = PressResult::no_answer;
            slot.late_reason = write_by <= answer_by
                                   ? "timed out: the HTTP server did not take the request within " +
                                         duration_text(timing_.write_within)
                                   : "timed out: no complete reply within " + duration_text(timing_.answer_within);
            alarm_.ring_by(slot.deadline);
            slot.bell.notify();
            return;
        }
        case SendStart::failed:
            break;  // nothing was sent: a new connection takes the press
        }
    }
    // A new connection: it must be connected (the address looked up) while
    // the press may still start, or the press fails without being sent.
    slot.phase = Slot::Phase::connecting;
    in_line_ = &slot;
    slot.deadline = slot.made + start_bound();
    slot.late_result = PressResult::no_answer;
    slot.late_reason = "not sent: could not connect within " + duration_text(start_bound()) + " of the press";
    alarm_.ring_by(slot.deadline);
    slot.bell.notify();
}

std::chrono::milliseconds HttpPresses::start_bound() const {
    return std::min(timing_.start_within, timing_.answer_within);
}

void HttpPresses::pump() {
    if (!running_ || stopped_) return;
    if (pumping_) {
        pump_again_ = true;  // called back from inside: the loop below goes round once more
        return;
    }
    pumping_ = true;
    do {
        pump_again_ = false;
        const Clock::time_point now = Clock::now();
        const std::chrono::milliseconds start_within = start_bound();

        // Presses whose time to start has passed fail without being sent.
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (now < it->made + start_within) {
                ++it;
                continue;
            }
            const bool all_busy = std::none_of(slots_.begin(), slots_.end(),
                                               [](const auto& s) { return s->phase == Slot::Phase::free; });
            std::string reason;
            if (in_line_)
                reason = "not sent: the press before it is still on its way to the HTTP server";
            else if (all_busy)
                reason = "not sent: the HTTP server has not answered the last " + std::to_string(slots_.size()) +
                         (slots_.size() == 1 ? " press" : " presses");
            else
                reason = "not sent: not started within " + duration_text(start_within) + " of the press";
            Waiting late = std::move(*it);
            it = waiting_.erase(it);
            ended(late.press, PressOutcome{PressResult::no_answer, std::move(reason), std::move(late.address),
                                           std::move(late.port)});
        }

        // The others start in the order made, one at a time through the line.
        while (!waiting_.empty() && !in_line_ && !stopped_) {
            Waiting& next = waiting_.front();
            UrlTarget target = parse_url_target("http://" + next.address + ":" + next.port + next.trigger.target);
            if (!target.ok()) {
                Waiting bad = std::move(next);
                waiting_.pop_front();
                ended(bad.press,
                      PressOutcome{PressResult::no_server, std::move(target.error), std::move(bad.address),
                                   std::move(bad.port)});
                continue;
            }
            Slot* slot = free_slot(target.host_and_port);
            if (!slot) break;
            Waiting taken = std::move(next);
            waiting_.pop_front();
            start(*slot, std::move(taken), std::move(target));
        }
    } while (pump_again_ && !stopped_);
    pumping_ = false;

    // The alarm rings for the next time something must be given up.
    Clock::time_point next = Clock::time_point::max();
    for (const Waiting& w : waiting_) next = std::min(next, w.made + start_bound());
    for (const auto& slot : slots_)
        if (slot->phase != Slot::Phase::free && !slot->expired) next = std::min(next, slot->deadline);
    if (next != Clock::time_point::max()) alarm_.ring_by(next);
}

asio::awaitable<void> HttpPresses::carry(Slot& slot) {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (slot.phase == Slot::Phase::connecting) {
        Resolved resolved = co_await resolve_bounded(slot.target.host, slot.target.port, slot.deadline);
        if (cancelled(state)) co_return;
        if (!resolved.ok()) {
            ended(slot, PressResult::no_server, std::move(resolved.error));
            co_return;
        }
        if (slot.expired) {
            ended(slot, slot.late_result, slot.late_reason);
            co_return;
        }
        std::string error = co_await slot.session.connect(std::move(resolved.endpoints), slot.target.host_and_port);
        if (cancelled(state)) co_return;
        // Connected at or after the bound (its alarm not yet heard): too late all the same.
        if (slot.expired || Clock::now() >= slot.deadline) {
            slot.session.close();
            ended(slot, slot.late_result, slot.late_reason);
            co_return;
        }
        if (!error.empty()) {
            ended(slot, PressResult::no_server, std::move(error));
            co_return;
        }
        // Connected in time: from here the reply's bound holds.
        slot.deadline = slot.made + timing_.answer_within;
        slot.late_reason = "timed out: no complete reply within " + duration_text(timing_.answer_within);
        alarm_.ring_by(slot.deadline);
        switch (slot.session.start_send(slot.request, error)) {
        case SendStart::all:
            written(slot);
            break;
        case SendStart::part: {
            slot.phase = Slot::Phase::writing;
            const Clock::time_point write_by = Clock::now() + timing_.write_within;
            if (write_by < slot.deadline) {
                slot.deadline = write_by;
                slot.late_reason = "timed out: the HTTP server did not take the request within " +
                                   duration_text(timing_.write_within);
                alarm_.ring_by(slot.deadline);
            }
            break;
        }
        case SendStart::failed:
            ended(slot, PressResult::no_server, std::move(error));
            co_return;
        }
    }
    if (slot.phase == Slot::Phase::writing) {
        std::string error = co_await slot.session.finish_send();
        if (cancelled(state)) co_return;
        if (slot.expired) {
            ended(slot, slot.late_result, slot.late_reason);
            co_return;
        }
        if (!error.empty()) {
            ended(slot, PressResult::no_server, std::move(error));
            co_return;
        }
        written(slot);
    }

    HttpResult reply = co_await slot.session.read_reply_head();
    if (cancelled(state)) co_return;
    if (slot.expired) {
        ended(slot, slot.late_result, slot.late_reason);
        co_return;
    }
    slot.phase = Slot::Phase::finishing;
    if (!reply.replied()) {
        ended(slot, PressResult::no_server, std::move(reply.reason));
        co_return;
    }
    if (reply.status / 100 == 2) {
        ended(slot, PressResult::accepted, {});
    } else {
        std::string reason = "HTTP " + std::to_string(reply.status);
        if (!reply.reason.empty()) reason += " " + reply.reason;
        ended(slot, PressResult::refused, std::move(reason));
    }
    co_await slot.session.read_reply_rest();
}

asio::awaitable<void> HttpPresses::work(Slot& slot) {
    for (;;) {
        while (slot.phase == Slot::Phase::free) co_await slot.bell.wait();
        // An exception here is a bug, not the server's doing: it ends the
        // task, and the link's one policy for bugs takes over. (Caught and
        // thrown again on purpose: built by g++ 12 with the co_await standing
        // alone, this task crashed as it started, optimised or not.)
        std::exception_ptr failure;
        try {
            co_await carry(slot);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) std::rethrow_exception(failure);
        if (in_line_ == &slot) in_line_ = nullptr;
        slot.phase = Slot::Phase::free;
        slot.deadline = Clock::time_point::max();
        slot.expired = false;
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
        pump();
    }
}

asio::awaitable<void> HttpPresses::keep_time() {
    try {
        for (;;) {
            co_await time_bell_.wait();
            const Clock::time_point now = Clock::now();
            for (const auto& slot : slots_) {
                if (slot->phase == Slot::Phase::free || slot->expired || now < slot->deadline) continue;
                // The step under way ends (operation_aborted) and its task
                // reports the press with the reason set for it.
                slot->expired = true;
                slot->session.close();
            }
            pump();
        }
    } catch (...) {
        // Cancelled (the task ends): every exchange still under way is given
        // up here, so that none waits for a server to end it.
        give_up_everything();
        throw;
    }
}

void HttpPresses::give_up_everything() {
    stopped_ = true;
    waiting_.clear();
    in_line_ = nullptr;
    for (const auto& slot : slots_) slot->session.close();
}

asio::awaitable<void> HttpPresses::run() {
    if (running_ || stopped_) co_return;
    running_ = true;
    struct Stop {
        HttpPresses& presses;
        ~Stop() { presses.give_up_everything(); }
    } stop{*this};
    pump();  // presses handed over before the task started

    const auto ex = co_await asio::this_coro::executor;
    using Child = decltype(asio::co_spawn(ex, keep_time(), asio::deferred));
    std::vector<Child> children;
    children.push_back(asio::co_spawn(ex, alarm_.run(), asio::deferred));
    children.push_back(asio::co_spawn(ex, keep_time(), asio::deferred));
    for (const auto& slot : slots_) children.push_back(asio::co_spawn(ex, work(*slot), asio::deferred));
    // The children only end by failing or being cancelled; the first to end
    // ends them all.
    auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(children))
                                 .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    for (const std::exception_ptr& failure : failures)
        if (failure && !is_cancellation(failure)) std::rethrow_exception(failure);
}

}  // namespace dz
