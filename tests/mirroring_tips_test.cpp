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

// One tip and its three visible results: the console line and the two donation states. The line is
// written out in full because its ending depends on the source: StreamElements adds its name in
// brackets, Streamlabs adds nothing.
struct TipCase {
    const char* source;
    const char* data;  // JSON text of the "data" member
    const char* line;
    const char* donor;
    const char* amount;
};

// The donor as a name, the amount and the currency each as sent (a number in
// the program's number form, a text as it is), joined by a blank when both are there.
TEST(MirroringTips, DonorAmountAndCurrencyAsShownToTheStreamer) {
    // The donor is "username" for StreamElements but "from" for Streamlabs, so a Streamlabs tip
    // with only a "username" gives "HUH?!". An amount that is an object counts as absent and
    // leaves "EUR" alone, while an empty text counts as present and gives " EUR" with the joining
    // blank. Without amount and currency the state is sent as an empty text.
    const TipCase cases[] = {
        {"StreamElements", R"({"username":"Bob","amount":5,"currency":"USD"})", "Bob donated 5 USD [StreamElements]",
         "Bob", "5 USD"},
        {"StreamElements", R"({"username":"Bob","amount":12.0,"currency":"USD"})",
         "Bob donated 12.0 USD [StreamElements]", "Bob", "12.0 USD"},
        {"StreamElements", R"({"username":"Bob","amount":0.30000000000000004,"currency":"USD"})",
         "Bob donated 0.30000000000000004 USD [StreamElements]", "Bob", "0.30000000000000004 USD"},
        {"StreamElements", R"({"username":"Bob","amount":"12,50","currency":"€"})",
         "Bob donated 12,50 € [StreamElements]", "Bob", "12,50 €"},
        {"StreamElements", R"({"username":"Bob","amount":5})", "Bob donated 5 [StreamElements]", "Bob", "5"},
        {"StreamElements", R"({"username":"Bob","amount":5,"currency":null})", "Bob donated 5 [StreamElements]",
         "Bob", "5"},
        {"StreamElements", R"({"username":"Bob","amount":{"value":3},"currency":"EUR"})",
         "Bob donated EUR [StreamElements]", "Bob", "EUR"},
        {"StreamElements", R"({"username":"Bob","amount":"","currency":"EUR"})", "Bob donated  EUR [StreamElements]",
         "Bob", " EUR"},  // an empty text is there all the same
        {"StreamElements", R"({"username":"Bo\"b\\ Zoë","amount":1,"currency":"EUR"})",
         R"(Bo"b\ Zoë donated 1 EUR [StreamElements])", R"(Bo"b\ Zoë)", "1 EUR"},
        {"StreamElements", R"({})", "HUH?! donated  [StreamElements]", "HUH?!", ""},
        {"StreamElements", R"(null)", "HUH?! donated  [StreamElements]", "HUH?!", ""},
        {"Streamlabs", R"({"from":"MapleMeteor","amount":12.5,"currency":"EUR"})", "MapleMeteor donated 12.5 EUR",
         "MapleMeteor", "12.5 EUR"},
        {"Streamlabs", R"({"username":"MapleMeteor","amount":3,"currency":"EUR"})", "HUH?! donated 3 EUR", "HUH?!",
         "3 EUR"},
        {"Streamlabs", R"({"from":7,"amount":true,"currency":["EUR"]})", "HUH?! donated ", "HUH?!", ""},
    };
    for (const TipCase& c : cases) {
        // The data is placed in the event as raw JSON, so the "null" row makes a real null member.
        // Source must be plain text, as it is not escaped.
        std::string text = std::string(R"({"event":{"source":")") + c.source + R"(","type":"Tip"},"data":)" + c.data + "}";
        LogCapture log;
        // "bob" is on the list on purpose: the rows from "Bob" would come back empty if the
        // ignored-user test were applied to tips.
        Updates updates = updates_of(mirror_event(event_from(text), {"bob"}));  // tips ignore nobody
        // Exactly one console line per tip, compared whole, blanks included.
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << text;
        // Both sources write the same two states, the user first, so these hold the latest tip
        // whichever service sent it.
        EXPECT_EQ(updates, (Updates{{"donation_user", c.donor}, {"donation_amount", c.amount}})) << text;
    }
}

TEST(MirroringTips, YouTubeChat) {
    // Each row brings its own ignored list. Empty updates mean that the message was dropped.
    struct Case { const char* data; std::vector<std::string> ignored; Updates updates; };
    // A message that is an object still updates both states, with an empty text. A chat without a
    // user reads as "HUH?!" and is kept, unless "huh?!" is on the list, as in the last row.
    // "Harbor Lantern2" passes because an entry has to match the whole name.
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
        // YouTube chat, kept or dropped, writes nothing to the console.
        EXPECT_TRUE(log.lines().empty()) << text;
    }
}

}  // namespace
}  // namespace dz
