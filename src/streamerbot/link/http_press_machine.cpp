/*
 * Turns button presses into HTTP exchanges over a fixed set of connections, as a state machine
 * that performs no I/O: it queues effects for its caller to carry out and is told the outcomes. A
 * press waits in waiting_, is given a free connection by pump(), and then goes through lookup,
 * connecting, sending and reading the reply, each report moving the connection's phase on.
 * in_line_ names the connection whose request is not yet fully written; while it is set no other
 * waiting press starts, so requests go out one after another, though their replies may overlap.
 * After a call, the caller takes the effects and asks next_wake() when time() is due.
 */
#include "streamerbot/link/http_press_machine.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <utility>

namespace dz {

namespace effect = http_press_effect;

// At least one connection exists even when the timing asks for 0. The failure texts are built once
// here, from the same bounds that the deadlines use.
HttpPressMachine::HttpPressMachine(HttpPressTiming timing)
    : timing_(timing), connections_(std::max<std::size_t>(timing.connections, 1)) {
    not_connected_ = "not sent: could not connect within " + duration_text(start_bound()) + " of the press";
    not_taken_ = "timed out: the HTTP server did not take the request within " + duration_text(timing_.write_within);
    no_reply_ = "timed out: no complete reply within " + duration_text(timing_.answer_within);
    not_started_ = "not sent: not started within " + duration_text(start_bound()) + " of the press";
    none_free_ = "not sent: the HTTP server has not answered the last " + std::to_string(connections_.size()) +
                 (connections_.size() == 1 ? " press" : " presses");
}

void HttpPressMachine::take_effects(std::vector<HttpPressEffect>& into) {
    // An empty `into` trades buffers with effects_, so its capacity serves the next effects;
    // otherwise they are appended in order behind what it holds.
    if (into.empty()) {
        into.swap(effects_);
    } else {
        for (HttpPressEffect& e : effects_) into.push_back(std::move(e));
    }
    effects_.clear();
}

std::vector<HttpPressEffect> HttpPressMachine::take_effects() { return std::exchange(effects_, {}); }

// Effects are made in place: a moved temporary makes the Windows cross
// compiler (GCC 12, -O2) warn that the variant's storage may be used
// uninitialized.

// How long after being made a press may still start: start_within, or
// answer_within when that is shorter.
std::chrono::milliseconds HttpPressMachine::start_bound() const {
    // Being no longer than answer_within, it guarantees that a press which connects in time never
    // has its deadline moved earlier when the reply's bound takes over.
    return std::min(timing_.start_within, timing_.answer_within);
}

// --- The task -------------------------------------------------------------

void HttpPressMachine::start(TimePoint now) {
    // Presses given before this have been waiting with their time running, so the first pump may
    // fail some of them at once.
    if (started_ || stopped_) return;
    started_ = true;
    pump(now);
}

// Presses waiting or under way get no Ended effect: the queue is dropped, and at() refuses later
// reports once stopped_ is set.
void HttpPressMachine::stop() {
    if (stopped_) return;
    stopped_ = true;
    waiting_.clear();
    in_line_ = NONE;
    for (std::size_t n = 0; n < connections_.size(); ++n)
        if (connections_[n].phase != Connection::Phase::free || !connections_[n].open_to.empty()) close(n);
}

void HttpPressMachine::press(TimePoint now, std::uint64_t press, std::string address, std::string port,
                             HttpTrigger trigger, TimePoint made) {
    if (stopped_) return;
    waiting_.push_back({press, std::move(address), std::move(port), std::move(trigger), made});
    pump(now);
}

// --- Choosing a connection --------------------------------------------------

void HttpPressMachine::pump(TimePoint now) {
    if (!started_ || stopped_) return;
    const std::chrono::milliseconds bound = start_bound();
    // Computed once, as failing late presses does not change any connection's phase.
    const bool none_free = std::none_of(connections_.begin(), connections_.end(),
                                        [](const Connection& c) { return c.phase == Connection::Phase::free; });
    // Presses whose time to start has passed fail without being sent.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // The bound itself is already too late: with a bound of 3 s, a press made at 10 s may
        // start at 12.999 s but fails at 13 s.
        if (now < it->made + bound) {
            ++it;
            continue;
        }
        // A busy line is named first, because it holds the press back even when another connection
        // is free.
        std::string reason = in_line_ != NONE ? "not sent: the press before it is still on its way to the HTTP server"
                             : none_free      ? none_free_
                                              : not_started_;
        Press late = std::move(*it);
        it = waiting_.erase(it);
        ended(late.number, PressResult::no_answer, std::move(reason), std::move(late.address), std::move(late.port));
    }
    // The next starts, in the order made, when nothing is in line before it.
    while (!waiting_.empty() && in_line_ == NONE) {
        // Only the front press is tried, which keeps the order. take_on() sets in_line_, so one
        // pass starts at most one press; the loop goes round again only after a press whose URL
        // did not parse.
        Press& next = waiting_.front();
        UrlTarget target = parse_url_target("http://" + next.address + ":" + next.port + next.trigger.target);
        if (!target.ok()) {
            Press bad = std::move(next);
            waiting_.pop_front();
            ended(bad.number, PressResult::no_server, std::move(target.error), std::move(bad.address),
                  std::move(bad.port));
            continue;
        }
        const std::size_t n = free_connection(target.host_and_port);
        // The press stays at the front; set_free() pumps again when a connection is done, unless
        // the start bound passes first.
        if (n == NONE) break;
        Press taken = std::move(next);
        waiting_.pop_front();
        // target.target is copied, since `target` itself moves into the connection just below.
        HttpRequest request{std::move(taken.trigger.method), target.target, std::move(taken.trigger.body)};
        take_on(n, taken.number, std::move(taken.address), std::move(taken.port), std::move(target),
                std::move(request), taken.made);
    }
}

