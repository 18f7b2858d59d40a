#include "didedudozev/didedudozev_link.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "didedudozev/commands.hpp"
#include "didedudozev/http_trigger.hpp"
#include "didedudozev/link_lifecycle.hpp"
#include "didedudozev/requests.hpp"
#include "didedudozev/websocket_connection.hpp"
#include "touch_portal/outbound.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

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

// Envelopes on their way from the queue to the message loop, one at a time.
using EnvelopeHandOver = asio::experimental::channel<void(error_code, json::value)>;

// Takes the envelopes from the queue in order and hands each one to the
// message loop, which races the hand-over, not the queue, against the
// WebSocket and the keep-alive. The queue's own receive is never cancelled:
// in Boost 1.81 cancelling a receive on a buffered channel leaves it refusing
// try_send until the next receive starts, and the Touch Portal link offers
// envelopes with try_send. At most one envelope waits here outside the queue;
// it counts as taken only when the loop receives it.
asio::awaitable<void> take_envelopes(std::shared_ptr<EnvelopeQueue> queue, std::shared_ptr<EnvelopeHandOver> hand_over) {
    for (;;) {
        auto [ec, envelope] = co_await queue->channel().async_receive(use_tuple);
        if (ec) co_return;  // the queue is closed: the loop's envelope arm stays silent
        auto [send_ec] = co_await hand_over->async_send(error_code{}, std::move(envelope), use_tuple);
        if (send_ec) co_return;  // the link has ended
    }
}

// The task's own state, shared by the steps below.
struct Link {
    TouchPortalOutbox outbox;
    std::shared_ptr<EnvelopeQueue> envelopes;
    std::shared_ptr<EnvelopeHandOver> hand_over;
    LinkTiming timing;
    bool verbose = false;
    PluginSettings working;  // this attempt's copy of the settings
    ArmDraw draw;
    // An envelope taken in the same wait as a message that ended the
    // connection: it is handled first on the next connection, not lost.
    std::optional<json::value> held_envelope;
};

asio::awaitable<bool> put(Link& link, json::value message) {
    auto [ec] = co_await link.outbox->async_send(error_code{}, std::move(message), use_tuple);
    co_return !ec;
}

asio::awaitable<Next> send_request(WebSocketConnection& connection, const json::value& request,
                                   std::string_view what) {
    if (auto ec = co_await connection.send_text(to_compact(request))) {
        log("Failed to send " + std::string(what) + ": " + ec.message());
        co_return Next::end;
    }
    co_return Next::wait;
}

asio::awaitable<Next> handle_item(Link& link, WebSocketConnection& connection, WebSocketItem item) {
    switch (item.kind) {
    case WebSocketItem::Kind::text: {
        TextOutcome outcome = handle_didedudozev_text(item.text, link.verbose, link.working.ignored_chat_users);
        if (outcome.kind == TextOutcome::Kind::refresh)
            co_return co_await send_request(connection, make_actions_request(), "actions request");
        for (json::value& message : outcome.messages) {
            if (link.verbose && outcome.kind == TextOutcome::Kind::mirrored) log(to_indented(message));
            if (!co_await put(link, std::move(message))) co_return Next::end_task;
        }
        co_return Next::wait;
    }
    case WebSocketItem::Kind::other:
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
    case EnvelopeCommand::Kind::trigger:
        co_await trigger_action(std::move(command.request), link.timing.http_timeout);
        co_return Next::wait;
    case EnvelopeCommand::Kind::nothing:
        break;
    }
    co_return Next::wait;
}

// The opening requests, then the message loop, until the connection is over.
asio::awaitable<Next> run_connection(Link& link, WebSocketConnection& connection) {
    if (Next n = co_await send_request(connection, make_subscription_request(), "subscription request");
        n != Next::wait)
        co_return n;
    if (Next n = co_await send_request(connection, make_actions_request(), "actions request"); n != Next::wait)
        co_return n;
    if (link.held_envelope) {
        json::value envelope = std::move(*link.held_envelope);
        link.held_envelope.reset();
        if (Next n = co_await handle_touch_portal_envelope(link, std::move(envelope)); n != Next::wait) co_return n;
    }

    asio::steady_timer keep_alive(co_await asio::this_coro::executor);
    for (;;) {
        // Wait for a message, an envelope or the keep-alive timer. Every
        // operation that completed successfully is handled: when one wins, the
        // others are cancelled, but one may have completed already, and its
        // message or envelope must not be dropped. Both channels are unbuffered
        // and local to this task, so cancelling their receives is safe.
        keep_alive.expires_after(link.timing.keep_alive);
        auto [order, item_ec, item, envelope_ec, envelope, timer_ec] =
            co_await asio::experimental::make_parallel_group(
                connection.items().async_receive(asio::deferred),
                link.hand_over->async_receive(asio::deferred),
                keep_alive.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one_success(), asio::use_awaitable);
        (void)order;
        const bool got_item = !item_ec;
        const bool got_envelope = !envelope_ec;
        if (got_envelope) link.envelopes->note_taken(envelope);

        if (!got_item && !got_envelope) {
            if (timer_ec) {
                // Nothing succeeded, not even the timer: the reader's channel is gone.
                log("Error receiving message: " + item_ec.message());
                co_return Next::end;
            }
            if (auto ec = co_await connection.send_ping()) {
                log("Ping failed ⚠️");
                co_return Next::end;
            }
            continue;
        }

        const bool envelope_first = got_item && got_envelope ? link.draw.envelope_first() : got_envelope;
        if (envelope_first) {
            if (Next n = co_await handle_touch_portal_envelope(link, std::move(envelope)); n != Next::wait)
                co_return n;  // a message taken with it belonged to the connection now being dropped
            if (got_item) {
                if (Next n = co_await handle_item(link, connection, std::move(item)); n != Next::wait) co_return n;
            }
        } else {
            if (Next n = co_await handle_item(link, connection, std::move(item)); n != Next::wait) {
                if (got_envelope) link.held_envelope = std::move(envelope);
                co_return n;
            }
            if (got_envelope) {
                if (Next n = co_await handle_touch_portal_envelope(link, std::move(envelope)); n != Next::wait)
                    co_return n;
            }
        }
    }
}

}  // namespace

asio::awaitable<void> run_didedudozev_link(TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes,
                                           LinkTiming timing) {
    auto ex = co_await asio::this_coro::executor;
    auto hand_over = std::make_shared<EnvelopeHandOver>(ex, 0);
    asio::co_spawn(ex, take_envelopes(envelopes, hand_over), asio::detached);
    // However the task ends, the envelope taker ends with it, and the queue's
    // receiving side is gone for the Touch Portal link.
    struct Release {
        std::shared_ptr<EnvelopeHandOver> hand_over;
        std::shared_ptr<EnvelopeQueue> envelopes;
        ~Release() {
            hand_over->cancel();
            hand_over->close();
            envelopes->close();
        }
    } release{hand_over, envelopes};

    Link link{std::move(outbox), std::move(envelopes), std::move(hand_over), timing, is_verbose(), {}, {}, {}};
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
                lifecycle.opened(link.working.ignored_chat_users);
            } else {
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
