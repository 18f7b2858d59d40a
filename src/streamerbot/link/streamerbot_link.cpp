// The Streamer.bot link's task: carries out what the link machine decides.
// One loop serves everything (Streamer.bot's messages, Touch Portal's
// envelopes, the HTTP presses' events, the machine's times) whether a
// connection is open or not; beside it runs, as a child, the attempt to open
// a connection or the open connection's reading task.

#include "streamerbot/link/streamerbot_link.hpp"

#include "common/async/alarm.hpp"
#include "common/async/task.hpp"
#include "common/global_state.hpp"
#include "common/log.hpp"
#include "streamerbot/connection/websocket_connection.hpp"
#include "streamerbot/link/http_presses.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace dz {
namespace {

using Clock = std::chrono::steady_clock;

// Why a stretch of serving ended: what the task does before serving on.
enum class Turn {
    open,           // open a connection: the attempt runs beside the next stretch
    attempt_over,   // the attempt ended (opened or failed): tell the machine
    abandon,        // give the attempt up
    close,          // the connection is over: drop it
    finish,         // the link is over
    outbox_closed,  // nobody takes messages for Touch Portal any more
};

// A stretch ends when serving ends, or when its child fails; a child that
// ends by itself (the attempt done, the connection's last item held) leaves
// serving to take what it left.
struct UntilServingEnds {
    asio::cancellation_type_t operator()(const std::exception_ptr&, Turn) const {
        return asio::cancellation_type::terminal;
    }
    asio::cancellation_type_t operator()(const std::exception_ptr& error) const {
        return error ? asio::cancellation_type::terminal : asio::cancellation_type::none;
    }
};

// What the task waits on: the queues and the wake-up call (rung by the
// envelope queue, the HTTP presses, the connection's reader and the alarm),
// made once for the life of the link, and the presses over HTTP and the
// alarm, made afresh each time the link starts over.
struct LinkPlumbing {
    OutboxQueue& outbox;
    EnvelopeQueue& envelopes;
    HttpPresses& http;
    Wakeup& bell;
    Alarm& alarm;
};

class LinkTask {
public:
    LinkTask(LinkPlumbing plumbing, const LinkTiming& timing)
        : io_(plumbing), timing_(timing), machine_(timing, get_settings(), is_verbose()) {}

