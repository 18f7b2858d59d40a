// The command line: texts and exit statuses, as a function and as the program.

#include "common/process/command_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include "support/child_process.hpp"
#endif

namespace dz {
namespace {

// Checks the command-line parser at two levels. The first tests call it as a function and compare
// its result: whether to run, the flags, the exit status and the texts for each output stream. The
// later ones, left out on Windows, start the built program as a child process and check what it
// prints and how it exits, also when signals arrive. The function tests mostly go through this
// helper, which fixes the program name and turns colour off for both texts, so that whole strings
// can be compared.
CommandLine parse(std::vector<std::string_view> args) {
    return parse_command_line(args, "DidedudoZev-Vadu", false, false);
}

// Ends every usage error. An error's text is its first line, a blank line, a tip if there is one,
// then this.
const std::string USAGE_TAIL = "Usage: DidedudoZev-Vadu [OPTIONS]\n\nFor more information, try '--help'.\n";

TEST(CommandLine, Flags) {
    struct Case {
        std::vector<std::string_view> args;
        bool verbose, mock;
    };
    // Long and short forms mix freely, and short flags may share one dash: "-vm" sets both.
    const Case cases[] = {
        {{}, false, false}, {{"-v"}, true, false}, {{"--mock"}, false, true},
        {{"--verbose", "-m"}, true, true}, {{"-vm"}, true, true},
    };
    for (const auto& c : cases) {
        CommandLine r = parse(c.args);
        EXPECT_TRUE(r.run);
        EXPECT_EQ(r.args.verbose, c.verbose);
        EXPECT_EQ(r.args.mock, c.mock);
    }
}

TEST(CommandLine, HelpAndVersion) {
    const std::string help =
        "Usage: DidedudoZev-Vadu [OPTIONS]\n\nOptions:\n  -v, --verbose\n  -m, --mock\n"
        "  -h, --help     Print help\n  -V, --version  Print version\n";
    for (auto flag : {"-h", "--help"}) {
        // Help wins over a flag given before it: "-v" is accepted, yet nothing is to run.
        CommandLine r = parse({"-v", flag});
        EXPECT_FALSE(r.run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out_text, help);
        EXPECT_EQ(r.err_text, "");
    }
    for (auto flag : {"-V", "--version"}) {
        CommandLine r = parse({flag});
        EXPECT_EQ(r.status, 0);
        // The version macro must expand to a string literal, as it is joined to its neighbours at
        // compile time.
        EXPECT_EQ(r.out_text, "DidedudoZev-Vadu " DZ_PROJECT_VERSION "\n");
    }
}

TEST(CommandLine, Errors) {
    struct Case {
        std::vector<std::string_view> args;
        std::string first_line;
        std::string tip;
    };
    // A repeat counts per option, not per spelling: "-v" then "--verbose" is a duplicate, and
    // "-mm" is reported under the long name. After "--" even "-v" is a plain argument, which the
    // program does not take.
    const Case cases[] = {
        {{"file.txt"}, "error: unexpected argument 'file.txt' found", ""},
        {{"--verbose", "--verbose"}, "error: the argument '--verbose' cannot be used multiple times", ""},
        {{"-v", "--verbose"}, "error: the argument '--verbose' cannot be used multiple times", ""},
        {{"-mm"}, "error: the argument '--mock' cannot be used multiple times", ""},
        {{"--verbos"}, "error: unexpected argument '--verbos' found", "  tip: a similar argument exists: '--verbose'\n\n"},
        {{"-x"}, "error: unexpected argument '-x' found", ""},
        {{"--mock=yes"}, "error: unexpected value 'yes' for '--mock' found; no more were expected", ""},
        {{"--", "-v"}, "error: unexpected argument '-v' found", ""},
    };
    for (const auto& c : cases) {
        CommandLine r = parse(c.args);
        EXPECT_FALSE(r.run);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out_text, "");
        // A tip brings its own blank line, so the same sum fits with and without one: for "-x" the
        // usage follows the error line's blank line directly.
        EXPECT_EQ(r.err_text, c.first_line + "\n\n" + c.tip + USAGE_TAIL);
    }
}

TEST(CommandLine, ColourOnlyWhereShown) {
    std::vector<std::string_view> bad{"nope"};
    // The third argument colours out_text and the fourth err_text, each on its own: an error stays
    // plain when only the output may be coloured.
    EXPECT_NE(parse_command_line(bad, "p", false, true).err_text.find("\x1b["), std::string::npos);
    EXPECT_EQ(parse_command_line(bad, "p", true, false).err_text.find("\x1b["), std::string::npos);
    std::vector<std::string_view> help{"-h"};
    EXPECT_NE(parse_command_line(help, "p", true, false).out_text.find("\x1b["), std::string::npos);
    // Both kinds of slash end a directory on every platform, and an ".exe" ending is kept.
    EXPECT_EQ(program_file_name("/opt/tp/DidedudoZev-Vadu"), "DidedudoZev-Vadu");
    EXPECT_EQ(program_file_name("C:\\TP\\DidedudoZev-Vadu.exe"), "DidedudoZev-Vadu.exe");
}

#ifndef _WIN32
using testing::Child;
using testing::ChildRun;

TEST(Program, ExitStatusesAndTexts) {
    ChildRun version = Child({"--version"}).finish();
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "DidedudoZev-Vadu " DZ_PROJECT_VERSION "\n");