// Prefers a connection already open to this server, then a closed one, then one open elsewhere,
// the lowest index first. With 0 open to a:80, 1 closed and 2 open to b:80, a press for b:80 gets
// 2 and one for c:80 gets 1, or 0 while 1 is busy. NONE means all are busy.
std::size_t HttpPressMachine::free_connection(const std::string& host_and_port) const {
    std::size_t closed = NONE;
    std::size_t elsewhere = NONE;
    for (std::size_t n = 0; n < connections_.size(); ++n) {
        const Connection& c = connections_[n];
        if (c.phase != Connection::Phase::free) continue;
        if (c.open_to.empty()) {
            if (closed == NONE) closed = n;
        } else if (c.open_to == host_and_port) {
            return n;
        } else if (elsewhere == NONE) {
            elsewhere = n;
        }
    }
    return closed != NONE ? closed : elsewhere;
}

// Connection n must be free and the line empty. The arguments are taken by value because
// kept_gone() may move them out of the very connection they are then stored in.
void HttpPressMachine::take_on(std::size_t n, std::uint64_t press, std::string address, std::string port,
                               UrlTarget target, HttpRequest request, TimePoint made) {
    Connection& c = connections_[n];
    c.press = press;
    c.address = std::move(address);
    c.port = std::move(port);
    c.target = std::move(target);
    c.request = std::move(request);
    c.made = made;
    c.reported = false;
    c.expired = false;
    if (!c.open_to.empty() && c.open_to == c.target.host_and_port) {
        send_on_kept(n);
        return;
    }
    if (!c.open_to.empty()) close(n);  // kept for another address: the press needs it more
    new_connection(n);
}

