#include "streamerbot/link/streamerbot_link.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "streamerbot/link/alarm_bell.hpp"
#include "streamerbot/protocol/authentication_problem.hpp"
#include "streamerbot/protocol/commands.hpp"
#include "streamerbot/protocol/connection_greeting.hpp"
#include "streamerbot/protocol/globals.hpp"
#include "streamerbot/connection/http_trigger.hpp"
#include "streamerbot/link/link_notices.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
#include "streamerbot/protocol/requests.hpp"
#include "streamerbot/connection/websocket_connection.hpp"
#include "touch_portal/outbound.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dz {
namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string websocket_url(const PluginSettings& settings) {
    return "ws://" + settings.address + ":" + settings.websocket_port + settings.websocket_endpoint;
}

// Where the handling of one item leaves the message loop.
enum class Next {
    wait,          // go on waiting on this connection
    end,           // the connection is over (its line is logged): reconnect after the countdown
    restart,       // new settings: reconnect at once
    end_task,      // the Touch Portal outbox is closed: nobody listens any more
};

// The task's own state, shared by the steps below.
struct Link {
    TouchPortalOutbox outbox;
    std::shared_ptr<EnvelopeQueue> envelopes;
    LinkTiming timing;
    bool verbose = false;
    PluginSettings working;  // this attempt's copy of the settings
    ArmDraw draw;
    // Rung by the WebSocket reader, the envelope queue, the keep-alive
    // watch and the globals alarm whenever there is something for the message loop.
    Wakeup doorbell;
    // The last-press state and the notifications for Touch Portal.
    LinkNotices notices;
    GlobalsRecord globals{};                   // Streamer.bot's globals shown as states
    std::optional<AlarmBell> globals_alarm{};  // rings when a globals fetch is overdue
};

// Puts one message on the outbox; false when the outbox is closed.
asio::awaitable<bool> put(Link& link, json::value message) {
    if (link.outbox->try_put(message)) co_return true;
    co_return co_await link.outbox->put(std::move(message));
}

// The keep-alive: a Ping after `period` in which the message loop waited
// without anything arriving. The loop only notes when it starts waiting; the
// watch's timer is set again only when it fires, never per message.
struct KeepAlive {
    KeepAlive(const asio::any_io_executor& ex, std::chrono::milliseconds period, Wakeup& doorbell)
        : timer(ex), period(period), doorbell(&doorbell) {}

    void stop() {
        stopped = true;
        timer.cancel();
    }

    asio::steady_timer timer;
    std::chrono::milliseconds period;
    Wakeup* doorbell;
    std::chrono::steady_clock::time_point idle_since{};  // when the loop began its current wait
    bool idle = false;     // the loop is waiting
    bool due = false;      // a Ping is to be sent
    bool stopped = false;  // the connection is over
};

asio::awaitable<void> watch_keep_alive(std::shared_ptr<KeepAlive> ka) {
    auto next = std::chrono::steady_clock::now() + ka->period;
    for (;;) {
        ka->timer.expires_at(next);
        co_await ka->timer.async_wait(use_tuple);
        if (ka->stopped) co_return;
        const auto now = std::chrono::steady_clock::now();
        if (!ka->idle || ka->due) {
            // Busy (its next wait starts later) or a Ping pending: the
            // earliest next deadline is a whole period away.
            next = now + ka->period;
        } else if (now >= ka->idle_since + ka->period) {
            ka->due = true;
            ka->doorbell->notify();
            next = now + ka->period;
        } else {
            next = ka->idle_since + ka->period;
        }
    }
}

asio::awaitable<Next> send_request(WebSocketConnection& connection, const json::value& request,
                                   std::string_view what) {
    if (auto ec = co_await connection.send_text(to_compact(request))) {
        log("Failed to send " + std::string(what) + ": " + ec.message());
        co_return Next::end;
    }
    co_return Next::wait;
}

// The connection cannot be used for want of authentication: the one console
// line that says why. A Touch Portal notification of the problem goes here too.
asio::awaitable<Next> report_authentication_problem(Link& link, const AuthenticationProblem& problem) {
    log(authentication_problem_line(problem));
    const AuthenticationTrouble trouble = problem.kind == AuthenticationProblem::Kind::password_missing
                                              ? AuthenticationTrouble::password_missing
                                              : AuthenticationTrouble::rejected;
    if (auto notice = link.notices.authentication_failed(trouble, link.working, problem.reason)) {
        if (!co_await put(link, std::move(*notice))) co_return Next::end_task;
    }
    co_return Next::end;
}

