#ifdef _WIN32
#include "common/process/platform.hpp"

#include "common/process/platform_control.hpp"

#include <windows.h>

#include <cstdlib>
#include <io.h>
#include <utility>

namespace dz {
namespace {

bool enable_vt(HANDLE handle) {
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool vt_stdout = false;
bool vt_stderr = false;
// The console's output code page before the program changed it; 0 without a console.
UINT original_output_cp = 0;

void restore_output_cp() { SetConsoleOutputCP(original_output_cp); }

// Runs on a thread the system starts for each event, possibly while the
// program is already on its way out.
BOOL WINAPI on_console_event(DWORD type) {
    const bool delivered = ControlCallback::instance().call();
    // Closing the window, logging off and shutting down end the process as
    // soon as this handler returns: give the main task time to finish first.
    if (delivered && (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT))
        Sleep(5000);
    return TRUE;
}

}  // namespace

void prepare_console() {
    // The log is UTF-8 ("✅"). A console started from cmd.exe keeps the code
    // page after the program ends, so it gets its own back on a normal exit.
    original_output_cp = GetConsoleOutputCP();
    if (original_output_cp != 0 && original_output_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_output_cp);
    vt_stdout = enable_vt(GetStdHandle(STD_OUTPUT_HANDLE));
    vt_stderr = enable_vt(GetStdHandle(STD_ERROR_HANDLE));
}

bool supports_colour(std::FILE* stream) {
    if (!_isatty(_fileno(stream))) return false;
    return stream == stderr ? vt_stderr : vt_stdout;
}

std::error_code install_console_control_handler(std::function<void()> on_event) {
    ControlCallback::instance().set(std::move(on_event));
    if (!SetConsoleCtrlHandler(on_console_event, TRUE))
        return {static_cast<int>(GetLastError()), std::system_category()};
    return {};
}

void remove_console_control_handler() { ControlCallback::instance().clear(); }

}  // namespace dz
#endif
