/*
 * Plays the WebSocket server the program connects to. accept() does the handshake on the calling
 * thread and then starts a reader thread, which records requests and answers GetActions and pings
 * while other threads send events. write_mutex_ keeps whole frames from mixing when both sides
 * write; state_mutex_ guards the request list and the fault. The reader does not throw: it stores
 * its first fault for others to fetch through fault(). accept() has to succeed before anything is
 * sent.
 */
#include "streamerbot_side.hpp"

#include "failure.hpp"
#include "request_reader.hpp"
#include "websocket_frames.hpp"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace dz::e2e {
namespace {

// Sec-WebSocket-Accept for the client's Sec-WebSocket-Key.
std::string accept_key(std::string_view key) {
    // The WebSocket protocol fixes this suffix; the answer is the Base64 form of the SHA-1 of key
    // and suffix.
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    // Base64 writes 4 characters for each 3 bytes begun, and EVP_EncodeBlock adds a zero byte,
    // hence the + 1. The 20 bytes of SHA-1 become 28 characters, and the returned length leaves
    // the zero out.
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

// The value of header `name` (any letter case) in an HTTP request head.
std::string header_value(std::string_view head, std::string_view name) {
    std::size_t at = 0;
    // The search begins at the first line break, so the request line itself is not taken for a
    // header.
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        std::string_view line = head.substr(at, head.find("\r\n", at) - at);
        // Asking for the colon right after the name keeps a longer header name with the same
        // beginning from matching.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            return std::string(value);
        }
    }
    // An absent header and an empty one look the same to the caller.
    return {};
}

// Bounds the writing of one answer, counted from when handling of its message starts.
constexpr std::chrono::seconds ANSWER_TIMEOUT(5);
// A piece of the event file sent with one lock of the connection.
constexpr std::uint64_t SEND_PIECE = 256 * 1024;

}  // namespace

// The second socket is bound but does not listen: it holds its port, so that nothing else takes it
// and connections to it are refused.
StreamerbotSide::StreamerbotSide() : listener_(bind_local(0, true)), closed_(bind_local(0, false)) {}

StreamerbotSide::~StreamerbotSide() {
    // The reader uses this object's members, so it has to end before they are destroyed. It sees
    // the flag within about 100 ms, the length of its poll.
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
}

std::uint16_t StreamerbotSide::websocket_port() const { return local_port(listener_.get()); }
std::uint16_t StreamerbotSide::closed_port() const { return local_port(closed_.get()); }

void StreamerbotSide::accept(Clock::time_point deadline, const WaitCheck& check) {
    // Each wait lasts at most 100 ms, so check() runs regularly while nothing connects.
    while (!connection_.valid()) {
        if (Clock::now() >= deadline) throw Failure("the program did not connect to the WebSocket server");
        check();
        if (wait_readable(listener_.get(), deadline)) connection_ = accept_pending(listener_.get());
    }
    std::string received;
    std::size_t end;
    // The request head may arrive in several pieces; they are gathered until the blank line that
    // ends it.
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
        if (Clock::now() >= deadline) throw Failure("no complete WebSocket handshake from the program");
        check();
        if (!wait_readable(connection_.get(), deadline)) continue;
        char chunk[4096];
        const ssize_t n = ::recv(connection_.get(), chunk, sizeof chunk, 0);
        if (n <= 0) throw Failure("the program closed the WebSocket connection during the handshake");
        received.append(chunk, static_cast<std::size_t>(n));
    }
    // Keeps the line break of the last header and drops the blank line.
    const std::string_view head(received.data(), end + 2);
    if (head.substr(0, 6) != "GET / ")
        throw Failure("unexpected WebSocket handshake: " + std::string(head.substr(0, head.find("\r\n"))));
    const std::string key = header_value(head, "Sec-WebSocket-Key");
    if (key.empty()) throw Failure("the WebSocket handshake has no Sec-WebSocket-Key");
    const std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        accept_key(key) + "\r\n\r\n";
    if (!write_all(connection_.get(), answer, deadline)) throw Failure("cannot answer the WebSocket handshake");
    // Bytes after the blank line already belong to frames. They have to be stored before the
    // thread starts, because from then on the reader alone uses input_.
    input_ = received.substr(end + 4);
    reader_ = std::thread([this] { read_loop(); });
}

