#pragma once
// The command line: four flags, the help, version and error texts, and the
// exit statuses they lead to.

#include "common/version.hpp"

#include <span>
#include <string>
#include <string_view>

namespace dz {

inline constexpr std::string_view COMMAND_NAME = "DidedudoZev-Vadu";
inline constexpr std::string_view COMMAND_VERSION = PROGRAM_VERSION;

// The parsed command line.
struct Args {
    bool verbose = false;  // -v, --verbose: more console output
    bool mock = false;     // -m, --mock: connect to a mock Touch Portal
};

struct CommandLine {
    bool run = true;          // false: print the texts below and exit with `status`
    Args args;
    int status = 0;           // 0 after help and version, 2 for a bad command line
    std::string out_text;     // for standard output (help, version)
    std::string err_text;     // for standard error (the error report)
};

// `args` are the arguments after the program name; `program` is the name the
// program was invoked by (shown in the usage line). Colour is used in each
// text only when its stream shows it.
CommandLine parse_command_line(std::span<const std::string_view> args, std::string_view program, bool colour_out,
                               bool colour_err);

// The file name part of argv[0].
std::string_view program_file_name(std::string_view argv0);

}  // namespace dz
