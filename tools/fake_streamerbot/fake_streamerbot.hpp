#pragma once
// A stand-in Streamer.bot: a WebSocket server that can greet and demand
// authentication, answers Subscribe, GetActions, GetCodeTriggers, GetBroadcaster and
// GetGlobals (from tables that can change while it runs, each change of a
// global sent as a Misc event) and the presses (DoAction, ClearCredits,
// ExecuteCodeTrigger, SendMessage, TestCredits), records every text frame and ping it
// receives and sends whatever it is given, plus an HTTP/1.1 server that
// records each request and answers it, keeping connections alive.
// Both listen on 127.0.0.1 and run on a thread of their own.

#include "common/json.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz::standin {

// One request taken by the HTTP server.
struct HttpRecord {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
    std::string body;
    int connection = 0;  // the HTTP connection it came on, numbered from 1 in the order accepted

    // The value of header `name` (any letter case); empty when absent.
    std::string header(std::string_view name) const;
};

// One text frame from a WebSocket client; clients are numbered from 1 in the
// order their opening handshakes were accepted.
struct WsText {
    int connection = 0;
    std::string text;
};

// How one reply of a faulty HTTP server (FakeBehaviour::http_fault) ended.
struct HttpFaultEnd {
    std::uint64_t body_bytes_sent = 0;  // bytes of the body written before the end
    bool client_left = false;           // the client closed its end first (else the server ended the reply)
};

// Everything the stand-in has seen so far.
struct FakeRecord {
    int connections = 0;          // opening handshakes accepted
    int refused = 0;              // opening handshakes refused
    int disconnects = 0;          // accepted clients gone again
    std::vector<WsText> texts;    // every text frame received
    std::vector<std::string> pings;  // the payload of every Ping frame received
    int binary_frames = 0;
    std::vector<HttpRecord> http;
    int http_connections = 0;     // HTTP connections accepted
    std::vector<HttpFaultEnd> http_fault_ends;  // one per faulty reply, when it ended

    // The texts received from client `connection`, in order.
    std::vector<std::string> texts_of(int connection) const;
};

// Ways the HTTP server can misbehave after taking a request.
enum class HttpFault {
    none,
    trickle_body,       // complete headers (Content-Length 3600), then the body at one byte a second
    huge_body,          // complete headers announcing a 100 MB body, then the body as fast as it is read
    close_mid_headers,  // part of the status line and headers, then the connection closed
    trickle_headers,    // the status line and headers at one byte a second
};

// How the WebSocket server answers the presses: DoAction, ClearCredits,
// ExecuteCodeTrigger, SendMessage and TestCredits, and GetActiveViewers (a
// request a button may send as written).
enum class WsPressAnswer {
    ok,     // {"status":"ok","id":...}, with the request's "action" for a DoAction, as servers from 1.0.0 on;
            // GetActiveViewers: {"count":2,"id":...,"status":"ok","viewers":[...]}, two made-up viewers
    error,  // {"status":"error","id":...,"error":<FakeBehaviour::ws_press_error>}
    never,  // no answer at all
};
// With `ok`, an ExecuteCodeTrigger whose "triggerName" is the "eventName" of
// none of FakeBehaviour::code_triggers is answered as Streamer.bot answers it:
// {"status":"error","id":...,"error":UNKNOWN_CODE_TRIGGER_ERROR}.
inline constexpr std::string_view UNKNOWN_CODE_TRIGGER_ERROR = "Code trigger not found";
// A request the stand-in does not know is answered with an error, as
// Streamer.bot answers one: {"status":"error","id":...,"error":"Unknown
// request: <its name>"} (while it answers requests at all: answer_requests).
inline constexpr std::string_view UNKNOWN_REQUEST_ERROR = "Unknown request: ";

