// The stand-in's WebSocket server.

#include "fake_streamerbot/fake_streamerbot_impl.hpp"

#include "streamerbot/protocol/greeting.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <optional>

namespace dz::standin {
namespace {

namespace http = beast::http;
// Makes each asynchronous call return its error code as the first element of a tuple instead of
// throwing, so a lost connection is an ordinary branch in the coroutines below.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string client_name(int number) { return "WebSocket client " + std::to_string(number); }

// The greeting; with authentication on it carries the salt and the challenge.
std::string hello_message(const FakeBehaviour& behaviour) {
    // The salt and challenge come from the same behaviour copy that serve_client later hands to
    // answer_to as `greeting`, so a client's proof is checked against what it was really sent.
    json::object info{{"instanceId", "b1e2c3d4-5f60-4718-9a2b-3c4d5e6f7081"},
                      {"name", "Streamer.bot"},
                      {"os", "windows"},
                      {"source", "websocketServer"},
                      {"version", "0.2.5"}};
    json::object hello{{"info", std::move(info)},
                       {"request", "Hello"},
                       {"session", "c0ffee00-1111-4222-8333-444455556666"},
                       {"timestamp", "2026-03-14T20:15:00.1234567-05:00"}};
    if (!behaviour.password.empty())
        hello["authentication"] =
            json::object{{"challenge", json::string_view(behaviour.challenge.data(), behaviour.challenge.size())},
                         {"salt", json::string_view(behaviour.salt.data(), behaviour.salt.size())}};
    return to_compact(hello);
}

// {"status":...} with the request's "id" when it had one, and "error" when
// there is one (an error's text may be empty).
std::string status_answer(const json::value& request, std::optional<std::string_view> error = std::nullopt) {
    // Whether `error` is present decides the status, not its content: an empty text still gives
    // "error". The id is copied with its JSON type, so a request with id 7 gets the number 7 back
    // and not "7".
    json::object answer{{"status", error ? "error" : "ok"}};
    if (const json::value* id = request.is_object() ? request.get_object().if_contains("id") : nullptr)
        answer["id"] = *id;
    if (error) answer["error"] = json::string_view(error->data(), error->size());
    return to_compact(answer);
}

// {"count":N,"id":...,"status":"ok","variables":{"<name>":{"lastWrite","name","value"},...}}
std::string globals_answer(const json::value& id, const json::object& globals) {
    // The variables are keyed by name and repeat the name inside each entry. Unlike in
    // status_answer, the "id" key is written in every answer.
    json::object variables;
    for (const auto& [name, value] : globals)
        variables[name] =
            json::object{{"lastWrite", "2026-03-14T20:15:00.1234567-05:00"}, {"name", name}, {"value", value}};
    return to_compact(json::object{
        {"count", globals.size()}, {"id", id}, {"status", "ok"}, {"variables", std::move(variables)}});
}

// {"connected":[...],"disconnected":[...],"id":...,"platforms":{...},"status":"ok"}, shaped
// like Streamer.bot's, with made-up accounts.
std::string broadcaster_answer(const json::value& id, const std::vector<std::string>& connected) {
    json::array on;
    json::array off;
    for (std::string_view platform : {"twitch", "youtube", "kick"}) {
        // The three platforms are split in this fixed order, and other names in `connected` are
        // ignored: {"kick", "foo"} gives connected [kick] and disconnected [twitch, youtube].
        const bool listed = std::find(connected.begin(), connected.end(), platform) != connected.end();
        (listed ? on : off).emplace_back(json::string_view(platform.data(), platform.size()));
    }
    // The accounts do not depend on which platforms are connected, and there is none for Kick.
    json::object platforms{
        {"twitch", json::object{{"broadcastUser", "Lumen_Harbor"}, {"broadcastUserId", "598114207"},
                                {"broadcastUserName", "lumen_harbor"}}},
        {"youtube", json::object{{"broadcastUserId", "UCl5LumenHarbor000000000"}, {"broadcastUserName", "Lumen Harbor"}}}};
    return to_compact(json::object{{"connected", std::move(on)},
                                   {"disconnected", std::move(off)},
                                   {"id", id},
                                   {"platforms", std::move(platforms)},
                                   {"status", "ok"}});
}

// The requests answered as presses are, as ws_presses says; GetActiveViewers
// is one a button sends as written ("Send a Streamer.bot request").
bool is_press(std::string_view request) {
    // Exact, case-sensitive names. Adding one here also makes it answered while answer_requests is
    // off and logs it as a press; press_answer then decides its reply.
    return request == "DoAction" || request == "ClearCredits" || request == "ExecuteCodeTrigger" ||
           request == "SendMessage" || request == "TestCredits" || request == "GetActiveViewers";
}

// {"count":2,"id":...,"status":"ok","viewers":[...]}: the viewers in the
// chat, shaped like Streamer.bot's, made up.
std::string active_viewers_answer(const json::value& request) {
    json::array viewers{
        json::object{{"display", "Lumen_Harbor"}, {"id", "598114207"}, {"login", "lumen_harbor"},
                     {"role", "Broadcaster"}, {"subscribed", false}},
        json::object{{"display", "DemoViewer"}, {"id", "713370001"}, {"login", "demoviewer"}, {"role", "Viewer"},
                     {"subscribed", true}},
    };
    // Braced lists are evaluated from left to right, so the count is read before the viewers are
    // moved away.
    json::object answer{{"count", viewers.size()}, {"status", "ok"}, {"viewers", std::move(viewers)}};
    if (const json::value* id = request.get_object().if_contains("id")) answer["id"] = *id;
    return to_compact(answer);
}

// What the server does with one text frame: the answer (empty for none),
// whether the connection ends after it, and whether it was a press taken,
// that is not turned away for want of authentication.
struct Answer {
    // A default Answer means silence: nothing is sent and the connection goes on.
    std::string text;
    bool close = false;
    bool press = false;
};

// True when `trigger_name` is the event name of one of the code triggers: a
// code trigger is fired by its event name, never by the name it is shown by.
bool knows_code_trigger(const FakeBehaviour& behaviour, const json::value& trigger_name) {
    // A triggerName that is not a string counts as unknown. The comparison is exact, so "Start
    // Raid Train" does not match the event name "start_raid_train".
    if (!trigger_name.is_string()) return false;
    return std::any_of(behaviour.code_triggers.begin(), behaviour.code_triggers.end(), [&](const json::value& t) {
        return member(t, "eventName") == trigger_name;
    });
}

// The answer to a press, as `behaviour` says. Servers from 1.0.0 on add the
// action to a DoAction's answer; clients must take it either way.
Answer press_answer(const json::value& request, std::string_view name, const FakeBehaviour& behaviour) {
    // The press mark is set before the mode is looked at, so a press that gets no reply is still
    // logged as one.
    Answer answer{{}, false, true};  // a press names its request, so `request` is an object
    switch (behaviour.ws_presses) {
    case WsPressAnswer::never:
        break;
    case WsPressAnswer::error:
        answer.text = status_answer(request, behaviour.ws_press_error);
        break;
    case WsPressAnswer::ok: {
        // Unknown triggers are told apart in the ok mode alone; in the error mode every press gets
        // the configured text.
        if (name == "ExecuteCodeTrigger" && !knows_code_trigger(behaviour, member(request, "triggerName"))) {
            answer.text = status_answer(request, UNKNOWN_CODE_TRIGGER_ERROR);
            break;
        }
        if (name == "GetActiveViewers") {
            answer.text = active_viewers_answer(request);
            break;
        }
        json::object ok{{"status", "ok"}};
        if (const json::value* id = request.get_object().if_contains("id")) ok["id"] = *id;
        const json::value& action = member(request, "action");
        // The action is sent back just as the client named it; it is not looked up in the list of
        // actions.
        if (name == "DoAction" && action.is_object()) ok["action"] = action;
        answer.text = to_compact(ok);
        break;
    }
    }
    return answer;
}

// `greeting` is the behaviour the client was greeted with (its password, salt
// and challenge); `authenticated` is this client's state.
Answer answer_to(const std::string& text, const FakeBehaviour& behaviour, const FakeBehaviour& greeting,
                 bool& authenticated) {
    // The order of the checks below matters: silence first, then Authenticate, then the lock, then
    // presses and the other requests. Text that is not JSON gets no answer, though serve_client
    // still records it.
    ParsedJson parsed = parse_json(text);
    if (!parsed.ok()) return {};
    const json::value& id = member(parsed.value, "id");
    const std::string_view request = string_or(member(parsed.value, "request"), "");
    const bool press = is_press(request);
    // With answers off even Authenticate is met with silence, so a client greeted with a challenge
    // stays locked meanwhile.
    if (!behaviour.answer_requests && !press) return {};
    const bool privileged = greeting.enforce_authentication || request == "SendMessage";
    // With a password and no authentication yet, enforcement locks every request but Authenticate.
    // Without enforcement GetActions is answered and SendMessage still gets "Authentication
    // required".
    const bool locked = !greeting.password.empty() && !authenticated && privileged;
    // Handled before the lock is applied, or a locked client could not unlock itself. When there
    // is no password, or the client has already authenticated, it is simply told ok.
    if (request == "Authenticate") {
        if (greeting.password.empty() || authenticated) return {status_answer(parsed.value)};
        const json::value& value = member(parsed.value, "authentication");
        const std::optional<std::string> expected =
            authentication_value(greeting.password, greeting.salt, greeting.challenge);
        // A wrong value, one that is not a string, or an expected value that could not be computed
        // all end alike: the error is sent and the connection is then closed.
        if (!expected || !value.is_string() || string_or(value, "") != *expected)
            return {status_answer(parsed.value, "Authentication failed"), true};
        authenticated = true;
        return {status_answer(parsed.value)};
    }
    // Comes before the press branch, so a press turned away here keeps `press` false and is logged
    // as ordinary text.
    if (locked) return {status_answer(parsed.value, "Authentication required")};
    if (press) return press_answer(parsed.value, request, behaviour);
    if (request == "Subscribe") {
        const json::value& events = member(parsed.value, "events");
        // The first refused source in this order is the one reported: a request naming both Obs
        // and Kick gets the error for Kick.
        if (behaviour.refuse_new_events)
            for (std::string_view source : {"General", "Kick", "Obs"})
                if (!member(events, source).is_null())
                    return {status_answer(parsed.value, "Unknown event source: " + std::string(source))};
        return {to_compact(json::object{{"events", events}, {"id", id}, {"status", "ok"}})};
    }
    if (request == "GetBroadcaster") return {broadcaster_answer(id, behaviour.connected_platforms)};
    if (request == "GetCodeTriggers") {
        if (!behaviour.code_triggers_known) return {status_answer(parsed.value, "Unknown request: GetCodeTriggers")};
        return {to_compact(json::object{{"count", behaviour.code_triggers.size()},
                                        {"id", id},
                                        {"status", "ok"},
                                        {"triggers", behaviour.code_triggers}})};
    }
    if (request == "GetActions")
        return {to_compact(json::object{{"actions", behaviour.actions},
                                        {"count", behaviour.actions.size()},
                                        {"id", id},
                                        {"status", "ok"}})};
    if (request == "GetGlobals") {
        if (!behaviour.globals_known) return {status_answer(parsed.value, "Unknown request: GetGlobals")};
        const json::value& which = member(parsed.value, "persisted");
        // Persisted globals are the default: temporary ones are given only for an explicit false,
        // not when the field is missing or has another type.
        const bool persisted = !which.is_bool() || which.get_bool();
        return {globals_answer(id, persisted ? behaviour.persisted_globals : behaviour.temporary_globals)};
    }
    // JSON without a request name falls through to silence, as there is no name to put in the
    // error.
    if (!request.empty()) return {status_answer(parsed.value, std::string(UNKNOWN_REQUEST_ERROR) + std::string(request))};
    return {};
}

// The one place that writes frames after the handshake, since a WebSocket stream allows one write
// at a time. Ends when Unlist closes the channel, after a closing handshake, or on a failed write.
asio::awaitable<void> write_frames(std::shared_ptr<WsClient> client) {
    for (;;) {
        auto [ec, frame] = co_await client->outgoing.async_receive(use_tuple);
        if (ec) co_return;
        // Counted down when the frame leaves the queue, not when it is written, so `waiting`
        // excludes the frame in progress. Cancelling the timer wakes a send_waiting that is held
        // up for room.
        --client->waiting;
        client->room.cancel();
        if (frame.close) {
            // Frames queued behind the close are not written. The read pending in serve_client
            // ends with an error, and that is what unlists the client.
            co_await client->ws.async_close(websocket::close_code::normal, use_tuple);
            co_return;
        }
        // The stream keeps this setting between messages, so it is set for each frame; otherwise a
        // text after a binary frame would go out as binary.
        client->ws.binary(frame.binary);
        auto [write_ec, written] = co_await client->ws.async_write(asio::buffer(frame.text), use_tuple);
        if (write_ec) co_return;
    }
}

asio::awaitable<void> refuse(FakeStreamerbot::Impl& impl, tcp::socket& socket, unsigned version) {
    http::response<http::string_body> res{http::status::forbidden, version};
    res.set(http::field::content_type, "text/plain");
    res.body() = "authentication required";
    res.prepare_payload();
    co_await http::async_write(socket, res, use_tuple);
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    // Noted last, so whoever waits for the count sees it after the reply was written and the
    // socket closed.
    impl.note([](FakeRecord& r) { ++r.refused; }, "WebSocket handshake refused");
}

asio::awaitable<void> serve_client(FakeStreamerbot::Impl& impl, std::shared_ptr<WsClient> client) {
    // Listed from the start, so that stopping the server also closes
    // connections still in their opening handshake.
    impl.clients.push_back(client);
    // Runs on every way out of the coroutine, also when it is destroyed while suspended as the
    // io_context goes. `open` is false by the time a woken send_waiting looks at it, and closing
    // the channel ends write_frames.
    struct Unlist {
        FakeStreamerbot::Impl& impl;
        std::shared_ptr<WsClient> client;
        ~Unlist() {
            client->open = false;
            client->outgoing.close();
            client->room.cancel();
            std::erase(impl.clients, client);
        }
    } unlist{impl, client};

    beast::flat_buffer buffer;
    // The upgrade request is read by hand, so that the behaviour can stall or refuse before the
    // WebSocket layer answers it.
    http::request<http::string_body> upgrade;
    auto [read_ec, read] = co_await http::async_read(client->ws.next_layer(), buffer, upgrade, use_tuple);
    if (read_ec) co_return;
    // This copy settles the handshake and stays the client's greeting for its whole life. Later
    // changes of password or enforcement therefore reach new clients only, while each text below
    // is answered with a fresh copy.
    const FakeBehaviour behaviour = impl.current_behaviour();
    if (behaviour.stall_handshake) {
        // Say nothing; wait until the client gives up (or the server stops).
        char byte;
        co_await client->ws.next_layer().async_read_some(asio::buffer(&byte, 1), use_tuple);
        co_return;
    }
    // A plain HTTP request on this port also gets the 403.
    if (behaviour.refuse_handshake || !websocket::is_upgrade(upgrade)) {
        co_await refuse(impl, client->ws.next_layer(), upgrade.version());
        co_return;
    }

    // Stalled and refused connections take no number, so the first client let through is 1.
    client->number = ++impl.clients_accepted;
    const int number = client->number;
    FakeStreamerbot::Impl* owner = &impl;
    // Captures the number and not the client: a shared pointer held by the client's own stream
    // would keep the client alive for good. The payload is copied because the view is valid only
    // during the callback.
    client->ws.control_callback([owner, number](websocket::frame_type kind, beast::string_view payload) {
        if (kind != websocket::frame_type::ping) return;
        std::string data(payload);
        owner->note([&](FakeRecord& r) { r.pings.push_back(data); }, client_name(number) + " ping");
    });
    auto [accept_ec] = co_await client->ws.async_accept(upgrade, use_tuple);
    if (accept_ec) co_return;
    impl.note([](FakeRecord& r) { ++r.connections; }, client_name(number) + " connected");

    if (behaviour.reset_after_handshake) {
        error_code ignored;
        auto& socket = beast::get_lowest_layer(client->ws);
        // A linger time of zero makes close() drop the connection with a TCP reset instead of an
        // orderly end.
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        impl.note([](FakeRecord& r) { ++r.disconnects; }, client_name(number) + " reset after the handshake");
        co_return;
    }

    // Must precede the Hello, as enqueue drops frames for a client that is not open. There is no
    // suspension between here and the Hello, so no other frame can get ahead of it.
    client->open = true;
    client->ws.text(true);
    asio::co_spawn(impl.ioc, write_frames(client), asio::detached);
    // A password forces the Hello even when greetings are off, because the client needs its salt
    // and challenge to authenticate.
    if (behaviour.send_hello || !behaviour.password.empty()) enqueue(*client, Outgoing{false, hello_message(behaviour)});
    bool authenticated = false;

    std::string why;
    for (;;) {
        buffer.clear();
        auto [ec, size] = co_await client->ws.async_read(buffer, use_tuple);
        // The loop's one exit, taken for an orderly close as well as for a broken connection.
        if (ec) {
            why = ec.message();
            break;
        }
        if (!client->ws.got_text()) {
            impl.note([](FakeRecord& r) { ++r.binary_frames; },
                      client_name(number) + " binary frame of " + std::to_string(size) + " bytes");
            continue;
        }
        std::string text = beast::buffers_to_string(buffer.data());
        // How to answer is settled before the text shows in the record: a test
        // that changes the behaviour once it sees the text changes the next one.
        Answer answer = answer_to(text, impl.current_behaviour(), behaviour, authenticated);
        impl.note([&](FakeRecord& r) { r.texts.push_back({number, text}); },
                  answer.press ? "press over the WebSocket: " + text : client_name(number) + " text: " + text);
        if (!answer.text.empty()) enqueue(*client, Outgoing{false, std::move(answer.text)});
        // Queued behind the answer, so the client can read the error before the close. The loop
        // keeps reading until the closing handshake ends the read.
        if (answer.close) enqueue(*client, Outgoing{true, {}});
    }

    impl.note([](FakeRecord& r) { ++r.disconnects; }, client_name(number) + " gone: " + why);
}

// Sends text by text, each to every client before the next text, so one slow client holds back the
// flood for all.
asio::awaitable<void> send_waiting(FakeStreamerbot::Impl& impl, std::vector<std::string> texts) {
    for (const std::string& text : texts) {
        const auto clients = impl.clients;  // a client may come or go while the sender waits
        for (const auto& client : clients) {
            // Checked again after each wake, since a cancelled timer may mean room or a client
            // that has gone. The limit is 1024 - 256 = 768 frames, which leaves 256 places for
            // answers.
            while (client->open && client->waiting >= WsClient::FLOOD_LIMIT) {
                // With no real expiry, the wait ends by cancellation; its error code is ignored
                // because the loop looks at the state itself.
                client->room.expires_at(asio::steady_timer::time_point::max());
                co_await client->room.async_wait(use_tuple);
            }
            if (!client->open) continue;
            // A named frame: GCC 12 may destroy a temporary inside a co_await expression twice.
            Outgoing frame{false, text};
            // Uses the channel directly and not enqueue, which would close the connection of a
            // client whose queue is full.
            if (client->outgoing.try_send(error_code{}, std::move(frame))) ++client->waiting;
        }
    }
}

// Each client gets a coroutine of its own, so one stalled in its handshake does not stop others
// from connecting. Closing the acceptor fails the pending accept and ends the loop.
asio::awaitable<void> accept_clients(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor) {
    for (;;) {
        auto [ec, socket] = co_await acceptor->async_accept(use_tuple);
        if (ec) co_return;
        asio::co_spawn(impl.ioc, serve_client(impl, std::make_shared<WsClient>(std::move(socket))), asio::detached);
    }
}

}  // namespace

void spawn_websocket_server(FakeStreamerbot::Impl& impl, std::shared_ptr<tcp::acceptor> acceptor) {
    asio::co_spawn(impl.ioc, accept_clients(impl, std::move(acceptor)), asio::detached);
}

void spawn_waiting_sends(FakeStreamerbot::Impl& impl, std::vector<std::string> texts, std::function<void()> done) {
    // `done` is called even if the sending ended with an exception, so a caller waiting on it is
    // not left hanging.
    asio::co_spawn(impl.ioc, send_waiting(impl, std::move(texts)), [done = std::move(done)](std::exception_ptr) { done(); });
}

// Frames for a client that is not open are dropped silently. Each success adds one to `waiting`,
// which write_frames takes off again.
void enqueue(WsClient& client, Outgoing frame) {
    if (!client.open) return;
    if (client.outgoing.try_send(error_code{}, std::move(frame))) {
        ++client.waiting;
    } else {
        // 1024 frames behind: the client does not read. Let it go.
        error_code ignored;
        // The TCP socket is closed directly, because a closing frame would have to wait behind the
        // unread ones. The pending read then fails and serve_client unlists the client.
        beast::get_lowest_layer(client.ws).close(ignored);
    }
}

}  // namespace dz::standin
