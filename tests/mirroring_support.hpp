#pragma once
// Helpers shared by the event-mirroring tests: capturing console lines,
// turning a batch into (id, value) pairs, and building events from JSON text.

#include "common/global_state.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz::mirroring_test {

using LogCapture = testing::LogCapture;

// Verbose mode for the life of the guard; back to quiet afterwards.
class VerboseMode {
public:
    VerboseMode() { set_verbose(true); }
    ~VerboseMode() { set_verbose(false); }
    VerboseMode(const VerboseMode&) = delete;
    VerboseMode& operator=(const VerboseMode&) = delete;
};

using Update = std::pair<std::string, std::string>;  // state id, text value
using Updates = std::vector<Update>;

// The (id, value) pairs of a batch, checking on the way that the batch is
// {"messages": [...]} and that every element is a complete text state update.
inline Updates updates_of(const json::value& batch) {
    Updates out;
    const json::object* top = batch.if_object();
    if (!top || top->size() != 1 || !top->contains("messages") || !top->at("messages").is_array()) {
        ADD_FAILURE() << "not an update batch: " << to_compact(batch);
        return out;
    }
    for (const json::value& update : top->at("messages").get_array()) {
        const json::object* fields = update.if_object();
        bool complete = fields && fields->size() == 3 && fields->contains("id") && fields->at("id").is_string() &&
                        fields->contains("type") && fields->at("type") == "stateUpdate" &&
                        fields->contains("value") && fields->at("value").is_string();
        if (!complete) {
            ADD_FAILURE() << "not a text state update: " << to_compact(update);
            continue;
        }
        out.emplace_back(std::string(fields->at("id").get_string()), std::string(fields->at("value").get_string()));
    }
    return out;
}

// The event written as JSON text; a parse error fails the test.
inline json::value event_from(std::string_view text) {
    ParsedJson parsed = parse_json(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error << " in " << text;
    return std::move(parsed.value);
}

}  // namespace dz::mirroring_test
