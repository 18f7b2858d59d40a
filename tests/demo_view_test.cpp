// The stand-in Touch Portal's view for the demo: console lines taken from a
// growing file, text fitted to terminal columns, and the state table.
#include "fake_touch_portal/log_tail.hpp"
#include "fake_touch_portal/state_view.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dz::standin {
namespace {

using namespace std::chrono_literals;

// Each feed may hold part of a line or several. A newline finishes a line and feed returns it, a
// carriage return drops what the line held so far, and text without a newline stays readable
// through pending.
TEST(DemoConsoleLines, CarriageReturnRedrawsTheLine) {
    struct Case {
        std::vector<std::string> feeds;
        std::vector<std::string> lines;
        std::string pending;
    };
    // The countdown rows show why a redraw matters: the second "\r" replaces the 3 seconds text,
    // so neither call returns a finished line. The last row splits the three bytes of one check
    // mark over two feeds, so bytes must be joined before the line is handed out.
    const Case cases[] = {
        {{"a\nb\n"}, {"a", "b"}, ""},
        {{"par", "tial"}, {}, "partial"},
        {{"\r[x]: Retrying in 3 seconds... ", "\r[x]: Retrying in 2 seconds... "}, {}, "[x]: Retrying in 2 seconds... "},
        {{"\r[x]: Retrying in 1 seconds... \r[x]: Trying to connect...\n"}, {"[x]: Trying to connect..."}, ""},
        {{"one\r\n"}, {""}, ""},  // a CRLF line ends empty, as a console shows it
        {{"\xE2\x9C", "\x85\n"}, {"\xE2\x9C\x85"}, ""},
    };
    for (const auto& c : cases) {
        // A new object for each case, because unfinished text carries over from one feed to the
        // next and would leak into the following case.
        ConsoleLines console;
        std::vector<std::string> lines;
        for (const auto& f : c.feeds)
            for (auto& l : console.feed(f)) lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(console.pending(), c.pending);
    }
}

TEST(DemoLogTail, FollowsAppendsAndStartsOverWhenTheFileIsNew) {
    // The clock count in the name keeps runs apart. The first poll below needs a path where no
    // file exists yet, so a leftover from an earlier run would break it.
    const auto file = std::filesystem::temp_directory_path() /
                      ("dz_demo_tail_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    LogTail tail(file.string());
    EXPECT_TRUE(tail.poll().empty());  // not there yet

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The bytes are therefore written before the next poll reads them.
    std::ofstream(file, std::ios::binary) << "first\nsec";
    EXPECT_EQ(tail.poll(), std::vector<std::string>{"first"});
    EXPECT_EQ(tail.pending(), "sec");
    // The tail has read 9 bytes so far and holds "sec". It has to go on from there and join the
    // two pieces, so "sec" and "ond" come out as the one line "second" and "first" isn't returned
    // again.
    std::ofstream(file, std::ios::binary | std::ios::app) << "ond\nthird\n";
    EXPECT_EQ(tail.poll(), (std::vector<std::string>{"second", "third"}));
    EXPECT_TRUE(tail.poll().empty());

    // The file held 19 bytes and now holds 4. The shrinking is what tells the tail to read from
    // the start, so the new content here must stay shorter than the old.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "new\n";  // shorter: a new file
    EXPECT_EQ(tail.poll(), std::vector<std::string>{"new"});
    // The checks above are EXPECT, which records a failure and carries on, so the temporary file
    // is removed even when one of them fails.
    std::filesystem::remove(file);
}

// The ellipsis takes one column of the width itself. "hello!" at 5 keeps four letters plus the
// ellipsis, while "hello" at 5 fits and stays whole.
TEST(DemoFitWidth, CutsAtColumnsNotBytes) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string fitted;
    };
    // A character two columns wide is never split. "Connected ✅" needs 10 + 2 columns, so at 11
    // the mark gives way to the ellipsis. "日本語" at 4 gives 2 + 1 = 3 columns, since a second
    // character would make 5 with the ellipsis. The last text is built from two pieces because
    // "\xFFb" would be read as one longer hex escape.
    const Case cases[] = {
        {"hello", 5, "hello"},
        {"hello!", 5, "hell…"},
        {"ab", 0, ""},
        {"a\tb\nc", 10, "a b c"},                          // control characters become spaces
        {"Connected ✅", 12, "Connected ✅"},               // the check mark is two columns
        {"Connected ✅", 11, "Connected …"},
        {"Connected ✅", 10, "Connected…"},
        {"€12.50 from Zoë", 8, "€12.50 …"},
        {"日本語", 4, "日…"},
        {std::string("a\xFF") + "b", 3, "a\xEF\xBF\xBD" "b"},  // a stray byte shows as U+FFFD
    };
    for (const auto& c : cases) {
        const std::string fitted = fit_width(c.text, c.width);
        EXPECT_EQ(fitted, c.fitted) << c.text;
        // At most, not equal: a short text isn't padded, and a wide character that doesn't fit can
        // leave a column unused.
        EXPECT_LE(display_width(fitted), c.width) << c.text;
    }
}

