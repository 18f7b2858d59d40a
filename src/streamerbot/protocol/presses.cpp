/*
 * Follows each press sent over the WebSocket in one queue, from send until answered, overdue or
 * connection_ended takes it out and hands back its outcome. Every entry gets the same bound, so
 * the front is the next to fall due as long as callers never pass send an earlier time than
 * before. Recognising an id is separate: it goes by the text and PRESS_KINDS alone, so an id can
 * be a press's while nothing waits under it.
 */
#include "streamerbot/protocol/presses.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <utility>

namespace dz {

bool went_over_http(PressResult result) {
    return result == PressResult::no_server || result == PressResult::no_answer || result == PressResult::refused;
}

const PressKind* press_id_kind(std::string_view id) {
    for (const PressKind& kind : PRESS_KINDS) {
        const std::string_view base = kind.id_base;
        // An empty base would fit every id, and a bare "17" would pass for a press.
        if (base.empty() || !id.starts_with(base)) continue;
        const std::string_view number = id.substr(base.size());
        // Twenty digits hold the largest 64-bit number, 18446744073709551615.
        const bool numbered = !number.empty() && number.size() <= 20 &&
                              std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        // The first base that fits decides, so no base may be the beginning of a later row's.
        return numbered ? &kind : nullptr;
    }
    return nullptr;
}

bool is_press_id(std::string_view id) { return press_id_kind(id) != nullptr; }

void PressBook::send(std::string id, const PressKind& kind, std::uint64_t number, Clock::time_point now,
                     std::string request) {
    // Only the row's address is kept: it must outlive the wait.
    waiting_.push_back({std::move(id), now + bound_, number, &kind, std::move(request)});
}

std::string_view PressBook::request_waiting(std::string_view id) const {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.id == id; });
    // The view points into the queue entry, so read it before answered removes that entry.
    return it == waiting_.end() ? std::string_view() : std::string_view(it->request);
}

const PressKind* PressBook::kind_waiting(std::string_view id) const {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.id == id; });
    return it == waiting_.end() ? nullptr : it->kind;
}

std::optional<PressOutcome> PressBook::answered(std::string_view id, bool ok, std::string_view error) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.id == id; });
    if (it == waiting_.end()) return std::nullopt;
    waiting_.erase(it);
    answered_.emplace_back(id);
    // The 65th id pushes out the oldest, which keeps a long connection's memory bounded.
    if (answered_.size() > REMEMBERED_ANSWERS) answered_.pop_front();
    if (ok) return PressOutcome{};
    std::string reason(error);
    if (reason.empty()) reason = "Streamer.bot answered the press with an error";
    return PressOutcome{PressResult::failed, std::move(reason), {}, {}};
}

bool PressBook::waiting_for(std::uint64_t number) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.number == number; });
}

bool PressBook::answered_before(std::string_view id) const {
    return std::find(answered_.begin(), answered_.end(), id) != answered_.end();
}

std::vector<PressOutcome> PressBook::overdue(Clock::time_point now) {
    std::vector<PressOutcome> outcomes;
    // A deadline equal to now counts as overdue, so a wake-up exactly at next_deadline clears it.
    // With a 10 s bound and presses sent at 0 and 4 s, a call at 10 s takes the first and stops at
    // the second, due at 14 s.
    while (!waiting_.empty() && waiting_.front().answer_by <= now) {
        waiting_.pop_front();
        outcomes.push_back({PressResult::unanswered,
                            "no answer from Streamer.bot within " + duration_text(bound_), {}, {}});
    }
    return outcomes;
}

std::vector<PressOutcome> PressBook::connection_ended() {
    std::vector<PressOutcome> outcomes(
        waiting_.size(),
        PressOutcome{PressResult::lost, "the connection with Streamer.bot ended before it answered", {}, {}});
    // The remembered answers stay, so answered_before still knows them afterwards.
    waiting_.clear();
    return outcomes;
}

std::optional<PressBook::Clock::time_point> PressBook::next_deadline() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front().answer_by;
}

}  // namespace dz
