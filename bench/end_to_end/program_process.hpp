#pragma once
// The program under test as a child process: started as `BIN --mock`, its
// console written to a file, its CPU time and memory read from /proc, and
// stopped by its pid.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace dz::e2e {

class ProgramProcess {
public:
    // Starts `bin --mock` with standard output and error going to `log_path`.
    // The program is killed if the benchmark dies. Throws Failure when it
    // cannot be started.
    ProgramProcess(const std::string& bin, const std::string& log_path);
    // Stops the program if it still runs (see stop()).
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }

    // How the program ended ("exit status 1", "killed by signal 11"), or none
    // while it runs.
    std::optional<std::string> ended();

    // User plus system CPU time of all its threads, in seconds (10 ms ticks).
    double cpu_seconds() const;
    // Time its threads spent ready to run but waiting for a CPU, in seconds
    // (from /proc/PID/task/*/schedstat; threads that have ended are missed).
    double cpu_wait_seconds() const;
    // A "Name:  value kB" figure of /proc/PID/status (VmRSS, VmHWM) in kB, or
    // a count (Threads); -1 when it cannot be read.
    long status_figure(const char* name) const;

    // Ctrl-C (SIGINT), then SIGKILL when it has not ended after `grace`.
    // Says how it ended.
    std::string stop(std::chrono::milliseconds grace);

private:
    pid_t pid_ = -1;
    std::optional<std::string> ended_;
};

}  // namespace dz::e2e
