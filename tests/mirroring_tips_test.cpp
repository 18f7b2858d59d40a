// YouTube chat, StreamElements tips and Streamlabs donations.

#include "mirroring/mirror_event.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;
using mirroring_test::LogCapture;
using mirroring_test::Updates;
using mirroring_test::updates_of;

struct TipCase {
    const char* source;
    const char* data;  // JSON text of the "data" member
    const char* line;
    const char* donor;
    const char* amount;
};

TEST(MirroringTips, DonationFieldsAreTheirJsonText) {
    const TipCase cases[] = {
        {"StreamElements", R"({"username":"Bob","amount":5,"currency":"USD"})",
         R"("Bob" donated 5 "USD" [StreamElements])", R"("Bob")", R"(5 "USD")"},
        {"StreamElements", R"({"username":"Bob","amount":12.5,"currency":"USD"})",
         R"("Bob" donated 12.5 "USD" [StreamElements])", R"("Bob")", R"(12.5 "USD")"},
        {"StreamElements", R"({"username":"Bob","amount":12.0,"currency":"USD"})",
         R"("Bob" donated 12.0 "USD" [StreamElements])", R"("Bob")", R"(12.0 "USD")"},
        {"StreamElements", R"({"username":"Bob","amount":"12","currency":"USD"})",
         R"("Bob" donated "12" "USD" [StreamElements])", R"("Bob")", R"("12" "USD")"},
        {"StreamElements", R"({"username":"Bob","amount":0.30000000000000004,"currency":"USD"})",
         R"("Bob" donated 0.30000000000000004 "USD" [StreamElements])", R"("Bob")", R"(0.30000000000000004 "USD")"},
        {"StreamElements", R"({"username":"Bob","amount":5})", R"("Bob" donated 5 null [StreamElements])",
         R"("Bob")", "5 null"},
        {"StreamElements", R"({})", "null donated null null [StreamElements]", "null", "null null"},
        {"StreamElements", R"(null)", "null donated null null [StreamElements]", "null", "null null"},
        {"StreamElements", R"({"username":"Bo\"b\\","amount":1,"currency":"€"})",
         R"("Bo\"b\\" donated 1 "€" [StreamElements])", R"("Bo\"b\\")", R"(1 "€")"},
        {"StreamElements", R"({"username":"Zoë ✅","amount":{"value":3,"cents":false},"currency":["EUR"]})",
         R"("Zoë ✅" donated {"cents":false,"value":3} ["EUR"] [StreamElements])", R"("Zoë ✅")",
         R"({"cents":false,"value":3} ["EUR"])"},
        {"Streamlabs", R"({"from":"MapleMeteor","amount":12.5,"currency":"EUR"})",
         R"("MapleMeteor" donated 12.5 "EUR")", R"("MapleMeteor")", R"(12.5 "EUR")"},
        {"Streamlabs", R"({"username":"MapleMeteor","amount":3,"currency":"EUR"})", R"(null donated 3 "EUR")", "null",
         R"(3 "EUR")"},
        {"Streamlabs", R"({"from":7,"amount":true,"currency":null})", "7 donated true null", "7", "true null"},
    };
    for (const TipCase& c : cases) {
        std::string text = std::string(R"({"event":{"source":")") + c.source + R"(","type":"Tip"},"data":)" + c.data + "}";
        LogCapture log;
        Updates updates = updates_of(mirror_event(event_from(text), {"bob"}));  // tips ignore nobody
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << text;
        EXPECT_EQ(updates, (Updates{{"donation_user", c.donor}, {"donation_amount", c.amount}})) << text;
    }
}

TEST(MirroringTips, YouTubeChat) {
    struct Case { const char* data; std::vector<std::string> ignored; Updates updates; };
    const Case cases[] = {
        {R"({"user":{"name":"Harbor Lantern"},"message":"hello"})", {},
         {{"youtube_last_chat_user", "Harbor Lantern"}, {"youtube_last_chat_msg", "hello"}}},
        {R"({"user":{"name":"Harbor Lantern"},"message":{"text":"hello"}})", {},
         {{"youtube_last_chat_user", "Harbor Lantern"}, {"youtube_last_chat_msg", ""}}},
        {R"({"message":"hello"})", {}, {{"youtube_last_chat_user", "HUH?!"}, {"youtube_last_chat_msg", "hello"}}},
        {R"({"user":{"name":"Harbor Lantern"},"message":"hello"})", {"harbor lantern"}, {}},
        {R"({"user":{"name":"HARBOR LANTERN"},"message":"hello"})", {"bob", "harbor lantern"}, {}},
        {R"({"user":{"name":"Harbor Lantern2"},"message":"hello"})", {"harbor lantern"},
         {{"youtube_last_chat_user", "Harbor Lantern2"}, {"youtube_last_chat_msg", "hello"}}},
        {R"({"message":"hello"})", {"huh?!"}, {}},
    };
    for (const Case& c : cases) {
        std::string text = std::string(R"({"event":{"source":"YouTube","type":"Message"},"data":)") + c.data + "}";
        LogCapture log;
        Updates updates = updates_of(mirror_event(event_from(text), c.ignored));
        EXPECT_EQ(updates, c.updates) << text;
        EXPECT_TRUE(log.lines().empty()) << text;
    }
}

}  // namespace
}  // namespace dz