// Builds a stateUpdate message. The value goes in as raw JSON, so a string needs its own quotes,
// R"("3")", while 87 passes as a number. The id is not escaped and must hold nothing that JSON
// would need escaped.
std::string state_line(std::string_view id, std::string_view value_json) {
    return std::string(R"({"id":")") + std::string(id) + R"(","type":"stateUpdate","value":)" + std::string(value_json) +
           "}";
}

TEST(DemoStateView, KeepsTheLatestValuesAndTheActionList) {
    StateView view("demo");
    const auto now = ViewClock::now();
    // on_plugin_line takes one JSON message and returns the lines to print for it, while the view
    // keeps the values for later queries. The time is passed in, so the test decides what the view
    // takes as now.
    EXPECT_EQ(view.on_plugin_line(R"({"id":"Vadu_DidedudoZev","type":"pair"})", now),
              std::vector<std::string>{"pairing request from Vadu_DidedudoZev, answered with the settings"});
    EXPECT_EQ(view.on_plugin_line(state_line("twitch_last_follow", R"("PixelPenguin")"), now),
              std::vector<std::string>{"state twitch_last_follow = PixelPenguin"});
    // The same id again replaces the value, which the state check below relies on: PixelPenguin
    // must be gone.
    view.on_plugin_line(state_line("twitch_last_follow", R"("QuietFox")"), now);
    view.on_plugin_line(state_line("twitch_raid_amount", "87"), now);  // a number shows as its JSON text
    EXPECT_EQ(view.on_plugin_line(R"({"id":"actionList","type":"choiceUpdate","value":["A","B"]})", now),
              std::vector<std::string>{"choices actionList = [A | B]"});
    // Broken JSON is reported as one line instead of ending the run. Its wording is left open, so
    // just the count is checked.
    EXPECT_EQ(view.on_plugin_line("{nope", now).size(), 1u);

    // state returns a pointer, null for an id that has no value. ASSERT ends the test here,
    // because the next line dereferences the result.
    ASSERT_NE(view.state("twitch_last_follow"), nullptr);
    EXPECT_EQ(*view.state("twitch_last_follow"), "QuietFox");
    EXPECT_EQ(*view.state("twitch_raid_amount"), "87");
    EXPECT_EQ(view.state("twitch_last_sub"), nullptr);
    EXPECT_EQ(view.actions(), (std::vector<std::string>{"A", "B"}));
    // The code trigger list, for the key that runs the first code trigger.
    EXPECT_EQ(view.on_plugin_line(
                  R"({"id":"didedudozev_code_trigger_name","type":"choiceUpdate","value":["Confetti","End Raid Train"]})",
                  now),
              std::vector<std::string>{"choices didedudozev_code_trigger_name = [Confetti | End Raid Train]"});
    EXPECT_EQ(view.code_triggers(), (std::vector<std::string>{"Confetti", "End Raid Train"}));
    // Both lists arrive as choiceUpdate and are told apart by id, so receiving the code triggers
    // must leave the action list as it was.
    EXPECT_EQ(view.actions(), (std::vector<std::string>{"A", "B"}));
    // Two updates of twitch_last_follow and one of twitch_raid_amount. The pairing, the choice
    // lists and the broken line don't count.
    EXPECT_EQ(view.updates(), 3u);
}

TEST(DemoStateView, ShowsANotificationAsItsTitleAndOneSentenceALine) {
    StateView view("demo");
    // The adjacent raw literals join into one message. The space that separates the last two
    // sentences is at the start of the second piece, so keep it when rewrapping.
    const std::string line =
        R"({"msg":"Nothing at 127.0.0.1, port 7474 (Connection refused). Turn on Streamer.bot's HTTP Server.)"
        R"( Then retry.","notificationId":"didedudozev.press.no_server","options":[{"id":"ok","title":"OK"}],)"
        R"("title":"Button press not delivered","type":"showNotification"})";
    EXPECT_EQ(view.on_plugin_line(line, ViewClock::now()),
              (std::vector<std::string>{"notification didedudozev.press.no_server: Button press not delivered",
                                        "  Nothing at 127.0.0.1, port 7474 (Connection refused).",
                                        "  Turn on Streamer.bot's HTTP Server.", "  Then retry."}));
    EXPECT_EQ(view.notifications(), 1u);
    EXPECT_EQ(view.updates(), 0u);
}

