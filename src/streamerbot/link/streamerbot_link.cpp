#include "streamerbot/link/streamerbot_link.hpp"

#include "common/async/alarm.hpp"
#include "common/global_state.hpp"
#include "common/log.hpp"
#include "common/async/task.hpp"
#include "common/text.hpp"
#include "streamerbot/protocol/greeting.hpp"
#include "streamerbot/protocol/commands.hpp"
#include "streamerbot/protocol/globals.hpp"
#include "streamerbot/link/http_presses.hpp"
#include "streamerbot/link/notices.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
#include "mirroring/custom_values.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "streamerbot/connection/websocket_connection.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/actions.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace dz {
namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
using Clock = std::chrono::steady_clock;

std::string websocket_url(const PluginSettings& settings) {
    return "ws://" + settings.address + ":" + settings.websocket_port + settings.websocket_endpoint;
}

// Where the handling of one item leaves the message loop.
enum class Next {
    wait,          // go on waiting on this connection
    end,           // the connection is over (its line is logged): reconnect after the countdown
    restart,       // new settings: reconnect at once
    end_task,      // the Touch Portal outbox is closed, or Touch Portal is done: the task ends
};

// The presses over HTTP, and the numbers they are handed over with: counted
// over the task's life, across its fresh starts.
struct HttpSide {
    HttpPresses presses;
    std::uint64_t made = 0;
};

// The task's own state, shared by the steps below.
struct Link {
    TouchPortalOutbox outbox;
    std::shared_ptr<EnvelopeQueue> envelopes;
    HttpSide& http;  // presses made while no connection is ready
    LinkTiming timing;
    bool verbose = false;
    PluginSettings working{};  // this attempt's copy of the settings
    ArmDraw draw{};
    // The last-press state and the notifications for Touch Portal.
    LinkNotices notices{};
    GlobalsRecord globals{};  // Streamer.bot's globals shown as states
    CustomValues custom_values{};  // the states that Streamer.bot actions pushed values to
    // When the ad running now ends: no event says so, the link sets the
    // state back itself.
    std::optional<Clock::time_point> ad_ends{};
    bool basic_subscription = false;  // this connection fell back to the basic subscription
    ActionGroups action_groups{};     // Streamer.bot's actions by group, for the group lists
    PressBook presses{timing.press_answer};  // presses sent over the WebSocket, waiting for their answer
    std::size_t http_pending = 0;            // presses handed to `http` whose outcome is not taken yet
};

// What the conversation on one connection waits on: its wake-up call, rung
// by the connection's reading task, the envelope queue and the alarm.
struct Waiting {
    Wakeup& bell;
    Alarm& alarm;
};

// Puts one message on the outbox; false when the outbox is closed.
asio::awaitable<bool> put(Link& link, json::value message) {
    if (link.outbox->try_put(message)) co_return true;
    co_return co_await link.outbox->put(std::move(message));
}

// A press ended: its console line, then the last-press state and any
// notification. A reply over HTTP with another status keeps the console it
// always had: a reply came, so the line of success in verbose mode. False
// when the outbox is closed.
asio::awaitable<bool> report_press(Link& link, const PressOutcome& outcome) {
    if (outcome.result == PressResult::accepted || outcome.result == PressResult::refused) {
        if (link.verbose) log("Action triggered successfully");
    } else {
        log("Failed to trigger action: " + outcome.reason);
    }
    for (json::value& message : link.notices.press_ended(outcome))
        if (!co_await put(link, std::move(message))) co_return false;
    co_return true;
}

// The presses over HTTP that ended since the last look.
asio::awaitable<bool> report_http_presses(Link& link) {
    while (std::optional<HttpPressEvent> event = link.http.presses.take_event()) {
        if (event->kind != HttpPressEvent::Kind::ended) continue;
        if (link.http_pending > 0) --link.http_pending;
        if (!co_await report_press(link, event->outcome)) co_return false;
    }
    co_return true;
}

// Never waits: a failure to send comes as the connection's last item.
asio::awaitable<Next> send_request(WebSocketConnection& connection, const json::value& request) {
    connection.send_text(to_compact(request));
    co_return Next::wait;
}

