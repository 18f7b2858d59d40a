// fake-touch-portal: a stand-in Touch Portal for trying the plug-in by hand.
// Listens on 127.0.0.1 (port 12150, the plug-in's --mock port, by default),
// answers the pair message with the given settings, prints every line the
// plug-in writes, and sends every line typed on standard input.

#include "fake_touch_portal/fake_touch_portal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace {

void usage() {
    std::puts(
        "Usage: fake-touch-portal [--port N] [--address A] [--ws-port N] [--ws-endpoint P] [--http-port N]\n"
        "                         [--ignored LIST] [--delay SECONDS]\n\n"
        "A stand-in Touch Portal on 127.0.0.1. Prints each line the plug-in writes; each line typed\n"
        "on standard input is sent to the plug-in. Defaults: port 12150, Streamer.bot at 127.0.0.1,\n"
        "WebSocket port 8080, endpoint /, HTTP port 7474, no ignored users, delay 10.");
}

}  // namespace

int main(int argc, char** argv) {
    dz::standin::FakeTouchPortal::Options options;
    options.port = 12150;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "-h" || flag == "--help") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "fake-touch-portal: %s needs a value (try --help)\n", argv[i]);
            return 2;
        }
        std::string value = argv[++i];
        auto& s = options.settings;
        if (flag == "--port") options.port = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (flag == "--address") s.address = value;
        else if (flag == "--ws-port") s.websocket_port = value;
        else if (flag == "--ws-endpoint") s.websocket_endpoint = value;
        else if (flag == "--http-port") s.http_port = value;
        else if (flag == "--ignored") s.ignored_chat_users = value;
        else if (flag == "--delay") s.reconnect_delay_seconds = value;
        else {
            std::fprintf(stderr, "fake-touch-portal: unknown flag %s (try --help)\n", argv[i - 1]);
            return 2;
        }
    }
    options.on_connect = [] {
        std::puts("[touch-portal] plug-in connected");
        std::fflush(stdout);
    };
    options.on_line = [](const std::string& line) {
        std::printf("[touch-portal] <- %s\n", line.c_str());
        std::fflush(stdout);
    };
    try {
        dz::standin::FakeTouchPortal portal(options);
        std::printf("[touch-portal] listening on 127.0.0.1:%u\n", static_cast<unsigned>(portal.port()));
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line))
            if (!line.empty()) portal.send_line(line);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // no input left: keep serving
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-touch-portal: %s\n", e.what());
        return 1;
    }
}
