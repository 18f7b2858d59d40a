#include "streamerbot/link/http_presses.hpp"

#include "common/async/task.hpp"
#include "streamerbot/connection/resolve.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <variant>

namespace dz {

namespace asio = boost::asio;

// One connection and the step of I/O the machine gave it, if any.
struct HttpPresses::Slot {
    Slot(const asio::any_io_executor& ex, std::size_t index) : session(ex), bell(ex), index(index) {}

    HttpSession session;
    Wakeup bell;  // rung when a step is given to this connection while its task waits
    std::size_t index;

    enum class Step { none, look_up, connect, finish_send, read_head, read_rest };
    Step step = Step::none;
    bool stepping = false;  // its task is on a step: it takes the next one without being rung
    // For the lookup and the connect: what the machine said (views into it,
    // held until the step is reported), and the addresses found.
    std::string_view host;
    std::string_view port;
    std::string_view host_and_port;
    Clock::time_point look_up_by{};
    std::vector<asio::ip::tcp::endpoint> endpoints;
};

namespace {

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

HttpPresses::HttpPresses(const asio::any_io_executor& ex, HttpPressTiming timing)
    : machine_(timing), time_bell_(ex), alarm_(ex, time_bell_) {
    const std::size_t count = std::max<std::size_t>(timing.connections, 1);
    for (std::size_t i = 0; i < count; ++i) slots_.push_back(std::make_unique<Slot>(ex, i));
}

HttpPresses::~HttpPresses() { give_up_everything(); }

void HttpPresses::submit(std::uint64_t press, std::string address, std::string port, HttpTrigger trigger,
                         Clock::time_point made) {
    machine_.press(Clock::now(), press, std::move(address), std::move(port), std::move(trigger), made);
    carry_out();
}

std::optional<HttpPressEvent> HttpPresses::take_event() {
    if (events_.empty()) return std::nullopt;
    HttpPressEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void HttpPresses::queue_event(HttpPressEvent event) {
    events_.push_back(std::move(event));
    if (notify_) notify_();
}

void HttpPresses::carry_out() {
    // A report made while carrying out (a send's outcome) adds effects: the
    // loop below takes them in turn.
    if (carrying_) return;
    carrying_ = true;
    struct Done {
        HttpPresses& presses;
        ~Done() {
            presses.effects_.clear();
            presses.carrying_ = false;
        }
    } done{*this};
    for (;;) {
        machine_.take_effects(effects_);
        if (effects_.empty()) break;
        for (HttpPressEffect& effect : effects_) carry(effect);
        effects_.clear();
    }
    if (const std::optional<Clock::time_point> wake = machine_.next_wake()) alarm_.ring_by(*wake);
}

void HttpPresses::carry(HttpPressEffect& effect) {
    namespace to = http_press_effect;
    auto give = [](Slot& slot, Slot::Step step) {
        slot.step = step;
        if (!slot.stepping) slot.bell.notify();
    };
    if (auto* e = std::get_if<to::Send>(&effect)) {
        // The floor: on a kept connection, one check (a recv that never
        // waits) and one send, before submit() returns.
        Slot& slot = *slots_[e->connection];
        if (!e->kept_for.empty() && !slot.session.ready_for(e->kept_for)) {
            machine_.kept_gone(Clock::now(), e->connection);
            return;
        }
        std::string error;
        const SendStart how = slot.session.start_send(*e->request, error);
        machine_.send_started(Clock::now(), e->connection, how, error);
    } else if (auto* e = std::get_if<to::Written>(&effect)) {
        queue_event({HttpPressEvent::Kind::written, e->press, {}});
    } else if (auto* e = std::get_if<to::Ended>(&effect)) {
        queue_event({HttpPressEvent::Kind::ended, e->press, std::move(e->outcome)});
    } else if (auto* e = std::get_if<to::ReadHead>(&effect)) {
        give(*slots_[e->connection], Slot::Step::read_head);
    } else if (auto* e = std::get_if<to::ReadRest>(&effect)) {
        give(*slots_[e->connection], Slot::Step::read_rest);
    } else if (auto* e = std::get_if<to::FinishSend>(&effect)) {
        give(*slots_[e->connection], Slot::Step::finish_send);
    } else if (auto* e = std::get_if<to::LookUp>(&effect)) {
        Slot& slot = *slots_[e->connection];
        slot.host = e->host;
        slot.port = e->port;
        slot.look_up_by = e->by;
        give(slot, Slot::Step::look_up);
    } else if (auto* e = std::get_if<to::Connect>(&effect)) {
        Slot& slot = *slots_[e->connection];
        slot.host_and_port = e->host_and_port;
        give(slot, Slot::Step::connect);
    } else if (auto* e = std::get_if<to::Close>(&effect)) {
        slots_[e->connection]->session.close();  // the step under way, if any, ends now
    }
}

asio::awaitable<void> HttpPresses::step(Slot& slot) {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    const std::size_t n = slot.index;
    const Slot::Step step = std::exchange(slot.step, Slot::Step::none);
    if (step == Slot::Step::look_up) {
        Resolved resolved = co_await resolve_bounded(std::string(slot.host), std::string(slot.port), slot.look_up_by);
        if (cancelled(state)) co_return;
        if (resolved.ok()) {
            slot.endpoints = std::move(resolved.endpoints);
            machine_.looked_up(Clock::now(), n);
        } else {
            machine_.lookup_failed(Clock::now(), n, resolved.error);
        }
    } else if (step == Slot::Step::connect) {
        std::string error =
            co_await slot.session.connect(std::move(slot.endpoints), std::string(slot.host_and_port));
        if (cancelled(state)) co_return;
        if (error.empty())
            machine_.connected(Clock::now(), n);
        else
            machine_.connect_failed(Clock::now(), n, error);
    } else if (step == Slot::Step::finish_send) {
        std::string error = co_await slot.session.finish_send();
        if (cancelled(state)) co_return;
        if (error.empty())
            machine_.written(Clock::now(), n);
        else
            machine_.write_failed(Clock::now(), n, error);
    } else if (step == Slot::Step::read_head) {
        HttpResult reply = co_await slot.session.read_reply_head();
        if (cancelled(state)) co_return;
        if (reply.replied())
            machine_.replied(Clock::now(), n, reply.status, reply.reason);
        else
            machine_.reply_failed(Clock::now(), n, reply.reason);
    } else if (step == Slot::Step::read_rest) {
        co_await slot.session.read_reply_rest();
        if (cancelled(state)) co_return;
        machine_.reply_read(Clock::now(), n, slot.session.is_open());
    }
    carry_out();
}

asio::awaitable<void> HttpPresses::work(Slot& slot) {
    for (;;) {
        while (slot.step == Slot::Step::none) co_await slot.bell.wait();
        slot.stepping = true;
        // An exception here is a bug, not the server's doing: it ends the
        // task, and the link's one policy for bugs takes over. (Caught and
        // thrown again on purpose: built by g++ 12 with the co_await standing
        // alone, this task crashed as it started, optimised or not.)
        std::exception_ptr failure;
        try {
            co_await step(slot);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) std::rethrow_exception(failure);
        slot.stepping = false;
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
    }
}

asio::awaitable<void> HttpPresses::keep_time() {
    try {
        for (;;) {
            co_await time_bell_.wait();
            machine_.time(Clock::now());
            carry_out();
        }
    } catch (...) {
        // Cancelled (the task ends): every exchange still under way is given
        // up here, so that none waits for a server to end it.
        give_up_everything();
        throw;
    }
}

void HttpPresses::give_up_everything() {
    machine_.stop();
    carry_out();  // closes every connection; no event follows
}

asio::awaitable<void> HttpPresses::run() {
    if (machine_.started() || machine_.stopped()) co_return;
    struct Stop {
        HttpPresses& presses;
        ~Stop() { presses.give_up_everything(); }
    } stop{*this};
    machine_.start(Clock::now());  // presses handed over before the task started
    carry_out();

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
