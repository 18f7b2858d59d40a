// The plug-in's slider on the Touch Portal side: a slider moved read into a
// press of its action, the long ids Touch Portal makes of its sliders, and
// the table of the sliders Touch Portal told of, which decides which
// connectorUpdate lines a pushed value becomes.

#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "support/log_capture.hpp"
#include "touch_portal/actions.hpp"
#include "touch_portal/inbound.hpp"
#include "touch_portal/sliders.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dz {
namespace {

// The lines of a message that asks nothing (none for a press).
std::vector<std::string> unused_lines;

using testing::LogCapture;
using namespace std::chrono_literals;

const std::string PREFIX = "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=";

std::string long_id(const std::string& action, const std::string& arg) {
    return PREFIX + action + "|didedudozev_slider_arg=" + arg;
}

// A connectorChange as Touch Portal sends it for the plug-in's slider.
json::value slider_moved(json::value value, std::initializer_list<std::pair<std::string_view, const char*>> data,
                         std::string_view connector = SLIDER_CONNECTOR_ID) {
    json::array fields;
    for (const auto& [id, v] : data)
        fields.push_back(json::object{{"id", json::string_view(id.data(), id.size())}, {"value", v}});
    return json::object{{"connectorId", json::string_view(connector.data(), connector.size())},
                        {"data", std::move(fields)},
                        {"pluginId", "Vadu_DidedudoZev"},
                        {"type", "connectorChange"},
                        {"value", std::move(value)}};
}

// The same message without its "data".
json::value without_data(json::value message) {
    message.as_object().erase("data");
    return message;
}

json::value notification(const std::string& short_id, const std::string& long_id) {
    return json::object{{"connectorId", json::string(long_id)},
                        {"pluginId", "Vadu_DidedudoZev"},
                        {"shortId", json::string(short_id)},
                        {"type", "shortConnectorIdNotification"}};
}

std::vector<std::string> compact(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const json::value& m : messages) out.push_back(to_compact(m));
    return out;
}

std::string by_short_id(const std::string& id, int value) {
    return R"({"shortId":")" + id + R"(","type":"connectorUpdate","value":)" + std::to_string(value) + "}";
}
std::string by_long_id(const std::string& id, int value) {
    return R"({"connectorId":")" + id + R"(","type":"connectorUpdate","value":)" + std::to_string(value) + "}";
}

