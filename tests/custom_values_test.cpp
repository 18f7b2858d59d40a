// Values Streamer.bot actions push to Touch Portal with a Custom event: the
// states they create and update, how values show as text, and the limits.

#include "mirroring/custom_values.hpp"
#include "common/log.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using testing::LogCapture;

// Feeds JSON values to CustomValues::take() and compares the messages it returns, as compact text,
// with ones built by create() and update(). A new name yields a createState followed by its
// stateUpdate, a known name an update only if its text changed. The object under test remembers
// names and texts between calls, so the order of the take() calls within a test matters.
// LogCapture shows which skipped names are reported and that normal input logs nothing.
json::value parse(const std::string& text) { return testing::parse_or_fail(text); }

// What the values bring, as the JSON Touch Portal reads, with their console
// lines written as the link writes them.
std::vector<json::value> take(CustomValues& values, const json::value& pushed) {
    std::vector<std::string> lines;
    std::vector<json::value> out;
    for (const TouchPortalMessage& m : values.take(pushed, lines)) out.push_back(parse(to_compact(m)));
    testing::write_lines(lines);
    return out;
}

// Comparing whole texts makes the type of a value count too: 5 and "5" differ here.
std::vector<std::string> compact(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const json::value& m : messages) out.push_back(to_compact(m));
    return out;
}

bool is_event(const json::value& m) { return member(m, "type") == "triggerEvent"; }

// The createState and stateUpdate messages alone, as compact JSON.
std::vector<std::string> states(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const json::value& m : messages)
        if (!is_event(m)) out.push_back(to_compact(m));
    return out;
}

// The state starts with an empty default, so its first value always has to follow as an update.
// Members stand in alphabetical order to match the compact text.
std::string create(const std::string& name) {
    return R"({"defaultValue":"","desc":"Streamer.bot value: )" + name + R"(","id":"didedudozev_custom_)" + name +
           R"(","parentGroup":"Streamer.bot values","type":"createState"})";
}

// `value_json` is ready JSON, quotes included: the text 5 is passed as "5" in its quotes.
std::string update(const std::string& name, const std::string& value_json) {
    return R"({"id":"didedudozev_custom_)" + name + R"(","type":"stateUpdate","value":)" + value_json + "}";
}

std::string event(const std::string& name, const std::string& value_json) {
    return R"({"eventId":"didedudozev_event_value","states":{"didedudozev_event_value_name":")" + name +
           R"(","didedudozev_event_value_value":)" + value_json + R"(},"type":"triggerEvent"})";
}

TEST(CustomValues, CreatedOnceThenUpdatedOnlyWhenChanged) {
    CustomValues values;
    LogCapture log;
    // Names in byte order whatever the action's order; a new state always
    // gets its value; every value fires its event, after all the states.
    EXPECT_EQ(compact(take(values, parse(R"({"score":5,"mode":"BRB","Mode":""})"))),
              (std::vector<std::string>{create("Mode"), update("Mode", R"("")"), create("mode"),
                                        update("mode", R"("BRB")"), create("score"), update("score", R"("5")"),
                                        event("Mode", R"("")"), event("mode", R"("BRB")"), event("score", R"("5")")}));
    // A value pushed again changes no state, but the action pushed it: its event fires again.
    EXPECT_EQ(compact(take(values, parse(R"({"score":5,"mode":"BRB"})"))),
              (std::vector<std::string>{event("mode", R"("BRB")"), event("score", R"("5")")}));
    // The text decides: 5 and "5" show alike.
    EXPECT_EQ(compact(take(values, parse(R"({"score":"5"})"))), std::vector<std::string>{event("score", R"("5")")});
    EXPECT_EQ(compact(take(values, parse(R"({"score":6,"live":true})"))),
              (std::vector<std::string>{create("live"), update("live", R"("true")"), update("score", R"("6")"),
                                        event("live", R"("true")"), event("score", R"("6")")}));
    // Members left out keep their states and values.
    EXPECT_EQ(values.shown().size(), 4u);
    EXPECT_EQ(values.shown().at("mode").text, "BRB");
    EXPECT_TRUE(log.lines().empty());
}