// Local states are printed with the event id and its underscore cut from the front, so
// didedudozev_event_cheer_bits reads as "bits".
TEST(DemoStateView, ShowsEachEventAsItFiresWithItsLocalStates) {
    StateView view("demo");
    const std::string cheer =
        R"({"eventId":"didedudozev_event_cheer","states":{"didedudozev_event_cheer_bits":"250",)"
        R"("didedudozev_event_cheer_message":"Cheer250 keep it up!","didedudozev_event_cheer_user":"NovaByte"},)"
        R"("type":"triggerEvent"})";
    const std::vector<std::string> shown = {
        "event didedudozev_event_cheer: bits = 250 · message = Cheer250 keep it up! · user = NovaByte"};
    // The same values twice: an event is no state, it shows every time.
    EXPECT_EQ(view.on_plugin_line(cheer, ViewClock::now()), shown);
    EXPECT_EQ(view.on_plugin_line(cheer, ViewClock::now()), shown);
    // A message with no "states" key at all is valid and gets a text of its own.
    EXPECT_EQ(view.on_plugin_line(R"({"eventId":"didedudozev_event_x","type":"triggerEvent"})", ViewClock::now()),
              std::vector<std::string>{"event didedudozev_event_x: no local states"});
    // Two cheers and one event without states. Events have their own counter, so the count of
    // state updates stays at zero.
    EXPECT_EQ(view.events(), 3u);
    EXPECT_EQ(view.updates(), 0u);
    EXPECT_TRUE(view.state_lines().empty()) << "an event sets no state";
}

// A connectorUpdate names its slider by shortId or by the full connectorId, and the view prints
// whichever came. The second message sends 0, which must show as a value and not as a missing one.
TEST(DemoStateView, ShowsEachSliderThePluginMovesByTheIdItUsed) {
    StateView view("demo");
    const std::string long_id =
        "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=Be Right Back|didedudozev_slider_arg=value";
    EXPECT_EQ(view.on_plugin_line(R"({"shortId":"demo-slider","type":"connectorUpdate","value":65})", ViewClock::now()),
              std::vector<std::string>{"slider demo-slider = 65"});
    EXPECT_EQ(view.on_plugin_line(R"({"connectorId":")" + long_id + R"(","type":"connectorUpdate","value":0})",
                                  ViewClock::now()),
              std::vector<std::string>{"slider " + long_id + " = 0"});
    EXPECT_TRUE(view.state_lines().empty()) << "a slider is no state";
}

TEST(DemoStateView, ListsStatesInDeclarationOrderWithoutOptionIdsOrEmptySlots) {
    StateView view("demo");
    const auto now = ViewClock::now();
    // Sent out of order on purpose: donation_user comes first and option 2 before option 1. Nine
    // messages give seven lines, since the option id and the empty option 3 are left out. The
    // values are JSON text, so the escaped quotes around Bob are decoded and appear in the result.
    for (auto [id, value] : std::vector<std::pair<std::string, std::string>>{
             {"donation_user", R"("\"Bob\"")"},
             {"twitch_poll_opt2", R"("Puzzle game")"},
             {"twitch_poll_opt2_id", R"("22")"},
             {"twitch_poll_opt3", R"("")"},
             {"twitch_poll_opt1", R"("Space sim")"},
             {"twitch_poll_title", R"("Next game?")"},
             {"twitch_last_follow", R"("PixelPenguin")"},
             {"didedudozev_connected", R"("Connected")"},
             {"some_new_state", R"("x")"},
         })
        view.on_plugin_line(state_line(id, value), now);
    EXPECT_EQ(view.state_lines(), (std::vector<std::string>{
                                      "didedudozev_connected = Connected",
                                      "twitch_last_follow = PixelPenguin",
                                      "twitch_poll_title = Next game?",
                                      "twitch_poll_opt1 = Space sim",
                                      "twitch_poll_opt2 = Puzzle game",
                                      "donation_user = \"Bob\"",
                                      "some_new_state = x",
                                  }));
}