// On a kept connection the request goes out with its first send, at once.
void HttpPressMachine::send_on_kept(std::size_t n) {
    // No deadline is set here: set_free() left it at TimePoint::max(), and send_started() leads to
    // the step that sets one.
    Connection& c = connections_[n];
    c.phase = Connection::Phase::sending;
    c.kept = true;
    in_line_ = n;
    // The effect points into the connection instead of copying, so the request and open_to must
    // stay unchanged until the send is done with them.
    emit<effect::Send>(n, &c.request, std::string_view(c.open_to));
}

// A new connection: it must be connected (the address looked up) while the
// press may still start, or the press fails without being sent.
void HttpPressMachine::new_connection(std::size_t n) {
    Connection& c = connections_[n];
    c.phase = Connection::Phase::looking_up;
    c.kept = false;
    in_line_ = n;
    // One deadline covers both lookup and connecting, counted from when the press was made, so
    // time spent waiting in the queue is already used up.
    c.deadline = c.made + start_bound();
    c.late = Late::not_connected;
    emit<effect::LookUp>(n, std::string_view(c.target.host), std::string_view(c.target.port), c.deadline);
}

void HttpPressMachine::kept_gone(TimePoint, std::size_t n) {
    if (!at(n, Connection::Phase::sending) || !connections_[n].kept) return;
    // Nothing was sent: the press takes another connection (this one, now closed, at worst).
    Connection& gone = connections_[n];
    gone.open_to.clear();
    gone.phase = Connection::Phase::free;
    in_line_ = NONE;
    // Cannot be NONE, as the connection just given up is free again and counts as a closed one.
    const std::size_t m = free_connection(gone.target.host_and_port);
    take_on(m, gone.press, std::move(gone.address), std::move(gone.port), std::move(gone.target),
            std::move(gone.request), gone.made);
}

// --- One exchange -----------------------------------------------------------

bool HttpPressMachine::at(std::size_t n, Connection::Phase phase) const {
    // Guards the reports: one that comes after stop(), or for a step the connection is no longer
    // in, is ignored.
    return !stopped_ && n < connections_.size() && connections_[n].phase == phase;
}

void HttpPressMachine::looked_up(TimePoint now, std::size_t n) {
    if (!at(n, Connection::Phase::looking_up)) return;
    Connection& c = connections_[n];
    if (c.expired || now >= c.deadline) {
        finish_late(now, n);
        return;
    }
    c.phase = Connection::Phase::connecting;
    emit<effect::Connect>(n, std::string_view(c.target.host_and_port));
}

void HttpPressMachine::lookup_failed(TimePoint now, std::size_t n, std::string_view error) {
    if (!at(n, Connection::Phase::looking_up)) return;
    // The lookup's own bound is the press's start bound: its words say more.
    finish(now, n, PressResult::no_server, std::string(error));
}

void HttpPressMachine::connected(TimePoint now, std::size_t n) {
    if (!at(n, Connection::Phase::connecting)) return;
    Connection& c = connections_[n];
    // Marks the connection as reusable for this server; close() clears it again if the connect
    // came too late.
    c.open_to = c.target.host_and_port;
    // Connected at or after the bound (its time not yet told): too late all the same.
    if (c.expired || now >= c.deadline) {
        close(n);
        finish_late(now, n);
        return;
    }
    // Connected in time: from here the reply's bound holds.
    c.deadline = c.made + timing_.answer_within;
    // Set together with the deadline, so that finish_late() names the right bound. With a start
    // bound of 3 s and answer_within of 10 s, connecting 2 s after the press moves the deadline
    // from 3 s to 10 s.
    c.late = Late::no_reply;
    c.phase = Connection::Phase::sending;
    c.kept = false;
    emit<effect::Send>(n, &c.request, std::string_view());
}

void HttpPressMachine::connect_failed(TimePoint now, std::size_t n, std::string_view error) {
    if (!at(n, Connection::Phase::connecting)) return;
    const Connection& c = connections_[n];
    // When time() closes the connection the connect may end with an error; the press is then
    // reported as timed out, not with that error.
    if (c.expired || now >= c.deadline) {
        finish_late(now, n);
        return;
    }
    finish(now, n, PressResult::no_server, std::string(error));
}

