/*
 * Keeps Touch Portal's states in step with Streamer.bot's globals by fetching two lists and
 * comparing them with the states already shown. Opening a connection or a change event starts a
 * fetch, whose number ties both answers to it. Each answer is parked in the GlobalsRecord until
 * its partner arrives, then globals_messages works out the removals and updates. Every way a fetch
 * ends, whether by success, error or timeout, goes through end_fetch, which may start the next one
 * in the same step.
 */
#include "streamerbot/protocol/globals.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/queues/run_time_states.hpp"

#include <charconv>
#include <utility>

namespace dz {
namespace {

// The closing space belongs to the prefix: from_chars skips no blanks, so the number must begin
// right after it.
constexpr std::string_view PERSISTED_ID = "Persisted Globals Request ";
constexpr std::string_view TEMPORARY_ID = "Temporary Globals Request ";

// The fetch number of a globals answer's id, and which list it answers.
struct AnswerId {
    // False stands for the temporary list.
    bool persisted = false;
    std::uint64_t fetch = 0;
};

// The number must fill the rest of the id. "Persisted Globals Request 12" gives persisted and 12,
// while a missing number, trailing characters as in "12x", or a number too large for 64 bits gives
// none.
std::optional<AnswerId> read_answer_id(std::string_view id) {
    AnswerId out;
    if (id.starts_with(PERSISTED_ID)) {
        out.persisted = true;
        id.remove_prefix(PERSISTED_ID.size());
    } else if (id.starts_with(TEMPORARY_ID)) {
        id.remove_prefix(TEMPORARY_ID.size());
    } else {
        return std::nullopt;
    }
    auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), out.fetch);
    if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
    return out;
}

// The states of the globals: "didedudozev_global_<name>" in the group "Streamer.bot globals".
constexpr RunTimeStates GLOBAL_STATES{GLOBAL_STATE_PREFIX, GLOBALS_GROUP, "Streamer.bot global: ",
                                      "Streamer.Bot global"};

// Raising the number first makes answers to earlier requests fail the comparison in
// take_globals_answer. Both slots are emptied because two filled slots are the sign that the fetch
// is complete. Clearing `again` means only changes signalled from here on ask for another fetch.
void start_fetch(GlobalsRecord& record, std::chrono::steady_clock::time_point now, GlobalsStep& step) {
    ++record.fetch;
    record.fetching = true;
    record.again = false;
    record.deadline = now + record.bound;
    record.persisted.reset();
    record.temporary.reset();
    if (record.verbose) step.lines.emplace_back("Fetching Streamer.Bot globals (persisted and temporary)");
    step.requests.push_back(make_globals_request(true, record.fetch));
    step.requests.push_back(make_globals_request(false, record.fetch));
}

// The fetch is over; a change signalled meanwhile starts the next one.
void end_fetch(GlobalsRecord& record, std::chrono::steady_clock::time_point now, GlobalsStep& step) {
    // The follow-up fetch adds its requests to the caller's step, so they travel together with the
    // messages and lines of the fetch that just ended.
    record.fetching = false;
    record.persisted.reset();
    record.temporary.reset();
    if (record.again) start_fetch(record, now, step);
}

// Leaves `record.shown` alone, so the states keep their last values. If a change was signalled
// meanwhile, the step returned also carries the requests of the next fetch.
GlobalsStep fail_fetch(GlobalsRecord& record, std::chrono::steady_clock::time_point now, std::string_view why) {
    GlobalsStep step;
    step.lines.push_back("Failed to get Streamer.Bot globals: " + std::string(why));
    end_fetch(record, now, step);
    return step;
}

}  // namespace

// read_answer_id takes this id apart again, so the two must change together.
json::value make_globals_request(bool persisted, std::uint64_t fetch) {
    std::string id(persisted ? PERSISTED_ID : TEMPORARY_ID);
    id += std::to_string(fetch);
    return json::object{{"id", id}, {"persisted", persisted}, {"request", "GetGlobals"}};
}

bool is_globals_answer_id(std::string_view id) { return read_answer_id(id).has_value(); }

bool is_globals_event(std::string_view source, std::string_view type) {
    return source == "Misc" &&
           (type == "GlobalVariableCreated" || type == "GlobalVariableUpdated" || type == "GlobalVariableDeleted");
}

std::string global_value_text(const json::value& value) { return run_time_value_text(value); }

TouchPortalMessage make_create_global_state(std::string_view name) { return make_create_run_time_state(GLOBAL_STATES, name); }

TouchPortalMessage make_remove_global_state(std::string_view name) { return make_remove_run_time_state(GLOBAL_STATES, name); }

