#include "streamerbot/protocol/globals.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "touch_portal/outbound.hpp"

#include <charconv>
#include <utility>

namespace dz {
namespace {

constexpr std::string_view PERSISTED_ID = "Persisted Globals Request ";
constexpr std::string_view TEMPORARY_ID = "Temporary Globals Request ";

// The fetch number of a globals answer's id, and which list it answers.
struct AnswerId {
    bool persisted = false;
    std::uint64_t fetch = 0;
};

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

std::string state_id(std::string_view name) {
    std::string id(GLOBAL_STATE_PREFIX);
    id += name;
    return id;
}

json::string_view json_text(std::string_view s) { return json::string_view(s.data(), s.size()); }

// At most `bytes` bytes of UTF-8 `text`, never cutting a character in two.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

GlobalsStep start_fetch(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    ++record.fetch;
    record.fetching = true;
    record.again = false;
    record.deadline = now + record.bound;
    record.persisted.reset();
    record.temporary.reset();
    if (record.verbose) log("Fetching Streamer.Bot globals (persisted and temporary)");
    GlobalsStep step;
    step.requests.push_back(make_globals_request(true, record.fetch));
    step.requests.push_back(make_globals_request(false, record.fetch));
    return step;
}

// The fetch is over; a change signalled meanwhile starts the next one.
GlobalsStep end_fetch(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    record.fetching = false;
    record.persisted.reset();
    record.temporary.reset();
    if (record.again) return start_fetch(record, now);
    return {};
}

GlobalsStep fail_fetch(GlobalsRecord& record, std::chrono::steady_clock::time_point now, std::string_view why) {
    log("Failed to get Streamer.Bot globals: " + std::string(why));
    return end_fetch(record, now);
}

}  // namespace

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

std::string global_value_text(const json::value& value) {
    switch (value.kind()) {
        case json::kind::null: return {};
        case json::kind::bool_: return value.get_bool() ? "true" : "false";
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: return number_text(value);
        case json::kind::string: return std::string(value.get_string());
        default: return to_compact(value);
    }
}

json::value make_create_global_state(std::string_view name) {
    return json::object{{"defaultValue", ""},
                        {"desc", "Streamer.bot global: " + std::string(name)},
                        {"id", state_id(name)},
                        {"parentGroup", json_text(GLOBALS_GROUP)},
                        {"type", "createState"}};
}

json::value make_remove_global_state(std::string_view name) {
    return json::object{{"id", state_id(name)}, {"type", "removeState"}};
}

GlobalsStep globals_connection_opened(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    // Request numbers start again: no answer of the last connection can come
    // on this one.
    record.fetch = 0;
    return start_fetch(record, now);
}

GlobalsStep globals_changed(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    if (record.fetching) {
        record.again = true;
        return {};
    }
    return start_fetch(record, now);
}

GlobalsStep take_globals_answer(GlobalsRecord& record, const json::value& answer,
                                std::chrono::steady_clock::time_point now) {
    const std::optional<AnswerId> id = read_answer_id(string_or(member(answer, "id"), ""));
    if (!id || !record.fetching || id->fetch != record.fetch) return {};  // a late answer to an ended fetch

    if (string_or(member(answer, "status"), "") != "ok") {
        std::string why(string_or(member(answer, "error"), ""));
        if (why.empty()) why = "status " + to_compact(member(answer, "status"));
        return fail_fetch(record, now, why);
    }
    const json::value& variables = member(answer, "variables");
    if (!variables.is_object() && !variables.is_null()) return fail_fetch(record, now, "unreadable answer");
    (id->persisted ? record.persisted : record.temporary) =
        variables.is_object() ? variables.get_object() : json::object{};
    if (!record.persisted || !record.temporary) return {};

    const json::object persisted = std::move(*record.persisted);
    const json::object temporary = std::move(*record.temporary);
    GlobalsStep step;
    step.messages = globals_messages(record, persisted, temporary);
    GlobalsStep next = end_fetch(record, now);
    step.requests = std::move(next.requests);
    return step;
}

bool globals_overdue(const GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    return record.fetching && now >= record.deadline;
}

GlobalsStep globals_timed_out(GlobalsRecord& record, std::chrono::steady_clock::time_point now) {
    log("No answer from Streamer.Bot to the globals requests within " + duration_text(record.bound));
    return end_fetch(record, now);
}

std::vector<json::value> globals_messages(GlobalsRecord& record, const json::object& persisted,
                                          const json::object& temporary) {
    // Every usable name, in byte order; the temporary list is read last and wins.
    std::map<std::string_view, const json::value*> wanted;
    for (const json::object* list : {&persisted, &temporary}) {
        for (const auto& entry : *list) {
            const std::string_view name(entry.key().data(), entry.key().size());
            if (name.empty()) {
                log("Skipped a Streamer.Bot global with an empty name");
                continue;
            }
            if (name.size() > MAX_GLOBAL_NAME_BYTES) {
                log("Skipped a Streamer.Bot global with a name longer than " + std::to_string(MAX_GLOBAL_NAME_BYTES) +
                    " bytes: " + std::string(utf8_prefix(name, 40)) + "…");
                continue;
            }
            wanted[name] = &member(entry.value(), "value");
        }
    }
    if (record.verbose)
        log("Got " + std::to_string(wanted.size()) + " Streamer.Bot globals (" + std::to_string(persisted.size()) +
            " persisted, " + std::to_string(temporary.size()) + " temporary)");
    if (wanted.size() > MAX_GLOBAL_STATES) {
        log("Streamer.Bot has " + std::to_string(wanted.size()) + " globals: only the first " +
            std::to_string(MAX_GLOBAL_STATES) + " by name become states");
        wanted.erase(std::next(wanted.begin(), static_cast<std::ptrdiff_t>(MAX_GLOBAL_STATES)), wanted.end());
    }

    std::vector<json::value> messages;
    for (auto it = record.shown.begin(); it != record.shown.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        messages.push_back(make_remove_global_state(it->first));
        it = record.shown.erase(it);
    }
    for (const auto& [name, value] : wanted) {
        std::string text = global_value_text(*value);
        auto shown = record.shown.find(name);
        if (shown == record.shown.end()) {
            // Always followed by its value: a state left from an earlier run
            // of the plug-in may still hold another one.
            messages.push_back(make_create_global_state(name));
            shown = record.shown.emplace(std::string(name), std::string()).first;
        } else if (shown->second == text) {
            continue;
        }
        messages.push_back(make_state_update(state_id(name), json::string(text)));
        shown->second = std::move(text);
    }
    return messages;
}

}  // namespace dz
