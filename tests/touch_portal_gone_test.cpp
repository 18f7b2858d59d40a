// The program itself when Touch Portal goes away without asking it to close:
// it says so, lets go of Streamer.bot and exits with status 0, instead of
// running on with nobody to serve.

#ifndef _WIN32

#include "fake_streamerbot/fake_streamerbot.hpp"
#include "fake_touch_portal/fake_touch_portal.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

using namespace std::chrono_literals;
using standin::FakeRecord;
using standin::FakeStreamerbot;
using standin::FakeTouchPortal;
using testing::Child;
using testing::ChildRun;

TEST(ProgramTouchPortalGone, APairedConnectionThatEndsEndsTheProgram) {
    FakeStreamerbot sb({});
    FakeTouchPortal::Options options;
    options.settings.websocket_port = std::to_string(sb.ws_port());
    options.settings.http_port = std::to_string(sb.http_port());
    FakeTouchPortal tp(options);
    Child child({}, {"DZ_TOUCH_PORTAL_PORT=" + std::to_string(tp.port())});
    if (!sb.wait_until([](const FakeRecord& r) { return r.texts_of(1).size() >= 2; }, 10s)) {
        child.signal(SIGKILL);
        const ChildRun early = child.finish();
        FAIL() << "the program never opened its Streamer.bot connection; it wrote:\n" << early.out << early.err;
    }

    tp.close_client();
    ASSERT_TRUE(child.wait_for_end(5s)) << "the program is still running";
    const ChildRun run = child.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with("[Vadu-SB]: Connection closed by server\n")) << run.out;
    EXPECT_EQ(run.out.find("Failed to update state"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Shutting down..."), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(sb.wait_until([](const FakeRecord& r) { return r.disconnects == 1; }, 5s));
}

}  // namespace
}  // namespace dz

#endif  // _WIN32