// How the stand-in answers; can be changed while it runs.
struct FakeBehaviour {
    json::array actions;                  // the "actions" of the GetActions answer
    json::array code_triggers;            // the "triggers" of the GetCodeTriggers answer
    bool code_triggers_known = true;      // false: GetCodeTriggers is answered with an error, as by an older server
    // Answer Subscribe, GetActions, GetCodeTriggers, GetBroadcaster, GetGlobals,
    // Authenticate and requests it does not know (false: say nothing to any of
    // them). The presses follow ws_presses.
    bool answer_requests = true;
    // The presses on the WebSocket; with authentication enforced they are
    // locked like every other request until the client has authenticated
    // ("Authentication required", whatever this says), and SendMessage is
    // locked so with any password.
    WsPressAnswer ws_presses = WsPressAnswer::ok;
    std::string ws_press_error = "Action not found";  // the error text of WsPressAnswer::error
    // The globals, name -> value, of the GetGlobals answers ("persisted":true
    // and false). Changed through set_global() and delete_global(), they are
    // announced to the clients.
    json::object persisted_globals;
    json::object temporary_globals;
    bool globals_known = true;            // false: GetGlobals is answered with an error, as by an older server
    // The platforms GetBroadcaster lists as "connected" ("twitch", "youtube",
    // "kick"); the others of the three are "disconnected".
    std::vector<std::string> connected_platforms = {"twitch"};
    // Answer a Subscribe that names the General, Kick or Obs events with an
    // error, as a server that does not know them might.
    bool refuse_new_events = false;
    bool send_hello = true;               // greet each client with a Hello, as servers from 0.2.5 on do
    // Authentication on, as with the box ticked in Streamer.bot: each client is
    // greeted with a Hello that carries `salt` and `challenge` (whatever
    // send_hello says); until it sends an Authenticate with the right value,
    // every request is answered "Authentication required"; a wrong value is
    // answered with an error, then the connection is closed. Empty: off. The
    // values in force when a client connects hold for that connection.
    std::string password;
    // With a password: true ("Enforce" ticked) locks every request until the
    // client authenticates; false locks only privileged ones (SendMessage),
    // so Subscribe, GetActions and GetGlobals are answered without it.
    bool enforce_authentication = true;
    std::string salt = "V2hhdCBhIHNhbHR5IHNhbHQ=";
    std::string challenge = "Q2hhbGxlbmdlIGFjY2VwdGVk";
    bool refuse_handshake = false;        // answer the opening handshake with 403 Forbidden
    bool stall_handshake = false;         // take the connection but never answer its opening handshake
    bool reset_after_handshake = false;   // accept the handshake, then reset the TCP connection at once
    unsigned http_status = 204;           // status of every HTTP reply
    // Close each HTTP connection after its reply, as a server with keep-alive
    // off would (else a connection serves request after request until the
    // client closes it or asks for "Connection: close").
    bool http_close_after_reply = false;
    bool http_hang = false;               // take HTTP requests and never answer them (see answer_held_http)
    HttpFault http_fault = HttpFault::none;  // answer every HTTP request this way
};

// Action objects shaped like Streamer.bot's, one per name.
json::array make_actions(const std::vector<std::string>& names);
// Code trigger objects shaped like Streamer.bot's ({"category","eventName","name"}),
// one per name, each fired by an event name of its own that differs from its
// name, as Streamer.bot's do: code_trigger_event_name of the name, with "_2",
// "_3"... for the second and later triggers of the same event name. The same
// name twice gives two triggers, as two categories may.
json::array make_code_triggers(const std::vector<std::string>& names);
// The event name the stand-in fires a code trigger of this name by: its ASCII
// letters and digits in lower case, each run of other bytes as one '_'
// ("Start Raid Train" -> "start_raid_train"; "trigger" when none is left).
std::string code_trigger_event_name(std::string_view name);
// The actions of a file: a JSON array of action objects or of names, or a
// GetActions answer (its "actions"). Empty with `error` set when unreadable.
json::array load_actions(const std::string& file, std::string& error);

class FakeStreamerbot {
public:
    struct Options {
        FakeBehaviour behaviour;
        std::uint16_t ws_port = 0;    // 0: an ephemeral port
        std::uint16_t http_port = 0;  // 0: an ephemeral port
        // Called on the server thread with one line for everything received.
        std::function<void(const std::string&)> report;
    };

    explicit FakeStreamerbot(Options options);
    ~FakeStreamerbot();
    FakeStreamerbot(const FakeStreamerbot&) = delete;
    FakeStreamerbot& operator=(const FakeStreamerbot&) = delete;

    std::uint16_t ws_port() const;
    std::uint16_t http_port() const;

    // Stops the WebSocket server: the listener and every client connection
    // close (no closing handshake). Returns once done.
    void stop_websocket();
    // Listens again on the same port. Returns once listening.
    void start_websocket();

    // One text frame to every connected client.
    void send_text(std::string text);
    // Text frames to every connected client, in order. Unlike send_text, a
    // client that does not read holds the sender up (as a real server's
    // socket would) instead of being let go; returns once every frame is
    // queued, or the client has gone.
    void send_texts_waiting(std::vector<std::string> texts);
    // One binary frame to every connected client.
    void send_binary(std::string bytes);
    // Sets a global (persisted or temporary) and sends every client the Misc
    // event GlobalVariableCreated (a new name) or GlobalVariableUpdated.
    void set_global(const std::string& name, json::value value, bool persisted);
    // Deletes a global and sends GlobalVariableDeleted; false when there was none.
    bool delete_global(const std::string& name, bool persisted);

    // A closing handshake with every connected client.
    void close_clients();
    // Every client connection closed at the TCP level, without a closing handshake.
    void drop_clients();

    // Answers, now, every HTTP request held unanswered by http_hang (with http_status).
    void answer_held_http();

    void set_behaviour(FakeBehaviour behaviour);
    FakeBehaviour behaviour() const;

    FakeRecord record() const;
    // Waits until `done(record)` holds; false when `timeout` passes first.
    bool wait_until(const std::function<bool(const FakeRecord&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dz::standin