// The connection cannot be used for want of authentication: the one console
// line that says why. A Touch Portal notification of the problem goes here too.
asio::awaitable<Next> report_authentication_problem(Link& link, const AuthenticationProblem& problem) {
    log(authentication_problem_line(problem));
    if (auto notice = link.notices.authentication_failed(problem, link.working)) {
        if (!co_await put(link, std::move(*notice))) co_return Next::end_task;
    }
    co_return Next::wait;  // the caller ends the connection
}

// What the start of the connection brought: the version state, and the end of
// the connection when it cannot be used.
asio::awaitable<Next> take_greeting(Link& link, const Greeting& greeting) {
    if (greeting.hello) {
        if (std::optional<json::value> update = version_state_update(*greeting.hello)) {
            if (!co_await put(link, std::move(*update))) co_return Next::end_task;
        }
    }
    if (greeting.problem) {
        if (co_await report_authentication_problem(link, *greeting.problem) == Next::end_task) co_return Next::end_task;
        co_return Next::end;
    }
    co_return Next::wait;
}

// Sends a globals step's requests, arms its deadline, and puts its messages
// on the outbox.
asio::awaitable<Next> carry_out(Link& link, WebSocketConnection& connection, GlobalsStep step) {
    for (const json::value& request : step.requests)
        if (Next n = co_await send_request(connection, request); n != Next::wait) co_return n;
    for (json::value& message : step.messages)
        if (!co_await put(link, std::move(message))) co_return Next::end_task;
    co_return Next::wait;
}

asio::awaitable<Next> handle_item(Link& link, WebSocketConnection& connection, WebSocketItem& item) {
    switch (item.kind) {
    case WebSocketItem::Kind::text: {
        if (link.timing.on_text) link.timing.on_text(item.text);
        // The connection has checked that a text message is valid UTF-8.
        TextOutcome outcome =
            handle_streamerbot_text(item.text, link.verbose, link.working.ignored_chat_users, TextIs::utf8);
        if (outcome.kind == TextOutcome::Kind::refresh)
            co_return co_await send_request(connection, make_actions_request());
        // Streamer.bot answered a request: whatever authentication it wants, it has.
        if (outcome.kind == TextOutcome::Kind::action_list) {
            link.notices.authenticated();
            link.action_groups = std::move(outcome.action_groups);
        }
        if (outcome.kind == TextOutcome::Kind::globals_changed)
            co_return co_await carry_out(link, connection,
                                         globals_changed(link.globals, std::chrono::steady_clock::now()));
        if (outcome.kind == TextOutcome::Kind::globals_answer)
            co_return co_await carry_out(
                link, connection,
                take_globals_answer(link.globals, outcome.messages.front(), std::chrono::steady_clock::now()));
        if (outcome.kind == TextOutcome::Kind::subscription_refused && !link.basic_subscription) {
            // An older Streamer.bot that does not know some of the events
            // refuses the whole list: the events it has always had, then.
            link.basic_subscription = true;
            co_return co_await send_request(connection, make_subscription_request(SubscriptionSet::basic));
        }
        if (outcome.kind == TextOutcome::Kind::press_answer) {
            const TextOutcome::PressAnswer& answer = outcome.press;
            if (std::optional<PressOutcome> press = link.presses.answered(answer.id, answer.ok, answer.error)) {
                if (!co_await report_press(link, *press)) co_return Next::end_task;
            } else {
                log("Streamer.Bot answered \"" + answer.id + "\" after the press was given up on");
            }
            co_return Next::wait;
        }
        if (outcome.kind == TextOutcome::Kind::custom_values)
            outcome.messages = link.custom_values.take(outcome.pushed_values);
        if (outcome.ad_seconds) link.ad_ends = Clock::now() + *outcome.ad_seconds * link.timing.ad_second;
        for (json::value& message : outcome.messages) {
            if (link.verbose && outcome.kind == TextOutcome::Kind::mirrored) log(to_indented(message));
            if (link.outbox->try_put(message)) continue;
            if (!co_await link.outbox->put(std::move(message))) co_return Next::end_task;
        }
        // Without a password a challenge is no obstacle: Streamer.bot then
        // only asks for authentication on privileged requests, and a request
        // it refuses says so. With one, a challenge this late found the
        // greeting over.
        const bool unanswered_demand =
            outcome.kind == TextOutcome::Kind::authentication_required ||
            (outcome.kind == TextOutcome::Kind::greeting && outcome.challenge && !link.working.password.empty());
        if (unanswered_demand) {
            if (co_await report_authentication_problem(
                    link, unanswered_authentication_demand(!link.working.password.empty())) == Next::end_task)
                co_return Next::end_task;
            co_return Next::end;
        }
        co_return Next::wait;
    }
    case WebSocketItem::Kind::other:
        co_return Next::wait;
    case WebSocketItem::Kind::ended:
        log("WebSocket stream ended ⚠️");
        if (item.close_code != 0)
            log("Streamer.Bot closed the connection with code " + std::to_string(item.close_code) +
                (item.text.empty() ? std::string() : " (" + item.text + ")"));
        co_return Next::end;
    case WebSocketItem::Kind::error:
        log("Error receiving message: " + item.text);
        co_return Next::end;
    case WebSocketItem::Kind::send_failed:
        log("Failed to send to Streamer.Bot: " + item.text);
        co_return Next::end;
    }
    co_return Next::wait;
}