TEST(CustomValues, ValuesShowAsTheGlobalsDo) {
    struct Case {
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {R"("Gameplay · Höhle")", "Gameplay · Höhle"},
        {R"("")", ""},
        {"null", ""},
        {"true", "true"},
        {"false", "false"},
        {"-2", "-2"},
        {"18446744073709551615", "18446744073709551615"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"1e16", "1e16"},
        {"0.1", "0.1"},
        {R"([1,"a",null])", R"([1,"a",null])"},
        {R"({"b":1,"a":{"y":2,"x":1}})", R"({"a":{"x":1,"y":2},"b":1})"},
    };
    for (const Case& c : cases) {
        CustomValues values;
        const std::vector<json::value> messages = take(values, parse(std::string(R"({"v":)") + c.value + "}"));
        ASSERT_EQ(messages.size(), 3u) << c.value;
        EXPECT_EQ(to_compact(messages[0]), create("v")) << c.value;
        EXPECT_EQ(string_or(member(messages[1], "id"), ""), "didedudozev_custom_v") << c.value;
        EXPECT_EQ(string_or(member(messages[1], "value"), "<not text>"), c.text) << c.value;
    }
}

TEST(CustomValues, OnlyAnObjectHoldsValues) {
    for (const char* text : {"[1,2]", R"("score")", "5", "null", "{}"}) {
        CustomValues values;
        LogCapture log;
        EXPECT_TRUE(take(values, parse(text)).empty()) << text;
        EXPECT_TRUE(values.shown().empty()) << text;
        EXPECT_TRUE(log.lines().empty()) << text;
    }
}

TEST(CustomValues, NamesThatCannotBeStatesAreSkippedWithALine) {
    CustomValues values;
    LogCapture log;
    const std::string longest(200, 'n');
    const std::string too_long = std::string(39, 'x') + "é" + std::string(170, 'y');  // "é" straddles byte 40
    const std::vector<json::value> messages =
        take(values, json::object{{"", 1}, {longest, 2}, {too_long, 3}, {"ok", 4}});
    EXPECT_EQ(states(messages), (std::vector<std::string>{create(longest), update(longest, R"("2")"), create("ok"),
                                                          update("ok", R"("4")")}));
    // Only names that have a state fire the event.
    EXPECT_EQ(messages.size(), 6u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Skipped a Streamer.Bot value with an empty name",
                               "Skipped a Streamer.Bot value with a name longer than 200 bytes: " +
                                   std::string(39, 'x') + "…",
                           }));
}

// The text Touch Portal gets for one value, and the console lines on the way.
struct Shown {
    std::string text;
    std::vector<std::string> lines;
};

Shown show_once(CustomValues& values, const json::value& value) {
    LogCapture log;
    const std::vector<json::value> messages = take(values, json::object{{"v", value}});
    Shown out{values.shown().at("v").text, log.lines()};
    // The state and the event get the same text; the event fires even when the state is not sent.
    if (messages.size() > 1) {
        EXPECT_EQ(string_or(member(messages[messages.size() - 2], "value"), "<not text>"), out.text);
    }
    EXPECT_TRUE(!messages.empty() && is_event(messages.back()));
    if (!messages.empty()) {
        EXPECT_EQ(string_or(path(messages.back(), {"states", "didedudozev_event_value_value"}), "<not text>"), out.text);
    }
    return out;
}

std::string cut_line(std::size_t bytes, std::size_t kept) {
    return "Streamer.Bot value \"v\" is " + std::to_string(bytes) +
           " bytes long, more than the 4096 a state holds: Touch Portal gets its first " + std::to_string(kept);
}