// A slider moved runs its action by name, the value under the slider's
// argument name as decimal text; quiet, since a dragged slider sends a
// value every 100 ms. A value that is no whole number from 0 to 100, or
// another connector, is said and runs nothing.
TEST(TouchPortalSliders, SliderMovesBecomePressesOfTheirAction) {
    const std::string_view action = SLIDER_ACTION_ID, arg = SLIDER_ARG_ID;
    struct Case {
        json::value message;
        std::string args;    // "" for no press
        std::string slider;
        std::string line;    // what the console says, for no press
    };
    const Case cases[] = {
        {slider_moved(40, {{action, "Music volume"}, {arg, "value"}}), "value=40", "Music volume|value", ""},
        {slider_moved(0, {{arg, "volume"}, {action, "Mic"}}), "volume=0", "Mic|volume", ""},
        {slider_moved(100, {{action, "Mic"}, {arg, ""}}), "value=100", "Mic|value", ""},
        {slider_moved(7, {{action, "Mic"}, {arg, " \t"}}), "value=7", "Mic|value", ""},
        {slider_moved(7, {}), "", "", "Slider moved without its action: ignored"},
        {slider_moved(7, {{arg, "volume"}}), "", "", "Slider moved without its action: ignored"},
        {without_data(slider_moved(7, {})), "", "", "Slider moved without its action: ignored"},
        {slider_moved(7, {{action, ""}}), "value=7", "|value", ""},  // an action chosen, by an empty name
        {slider_moved(40.0, {{action, "Mic"}}), "value=40", "Mic|value", ""},
        {slider_moved(101, {{action, "Mic"}}), "", "", "Slider value is not a whole number from 0 to 100: 101"},
        {slider_moved(-1, {{action, "Mic"}}), "", "", "Slider value is not a whole number from 0 to 100: -1"},
        {slider_moved(40.5, {{action, "Mic"}}), "", "", "Slider value is not a whole number from 0 to 100: 40.5"},
        {slider_moved("40", {{action, "Mic"}}), "", "", "Slider value is not a whole number from 0 to 100: \"40\""},
        {slider_moved(nullptr, {{action, "Mic"}}), "", "", "Slider value is not a whole number from 0 to 100: null"},
        {slider_moved(40, {{action, "Mic"}}, "didedudozev_dial"), "", "", "Unknown connector: didedudozev_dial"},
    };
    for (const Case& c : cases) {
        LogCapture console;
        std::vector<std::string> said;
        const std::optional<Envelope> envelope = read_action_message(c.message, false, said);
        testing::write_lines(said);
        const ActionPress* press = envelope ? std::get_if<ActionPress>(&*envelope) : nullptr;
        EXPECT_EQ(press != nullptr, !c.args.empty()) << to_compact(c.message);
        if (!press) {
            EXPECT_EQ(console.lines(), std::vector<std::string>{c.line}) << to_compact(c.message);
            continue;
        }
        EXPECT_EQ(console.raw(), "") << to_compact(c.message);
        EXPECT_EQ(press->kind, ActionPress::Kind::slider);
        EXPECT_EQ(press->args, c.args);
        EXPECT_EQ(press->slider, c.slider);
        EXPECT_TRUE(press->lines.empty()) << "quiet outside verbose mode";
    }

    // As any press by name, over either way; in verbose mode with its lines.
    const json::value moved = slider_moved(40, {{action, "Music volume"}, {arg, "value"}});
    const ActionPress press = std::get<ActionPress>(*read_action_message(moved, false, unused_lines));
    const PressKind& kind = press_kind(press.kind);
    EXPECT_EQ(websocket_text(kind, press, press_id(kind, 3), {}),
              R"({"action":{"name":"Music volume"},"args":{"value":"40"},"id":"Trigger Action 3","request":"DoAction"})");
    EXPECT_EQ(http_trigger(kind, press, {}),
              (HttpTrigger{"POST", "/DoAction",
                           R"({"action":{"name":"Music volume"},"args":{"value":"40"},"id":"Trigger Action","request":"DoAction"})"}));
    const std::string dump = to_indented(json::object{{"data", moved}, {"type", "trigger action"}});
    EXPECT_EQ(std::get<ActionPress>(*read_action_message(moved, true, unused_lines)).lines,
              (std::vector<std::string>{"Received message from Touch Portal: " + dump, "Triggering action: " + dump,
                                        "Action from slider:", "Music volume [value=40]"}));
}

// A slider moved without its action, as the link routes it: nothing runs,
// nothing is remembered of the slider, and one line says why.
TEST(TouchPortalSliders, SliderWithoutItsActionRunsNothing) {
    for (json::value message : {slider_moved(30, {}), without_data(slider_moved(30, {}))}) {
        SliderTable table;
        const Routed routed = route_inbound(message, true, false, [](PluginSettings) {}, table);
        EXPECT_FALSE(routed.envelope) << to_compact(message);
        EXPECT_EQ(table.size(), 0u) << to_compact(message);
        EXPECT_EQ(routed.lines, std::vector<std::string>{"Slider moved without its action: ignored"});
    }
}

// The slider's argument name is one name, taken as it stands: never read as
// "k=v,k2=v2" text, over the WebSocket or over HTTP. Empty or white space
// only, it is "value".
TEST(TouchPortalSliders, ArgumentNameIsTakenAsItStands) {
    struct Case {
        const char* arg;
        const char* args;  // the request's "args"
        const char* line;  // the verbose line of the press
    };
    const Case cases[] = {
        {"my,arg", R"({"my,arg":"12"})", "Mic [my,arg=12]"},
        {"a=b", R"({"a=b":"12"})", "Mic [a=b=12]"},
        {"a=1,b=2", R"({"a=1,b=2":"12"})", "Mic [a=1,b=2=12]"},
        {"my arg", R"({"my arg":"12"})", "Mic [my arg=12]"},
        {" gain ", R"({" gain ":"12"})", "Mic [ gain =12]"},
        {"gain", R"({"gain":"12"})", "Mic [gain=12]"},
        {"", R"({"value":"12"})", "Mic [value=12]"},
        {" \t", R"({"value":"12"})", "Mic [value=12]"},
    };
    for (const Case& c : cases) {
        const json::value moved = slider_moved(12, {{SLIDER_ACTION_ID, "Mic"}, {SLIDER_ARG_ID, c.arg}});
        const ActionPress press = std::get<ActionPress>(*read_action_message(moved, true, unused_lines));
        EXPECT_EQ(press.lines.back(), c.line) << c.arg;
        const std::string request = R"({"action":{"name":"Mic"},"args":)" + std::string(c.args) +
                                    R"(,"id":"Trigger Action)";
        const PressKind& kind = press_kind(press.kind);
        EXPECT_EQ(websocket_text(kind, press, press_id(kind, 7), {}), request + R"( 7","request":"DoAction"})")
            << c.arg;
        const std::optional<HttpTrigger> trigger = http_trigger(kind, press, {});
        ASSERT_TRUE(trigger) << c.arg;
        EXPECT_EQ(trigger->body, request + R"(","request":"DoAction"})") << c.arg;
    }
}

