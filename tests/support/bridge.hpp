#pragma once
// The whole bridge in-process, as the program wires it: the Touch Portal link
// on 127.0.0.1:<port>, which starts the Streamer.bot link after pairing, both
// on one event loop run by a thread of its own.

#include "streamerbot/link/streamerbot_link.hpp"
#include "touch_portal/touch_portal_link.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <string>
#include <thread>

namespace dz::testing {

class Bridge {
public:
    Bridge(std::uint16_t touch_portal_port, LinkTiming timing) {
        TouchPortalLinkHooks hooks;
        hooks.start_streamerbot_link = [this, timing](TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes) {
            asio::co_spawn(io_, run_streamerbot_link(std::move(outbox), std::move(envelopes), timing), asio::detached);
        };
        asio::co_spawn(io_, run_touch_portal_link(std::to_string(touch_portal_port), std::move(hooks)), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Bridge() {
        io_.stop();
        thread_.join();
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::thread thread_;
};

}  // namespace dz::testing
