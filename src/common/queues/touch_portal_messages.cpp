/*
 * Builds typed messages and writes them as JSON text directly, without a JSON tree in between. The
 * make_ functions copy their views into strings, so a message can wait in a queue after the
 * caller's text is gone. append_compact picks the Writer overload for the message's type, and the
 * other text forms are built on it. Members are written in ascending byte order of their keys, so
 * a new one has to go in its sorted place to keep that order.
 */
#include "common/queues/touch_portal_messages.hpp"

#include "common/json.hpp"

#include <algorithm>

namespace dz {

namespace tp = to_touch_portal;

TouchPortalMessage make_state_update(std::string_view id, std::string_view value) {
    return tp::StateUpdate{std::string(id), std::string(value)};
}

TouchPortalMessage make_choice_update(std::string_view list_id, const std::vector<std::string>& names,
                                      std::string_view instance) {
    return tp::ChoiceUpdate{std::string(list_id), names, std::string(instance)};
}

TouchPortalMessage make_choice_update(const std::vector<std::string>& names) {
    // The empty instance leaves "instanceId" out of the JSON, so the update names no single
    // button.
    return tp::ChoiceUpdate{"actionList", names, {}};
}

TouchPortalMessage make_notification(std::string_view id, std::string_view title, std::string_view msg) {
    return make_notification(id, title, msg, {{"ok", "OK"}});
}

TouchPortalMessage make_notification(std::string_view id, std::string_view title, std::string_view msg,
                                     const std::vector<NotificationOption>& options) {
    tp::Notification notification{std::string(id), std::string(title), std::string(msg), {}};
    notification.options.reserve(options.size());
    for (const NotificationOption& option : options)
        notification.options.push_back({std::string(option.id), std::string(option.title)});
    return notification;
}

TouchPortalMessage make_slider_value(std::string_view action, int value) {
    return tp::MoveSliders{std::string(action), value};
}

namespace {

// `"key":` with the comma before it unless it is the first member.
void key(std::string& out, std::string_view name, bool first = false) {
    if (!first) out.push_back(',');
    out.push_back('"');
    // The name is written without escaping, so it must hold no quote, backslash or control
    // character; values go through append_quoted instead.
    out.append(name);
    out.append("\":");
}

void text(std::string& out, std::string_view name, std::string_view value, bool first = false) {
    key(out, name, first);
    append_quoted(out, value);
}

void list(std::string& out, std::string_view name, const std::vector<std::string>& values) {
    // There is no first flag here: a comma always comes before the key, so a list cannot open an
    // object.
    key(out, name);
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_quoted(out, values[i]);
    }
    out.push_back(']');
}

// Has one overload per message type; std::visit does not compile for a type that none of them
// accepts.
struct Writer {
    std::string& out;

    void operator()(const tp::StateUpdate& m) const {
        out.push_back('{');
        text(out, "id", m.id, true);
        // The comma is part of the literal, so a member must already stand before it.
        out.append(R"(,"type":"stateUpdate")");
        text(out, "value", m.value);
        out.push_back('}');
    }
    void operator()(const tp::ChoiceUpdate& m) const {
        out.push_back('{');
        text(out, "id", m.id, true);
        if (!m.instance.empty()) text(out, "instanceId", m.instance);
        out.append(R"(,"type":"choiceUpdate")");
        list(out, "value", m.values);
        out.push_back('}');
    }
    void operator()(const tp::Notification& m) const {
        out.push_back('{');
        text(out, "msg", m.msg, true);
        text(out, "notificationId", m.id);
        key(out, "options");
        out.push_back('[');
        for (std::size_t i = 0; i < m.options.size(); ++i) {
            if (i > 0) out.push_back(',');
            out.push_back('{');
            text(out, "id", m.options[i].id, true);
            text(out, "title", m.options[i].title);
            out.push_back('}');
        }
        out.push_back(']');
        text(out, "title", m.title);
        out.append(R"(,"type":"showNotification")");
        out.push_back('}');
    }
    void operator()(const tp::TriggerEvent& m) const {
        out.push_back('{');
        text(out, "eventId", m.event, true);
        key(out, "states");
        out.push_back('{');
        // In ascending byte order of the names; a chat message fires one of
        // these, so the order is found without copying the states.
        constexpr std::size_t ON_STACK = 16;
        // Holds pointers into m.states, which stays unchanged while they are used. Up to 16 states
        // need no heap for the order; from 17 on it lives in on_heap.
        const std::pair<std::string, std::string>* on_stack[ON_STACK];
        std::vector<const std::pair<std::string, std::string>*> on_heap;
        const std::pair<std::string, std::string>** order = on_stack;
        if (m.states.size() > ON_STACK) {
            on_heap.resize(m.states.size());
            order = on_heap.data();
        }
        for (std::size_t i = 0; i < m.states.size(); ++i) order[i] = &m.states[i];
        // Stable, so that equal names keep their order in the message and the loop below can keep
        // the first. States b=1, a=2, b=3 are sorted a=2, b=1, b=3 and written as "a":"2","b":"1".
        std::stable_sort(order, order + m.states.size(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
        bool first = true;
        for (std::size_t i = 0; i < m.states.size(); ++i) {
            if (i > 0 && order[i]->first == order[i - 1]->first) continue;  // the first of a name counts
            text(out, order[i]->first, order[i]->second, first);
            first = false;
        }
        out.push_back('}');
        out.append(R"(,"type":"triggerEvent")");
        out.push_back('}');
    }
    void operator()(const tp::CreateState& m) const {
        // The literal already opens the object with its first member, so the text calls after it
        // all add their comma.
        out.append(R"({"defaultValue":"")");
        text(out, "desc", m.desc);
        text(out, "id", m.id);
        text(out, "parentGroup", m.parent_group);
        out.append(R"(,"type":"createState")");
        out.push_back('}');
    }
    void operator()(const tp::RemoveState& m) const {
        out.push_back('{');
        text(out, "id", m.id, true);
        out.append(R"(,"type":"removeState")");
        out.push_back('}');
    }
    void operator()(const tp::MoveSliders& m) const {
        out.push_back('{');
        text(out, "action", m.action, true);
        out.append(R"(,"type":"sliderValue","value":)");
        out.append(std::to_string(m.value));
        out.push_back('}');
    }
};

}  // namespace

// Appends without clearing out, so several messages can be gathered in one buffer.
void append_compact(std::string& out, const TouchPortalMessage& message) { std::visit(Writer{out}, message); }

std::string to_compact(const TouchPortalMessage& message) {
    std::string out;
    append_compact(out, message);
    return out;
}

// The compact text is parsed back into a JSON value, which the overload for values then indents;
// the messages need no second writer.
std::string to_indented(const TouchPortalMessage& message) { return to_indented(parse_json(to_compact(message)).value); }

std::string wire_form(const TouchPortalMessage& message) {
    std::string out;
    append_compact(out, message);
    // The newline ends the message; to_compact leaves it out.
    out.push_back('\n');
    return out;
}

}  // namespace dz
