#pragma once
// A listening socket on 127.0.0.1 that takes no more connections: its accept
// queue (backlog 0) is filled by connections of its own, so the kernel drops
// the SYN of every further connect, which hangs as a connect to a busy PC on
// the LAN does (its SYNs retried) until it is given up. Nothing is ever
// accepted.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace dz::testing {

class FullListener {
public:
    FullListener() : acceptor_(io_) {
        using tcp = boost::asio::ip::tcp;
        acceptor_.open(tcp::v4());
        acceptor_.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0});
        acceptor_.listen(0);
        // Connections are made until one does not complete at once on
        // loopback: its SYN was dropped, the queue is full.
        for (int i = 0; i < MAX_FILLERS && !full_; ++i) {
            fillers_.emplace_back(io_);
            auto completed = std::make_shared<bool>(false);
            fillers_.back().async_connect(acceptor_.local_endpoint(),
                                          [completed](boost::system::error_code) { *completed = true; });
            io_.restart();
            io_.run_for(std::chrono::milliseconds(500));
            full_ = !*completed;
        }
    }
    ~FullListener() {
        boost::system::error_code ignored;
        for (auto& filler : fillers_) filler.close(ignored);
        acceptor_.close(ignored);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    // False when the queue could not be filled (no connect hung).
    bool full() const { return full_; }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    static constexpr int MAX_FILLERS = 64;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<boost::asio::ip::tcp::socket> fillers_;
    bool full_ = false;
};

}  // namespace dz::testing
