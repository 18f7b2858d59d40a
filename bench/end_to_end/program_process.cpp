/*
 * Runs a program as a child process, measures it through /proc and ends it. The constructor
 * returns only once exec has succeeded and throws otherwise. ended() polls without blocking and
 * keeps the result, since a child can be reaped only once; stop() and the destructor rely on that
 * kept result so as not to signal a pid that is no longer the child's.
 */
#include "program_process.hpp"

#include "failure.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dz::e2e {
namespace {

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

ProgramProcess::ProgramProcess(const std::string& bin, const std::string& log_path) {
    if (::access(bin.c_str(), X_OK) != 0)
        throw Failure("cannot run " + bin + ": " + std::strerror(errno) +
                      " (build it: cmake --build build/release --target DidedudoZev-Vadu, or give --bin)");
    // Close-on-exec applies to this descriptor only: the copies dup2 makes as 1 and 2 do not
    // inherit the flag and stay open in the program.
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) throw Failure("cannot write " + log_path + ": " + std::strerror(errno));
    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw Failure(std::string("pipe: ") + std::strerror(errno));
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) throw Failure(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; the changed
        // parent pid shows that case.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>("--mock"), nullptr};
        ::execv(bin.c_str(), argv);
        // Saved at once, then sent as raw bytes to the parent, which puts it in its message.
        const int error = errno;
        [[maybe_unused]] ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    pid_ = pid;
    ::close(log);
    ::close(report[1]);
    // Blocks until exec succeeds, which closes the child's write end and gives 0 bytes, or until
    // the error number arrives. The parent has to close its own write end first, or the end of the
    // pipe would not be seen.
    int error = 0;
    ssize_t n;
    do n = ::read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // The destructor does not run when a constructor throws, so the failed child is reaped here.
    if (n > 0) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw Failure("cannot run " + bin + ": " + std::strerror(error));
    }
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0 && !ended_) stop(std::chrono::seconds(2));
}

std::optional<std::string> ProgramProcess::ended() {
    if (!ended_ && pid_ > 0) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, which leaves ended_ empty.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) ended_ = describe(status);
    }
    return ended_;
}

double ProgramProcess::cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: count fields after its last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the ')' and the space after it, so that reading starts at field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 13 come first; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 13; ++i) fields >> field;
    fields >> utime >> stime;
    if (!fields) return -1;
    // The figures are in clock ticks: at 100 ticks per second, 250 ticks are 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ProgramProcess::cpu_wait_seconds() const {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::error_code error;
    unsigned long long running = 0, waiting = 0, total = 0;
    // Given an error code, the iterator is empty when the directory cannot be opened, and the sum
    // is then 0.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        // The first two figures are nanoseconds spent running and nanoseconds spent waiting; only
        // the second is summed.
        if (in >> running >> waiting) total += waiting;
    }
    return static_cast<double>(total) / 1e9;
}

long ProgramProcess::status_figure(const char* name) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(in, line);) {
        // The colon in the prefix prevents a match with a longer name. strtol skips the blanks
        // before the number and stops at the unit.
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

std::string ProgramProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return "not started";
    if (auto how = ended()) return "had already ended (" + *how + ")";
    ::kill(pid_, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        // ended() has reaped the child by now, so a later stop() or the destructor sends nothing.
        if (auto how = ended()) return "ended after Ctrl-C (" + *how + ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait needs no time limit.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = describe(status);
    return "did not end within " + std::to_string(grace.count()) + " ms of Ctrl-C: killed";
}

}  // namespace dz::e2e