// The envelope queue is closed and nothing waits in it: Touch Portal has
// left (or asked the plug-in to close), and what it handed over is handled,
// every press answered or given up on. (Closing the connection while a press
// waits for its answer could lose the press itself: a socket closed with
// unread bytes is reset, and what it had not sent yet goes with it.)
bool touch_portal_done(const Link& link) {
    return link.envelopes->closed() && link.envelopes->empty() && link.presses.waiting() == 0 &&
           link.http_pending == 0;
}

// `ready`: the connection to Streamer.bot, when one is open and greeted;
// presses go over it then, and over HTTP otherwise.
asio::awaitable<Next> handle_touch_portal_envelope(Link& link, Envelope envelope, WebSocketConnection* ready) {
    if (NewSettings* settings = std::get_if<NewSettings>(&envelope)) {
        log_lines(new_settings_lines(link.verbose));
        link.working = std::move(settings->settings);
        co_return Next::restart;
    }
    if (GroupChosen* chosen = std::get_if<GroupChosen>(&envelope)) {
        log_lines(chosen->lines);
        // The actions of the group picked, for that one button's action list.
        const auto group = link.action_groups.find(chosen->group);
        static const std::vector<std::string> none;
        const std::vector<std::string>& actions = group == link.action_groups.end() ? none : group->second;
        if (!co_await put(link, make_choice_update(GROUP_ACTIONS_ID, actions, chosen->instance)))
            co_return Next::end_task;
        co_return Next::wait;
    }
    ActionPress& press = std::get<ActionPress>(envelope);
    log_lines(press.lines);
    // The answer comes as a message of its own; nothing waits for it here.
    if (ready) {
        json::value request = link.presses.send(action_request(press), Clock::now());
        if (link.verbose)
            log("Sending the press over the WebSocket as \"" + std::string(string_or(member(request, "id"), "")) +
                "\"");
        co_return co_await send_request(*ready, request);
    }
    if (link.verbose) log("Sending the press over HTTP: the WebSocket is not open");
    const PluginSettings settings = get_settings();
    link.http.presses.submit(++link.http.made, settings.address, settings.http_port,
                             http_trigger_for(action_request(press)), Clock::now());
    ++link.http_pending;
    co_return Next::wait;
}

// While no connection is ready (a countdown, an attempt, a greeting), Touch
// Portal is still served: presses go over HTTP at once, group lists are
// answered and the presses' outcomes reported. Runs until new settings come
// (Next::restart), the outbox closes or Touch Portal is done (Next::end_task);
// a caller that is done first cancels it.
asio::awaitable<Next> serve_offline(Link& link) {
    const auto bell = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
    struct Listen {
        EnvelopeQueue& envelopes;
        std::shared_ptr<Wakeup> previous;
        ~Listen() { envelopes.set_listener(std::move(previous)); }
    } listen{*link.envelopes, link.envelopes->listener()};
    link.envelopes->set_listener(bell);
    for (;;) {
        if (!co_await report_http_presses(link)) co_return Next::end_task;
        if (std::optional<Envelope> envelope = link.envelopes->take()) {
            if (Next n = co_await handle_touch_portal_envelope(link, std::move(*envelope), nullptr); n != Next::wait)
                co_return n;
            continue;
        }
        if (touch_portal_done(link)) co_return Next::end_task;
        co_await bell->wait();
    }
}

