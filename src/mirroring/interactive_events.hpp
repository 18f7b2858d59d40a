#pragma once
// Twitch polls, predictions and hype trains: whether each is running, the
// title, id and options of a poll or prediction, its winner, and the
// hype-train level. Each handler logs at most one line, before reading.

#include "common/json.hpp"
#include "mirroring/update_batch.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace dz {

// Option slots Touch Portal declares: a poll shows up to 5 choices, a
// prediction up to 10 outcomes. A start event always writes every one of
// them, so options left over from a longer earlier poll become empty.
inline constexpr std::size_t POLL_OPTION_SLOTS = 5;
inline constexpr std::size_t PREDICTION_OPTION_SLOTS = 10;

// Logs "Poll Created"; twitch_poll_title, twitch_poll_id, twitch_poll_active
// "true", then twitch_poll_opt<n> and twitch_poll_opt<n>_id for every choice
// and every empty slot up to 5. A missing "choices" array clears the slots.
UpdateBatch mirror_poll_created(const json::value& event, const MirrorContext& context);

// Logs "Poll Completed" or "Poll Terminated"; twitch_poll_active "false", twitch_poll_winner.
UpdateBatch mirror_poll_ended(const json::value& event, const MirrorContext& context);

// Logs "Prediction Created"; as a poll start, with the outcomes and 10 slots.
UpdateBatch mirror_prediction_created(const json::value& event, const MirrorContext& context);

// Logs "Prediction Solved"; twitch_prediction_active "false", twitch_prediction_winner.
UpdateBatch mirror_prediction_completed(const json::value& event, const MirrorContext& context);

// No line; twitch_prediction_active "false" and nothing else.
UpdateBatch mirror_prediction_canceled(const json::value& event, const MirrorContext& context);

// Logs "HypeTrain Started"; twitch_hypetrain_level, twitch_hypetrain_active "true".
// A level that is missing or not a number leaves the level state alone, with a log line.
UpdateBatch mirror_hype_train_start(const json::value& event, const MirrorContext& context);

// Logs "HypeTrain Leveled Up"; twitch_hypetrain_level only.
UpdateBatch mirror_hype_train_level_up(const json::value& event, const MirrorContext& context);

// Logs "HypeTrain Ended"; twitch_hypetrain_active "false".
UpdateBatch mirror_hype_train_end(const json::value& event, const MirrorContext& context);

}  // namespace dz
