// end_to_end_bench: the speed of the real program, end to end. It starts
// `DidedudoZev-Vadu --mock`, plays Touch Portal (the program's host, on port
// 12150) and Streamer.bot (a WebSocket server) itself, and measures:
//   throughput  N chat events sent back to back, as fast as the socket takes
//               them, until all their 5N Touch Portal lines are back;
//   latency     events at a fixed rate, open loop: from each event's send to
//               the arrival of its last line (its chat event);
//   memory      resident memory after 1 s idle, and the peak at the end.
// Every line the program writes is compared with the expected text, in order:
// a run with a wrong line fails, whatever its speed.

#include "chat_events.hpp"
#include "event_frames.hpp"
#include "failure.hpp"
#include "options.hpp"
#include "output_check.hpp"
#include "program_process.hpp"
#include "sockets.hpp"
#include "streamerbot_side.hpp"
#include "touch_portal_side.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace dz::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto START_TIMEOUT = 10s;       // connect, pair, handshake, first requests
constexpr auto IDLE = 1s;                 // before the idle memory is read
constexpr auto WARM_UP_TIMEOUT = 30s;
constexpr auto LATENCY_TIMEOUT_EXTRA = 30s;
constexpr auto STOP_GRACE = 3s;           // between Ctrl-C and SIGKILL
constexpr std::size_t WARM_UP_EVENTS = 1000;
// Throughput phase: after a read this short, the reader naps so that the
// program's lines pile up and the next read takes many events at once. The
// benchmark then wakes once per many events instead of once per write, and
// leaves the CPU to the program; the nap adds at most a fraction of a
// millisecond to the end of the phase.
constexpr std::size_t SHORT_READ = 64 * 1024;
constexpr auto NAP = 200us;

// start_up searches for these two lines as exact text, so another member order or spacing in the
// program's output fails the run.
const std::string CONNECTED_LINE = R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Connected"})";
const std::string ACTION_LIST_LINE = R"({"id":"actionList","type":"choiceUpdate","value":["A"]})";

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// User plus system time of the whole benchmark process, all threads together, so over a stretch of
// time it can grow faster than the clock.
double own_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A file that cannot be opened gives an empty string, not an error; run() tests for that when it
// reads the fixture.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last `count` lines of the program's console, indented.
std::string log_tail(const std::string& path, std::size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string out;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        out += "    " + lines[i] + "\n";
    return out;
}

