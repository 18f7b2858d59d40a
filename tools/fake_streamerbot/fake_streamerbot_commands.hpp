#pragma once
// The stand-in Streamer.bot's command language, typed at its console or read
// from a script file: one command a line, for steering it by hand or replaying
// a demo.
//
//   send <text>          one text frame to every client (an event, say)
//   send-file <path>     the file's content as one text frame
//   close | drop         closing handshake / TCP drop with every client
//   stop | start         the WebSocket server goes away / comes back
//   refuse on|off        refuse opening handshakes with 403
//   reset on|off         reset each connection right after its handshake
//   stall on|off         never answer opening handshakes
//   answer on|off        answer Subscribe, GetActions, GetBroadcaster, GetGlobals and requests it
//                        does not know (with an error), or stay silent
//   platforms <list>     the platforms GetBroadcaster says are connected: twitch,youtube,kick
//                        separated by commas ("none" for none)
//   new-events on|off    refuse a Subscribe naming General, Kick or Obs events, as an older server
//   global <name> <value>       set a persisted global (the value as JSON, or
//                               else as text) and announce it with a Misc event
//   temp-global <name> <value>  the same for a temporary global
//   delete-global <name> | delete-temp-global <name>   delete one and announce it
//   globals on|off       answer GetGlobals, or answer it with an error as an older server
//   code-triggers <list> the code triggers GetCodeTriggers lists, by name, separated by
//                        commas ("none" for none); each is fired by its event name
//                        (make_code_triggers)
//   code-triggers-known on|off  answer GetCodeTriggers, or answer it with an error as an older server
//   hello on|off         greet new clients with a Hello
//   presses ok|error [text]|never
//                        how the presses on the WebSocket (DoAction, ClearCredits,
//                        ExecuteCodeTrigger, SendMessage, TestCredits, GetActiveViewers) are
//                        answered: "ok" (an ExecuteCodeTrigger for no known event name gets an
//                        error; GetActiveViewers gets two made-up viewers),
//                        an error with the text (default "Action not found"), or not at all
//   status <code>        status of the HTTP replies
//   hang on|off          never answer HTTP requests
//   keep-alive on|off    keep HTTP connections open for the next request, or close each after
//                        its reply as a server with keep-alive off
//   wait-client [ms]     wait until a client has connected (default 10000 ms)
//   sleep <ms>           pause (scripts)
//   quit                 end the program
// Blank lines and lines starting with '#' are ignored.

#include "fake_streamerbot/fake_streamerbot.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace dz::standin {

enum class CommandResult { done, quit, failed };

// Carries out one command line; `say` gets one line about what happened.
CommandResult run_command(FakeStreamerbot& bot, std::string_view line,
                          const std::function<void(const std::string&)>& say);

// Runs every command of a script file in order; stops at "quit" or at a
// command that fails. Returns the result of the last command run.
CommandResult play_script(FakeStreamerbot& bot, const std::string& file,
                          const std::function<void(const std::string&)>& say);

}  // namespace dz::standin
