#include "mirroring/interactive_events.hpp"

#include "common/log.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"

#include <algorithm>
#include <string_view>

namespace dz {
namespace {

// Where a start event keeps its options and how they are shown.
struct OptionList {
    std::string_view event_type;  // for the log line when the list is missing
    std::string_view member;      // "choices" or "outcomes", inside "data"
    std::string_view state_prefix;
    std::size_t slots;
};

constexpr OptionList POLL_CHOICES{"PollCreated", "choices", "twitch_poll_opt", POLL_OPTION_SLOTS};
constexpr OptionList PREDICTION_OUTCOMES{"PredictionCreated", "outcomes", "twitch_prediction_opt",
                                         PREDICTION_OPTION_SLOTS};

void add_option_slot(UpdateBatch& batch, std::string_view prefix, std::size_t n, std::string_view title,
                     std::string_view id) {
    std::string state(prefix);
    state += std::to_string(n);
    add_state_update(batch, state, title);
    state += "_id";
    add_state_update(batch, state, id);
}

// Writes slot n = 1, 2, ... for every option in order, also past the declared
// slots, then empties the declared slots no option filled. An option without
// a text title or id shows the empty text there, so later options keep their
// numbers. A missing or mistyped list is treated as empty: the options of an
// earlier poll must not stay on screen as if they belonged to this one.
void add_option_slots(UpdateBatch& batch, const json::value& event, const OptionList& list) {
    const json::value& options = path(event, {"data", list.member});
    const json::array* elements = options.if_array();
    if (!elements) {
        batch.lines.push_back(std::string(list.event_type) + " event has no \"" + std::string(list.member) +
            "\" array: option slots cleared");
    }
    std::size_t n = 0;
    if (elements) {
        for (const json::value& element : *elements) {
            ++n;
            // Older servers name a poll choice's id "id", newer ones "choice_id".
            add_option_slot(batch, list.state_prefix, n, field_text(element, {{"title"}}, ""),
                            field_text(element, {{"id"}, {"choice_id"}}, ""));
        }
    }
    for (++n; n <= list.slots; ++n) add_option_slot(batch, list.state_prefix, n, "", "");
}

UpdateBatch mirror_start(const json::value& event, std::string_view kind, const OptionList& list, std::string line) {
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(std::move(line));
    add_state_update(batch, std::string(kind) + "_title", field_text(event, {{"data", "title"}}, ""));
    add_state_update(batch, std::string(kind) + "_id", field_text(event, {{"data", "id"}}, ""));
    add_state_update(batch, std::string(kind) + "_active", "true");
    add_option_slots(batch, event, list);
    return batch;
}

// Adds twitch_hypetrain_level when the event has a numeric level; otherwise
// says so and leaves the state showing the last level known.
void add_hype_train_level(UpdateBatch& batch, const json::value& event, std::string_view event_type) {
    if (auto level = field_number_text(event, {"data", "level"})) {
        add_state_update(batch, "twitch_hypetrain_level", *level);
    } else {
        batch.lines.push_back(std::string(event_type) + " event has no numeric \"level\": twitch_hypetrain_level left unchanged");
    }
}

}  // namespace

UpdateBatch mirror_poll_created(const json::value& event, const MirrorContext&) {
    return mirror_start(event, "twitch_poll", POLL_CHOICES, "Poll Created");
}

UpdateBatch mirror_poll_ended(const json::value& event, const MirrorContext&) {
    // "PollCompleted" -> "Poll Completed", "PollTerminated" -> "Poll Terminated".
    std::string line(field_text(event, {{"event", "type"}}, ""));
    line.insert(std::min<std::size_t>(4, line.size()), 1, ' ');
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back(line);
    add_state_update(batch, "twitch_poll_active", "false");
    add_state_update(batch, "twitch_poll_winner", field_text(event, {{"data", "winningChoice", "title"}}, ""));
    return batch;
}

UpdateBatch mirror_prediction_created(const json::value& event, const MirrorContext&) {
    return mirror_start(event, "twitch_prediction", PREDICTION_OUTCOMES, "Prediction Created");
}

UpdateBatch mirror_prediction_completed(const json::value& event, const MirrorContext&) {
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back("Prediction Solved");
    add_state_update(batch, "twitch_prediction_active", "false");
    add_state_update(
        batch, "twitch_prediction_winner",
        field_text(event, {{"data", "winning_outcome", "title"}, {"data", "winningOutcome", "title"}}, ""));
    return batch;
}

UpdateBatch mirror_prediction_canceled(const json::value&, const MirrorContext&) {
    UpdateBatch batch = make_update_batch();
    add_state_update(batch, "twitch_prediction_active", "false");
    return batch;
}

UpdateBatch mirror_hype_train_start(const json::value& event, const MirrorContext&) {
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back("HypeTrain Started");
    add_hype_train_level(batch, event, "HypeTrainStart");
    add_state_update(batch, "twitch_hypetrain_active", "true");
    return batch;
}

UpdateBatch mirror_hype_train_level_up(const json::value& event, const MirrorContext&) {
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back("HypeTrain Leveled Up");
    add_hype_train_level(batch, event, "HypeTrainLevelUp");
    return batch;
}

UpdateBatch mirror_hype_train_end(const json::value&, const MirrorContext&) {
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back("HypeTrain Ended");
    add_state_update(batch, "twitch_hypetrain_active", "false");
    return batch;
}

}  // namespace dz