TEST(TouchPortalSliders, LongIdsReadBack) {
    struct Case {
        std::string id;
        std::optional<SliderData> slider;
    };
    const Case cases[] = {
        {long_id("Music volume", "value"), SliderData{"Music volume", "value"}},
        {long_id("Scenes | BRB", "level"), SliderData{"Scenes | BRB", "level"}},
        {long_id("a=b", ""), SliderData{"a=b", ""}},
        {long_id("", ""), SliderData{"", ""}},
        {PREFIX + "Mic", std::nullopt},
        {"pc_Other_Plugin_didedudozev_slider|didedudozev_slider_action=Mic|didedudozev_slider_arg=value", std::nullopt},
        {"pc_Vadu_DidedudoZev_didedudozev_dial|didedudozev_slider_action=Mic|didedudozev_slider_arg=value",
         std::nullopt},
        {"didedudozev_slider", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_long_connector_id(c.id), c.slider) << c.id;
        if (c.slider) {
            EXPECT_EQ(long_connector_id(*c.slider), c.id);
        }
    }
}

// What the sliders show, as the table knows it, step by step: moved by
// short id once told, else by long id; never to the value one shows.
TEST(TouchPortalSliders, TableMovesEverySliderOfTheActionToAValueItDoesNotShow) {
    SliderTable table;
    const std::string music = long_id("Music volume", "value");
    const std::string music_volume = long_id("Music volume", "volume");
    struct Step {
        std::string what;
        std::function<std::vector<json::value>()> step;
        std::vector<std::string> written;
    };
    SliderTable::TimePoint now{};  // each step a second after the one before: no move waits
    auto move_to = [&](std::string action, int value) {
        return [&table, &now, action, value] { return table.move_to(action, value, now += 1s); };
    };
    auto told = [&](std::string short_id, std::string id) {
        return [&table, short_id, id] {
            table.told(notification(short_id, id));
            return std::vector<json::value>{};
        };
    };
    auto moved = [&](std::string action, std::string arg, int value) {
        return [&table, action, arg, value] {
            table.moved({{action, arg}, value});
            return std::vector<json::value>{};
        };
    };
    const Step steps[] = {
        {"nothing known", move_to("Music volume", 40), {}},
        {"a short id", told("tp-1", music), {}},
        {"moved by it", move_to("Music volume", 40), {by_short_id("tp-1", 40)}},
        {"unchanged", move_to("Music volume", 40), {}},
        {"another slider, moved by the user", moved("Music volume", "volume", 10), {}},
        {"it shows 10 already", move_to("Music volume", 10), {by_short_id("tp-1", 10)}},
        {"both", move_to("Music volume", 55), {by_short_id("tp-1", 55), by_long_id(music_volume, 55)}},
        {"the user moves the first", moved("Music volume", "value", 30), {}},
        {"only the first moves back", move_to("Music volume", 55), {by_short_id("tp-1", 55)}},
        {"another action", move_to("Mic", 55), {}},
        {"told again", told("tp-1", music), {}},
        {"still shows it", move_to("Music volume", 55), {}},
        {"a new short id", told("tp-9", music), {}},
        {"what it shows is not known under it", move_to("Music volume", 55), {by_short_id("tp-9", 55)}},
        {"a write failed", [&] {
             table.forget_shown();
             return std::vector<json::value>{};
         },
         {}},
        {"everything again", move_to("Music volume", 55), {by_short_id("tp-9", 55), by_long_id(music_volume, 55)}},
    };
    LogCapture console;
    for (const Step& s : steps) EXPECT_EQ(compact(s.step()), s.written) << s.what;
    EXPECT_EQ(console.raw(), "");
    EXPECT_EQ(table.size(), 2u);
}