void StreamerbotSide::wait_for_requests(Clock::time_point deadline, const WaitCheck& check) {
    for (;;) {
        // Works on a copy, so the reader is not held up while the list is searched.
        const auto seen = requests();
        if (std::find(seen.begin(), seen.end(), "Subscribe") != seen.end() &&
            std::find(seen.begin(), seen.end(), "GetActions") != seen.end())
            return;
        if (Clock::now() >= deadline) {
            std::string list;
            for (const auto& r : seen) list += (list.empty() ? "" : ", ") + r;
            throw Failure("the program did not send both Subscribe and GetActions (received: " +
                          (list.empty() ? std::string("nothing") : list) + ")");
        }
        check();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> StreamerbotSide::requests() const {
    std::lock_guard lock(state_mutex_);
    return requests_;
}

std::string StreamerbotSide::fault() const {
    std::lock_guard lock(state_mutex_);
    return fault_;
}

void StreamerbotSide::set_fault(std::string text) {
    std::lock_guard lock(state_mutex_);
    // Keeps the first fault, so later ones that may follow from it do not hide it.
    if (fault_.empty()) fault_ = std::move(text);
}

bool StreamerbotSide::send(std::string_view frames, Clock::time_point deadline, const std::atomic<bool>* abort,
                           Clock::time_point* began) {
    std::lock_guard lock(write_mutex_);
    // Read once the lock is held, so time spent waiting for another writer is not part of it.
    if (began) *began = Clock::now();
    return write_all(connection_.get(), frames, deadline, abort);
}

bool StreamerbotSide::send_file(int file, const std::vector<std::uint64_t>& ends, Clock::time_point deadline,
                                const std::atomic<bool>& abort) {
    // The offset in the file, which is also the end of the last frame sent. `ends` has to be in
    // ascending order for the binary search below.
    off_t at = 0;
    auto next = ends.begin();
    while (next != ends.end()) {
        // The last frame boundary within one piece, and at least one frame.
        auto last = std::upper_bound(next, ends.end(), static_cast<std::uint64_t>(at) + SEND_PIECE);
        // upper_bound gives the first end beyond the piece, so one step back is the last that
        // fits. With ends 100000, 200000 and 300000, the first piece of 262144 bytes stops at
        // 200000 and the second at 300000. A frame larger than a piece leaves last at next and is
        // sent whole.
        if (last != next) --last;
        const auto piece_end = static_cast<off_t>(*last);
        // Held for one piece and released at a frame boundary, which lets the reader slip in a
        // pong or an answer between pieces.
        std::lock_guard lock(write_mutex_);
        while (at < piece_end) {
            // sendfile moves `at` forward itself, so a repeated call continues where the last one
            // stopped. A result of 0 means the file is shorter than `ends` says, and the function
            // returns false.
            const ssize_t n = ::sendfile(connection_.get(), file, &at, static_cast<std::size_t>(piece_end - at));
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            // The connection's send timeout ends a blocked call with EAGAIN; that is the moment to
            // look at abort and the deadline.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !abort && Clock::now() < deadline) continue;
            return false;
        }
        next = last + 1;
    }
    return true;
}

void StreamerbotSide::close() {
    if (!connection_.valid()) return;
    // The two bytes are the close code in network order: 3 * 256 + 232 = 1000, normal closure. The
    // result is ignored, as the connection is being given up anyway.
    send(control_frame(CLOSE, "\x03\xE8"), Clock::now() + std::chrono::seconds(1));
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
}

void StreamerbotSide::read_loop() {
    handle_frames();  // anything that came with the handshake
    char chunk[65536];
    while (!stopping_) {
        pollfd p{connection_.get(), POLLIN, 0};
        // The 100 ms limit brings the loop back to stopping_ even when nothing arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(connection_.get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // An end of the connection is expected once stopping_ is set, and a fault before that.
            if (!stopping_) set_fault("the program closed the WebSocket connection");
            return;
        }
        input_.append(chunk, static_cast<std::size_t>(n));
        handle_frames();
    }
}

// Handles the complete frames in input_ and leaves an unfinished one for the next call. The bytes
// are removed once, after the loop, so the pointers into input_ stay valid while frames are read.
void StreamerbotSide::handle_frames() {
    std::size_t at = 0;
    for (;;) {
        const std::size_t left = input_.size() - at;
        if (left < 2) break;
        const auto* bytes = reinterpret_cast<const unsigned char*>(input_.data() + at);
        const bool fin = bytes[0] & 0x80;
        const auto opcode = static_cast<std::uint8_t>(bytes[0] & 0x0F);
        const bool masked = bytes[1] & 0x80;
        std::uint64_t size = bytes[1] & 0x7F;
        std::size_t head = 2;
        // Sizes up to 125 stand in the second byte itself; 126 announces 2 more bytes and 127
        // announces 8, high byte first. The bytes 0x01 0x2C give 256 + 44 = 300.
        if (size == 126) {
            if (left < 4) break;
            size = (std::uint64_t{bytes[2]} << 8) | bytes[3];
            head = 4;
        } else if (size == 127) {
            if (left < 10) break;
            size = 0;
            for (int i = 2; i < 10; ++i) size = (size << 8) | bytes[i];
            head = 10;
        }
        const std::size_t mask_at = head;
        if (masked) head += 4;
        // Subtracts instead of adding, since head + size could overflow with a 64-bit size from
        // the wire.
        if (left < head || left - head < size) break;
        std::string payload(input_.data() + at + head, size);
        if (masked) {
            // The 4 mask bytes repeat over the payload, and the same XOR that masked it restores
            // it.
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ bytes[mask_at + i % 4]);
        }
        at += head + size;
        // Later pieces of a fragmented message carry no type of their own; the first piece's
        // opcode was kept for when the last one arrives.
        if (opcode == CONTINUATION) {
            message_ += payload;
            if (fin) handle_message(message_opcode_, message_);
        } else if (opcode < CLOSE && !fin) {
            message_opcode_ = opcode;
            message_ = std::move(payload);
        } else {
            // Unfragmented messages and control frames come here. A ping between two fragments
            // leaves message_ untouched, so the message can go on after it.
            handle_message(opcode, payload);
        }
    }
    input_.erase(0, at);
}

