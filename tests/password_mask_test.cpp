// The password never reaches the console: the verbose dumps of Touch Portal's
// setting values show it masked.

#include "touch_portal/password_mask.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

namespace dz {
namespace {

using testing::parse_or_fail;

TEST(PasswordMask, PairingReplyAndSettingsMessage) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        // The pairing reply: only the password's value changes.
        {R"json({"type":"info","status":"paired","settings":[{"Address":"127.0.0.1"},{"Reconnect Delay (seconds)":"10"},{"Streamer.bot Password":"hunter2"}]})json",
         R"json({"settings":[{"Address":"127.0.0.1"},{"Reconnect Delay (seconds)":"10"},{"Streamer.bot Password":"********"}],"status":"paired","type":"info"})json"},
        // A settings message, the password out of its place and not text.
        {R"({"type":"settings","values":[{"Streamer.bot Password":["hunter2"]},{"Address":"hunter2"}]})",
         R"({"type":"settings","values":[{"Streamer.bot Password":"********"},{"Address":"hunter2"}]})"},
        // An empty password is masked as well, and so is one in an odd place.
        {R"({"settings":[null,"x",{"Streamer.bot Password":""}],"values":{"a":[{"Streamer.bot Password":"hunter2"}]}})",
         R"({"settings":[null,"x",{"Streamer.bot Password":"********"}],"values":{"a":[{"Streamer.bot Password":"********"}]}})"},
        // Six settings: nothing to mask.
        {R"({"settings":[{"Address":"127.0.0.1"}]})", R"({"settings":[{"Address":"127.0.0.1"}]})"},
        {R"("hunter2")", R"("hunter2")"},
    };
    for (const auto& c : cases) {
        const json::value message = parse_or_fail(c.in);
        EXPECT_EQ(to_compact(hide_password(message)), c.out) << c.in;
    }
}

}  // namespace
}  // namespace dz
