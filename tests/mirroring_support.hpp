#pragma once
// Helpers shared by the event-mirroring tests: capturing console lines,
// turning a batch into (id, value) pairs, and building events from JSON text.

#include "common/global_state.hpp"
#include "common/json.hpp"
#include "common/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz::mirroring_test {

// Collects every console line written while it lives, without the
// "[Vadu-SB]: " prefix and the line feed.
class LogCapture {
public:
    LogCapture() {
        set_log_sink([this](std::string_view text) { texts_.emplace_back(text); });
    }
    ~LogCapture() { set_log_sink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        const std::string prefix = std::string(LOG_PREFIX) + ": ";
        std::vector<std::string> out;
        for (const std::string& text : texts_) {
            if (text.rfind(prefix, 0) != 0 || text.empty() || text.back() != '\n') {
                ADD_FAILURE() << "not a log line: " << text;
                out.push_back(text);
                continue;
            }
            out.push_back(text.substr(prefix.size(), text.size() - prefix.size() - 1));
        }
        return out;
    }

private:
    std::vector<std::string> texts_;
};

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
