#pragma once
// What the program reads of a message from Streamer.bot: its top level whole
// (ids, answers, the event's source and type, the globals lists), and of an
// event's "data" only the members some handler reads. A parse with this
// filter builds a chat event's three texts instead of its hundred members.

#include "common/json_filter.hpp"

namespace dz {

// Every handler that reads a new member of "data" adds its path here.
const JsonFilter& streamerbot_message_fields();

}  // namespace dz
