// DidedudoZev-Vadu: a Touch Portal plug-in that bridges Touch Portal to Streamer.bot.

#include "common/process/command_line.hpp"
#include "common/global_state.hpp"
#include "common/log.hpp"
#include "common/process/platform.hpp"
#include "common/process/shutdown_signal.hpp"
#include "bridge/bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;

namespace {

constexpr std::string_view TOUCH_PORTAL_PORT = "12136";
constexpr std::string_view MOCK_TOUCH_PORTAL_PORT = "12150";

// The main task: runs the bridge until it ends (Touch Portal left, or asked
// the plug-in to close) or Ctrl-C comes, whichever is first. Returns the
// process exit status.
asio::awaitable<int> main_task(asio::io_context& runtime, dz::Args args) {
    std::string port(TOUCH_PORTAL_PORT);
    if (args.verbose) {
        dz::log("Verbose Mode Enabled");
        dz::set_verbose(true);
    }
    if (args.mock) {
        dz::log("Mock Mode: Connecting to mock server...");
        port = MOCK_TOUCH_PORTAL_PORT;
    }
    // Tests run the program against a stand-in Touch Portal on a port of their own.
    if (const char* test_port = std::getenv("DZ_TOUCH_PORTAL_PORT"); test_port && *test_port) port = test_port;

    // Runs on the handler's own thread; main() removes it before the runtime
    // and the signal are destroyed.
    auto shutdown = std::make_shared<dz::ShutdownSignal>(runtime.get_executor());
    auto on_event = [shutdown] { shutdown->signal(); };
    if (std::error_code ec = dz::install_console_control_handler(on_event)) {
        std::fprintf(stderr, "Error: %s\n", ec.message().c_str());
        co_return 1;
    }
    const auto ex = runtime.get_executor();
    auto [order, bridge_error, end, signal_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, dz::run_bridge(port), asio::deferred),
            asio::co_spawn(ex, shutdown->wait(), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0 && bridge_error) std::rethrow_exception(bridge_error);
    // Touch Portal that leaves without a word ends the program quietly.
    if (order[0] == 1 || end == dz::BridgeEnd::close_requested) dz::log("Shutting down...");
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    dz::prepare_console();

    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string_view program = argc > 0 ? dz::program_file_name(argv[0]) : dz::COMMAND_NAME;
    dz::CommandLine command_line =
        dz::parse_command_line(args, program, dz::supports_colour(stdout), dz::supports_colour(stderr));
    if (!command_line.run) {
        std::fputs(command_line.out_text.c_str(), stdout);
        std::fputs(command_line.err_text.c_str(), stderr);
        return command_line.status;
    }

    // The runtime: one event loop on the main thread. Every task is I/O bound
    // and the Streamer.bot link's work is sequential anyway; one thread keeps
    // each message on one core, with no hand-off between threads and no locks
    // on the hot path. The console control handler posts to it from its own
    // thread.
    std::unique_ptr<asio::io_context> runtime;
    int status = 0;
    try {
        runtime = std::make_unique<asio::io_context>(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        return 101;
    }
    {
        // Tasks waiting on queues alone must not let the runtime run dry.
        auto work = asio::make_work_guard(*runtime);
        asio::co_spawn(runtime->get_executor(), main_task(*runtime, command_line.args),
                       [&](std::exception_ptr error, int result) {
                           status = error ? 1 : result;
                           runtime->stop();
                       });
        runtime->run();
    }
    // A control event from now on is absorbed: nothing the handler could
    // reach may be in use while the runtime and its tasks are destroyed.
    dz::remove_console_control_handler();
    // Whatever still waits (the bridge, when Ctrl-C came first, has been
    // cancelled and awaited) goes with the runtime.
    runtime.reset();
    std::fflush(stdout);
    return status;
}
