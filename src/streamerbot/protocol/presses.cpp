#include "streamerbot/protocol/presses.hpp"

#include "common/text.hpp"
#include "streamerbot/protocol/commands.hpp"

#include <algorithm>
#include <utility>

namespace dz {

namespace {

constexpr std::string_view PRESS_ID_BASES[] = {"Trigger Action ", "Clear Credits ", "Run Code Trigger ",
                                               "Send Message ", "Test Credits "};

}  // namespace

bool went_over_http(PressResult result) {
    return result == PressResult::no_server || result == PressResult::no_answer || result == PressResult::refused;
}

bool is_press_id(std::string_view id) {
    for (std::string_view base : PRESS_ID_BASES) {
        if (!id.starts_with(base)) continue;
        const std::string_view number = id.substr(base.size());
        return !number.empty() && number.size() <= 20 &&
               std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

json::value PressBook::send(json::value request, std::uint64_t number, Clock::time_point now) {
    request = convert_action_args(std::move(request));
    json::object& fields = request.get_object();
    std::string id(string_or(member(request, "id"), "Trigger Action"));
    id.push_back(' ');
    id += std::to_string(number);
    fields["id"] = json::string(id);
    waiting_.push_back({std::move(id), now + bound_, number});
    return request;
}

std::optional<PressOutcome> PressBook::answered(std::string_view id, bool ok, std::string_view error) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.id == id; });
    if (it == waiting_.end()) return std::nullopt;
    waiting_.erase(it);
    answered_.emplace_back(id);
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
    waiting_.clear();
    return outcomes;
}

std::optional<PressBook::Clock::time_point> PressBook::next_deadline() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front().answer_by;
}

}  // namespace dz
