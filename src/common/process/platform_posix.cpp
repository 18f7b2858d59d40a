#ifndef _WIN32
#include "common/process/platform.hpp"

#include "common/process/platform_control.hpp"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace dz {
namespace {

sigset_t control_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void prepare_console() {
    // Blocked in this thread and so in every thread started later: the
    // signals stay pending until the control handler's thread takes them.
    sigset_t set = control_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool supports_colour(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::error_code install_console_control_handler(std::function<void()> on_event) {
    sigset_t set = control_signals();
    if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr)) return {err, std::generic_category()};
    ControlCallback::instance().set(std::move(on_event));
    try {
        // The thread lives until the process ends; after the callback is
        // removed it only absorbs the signals.
        std::thread([set] {
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) == 0) ControlCallback::instance().call();
            }
        }).detach();
    } catch (const std::system_error& e) {
        return e.code();
    }
    return {};
}

void remove_console_control_handler() { ControlCallback::instance().clear(); }

}  // namespace dz
#endif
