/*
 * Decides the link's next step from a queue that the reports fill and next() empties one action at
 * a time. Countdown steps are not queued up front: next() makes each one when the queue has run
 * dry, so a change of settings can cut the rest short. When the queue, the countdown and what
 * follows it are all used up, the answer is to connect.
 */
#include "streamerbot/link/link_lifecycle.hpp"

#include <utility>

namespace dz {

std::string countdown_step_text(CountdownKind kind, std::uint64_t seconds_left) {
    const std::string n = std::to_string(seconds_left);
    if (kind == CountdownKind::retry) return "Retrying in " + n + " seconds... ";
    return "Attempting to reconnect in " + n + " seconds... ";
}

std::string_view countdown_closing_text(CountdownKind kind) {
    if (kind == CountdownKind::retry) return "Trying to connect with Streamer.Bot...\n";
    return "Attempting to reconnect...               \n";
}

LinkAction LinkLifecycle::next() {
    // A step whose outcome is still due is answered again, and the queue stays untouched until the
    // report comes.
    if (waiting_ == Waiting::open) return {LinkAction::Kind::connect, {}};
    if (waiting_ == Waiting::connection) return {LinkAction::Kind::run_connection, {}};

    // With two seconds left, the calls give the text for 2, a wait, the text for 1, the closing
    // text, a wait, and then the attempt. A delay of 0 skips all of this.
    if (steps_.empty() && countdown_left_ > 0) {
        // One countdown step: its text (and the closing text on the last one),
        // then the wait, so the closing text shows one step before the attempt.
        steps_.push_back({LinkAction::Kind::log_inline, countdown_step_text(countdown_kind_, countdown_left_)});
        if (countdown_left_ == 1)
            steps_.push_back({LinkAction::Kind::log_inline, std::string(countdown_closing_text(countdown_kind_))});
        steps_.push_back({LinkAction::Kind::wait_step, {}});
        --countdown_left_;
    }
    if (steps_.empty() && !after_countdown_.empty()) steps_.swap(after_countdown_);
    if (steps_.empty()) {
        waiting_ = Waiting::open;
        return {LinkAction::Kind::connect, {}};
    }

    LinkAction action = std::move(steps_.front());
    steps_.pop_front();
    // Set when the step is handed out, not when queued, so the log and state steps before it still
    // come through.
    if (action.kind == LinkAction::Kind::run_connection) waiting_ = Waiting::connection;
    return action;
}

void LinkLifecycle::opened(const std::vector<std::string>& ignored_chat_users) {
    // A report that no attempt is waiting for is ignored.
    if (waiting_ != Waiting::open) return;
    waiting_ = Waiting::nothing;
    steps_.push_back({LinkAction::Kind::log, "Connected to Streamer.Bot ✅"});
    if (!ignored_chat_users.empty()) {
        std::string line = "Ignoring the following users: [";
        for (std::size_t i = 0; i < ignored_chat_users.size(); ++i) {
            if (i > 0) line += ", ";
            line += ignored_chat_users[i];
        }
        line += "]";
        steps_.push_back({LinkAction::Kind::log, std::move(line)});
    }
    steps_.push_back({LinkAction::Kind::publish_state, std::string(CONNECTED)});
    steps_.push_back({LinkAction::Kind::run_connection, {}});
}

void LinkLifecycle::open_failed(std::string description, std::uint64_t delay_seconds) {
    if (waiting_ != Waiting::open) return;
    waiting_ = Waiting::nothing;
    steps_.push_back({LinkAction::Kind::publish_state, std::string(DISCONNECTED)});
    steps_.push_back({LinkAction::Kind::log, "Failed to connect to Streamer.Bot ⚠️"});
    steps_.push_back({LinkAction::Kind::log, std::move(description)});
    countdown_kind_ = CountdownKind::retry;
    countdown_left_ = delay_seconds;
}

void LinkLifecycle::connection_ended(bool restart_requested, std::uint64_t delay_seconds) {
    if (waiting_ != Waiting::connection) return;
    waiting_ = Waiting::nothing;
    steps_.push_back({LinkAction::Kind::publish_state, std::string(DISCONNECTED)});
    if (restart_requested) {
        steps_.push_back({LinkAction::Kind::drop_connection, {}});
        // No countdown is set, so the attempt follows as soon as these two steps are done.
        return;
    }
    steps_.push_back({LinkAction::Kind::log, "Connection with Streamer.Bot lost ⚠️"});
    countdown_kind_ = CountdownKind::reconnect;
    countdown_left_ = delay_seconds;
    // Kept apart from steps_, which must run empty before a countdown step is made.
    after_countdown_.push_back({LinkAction::Kind::drop_connection, {}});
}

bool LinkLifecycle::step_over(TimePoint now) {
    if (!step_ends_ || now < *step_ends_) return false;
    step_ends_.reset();
    return true;
}

void LinkLifecycle::settings_changed() {
    step_ends_.reset();
    // The last step has written the closing text already.
    if (countdown_left_ == 0) return;
    // Zeroing the count stops further steps; the closing text then comes before anything in
    // after_countdown_.
    countdown_left_ = 0;
    steps_.push_back({LinkAction::Kind::log_inline, std::string(countdown_closing_text(countdown_kind_))});
}

}  // namespace dz