void HttpPressMachine::send_started(TimePoint now, std::size_t n, SendStart how, std::string_view error) {
    if (!at(n, Connection::Phase::sending)) return;
    Connection& c = connections_[n];
    switch (how) {
    case SendStart::all:
        all_written(now, n);
        return;
    case SendStart::part:
        partly_sent(now, n);
        return;
    case SendStart::failed:
        c.open_to.clear();
        if (c.kept) {
            new_connection(n);  // nothing was sent: a new connection takes the press
            return;
        }
        finish(now, n, PressResult::no_server, std::string(error));
        return;
    }
}

// The rest of the request is written within its own bound, or the reply's when that ends first.
void HttpPressMachine::partly_sent(TimePoint now, std::size_t n) {
    Connection& c = connections_[n];
    c.phase = Connection::Phase::writing;
    // The line stays held until the rest is written or the press fails, so no later press
    // overtakes this one.
    in_line_ = n;
    // With write_within 4 s and answer_within 10 s, a part sent 2 s after the press gives a
    // deadline of 6 s and "not taken"; one sent at 8 s gives 10 s and "no reply", as 12 s would be
    // past the reply's bound.
    const TimePoint write_by = now + timing_.write_within;
    const TimePoint answer_by = c.made + timing_.answer_within;
    c.deadline = std::min(write_by, answer_by);
    c.late = write_by <= answer_by ? Late::not_taken : Late::no_reply;
    emit<effect::FinishSend>(n);
}

// The phase changes before pump() runs, so the next press cannot be given this connection while
// its reply is due.
void HttpPressMachine::all_written(TimePoint now, std::size_t n) {
    Connection& c = connections_[n];
    c.phase = Connection::Phase::awaiting;
    c.deadline = c.made + timing_.answer_within;
    c.late = Late::no_reply;
    emit<effect::Written>(c.press);
    emit<effect::ReadHead>(n);
    // The press is out of the line: the next may go.
    if (in_line_ == n) in_line_ = NONE;
    pump(now);
}

void HttpPressMachine::written(TimePoint now, std::size_t n) {
    if (!at(n, Connection::Phase::writing)) return;
    // Only a bound that time() has already acted on counts here; otherwise a completed write goes
    // on to wait for its reply.
    if (connections_[n].expired) {
        finish_late(now, n);
        return;
    }
    all_written(now, n);
}

void HttpPressMachine::write_failed(TimePoint now, std::size_t n, std::string_view error) {
    if (!at(n, Connection::Phase::writing)) return;
    Connection& c = connections_[n];
    // Cleared before finish(), whose pump could otherwise hand the next press a broken connection
    // as a kept one. Unlike a failed first send on a kept connection, this is not tried again,
    // since part of the request has gone out.
    c.open_to.clear();
    if (c.expired) {
        finish_late(now, n);
        return;
    }
    finish(now, n, PressResult::no_server, std::string(error));
}

void HttpPressMachine::replied(TimePoint now, std::size_t n, unsigned status, std::string_view reason) {
    if (!at(n, Connection::Phase::awaiting)) return;
    Connection& c = connections_[n];
    if (c.expired) {
        finish_late(now, n);
        return;
    }
    c.phase = Connection::Phase::finishing;
    // Integer division keeps the hundreds: 204 gives 2 and is accepted, 302 gives 3 and is refused
    // as "HTTP 302" plus any reason.
    if (status / 100 == 2) {
        end_press(n, PressResult::accepted, {});
    } else {
        std::string text = "HTTP " + std::to_string(status);
        if (!reason.empty()) {
            text += ' ';
            text += reason;
        }
        end_press(n, PressResult::refused, std::move(text));
    }
    // The press is over, but the connection stays busy until the rest is read, still under the
    // reply's deadline.
    emit<effect::ReadRest>(n);
}

