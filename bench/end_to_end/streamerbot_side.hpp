#pragma once
// The benchmark as Streamer.bot: a WebSocket server on 127.0.0.1 that accepts
// the program's connection, sends no Hello (as servers before 0.2.5), answers
// its GetActions request with one action, leaves its Subscribe unanswered
// (the program goes on without the answer), answers pings, and sends events
// as fast as the socket takes them or one by one.
// A port bound but never listened on serves as the HTTP server nobody answers.

#include "sockets.hpp"
#include "touch_portal_side.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dz::e2e {

class StreamerbotSide {
public:
    StreamerbotSide();
    ~StreamerbotSide();
    StreamerbotSide(const StreamerbotSide&) = delete;
    StreamerbotSide& operator=(const StreamerbotSide&) = delete;

    std::uint16_t websocket_port() const;
    std::uint16_t closed_port() const;

    // Accepts the program's connection and its WebSocket handshake, then
    // starts answering its requests on a thread of its own.
    void accept(Clock::time_point deadline, const WaitCheck& check);

    // Waits until the program has sent both Subscribe and GetActions.
    void wait_for_requests(Clock::time_point deadline, const WaitCheck& check);
    // The "request" of every text message received, in order.
    std::vector<std::string> requests() const;
    // Empty while the connection is fine; else what went wrong with it.
    std::string fault() const;

    // Sends `frames` (whole frames) in one go; false when the connection
    // failed, `deadline` passed or `abort` was set. `began` receives the time
    // the write began, once the connection was the sender's alone.
    bool send(std::string_view frames, Clock::time_point deadline, const std::atomic<bool>* abort = nullptr,
              Clock::time_point* began = nullptr);
    // Sends the frames stored in `file` (frame i ends at `ends[i]`) with
    // sendfile, in pieces that end on a frame boundary; false when the
    // connection failed, `deadline` passed or `abort` was set.
    bool send_file(int file, const std::vector<std::uint64_t>& ends, Clock::time_point deadline,
                   const std::atomic<bool>& abort);

    // Sends a Close and stops answering.
    void close();

private:
    void read_loop();
    void handle_frames();
    void handle_message(std::uint8_t opcode, const std::string& payload);
    void set_fault(std::string text);

    Fd listener_;
    Fd closed_;
    Fd connection_;
    std::mutex write_mutex_;  // one writer of frames at a time
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::string input_;       // received bytes not yet taken as frames (reader thread)
    std::string message_;     // a fragmented message being put together
    std::uint8_t message_opcode_ = 0;
    mutable std::mutex state_mutex_;
    std::vector<std::string> requests_;
    std::string fault_;
};

}  // namespace dz::e2e
