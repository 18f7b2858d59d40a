/*
 * Checks how the settings array of a Touch Portal message becomes a PluginSettings, where an entry
 * counts only if the expected name stands at the expected position. The table tests place one
 * value at a chosen position through settings_with, parse the whole message and look at the one
 * field that position feeds. The last two tests parse whole messages instead, with entries
 * misplaced, absent or null, and a pairing reply without and then with a password. Unusable input
 * raises no error: it falls back to "null" for text, 10 for the delay and an empty password.
 */
#include "touch_portal/settings_parse.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace dz {
namespace {

// The position is an index into SETTING_NAMES. The other entries get "x", so the names are
// complete and in order and only the tested value varies; a position past the end would place the
// value nowhere.
json::value settings_with(std::size_t position, json::value value) {
    json::array settings;
    for (std::size_t i = 0; i < SETTING_NAMES.size(); ++i) {
        json::object entry;
        entry[SETTING_NAMES[i]] = i == position ? value : json::value("x");
        settings.push_back(std::move(entry));
    }
    return json::object{{"settings", std::move(settings)}};
}

TEST(SettingsParse, TextForm) {
    struct Case { json::value in; std::string out; };
    // The results equal the compact JSON with its quote characters removed: a"b is written "a\"b"
    // and ends as a\b, and [1,"x"] ends as [1,x].
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {8080, "8080"},
        {"/", "/"},
        {"a\\b", "a\\\\b"},    // one backslash comes out doubled
        {"a\"b", "a\\b"},      // the quote goes, the backslash of its escape stays
        {nullptr, "null"},
        {true, "true"},
        {json::array{1, "x"}, "[1,x]"},
        {"Ünïcode ✅", "Ünïcode ✅"},
        {"  spaced  ", "  spaced  "},  // nothing is trimmed
    };
    for (const auto& c : cases) {
        PluginSettings s = parse_plugin_settings(settings_with(0, c.in));
        EXPECT_EQ(s.address, c.out) << to_compact(c.in);
    }
}

TEST(SettingsParse, ListForm) {
    struct Case { json::value in; std::vector<std::string> out; };
    // The text is split at commas, then each part is trimmed and lower-cased. Empty parts stay, so
    // "a,,B," gives four entries. Trimming and lower-casing reach beyond ASCII: U+3000 and U+00A0
    // go, and Ä becomes ä.
    const Case cases[] = {
        {"", {""}},
        {" BotOne, BotTwo ", {"botone", "bottwo"}},
        {"a,,B,", {"a", "", "b", ""}},
        {"StreamElements,NightBot", {"streamelements", "nightbot"}},
        {"ÄNNE,\u3000Zoë\u00A0", {"änne", "zoë"}},
        {nullptr, {"null"}},
    };
    for (const auto& c : cases) {
        PluginSettings s = parse_plugin_settings(settings_with(4, c.in));
        EXPECT_EQ(s.ignored_chat_users, c.out) << to_compact(c.in);
    }
}

TEST(SettingsParse, ReconnectDelay) {
    struct Case { json::value in; std::uint64_t out; };
    // Accepted is text made of at most one plus sign and then digits whose value fits 64 unsigned
    // bits; the rest gives 10. The largest such value is kept, one more overflows to 10. The JSON
    // number 5 gives 10 too, although the address accepts the number 8080.
    const Case cases[] = {
        {"5", 5}, {"+5", 5}, {"0", 0}, {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {" 5", 10}, {"5 ", 10}, {"-5", 10}, {"5.0", 10}, {"five", 10}, {"", 10}, {"+", 10}, {"++5", 10},
        {"18446744073709551616", 10}, {5, 10}, {nullptr, 10},
    };
    for (const auto& c : cases) {
        PluginSettings s = parse_plugin_settings(settings_with(5, c.in));
        EXPECT_EQ(s.reconnect_delay_seconds, c.out) << to_compact(c.in);
    }
}

TEST(SettingsParse, Password) {
    struct Case { json::value in; std::string out; };
    const Case cases[] = {
        {"pa$$ w0rd ", "pa$$ w0rd "},  // nothing trimmed
        {"", ""},
        {"say \"hi\"", "say \\hi\\"},  // text form: quotes go, their backslashes stay
        {1234, "1234"},
        {nullptr, ""},            // not "null": no password
    };
    for (const auto& c : cases) {
        PluginSettings s = parse_plugin_settings(settings_with(PASSWORD_SETTING, c.in));
        EXPECT_EQ(s.password, c.out) << to_compact(c.in);
    }
}

TEST(SettingsParse, PositionsAndMissingEntries) {
    // Entries out of order are not found where expected; a short array has no delay.
    auto misplaced = parse_json(R"({"settings":[{"Websocket Port":"8080"},{"Address":"1.2.3.4"}]})");
    PluginSettings s = parse_plugin_settings(misplaced.value);
    EXPECT_EQ(s.address, "null");
    EXPECT_EQ(s.websocket_port, "null");
    // A missing entry passes through the text form first, so the list holds one user called "null"
    // and is not empty.
    EXPECT_EQ(s.ignored_chat_users, std::vector<std::string>{"null"});
    EXPECT_EQ(s.reconnect_delay_seconds, 10u);
    EXPECT_EQ(s.password, "");

    // The password one place early is not read as the password.
    auto early = parse_json(R"({"settings":[{},{},{},{},{},{"Streamer.bot Password":"secret"},{}]})");
    // The password belongs at index 6, behind the six older settings; here it stands at 5 and
    // index 6 is an empty object.
    EXPECT_EQ(parse_plugin_settings(early.value).password, "");

    PluginSettings none = parse_plugin_settings(json::object{{"settings", nullptr}});
    EXPECT_EQ(none.address, "null");
    EXPECT_EQ(none.http_port, "null");
}

TEST(SettingsParse, RealPairingReply) {
    // Touch Portal as it answers with an older declaration: six settings, no password.
    auto reply = parse_json(R"json({"type":"info","status":"paired","settings":[{"Address":"127.0.0.1"},{"Websocket Port":"8080"},{"Websocket Endpoint":"/"},{"HTTP Port":"7474"},{"Ignored Chat Users (comma separated)":"streamelements,nightbot,moobot"},{"Reconnect Delay (seconds)":"5"}]})json");
    // The ports and the endpoint keep the defaults of PluginSettings, which therefore have to
    // agree with 8080, 7474 and / in the reply.
    PluginSettings expected;
    expected.address = "127.0.0.1";
    expected.ignored_chat_users = {"streamelements", "nightbot", "moobot"};
    expected.reconnect_delay_seconds = 5;
    EXPECT_EQ(parse_plugin_settings(reply.value), expected);

    json::value with_password = reply.value;
    // Appending to the six entries puts the password at index 6, where the parser looks for it.
    with_password.at("settings").as_array().push_back(json::object{{"Streamer.bot Password", "hunter2"}});
    expected.password = "hunter2";
    EXPECT_EQ(parse_plugin_settings(with_password), expected);
}

}  // namespace
}  // namespace dz
