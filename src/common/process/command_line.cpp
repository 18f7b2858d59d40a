/*
 * Turns the arguments into a CommandLine, stopping at the first one that settles the outcome.
 * Arguments are matched against one flag table, which also feeds the help text and the spelling
 * tip, and a recognised flag goes through one lambda that spots repeats. Nothing is printed here
 * and the process is not ended: texts and status go back to the caller in the result. Output and
 * error texts are styled separately, since one stream may show colour while the other does not.
 */
#include "common/process/command_line.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace dz {
namespace {

struct Flag {
    char short_name;
    std::string_view long_name;
    std::string_view help;
};

// Positions in this table are the indices into seen, and help lists the flags in this order. A new
// entry also needs its own case in apply, whose default branch answers with the version text.
constexpr std::array<Flag, 4> FLAGS = {{
    {'v', "verbose", ""},
    {'m', "mock", ""},
    {'h', "help", "Print help"},
    {'V', "version", "Print version"},
}};

// Terminal styles, used only when the stream shows them.
struct Style {
    bool on;
    std::string wrap(std::string_view text, std::string_view code) const {
        if (!on) return std::string(text);
        // The closing reset ends all styles at once, so a header with two codes in front needs
        // just one.
        return std::string(code) + std::string(text) + "\x1b[0m";
    }
    std::string header(std::string_view t) const { return wrap(t, "\x1b[1m\x1b[4m"); }
    std::string literal(std::string_view t) const { return wrap(t, "\x1b[1m"); }
    std::string error(std::string_view t) const { return wrap(t, "\x1b[1m\x1b[31m"); }
    std::string invalid(std::string_view t) const { return wrap(t, "\x1b[33m"); }
    std::string valid(std::string_view t) const { return wrap(t, "\x1b[32m"); }
};

std::string usage_line(const Style& s, std::string_view program) {
    return s.header("Usage:") + " " + s.literal(program) + " [OPTIONS]\n";
}

std::string help_text(const Style& s, std::string_view program) {
    std::string text = usage_line(s, program) + "\n" + s.header("Options:") + "\n";
    for (const Flag& f : FLAGS) {
        std::string names = std::string("-") + f.short_name + ", --" + std::string(f.long_name);
        std::string line = "  " + s.literal(names);
        // Help starts 15 characters after the names do: "-h, --help" has 10, so 5 spaces follow.
        // Names with a help text must not exceed 15 characters, or the unsigned subtraction wraps.
        // The unstyled names are measured because escape codes take no width.
        if (!f.help.empty()) line += std::string(15 - names.size(), ' ') + std::string(f.help);
        text += line + "\n";
    }
    return text;
}

// Counts the fewest single-character insertions, deletions and replacements between the two texts,
// keeping one row of the table. For "mok" and "mock" the row starts as 0 1 2 3 4 and ends with 1
// in its last cell.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old cell is the next column's diagonal, so it is saved before being overwritten.
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Starts from a fresh result, so flags accepted before the error do not survive in it.
CommandLine fail(const Style& s, std::string_view program, const std::string& first_line, const std::string& tip = {}) {
    CommandLine result;
    result.run = false;
    result.status = 2;
    result.err_text = s.error("error:") + " " + first_line + "\n\n";
    if (!tip.empty()) result.err_text += "  " + s.valid("tip:") + " " + tip + "\n\n";
    result.err_text += usage_line(s, program) + "\nFor more information, try '" + s.literal("--help") + "'.\n";
    return result;
}

}  // namespace

std::string_view program_file_name(std::string_view argv0) {
    std::size_t slash = argv0.find_last_of("/\\");
    return slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
}

CommandLine parse_command_line(std::span<const std::string_view> args, std::string_view program, bool colour_out,
                               bool colour_err) {
    const Style out{colour_out};
    const Style err{colour_err};
    CommandLine result;
    std::array<bool, FLAGS.size()> seen{};
    bool only_positionals = false;

    // Applies one recognised flag; false when the command line must stop here.
    auto apply = [&](std::size_t index, CommandLine& r) {
        const Flag& f = FLAGS[index];
        // Both spellings share one slot, so "-v --verbose" is refused just like "-vv".
        if (seen[index]) {
            r = fail(err, program,
                     "the argument '" + err.literal("--" + std::string(f.long_name)) + "' cannot be used multiple times");
            return false;
        }
        seen[index] = true;
        switch (f.short_name) {
            case 'v': r.args.verbose = true; return true;
            case 'm': r.args.mock = true; return true;
            // Returning false ends parsing: "-hx" prints help without looking at x, while "-xh" is
            // an error.
            case 'h':
                r.run = false;
                r.out_text = help_text(out, program);
                return false;
            default:
                r.run = false;
                r.out_text = std::string(COMMAND_NAME) + " " + std::string(COMMAND_VERSION) + "\n";
                return false;
        }
    };
    auto unexpected = [&](std::string_view arg, const std::string& tip = {}) {
        return fail(err, program, "unexpected argument '" + err.invalid(arg) + "' found", tip);
    };

    for (std::string_view arg : args) {
        // A lone "-" is too short to be a flag and is refused as a positional. After "--" even
        // "-v" is refused here, though "--" as the last argument is accepted.
        if (only_positionals || arg.size() < 2 || arg[0] != '-') return unexpected(arg);
        if (arg == "--") {
            only_positionals = true;
            continue;
        }
        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            std::string_view value;
            bool has_value = false;
            if (auto eq = name.find('='); eq != std::string_view::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                has_value = true;
            }
            auto it = std::find_if(FLAGS.begin(), FLAGS.end(), [&](const Flag& f) { return f.long_name == name; });
            if (it == FLAGS.end()) {
                std::string tip;
                // "--mok" is one edit from "mock" and gets that tip; with several flags in range,
                // the last in the table wins.
                for (const Flag& f : FLAGS)
                    if (edit_distance(name, f.long_name) <= 2 && name.size() > 1)
                        tip = "a similar argument exists: '" + err.valid("--" + std::string(f.long_name)) + "'";
                return unexpected(arg, tip);
            }
            // Tested through has_value because "--verbose=" carries an empty value and is refused
            // too.
            if (has_value)
                return fail(err, program,
                            "unexpected value '" + err.invalid(value) + "' for '" + err.literal("--" + std::string(name)) +
                                "' found; no more were expected");
            if (!apply(static_cast<std::size_t>(it - FLAGS.begin()), result)) return result;
            continue;
        }
        for (char c : arg.substr(1)) {  // one or more short flags: -v, -vm
            auto it = std::find_if(FLAGS.begin(), FLAGS.end(), [&](const Flag& f) { return f.short_name == c; });
            // Reports just the unknown letter: "-vx" complains about "-x".
            if (it == FLAGS.end()) return unexpected(std::string("-") + c);
            if (!apply(static_cast<std::size_t>(it - FLAGS.begin()), result)) return result;
        }
    }
    return result;
}

}  // namespace dz