void HttpPressMachine::reply_failed(TimePoint now, std::size_t n, std::string_view error) {
    if (!at(n, Connection::Phase::awaiting)) return;
    Connection& c = connections_[n];
    c.open_to.clear();
    if (c.expired) {
        finish_late(now, n);
        return;
    }
    finish(now, n, PressResult::no_server, std::string(error));
}

void HttpPressMachine::reply_read(TimePoint now, std::size_t n, bool kept_open) {
    if (!at(n, Connection::Phase::finishing)) return;
    // kept_open can only leave open_to as it is: if time() closed the connection meanwhile, it
    // stays closed.
    if (!kept_open) connections_[n].open_to.clear();
    set_free(now, n);
}

void HttpPressMachine::finish(TimePoint now, std::size_t n, PressResult result, std::string reason) {
    end_press(n, result, std::move(reason));
    // Out of the line first, the connection still busy: the next press may
    // go on another one; then this one is free.
    if (in_line_ == n) {
        in_line_ = NONE;
        pump(now);
    }
    // Pumps again, so a press that found no other connection free can now take this one.
    set_free(now, n);
}

void HttpPressMachine::finish_late(TimePoint now, std::size_t n) {
    const Late late = connections_[n].late;
    finish(now, n, PressResult::no_answer,
           late == Late::not_connected ? not_connected_ : late == Late::not_taken ? not_taken_ : no_reply_);
}

void HttpPressMachine::end_press(std::size_t n, PressResult result, std::string reason) {
    Connection& c = connections_[n];
    // One Ended for each press taken on; address and port are moved out below, so a second would
    // have nothing to show.
    if (c.reported) return;
    c.reported = true;
    ended(c.press, result, std::move(reason), std::move(c.address), std::move(c.port));
}

void HttpPressMachine::set_free(TimePoint now, std::size_t n) {
    Connection& c = connections_[n];
    // The pump in finish() may have put another connection in line, and that one must keep its
    // place.
    if (in_line_ == n) in_line_ = NONE;
    c.phase = Connection::Phase::free;
    c.deadline = TimePoint::max();
    c.expired = false;
    c.kept = false;
    pump(now);
}

void HttpPressMachine::ended(std::uint64_t press, PressResult result, std::string reason, std::string address,
                             std::string port) {
    emit<effect::Ended>(press, PressOutcome{result, std::move(reason), std::move(address), std::move(port)});
}

// Leaves the phase alone: a busy connection stays busy until its step reports back, so it is not
// reused while that step is still ending.
void HttpPressMachine::close(std::size_t n) {
    connections_[n].open_to.clear();
    emit<effect::Close>(n);
}

// --- Time -------------------------------------------------------------------

void HttpPressMachine::time(TimePoint now) {
    if (!started_ || stopped_) return;
    for (std::size_t n = 0; n < connections_.size(); ++n) {
        Connection& c = connections_[n];
        if (c.phase == Connection::Phase::free || c.expired || now < c.deadline) continue;
        // The step under way ends (its connection closed), and its report ends the press.
        c.expired = true;
        close(n);
    }
    // Runs even when no connection expired, because this is also where waiting presses past their
    // start bound fail.
    pump(now);
}

std::optional<HttpPressMachine::TimePoint> HttpPressMachine::next_wake() const {
    if (!started_ || stopped_) return std::nullopt;
    TimePoint next = TimePoint::max();
    // All are checked, as the made times come from the caller and need not be in order.
    for (const Press& p : waiting_) next = std::min(next, p.made + start_bound());
    // Expired connections are left out: their deadline has passed and would ask for an immediate
    // wake again and again until the step reports.
    for (const Connection& c : connections_)
        if (c.phase != Connection::Phase::free && !c.expired) next = std::min(next, c.deadline);
    if (next == TimePoint::max()) return std::nullopt;
    return next;
}

}  // namespace dz
