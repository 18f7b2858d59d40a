// fake-touch-portal: a stand-in Touch Portal for trying the plug-in by hand.
// Listens on 127.0.0.1 (port 12150, the plug-in's --mock port, by default) and
// answers the pair message with the given settings. Without --view it prints
// every line the plug-in writes and sends every line typed on standard input;
// with --view it shows the plug-in's states as a table redrawn in place (live)
// or one line per change (lines), beside the consoles named by --tail, and
// presses or holds a button on a key, after a delay, or when a console says
// something.

#include "fake_touch_portal/fake_touch_portal.hpp"
#include "fake_touch_portal/log_tail.hpp"
#include "fake_touch_portal/state_view.hpp"
#include "fake_touch_portal/terminal.hpp"
#include "mirroring/sample_moments.hpp"
#include "touch_portal/actions.hpp"

#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using dz::standin::ViewClock;

// The defaults quoted in the text are set elsewhere: the port in main(), the settings in
// TouchPortalSettings and the arguments in ViewOptions. Change them together.
void usage() {
    std::puts(
        "Usage: fake-touch-portal [--port N] [--address A] [--ws-port N] [--ws-endpoint P] [--http-port N]\n"
        "                         [--ignored LIST] [--delay SECONDS] [--view live|lines] [--keys]\n"
        "                         [--tail LABEL=FILE]... [--press-after SECONDS] [--hold-after SECONDS]\n"
        "                         [--press-when TEXT] [--code-trigger-after SECONDS] [--chat-after SECONDS]\n"
        "                         [--slide-after SECONDS] [--sample-after SECONDS] [--exit-after SECONDS]\n"
        "                         [--args TEXT] [--ready-file FILE]\n\n"
        "A stand-in Touch Portal on 127.0.0.1. Defaults: port 12150, Streamer.bot at 127.0.0.1,\n"
        "WebSocket port 8080, endpoint /, HTTP port 7474, no ignored users, delay 10.\n\n"
        "Without --view it prints each line the plug-in writes, and sends each line typed on\n"
        "standard input to the plug-in.\n\n"
        "  --view live        the plug-in's states as a table redrawn in place (needs a terminal;\n"
        "                     falls back to lines), with its action list and the --tail consoles\n"
        "  --view lines       one line per state change, console line and button press\n"
        "  --keys             keys on the terminal press buttons: b, space or enter runs the first\n"
        "                     action of the list, 1-9 the action with that number, h holds the first\n"
        "                     action's button for a second and a half (On Hold tab: down, then up),\n"
        "                     c clears credits, t runs the first code trigger of the plug-in's list,\n"
        "                     m sends a chat message to Twitch as the bot account, v sends the\n"
        "                     Streamer.bot request {\"request\":\"GetActiveViewers\"}, r asks the plug-in\n"
        "                     to connect to Streamer.bot now, s drags the slider of the first action up\n"
        "                     by 30 (a value every 100 ms, as Touch Portal sends them; past 100 it starts\n"
        "                     again from 0), p plays a sample moment (the next of the 18 kinds, in\n"
        "                     turn: a follow, a cheer, a sub...), z resets this stream's totals,\n"
        "                     q quits. Once the action list is in, a slider bound to its\n"
        "                     first action is placed (Touch Portal tells the plug-in its short id), and\n"
        "                     the view shows where the plug-in moves it\n"
        "  --tail LABEL=FILE  follow the console output written to FILE (repeatable)\n"
        "  --press-after S    press the button once, S seconds after start (once the action list is in)\n"
        "  --hold-after S     hold the button once, S seconds after start: down, then up 1.5 s later\n"
        "  --press-when TEXT  press the button a second after each --tail line that holds TEXT\n"
        "  --code-trigger-after S  run the first code trigger once, S seconds after start (once the\n"
        "                     plug-in has sent its code trigger list)\n"
        "  --chat-after S     send a chat message once, S seconds after start\n"
        "  --slide-after S    drag the slider once, S seconds after start\n"
        "  --sample-after S   play a sample moment (a follow) once, S seconds after start (once the\n"
        "                     plug-in has paired)\n"
        "  --exit-after S     end after S seconds\n"
        "  --args TEXT        arguments sent with each button press (default user=DemoViewer,source=demo)\n"
        "  --ready-file FILE  write the port to FILE once listening\n\n"
        "On leaving, a view asks the plug-in to close, as Touch Portal does when it quits.");
}

// The whole text must be a number of zero or more: "1.5" gives 1.5, while "", "1.5s" and "-1" are
// refused. `out` may have been written even when the result is false, so use it only on true.
bool parse_seconds(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && out >= 0;
}