// Runs `op` while serving Touch Portal offline. When the serving ends first
// (new settings, or the outbox closed), `op` is cancelled and its Next is
// returned; nothing when `op` ended first.
asio::awaitable<std::optional<Next>> serving_offline(Link& link, asio::awaitable<void> op) {
    const auto ex = co_await asio::this_coro::executor;
    auto [order, op_error, serve_error, next] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(op), asio::deferred),
                                                         asio::co_spawn(ex, serve_offline(link), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
        if (op_error) std::rethrow_exception(op_error);
        co_return std::nullopt;
    }
    if (serve_error) std::rethrow_exception(serve_error);
    co_return next;
}

asio::awaitable<void> wait_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(use_tuple);
}

asio::awaitable<void> open_into(std::optional<WebSocketConnection>& opened, std::string url,
                                std::chrono::milliseconds bound, SendLimits limits) {
    opened.emplace(co_await WebSocketConnection::open(std::move(url), bound, limits));
}

asio::awaitable<void> greet_into(std::optional<Greeting>& greeting, WebSocketConnection& connection, Waiting waiting,
                                 std::string password, GreetingTimeouts timeouts, bool verbose) {
    greeting.emplace(co_await greet_streamerbot(connection, waiting.bell, waiting.alarm, password, timeouts, verbose));
}

// The first of `items`, taken off the list.
WebSocketItem take_front(std::deque<WebSocketItem>& items) {
    WebSocketItem item = std::move(items.front());
    items.pop_front();
    return item;
}

// A keep-alive Ping waiting for a sign of life.
struct PingSent {
    Clock::time_point answer_by;  // no frame by then: the connection is lost
    std::uint64_t frames_before;  // frames received when it was sent
};

// The greeting (and authentication, with a password set), the opening
// requests, then the message loop, until the connection is over.
asio::awaitable<Next> converse(Link& link, WebSocketConnection& connection, Waiting waiting) {
    // However the conversation ends, the socket goes with it: the reading
    // task's read then ends too.
    struct CloseSocket {
        WebSocketConnection& connection;
        ~CloseSocket() { connection.close_socket(); }
    } close_socket{connection};

    // Presses made meanwhile go over HTTP: the connection is not ready for them.
    std::optional<Greeting> greeting;
    if (std::optional<Next> n = co_await serving_offline(
            link, greet_into(greeting, connection, waiting, link.working.password,
                             {link.timing.hello_timeout, link.timing.authentication_timeout}, link.verbose)))
        co_return *n;
    if (Next n = co_await take_greeting(link, *greeting); n != Next::wait) co_return n;
    std::deque<WebSocketItem>& held = greeting->held;  // taken while greeting: handled first, in order

    if (Next n = co_await send_request(connection, make_subscription_request()); n != Next::wait) co_return n;
    if (Next n = co_await send_request(connection, make_actions_request()); n != Next::wait) co_return n;
    if (Next n = co_await carry_out(link, connection, globals_connection_opened(link.globals, Clock::now()));
        n != Next::wait)
        co_return n;
    link.basic_subscription = false;
    if (Next n = co_await send_request(connection, make_broadcaster_request()); n != Next::wait) co_return n;

    // The keep-alive counts from the last message or envelope handled (or
    // Ping sent); nothing else, such as an alarm ringing, resets it.
    Clock::time_point last_activity = Clock::now();
    std::optional<PingSent> ping;

    // Everything that has arrived is handled before the loop waits again, one
    // item at a time: a message or an envelope, drawn at random when both wait.
    for (;;) {
        if (touch_portal_done(link)) co_return Next::end_task;
        const Clock::time_point now = Clock::now();
        if (globals_overdue(link.globals, now)) {
            if (Next n = co_await carry_out(link, connection, globals_timed_out(link.globals, now)); n != Next::wait)
                co_return n;
            continue;
        }
        for (const PressOutcome& overdue : link.presses.overdue(now))
            if (!co_await report_press(link, overdue)) co_return Next::end_task;
        if (!co_await report_http_presses(link)) co_return Next::end_task;
        if (link.ad_ends && now >= *link.ad_ends) {
            link.ad_ends.reset();
            if (!co_await put(link, ad_ended_update())) co_return Next::end_task;
        }
        if (ping && connection.frames_received() != ping->frames_before) ping.reset();
        if (ping && now >= ping->answer_by) {
            log("No answer from Streamer.Bot to the keep-alive Ping within " +
                duration_text(link.timing.keep_alive_answer) + " ⚠️");
            co_return Next::end;
        }
        const bool item_ready = !held.empty() || connection.has_item();
        const bool envelope_ready = !link.envelopes->empty();
        if (!item_ready && !envelope_ready) {
            const Clock::time_point ping_due = last_activity + link.timing.keep_alive;
            if (now >= ping_due) {
                connection.send_ping();
                last_activity = now;
                if (!ping) ping = PingSent{now + link.timing.keep_alive_answer, connection.frames_received()};
                continue;
            }
            Clock::time_point wake = ping_due;
            if (ping) wake = std::min(wake, ping->answer_by);
            if (link.globals.fetching) wake = std::min(wake, link.globals.deadline);
            if (link.ad_ends) wake = std::min(wake, *link.ad_ends);
            if (auto press_due = link.presses.next_deadline()) wake = std::min(wake, *press_due);
            waiting.alarm.ring_by(wake);
            co_await waiting.bell.wait();
            continue;
        }
        last_activity = now;
        const bool envelope_first = item_ready && envelope_ready ? link.draw.envelope_first() : envelope_ready;
        Next n = Next::wait;
        if (envelope_first)
            n = co_await handle_touch_portal_envelope(link, std::move(*link.envelopes->take()), &connection);
        else {
            WebSocketItem item = held.empty() ? connection.take_item() : take_front(held);
            n = co_await handle_item(link, connection, item);
            connection.give_back(std::move(item.text));
        }
        if (n != Next::wait) co_return n;
    }
}

