// The program builds only the members of a Streamer.bot message that the
// handlers read. Every recorded message, and every variant of it with one
// member taken away (so that each handler falls back to its next place),
// must mirror to the same updates and console lines as the whole message.

#include "common/json_filter.hpp"
#include "mirroring/event_fields.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace dz {
namespace {

using mirroring_test::LogCapture;

using Step = std::variant<std::string, std::size_t>;  // a member name or an array index
using Place = std::vector<Step>;

// The place of every object member in `v`, at any depth.
void member_places(const json::value& v, Place& at, std::vector<Place>& out) {
    if (const json::object* object = v.if_object()) {
        for (const auto& kv : *object) {
            at.emplace_back(std::string(kv.key()));
            out.push_back(at);
            member_places(kv.value(), at, out);
            at.pop_back();
        }
    } else if (const json::array* array = v.if_array()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            at.emplace_back(i);
            member_places((*array)[i], at, out);
            at.pop_back();
        }
    }
}

json::value without(json::value v, const Place& place) {
    json::value* at = &v;
    for (std::size_t i = 0; i + 1 < place.size(); ++i) {
        if (const auto* name = std::get_if<std::string>(&place[i])) at = &at->as_object().at(*name);
        else at = &at->as_array().at(std::get<std::size_t>(place[i]));
    }
    at->as_object().erase(std::get<std::string>(place.back()));
    return v;
}

struct Mirrored {
    std::string batch;
    std::vector<std::string> lines;
    TotalsTally tally;  // what it counts for in this stream's totals
};

Mirrored mirror_text(const std::string& text, const JsonFilter* filter) {
    ParsedJson parsed = parse_json(text, {}, filter);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    const UpdateBatch batch = mirror_event(parsed.value, {"nightbot"});
    Mirrored out;
    out.batch = to_compact(batch_json(batch));
    out.lines = batch.lines;
    out.tally = batch.tally;
    return out;
}

TEST(EventFields, EveryRecordedEventMirrorsTheSameFromItsReadMembers) {
    const std::filesystem::path dir = std::filesystem::path(DZ_FIXTURES_DIR) / "streamerbot";
    std::size_t events = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const json::value whole = parse_json(text.str()).value;
        if (!path(whole, {"event", "source"}).is_string()) continue;
        ++events;

        std::vector<Place> places;
        Place at;
        member_places(whole, at, places);
        std::vector<std::string> variants = {text.str()};
        for (const Place& place : places) variants.push_back(to_compact(without(whole, place)));

        for (const std::string& variant : variants) {
            const Mirrored expected = mirror_text(variant, nullptr);
            const Mirrored filtered = mirror_text(variant, &streamerbot_message_fields());
            EXPECT_EQ(filtered.batch, expected.batch) << entry.path().filename() << ": " << variant;
            EXPECT_EQ(filtered.lines, expected.lines) << entry.path().filename() << ": " << variant;
            EXPECT_EQ(filtered.tally, expected.tally) << entry.path().filename() << ": " << variant;
        }
    }
    EXPECT_GT(events, 20u) << dir;
}

}  // namespace
}  // namespace dz
