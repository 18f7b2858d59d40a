#pragma once
// The program itself, run as a child process with its output in pipes (POSIX only).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace dz::testing {

struct ChildRun {
    int status = -1;
    std::string out, err;
};

class Child {
public:
    // `env`: variables set for the child only ("NAME=value").
    explicit Child(std::vector<std::string> args, std::vector<std::string> env = {}) {
        int out_pipe[2], err_pipe[2];
        if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            close(out_pipe[0]);
            close(err_pipe[0]);
            for (std::string& variable : env) putenv(variable.data());
            std::vector<char*> argv;
            std::string program = DZ_PROGRAM_PATH;
            argv.push_back(program.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_ = out_pipe[0];
        err_ = err_pipe[0];
    }
    // Reads standard output until `text` shows up (or the child's output ends).
    bool wait_for_output(const std::string& text) {
        while (captured_.out.find(text) == std::string::npos) {
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            captured_.out.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    // False once the child has exited (it is then reaped by finish()).
    bool signal(int sig) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
            return false;
        return kill(pid_, sig) == 0;
    }
    // True when standard output so far holds `text` (reads what is there now).
    bool output_has(const std::string& text) {
        pollfd fd{out_, POLLIN, 0};
        while (poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            captured_.out.append(buf, static_cast<std::size_t>(n));
        }
        return captured_.out.find(text) != std::string::npos;
    }
    // Waits, at most `timeout`, for the child to end its output (it has
    // exited, or closed it); false when it is still running then.
    bool wait_for_end(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) != 1) continue;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return true;
            captured_.out.append(buf, static_cast<std::size_t>(n));
        }
    }
    ~Child() {
        if (finished_) return;
        kill(pid_, SIGKILL);
        finish();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ChildRun finish() {
        finished_ = true;
        char buf[4096];
        ssize_t n;
        while ((n = read(out_, buf, sizeof buf)) > 0) captured_.out.append(buf, static_cast<std::size_t>(n));
        while ((n = read(err_, buf, sizeof buf)) > 0) captured_.err.append(buf, static_cast<std::size_t>(n));
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
        captured_.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        close(out_);
        close(err_);
        return captured_;
    }

private:
    pid_t pid_;
    bool finished_ = false;
    int out_, err_;
    ChildRun captured_;
};

}  // namespace dz::testing