// A createState message adds a state to the group named by parentGroup, and removeState takes it
// away again. In between it is updated with stateUpdate like the others.
TEST(DemoStateView, StatesCreatedAtRunTimeHaveTheirOwnGroup) {
    StateView view("demo");
    const auto now = ViewClock::now();
    const std::string create_deaths =
        R"({"defaultValue":"","desc":"d","id":"didedudozev_global_deaths","parentGroup":"Streamer.bot globals","type":"createState"})";
    EXPECT_EQ(view.on_plugin_line(create_deaths, now),
              std::vector<std::string>{"created state didedudozev_global_deaths in Streamer.bot globals"});
    view.on_plugin_line(state_line("didedudozev_global_deaths", R"("3")"), now);
    // No update follows for this one, so the "x" listed below can only be its defaultValue.
    view.on_plugin_line(R"({"defaultValue":"x","id":"didedudozev_global_mode","parentGroup":"Streamer.bot globals","type":"createState"})",
                        now);
    view.on_plugin_line(state_line("some_new_state", R"("y")"), now);
    view.on_plugin_line(state_line("didedudozev_connected", R"("Connected")"), now);
    // Declared states come first, then those created at run time, then ids the view doesn't know.
    // Arrival order doesn't decide this: didedudozev_connected was sent last and is listed first.
    EXPECT_EQ(view.state_lines(), (std::vector<std::string>{"didedudozev_connected = Connected",
                                                            "didedudozev_global_deaths = 3",
                                                            "didedudozev_global_mode = x", "some_new_state = y"}));
    // The braces hold width, height and whether to use colour. Without colour the lines are plain
    // text and can be searched directly.
    const auto screen = view.render({100, 30, false}, now);
    const auto heading = std::find_if(screen.begin(), screen.end(),
                                      [](const std::string& l) { return l.find("── Streamer.bot globals") != l.npos; });
    // Must stop the test on failure, because the next line reads the row after the heading through
    // this iterator.
    ASSERT_NE(heading, screen.end());
    EXPECT_NE(heading[1].find("didedudozev_global_deaths"), std::string::npos) << heading[1];

    EXPECT_EQ(view.on_plugin_line(R"({"id":"didedudozev_global_deaths","type":"removeState"})", now),
              std::vector<std::string>{"removed state didedudozev_global_deaths"});
    EXPECT_EQ(view.state("didedudozev_global_deaths"), nullptr);
    // Four states were listed before the removal. The other created state keeps its place, so
    // removing one must not drop the whole group.
    EXPECT_EQ(view.state_lines().size(), 3u);
}