// What the start of the connection brought: the version state, and the end of
// the connection when it cannot be used.
asio::awaitable<Next> take_greeting(Link& link, const Greeting& greeting) {
    if (greeting.hello) {
        if (std::optional<json::value> update = version_state_update(*greeting.hello)) {
            if (!co_await put(link, std::move(*update))) co_return Next::end_task;
        }
    }
    if (greeting.problem) co_return co_await report_authentication_problem(link, *greeting.problem);
    co_return Next::wait;
}

// Sends a globals step's requests, arms its deadline, and puts its messages
// on the outbox.
asio::awaitable<Next> carry_out(Link& link, WebSocketConnection& connection, GlobalsStep step) {
    for (const json::value& request : step.requests)
        if (Next n = co_await send_request(connection, request, "globals request"); n != Next::wait) co_return n;
    if (!step.requests.empty()) link.globals_alarm->ring_at(link.globals.deadline);
    for (json::value& message : step.messages)
        if (!co_await put(link, std::move(message))) co_return Next::end_task;
    co_return Next::wait;
}

asio::awaitable<Next> handle_item(Link& link, WebSocketConnection& connection, WebSocketItem& item) {
    switch (item.kind) {
    case WebSocketItem::Kind::text: {
        // The connection has checked that a text message is valid UTF-8.
        TextOutcome outcome =
            handle_streamerbot_text(item.text, link.verbose, link.working.ignored_chat_users, TextIs::utf8);
        if (outcome.kind == TextOutcome::Kind::refresh)
            co_return co_await send_request(connection, make_actions_request(), "actions request");
        // Streamer.bot answered a request: whatever authentication it wants, it has.
        if (outcome.kind == TextOutcome::Kind::action_list) link.notices.authenticated();
        if (outcome.kind == TextOutcome::Kind::globals_changed)
            co_return co_await carry_out(link, connection,
                                         globals_changed(link.globals, std::chrono::steady_clock::now()));
        if (outcome.kind == TextOutcome::Kind::globals_answer)
            co_return co_await carry_out(
                link, connection,
                take_globals_answer(link.globals, outcome.messages.front(), std::chrono::steady_clock::now()));
        for (json::value& message : outcome.messages) {
            if (link.verbose && outcome.kind == TextOutcome::Kind::mirrored) log(to_indented(message));
            if (link.outbox->try_put(message)) continue;
            if (!co_await link.outbox->put(std::move(message))) co_return Next::end_task;
        }
        if (outcome.kind == TextOutcome::Kind::authentication_required)
            co_return co_await report_authentication_problem(
                link, unanswered_authentication_demand(!link.working.password.empty()));
        co_return Next::wait;
    }
    case WebSocketItem::Kind::other:
        co_return Next::wait;
    case WebSocketItem::Kind::ping:
        // Answered in turn with the link's other writes (one write at a time).
        if (auto ec = co_await connection.send_pong(item.text)) {
            log("Error receiving message: " + ec.message());
            co_return Next::end;
        }
        co_return Next::wait;
    case WebSocketItem::Kind::ended:
        log("WebSocket stream ended ⚠️");
        co_return Next::end;
    case WebSocketItem::Kind::error:
        log("Error receiving message: " + item.text);
        co_return Next::end;
    }
    co_return Next::wait;
}

asio::awaitable<Next> handle_touch_portal_envelope(Link& link, json::value envelope) {
    EnvelopeCommand command = read_touch_portal_envelope(std::move(envelope), link.verbose);
    switch (command.kind) {
    case EnvelopeCommand::Kind::restart:
        link.working = get_settings();
        co_return Next::restart;
    case EnvelopeCommand::Kind::trigger: {
        const PressOutcome outcome = co_await trigger_action(std::move(command.request), link.timing.http_timeout);
        for (json::value& message : link.notices.press_ended(outcome))
            if (!co_await put(link, std::move(message))) co_return Next::end_task;
        co_return Next::wait;
    }
    case EnvelopeCommand::Kind::nothing:
        break;
    }
    co_return Next::wait;
}

// The first of `items`, taken off the list.
WebSocketItem take_front(std::deque<WebSocketItem>& items) {
    WebSocketItem item = std::move(items.front());
    items.pop_front();
    return item;
}