// Touch Portal takes one connectorUpdate per slider per 100 ms: a value for
// a slider moved less long ago waits, the newest in the place of older ones,
// and goes once the 100 ms have passed; a value it shows is still not sent.
// A script on a made-up clock, as the writer drives the table.
TEST(TouchPortalSliders, EachSliderMovesAtMostOnceIn100Milliseconds) {
    SliderTable table;
    const SliderTable::TimePoint t0{};
    table.told(notification("tp-1", long_id("Music volume", "value")));
    struct Step {
        int ms;  // the time of the step
        std::string what;
        std::function<std::vector<json::value>(SliderTable::TimePoint)> step;
        std::vector<std::string> written;
        std::optional<int> next_due_ms;  // after the step
    };
    auto move_to = [&](int value) {
        return [&table, value](SliderTable::TimePoint now) { return table.move_to("Music volume", value, now); };
    };
    auto due = [&] { return [&table](SliderTable::TimePoint now) { return table.due(now); }; };
    auto moved = [&](std::string arg, int value) {
        return [&table, arg, value](SliderTable::TimePoint) {
            table.moved({{"Music volume", arg}, value});
            return std::vector<json::value>{};
        };
    };
    const std::string volume = long_id("Music volume", "volume");
    const Step steps[] = {
        {0, "the first move goes at once", move_to(10), {by_short_id("tp-1", 10)}, std::nullopt},
        {30, "too soon: waits", move_to(20), {}, 100},
        {60, "a newer value takes its place", move_to(30), {}, 100},
        {99, "not yet", due(), {}, 100},
        {100, "the newest goes", due(), {by_short_id("tp-1", 30)}, std::nullopt},
        {150, "shown already: nothing waits", move_to(30), {}, std::nullopt},
        {160, "too soon: waits", move_to(40), {}, 200},
        {170, "back to the value shown: nothing waits", move_to(30), {}, std::nullopt},
        {250, "nothing to send", due(), {}, std::nullopt},
        {260, "100 ms after the last update: at once", move_to(50), {by_short_id("tp-1", 50)}, std::nullopt},
        {310, "too soon: waits", move_to(80), {}, 360},
        {320, "the user moves it: the older value waiting is dropped", moved("value", 75), {}, std::nullopt},
        {360, "nothing to send", due(), {}, std::nullopt},
        {400, "another slider of the action", moved("volume", 5), {}, std::nullopt},
        {400, "each slider on its own time", move_to(60), {by_short_id("tp-1", 60), by_long_id(volume, 60)},
         std::nullopt},
        {450, "both wait", move_to(61), {}, 500},
        {480, "a write failed: both still wait", [&](SliderTable::TimePoint) {
             table.forget_shown();
             return std::vector<json::value>{};
         },
         {}, 500},
        {520, "late: both go", due(), {by_short_id("tp-1", 61), by_long_id(volume, 61)}, std::nullopt},
        {580, "spaced from when it went, not from when it was due", move_to(62), {}, 620},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(compact(s.step(t0 + std::chrono::milliseconds(s.ms))), s.written) << s.ms << " ms: " << s.what;
        std::optional<int> next_due_ms;
        if (const std::optional<SliderTable::TimePoint> next = table.next_due())
            next_due_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*next - t0).count());
        EXPECT_EQ(next_due_ms, s.next_due_ms) << s.ms << " ms: " << s.what;
    }
}

