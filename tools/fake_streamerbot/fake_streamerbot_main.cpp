// fake-streamerbot: a stand-in Streamer.bot to run beside the plug-in. Prints
// one line for everything it receives and takes commands on standard input
// (see fake_streamerbot_commands.hpp); --script replays a file of commands.

#include "fake_streamerbot/fake_streamerbot.hpp"
#include "fake_streamerbot/fake_streamerbot_commands.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using dz::standin::CommandResult;
using dz::standin::FakeStreamerbot;

// Lines come from the bot's report callback as well as from the main and command threads, so the
// lock keeps two of them from mixing on the console.
std::mutex output_mutex;

void say(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line << std::endl;  // one line each, flushed
}

// Takes the stream so that asked-for help goes to standard output, while the same text after a bad
// argument goes to standard error.
void usage(std::ostream& out) {
    out << "usage: fake-streamerbot [--ws-port N] [--http-port N] [--actions FILE] [--action NAME]...\n"
           "                        [--code-trigger NAME]... [--no-hello | --password TEXT [--no-enforce]]\n"
           "                        [--script FILE]\n"
           "  --ws-port N      WebSocket port on 127.0.0.1 (default 8080; 0 picks a free one)\n"
           "  --http-port N    HTTP port on 127.0.0.1 (default 7474; 0 picks a free one)\n"
           "  --actions FILE   actions to answer GetActions with: a JSON array of action objects\n"
           "                   or names, or a GetActions answer\n"
           "  --action NAME    one more action, by name (repeatable)\n"
           "  --code-trigger NAME  a code trigger for GetCodeTriggers, by name (repeatable; by default\n"
           "                   Confetti, Start Raid Train, End Raid Train and Confetti again), fired\n"
           "                   by its event name: the name in lower case with '_' for spaces\n"
           "                   (start_raid_train), \"_2\" added for a second of one name\n"
           "  --no-hello       greet no client, like Streamer.bot before 0.2.5 (by default each\n"
           "                   client is greeted with a Hello, like Streamer.bot 0.2.5 and later)\n"
           "  --password TEXT  authentication on: the Hello carries a salt and a challenge, and\n"
           "                   clients must authenticate with TEXT before any request is answered\n"
           "  --no-enforce     with --password: only SendMessage waits for the authentication, as with\n"
           "                   Streamer.bot's Enforce box unticked\n"
           "  --script FILE    run the commands of FILE first, then read commands from standard input\n"
           "Commands: send <text>, send-file <path>, close, drop, stop, start, refuse|reset|stall|answer|hello|hang|\n"
           "globals|keep-alive|code-triggers-known on|off, new-events on|off, platforms <list>,\n"
           "code-triggers <list>, status <code>,\n"
           "presses ok|error [text]|never, global|temp-global <name> <value>,\n"
           "delete-global|delete-temp-global <name>, wait-client [ms], sleep <ms>, quit.\n"
           "  presses ...      how the presses on the WebSocket (DoAction, ClearCredits, ExecuteCodeTrigger,\n"
           "                   SendMessage, TestCredits, GetActiveViewers) are answered: ok (the default),\n"
           "                   an error with the text (default \"Action not found\"), or never; with ok, an\n"
           "                   ExecuteCodeTrigger for no known event name gets \"Code trigger not found\",\n"
           "                   and GetActiveViewers two made-up viewers\n"
           "  A request it does not know is answered with the error \"Unknown request: <name>\".\n"
           "  keep-alive off   close each HTTP connection after its reply (on: keep it for the next\n"
           "                   request, the default)\n";
}

