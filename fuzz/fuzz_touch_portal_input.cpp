// Touch Portal's input as the link reads it: the byte stream cut into reads
// at points the fuzzer picks, framed into lines, each line parsed and routed
// by the link's routing function. The first line is the pairing reply (a
// reply that is not JSON ends the link); the envelope a message becomes is
// then turned into its request as the Streamer.bot side does. The link's own coroutine is
// not run: this drives the functions it calls, in the same order.
//
// Input: byte 0 = flags (bit 0: verbose), byte 1 = number of cuts n, then n
// bytes each giving the length of one read minus one, then the stream; what
// the cuts do not cover is the last read.

#include "fuzz_support.hpp"

#include "streamerbot/protocol/press_kinds.hpp"
#include "touch_portal/inbound.hpp"
#include "touch_portal/line_framer.hpp"
#include "touch_portal/settings_parse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace dz;

struct Framed {
    std::vector<std::string> lines;
    std::size_t overflows = 0;
};

void check_settings(const PluginSettings& settings) {
    for (const std::string* text : {&settings.address, &settings.websocket_port, &settings.websocket_endpoint,
                                    &settings.http_port})
        DZ_FUZZ_CHECK(text->find('"') == std::string::npos);
    for (const std::string& user : settings.ignored_chat_users) {
        DZ_FUZZ_CHECK(user.find(',') == std::string::npos && user.find('"') == std::string::npos);
        DZ_FUZZ_CHECK(trim_unicode(user) == user);
    }
}

// What the Streamer.bot link makes of an envelope, up to the HTTP exchange.
void run_envelope(const Envelope& envelope) {
    if (const NewSettings* settings = std::get_if<NewSettings>(&envelope)) check_settings(settings->settings);
    const ActionPress* press = std::get_if<ActionPress>(&envelope);
    if (!press) return;
    // A slider's press says nothing outside verbose mode (it comes every 100 ms).
    DZ_FUZZ_CHECK(!press->lines.empty() || !press->slider.empty());
    const PressKind& kind = press_kind(press->kind);
    DZ_FUZZ_CHECK(parse_json(websocket_text(kind, *press, press_id(kind, 1), {})).ok());
    const std::optional<HttpTrigger> trigger = http_trigger(kind, *press, {});
    if (trigger && trigger->method == "POST") DZ_FUZZ_CHECK(parse_json(trigger->body).ok());
}

// The link's own routing, then the Streamer.bot side taking what it handed over.
void route(const json::value& message, bool paired, bool verbose, SliderTable& sliders) {
    const Routed routed =
        route_inbound(message, paired, verbose, [](PluginSettings settings) { check_settings(settings); }, sliders);
    DZ_FUZZ_CHECK(sliders.size() <= MAX_SLIDERS);
    if (routed.close_requested || !paired) DZ_FUZZ_CHECK(!routed.envelope);
    if (routed.envelope) run_envelope(*routed.envelope);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CutStream input;
    if (!fuzz::read_cut_stream(data, size, input)) return 0;
    const bool verbose = input.flags & 1;
    const std::string_view stream = input.stream;

    // Framing the reads gives the same lines as framing the whole stream at once.
    LineFramer framer;
    Framed framed;
    auto on_line = [&](std::string_view line) {
        // One trailing carriage return is removed; a second one is white space
        // for the JSON parser.
        DZ_FUZZ_CHECK(!line.empty() && line.find('\n') == std::string_view::npos);
        framed.lines.emplace_back(line);
    };
    auto on_overflow = [&] { ++framed.overflows; };
    for (std::string_view read : input.reads) framer.feed(read, on_line, on_overflow);

    LineFramer whole_framer;
    Framed whole;
    whole_framer.feed(stream, [&](std::string_view line) { whole.lines.emplace_back(line); },
                      [&] { ++whole.overflows; });
    DZ_FUZZ_CHECK(framed.lines == whole.lines && framed.overflows == whole.overflows);
    DZ_FUZZ_CHECK(framer.pending() == whole_framer.pending());

    // Pairing: the first line is the reply; one that is not JSON ends the link.
    if (framed.lines.empty()) return 0;
    ParsedJson reply = parse_json(framed.lines.front());
    if (!reply.ok()) return 0;
    const json::value& status = member(reply.value, "status");
    const bool paired = status.is_string() && string_or(status, "") == "paired";
    if (paired) {
        if (verbose) log(to_indented(reply.value));
        check_settings(parse_plugin_settings(reply.value));
    }

    SliderTable sliders;
    for (std::size_t i = 1; i < framed.lines.size(); ++i) {
        ParsedJson message = parse_json(framed.lines[i]);
        if (!message.ok()) {
            log("Failed to parse JSON: " + message.error);
            continue;
        }
        route(message.value, paired, verbose, sliders);
    }
    return 0;
}