// The greeting (and authentication, with a password set), the opening
// requests, then the message loop, until the connection is over.
asio::awaitable<Next> run_connection(Link& link, WebSocketConnection& connection) {
    // While the reader still holds received bytes, more events follow at
    // once: their lines wait (up to a full outbox) to go out in one write.
    connection.start_reading(link.doorbell, [outbox = link.outbox](bool busy) { outbox->set_input_busy(busy); });
    Greeting greeting =
        co_await greet_streamerbot(connection, link.doorbell, link.working.password,
                                   {link.timing.hello_timeout, link.timing.authentication_timeout}, link.verbose);
    if (Next n = co_await take_greeting(link, greeting); n != Next::wait) co_return n;
    std::deque<WebSocketItem>& held = greeting.held;  // taken while greeting: handled first, in order

    if (Next n = co_await send_request(connection, make_subscription_request(), "subscription request");
        n != Next::wait)
        co_return n;
    if (Next n = co_await send_request(connection, make_actions_request(), "actions request"); n != Next::wait)
        co_return n;
    if (Next n = co_await carry_out(link, connection,
                                    globals_connection_opened(link.globals, std::chrono::steady_clock::now()));
        n != Next::wait)
        co_return n;

    auto keep_alive = std::make_shared<KeepAlive>(co_await asio::this_coro::executor, link.timing.keep_alive,
                                                  link.doorbell);
    asio::co_spawn(keep_alive->timer.get_executor(), watch_keep_alive(keep_alive), asio::detached);
    struct StopKeepAlive {
        KeepAlive& keep_alive;
        ~StopKeepAlive() { keep_alive.stop(); }
    } stop_keep_alive{*keep_alive};

    // Everything that has arrived is handled before the loop waits again, one
    // item at a time: a message or an envelope, drawn at random when both wait.
    for (;;) {
        if (const auto now = std::chrono::steady_clock::now(); globals_overdue(link.globals, now)) {
            if (Next n = co_await carry_out(link, connection, globals_timed_out(link.globals, now)); n != Next::wait)
                co_return n;
            continue;
        }
        const bool item_ready = !held.empty() || connection.has_item();
        const bool envelope_ready = !link.envelopes->empty();
        if (!item_ready && !envelope_ready) {
            if (keep_alive->due) {
                keep_alive->due = false;
                if (auto ec = co_await connection.send_ping()) {
                    log("Ping failed ⚠️");
                    co_return Next::end;
                }
                continue;
            }
            keep_alive->idle_since = std::chrono::steady_clock::now();
            keep_alive->idle = true;
            co_await link.doorbell.wait();
            keep_alive->idle = false;
            continue;
        }
        keep_alive->due = false;  // something arrived: the connection is not idle
        const bool envelope_first = item_ready && envelope_ready ? link.draw.envelope_first() : envelope_ready;
        Next n = Next::wait;
        if (envelope_first)
            n = co_await handle_touch_portal_envelope(link, std::move(*link.envelopes->take()));
        else {
            WebSocketItem item = held.empty() ? connection.take_item() : take_front(held);
            n = co_await handle_item(link, connection, item);
            connection.give_back(std::move(item.text));
        }
        if (n != Next::wait) co_return n;
    }
}

}  // namespace

asio::awaitable<void> run_streamerbot_link(TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes,
                                           LinkTiming timing) {
    auto ex = co_await asio::this_coro::executor;
    Link link{std::move(outbox), std::move(envelopes), timing, is_verbose(), {}, {}, Wakeup(ex), {}};
    // However the task ends, the queue's receiving side is gone for the Touch
    // Portal link, and nothing rings a doorbell that no longer exists.
    struct Release {
        EnvelopeQueue& envelopes;
        ~Release() {
            envelopes.set_listener(nullptr);
            envelopes.close();
        }
    } release{*link.envelopes};
    link.envelopes->set_listener(&link.doorbell);
    link.globals.bound = timing.globals_timeout;
    link.globals.verbose = link.verbose;
    link.globals_alarm.emplace(ex, link.doorbell);

    LinkLifecycle lifecycle;
    std::optional<WebSocketConnection> connection;
    asio::steady_timer countdown(ex);

    for (;;) {
        LinkAction action = lifecycle.next();
        switch (action.kind) {
        case LinkAction::Kind::connect: {
            link.working = get_settings();
            WebSocketConnection opened =
                co_await WebSocketConnection::open(websocket_url(link.working), timing.connect_timeout);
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
            countdown.expires_after(timing.countdown_step);
            co_await countdown.async_wait(use_tuple);
            break;
        case LinkAction::Kind::run_connection: {
            const Next how = co_await run_connection(link, *connection);
            if (how == Next::end_task) co_return;
            lifecycle.connection_ended(how == Next::restart, link.working.reconnect_delay_seconds);
            break;
        }
        case LinkAction::Kind::drop_connection:
            connection.reset();
            break;
        }
    }
}

}  // namespace dz
