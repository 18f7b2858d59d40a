#pragma once
// Runs a function on an event loop's thread and waits for it: the program's
// queues belong to the loop and are used from its thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <type_traits>

namespace dz::testing {

template <class F>
auto on_loop(boost::asio::io_context& loop, F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    std::packaged_task<R()> task(std::forward<F>(f));
    std::future<R> result = task.get_future();
    boost::asio::post(loop, [&task] { task(); });
    return result.get();
}

}  // namespace dz::testing
