#pragma once
// One text message from Streamer.bot as the link reads it, flattened for
// tests that walk many kinds in one table: the kind's name and its fields.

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

inline MessageView view(StreamerbotMessage message) {
    namespace is = from_streamerbot;
    MessageView out;
    if (std::holds_alternative<is::Nothing>(message)) out.kind = "dropped";
    if (auto* m = std::get_if<is::Greeting>(&message)) {
        out.kind = "greeting";
        out.challenge = m->hello.authentication.has_value();
        if (std::optional<json::value> update = version_state_update(m->hello)) out.messages.push_back(*update);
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
        out.messages = m->updates;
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
        out.messages = m->updates;
        out.ad_seconds = m->ad_seconds;
    }
    return out;
}

inline MessageView read_text(std::string_view text, bool verbose, const std::vector<std::string>& ignored = {}) {
    return view(read_streamerbot_text(text, verbose, ignored));
}

}  // namespace dz::testing
