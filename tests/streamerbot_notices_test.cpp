// When the link tells the streamer something, walked without a network: the
// WebSocket notice after failures in a row, the authentication seam, and what
// the texts name.

#include "streamerbot/link/notices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

// Connection settings the tests share. Their address, WebSocket port and endpoint come back as
// literal text in the expected notices below, so a value changed here needs the same change there.
// The press notices do not read the HTTP port from here: those cases put their own copy in the
// outcome they pass.
PluginSettings tried() {
    PluginSettings s;
    s.address = "192.168.1.20";
    s.websocket_port = "8081";
    s.websocket_endpoint = "/sb";
    s.http_port = "7475";
    return s;
}

// A message as the JSON Touch Portal reads.
json::value as_json(const TouchPortalMessage& message) { return parse_json(to_compact(message)).value; }

// Reduces a possible notice to one comparable word: "none" when nothing was said, "?" when a
// message came without a usable "notificationId". Keeping the two apart stops a malformed notice
// from passing as silence. The text is copied out while the parsed temporary is still alive.
std::string id_of(const std::optional<TouchPortalMessage>& notice) {
    return notice ? std::string(string_or(member(as_json(*notice), "notificationId"), "?")) : "none";
}

TEST(LinkNotices, UnreachableAfterThreeFailuresInARowThenNotUntilAConnection) {
    // 'f' a failed attempt (the notice it brings, if any), 'o' an opened connection.
    struct Case {
        std::string events;
        // One entry for each 'f' in `events`. An 'o' adds none, so "ffofff" has six events but
        // five entries.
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
        // A fresh object for each case, because the count of failures in a row lives in it. In
        // "ffofff" two failures are counted, the opened connection starts the count over, and the
        // notice comes with the third failure after it, which is the fifth entry.
        LinkNotices notices;
        std::vector<std::string> seen;
        for (char e : c.events) {
            if (e == 'o') notices.opened();
            else seen.push_back(id_of(notices.attempt_failed(tried(), "Connection refused")));
        }
        EXPECT_EQ(seen, c.notices) << c.events;
    }
}

// The streamer can ask for an attempt at once from the notice itself; Touch
// Portal names the option clicked (the Touch Portal link reads it).
TEST(LinkNotices, UnreachableNoticeOffersTryAgainNow) {
    const json::value notice = as_json(websocket_unreachable_notice(tried(), "Connection refused", 3));
    // The whole array is compared as text, which fixes the order and number of the options as well
    // as their ids and titles.
    EXPECT_EQ(to_compact(member(notice, "options")),
              R"([{"id":"try_again","title":"Try again now"},{"id":"ok","title":"OK"}])");
}

// What has been said is remembered for each kind by itself: telling of the missing password does
// not silence the rejection that follows, while a second problem of the same kind brings nothing.
TEST(LinkNotices, AuthenticationTroubleOncePerKindUntilAuthenticated) {
    using Kind = AuthenticationProblem::Kind;
    const AuthenticationProblem rejected{Kind::refused, "bad"};
    const AuthenticationProblem missing{Kind::password_missing, ""};
    const AuthenticationProblem late{Kind::no_answer, "Streamer.Bot did not answer in time"};
    LinkNotices notices;
    EXPECT_EQ(id_of(notices.authentication_failed(missing, tried())), NOTICE_PASSWORD_MISSING);
    EXPECT_EQ(id_of(notices.authentication_failed(missing, tried())), "none");
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried())), NOTICE_PASSWORD_REJECTED);
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried())), "none");
    EXPECT_EQ(id_of(notices.authentication_failed(late, tried())), NOTICE_AUTHENTICATION_NO_ANSWER);
    notices.opened();  // a connection is not yet an accepted client
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried())), "none");
    // Being accepted clears the memory for more than the latest kind: the rejection, silent a
    // moment ago, and the missing answer, told earlier, are both told again.
    notices.authenticated();
    EXPECT_EQ(id_of(notices.authentication_failed(rejected, tried())), NOTICE_PASSWORD_REJECTED);
    EXPECT_EQ(id_of(notices.authentication_failed(late, tried())), NOTICE_AUTHENTICATION_NO_ANSWER);
}