TEST(CustomValues, LongValuesAreCutBetweenCharacters) {
    const std::string a(4096, 'a');
    struct Case {
        json::value value;
        std::string text;  // what Touch Portal gets
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {json::string(a), a, {}},
        {json::string(a + "b"), a, {cut_line(4097, 4096)}},
        // A character across byte 4096 is left out whole: "é" is two bytes, "€" three, "😀" four.
        {json::string(a.substr(1) + "é"), a.substr(1), {cut_line(4097, 4095)}},
        {json::string(a.substr(2) + "€"), a.substr(2), {cut_line(4097, 4094)}},
        {json::string(a.substr(3) + "😀"), a.substr(3), {cut_line(4097, 4093)}},
        {json::string(a.substr(4) + "😀"), a.substr(4) + "😀", {}},
        {json::string(a.substr(4) + "😀é"), a.substr(4) + "😀", {cut_line(4098, 4096)}},
        // Other values are cut as the text they show.
        {json::array{json::string(a)}, "[\"" + a.substr(2), {cut_line(4100, 4096)}},
    };
    for (const Case& c : cases) {
        CustomValues values;
        const Shown shown = show_once(values, c.value);
        EXPECT_EQ(shown.text, c.text) << c.text.size();
        EXPECT_EQ(shown.lines, c.lines) << c.text.size();
    }
}

TEST(CustomValues, AMegabyteValueKeepsOnlyWhatTouchPortalShows) {
    CustomValues values;
    const std::string megabyte(1 << 20, 'x');
    EXPECT_EQ(show_once(values, json::string(megabyte)).text, megabyte.substr(0, MAX_RUN_TIME_VALUE_BYTES));
    // The record keeps the cut text in memory of its own size, not the megabyte.
    EXPECT_LT(values.shown().at("v").text.capacity(), 2 * MAX_RUN_TIME_VALUE_BYTES);
}

TEST(CustomValues, ACutIsSaidOnceUntilAValueFitsAgain) {
    CustomValues values;
    const std::string long_a(5000, 'a');
    const std::string long_b = std::string(4096, 'a') + "b";
    EXPECT_EQ(show_once(values, json::string(long_a)).lines, std::vector<std::string>{cut_line(5000, 4096)});
    // Still too long: cut again, without a line; the same first 4096 bytes send nothing.
    LogCapture quiet;
    EXPECT_TRUE(states(take(values, json::object{{"v", json::string(long_b)}})).empty());
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_EQ(show_once(values, json::string("short")).lines, std::vector<std::string>{});
    EXPECT_EQ(show_once(values, json::string(long_b)).lines, std::vector<std::string>{cut_line(4097, 4096)});
    // Each name is told of on its own.
    LogCapture other;
    take(values, json::object{{"v", json::string(long_a)}, {"w", json::string(long_a)}});
    EXPECT_EQ(other.lines(), std::vector<std::string>{"Streamer.Bot value \"w\" is 5000 bytes long, more than the "
                                                      "4096 a state holds: Touch Portal gets its first 4096"});
}

TEST(CustomValues, AtMostAThousandStatesButTheirValuesStillChange) {
    CustomValues values;
    json::object first;
    for (int i = 0; i < 999; ++i) first[std::to_string(1000 + i)] = i;
    EXPECT_EQ(take(values, first).size(), 3u * 999);

    LogCapture log;
    // Byte order: "0new" and "0next" come first, so "0new" is the thousandth
    // state, "0next" and "zz" get none; "1000" still changes.
    const std::vector<json::value> messages = take(values, json::object{{"zz", 1}, {"0new", 1}, {"0next", 1}, {"1000", 7}});
    EXPECT_EQ(compact(messages), (std::vector<std::string>{create("0new"), update("0new", R"("1")"),
                                                           update("1000", R"("7")"), event("0new", R"("1")"),
                                                           event("1000", R"("7")")}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "Streamer.Bot actions pushed more than 1000 values: 2 new names became no state"});
    EXPECT_EQ(values.shown().size(), MAX_RUN_TIME_STATES);

    LogCapture again;
    EXPECT_TRUE(take(values, json::object{{"zz", 2}}).empty());
    EXPECT_EQ(again.lines(), std::vector<std::string>{
                                 "Streamer.Bot actions pushed more than 1000 values: 1 new name became no state"});
}

}  // namespace
}  // namespace dz
