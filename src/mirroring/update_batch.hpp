#pragma once
// The update batch: what mirroring one event hands back to the Streamer.bot link.

#include "common/json.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "mirroring/session_totals.hpp"
#include "mirroring/stream_moments.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// What mirroring one event gives: the messages for Touch Portal (the state
// updates, in the order they were added, then the Touch Portal event of the
// moment, if it is one) and the console lines that report the event, in the
// order they were written; and what the moment counts for in this stream's
// totals, which the link counts (session_totals.hpp).
struct UpdateBatch {
    std::vector<TouchPortalMessage> messages;
    std::vector<std::string> lines;
    TotalsTally tally;
};

// The messages as {"messages": [...]}, for the console's verbose dump.
json::value batch_json(const UpdateBatch& batch);

// The batch of an event that changes nothing (yet).
UpdateBatch make_update_batch();

// Appends the state update of `id` to `text` to the batch's messages.
void add_state_update(UpdateBatch& batch, std::string_view id, std::string_view text);

// Appends the Touch Portal event of a stream moment (stream_moments.hpp) with
// its values, after the state updates added before it: a handler adds it
// last, so that the event's actions find the states already updated.
void add_moment_event(UpdateBatch& batch, const MomentEvent& event, std::initializer_list<std::string_view> values);

// What a handler is told beside the event: the chat users whose messages are
// not mirrored, and whether the console is verbose.
struct MirrorContext {
    const std::vector<std::string>& ignored_chat_users;
    bool verbose = false;
};

// Every event handler has this shape: it reads the event and returns the
// state updates that mirror it with its console line.
using EventHandler = UpdateBatch (*)(const json::value& event, const MirrorContext& context);

}  // namespace dz
