#pragma once
// Runs the Streamer.bot link in-process for a test: its own io_context on one
// thread (like the program's runtime), the two queues, and a capture of
// everything written to the console.

#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "common/json.hpp"
#include "common/plugin_settings.hpp"
#include "common/queues/queues.hpp"
#include "streamerbot/link/streamerbot_link.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dz::sbtest {

using namespace std::chrono_literals;

// Everything the program writes to the console, byte for byte.
using ConsoleCapture = testing::LogCapture;
using testing::occurrences;

// The console line of every failed connection attempt.
inline const std::string FAILED_LINE = "[Vadu-SB]: Failed to connect to Streamer.Bot ⚠️\n";

// Settings that point both servers at a stand-in's ports on 127.0.0.1.
PluginSettings settings_for(std::uint16_t ws_port, std::uint16_t http_port, std::uint64_t delay_seconds = 0);

// What every connection sends first, in order: the subscription, the actions
// request, the first fetch of the globals (persisted, then temporary) and the
// broadcaster request.
std::vector<std::string> opening_requests();

// The link's timing for tests: 20 ms countdown steps, 2 s bounds on opening
// a connection and on a press over HTTP; the rest as in the program.
LinkTiming quick_timing();

// What the link told Touch Portal about presses, in order: "state <value>"
// for each last-press state, "notice <id>" for each notification about a press.
std::vector<std::string> press_feedback(const std::vector<json::value>& messages);

// How many presses the link has shown the outcome of: the last-press states.
std::size_t presses_ended(const std::vector<json::value>& messages);

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
std::uint16_t unused_port();

using testing::read_fixture;
inline std::string fixture(const std::string& relative_path) { return read_fixture(relative_path); }

class LinkRun {
public:
    // Stores `settings` and `verbose` in the shared state, then starts the link.
    LinkRun(const PluginSettings& settings, LinkTiming timing, bool verbose = false);
    ~LinkRun();
    LinkRun(const LinkRun&) = delete;
    LinkRun& operator=(const LinkRun&) = delete;

    ConsoleCapture console;  // first: it outlives the threads that write to it
    std::shared_ptr<EnvelopeQueue> envelopes;

    // Every message the link put on the Touch Portal outbox, in order.
    std::vector<json::value> outbox() const;
    // The values of the "didedudozev_connected" updates, in order.
    std::vector<std::string> connection_states() const;
    bool wait_outbox(const std::function<bool(const std::vector<json::value>&)>& done,
                     std::chrono::milliseconds timeout = 5s) const;
    bool wait_states(std::size_t count, std::chrono::milliseconds timeout = 5s) const;

    // Touch Portal stops taking what the link puts on the outbox, and takes it again.
    void stop_taking();
    void resume_taking();
    // True once the outbox is full (nothing taken from it), within `timeout`.
    bool wait_outbox_full(std::chrono::milliseconds timeout = 5s) const;

    // Closes the outbox's receiving side: the link's next put fails.
    void close_outbox();
    // Closes the envelope queue as the Touch Portal link does when it ends.
    void close_envelopes();
    // Queues NewSettings with the stored settings, as the Touch Portal link does.
    void notify_settings();
    // True once the link's task has ended.
    bool wait_finished(std::chrono::milliseconds timeout = 5s) const;

    // Reads a Touch Portal action message as the Touch Portal link does and
    // queues the envelope it becomes (if any; its lines are written otherwise).
    void press(const json::value& touch_portal_message);
    void press(const std::string& touch_portal_message_text);
    // Queues the presses, then closes the queue, in one turn of the link's
    // loop: as the Touch Portal link does on "closePlugin" after a burst.
    void press_and_close(const std::vector<json::value>& touch_portal_messages);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dz::sbtest
