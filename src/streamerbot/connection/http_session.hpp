#pragma once
// One HTTP/1.1 connection to an HTTP server, kept open between exchanges: a
// request goes out, the reply's status line and headers come back, and the
// rest of the reply is read so that the connection can carry the next one.
//
// The socket is non-blocking from the moment it is connected, so that the
// check before reusing it and the first send of a request are plain system
// calls that never wait; the asynchronous operations work on it all the same.
// No time limits here: whoever runs the exchange bounds each step and closes
// the session when a step takes too long (a step in progress then ends with
// operation_aborted). Use on one thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// What is sent. A POST carries `body` as JSON ("Content-Type:
// application/json" and its Content-Length); another method sends no body
// headers unless it has a body.
struct HttpRequest {
    std::string method;  // "POST", "GET"
    std::string target;  // path and query: "/DoAction"
    std::string body;
};

// What came back for one request: the final reply's status line, or why
// there was none. Interim replies (1xx) are not results: the one after them is.
struct HttpResult {
    unsigned status = 0;  // the reply's status code; 0 when no reply came
    // The reply's reason phrase ("Not Found", possibly empty), or, with no
    // reply, why: the socket's error text ("Connection reset by peer"),
    // "partial message" (the server closed mid-reply), "the reply is not HTTP".
    std::string reason;

    bool replied() const { return status != 0; }
    bool operator==(const HttpResult&) const = default;
};

// How the first attempt to send a request went.
enum class SendStart {
    all,     // the whole request is written
    part,    // some is left: finish_send() writes the rest
    failed,  // the connection is broken (closed); see the error text
};

class HttpSession {
public:
    explicit HttpSession(const boost::asio::any_io_executor& ex);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    bool is_open() const;
    // Where the open connection goes ("127.0.0.1:7474", as in the Host header).
    const std::string& host_and_port() const;

    // True when the open connection can carry a request to `host_and_port`
    // now: no reply of its own is still being read, the server let it be kept
    // (keep-alive), it goes there, and the server has neither closed it nor
    // sent anything unasked (already read, or waiting in the socket). One
    // recv(MSG_PEEK) that never waits tells the last two. Otherwise the
    // connection is closed (bytes nobody asked for would be taken for the
    // next reply) and false returned.
    bool ready_for(std::string_view host_and_port);

    // Opens a connection to the first of `endpoints` that takes it, for
    // requests to `host_and_port`; an open one is closed first. Empty on
    // success, else why it failed.
    boost::asio::awaitable<std::string> connect(std::vector<boost::asio::ip::tcp::endpoint> endpoints,
                                                std::string host_and_port);

    // Starts sending `request` on the open connection with one send that
    // never waits. `error` says why when it failed.
    SendStart start_send(const HttpRequest& request, std::string& error);
    // Writes what start_send left. Empty on success, else why it failed (the
    // connection is then closed).
    boost::asio::awaitable<std::string> finish_send();

    // Reads the reply to the request sent: its status line and headers,
    // skipping interim replies. A failure closes the connection.
    boost::asio::awaitable<HttpResult> read_reply_head();
    // Reads the rest of that reply (its body), so that the connection can
    // carry the next request; closes it instead when the body is large, runs
    // until the server closes, or does not come, or when the server said it
    // closes the connection.
    boost::asio::awaitable<void> read_reply_rest();

    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dz