// The connection's task group ends when the conversation ends, or when a
// child fails; a reading task that ends by itself (its last item held) leaves
// the conversation to handle that item.
struct UntilConversationEnds {
    asio::cancellation_type_t operator()(const std::exception_ptr&, Next) const {
        return asio::cancellation_type::terminal;
    }
    asio::cancellation_type_t operator()(const std::exception_ptr& error) const {
        return error ? asio::cancellation_type::terminal : asio::cancellation_type::none;
    }
};

// Runs one open connection: the conversation, the reading task and the
// alarm, as one group that ends as a whole.
asio::awaitable<Next> run_connection(Link& link, WebSocketConnection& connection) {
    const auto ex = co_await asio::this_coro::executor;
    // Shared with the envelope queue, which rings it for every envelope.
    const auto bell = std::make_shared<Wakeup>(ex);
    Alarm alarm(ex, *bell);
    link.envelopes->set_listener(bell);
    struct Unlisten {
        EnvelopeQueue& envelopes;
        ~Unlisten() { envelopes.set_listener(nullptr); }
    } unlisten{*link.envelopes};

    // While the reader still holds received bytes, more events follow at
    // once: their lines wait (up to a full outbox) to go out in one write.
    auto on_input_busy = [outbox = link.outbox](bool busy) { outbox->set_input_busy(busy); };
    auto [order, conversation_error, next, reader_error, alarm_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, converse(link, connection, Waiting{*bell, alarm}), asio::deferred),
            asio::co_spawn(ex, connection.run(*bell, on_input_busy), asio::deferred),
            asio::co_spawn(ex, alarm.run(), asio::deferred))
            .async_wait(UntilConversationEnds{}, asio::use_awaitable);
    link.outbox->set_input_busy(false);

    bool failed = false;
    for (const std::exception_ptr* error : {&conversation_error, &reader_error, &alarm_error}) {
        if (!*error || is_cancellation(*error)) continue;
        log("Streamer.Bot connection stopped by an unexpected error: " + exception_text(*error) + " ⚠️");
        failed = true;
    }
    if (failed) co_return Next::end;
    if (conversation_error) co_return Next::end;  // cancelled: a child failed, logged above
    co_return next;
}

}  // namespace

