/*
 * Turns the benchmark's arguments into an Options value, or into a text and an exit status for the
 * caller to print and return. One pass over the arguments stores paths and the quick flag directly
 * but holds the numbers aside; once the pass ends, the quick preset is laid down, the explicit
 * numbers go over it, and the combined limits are checked. The first problem met ends the parse.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>

namespace dz::e2e {
namespace {

// The defaults and the quick figures quoted here are plain text repeating the initializers of
// Options and the quick branch of parse_options, so a change to one needs the other.
constexpr const char* USAGE =
    "Usage: end_to_end_bench [--quick] [--events N] [--rate R] [--seconds S] [--timeout S]\n"
    "                        [--bin PROGRAM] [--log FILE]\n"
    "\n"
    "Runs the real program (PROGRAM --mock) between a Touch Portal listening on 127.0.0.1:12150\n"
    "and a Streamer.bot WebSocket server, both played by this benchmark, and measures:\n"
    "  throughput  N chat events sent back to back (default 200000): events/s and the\n"
    "              program's CPU time per 1,000 events;\n"
    "  latency     R events/s (default 5000) for S seconds (default 5), open loop: p50 and\n"
    "              p99 from sending an event to receiving its last Touch Portal line;\n"
    "  memory      the program's resident memory when idle and at its peak.\n"
    "Every line the program writes is checked against the expected text, in order.\n"
    "\n"
    "  --quick       5000 events and 1 s of latency: checks that the benchmark works\n"
    "                (the figures are not judged)\n"
    "  --timeout S   bound on the throughput phase (default 180 s)\n"
    "  --bin PROGRAM the program to run (default: the one built beside this benchmark)\n"
    "  --log FILE    keep the program's console output in FILE (default: a temporary file,\n"
    "                removed after a successful run)\n"
    "\n"
    "Port 12150 must be free. Exit status 0: the run completed and every check passed;\n"
    "1: the benchmark failed (wrong output, a timeout, the program ended); 2: bad usage.\n";

// The whole text must be one number: "5x" parses as 5 but leaves ptr short of the end, and empty
// text fails in ec. from_chars also accepts "inf" and "nan", hence the isfinite test; zero and
// negatives are refused too.
bool read_number(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && std::isfinite(out) && out > 0;
}

ParsedOptions usage_error(const std::string& message) {
    return {std::nullopt, "end_to_end_bench: " + message + " (--help lists the options)\n", 2};
}

// Every name listed here needs its own case in parse_options, whose number selection ends in a
// fallback to the timeout: a numeric option added only here would silently set that.
bool takes_value(const std::string& option) {
    for (const char* known : {"--events", "--rate", "--seconds", "--timeout", "--bin", "--log"})
        if (option == known) return true;
    return false;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    Options options;
    std::optional<double> events, rate, seconds, timeout;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") return {std::nullopt, USAGE, 0};
        if (arg == "--quick") {
            options.quick = true;
            continue;
        }
        if (!takes_value(arg)) return usage_error("unknown option " + arg);
        if (i + 1 >= args.size()) return usage_error(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--bin") {
            options.bin = value;
            continue;
        }
        if (arg == "--log") {
            options.log = value;
            continue;
        }
        std::optional<double>* target = arg == "--events"    ? &events
                                        : arg == "--rate"    ? &rate
                                        : arg == "--seconds" ? &seconds
                                                             : &timeout;
        double number = 0;
        if (!read_number(value, number)) return usage_error(arg + " needs a positive number, not \"" + value + "\"");
        *target = number;
    }
    // Applied after the loop so that explicit numbers win wherever --quick stands: "--events 50
    // --quick" runs 50 events, with 1 s of latency and a 60 s timeout.
    if (options.quick) {
        options.events = 5000;
        options.seconds = 1;
        options.timeout = 60;
    }
    if (events) {
        // The bound is tested before the cast, so the double always fits a size_t; being whole and
        // above zero, the count is at least 1.
        if (*events != std::floor(*events) || *events > 9999999)
            return usage_error("--events needs a whole number up to 9999999");
        options.events = static_cast<std::size_t>(*events);
    }
    if (rate) options.rate = *rate;
    if (seconds) options.seconds = *seconds;
    if (timeout) options.timeout = *timeout;
    // Checked on the final values, since either factor may come from a default: --seconds 2000 at
    // the default rate of 5000 makes 10000000 events and is refused.
    if (options.rate * options.seconds < 1) return usage_error("--rate times --seconds must give at least one event");
    if (options.rate * options.seconds > 9999999) return usage_error("--rate times --seconds is over 9999999 events");
    return {options, "", 0};
}

}  // namespace dz::e2e