// An empty mode selects run_plain(), which gets none of these options. An unset time means the
// step doesn't happen; 0 makes it due on the first pass of the view's loop.
struct ViewOptions {
    std::string mode;  // "", "live" or "lines"
    bool keys = false;
    std::vector<std::pair<std::string, std::string>> tails;  // label, file
    std::optional<double> press_after;
    std::optional<double> hold_after;
    std::optional<double> code_trigger_after;
    std::optional<double> chat_after;
    std::optional<double> sample_after;
    std::optional<double> slide_after;
    std::string press_when;
    std::optional<double> exit_after;
    std::string args = "user=DemoViewer,source=demo";
    std::string ready_file;
};

// Lines from the server thread, taken by the view's loop.
struct Inbox {
    // Guards both members. The view's on_connect callback takes it directly to raise `connects`.
    std::mutex mutex;
    std::deque<std::string> lines;
    // A count rather than a flag, so two connections between two passes of the loop give two
    // notes.
    int connects = 0;

    void push(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    // Empties the inbox under one lock and hands its content over, so the slow work on the lines
    // happens without holding up the server thread.
    std::pair<std::deque<std::string>, int> take() {
        std::lock_guard lock(mutex);
        std::pair<std::deque<std::string>, int> out{std::move(lines), connects};
        // A moved-from deque is valid but its content is unspecified, so it is cleared explicitly.
        lines.clear();
        connects = 0;
        return out;
    }
};

// The original mode: raw lines out, typed lines in.
int run_plain(dz::standin::FakeTouchPortal::Options options) {
    options.on_connect = [] {
        std::puts("[touch-portal] plug-in connected");
        // Output to a pipe or file is usually block-buffered; without the flush a reader would see
        // the lines late.
        std::fflush(stdout);
    };
    options.on_line = [](const std::string& line) {
        std::printf("[touch-portal] <- %s\n", line.c_str());
        std::fflush(stdout);
    };
    dz::standin::FakeTouchPortal portal(options);
    std::printf("[touch-portal] listening on 127.0.0.1:%u\n", static_cast<unsigned>(portal.port()));
    std::fflush(stdout);
    std::string line;
    // Stops at end of input. Empty lines are skipped, so pressing enter alone sends nothing.
    while (std::getline(std::cin, line))
        if (!line.empty()) portal.send_line(line);
    // Returning would destroy `portal` and drop the connection, so this mode runs until the
    // process is ended from outside.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // no input left: keep serving
}

// Runs the view on the calling thread: run() polls the inbox, the followed files, the timers and
// the keys in turn, then redraws. The server thread touches nothing here but `inbox_`, so the
// other members need no lock.
class ViewRunner {
public:
    ViewRunner(dz::standin::FakeTouchPortal::Options options, ViewOptions view)
        : view_options_(std::move(view)),
          view_("DidedudoZev-Vadu demo · stand-in Touch Portal on 127.0.0.1:" + std::to_string(options.port)) {
        // Descriptor 1 is standard output. When it is redirected, "live" falls back to the
        // line-by-line output, since cursor movements make no sense in a file.
        live_ = view_options_.mode == "live" && dz::standin::is_terminal(1);
        // NO_COLOR turns colour off by being present, whatever its value.
        colour_ = live_ && std::getenv("NO_COLOR") == nullptr;
        // Descriptor 0 is standard input; piped text is thereby not taken for key presses.
        keys_ = view_options_.keys && dz::standin::is_terminal(0);
        notes_ = view_.add_panel("Button presses, how each reached Streamer.bot (WebSocket or HTTP), the last press's state", 5);
        notices_ = view_.add_panel("Notifications (Touch Portal shows each as a pop-up)", 3);
        events_ = view_.add_panel("Events fired (each time a moment happens, with its local states)", 4);
        // The panel index returned here is kept with the tail, so follow_tails() can send a file's
        // lines to its own panel.
        for (const auto& [label, file] : view_options_.tails) {
            tails_.push_back({label, dz::standin::LogTail(file), view_.add_panel(label + " · " + file, 5)});
        }
        if (keys_) {
            view_.set_hint(
                "Keys: b press the button (action 1) · 1-9 action N · h hold it · c clear credits · t code trigger · "
                "m chat message · v request the active viewers · r connect now · s drag the slider · p sample moment · z reset totals · q quit");
        } else if (view_options_.press_after || view_options_.hold_after) {
            // With a press after 5 and a hold after 9 this reads: The button "run action 1 from
            // the list" is pressed 5 s and held 9 s after start. Ctrl-C quits.
            std::string hint = "The button \"run action 1 from the list\" is";
            if (view_options_.press_after) hint += " pressed " + seconds_text(*view_options_.press_after) + " s";
            if (view_options_.press_after && view_options_.hold_after) hint += " and";
            if (view_options_.hold_after) hint += " held " + seconds_text(*view_options_.hold_after) + " s";
            if (view_options_.code_trigger_after)
                hint += "; a code trigger runs " + seconds_text(*view_options_.code_trigger_after) + " s";
            if (view_options_.chat_after)
                hint += "; a chat message goes " + seconds_text(*view_options_.chat_after) + " s";
            hint += " after start.";
            if (view_options_.slide_after)
                hint += " The slider is dragged " + seconds_text(*view_options_.slide_after) + " s after start.";
            view_.set_hint(hint + " Ctrl-C quits.");
        } else {
            view_.set_hint("Ctrl-C quits.");
        }
        // Both callbacks run on the server thread and do no more than fill the inbox. They have to
        // be set before the options move into the portal, which may call them as soon as it is
        // listening.
        options.on_line = [this](const std::string& line) { inbox_.push(line); };
        options.on_connect = [this] {
            std::lock_guard lock(inbox_.mutex);
            ++inbox_.connects;
        };
        // Throws when the port can't be bound. That happens before run() has switched the
        // terminal's screen, so main() can print the reason normally.
        portal_ = std::make_unique<dz::standin::FakeTouchPortal>(std::move(options));
    }