    ChildRun help = Child({"-h"}).finish();
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: DidedudoZev-Vadu [OPTIONS]\n")) << help.out;
    EXPECT_EQ(help.out.find("\x1b["), std::string::npos);  // a pipe gets no colours

    ChildRun twice = Child({"--verbose", "--verbose"}).finish();
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.out, "");
    EXPECT_TRUE(twice.err.starts_with("error: the argument '--verbose' cannot be used multiple times\n")) << twice.err;

    ChildRun positional = Child({"notes.txt"}).finish();
    EXPECT_EQ(positional.status, 2);
}

// The program blocks the control signals before it prints anything, so once
// its first line is out a signal waits for the handler instead of killing it.
TEST(Program, CtrlCShutsDownOnceWithStatusZero) {
    // Nothing listens on the Touch Portal port in this test's world, or if
    // something does, the lines before Ctrl-C do not matter here.
    Child child({"--verbose", "--mock"});
    ASSERT_TRUE(child.wait_for_output("Mock Mode: Connecting to mock server...\n"));
    child.signal(SIGINT);
    child.signal(SIGINT);
    ChildRun run = child.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("[Vadu-SB]: Verbose Mode Enabled\n[Vadu-SB]: Mock Mode: Connecting to mock server...\n"))
        << run.out;
    EXPECT_TRUE(run.out.ends_with("[Vadu-SB]: Shutting down...\n")) << run.out;
    // First and last match being the same means the line came once; that it came at all is shown
    // by the check above, since two failed searches would also be equal.
    EXPECT_EQ(run.out.find("Shutting down..."), run.out.rfind("Shutting down..."));
}

TEST(Program, SigtermEndsItTheSameWay) {
    Child child({"--verbose"});
    ASSERT_TRUE(child.wait_for_output("Verbose Mode Enabled\n"));
    child.signal(SIGTERM);
    ChildRun run = child.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with("[Vadu-SB]: Shutting down...\n")) << run.out;
}

TEST(Program, SignalsDuringShutdownAreAbsorbed) {
    // Ctrl-C, then a stream of further Ctrl-C and SIGTERM that lands while
    // the program is already tearing its runtime down and exiting.
    Child child({"--verbose", "--mock"});
    ASSERT_TRUE(child.wait_for_output("Mock Mode: Connecting to mock server...\n"));
    child.signal(SIGINT);
    // Signals alternate, SIGINT on even counts and SIGTERM on odd, until the shutdown line shows
    // or signal() returns false. The limit of 100000 keeps the test from looping forever if
    // neither happens.
    int sent = 0;
    while (child.signal(sent % 2 ? SIGTERM : SIGINT) && !child.output_has("Shutting down...") && sent < 100000) ++sent;
    // A second burst, now that the shutdown line may be out, aims at the last stretch before the
    // exit; it stops early once signal() returns false.
    for (int i = 0; i < 2000 && child.signal(i % 2 ? SIGTERM : SIGINT); ++i) {
    }
    ChildRun run = child.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with("[Vadu-SB]: Shutting down...\n")) << run.out;
    EXPECT_EQ(run.out.find("Shutting down..."), run.out.rfind("Shutting down..."));
    EXPECT_EQ(run.err, "");
}

#endif  // _WIN32

}  // namespace
}  // namespace dz