TEST(DemoStateView, StreamStatusPanelFollowsTheStatusStates) {
    StateView view("demo");
    const auto now = ViewClock::now();
    view.on_plugin_line(state_line("twitch_last_follow", R"("PixelPenguin")"), now);
    EXPECT_TRUE(view.status_lines().empty());  // no status yet: no panel
    const auto without = view.render({100, 30, false}, now);
    EXPECT_FALSE(std::any_of(without.begin(), without.end(),
                             [](const std::string& l) { return l.find("Stream status") != l.npos; }));

    // The flags arrive as the strings "true" and "false", not as JSON booleans. Kick gets a viewer
    // count but no live flag, and YouTube gets nothing yet.
    for (auto [id, value] : std::vector<std::pair<std::string, std::string>>{
             {"obs_scene", R"("Starting Soon")"},
             {"twitch_stream_live", R"("true")"},
             {"twitch_viewers", R"("12")"},
             {"twitch_stream_title", R"("Cozy café build")"},
             {"twitch_stream_game", R"("Mönster Garden")"},
             {"kick_viewers", R"("31")"},
             {"obs_streaming", R"("true")"},
             {"obs_recording", R"("false")"},
         })
        view.on_plugin_line(state_line(id, value), now);
    // A platform without status states has no line, and one without a live flag says neither live
    // nor offline. A recording flag of false adds no text. OBS is last although its scene was sent
    // first.
    EXPECT_EQ(view.status_lines(), (std::vector<std::string>{
                                       "Twitch: live · 12 viewers · Cozy café build · Mönster Garden",
                                       "Kick: 31 viewers",
                                       "OBS: scene Starting Soon · streaming",
                                   }));

    // It changes with the states: an ad, YouTube going live, a new scene, Twitch ending.
    for (auto [id, value] : std::vector<std::pair<std::string, std::string>>{
             {"twitch_ad_running", R"("true")"},
             {"twitch_ad_length", R"("90")"},
             {"youtube_stream_live", R"("true")"},
             {"youtube_viewers", R"("587")"},
             {"obs_scene", R"("Gameplay")"},
             {"twitch_stream_live", R"("false")"},
             {"kick_stream_live", R"("false")"},
         })
        view.on_plugin_line(state_line(id, value), now);
    // States that weren't sent again keep their values, so an offline Twitch still shows its 12
    // viewers and title. The ad text combines two states: the running flag brings it in and the
    // length gives the 90 s.
    EXPECT_EQ(view.status_lines(), (std::vector<std::string>{
                                       "Twitch: offline · 12 viewers · Cozy café build · Mönster Garden · ad running (90 s)",
                                       "YouTube: live · 587 viewers",
                                       "Kick: offline · 31 viewers",
                                       "OBS: scene Gameplay · streaming",
                                   }));

    // Shown under the title, above the table, and in its own group of the table too.
    const auto screen = view.render({100, 30, false}, now);
    // An exact match on the whole row finds the panel's title. The table's group heading has the
    // same words after a rule of dashes, so a plain substring search could hit either.
    const auto heading = std::find(screen.begin(), screen.end(), " Stream status");
    ASSERT_NE(heading, screen.end());
    EXPECT_EQ(heading[1], "   Twitch: offline · 12 viewers · Cozy café build · Mönster Garden · ad running (90 s)");
    // Row 4 after the title, because all four platforms have a line by now. A platform without
    // states would move OBS up.
    EXPECT_EQ(heading[4], "   OBS: scene Gameplay · streaming");
    // Both sides are row numbers counted from the top of the screen, so this compares positions:
    // the panel has to start above the table's "States:" row.
    EXPECT_LT(heading - screen.begin(), std::find_if(screen.begin(), screen.end(), [](const std::string& l) {
                                            return l.starts_with(" States: ");
                                        }) - screen.begin());
    EXPECT_TRUE(std::any_of(screen.begin(), screen.end(),
                            [](const std::string& l) { return l.find("── Stream status") != l.npos; }));
    const auto lines = view.state_lines();
    // twitch_last_follow was the first state sent, yet it doesn't lead the list.
    EXPECT_EQ(lines.front(), "twitch_stream_live = false") << "status states come first, in declaration order";
    // A small screen keeps the first line only.
    const auto small = view.render({100, 16, false}, now);
    // Collects the rows of all four platforms, so the comparison also proves that the other three
    // are gone on a screen of 16 rows.
    std::vector<std::string> status_shown;
    for (const std::string& l : small)
        for (const char* label : {"   Twitch: ", "   YouTube: ", "   Kick: ", "   OBS: "})
            if (l.starts_with(label)) status_shown.push_back(l);
    EXPECT_EQ(status_shown, std::vector<std::string>{
                                "   Twitch: offline · 12 viewers · Cozy café build · Mönster Garden · ad running (90 s)"});
}