// Runs on the reader thread. Answers go through send(), so they may wait for a piece of the event
// file to finish, and that wait counts against the deadline.
void StreamerbotSide::handle_message(std::uint8_t opcode, const std::string& payload) {
    const auto deadline = Clock::now() + ANSWER_TIMEOUT;
    switch (opcode) {
        case TEXT: {
            const std::optional<Request> request = read_request(payload);
            if (!request) {
                set_fault("the program sent a text message that is not a JSON object: " + payload.substr(0, 200));
                break;
            }
            {
                // The lock ends with this block, before the answer is sent; a blocked send would
                // otherwise hold up requests() and fault().
                std::lock_guard lock(state_mutex_);
                requests_.push_back(request->request);
            }
            if (request->request == "GetActions") {
                const std::string answer =
                    R"({"id":)" + request->id + R"(,"status":"ok","count":1,"actions":[{"name":"A"}]})";
                std::string frame;
                append_text_frame(frame, answer);
                if (!send(frame, deadline)) set_fault("cannot answer GetActions");
            }
            break;
        }
        case PING:
            // A pong has to carry the same payload as the ping it answers.
            if (!send(control_frame(PONG, payload), deadline)) set_fault("cannot answer a ping");
            break;
        case CLOSE:
            if (!stopping_) set_fault("the program closed the WebSocket connection (Close frame)");
            // Ends read_loop at its next check, so the end of the connection that follows is not
            // reported as well.
            stopping_ = true;
            break;
        // Other kinds, such as binary messages and pongs, are ignored.
        default:
            break;
    }
}

}  // namespace dz::e2e