// Each kind of authentication problem has its own notification: only a
// refusal says the password is wrong.
TEST(LinkNotices, EachAuthenticationProblemSaysWhatHappened) {
    using Kind = AuthenticationProblem::Kind;
    struct Case {
        Kind kind;
        const char* reason;
        std::string_view id;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {Kind::password_missing, "", NOTICE_PASSWORD_MISSING, {"\"Streamer.bot Password\" setting is empty"}},
        {Kind::refused, "Streamer.Bot answered \"Authentication failed\"",
         NOTICE_PASSWORD_REJECTED,
         {"did not accept the plug-in's password (Streamer.Bot answered \"Authentication failed\")"}},
        {Kind::no_answer, "Streamer.Bot did not answer in time",
         NOTICE_AUTHENTICATION_NO_ANSWER,
         {"did not answer the plug-in's authentication in time (Streamer.Bot did not answer in time)",
          "keeps trying"}},
        {Kind::connection_failed, "Streamer.Bot closed the connection",
         NOTICE_AUTHENTICATION_CONNECTION,
         {"ended while the plug-in was authenticating (Streamer.Bot closed the connection)", "keeps trying"}},
        {Kind::no_challenge, "Streamer.Bot asks for it but sent no challenge in time",
         NOTICE_AUTHENTICATION_NO_CHALLENGE,
         {"sent no challenge to answer", "keeps trying"}},
        {Kind::cannot_compute, "could not compute the authentication value",
         NOTICE_AUTHENTICATION_FAILED,
         {"could not compute its answer", "(could not compute the authentication value)"}},
    };
    for (const Case& c : cases) {
        const AuthenticationProblem problem{c.kind, c.reason};
        // A new LinkNotices for each case keeps the once-per-kind rule out of the way, so a
        // problem brings its notice whatever the cases before it reported.
        const std::optional<TouchPortalMessage> failed = LinkNotices().authentication_failed(problem, tried());
        EXPECT_EQ(id_of(failed), c.id);
        const json::value notice = as_json(*failed);
        const std::string msg(string_or(member(notice, "msg"), ""));
        // The port named is the WebSocket one from tried(), since authentication happens on that
        // connection and not over HTTP.
        EXPECT_NE(msg.find("192.168.1.20, port 8081"), std::string::npos) << msg;
        for (const std::string& text : c.named) EXPECT_NE(msg.find(text), std::string::npos) << text << "\n" << msg;
        const bool blames_password = msg.find("did not accept the plug-in's password") != std::string::npos;
        // Checked in both directions: the refusal must carry this sentence and the other five
        // kinds must not, so that a slow or closed connection does not send the streamer off to
        // change a correct password.
        EXPECT_EQ(blames_password, c.kind == Kind::refused) << msg;
    }
}

TEST(LinkNotices, TextsNameWhatWasTriedAndWhatToTurnOn) {
    struct Case {
        json::value notice;
        std::vector<std::string> named;
    };
    // The reason goes in parentheses. In the first case "No connection could be made." loses its
    // full stop there; in the last the reason is empty, so the parentheses are left out and the
    // sentence ends right after "password".
    const Case cases[] = {
        {as_json(press_failed_notice({PressResult::no_server, "No connection could be made.", "192.168.1.20", "7475"})),
         {"192.168.1.20, port 7475", "(No connection could be made)", "Servers/Clients → HTTP Server"}},
        {as_json(press_failed_notice({PressResult::no_answer, "timed out: no complete reply within 10 seconds",
                                      "192.168.1.20", "7475"})),
         {"192.168.1.20, port 7475", "within 10 seconds", "Servers/Clients → HTTP Server"}},
        {as_json(press_failed_notice({PressResult::refused, "HTTP 404 Not Found", "192.168.1.20", "7475"})),
         {"192.168.1.20, port 7475", "HTTP 404 Not Found", "Servers/Clients → HTTP Server"}},
        {as_json(*LinkNotices().authentication_failed({AuthenticationProblem::Kind::refused, ""}, tried())),
         {"192.168.1.20, port 8081 did not accept the plug-in's password. ", "\"Streamer.bot Password\""}},
    };
    for (const auto& c : cases) {
        const std::string msg(string_or(member(c.notice, "msg"), ""));
        for (const std::string& text : c.named) EXPECT_NE(msg.find(text), std::string::npos) << text << "\n" << msg;
        EXPECT_FALSE(string_or(member(c.notice, "title"), "").empty()) << msg;
    }
    // Two failures only bring the count to two, and their results are not needed. The third
    // returns the notice, which is why it can be dereferenced, and its text must quote "timed
    // out", the reason of the latest attempt, with the count of three.
    LinkNotices notices;
    notices.attempt_failed(tried(), "x");
    notices.attempt_failed(tried(), "x");
    const std::string ws(string_or(member(as_json(*notices.attempt_failed(tried(), "timed out")), "msg"), ""));
    for (const char* text : {"3 attempts in a row", "192.168.1.20, port 8081, endpoint /sb", "(timed out)",
                             "Servers/Clients → WebSocket Server"})
        EXPECT_NE(ws.find(text), std::string::npos) << text << "\n" << ws;
}

}  // namespace
}  // namespace dz