// The demo's script: every line a command the stand-in Streamer.bot knows,
// every event it sends readable JSON, every file it sends there.
TEST(DemoScript, EveryLineIsACommandAndEveryEventIsReadable) {
    // Paths are built from the parent of the package directory set at build time, so the test
    // doesn't depend on the directory it is started from.
    const std::filesystem::path root = std::filesystem::path(DZ_PACKAGE_DIR).parent_path();
    std::ifstream script(root / "tools" / "demo" / "stream.script");
    ASSERT_TRUE(script) << "tools/demo/stream.script";
    const std::vector<std::string> commands = {"send",  "send-file", "global", "temp-global", "delete-global",
                                               "delete-temp-global", "sleep", "wait-client", "status", "platforms",
                                               "stop", "start"};
    std::size_t events = 0;
    for (std::string line; std::getline(script, line);) {
        if (line.empty() || line.front() == '#') continue;
        // For a line without a space, find gives npos and substr returns the whole line, so
        // "status" is its own command word.
        const std::string word = line.substr(0, line.find(' '));
        // The npos case needs its own branch: npos + 1 wraps to 0, and substr would then return
        // the command itself as its argument.
        const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        EXPECT_NE(std::find(commands.begin(), commands.end(), word), commands.end()) << line;
        std::string event;
        if (word == "send") event = rest;
        if (word == "send-file") {
            std::ifstream file(root / rest, std::ios::binary);
            EXPECT_TRUE(file) << rest;
            event.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        // The other commands carry no event, so there is no JSON to check. Their names were
        // already checked above.
        if (word != "send" && word != "send-file") continue;
        ++events;
        dz::ParsedJson parsed = dz::parse_json(event);
        EXPECT_TRUE(parsed.ok()) << line << ": " << parsed.error;
        // Valid JSON isn't enough: the source inside "event" must be there and be a string.
        EXPECT_TRUE(dz::path(parsed.value, {"event", "source"}).is_string()) << line;
    }
    // Without this, a script with no send lines would pass, as the checks inside the loop would
    // have nothing to test.
    EXPECT_GT(events, 0u);
}

// Visible columns of a rendered line: colour codes removed.
std::size_t visible_width(std::string line) {
    // Each pass removes one colour code, from the escape character through its closing "m", so the
    // loop ends. "\x1b[31mab\x1b[0m" becomes "ab", 2 columns. A code without an "m" is cut to the
    // end of the line.
    for (std::size_t esc; (esc = line.find('\x1b')) != std::string::npos;) {
        const std::size_t end = line.find('m', esc);
        line.erase(esc, end == std::string::npos ? std::string::npos : end - esc + 1);
    }
    return display_width(line);
}

TEST(DemoStateView, ScreenFitsAnyTerminalSize) {
    StateView view("DidedudoZev-Vadu demo");
    view.set_hint("Keys: b = press");
    const std::size_t console = view.add_panel("plug-in console", 5);
    // These lines are 117 or 118 columns long, so they have to be cut on the screens of 80, 60 and
    // 30 columns.
    for (int i = 0; i < 20; ++i) view.panel_line(console, "[Vadu-SB]: line " + std::to_string(i) + std::string(100, '.'));
    // Text without its newline yet, like a running countdown. It is set apart from the finished
    // lines and must still be visible on the large screen below.
    view.panel_pending(console, "[Vadu-SB]: Retrying in 3 seconds... ");
    const auto now = ViewClock::now();
    for (const char* id : {"twitch_stream_live", "youtube_stream_live", "kick_stream_live", "obs_scene"})
        view.on_plugin_line(state_line(id, R"("true")"), now);  // the status panel takes five lines more
    for (int i = 0; i < 40; ++i)
        view.on_plugin_line(state_line("twitch_state_" + std::to_string(i), R"("a fairly long value ✅ ")"), now);

    // From roomy to very small. At 30 by 8 the title, hint, panels and table can't all have the
    // rows they want, yet the limits must hold.
    for (auto [width, height] : std::vector<std::pair<std::size_t, std::size_t>>{{80, 24}, {200, 60}, {30, 8}, {120, 30}}) {
        for (bool colour : {false, true}) {
            const auto lines = view.render({width, height, colour}, now + 10s);
            EXPECT_LE(lines.size(), height) << width << "x" << height;
            // Measured without the colour codes, which add bytes but take no columns on a
            // terminal.
            for (const auto& line : lines) EXPECT_LE(visible_width(line), width) << line;
        }
    }
    // Small: the table says how many states it cannot show. Large: all of
    // them, in two or more columns, and the console's latest lines.
    const auto small = view.render({80, 24, false}, now);
    EXPECT_TRUE(std::any_of(small.begin(), small.end(), [](const std::string& l) { return l.find("more") != l.npos; }));
    const auto tiny = view.render({60, 12, false}, now);  // the panels make room for a few states
    // Counts rows, not states: a row that holds two states in two columns counts once.
    EXPECT_GE(std::count_if(tiny.begin(), tiny.end(),
                            [](const std::string& l) { return l.find("twitch_state_") != l.npos; }),
              3);
    const auto large = view.render({200, 60, false}, now);
    for (int i = 0; i < 40; ++i) {
        // The trailing space makes the match exact. Without it, "twitch_state_1" would also be
        // found in "twitch_state_10" and hide a missing state.
        const std::string id = "twitch_state_" + std::to_string(i) + " ";
        EXPECT_TRUE(std::any_of(large.begin(), large.end(), [&](const std::string& l) { return l.find(id) != l.npos; }))
            << id;
    }
    EXPECT_TRUE(std::any_of(large.begin(), large.end(),
                            [](const std::string& l) { return l.find("Retrying in 3 seconds") != l.npos; }));
    EXPECT_TRUE(std::any_of(large.begin(), large.end(), [](const std::string& l) { return l.find("line 19") != l.npos; }));
}

}  // namespace
}  // namespace dz::standin