// A drag pushed by Streamer.bot faster than Touch Portal takes it: every
// 100 ms at most one update, and the last value always arrives.
TEST(TouchPortalSliders, PushedDragArrivesPacedAndEndsOnItsLastValue) {
    const struct {
        int every_ms;
        int values;
    } drags[] = {{1, 250}, {10, 45}, {35, 12}, {99, 5}, {100, 4}, {0, 7}};
    for (const auto& drag : drags) {
        SliderTable table;
        table.told(notification("tp-1", long_id("Mic", "value")));
        const SliderTable::TimePoint t0 = SliderTable::TimePoint{} + 1h;
        std::vector<std::pair<SliderTable::TimePoint, std::string>> sent;
        auto note = [&](SliderTable::TimePoint now, const std::vector<json::value>& updates) {
            for (const std::string& line : compact(updates)) sent.emplace_back(now, line);
        };
        SliderTable::TimePoint now = t0;
        for (int i = 1; i <= drag.values; ++i) {
            now = t0 + std::chrono::milliseconds(drag.every_ms * (i - 1));
            // As the writer does: what is due first, then the new value.
            if (const auto next = table.next_due(); next && *next <= now) note(now, table.due(now));
            note(now, table.move_to("Mic", i, now));
        }
        while (const auto next = table.next_due()) note(*next, table.due(*next));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().second, by_short_id("tp-1", drag.values)) << drag.every_ms;
        for (std::size_t i = 1; i < sent.size(); ++i)
            EXPECT_GE(sent[i].first - sent[i - 1].first, SLIDER_UPDATE_SPACING) << drag.every_ms << " #" << i;
    }
}

// A long id over Touch Portal's 200 characters moves its slider only once
// its short id came (said once until then); notifications Touch Portal
// should not send are said and kept out.
TEST(TouchPortalSliders, UnusableIdsAreSaid) {
    SliderTable table;
    const std::string long_name(150, 'x');
    table.moved({{long_name, "value"}, 10});
    const SliderTable::TimePoint t0{};
    EXPECT_TRUE(table.move_to(long_name, 20, t0).empty());
    EXPECT_TRUE(table.move_to(long_name, 30, t0 + 1s).empty());
    EXPECT_EQ(table.take_said(), std::vector<std::string>{"Slider of the action \"" + long_name +
                                                        "\" not moved: Touch Portal has not told its short id, "
                                                        "and its long id is over 200 characters"});
    table.told(notification("tp-2", long_id(long_name, "value")));
    EXPECT_EQ(compact(table.move_to(long_name, 30, t0 + 2s)), std::vector<std::string>{by_short_id("tp-2", 30)});

    struct Case {
        json::value message;
        std::string line;
    };
    const Case cases[] = {
        {json::object{{"type", "shortConnectorIdNotification"}, {"connectorId", long_id("Mic", "value")}},
         "Touch Portal told a slider's short id without its ids: ignored"},
        {notification("", long_id("Mic", "value")), "Touch Portal told a slider's short id without its ids: ignored"},
        {json::object{{"shortId", 5}, {"connectorId", long_id("Mic", "value")}},
         "Touch Portal told a slider's short id without its ids: ignored"},
        {notification("tp-3", "pc_Vadu_DidedudoZev_other|a=b"), "Unknown connector: pc_Vadu_DidedudoZev_other|a=b"},
        {notification(std::string(201, 's'), long_id("Mic", "value")),
         "Slider of the action \"Mic\" not kept: its ids are too long"},
        {notification("tp-4", long_id(std::string(5000, 'm'), "value")),
         "Slider of the action \"" + std::string(197, 'm') + "...\" not kept: its ids are too long"},
    };
    for (const Case& c : cases) {
        table.told(c.message);
        EXPECT_EQ(table.take_said(), std::vector<std::string>{c.line}) << to_compact(c.message).substr(0, 80);
    }
    EXPECT_EQ(table.size(), 1u) << "none of them kept";
    EXPECT_TRUE(table.move_to("Mic", 5, t0 + 3s).empty());
}

// The table keeps MAX_SLIDERS sliders: a new one past that takes the place
// of the one heard of longest ago.
TEST(TouchPortalSliders, TableIsBounded) {
    SliderTable table;
    auto name = [](std::size_t i) { return "action " + std::to_string(i); };
    for (std::size_t i = 0; i < MAX_SLIDERS; ++i) table.moved({{name(i), "value"}, 0});
    table.moved({{name(0), "value"}, 0});  // heard of again: now the newest
    table.moved({{name(MAX_SLIDERS), "value"}, 0});
    EXPECT_EQ(table.size(), MAX_SLIDERS);
    const SliderTable::TimePoint now{};
    EXPECT_EQ(table.move_to(name(0), 1, now).size(), 1u);
    EXPECT_EQ(table.move_to(name(1), 1, now).size(), 0u) << "forgotten";
    EXPECT_EQ(table.move_to(name(2), 1, now).size(), 1u);
    EXPECT_EQ(table.move_to(name(MAX_SLIDERS), 1, now).size(), 1u);
}

}  // namespace
}  // namespace dz