namespace {

// The task, from a fresh start.
asio::awaitable<void> run_link(Link& link) {
    LinkLifecycle lifecycle;
    std::optional<WebSocketConnection> connection;

    for (;;) {
        LinkAction action = lifecycle.next();
        switch (action.kind) {
        case LinkAction::Kind::connect: {
            link.working = get_settings();
            std::optional<WebSocketConnection> attempt;
            if (std::optional<Next> n = co_await serving_offline(
                    link, open_into(attempt, websocket_url(link.working), link.timing.connect_timeout,
                                    SendLimits{link.timing.send_stall}))) {
                if (*n == Next::end_task) co_return;
                break;  // new settings: the next attempt takes them
            }
            WebSocketConnection& opened = *attempt;
            if (opened.is_open()) {
                connection.emplace(std::move(opened));
                link.notices.opened();
                lifecycle.opened(link.working.ignored_chat_users);
            } else {
                if (auto notice = link.notices.attempt_failed(link.working, opened.error())) {
                    if (!co_await put(link, std::move(*notice))) co_return;
                }
                lifecycle.open_failed(opened.error(), link.working.reconnect_delay_seconds);
            }
            break;
        }
        case LinkAction::Kind::publish_state:
            if (!co_await put(link, make_state_update(CONNECTION_STATE_ID, json::string(action.text)))) co_return;
            break;
        case LinkAction::Kind::log:
            log(action.text);
            break;
        case LinkAction::Kind::log_inline:
            log_inline(action.text);
            break;
        case LinkAction::Kind::wait_step:
            if (std::optional<Next> n = co_await serving_offline(link, wait_for(link.timing.countdown_step))) {
                if (*n == Next::end_task) co_return;
                lifecycle.settings_changed();
            }
            break;
        case LinkAction::Kind::run_connection: {
            const Next how = co_await run_connection(link, *connection);
            if (how == Next::end_task) co_return;
            // Presses still waiting for an answer are not sent again: each is
            // reported failed, once.
            for (const PressOutcome& lost : link.presses.connection_ended())
                if (!co_await report_press(link, lost)) co_return;
            lifecycle.connection_ended(how == Next::restart, link.working.reconnect_delay_seconds);
            break;
        }
        case LinkAction::Kind::drop_connection:
            connection.reset();
            break;
        }
    }
}

}  // namespace

namespace {

// The link, started over after an exception escaping it.
asio::awaitable<void> run_link_starting_over(TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes,
                                             HttpSide& http, LinkTiming timing) {
    const bool verbose = is_verbose();
    for (;;) {
        Link link{outbox, envelopes, http, timing, verbose};
        link.globals.bound = timing.globals_timeout;
        link.globals.verbose = verbose;
        std::exception_ptr failure;
        try {
            co_await run_link(link);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (is_cancellation(failure)) std::rethrow_exception(failure);  // the runtime is going away
        log("Streamer.Bot link stopped by an unexpected error: " + exception_text(failure) +
            " ⚠️ starting over");
        asio::steady_timer pause(co_await asio::this_coro::executor, timing.countdown_step);
        co_await pause.async_wait(use_tuple);
    }
}

}  // namespace

asio::awaitable<void> run_streamerbot_link(TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes,
                                           LinkTiming timing) {
    // However the task ends, the queue's receiving side is gone for the Touch
    // Portal link.
    struct Release {
        EnvelopeQueue& envelopes;
        ~Release() { envelopes.close(); }
    } release{*envelopes};
    const auto ex = co_await asio::this_coro::executor;
    // The presses over HTTP run beside the link, which hands them over and
    // takes their outcomes when woken; they end with it.
    HttpPressTiming http_timing;
    http_timing.answer_within = timing.http_timeout;
    HttpSide http{HttpPresses(ex, http_timing)};
    http.presses.on_event([queue = envelopes.get()] { queue->wake(); });
    auto [order, link_error, http_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, run_link_starting_over(outbox, envelopes, http, timing), asio::deferred),
            asio::co_spawn(ex, http.presses.run(), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0 && link_error) std::rethrow_exception(link_error);
    if (order[0] == 1 && http_error && !is_cancellation(http_error)) std::rethrow_exception(http_error);
}

}  // namespace dz