    asio::awaitable<void> run() {
        machine_.start(Clock::now());
        take_effects();
        for (;;) {
            Turn turn;
            if (open_url_)
                turn = co_await stretch(attempt(*std::exchange(open_url_, std::nullopt)));
            else if (connection_)
                turn = co_await stretch(connection_->run(io_.bell, [&outbox = io_.outbox](bool busy) {
                    outbox.set_input_busy(busy);
                }));
            else
                turn = co_await serve();

            switch (turn) {
            case Turn::open:
                break;
            case Turn::attempt_over: {
                WebSocketConnection opened = std::move(*attempt_result_);
                attempt_result_.reset();
                if (opened.is_open()) {
                    connection_.emplace(std::move(opened));
                    frames_ = 0;
                    machine_.opened(Clock::now());
                } else {
                    machine_.open_failed(Clock::now(), opened.error());
                }
                take_effects();
                break;
            }
            case Turn::abandon:
                attempt_result_.reset();
                break;
            case Turn::close:
                connection_.reset();
                io_.outbox.set_input_busy(false);
                break;
            case Turn::finish:
            case Turn::outbox_closed:
                co_return;
            }
        }
    }

private:
    // Serves beside `child` until serving ends; the child is then cancelled and awaited.
    asio::awaitable<Turn> stretch(asio::awaitable<void> child) {
        const auto ex = co_await asio::this_coro::executor;
        auto [order, serve_error, turn, child_error] =
            co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, serve(), asio::deferred),
                                                             asio::co_spawn(ex, std::move(child), asio::deferred))
                .async_wait(UntilServingEnds{}, asio::use_awaitable);
        // What failed first is what is said: a child cancelled because serving failed is no news.
        if (serve_error && !is_cancellation(serve_error)) std::rethrow_exception(serve_error);
        if (child_error && !is_cancellation(child_error)) std::rethrow_exception(child_error);
        if (serve_error) std::rethrow_exception(serve_error);
        co_return turn;
    }

    asio::awaitable<void> attempt(std::string url) {
        attempt_result_.emplace(co_await WebSocketConnection::open(std::move(url), timing_.connect_timeout,
                                                                   SendLimits{timing_.write_bound}));
        io_.bell.notify();
    }

    // Carries out the effects, takes what has come, and waits, until an
    // effect or the attempt's end asks the task to change what runs beside.
    asio::awaitable<Turn> serve() {
        for (;;) {
            if (!flush_held_puts()) co_return Turn::outbox_closed;
            while (next_effect_ < effects_.size()) {
                LinkEffect& effect = effects_[next_effect_++];
                if (std::optional<Turn> turn = co_await carry_out(effect)) co_return *turn;
            }
            effects_.clear();  // its memory kept for the next ones
            next_effect_ = 0;
            if (take_inputs()) continue;
            if (attempt_result_) co_return Turn::attempt_over;
            io_.alarm.ring_by(machine_.next_wake().value_or(Clock::time_point::max()));
            co_await io_.bell.wait();
        }
    }

    asio::awaitable<std::optional<Turn>> carry_out(LinkEffect& effect) {
        namespace to = link_effect;
        // A send never waits: one that fails ends the connection, as its last item.
        if (auto* e = std::get_if<to::SendText>(&effect)) {
            if (connection_) connection_->send_text(e->text);
        } else if (std::holds_alternative<to::SendPing>(effect)) {
            if (connection_) connection_->send_ping();
        } else if (auto* e = std::get_if<to::Put>(&effect)) {
            if (!put_or_hold(e->message)) co_return Turn::outbox_closed;
        } else if (auto* e = std::get_if<to::PressOverHttp>(&effect)) {
            io_.http.submit(e->press, std::move(e->address), std::move(e->port), std::move(e->trigger), e->made);
        } else if (auto* e = std::get_if<to::Log>(&effect)) {
            log_lines(e->lines);
        } else if (auto* e = std::get_if<to::LogInline>(&effect)) {
            log_inline(e->text);
        } else if (auto* e = std::get_if<to::Open>(&effect)) {
            open_url_ = std::move(e->url);
            co_return Turn::open;
        } else if (std::holds_alternative<to::AbandonAttempt>(effect)) {
            co_return Turn::abandon;
        } else if (std::holds_alternative<to::Close>(effect)) {
            if (connection_) connection_->close_socket();
            co_return Turn::close;
        } else if (std::holds_alternative<to::Finish>(effect)) {
            // What Touch Portal has not taken yet still goes, while it takes it.
            for (TouchPortalMessage& message : held_puts_)
                if (!co_await io_.outbox.put(std::move(message))) break;
            held_puts_.clear();
            co_return Turn::finish;
        }
        co_return std::nullopt;
    }

    // A message for Touch Portal goes on the outbox, or, while the outbox is
    // full (Touch Portal not reading), waits here in order: the link never
    // waits for Touch Portal, so presses go out whatever the writer waits
    // for. False when nobody takes messages any more.
    bool put_or_hold(TouchPortalMessage& message) {
        if (io_.outbox.closed()) return false;
        if (held_puts_.empty() && io_.outbox.try_put(message)) return true;
        held_puts_.push_back(std::move(message));
        io_.outbox.ring_when_room(&io_.bell);
        return true;
    }

    // Moves what waits here onto the outbox, as far as it has room.
    bool flush_held_puts() {
        if (held_puts_.empty()) return true;
        if (io_.outbox.closed()) return false;
        while (!held_puts_.empty() && io_.outbox.try_put(held_puts_.front())) held_puts_.pop_front();
        if (!held_puts_.empty()) io_.outbox.ring_when_room(&io_.bell);
        return true;
    }

    // Gives the machine what has come: a sign of life, one item from the
    // connection, one envelope, the HTTP presses' events, the time. False
    // when nothing had. While messages for Touch Portal wait here, nothing
    // more is read from Streamer.bot (it then waits in the connection, and
    // in the end in the sockets), and past HELD_PUTS_LIMIT of them no
    // envelope is taken either: what waits stays bounded.
    bool take_inputs() {
        const Clock::time_point now = Clock::now();
        bool fed = false;
        if (connection_) {
            if (const std::uint64_t frames = connection_->frames_received(); frames != frames_) {
                frames_ = frames;
                machine_.heard(now);
            }
            if (!held_puts_.empty()) {
                // Streamer.bot is not silent: the link is not reading it.
                if (connection_->has_item()) machine_.heard(now);
            } else if (connection_->has_item()) {
                WebSocketItem item = connection_->take_item();
                take_item(now, item);
                connection_->give_back(std::move(item.text));
                fed = true;
            }
        }
        if (held_puts_.size() < HELD_PUTS_LIMIT) {
            if (std::optional<Envelope> envelope = io_.envelopes.take()) {
                machine_.envelope(now, std::move(*envelope));
                fed = true;
            } else if (io_.envelopes.closed() && !told_closed_) {
                told_closed_ = true;
                machine_.envelopes_closed(now);
                fed = true;
            }
        }
        while (std::optional<HttpPressEvent> event = io_.http.take_event()) {
            if (event->kind == HttpPressEvent::Kind::written)
                machine_.http_written(now, event->press);
            else
                machine_.http_ended(now, event->press, std::move(event->outcome));
            fed = true;
        }
        if (const auto wake = machine_.next_wake(); wake && *wake <= now) {
            machine_.time(now);
            fed = true;
        }
        take_effects();
        return fed;
    }

    void take_item(Clock::time_point now, const WebSocketItem& item) {
        switch (item.kind) {
        case WebSocketItem::Kind::text:
            if (timing_.on_text) timing_.on_text(item.text);
            machine_.text(now, item.text);
            break;
        case WebSocketItem::Kind::other:
            break;
        case WebSocketItem::Kind::ended:
            machine_.closed(now, item.close_code, item.text);
            break;
        case WebSocketItem::Kind::error:
            machine_.failed(now, item.text);
            break;
        case WebSocketItem::Kind::send_failed:
            machine_.send_failed(now, item.text);
            break;
        }
    }

    void take_effects() { machine_.take_effects(effects_); }

    // Messages for Touch Portal held while the outbox is full, at most about
    // this many (and what one input adds past it).
    static constexpr std::size_t HELD_PUTS_LIMIT = 256;

    LinkPlumbing io_;
    const LinkTiming& timing_;
    LinkMachine machine_;
    std::vector<LinkEffect> effects_;  // decided; those from next_effect_ on are not carried out yet
    std::size_t next_effect_ = 0;
    std::deque<TouchPortalMessage> held_puts_;  // for Touch Portal, waiting for room on the outbox
    std::optional<std::string> open_url_;
    std::optional<WebSocketConnection> attempt_result_;
    std::optional<WebSocketConnection> connection_;
    std::uint64_t frames_ = 0;  // frames the connection had received when last looked at
    bool told_closed_ = false;
};