    int run() {
        start_ = ViewClock::now();
        // The portal is already listening, so a script that waits for this file can connect at
        // once. The temporary stream is closed, and so flushed, at the end of the statement; with
        // port 0 the file holds the port really used.
        if (!view_options_.ready_file.empty()) std::ofstream(view_options_.ready_file) << portal_->port() << "\n";
        dz::standin::catch_stop_signals();
        note("listening on 127.0.0.1:" + std::to_string(portal_->port()) + ", waiting for the plug-in");
        // Optional so that the reader can be ended before the summary is printed, not at the end
        // of the function.
        std::optional<dz::standin::KeyReader> keys;
        if (keys_) keys.emplace();
        // Switches to the alternate screen, hides the cursor, turns off line wrapping and clears.
        // Without wrapping, a line that is too long can't push the table down a row.
        if (live_) std::fputs("\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J", stdout);

        bool quit = false;
        // These flags make each timed step happen once. They are set when the step runs, so a step
        // that is due but still waiting for the plug-in is postponed, not lost.
        bool pressed = false;
        bool held = false;
        bool triggered = false;
        bool chatted = false;
        bool slid = false;
        bool sampled = false;
        auto last_draw = ViewClock::time_point{};
        dz::standin::TerminalSize last_size{};
        // The signal is looked at once per pass, so leaving goes through the closing steps below
        // instead of ending the process in the middle of a drawing.
        while (!quit && dz::standin::stop_signal() == 0) {
            const auto now = ViewClock::now();
            const double elapsed = std::chrono::duration<double>(now - start_).count();
            // Comes before the timed steps so that an action list or pairing that has just arrived
            // counts in this same pass.
            take_plugin_lines(now);
            follow_tails();
            // Both conditions must hold: with --press-after 2 and a list that arrives at 3.4 s,
            // the press happens on the pass that takes in the list.
            if (view_options_.press_after && !pressed && elapsed >= *view_options_.press_after &&
                !view_.actions().empty()) {
                press_list_action(0);
                pressed = true;
            }
            if (view_options_.hold_after && !held && elapsed >= *view_options_.hold_after &&
                !view_.actions().empty()) {
                hold_list_action(0, now);
                held = true;
            }
            if (view_options_.code_trigger_after && !triggered && elapsed >= *view_options_.code_trigger_after &&
                !view_.code_triggers().empty()) {
                run_code_trigger();
                triggered = true;
            }
            if (view_options_.chat_after && !chatted && elapsed >= *view_options_.chat_after) {
                send_chat_message();
                chatted = true;
            }
            // The slider is placed when the action list arrives; before that drag_slider() would
            // ignore the call and the one drag would be used up.
            if (view_options_.slide_after && !slid && elapsed >= *view_options_.slide_after && slider_) {
                drag_slider(now);
                slid = true;
            }
            // Needs the pairing but not the action list, because the kinds of moment come from the
            // program itself.
            if (view_options_.sample_after && !sampled && elapsed >= *view_options_.sample_after && view_.paired()) {
                play_sample_moment();
                sampled = true;
            }
            // Checked once per pass, so a hold lasts its second and a half plus up to about one
            // pass.
            if (hold_ && now >= hold_->release) release_hold();
            // A loop rather than a single check: after a slow pass, all values that have fallen
            // due go out in order. A drag started by --slide-after in this pass has its first
            // value due now, so that one goes out here.
            while (!slider_moves_.empty() && now >= slider_moves_.front().first) {
                move_slider(slider_moves_.front().second);
                slider_moves_.pop_front();
            }
            // The front is the earliest, as all of them get the same delay of one second. The
            // entry is removed before the press, and several due presses are each made.
            while (!due_presses_.empty() && now >= due_presses_.front()) {
                due_presses_.erase(due_presses_.begin());
                press_list_action(0);
            }
            if (view_options_.exit_after && elapsed >= *view_options_.exit_after) break;
            // Redraws on a change, and otherwise twice a second so that a resized terminal is
            // noticed even when nothing arrives.
            if (live_ && (dirty_ || now - last_draw > std::chrono::milliseconds(500))) {
                const dz::standin::TerminalSize size = dz::standin::terminal_size();
                // A full clear is asked for when the size has changed; otherwise the new frame is
                // written over the old one.
                draw(size, size.width != last_size.width || size.height != last_size.height, now);
                last_size = size;
                last_draw = now;
                dirty_ = false;
            }
            const std::string typed = keys ? keys->read(std::chrono::milliseconds(100)) : std::string();
            // Sets the pace when there is no key reader; without it the loop would spin.
            if (!keys) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // on_key() stands first so that it runs for each typed character. The other way round,
            // `||` would skip the keys typed after a q.
            for (char c : typed) quit = on_key(c) || quit;
        }

        // Touch Portal asks its plug-ins to close when it quits; give the
        // request a moment to go out before the connection goes.
        portal_->send_line(dz::standin::close_plugin_message());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        keys.reset();
        // Undoes the opening sequence: wrapping on, cursor shown, main screen back. The summary
        // must follow it, or it would vanish with the alternate screen.
        if (live_) std::fputs("\x1b[?7h\x1b[?25h\x1b[?1049l", stdout);
        summary();
        // Joins the server thread, so no callback reaches this object after run() returns.
        portal_.reset();
        // 130 is the shell convention for an end by SIGINT, 128 + 2. The q key, --exit-after and
        // other stop signals give 0.
        return dz::standin::stop_signal() == SIGINT ? 130 : 0;
    }

private:
    struct Tail {
        std::string label;
        dz::standin::LogTail tail;
        std::size_t panel;
    };

