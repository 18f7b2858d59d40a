// The work for one Twitch chat event, from the WebSocket text Streamer.bot
// sends to the lines written to Touch Portal (its three states, this
// stream's chat total and its event): parse, mirror, count, serialise.
// Target: at least 150,000 events per second on one core.

#include "common/json.hpp"
#include "mirroring/audience_events.hpp"
#include "mirroring/event_fields.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring/session_totals.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The current (.v3) chat event, about 2 KB.
std::string chat_event_text() {
    std::ifstream in(DZ_FIXTURES_DIR "/streamerbot/Twitch.ChatMessage.v3.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty()) {
        std::cerr << "cannot read the chat event fixture\n";
        std::exit(1);
    }
    return text.str();
}

const std::vector<std::string> IGNORED_CHAT_USERS = {"nightbot", "streamelements"};

// Parses `text` into `storage` (default: the heap), keeping the members the
// program reads, mirrors it, counts it in `totals`, and writes each update's
// wire form; returns the bytes written.
std::size_t event_to_lines(const std::string& text, dz::json::storage_ptr storage, dz::SessionTotals& totals) {
    dz::ParsedJson parsed = dz::parse_json(text, std::move(storage), &dz::streamerbot_message_fields());
    dz::UpdateBatch batch = dz::mirror_event(parsed.value, IGNORED_CHAT_USERS);
    totals.count(batch.tally, batch.messages);
    std::size_t bytes = 0;
    for (const dz::TouchPortalMessage& update : batch.messages) {
        std::string line = dz::wire_form(update);
        benchmark::DoNotOptimize(line.data());
        bytes += line.size();
    }
    return bytes;
}

void report(benchmark::State& state, std::size_t text_size, std::size_t bytes_out) {
    if (bytes_out == 0) state.SkipWithError("the chat event produced no lines");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size));
}

// The parsed event lives in an arena on the stack, released in one go.
void ChatEventToTouchPortalLines(benchmark::State& state) {
    const std::string text = chat_event_text();
    std::size_t bytes_out = 0;
    dz::SessionTotals totals;
    for (auto _ : state) {
        alignas(16) unsigned char arena[16384];
        boost::json::monotonic_resource resource(arena, sizeof arena);
        // Made from the typed pointer, the storage knows that freeing is a
        // no-op, so the parsed event is dropped without walking it.
        bytes_out += event_to_lines(text, &resource, totals);
    }
    report(state, text.size(), bytes_out);
}
BENCHMARK(ChatEventToTouchPortalLines);

// The same with every value on the heap, for comparison.
void ChatEventToTouchPortalLinesHeap(benchmark::State& state) {
    const std::string text = chat_event_text();
    std::size_t bytes_out = 0;
    dz::SessionTotals totals;
    for (auto _ : state) bytes_out += event_to_lines(text, {}, totals);
    report(state, text.size(), bytes_out);
}
BENCHMARK(ChatEventToTouchPortalLinesHeap);

// The three steps on their own, to see where the time goes. The whole event:
void ChatEventParse(benchmark::State& state) {
    const std::string text = chat_event_text();
    for (auto _ : state) {
        alignas(16) unsigned char arena[16384];
        boost::json::monotonic_resource resource(arena, sizeof arena);
        dz::ParsedJson parsed = dz::parse_json(text, &resource);
        benchmark::DoNotOptimize(parsed.value);
    }
}
BENCHMARK(ChatEventParse);

// The parse the program makes: only the members something reads are built.
void ChatEventParseReadMembers(benchmark::State& state) {
    const std::string text = chat_event_text();
    for (auto _ : state) {
        alignas(16) unsigned char arena[16384];
        boost::json::monotonic_resource resource(arena, sizeof arena);
        dz::ParsedJson parsed = dz::parse_json(text, &resource, &dz::streamerbot_message_fields());
        benchmark::DoNotOptimize(parsed.value);
    }
}
BENCHMARK(ChatEventParseReadMembers);

void ChatEventMirror(benchmark::State& state) {
    const dz::json::value event = dz::parse_json(chat_event_text()).value;
    for (auto _ : state) {
        dz::UpdateBatch batch = dz::mirror_chat_message(event, dz::MirrorContext{IGNORED_CHAT_USERS});
        benchmark::DoNotOptimize(batch);
    }
}
BENCHMARK(ChatEventMirror);

// Counting the message in this stream's totals: the chat total's state
// update made and put before the chat event (then taken out again, so that
// the batch stays as mirrored).
void ChatEventSessionTotal(benchmark::State& state) {
    dz::UpdateBatch batch = dz::mirror_chat_message(dz::parse_json(chat_event_text()).value, {{}});
    dz::SessionTotals totals;
    for (auto _ : state) {
        totals.count(batch.tally, batch.messages);
        benchmark::DoNotOptimize(batch.messages.data());
        batch.messages.erase(batch.messages.end() - 2);
    }
    if (totals.total(dz::SessionTotal::chat_messages) == 0) state.SkipWithError("the chat message was not counted");
}
BENCHMARK(ChatEventSessionTotal);

void ChatEventWireForms(benchmark::State& state) {
    const dz::UpdateBatch batch = dz::mirror_chat_message(dz::parse_json(chat_event_text()).value, {{}});
    for (auto _ : state) {
        for (const dz::TouchPortalMessage& update : batch.messages) {
            std::string line = dz::wire_form(update);
            benchmark::DoNotOptimize(line.data());
        }
    }
}
BENCHMARK(ChatEventWireForms);

}  // namespace
