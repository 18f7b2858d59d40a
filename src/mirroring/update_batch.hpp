#pragma once
// The update batch: what mirroring one event hands back to the Streamer.bot
// link, {"messages": [state updates, in the order they were added, then the
// Touch Portal event of the moment, if it is one]}.

#include "common/json.hpp"
#include "mirroring/stream_moments.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// {"messages": []}: the batch of an event that changes nothing.
json::value make_update_batch();

// Appends the state update {"id": id, "type": "stateUpdate", "value": text}
// to the end of the batch's "messages" array. Every state value is text, the
// counts included: Touch Portal may ignore a state update whose value is a number.
void add_state_update(json::value& batch, std::string_view id, std::string_view text);

// Appends the Touch Portal event of a stream moment (stream_moments.hpp) with
// its values, after the state updates added before it: a handler adds it
// last, so that the event's actions find the states already updated.
void add_moment_event(json::value& batch, const MomentEvent& event, std::initializer_list<std::string_view> values);

// Every event handler has this shape: it reads the event, writes its console
// line, and returns the state updates that mirror the event.
using EventHandler = json::value (*)(const json::value& event, const std::vector<std::string>& ignored_chat_users);

}  // namespace dz