// A number with thousands separators: 200,000.
std::string grouped(double value, int decimals = 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    const std::string_view digits(text);
    const std::size_t sign = digits[0] == '-' ? 1 : 0;
    // Without a decimal point find gives npos, and min turns that into the length of the text.
    const std::size_t point = std::min(digits.find('.'), digits.size());
    std::string out(digits.substr(0, sign));
    for (std::size_t i = sign; i < point; ++i) {
        // A comma goes in wherever a multiple of three digits is left before the point: 1234567.5
        // has its point at 7, so commas come before digits 1 and 4, giving 1,234,567.5. Starting
        // after the sign keeps -100 from becoming -,100.
        if (i > sign && (point - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    out += digits.substr(point);
    return out;
}

// Runs a sender on a thread of its own; the sender returns false when it failed.
class SendThread {
public:
    explicit SendThread(std::function<bool(const std::atomic<bool>& abort)> work)
        : thread_([this, work = std::move(work)] {
              // The result is stored before finished_ is set. In the other order check() could see
              // a finished sender whose ok_ is still false and report a failure that did not
              // happen.
              ok_ = work(abort_);
              finished_ = true;
          }) {}
    ~SendThread() {
        // When a Failure unwinds a phase, the sender is told to give up and is joined here, before
        // the frames and vectors it refers to are destroyed. Those must therefore be declared
        // before the SendThread.
        abort_ = true;
        if (thread_.joinable()) thread_.join();
    }
    SendThread(const SendThread&) = delete;
    SendThread& operator=(const SendThread&) = delete;

    // Throws Failure when the sender gave up.
    void check() const {
        if (finished_ && !ok_) throw Failure("sending events to the program failed or timed out");
    }
    // Waits for the sender to end; throws Failure when it failed.
    void finish() {
        // Once joined, finished_ is set, so check() gives the final result and not just the state
        // so far.
        if (thread_.joinable()) thread_.join();
        check();
    }

private:
    std::atomic<bool> abort_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> ok_{false};
    // Declared last, because members are initialised in this order and the new thread may use the
    // three flags at once.
    std::thread thread_;
};

// Only refers to the three parties; run() owns them and keeps them alive for all phases.
struct Sides {
    ProgramProcess& program;
    TouchPortalSide& touch_portal;
    StreamerbotSide& streamerbot;

    // Ends a wait when the program has ended or the WebSocket connection failed.
    void check() {
        if (auto how = program.ended()) throw Failure("the program ended (" + *how + ")");
        if (std::string fault = streamerbot.fault(); !fault.empty()) throw Failure(fault);
    }
};

// Reads the program's Touch Portal output into `check` until all its lines
// are in, and returns when the read that completed them returned.
Clock::time_point receive_all(Sides& sides, OutputCheck& check, std::vector<char>& buffer,
                              Clock::time_point deadline, bool nap, const SendThread& sender, const char* phase) {
    for (;;) {
        // Tested on every round, so output that keeps trickling in cannot stretch the wait past
        // the deadline.
        if (Clock::now() >= deadline)
            throw Failure(std::string(phase) + ": timed out with " + std::to_string(check.lines()) + " of " +
                          std::to_string(check.expected_lines()) + " lines received");
        std::size_t n = 0;
        try {
            n = sides.touch_portal.read(buffer.data(), buffer.size(), deadline);
            if (n == 0) {
                // A read that brought nothing is the moment to ask whether the program, the
                // connection or the sender has failed. These checks throw inside the try, so their
                // messages also get the phase name and the line count.
                sides.check();
                sender.check();
                continue;
            }
        } catch (const Failure& failure) {
            throw Failure(std::string(phase) + ": " + failure.what() + " after " + std::to_string(check.lines()) +
                          " of " + std::to_string(check.expected_lines()) + " lines");
        }
        // The clock is read before the lines are compared, so the time spent comparing this read
        // is not counted in its arrival time.
        const auto now = Clock::now();
        check.feed(std::string_view(buffer.data(), n), now);
        if (!check.fault().empty()) throw Failure(std::string(phase) + ": " + check.fault());
        if (check.done()) return now;
        // Only the throughput phase naps. In the latency phase a nap could add its 200 µs or more
        // to the arrival times being measured.
        if (nap && n < SHORT_READ) std::this_thread::sleep_for(NAP);
    }
}

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
    // For 5 values p50 gives ceil(2.5) = 3, the third value, at index 2. The clamp keeps a p of 0
    // from giving rank 0; the list must hold at least one value.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// Filled in phase by phase and printed only when all phases have succeeded. The -1 values stand
// for figures not read yet.
struct Figures {
    std::size_t events = 0;
    double events_per_s = 0;
    double cpu_ms_per_1k = 0;
    double cores_busy = 0;
    double cpu_wait_share = 0;
    double bench_cores_busy = 0;
    std::size_t latency_events = 0;
    double p50_us = 0, p99_us = 0, max_us = 0;
    double latency_cpu_ms_per_1k = 0;
    double max_send_lag_us = 0;
    long rss_idle_kb = -1, rss_peak_kb = -1, threads = -1;
    std::string stopped;
};

void print_table(const Options& options, const std::string& bin, double load, const Figures& f) {
    std::printf("End-to-end benchmark: %s --mock\n", bin.c_str());
    std::printf("machine: %u cores, load average %.2f at start%s\n\n", std::thread::hardware_concurrency(), load,
                options.quick ? "; --quick: a check that the benchmark works, too short to judge figures" : "");
    auto row = [](const char* name, const std::string& value) { std::printf("  %-34s %12s\n", name, value.c_str()); };
    std::printf("throughput: %s chat events back to back\n", grouped(static_cast<double>(f.events)).c_str());
    row("events/s", grouped(f.events_per_s));
    row("program CPU ms per 1,000 events", grouped(f.cpu_ms_per_1k, 2));
    row("program CPU cores busy", grouped(f.cores_busy, 2));
    row("program ready but waiting for a CPU", grouped(f.cpu_wait_share * 100) + " %");
    row("benchmark CPU cores busy", grouped(f.bench_cores_busy, 2));
    std::printf("latency: %s events/s for %s s (%s events), send to last line\n", grouped(options.rate).c_str(),
                grouped(options.seconds, options.seconds == std::floor(options.seconds) ? 0 : 1).c_str(),
                grouped(static_cast<double>(f.latency_events)).c_str());
    row("p50 µs", grouped(f.p50_us));
    row("p99 µs", grouped(f.p99_us));
    row("max µs", grouped(f.max_us));
    row("program CPU ms per 1,000 events", grouped(f.latency_cpu_ms_per_1k, 2));
    std::printf("memory\n");
    row("RSS idle MB", grouped(static_cast<double>(f.rss_idle_kb) / 1024, 1));
    row("RSS peak MB", grouped(static_cast<double>(f.rss_peak_kb) / 1024, 1));
    row("threads (most seen)", grouped(static_cast<double>(f.threads)));
    std::printf("\nchecks: every line of %s events as expected and in order; program %s\n",
                grouped(static_cast<double>(WARM_UP_EVENTS + f.events + f.latency_events)).c_str(),
                f.stopped.c_str());
    if (f.max_send_lag_us > 1000)
        std::printf("note: the benchmark itself sent up to %s µs late during the latency phase (a busy machine)\n",
                    grouped(f.max_send_lag_us).c_str());
}

// The first number in the file is the average over one minute. It stays 0 when the file cannot be
// read.
double load_average() {
    double load = 0;
    std::istringstream(read_file("/proc/loadavg")) >> load;
    return load;
}

// Goes to stderr, so stdout carries just the table and can be redirected on its own.
void progress(const std::string& text) {
    std::fprintf(stderr, "end_to_end_bench: %s\n", text.c_str());
    std::fflush(stderr);
}

// Pairs, connects, idles: the program is ready for events when it returns.
void start_up(Sides& sides, Figures& figures, std::vector<char>& buffer) {
    auto check = [&] { sides.check(); };
    // One deadline for pairing, accepting and the first requests together, not 10 s for each.
    const auto deadline = Clock::now() + START_TIMEOUT;
    sides.touch_portal.pair(pairing_reply(sides.streamerbot.websocket_port(), sides.streamerbot.closed_port()),
                            deadline, check);
    sides.streamerbot.accept(deadline, check);
    sides.streamerbot.wait_for_requests(deadline, check);

    // Idle: whatever the program writes now (its connection state, the
    // action list) is read and kept apart from the events' lines.
    std::string setup;
    const auto idle_end = Clock::now() + IDLE;
    // The newline is part of the search, so a line that has only partly arrived does not count.
    auto has_action_list = [&] { return setup.find(ACTION_LIST_LINE + "\n") != std::string::npos; };
    // Runs for the full idle second even when the action list comes early, and up to 10 s longer
    // when it does not. A list that arrives after 0.2 s ends the loop at about 1 s; one that never
    // comes ends it at about 11 s.
    while (Clock::now() < idle_end || (!has_action_list() && Clock::now() < idle_end + START_TIMEOUT)) {
        const auto until = Clock::now() < idle_end ? idle_end : idle_end + START_TIMEOUT;
        // Arguments are evaluated before the call, so read() has filled the buffer by the time
        // append copies from it.
        setup.append(buffer.data(), sides.touch_portal.read(buffer.data(), buffer.size(), until));
        check();
    }
    if (!has_action_list())
        throw Failure("the program did not send the action list " + ACTION_LIST_LINE + " (received: " + setup + ")");
    if (setup.find(CONNECTED_LINE + "\n") == std::string::npos)
        throw Failure("the program did not report " + CONNECTED_LINE + " (received: " + setup + ")");
    // Read before the first event is sent, so this is the memory of a connected program that has
    // handled no chat.
    figures.rss_idle_kb = sides.program.status_figure("VmRSS");
    figures.threads = sides.program.status_figure("Threads");
}

// Events sent in one go from memory, their lines checked; nothing measured.
void warm_up(Sides& sides, const ChatEvents& events, std::vector<char>& buffer) {
    const EventFrames frames = build_frames(events, 'w', WARM_UP_EVENTS);
    OutputCheck check(events, 'w', WARM_UP_EVENTS, 0);
    const auto deadline = Clock::now() + WARM_UP_TIMEOUT;
    SendThread sender(
        [&](const std::atomic<bool>& abort) { return sides.streamerbot.send(frames.bytes, deadline, &abort); });
    receive_all(sides, check, buffer, deadline, false, sender, "warm-up");
    sender.finish();
}

void measure_throughput(Sides& sides, const ChatEvents& events, const Options& options, Figures& figures,
                        std::vector<char>& buffer) {
    const EventFrameFile frames = build_frame_file(events, 'a', options.events);
    OutputCheck check(events, 'a', options.events, WARM_UP_EVENTS);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeout));
    const double cpu_before = sides.program.cpu_seconds();
    const double wait_before = sides.program.cpu_wait_seconds();
    const double own_before = own_cpu_seconds();
    const auto first_send = Clock::now();
    SendThread sender([&](const std::atomic<bool>& abort) {
        return sides.streamerbot.send_file(frames.file.get(), frames.ends, deadline, abort);
    });
    const auto last_line = receive_all(sides, check, buffer, deadline, true, sender, "throughput");
    const double cpu_after = sides.program.cpu_seconds();
    const double wait_after = sides.program.cpu_wait_seconds();
    const double own_after = own_cpu_seconds();
    sender.finish();

    const double elapsed = seconds_between(first_send, last_line);
    figures.events = options.events;
    figures.events_per_s = static_cast<double>(options.events) / elapsed;
    figures.cpu_ms_per_1k = (cpu_after - cpu_before) * 1e6 / static_cast<double>(options.events);
    figures.cores_busy = (cpu_after - cpu_before) / elapsed;
    figures.cpu_wait_share = (wait_after - wait_before) / elapsed;
    figures.bench_cores_busy = (own_after - own_before) / elapsed;
    figures.threads = std::max(figures.threads, sides.program.status_figure("Threads"));
}

void measure_latency(Sides& sides, const ChatEvents& events, const Options& options, Figures& figures,
                     std::vector<char>& buffer) {
    const auto count = static_cast<std::size_t>(std::llround(options.rate * options.seconds));
    const EventFrames frames = build_frames(events, 'b', count);
    // After the warm-up's and the throughput's: this stream's chat total goes on.
    OutputCheck check(events, 'b', count, WARM_UP_EVENTS + options.events);
    std::vector<Clock::time_point> sent(count);
    std::vector<double> lag_us(count);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(options.seconds) + LATENCY_TIMEOUT_EXTRA);
    const double cpu_before = sides.program.cpu_seconds();
    SendThread sender([&](const std::atomic<bool>& abort) {
        // Wake-ups on time: the kernel may otherwise round sleeps up by 50 µs.
        ::prctl(PR_SET_TIMERSLACK, 1000UL);
        const auto start = Clock::now() + 20ms;
        for (std::size_t i = 0; i < count; ++i) {
            if (abort) return false;
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(static_cast<double>(i) / options.rate));
            const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch());
            timespec at{static_cast<time_t>(since_epoch.count() / 1000000000),
                        static_cast<long>(since_epoch.count() % 1000000000)};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            if (!sides.streamerbot.send(frames.frame(i), deadline, &abort, &sent[i])) return false;
            lag_us[i] = std::chrono::duration<double, std::micro>(sent[i] - due).count();
        }
        return true;
    });
    receive_all(sides, check, buffer, deadline, false, sender, "latency");
    const double cpu_after = sides.program.cpu_seconds();
    sender.finish();

    std::vector<double> latency_us(count);
    for (std::size_t i = 0; i < count; ++i)
        latency_us[i] = std::chrono::duration<double, std::micro>(check.arrivals()[i] - sent[i]).count();
    std::sort(latency_us.begin(), latency_us.end());
    figures.latency_events = count;
    figures.p50_us = percentile(latency_us, 50);
    figures.p99_us = percentile(latency_us, 99);
    figures.max_us = latency_us.back();
    figures.latency_cpu_ms_per_1k = (cpu_after - cpu_before) * 1e6 / static_cast<double>(count);
    figures.max_send_lag_us = *std::max_element(lag_us.begin(), lag_us.end());
    figures.threads = std::max(figures.threads, sides.program.status_figure("Threads"));
}

