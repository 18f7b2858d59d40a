#include "streamerbot/connection/resolve.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace dz {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::mutex lookup_mutex;
NameLookup lookup_function;  // under lookup_mutex; empty: the system's

// Hands out a copy, so the mutex is not held while a slow lookup runs.
NameLookup current_lookup() {
    std::lock_guard lock(lookup_mutex);
    return lookup_function ? lookup_function : NameLookup(system_name_lookup);
}

// The whole string must be a number that fits 16 bits: "8080" gives 8080, while "80a", "70000" and
// "" give nothing and leave the port to the name lookup.
std::optional<std::uint16_t> numeric_port(const std::string& port) {
    std::uint16_t value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() || port.empty()) return std::nullopt;
    return value;
}

// One lookup on its thread, and the waiter on the event loop.
struct Lookup {
    std::mutex mutex;
    bool abandoned = false;  // under mutex: the waiter has gone, drop the result
    asio::any_io_executor executor;
    // On the event loop only:
    asio::steady_timer* timer = nullptr;
    std::optional<Resolved> result;
};

}  // namespace

// Blocks its thread; the local io_context is never run, as the synchronous resolve does not need
// it.
Resolved system_name_lookup(const std::string& host, const std::string& port) {
    asio::io_context local;
    tcp::resolver resolver(local);
    boost::system::error_code ec;
    auto results = resolver.resolve(host, port, ec);
    if (ec) return {{}, ec.message()};
    Resolved out;
    for (const auto& entry : results) out.endpoints.push_back(entry.endpoint());
    if (out.endpoints.empty()) out.error = "Host not found";
    return out;
}

// Lookups already started keep the copy they took; an empty function brings the system's back.
void set_name_lookup(NameLookup lookup) {
    std::lock_guard lock(lookup_mutex);
    lookup_function = std::move(lookup);
}

asio::awaitable<Resolved> resolve_bounded(std::string host, std::string port,
                                          std::chrono::steady_clock::time_point deadline) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    const auto number = numeric_port(port);
    if (!ec && number) co_return Resolved{{tcp::endpoint(address, *number)}, {}};

    auto lookup = std::make_shared<Lookup>();
    lookup->executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(lookup->executor, deadline);
    lookup->timer = &timer;
    // However the wait ends (the deadline, or the task torn down), the thread
    // must not reach this frame or the event loop afterwards.
    struct Leave {
        Lookup& lookup;
        ~Leave() {
            lookup.timer = nullptr;
            std::lock_guard lock(lookup.mutex);
            lookup.abandoned = true;
        }
    } leave{*lookup};

    try {
        std::thread([lookup, host, port, find = current_lookup()] {
            Resolved result = find(host, port);
            std::lock_guard lock(lookup->mutex);
            if (lookup->abandoned) return;
            asio::post(lookup->executor, [lookup, result = std::move(result)]() mutable {
                lookup->result = std::move(result);
                if (lookup->timer) lookup->timer->cancel();
            });
        }).detach();
    } catch (const std::system_error& e) {
        co_return Resolved{{}, e.what()};
    }

    auto [ec_wait] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (lookup->result) co_return std::move(*lookup->result);
    // Cancelled (the task given up) before either the answer or the deadline.
    if (ec_wait == asio::error::operation_aborted) co_return Resolved{{}, ec_wait.message()};
    co_return Resolved{{}, "timed out looking up " + host};
}

}  // namespace dz
