// When the link tells the streamer something, walked without a network: the
// WebSocket notice after failures in a row, the authentication seam, and what
// the texts name.

#include "streamerbot/link/link_notices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

PluginSettings tried() {
    PluginSettings s;
    s.address = "192.168.1.20";
    s.websocket_port = "8081";
    s.websocket_endpoint = "/sb";
    s.http_port = "7475";
    return s;
}

std::string id_of(const std::optional<json::value>& notice) {
    return notice ? std::string(string_or(member(*notice, "notificationId"), "?")) : "none";
}

TEST(LinkNotices, UnreachableAfterThreeFailuresInARowThenNotUntilAConnection) {
    // 'f' a failed attempt (the notice it brings, if any), 'o' an opened connection.
    struct Case {
        std::string events;
        std::vector<std::string> notices;
    };
    const std::string U(NOTICE_WEBSOCKET_UNREACHABLE);
    const Case cases[] = {
        {"ff", {"none", "none"}},
        {"fffff", {"none", "none", U, "none", "none"}},
        {"ffofff", {"none", "none", "none", "none", U}},
        {"fffofff", {"none", "none", U, "none", "none", U}},
    };
    for (const auto& c : cases) {
        LinkNotices notices;
        std::vector<std::string> seen;
        for (char e : c.events) {
            if (e == 'o') notices.opened();
            else seen.push_back(id_of(notices.attempt_failed(tried(), "Connection refused")));
        }
        EXPECT_EQ(seen, c.notices) << c.events;
    }
}

TEST(LinkNotices, AuthenticationTroubleOncePerKindUntilAuthenticated) {
    const auto rejected = AuthenticationTrouble::rejected;
    const auto missing = AuthenticationTrouble::password_missing;
    LinkNotices notices;
    EXPECT_EQ(id_of(notices.authentication_failed(missing, tried(), "")), NOTICE_PASSWORD_MISSING);
    EXPECT_EQ(id_of(notices.authentication_failed(missing, tried(), "")), "none");
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried(), "bad")), NOTICE_PASSWORD_REJECTED);
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried(), "bad")), "none");
    notices.opened();  // a connection is not yet an accepted client
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried(), "bad")), "none");
    notices.authenticated();
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried(), "bad")), NOTICE_PASSWORD_REJECTED);
}

TEST(LinkNotices, TextsNameWhatWasTriedAndWhatToTurnOn) {
    struct Case {
        json::value notice;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {press_failed_notice({PressResult::no_server, "No connection could be made.", "192.168.1.20", "7475"}),
         {"192.168.1.20, port 7475", "(No connection could be made)", "Servers/Clients → HTTP Server"}},
        {press_failed_notice({PressResult::no_answer, "timed out: no complete reply within 10 seconds",
                              "192.168.1.20", "7475"}),
         {"192.168.1.20, port 7475", "within 10 seconds", "Servers/Clients → HTTP Server"}},
        {press_failed_notice({PressResult::refused, "HTTP 404 Not Found", "192.168.1.20", "7475"}),
         {"192.168.1.20, port 7475", "HTTP 404 Not Found", "Servers/Clients → HTTP Server"}},
        {*LinkNotices().authentication_failed(AuthenticationTrouble::rejected, tried(), ""),
         {"192.168.1.20, port 8081 did not accept the plug-in's password. ", "\"Streamer.bot Password\""}},
        {*LinkNotices().authentication_failed(AuthenticationTrouble::password_missing, tried(), ""),
         {"192.168.1.20, port 8081", "\"Streamer.bot Password\" setting is empty"}},
    };
    for (const auto& c : cases) {
        const std::string msg(string_or(member(c.notice, "msg"), ""));
        for (const std::string& text : c.named) EXPECT_NE(msg.find(text), std::string::npos) << text << "\n" << msg;
        EXPECT_FALSE(string_or(member(c.notice, "title"), "").empty()) << msg;
    }
    LinkNotices notices;
    notices.attempt_failed(tried(), "x");
    notices.attempt_failed(tried(), "x");
    const std::string ws(string_or(member(*notices.attempt_failed(tried(), "timed out"), "msg"), ""));
    for (const char* text : {"3 attempts in a row", "192.168.1.20, port 8081, endpoint /sb", "(timed out)",
                             "Servers/Clients → WebSocket Server"})
        EXPECT_NE(ws.find(text), std::string::npos) << text << "\n" << ws;
}

}  // namespace
}  // namespace dz