GlobalsStep globals_connection_opened(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    // Request numbers start again: no answer of the last connection can come
    // on this one.
    record.fetch = 0;
    GlobalsStep step;
    start_fetch(record, now, step);
    return step;
}

GlobalsStep globals_changed(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    // Several changes during one fetch set the same flag and so lead to a single further fetch. It
    // is needed because the answers under way may have been made before the change.
    if (record.fetching) {
        record.again = true;
        return {};
    }
    GlobalsStep step;
    start_fetch(record, now, step);
    return step;
}

GlobalsStep take_globals_answer(GlobalsRecord& record, const json::value& answer,
                                std::chrono::steady_clock::time_point now) {
    const std::optional<AnswerId> id = read_answer_id(string_or(member(answer, "id"), ""));
    if (!id || !record.fetching || id->fetch != record.fetch) return {};  // a late answer to an ended fetch

    // Without an error text the line shows the status itself as compact JSON, so the log still
    // says something about the cause.
    if (string_or(member(answer, "status"), "") != "ok") {
        std::string why(string_or(member(answer, "error"), ""));
        if (why.empty()) why = "status " + to_compact(member(answer, "status"));
        return fail_fetch(record, now, why);
    }
    const json::value& variables = member(answer, "variables");
    // Null counts as an empty list. Any other kind fails the fetch, since taking it as empty would
    // remove the states of globals that may still exist.
    if (!variables.is_object() && !variables.is_null()) return fail_fetch(record, now, "unreadable answer");
    (id->persisted ? record.persisted : record.temporary) =
        variables.is_object() ? variables.get_object() : json::object{};
    // The answers may come in either order; the first is only stored, and the fetch and its
    // deadline run on.
    if (!record.persisted || !record.temporary) return {};

    // Moved out of the record because the name views and value pointers made in globals_messages
    // point into these objects, and end_fetch resets the slots.
    const json::object persisted = std::move(*record.persisted);
    const json::object temporary = std::move(*record.temporary);
    GlobalsStep step;
    step.messages = globals_messages(record, persisted, temporary, step.lines);
    end_fetch(record, now, step);
    return step;
}

// The deadline itself already counts as overdue: with a bound of 10000 ms, a fetch started at 0 s
// is overdue from 10 s on.
bool globals_overdue(const GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    return record.fetching && now >= record.deadline;
}

// An answer that did arrive is dropped with the fetch, as one list alone cannot tell which states
// to remove.
GlobalsStep globals_timed_out(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    GlobalsStep step;
    step.lines.push_back("No answer from Streamer.Bot to the globals requests within " + duration_text(record.bound));
    end_fetch(record, now, step);
    return step;
}

std::vector<TouchPortalMessage> globals_messages(GlobalsRecord& record, const json::object& persisted,
                                                 const json::object& temporary, std::vector<std::string>& lines) {
    // Every usable name, in byte order; the temporary list is read last and wins.
    std::map<std::string_view, const json::value*> wanted;
    for (const json::object* list : {&persisted, &temporary}) {
        for (const auto& entry : *list) {
            const std::string_view name(entry.key().data(), entry.key().size());
            if (!usable_run_time_name(GLOBAL_STATES, name, lines)) continue;
            // A name in both lists keeps one entry, whose pointer now leads to the temporary
            // value.
            wanted[name] = &member(entry.value(), "value");
        }
    }
    if (record.verbose)
        lines.push_back("Got " + std::to_string(wanted.size()) + " Streamer.Bot globals (" + std::to_string(persisted.size()) +
            " persisted, " + std::to_string(temporary.size()) + " temporary)");
    if (wanted.size() > MAX_GLOBAL_STATES) {
        lines.push_back("Streamer.Bot has " + std::to_string(wanted.size()) + " globals: only the first " +
            std::to_string(MAX_GLOBAL_STATES) + " by name become states");
        // The map is sorted by name, so this cuts off the tail. A state already shown whose name
        // falls in that tail is removed by the loop below.
        wanted.erase(std::next(wanted.begin(), static_cast<std::ptrdiff_t>(MAX_GLOBAL_STATES)), wanted.end());
    }

    std::vector<TouchPortalMessage> messages;
    // Removals come before additions, which keeps `shown` from holding old and new names together.
    // The message is built before erase, which invalidates the entry's name, and erase returns the
    // next position to go on from.
    for (auto it = record.shown.begin(); it != record.shown.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        messages.push_back(make_remove_global_state(it->first));
        it = record.shown.erase(it);
    }
    // Goes through the names in byte order and hands over `shown`, which by now holds only names
    // still wanted.
    for (const auto& [name, value] : wanted)
        show_run_time_value(GLOBAL_STATES, record.shown, name, *value, messages, lines);
    return messages;
}

}  // namespace dz
