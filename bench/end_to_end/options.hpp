#pragma once
// The end-to-end benchmark's command line.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dz::e2e {

struct Options {
    std::size_t events = 200000;    // throughput: events sent back to back
    double rate = 5000;             // latency: events per second...
    double seconds = 5;             // ...for this long
    double timeout = 180;           // bound on the throughput phase, in seconds
    std::string bin;                // the program; empty: the one built beside the benchmark
    std::string log;                // the program's console; empty: a temporary file
    bool quick = false;             // a short run that only checks the benchmark works
};

struct ParsedOptions {
    std::optional<Options> options;  // none: print `text` and exit with `status`
    std::string text;
    int status = 0;
};

ParsedOptions parse_options(const std::vector<std::string>& args);

}  // namespace dz::e2e