    // Rounds to whole seconds for display: 1.7 becomes "2" and 1.2 becomes "1". The timers use the
    // exact value.
    static std::string seconds_text(double s) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", s);
        return buffer;
    }

    // One line of the line-by-line output: seconds since start, where from, what.
    void say(std::string_view from, std::string_view text) {
        // Printing between two drawings would spoil the table, so the live view shows text through
        // its panels alone.
        if (live_) return;
        const double elapsed = std::chrono::duration<double>(ViewClock::now() - start_).count();
        // A string_view needn't end in a null character, hence the explicit lengths. A line looks
        // like "[   3.2s] touch-portal slider moved to 55".
        std::printf("[%6.1fs] %-12.*s %.*s\n", elapsed, static_cast<int>(from.size()), from.data(),
                    static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
    }

    void note(std::string text) {
        // Before the next line, which moves the text away.
        say("touch-portal", text);
        view_.panel_line(notes_, std::move(text));
        dirty_ = true;
    }

    // Sorts the plug-in's news into panels by the prefix of each change that the view reports.
    // Connections are noted before the lines taken with them, whatever order they came in.
    void take_plugin_lines(ViewClock::time_point now) {
        auto [lines, connects] = inbox_.take();
        for (int i = 0; i < connects; ++i) note("the plug-in connected");
        for (const std::string& line : lines) {
            // Kept across the changes of one line: after a "notification " change, the changes
            // that follow it from the same line also go to the notices panel. The next line starts
            // afresh.
            bool notification = false;
            for (const std::string& change : view_.on_plugin_line(line, now)) {
                // rfind with position 0 tests for a prefix without searching the rest of the text.
                if (change.rfind("pairing", 0) == 0) view_.panel_line(notes_, change);
                // How the press went shows under the press.
                if (change.rfind(LAST_PRESS, 0) == 0)
                    view_.panel_line(notes_, "  → last press: " + change.substr(LAST_PRESS.size()));
                if (change.rfind("notification ", 0) == 0) notification = true;
                if (notification) view_.panel_line(notices_, change);
                if (change.rfind("event ", 0) == 0) view_.panel_line(events_, change);
                if (change.rfind("slider ", 0) == 0) {
                    view_.panel_line(notes_, "the plug-in moved the " + change);
                    // The number after the last space is the new position. Storing it makes the
                    // next drag start from where the plug-in left the slider; text that isn't a
                    // number leaves the value as it was. The prefix holds a space, so rfind always
                    // finds one.
                    const std::string_view moved_to = std::string_view(change).substr(change.rfind(' ') + 1);
                    int value = 0;
                    if (slider_ && std::from_chars(moved_to.data(), moved_to.data() + moved_to.size(), value).ec ==
                                       std::errc{})
                        slider_->value = value;
                }
                say("touch-portal", change);
            }
            dirty_ = true;
        }
        // Runs on each pass and returns at once when the slider is placed or the action list is
        // still empty.
        place_slider();
    }

    // Takes in what the followed files have gained and copies lines about presses to the notes
    // panel. There "HTTP POST /x" from a file labelled bot reads "bot received over HTTP: POST
    // /x", as substr(5) cuts off "HTTP ".
    void follow_tails() {
        for (Tail& t : tails_) {
            for (std::string& line : t.tail.poll()) {
                say(t.label, line);
                // A press that reached the stand-in Streamer.bot, over its
                // WebSocket or its HTTP server, also goes beside the button
                // press that caused it.
                for (std::string_view how : {"press over the WebSocket: ", "HTTP POST ", "HTTP GET "})
                    if (line.rfind(how, 0) == 0)
                        view_.panel_line(notes_, "  → " + t.label + " received " +
                                                     (how.starts_with("HTTP") ? "over HTTP: " + line.substr(5)
                                                                              : "over the WebSocket: " + line.substr(how.size())));
                // Each matching line asks for a press of its own, so two matches give two presses.
                // Whether there is an action to press is checked when the press falls due, in
                // press_list_action().
                if (!view_options_.press_when.empty() && line.find(view_options_.press_when) != std::string::npos) {
                    due_presses_.push_back(ViewClock::now() + std::chrono::seconds(1));
                    note(t.label + " said \"" + view_options_.press_when + "\": the button is pressed in a second");
                }
                // Moves the line away, so the searches in it have to come first.
                view_.panel_line(t.panel, std::move(line));
                dirty_ = true;
            }
            view_.panel_pending(t.panel, t.tail.pending());
        }
    }

    // `index` counts from 0 while the messages count from 1: key 3 arrives as index 2 and, with a
    // shorter list, is reported as action 3. An empty list gets its own message, since it may
    // still come.
    void press_list_action(std::size_t index) {
        const auto& actions = view_.actions();
        if (actions.empty()) {
            note("no action list from the plug-in yet: nothing to press");
            return;
        }
        if (index >= actions.size()) {
            note("the action list has no action " + std::to_string(index + 1));
            return;
        }
        const std::string name = actions[index];
        portal_->send_line(dz::standin::action_message(
            "didedudozev_list", {{"actionList", name}, {"didedudozev_list_args", view_options_.args}}));
        note("button pressed: run action from the list \"" + name + "\" with " + view_options_.args);
    }

    // "Run a code trigger" with the first code trigger of the plug-in's list.
    void run_code_trigger() {
        const auto& triggers = view_.code_triggers();
        // Needed although run() checks the same before its timed call: the t key may come before
        // the list does.
        if (triggers.empty()) {
            note("no code trigger list from the plug-in yet: nothing to run");
            return;
        }
        portal_->send_line(dz::standin::action_message(
            dz::ACTION_CODE_TRIGGER,
            {{std::string(dz::CODE_TRIGGER_NAME_ID), triggers.front()}, {std::string(dz::CODE_TRIGGER_ARGS_ID), view_options_.args}}));
        note("button pressed: run code trigger \"" + triggers.front() + "\" with " + view_options_.args);
    }

    // "Send a chat message" to Twitch as the bot account.
    void send_chat_message() {
        static const std::string text = "Hello chat, this came from a Touch Portal button!";
        // These ids are the constants declared for the plug-in's actions. They are turned into
        // std::string explicitly because action_message() takes pairs of strings.
        portal_->send_line(dz::standin::action_message(dz::ACTION_SEND_MESSAGE,
                                                       {{std::string(dz::SEND_MESSAGE_PLATFORM_ID), "Twitch"},
                                                        {std::string(dz::SEND_MESSAGE_TEXT_ID), text},
                                                        {std::string(dz::SEND_MESSAGE_AS_ID), "bot account"}}));
        note("button pressed: send the chat message \"" + text + "\" to Twitch as the bot account");
    }

    // "Send a Streamer.bot request" asking for the viewers in the chat.
    void request_active_viewers() {
        static const std::string request = R"({"request":"GetActiveViewers"})";
        portal_->send_line(
            dz::standin::action_message(dz::ACTION_RAW_REQUEST, {{std::string(dz::RAW_REQUEST_JSON_ID), request}}));
        note("button pressed: send the Streamer.bot request " + request);
    }

    // "Play a sample moment", each press the next kind in turn.
    void play_sample_moment() {
        const std::vector<std::string_view> choices = dz::sample_moment_choices();
        // The counter keeps growing and the remainder picks the kind: with 18 choices the first
        // press takes index 0 and the nineteenth 18 % 18 = 0 again. The list must not be empty.
        const std::string choice(choices[next_sample_ % choices.size()]);
        ++next_sample_;
        portal_->send_line(
            dz::standin::action_message(dz::ACTION_SAMPLE_MOMENT, {{std::string(dz::SAMPLE_MOMENT_KIND_ID), choice}}));
        note("button pressed: play a sample moment \"" + choice + "\"");
    }

    // A button with the action in its On Hold tab: "down" now, "up" when the
    // finger lifts, a second and a half later.
    void hold_list_action(std::size_t index, ViewClock::time_point now) {
        const auto& actions = view_.actions();
        // One hold at a time. A second request, or an index beyond the list, is dropped without a
        // note; an empty list is covered by the same test.
        if (hold_ || index >= actions.size()) return;
        // Keeps a copy of the name, so "up" names the same action as "down" even if the plug-in
        // sends another list in between.
        hold_ = Hold{now + std::chrono::milliseconds(1500), actions[index]};
        portal_->send_line(dz::standin::action_message(
            "didedudozev_list", {{"actionList", hold_->name}, {"didedudozev_list_args", view_options_.args}}, "down"));
        note("button held down: run action from the list \"" + hold_->name + "\" (On Hold tab) with " +
             view_options_.args);
    }

    // Requires a hold in progress; run() checks that before calling.
    void release_hold() {
        portal_->send_line(dz::standin::action_message(
            "didedudozev_list", {{"actionList", hold_->name}, {"didedudozev_list_args", view_options_.args}}, "up"));
        note("button released: \"" + hold_->name + "\"");
        // Last, because the message and the note above read the name from it. From here on a new
        // hold is accepted.
        hold_.reset();
    }

    // Once the action list is in: a slider bound to its first action is
    // placed, and Touch Portal tells the plug-in its short id.
    void place_slider() {
        // Places the slider once. It stays bound to that action even if a later list begins with
        // another.
        if (slider_ || view_.actions().empty()) return;
        // 50 is the starting position until a drag or the plug-in changes it; the plug-in is told
        // the short id here but not the position.
        slider_ = Slider{view_.actions().front(), 50};
        portal_->send_line(dz::standin::slider_short_id_message(SLIDER_SHORT_ID, slider_->action, "value"));
        note("slider placed for \"" + slider_->action + "\" (argument value), short id " + std::string(SLIDER_SHORT_ID));
    }

    // A finger dragging the slider up by 30: a value every 100 ms, as Touch Portal sends them.
    void drag_slider(ViewClock::time_point now) {
        // Nothing to drag before the slider is placed, and a drag under way is finished first, so
        // two series of values can't mix.
        if (!slider_ || !slider_moves_.empty()) return;
        int value = slider_->value;
        // Six steps of 5, the first due at once and the last after 500 ms. From 50 they are 55,
        // 60, 65, 70, 75 and 80; from 90 they are 95, 100, 0, 5, 10 and 15, since a step past 100
        // starts again at 0.
        for (int step = 1; step <= 6; ++step) {
            value = value + 5 > 100 ? 0 : value + 5;
            slider_moves_.emplace_back(now + std::chrono::milliseconds(100 * (step - 1)), value);
        }
        // The stored value still holds the starting point here; move_slider() changes it as the
        // steps fall due.
        note("slider dragged: \"" + slider_->action + "\" from " + std::to_string(slider_->value) + " to " +
             std::to_string(value) + ", a value every 100 ms");
    }

    // The slider must be placed. That holds for queued moves, because drag_slider() queues none
    // without a slider and nothing removes it afterwards.
    void move_slider(int value) {
        slider_->value = value;
        portal_->send_line(dz::standin::slider_message(slider_->action, "value", value));
        // Uses say() rather than note(), so the six steps of a drag don't push the button presses
        // out of the notes panel.
        say("touch-portal", "slider moved to " + std::to_string(value));
    }

    // Returns true when the key asks to quit.
    bool on_key(char c) {
        if (c == 'q' || c == 'Q') return true;
        // Enter may arrive as a line feed or a carriage return, depending on the terminal's mode,
        // so both are taken. Keys without a branch below do nothing.
        if (c == 'b' || c == 'B' || c == ' ' || c == '\n' || c == '\r') press_list_action(0);
        else if (c >= '1' && c <= '9') press_list_action(static_cast<std::size_t>(c - '1'));
        else if (c == 'h' || c == 'H') hold_list_action(0, ViewClock::now());
        else if (c == 's' || c == 'S') drag_slider(ViewClock::now());
        else if (c == 'c' || c == 'C') {
            portal_->send_line(dz::standin::action_message("didedudozev_clearCredits", {}));
            note("button pressed: clear credits");
        } else if (c == 't' || c == 'T') {
            run_code_trigger();
        } else if (c == 'm' || c == 'M') {
            send_chat_message();
        } else if (c == 'v' || c == 'V') {
            request_active_viewers();
        } else if (c == 'r' || c == 'R') {
            portal_->send_line(dz::standin::action_message(dz::ACTION_RECONNECT, {}));
            note("button pressed: connect to Streamer.bot now");
        } else if (c == 'p' || c == 'P') {
            play_sample_moment();
        } else if (c == 'z' || c == 'Z') {
            portal_->send_line(dz::standin::action_message(dz::ACTION_SESSION_RESET, {}));
            note("button pressed: reset this stream's totals");
        }
        return false;
    }

    // Builds the whole frame first and writes it in one call, which avoids showing a half-drawn
    // table.
    void draw(const dz::standin::TerminalSize& size, bool clear, ViewClock::time_point now) {
        dz::standin::StateView::Screen screen{size.width, size.height, colour_};
        // Going to the top left and writing over the old frame flickers less than clearing, so the
        // screen is cleared only on request.
        std::string frame = clear ? "\x1b[2J\x1b[H" : "\x1b[H";
        // No line feed after the last line: on the bottom row it would scroll the screen.
        const std::vector<std::string> lines = view_.render(screen, now);
        // The carriage return brings the cursor to the first column even if the terminal doesn't
        // add it to a line feed. The sequence after each line erases what a longer old line left
        // to its right.
        for (std::size_t i = 0; i < lines.size(); ++i) frame += (i ? "\r\n" : "") + lines[i] + "\x1b[K";
        // Erases the rows below, left over when the previous frame had more lines.
        frame += "\x1b[J";
        std::fwrite(frame.data(), 1, frame.size(), stdout);
        std::fflush(stdout);
    }

    // Must run after the live view has left the alternate screen and before the portal and the
    // tails are gone; it reads the counters and final states from the view.
    void summary() {
        const double elapsed = std::chrono::duration<double>(ViewClock::now() - start_).count();
        std::printf("Stand-in Touch Portal stopped after %.0f s: %llu state updates, %llu events and %llu "
                    "notifications received. States at the end:\n",
                    elapsed, static_cast<unsigned long long>(view_.updates()),
                    static_cast<unsigned long long>(view_.events()),
                    static_cast<unsigned long long>(view_.notifications()));
        for (const std::string& line : view_.state_lines())
            std::printf("  %s\n", dz::standin::fit_width(line, 150).c_str());
        for (const Tail& t : tails_) std::printf("Console output of %s: %s\n", t.label.c_str(), t.tail.path().c_str());
        std::fflush(stdout);
    }

    ViewOptions view_options_;
    dz::standin::StateView view_;
    Inbox inbox_;  // before the portal: its thread writes here until the portal is gone
    std::unique_ptr<dz::standin::FakeTouchPortal> portal_;
    std::vector<Tail> tails_;
    struct Hold {
        ViewClock::time_point release;
        std::string name;
    };
    std::optional<Hold> hold_;                      // a held button, until its release
    // Filled by follow_tails() and emptied by run().
    std::vector<ViewClock::time_point> due_presses_;  // presses asked for by --press-when, in order
    struct Slider {
        std::string action;
        int value;  // as the slider shows it
    };
    std::optional<Slider> slider_;  // placed once the action list is in
    std::deque<std::pair<ViewClock::time_point, int>> slider_moves_;  // a drag under way
    static constexpr std::string_view SLIDER_SHORT_ID = "demo-slider";
    // Has to match, character for character, the start of the change text that the view gives for
    // this state; otherwise the result no longer appears under its press.
    static constexpr std::string_view LAST_PRESS = "state didedudozev_last_trigger = ";

    std::size_t notes_ = 0;
    std::size_t notices_ = 0;
    std::size_t events_ = 0;
    bool live_ = false;
    bool colour_ = false;
    bool keys_ = false;
    std::size_t next_sample_ = 0;  // the sample moment the next press plays
    // Set when a panel or state may have changed and cleared by a drawing. It starts true so that
    // the first pass draws.
    bool dirty_ = true;
    ViewClock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
    dz::standin::FakeTouchPortal::Options options;
    // Replaces the default of 0 in Options, which would let the system choose; the plug-in has to
    // know the port.
    options.port = 12150;
    ViewOptions view;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "-h" || flag == "--help") {
            usage();
            return 0;
        }
        // Flags without a value are dealt with before the check below, so --keys may stand last on
        // the command line.
        if (flag == "--keys") {
            view.keys = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "fake-touch-portal: %s needs a value (try --help)\n", argv[i]);
            return 2;
        }
        // Steps past the value, so from here on `argv[i - 1]` is the flag, as the error message
        // below uses it.
        std::string value = argv[++i];
        auto& s = options.settings;
        double seconds = 0;
        // A value that fails its flag's test matches no branch and reaches the final else, so
        // "--view table" is reported like an unknown flag. --tail splits at the first equals sign:
        // "bot=a=b.log" gives the label bot and the file a=b.log.
        if (flag == "--port") options.port = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (flag == "--address") s.address = value;
        else if (flag == "--ws-port") s.websocket_port = value;
        else if (flag == "--ws-endpoint") s.websocket_endpoint = value;
        else if (flag == "--http-port") s.http_port = value;
        else if (flag == "--ignored") s.ignored_chat_users = value;
        else if (flag == "--delay") s.reconnect_delay_seconds = value;
        else if (flag == "--view" && (value == "live" || value == "lines")) view.mode = value;
        else if (flag == "--tail" && value.find('=') != std::string::npos)
            view.tails.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
        else if (flag == "--press-after" && parse_seconds(value, seconds)) view.press_after = seconds;
        else if (flag == "--hold-after" && parse_seconds(value, seconds)) view.hold_after = seconds;
        else if (flag == "--code-trigger-after" && parse_seconds(value, seconds)) view.code_trigger_after = seconds;
        else if (flag == "--chat-after" && parse_seconds(value, seconds)) view.chat_after = seconds;
        else if (flag == "--sample-after" && parse_seconds(value, seconds)) view.sample_after = seconds;
        else if (flag == "--slide-after" && parse_seconds(value, seconds)) view.slide_after = seconds;
        else if (flag == "--press-when" && !value.empty()) view.press_when = value;
        else if (flag == "--exit-after" && parse_seconds(value, seconds)) view.exit_after = seconds;
        else if (flag == "--args") view.args = value;
        else if (flag == "--ready-file") view.ready_file = value;
        else {
            std::fprintf(stderr, "fake-touch-portal: bad flag or value: %s %s (try --help)\n", argv[i - 1],
                         value.c_str());
            // 2 stands for a wrong command line, 1 for a port that can't be opened.
            return 2;
        }
    }
    // Copied now because `options` has been moved from by the time the handler below prints the
    // port.
    const unsigned port = options.port;
    // Declared outside the try block so that run() is called after it; an exception from the
    // view's loop is then not reported as a failure to listen.
    std::unique_ptr<ViewRunner> runner;
    try {
        // No view asked for: the options that shape the view, such as --tail and the timed steps,
        // have no effect in this mode.
        if (view.mode.empty()) return run_plain(std::move(options));
        runner = std::make_unique<ViewRunner>(std::move(options), std::move(view));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-touch-portal: cannot listen on 127.0.0.1:%u: %s\n", port, e.what());
        // The extra advice fits the default port alone; with another port the system's message has
        // to do.
        if (port == 12150)
            std::fprintf(stderr,
                         "fake-touch-portal: 12150 is the port the plug-in uses with --mock; is another stand-in "
                         "Touch Portal or demo running?\n");
        return 1;
    }
    return runner->run();
}
