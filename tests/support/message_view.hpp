#pragma once
// One text message from Streamer.bot as the link reads it, flattened for
// tests that walk many kinds in one table: the kind's name and its fields.
// What the link makes of it (the mirrored updates, the platform states) is
// made here as the link makes it, and every console line is written, in the
// order the link writes them.

#include "log_capture.hpp"
#include "mirroring/event_fields.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring/platform_connections.hpp"
#include "mirroring/stream_status.hpp"
#include "streamerbot/protocol/requests.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dz::testing {

struct MessageView {
    std::string kind;  // "dropped", "greeting", "press_answer", "action_list", ...
    // broadcaster, mirrored: the updates; globals_answer: the answer; greeting:
    // the version state the link puts
    std::vector<json::value> messages;
    bool challenge = false;             // greeting: the Hello asks for authentication
    std::optional<std::uint32_t> ad_seconds;
    json::value pushed_values;  // custom_values
    std::map<std::string, int, std::less<>> slider_values;  // custom_values
    std::vector<std::string> action_names;
    ActionGroups action_groups;
    from_streamerbot::PressAnswer press;
};

// A message for Touch Portal as the JSON Touch Portal reads.
inline json::value as_json(const TouchPortalMessage& message) { return parse_json(to_compact(message)).value; }

inline MessageView view(StreamerbotMessage message, bool verbose, const std::vector<std::string>& ignored) {
    namespace is = from_streamerbot;
    MessageView out;
    if (std::holds_alternative<is::Nothing>(message)) out.kind = "dropped";
    if (auto* m = std::get_if<is::Greeting>(&message)) {
        out.kind = "greeting";
        out.challenge = m->hello.authentication.has_value();
        if (std::optional<TouchPortalMessage> update = version_state_update(m->hello))
            out.messages.push_back(as_json(*update));
    }
    if (std::holds_alternative<is::AuthenticationRequired>(message)) out.kind = "authentication_required";
    if (auto* m = std::get_if<is::PressAnswer>(&message)) {
        out.kind = "press_answer";
        out.press = *m;
    }
    if (auto* m = std::get_if<is::ActionList>(&message)) {
        out.kind = "action_list";
        out.action_names = m->names;
        out.action_groups = m->groups;
    }
    if (std::holds_alternative<is::SubscriptionRefused>(message)) out.kind = "subscription_refused";
    if (std::holds_alternative<is::ActionsChanged>(message)) out.kind = "refresh";
    if (auto* m = std::get_if<is::Broadcaster>(&message)) {
        out.kind = "broadcaster";
        std::vector<std::string> lines;
        for (const TouchPortalMessage& update : platform_connection_updates(m->answer, lines))
            out.messages.push_back(as_json(update));
        write_lines(lines);
    }
    if (std::holds_alternative<is::GlobalsChanged>(message)) out.kind = "globals_changed";
    if (auto* m = std::get_if<is::GlobalsAnswer>(&message)) {
        out.kind = "globals_answer";
        out.messages.push_back(m->answer);
    }
    if (auto* m = std::get_if<is::PushedValues>(&message)) {
        out.kind = "custom_values";
        out.pushed_values = m->values;
        out.slider_values = m->sliders;
    }
    if (auto* m = std::get_if<is::StreamEvent>(&message)) {
        out.kind = "mirrored";
        UpdateBatch batch = mirror_event(m->event, ignored, verbose);
        if (verbose) batch.lines.push_back("response: " + to_indented(batch_json(batch)));
        write_lines(batch.lines);
        for (const TouchPortalMessage& update : batch.messages) out.messages.push_back(as_json(update));
        if (string_or(path(m->event, {"event", "source"}), "") == "Twitch" &&
            string_or(path(m->event, {"event", "type"}), "") == "AdRun")
            out.ad_seconds = ad_run_seconds(m->event);
    }
    return out;
}

// Reads `text` as the link does (its lines written first), and views it.
inline MessageView read_text(std::string_view text, bool verbose, const std::vector<std::string>& ignored = {}) {
    static MessageMemory memory;
    std::vector<std::string> lines;
    StreamerbotMessage message =
        read_streamerbot_text(text, memory, ReadOptions{verbose, &streamerbot_message_fields()}, lines);
    write_lines(lines);
    return view(std::move(message), verbose, ignored);
}

}  // namespace dz::testing
