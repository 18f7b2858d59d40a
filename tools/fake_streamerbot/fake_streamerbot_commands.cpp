/*
 * Turns lines of text into calls on a running FakeStreamerbot and reports the outcome through
 * `say`. run_command splits a line into a command word and the rest, then tries the words in turn:
 * first those that act on connections and globals directly, then those that edit a copy of the
 * behaviour and write it back. A setting whose argument does not fit matches no branch and ends as
 * an unknown command. play_script feeds a file through run_command line by line.
 */
#include "fake_streamerbot/fake_streamerbot_commands.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

namespace dz::standin {
namespace {

// Strips '\r' at the end only, which takes care of lines from files with CRLF endings. Newlines
// are not stripped.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole text must be a number: "12x" stops early and fails, as do an empty text, a minus sign
// and a value too large for the type. `out` may have been written even when this returns false, as
// with the 12 of "12x".
bool parse_number(std::string_view text, unsigned long& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// "on" / "off" into `flag`; false when it is neither.
bool parse_switch(std::string_view text, bool& flag) {
    if (text == "on") flag = true;
    else if (text == "off") flag = false;
    else return false;
    return true;
}

// "a, b,c" -> {"a", "b", "c"}; "none" -> {}.
std::vector<std::string> comma_list(std::string_view text) {
    std::vector<std::string> items;
    // Only the whole text "none" means an empty list; in "none, a" it is an ordinary item. Empty
    // items are dropped, so "a,,b," gives a and b.
    for (std::string_view list = text == "none" ? std::string_view{} : text; !list.empty();) {
        const std::size_t comma = list.find(',');
        const std::string_view item = trim(list.substr(0, comma));
        if (!item.empty()) items.emplace_back(item);
        // Without a further comma the list becomes empty, which ends the loop after the last item.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return items;
}

}  // namespace

CommandResult run_command(FakeStreamerbot& bot, std::string_view line,
                          const std::function<void(const std::string&)>& say) {
    line = trim(line);
    // Blank lines and comments count as done, so they do not stop a script.
    if (line.empty() || line.front() == '#') return CommandResult::done;
    // Only a space ends the command word, not a tab. Without one, substr(0, npos) takes the whole
    // line as the word and `rest` stays empty.
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : trim(line.substr(space + 1));

    if (word == "quit") return CommandResult::quit;
    if (word == "send" && !rest.empty()) {
        bot.send_text(std::string(rest));
        say("sent " + std::string(rest));
        return CommandResult::done;
    }
    if (word == "send-file" && !rest.empty()) {
        std::ifstream in{std::string(rest), std::ios::binary};
        if (!in) {
            say("cannot read " + std::string(rest));
            return CommandResult::failed;
        }
        std::stringstream text;
        text << in.rdbuf();
        // The file goes out as one frame. trim stops at a newline, so those at the end are removed
        // separately; newlines within the text are kept.
        std::string frame = std::string(trim(text.str()));
        while (!frame.empty() && frame.back() == '\n') frame.pop_back();
        bot.send_text(frame);
        say("sent " + std::string(rest));
        return CommandResult::done;
    }
    if (word == "close" || word == "drop" || word == "stop" || word == "start") {
        if (word == "close") bot.close_clients();
        if (word == "drop") bot.drop_clients();
        if (word == "stop") bot.stop_websocket();
        if (word == "start") bot.start_websocket();
        say(word == "stop"    ? "WebSocket server stopped: no client connected, none taken"
            : word == "start" ? "WebSocket server listening again"
                              : std::string(word) + ": done");
        return CommandResult::done;
    }
    if ((word == "global" || word == "temp-global") && !rest.empty()) {
        const std::size_t gap = rest.find(' ');
        const std::string name(rest.substr(0, gap));
        const std::string_view text = gap == std::string_view::npos ? std::string_view{} : trim(rest.substr(gap + 1));
        // The text is tried as JSON first and otherwise kept as a plain string: "global count 5"
        // stores the number 5, "global title Hello there" the string "Hello there".
        ParsedJson parsed = parse_json(text);
        json::value value =
            parsed.ok() ? std::move(parsed.value) : json::value(json::string_view(text.data(), text.size()));
        // Reported before the call because `value` is moved away on the next line.
        say(std::string(word) + " " + name + " = " + to_compact(value));
        bot.set_global(name, std::move(value), word == "global");
        return CommandResult::done;
    }
    if ((word == "delete-global" || word == "delete-temp-global") && !rest.empty()) {
        // The whole rest is the name here, spaces included, whereas "global" ends the name at the
        // first space.
        const bool deleted = bot.delete_global(std::string(rest), word == "delete-global");
        say(std::string(deleted ? "deleted " : "no such global: ") + std::string(rest));
        return CommandResult::done;
    }
    // The commands below change this copy and write all of it back, globals included, so it has to
    // be read afresh for each command. Branches that return without set_behaviour leave the server
    // as it was.
    FakeBehaviour b = bot.behaviour();
    // Points into `b`, so it must be used before `b` is moved. It stays null for words that are
    // not plain on/off switches.
    bool* flag = word == "refuse" ? &b.refuse_handshake
                 : word == "reset" ? &b.reset_after_handshake
                 : word == "stall" ? &b.stall_handshake
                 : word == "answer" ? &b.answer_requests
                 : word == "hello" ? &b.send_hello
                 : word == "hang" ? &b.http_hang
                 : word == "globals" ? &b.globals_known
                 : word == "code-triggers-known" ? &b.code_triggers_known
                                  : nullptr;
    if (word == "new-events" && (rest == "on" || rest == "off")) {
        // Stored the other way round, as the field says what is refused: "new-events off" sets it
        // to true. That is why this word is not in the switch table above; "keep-alive" is handled
        // apart for the same reason.
        b.refuse_new_events = rest == "off";
        bot.set_behaviour(std::move(b));
        say("new events " + std::string(rest));
        return CommandResult::done;
    }
    if (word == "platforms" && !rest.empty()) {
        b.connected_platforms = comma_list(rest);
        bot.set_behaviour(std::move(b));
        say("connected platforms: " + std::string(rest));
        return CommandResult::done;
    }
    if (word == "code-triggers" && !rest.empty()) {
        // Repeated names are allowed: "code-triggers Raid, Raid" gives two triggers with the event
        // names raid and raid_2.
        b.code_triggers = make_code_triggers(comma_list(rest));
        bot.set_behaviour(std::move(b));
        say("code triggers: " + std::string(rest));
        return CommandResult::done;
    }
    if (word == "keep-alive" && (rest == "on" || rest == "off")) {
        b.http_close_after_reply = rest == "off";
        bot.set_behaviour(std::move(b));
        say(rest == "on" ? "HTTP connections now stay open between requests"
                         : "HTTP connections now close after each reply");
        return CommandResult::done;
    }
    if (word == "presses") {
        const std::size_t gap = rest.find(' ');
        const std::string_view how = rest.substr(0, gap);
        const std::string_view text = gap == std::string_view::npos ? std::string_view{} : trim(rest.substr(gap + 1));
        // Extra text after "ok" or "never" is not accepted and falls through to the unknown
        // command at the end.
        if ((how == "ok" || how == "never") && text.empty()) {
            b.ws_presses = how == "ok" ? WsPressAnswer::ok : WsPressAnswer::never;
            bot.set_behaviour(std::move(b));
            say(how == "ok" ? "presses over the WebSocket now answered ok"
                            : "presses over the WebSocket now left unanswered");
            return CommandResult::done;
        }
        if (how == "error") {
            b.ws_presses = WsPressAnswer::error;
            // "presses error Not now" answers with "Not now". Without a text the default comes
            // back from a fresh FakeBehaviour, so a text set earlier does not linger.
            b.ws_press_error = text.empty() ? FakeBehaviour{}.ws_press_error : std::string(text);
            say("presses over the WebSocket now answered with the error \"" + b.ws_press_error + "\"");
            bot.set_behaviour(std::move(b));
            return CommandResult::done;
        }
    }
    // parse_switch writes through the pointer into `b`. For anything but "on" or "off" it changes
    // nothing and the line falls through.
    if (flag && parse_switch(rest, *flag)) {
        bot.set_behaviour(std::move(b));
        say(std::string(word) + " " + std::string(rest));
        return CommandResult::done;
    }
    unsigned long number = 0;
    // Only three-digit values pass: "status 503" is taken, "status 42" and "status 1000" are not.
    // The range also means the cast to unsigned loses nothing.
    if (word == "status" && parse_number(rest, number) && number >= 100 && number <= 999) {
        b.http_status = static_cast<unsigned>(number);
        bot.set_behaviour(std::move(b));
        say("HTTP replies now have status " + std::string(rest));
        return CommandResult::done;
    }
    if (word == "sleep" && parse_number(rest, number)) {
        // Milliseconds. Only the calling thread sleeps; the server keeps answering on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(number));
        return CommandResult::done;
    }
    if (word == "wait-client" && (rest.empty() || parse_number(rest, number))) {
        // Counts the handshakes accepted so far, so a client that came before this command
        // satisfies it without waiting.
        const int before = bot.record().connections;
        // In milliseconds: ten seconds without an argument, half a second for "wait-client 500".
        const auto limit = std::chrono::milliseconds(rest.empty() ? 10000 : number);
        const bool seen = before > 0 || bot.wait_until([](const FakeRecord& r) { return r.connections > 0; }, limit);
        say(seen ? "a client is connected" : "no client connected in time");
        return seen ? CommandResult::done : CommandResult::failed;
    }
    say("unknown command: " + std::string(line));
    return CommandResult::failed;
}

CommandResult play_script(FakeStreamerbot& bot, const std::string& file,
                          const std::function<void(const std::string&)>& say) {
    std::ifstream in(file);
    if (!in) {
        say("cannot read script " + file);
        return CommandResult::failed;
    }
    std::string line;
    // The result for a file without lines.
    CommandResult result = CommandResult::done;
    while (std::getline(in, line)) {
        result = run_command(bot, line, say);
        // Stops at "quit" as well as at a failure; the returned result tells the caller which it
        // was.
        if (result != CommandResult::done) break;
    }
    return result;
}

}  // namespace dz::standin