// One run of the link: its task, the presses over HTTP and the alarm, as one
// tree: the first to end ends the others, and what failed is the run's failure.
asio::awaitable<void> run_once(OutboxQueue& outbox, EnvelopeQueue& envelopes, Wakeup& bell, const LinkTiming& timing) {
    const auto ex = co_await asio::this_coro::executor;
    Alarm alarm(ex, bell, timing.on_alarm);
    HttpPressTiming http_timing;
    http_timing.start_within = timing.press_start;
    http_timing.answer_within = timing.http_timeout;
    http_timing.write_within = timing.write_bound;
    HttpPresses http(ex, http_timing);
    http.on_event([&bell, &timing] {
        if (timing.on_http_event) timing.on_http_event();
        bell.notify();
    });
    const LinkPlumbing plumbing{outbox, envelopes, http, bell, alarm};
    LinkTask task(plumbing, timing);  // named: it must outlive every wait of run()
    auto [order, task_error, http_error, alarm_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, task.run(), asio::deferred),
                                                         asio::co_spawn(ex, http.run(), asio::deferred),
                                                         asio::co_spawn(ex, alarm.run(), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    // What failed first is what is said: a child cancelled because another failed is no news.
    for (const std::exception_ptr& error : {task_error, http_error, alarm_error})
        if (error && !is_cancellation(error)) std::rethrow_exception(error);
    if (task_error) std::rethrow_exception(task_error);
}

// The link, started over after an exception escaping any part of it: the
// one place that decides what a bug in the link does.
asio::awaitable<void> run_starting_over(OutboxQueue& outbox, EnvelopeQueue& envelopes, Wakeup& bell,
                                        const LinkTiming& timing) {
    for (;;) {
        std::exception_ptr failure;
        try {
            co_await run_once(outbox, envelopes, bell, timing);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (is_cancellation(failure)) std::rethrow_exception(failure);  // the link is being ended
        log("Streamer.Bot link stopped by an unexpected error: " + exception_text(failure) + " ⚠️ starting over");
        asio::steady_timer pause(co_await asio::this_coro::executor, timing.countdown_step);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace

asio::awaitable<void> run_streamerbot_link(TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes,
                                           LinkTiming timing) {
    // Shared with the envelope queue, which may outlive the link.
    const auto bell = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
    // However the task ends, the queue's receiving side is gone for the Touch Portal link.
    struct Listen {
        EnvelopeQueue& envelopes;
        OutboxQueue& outbox;
        ~Listen() {
            envelopes.set_listener(nullptr);
            envelopes.close();
            outbox.ring_when_room(nullptr);
        }
    } listen{*envelopes, *outbox};
    envelopes->set_listener(bell);
    co_await run_starting_over(*outbox, *envelopes, *bell, timing);
}

}  // namespace dz
