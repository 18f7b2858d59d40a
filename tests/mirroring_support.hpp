#pragma once
// Helpers shared by the event-mirroring tests: capturing console lines,
// turning a batch into (id, value) pairs, and building events from JSON text.

#include "common/global_state.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "mirroring/update_batch.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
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

// A Touch Portal event a batch fires: its id and its local states by name
// (the part of their ids after the event's id and "_").
struct Fired {
    std::string id;
    std::map<std::string, std::string> values;
    bool operator==(const Fired&) const = default;
};
using FiredEvents = std::vector<Fired>;

inline std::ostream& operator<<(std::ostream& out, const Fired& fired) {
    out << fired.id << " {";
    for (const auto& [name, value] : fired.values) out << " " << name << "=\"" << value << "\"";
    return out << " }";
}

inline bool is_trigger_event(const json::value& message) { return member(message, "type") == "triggerEvent"; }

// The events of a batch, after its state updates (checked: an event's actions
// must find the moment's states already set), each a complete triggerEvent
// whose local states all belong to it.
inline FiredEvents events_of(const json::value& batch) {
    FiredEvents out;
    const json::array* messages = member(batch, "messages").if_array();
    if (!messages) {
        ADD_FAILURE() << "not an update batch: " << to_compact(batch);
        return out;
    }
    bool seen_event = false;
    for (const json::value& message : *messages) {
        if (!is_trigger_event(message)) {
            EXPECT_FALSE(seen_event) << "a state update after the event: " << to_compact(*messages);
            continue;
        }
        seen_event = true;
        const json::object& fields = message.get_object();
        const json::string* id = member(message, "eventId").if_string();
        const json::object* states = member(message, "states").if_object();
        if (fields.size() != 3 || !id || !states) {
            ADD_FAILURE() << "not a complete triggerEvent: " << to_compact(message);
            continue;
        }
        Fired fired{std::string(*id), {}};
        for (const auto& state : *states) {
            const std::string key(state.key());
            const json::string* value = state.value().if_string();
            EXPECT_TRUE(value) << key << " is not text";
            if (!key.starts_with(fired.id + "_")) {
                ADD_FAILURE() << "local state " << key << " is not one of " << fired.id;
                continue;
            }
            fired.values[key.substr(fired.id.size() + 1)] = value ? std::string(*value) : std::string();
        }
        out.push_back(std::move(fired));
    }
    return out;
}

// The (id, value) pairs of a batch's state updates, checking on the way that
// the batch is {"messages": [...]} and that every element but its events
// (events_of) is a complete text state update.
inline Updates updates_of(const json::value& batch) {
    Updates out;
    const json::object* top = batch.if_object();
    if (!top || top->size() != 1 || !top->contains("messages") || !top->at("messages").is_array()) {
        ADD_FAILURE() << "not an update batch: " << to_compact(batch);
        return out;
    }
    for (const json::value& update : top->at("messages").get_array()) {
        if (is_trigger_event(update)) continue;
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

// The same of a batch the mirroring made, which first writes the batch's
// console lines, as the link does when it handles the batch: a test reads
// them from its LogCapture.
inline const UpdateBatch& written(const UpdateBatch& batch) {
    dz::testing::write_lines(batch.lines);
    return batch;
}
inline FiredEvents events_of(const UpdateBatch& batch) { return events_of(batch_json(written(batch))); }
inline Updates updates_of(const UpdateBatch& batch) { return updates_of(batch_json(written(batch))); }

// The event written as JSON text; a parse error fails the test.
inline json::value event_from(std::string_view text) {
    ParsedJson parsed = parse_json(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error << " in " << text;
    return std::move(parsed.value);
}

}  // namespace dz::mirroring_test