// Accepts a whole decimal number from 0 to 65535 and leaves `port` untouched on failure. "80a"
// fails because parsing stops before the end of the text, "" and "-1" because no unsigned number
// is found, and "70000" parses but is above the limit.
bool parse_port(const std::string& text, std::uint16_t& port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

// Gathers the options first and builds the bot once from the finished set, then waits until a
// signal or a quit command stops it. Exit codes: 0 after help or a normal end, 1 when the servers
// cannot be set up, 2 for bad arguments.
int main(int argc, char** argv) {
    FakeStreamerbot::Options options;
    options.ws_port = 8080;
    options.http_port = 7474;
    std::vector<std::string> names;
    std::vector<std::string> trigger_names;
    std::string script;

    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but stands last matches none of its branches and ends in
        // the usage text with exit code 2. The value is taken as it stands, so "--action --help"
        // adds an action named "--help".
        const bool has_value = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return 0;
        } else if (a == "--hello" || a == "--no-hello") {
            options.behaviour.send_hello = a == "--hello";
        } else if (a == "--no-enforce") {
            options.behaviour.enforce_authentication = false;
        } else if (a == "--password" && has_value) {
            options.behaviour.password = args[++i];
        } else if ((a == "--ws-port" || a == "--http-port") && has_value) {
            // The conditional yields a reference to one of the two port fields, so one call fills
            // whichever was named. `a` still refers to the option's name after `++i` has moved on
            // to the value.
            if (!parse_port(args[++i], a == "--ws-port" ? options.ws_port : options.http_port)) {
                std::cerr << "fake-streamerbot: bad port " << args[i] << "\n";
                return 2;
            }
        } else if (a == "--actions" && has_value) {
            std::string error;
            dz::json::array loaded = dz::standin::load_actions(args[++i], error);
            // Failure is told by the error text, not by an empty array: a file with no actions in
            // it is accepted.
            if (!error.empty()) {
                std::cerr << "fake-streamerbot: " << error << "\n";
                return 2;
            }
            // Appended, so several --actions files add up.
            for (auto& action : loaded) options.behaviour.actions.push_back(std::move(action));
        } else if (a == "--action" && has_value) {
            names.push_back(args[++i]);
        } else if (a == "--code-trigger" && has_value) {
            trigger_names.push_back(args[++i]);
        } else if (a == "--script" && has_value) {
            script = args[++i];
        } else {
            usage(std::cerr);
            return 2;
        }
    }
    // Named actions follow those from files, whatever their order on the command line. The
    // built-in three come in when the list is still empty after both, which includes a file
    // holding an empty array.
    for (auto& action : dz::standin::make_actions(names)) options.behaviour.actions.push_back(std::move(action));
    if (options.behaviour.actions.empty())
        options.behaviour.actions = dz::standin::make_actions({"Be Right Back", "Hydrate Reminder", "Shoutout Raider"});
    // A name twice, as two categories may hold triggers of the same name.
    if (trigger_names.empty()) trigger_names = {"Confetti", "Start Raid Train", "End Raid Train", "Confetti"};
    options.behaviour.code_triggers = dz::standin::make_code_triggers(trigger_names);
    // Must be set before the options are moved into the bot below.
    options.report = say;

    std::unique_ptr<FakeStreamerbot> bot;
    try {
        bot = std::make_unique<FakeStreamerbot>(std::move(options));
    } catch (const std::exception& e) {
        std::cerr << "fake-streamerbot: cannot listen: " << e.what() << "\n";
        return 1;
    }
    // The ports are asked of the bot and not taken from the options, because a requested port 0
    // becomes a free one when the server listens.
    say("WebSocket server on ws://127.0.0.1:" + std::to_string(bot->ws_port()) + "/, HTTP server on http://127.0.0.1:" +
        std::to_string(bot->http_port()) + "/");

    // The main thread waits for Ctrl-C or "quit"; commands are read on a thread
    // of their own, which may still be blocked reading when the program ends.
    boost::asio::io_context control;
    boost::asio::signal_set signals(control, SIGINT, SIGTERM);
    // This pending wait also keeps control.run() going: with no work outstanding it would return
    // at once and the program would end straight after starting.
    signals.async_wait([&](const boost::system::error_code&, int) { control.stop(); });
    // `control` and `bot` are held by reference, which works because main does not return after
    // this point but leaves through _Exit. A script that fails or simply runs out goes on to
    // standard input. The end of standard input ends this thread but not the program, which then
    // waits for a signal.
    std::thread([&control, &bot, script] {
        // The stop is posted to the main thread's context, so a script that quits before
        // control.run() has begun still takes effect: the handler waits in the queue.
        auto quit = [&control] { boost::asio::post(control, [&control] { control.stop(); }); };
        if (!script.empty() && dz::standin::play_script(*bot, script, say) == CommandResult::quit) return quit();
        std::string line;
        // A failed command typed here does not end the loop, unlike in a script.
        while (std::getline(std::cin, line))
            if (dz::standin::run_command(*bot, line, say) == CommandResult::quit) return quit();
    }).detach();
    control.run();
    say("stopping");
    // Destroyed by hand, since _Exit runs no destructors. Nothing printed is lost either, as say()
    // flushes each line.
    bot.reset();
    std::_Exit(0);  // the command thread may still be blocked reading standard input
}