int run(const Options& options) {
    // Writing to a connection the program has closed then returns an error instead of killing the
    // benchmark, so the failure can still be reported with the program's console.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string bin = options.bin.empty() ? DZ_PROGRAM_PATH : options.bin;
    // The process id keeps the default logs of runs at the same time apart.
    const std::string log_path =
        options.log.empty() ? "/tmp/end_to_end_bench." + std::to_string(::getpid()) + ".log" : options.log;
    // Read before the program starts, so the benchmark's own work is not in it.
    const double load = load_average();
    Figures figures;
    // Declared outside the try so that the handler can stop the program and show its log. The two
    // peers are local to the try block and already gone by then.
    std::unique_ptr<ProgramProcess> program;
    try {
        std::string fixture = read_file(DZ_FIXTURES_DIR "/streamerbot/Twitch.ChatMessage.v3.json");
        while (!fixture.empty() && std::isspace(static_cast<unsigned char>(fixture.back()))) fixture.pop_back();
        if (fixture.empty()) throw Failure("cannot read " DZ_FIXTURES_DIR "/streamerbot/Twitch.ChatMessage.v3.json");
        const ChatEvents events(fixture);
        std::vector<char> buffer(1 << 20);

        // Both peers are made before the program is started, since it is the program that connects
        // to them.
        TouchPortalSide touch_portal;
        StreamerbotSide streamerbot;
        progress("starting " + bin + " --mock (console: " + log_path + ")");
        program = std::make_unique<ProgramProcess>(bin, log_path);
        Sides sides{*program, touch_portal, streamerbot};

        start_up(sides, figures, buffer);
        progress("paired and connected; warming up with " + grouped(WARM_UP_EVENTS) + " events");
        warm_up(sides, events, buffer);
        progress("throughput: building " + grouped(static_cast<double>(options.events)) + " events");
        measure_throughput(sides, events, options, figures, buffer);
        progress("latency: " + grouped(options.rate) + " events/s for " + grouped(options.seconds, 1) + " s");
        measure_latency(sides, events, options, figures, buffer);
        // The peak is read while the program still runs, because its status figures disappear with
        // the process.
        figures.rss_peak_kb = program->status_figure("VmHWM");
        figures.threads = std::max(figures.threads, program->status_figure("Threads"));

        streamerbot.close();
        figures.stopped = program->stop(STOP_GRACE);
    } catch (const Failure& failure) {
        // Stopped before the log is read, so the tail can include what the program wrote on its
        // way out.
        std::string stopped = program ? program->stop(STOP_GRACE) : "not started";
        std::fprintf(stderr, "end_to_end_bench: FAILED: %s\n", failure.what());
        if (program) {
            std::fprintf(stderr, "  program %s; last lines of its console (%s):\n%s", stopped.c_str(),
                         log_path.c_str(), log_tail(log_path, 15).c_str());
        }
        return 1;
    }
    print_table(options, bin, load, figures);
    // Only a log under the default name is removed, and only after success: a failed run has
    // returned above and keeps it for a look.
    if (options.log.empty()) ::unlink(log_path.c_str());
    return 0;
}

}  // namespace
}  // namespace dz::e2e

int main(int argc, char** argv) {
    const dz::e2e::ParsedOptions parsed = dz::e2e::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        // Without options there is nothing to run: the text goes to stdout when the status is 0
        // and to stderr otherwise, and the status becomes the exit code.
        std::fputs(parsed.text.c_str(), parsed.status == 0 ? stdout : stderr);
        return parsed.status;
    }
    return dz::e2e::run(*parsed.options);
}
