// A Streamer.bot address whose name lookup never answers: opening the
// WebSocket costs no more than its connect bound and a press no more than the
// HTTP bound; each failure is logged and the link goes on.

#include "common/global_state.hpp"
#include "streamerbot_harness.hpp"
#include "streamerbot/connection/resolve.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"
#include "support/numbered.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::FAILED_LINE;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeRecord;
using standin::FakeStreamerbot;

// The name lookup of the test: `hangs(host, port)` lookups wait until the
// test ends (a name server that never answers); the others find 127.0.0.1.
class HangingLookups {
public:
    explicit HangingLookups(std::function<bool(const std::string&, const std::string&)> hangs) {
        set_name_lookup([hangs = std::move(hangs), released = released_](const std::string& host, const std::string& port) {
            if (hangs(host, port)) released.wait();
            return system_name_lookup("127.0.0.1", port);
        });
    }
    ~HangingLookups() {
        set_name_lookup(nullptr);
        release_.set_value();  // the abandoned lookups end; their results are dropped
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

TEST(StreamerbotLinkNameLookup, HungLookupCostsTheOpeningNoMoreThanItsBound) {
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"A"});
    FakeStreamerbot sb(options);
    HangingLookups lookups([](const std::string& host, const std::string&) { return host == "sb.example"; });
    LinkTiming timing;
    timing.countdown_step = 20ms;
    timing.connect_timeout = 300ms;
    timing.http_timeout = 2s;
    PluginSettings settings = settings_for(sb.ws_port(), sb.http_port(), 1);
    settings.address = "sb.example";

    LinkRun run(settings, timing);
    // Three attempts, each given up at its bound, one after the other.
    const std::string timed_out = FAILED_LINE + "[Vadu-SB]: timed out looking up sb.example\n";
    ASSERT_TRUE(run.console.wait_for(timed_out, 3, 10s)) << run.console.raw();
    EXPECT_EQ(sb.record().connections, 0);

    // The link goes on: an address it can reach is used at the next attempt.
    settings.address = "127.0.0.1";
    set_settings(settings);
    run.notify_settings();
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }));
    // The state is put before the requests go out, but reaches the outbox's reader on its own time.
    EXPECT_TRUE(run.wait_outbox([](const std::vector<json::value>& messages) {
        std::string_view last;
        for (const json::value& m : messages)
            if (string_or(member(m, "id"), "") == "didedudozev_connected") last = string_or(member(m, "value"), "");
        return last == "Connected";
    }));
}

TEST(StreamerbotLinkNameLookup, HungLookupCostsAPressNoMoreThanTheHttpBound) {
    FakeStreamerbot::Options options;
    FakeStreamerbot sb(options);
    const std::string http_port = std::to_string(sb.http_port());
    // The HTTP server's lookup never answers; the WebSocket's does, but
    // nothing listens there, so presses go over HTTP.
    HangingLookups lookups([http_port](const std::string& host, const std::string& port) {
        return host == "sb.example" && port == http_port;
    });
    LinkTiming timing;
    timing.countdown_step = 20ms;
    timing.connect_timeout = 2s;
    timing.http_timeout = 300ms;
    PluginSettings settings = settings_for(sbtest::unused_port(), sb.http_port(), 1);
    settings.address = "sb.example";
    LinkRun run(settings, timing);

    const std::string failed = "[Vadu-SB]: Failed to trigger action: timed out looking up sb.example\n";
    for (int n = 1; n <= 2; ++n) {
        run.press(testing::numbered_press(n));
        ASSERT_TRUE(run.console.wait_for(failed, n, 10s)) << run.console.raw();
    }
    EXPECT_TRUE(sb.record().http.empty());
}

}  // namespace
}  // namespace dz
