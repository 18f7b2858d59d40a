#pragma once
// Numbered events and presses, to tell afterwards what was lost, repeated or
// reordered: a chat message whose text is "event <n>", and a press whose
// arguments are "seq=<n>".

#include "fixtures.hpp"
#include "common/json.hpp"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace dz::testing {

// Streamer.bot's chat message event (the current shape) with the text "event <n>".
inline std::string numbered_chat_event(long n) {
    static const std::string sample = read_fixture("streamerbot/Twitch.ChatMessage.v3.json");
    static const std::string text = "hello chat foxWave";
    std::string event = sample;
    const std::string numbered = "event " + std::to_string(n);
    for (std::size_t at = event.find(text); at != std::string::npos; at = event.find(text, at + numbered.size()))
        event.replace(at, text.size(), numbered);
    return event;
}

// The number of a numbered chat message's mirrored text; -1 for another message.
inline long mirrored_number(const json::value& message) {
    if (string_or(member(message, "id"), "") != "twitch_last_chat_msg") return -1;
    const std::string_view value = string_or(member(message, "value"), "");
    long n = -1;
    if (value.starts_with("event ")) std::from_chars(value.data() + 6, value.data() + value.size(), n);
    return n;
}

// The numbers of the chat messages mirrored on the outbox, in order.
inline std::vector<long> mirrored_numbers(const std::vector<json::value>& messages) {
    std::vector<long> numbers;
    for (const json::value& m : messages)
        if (long n = mirrored_number(m); n >= 0) numbers.push_back(n);
    return numbers;
}

// The number of the last numbered chat message mirrored; -1 for none yet.
inline long last_mirrored_number(const std::vector<json::value>& messages) {
    for (auto m = messages.rbegin(); m != messages.rend(); ++m)
        if (long n = mirrored_number(*m); n >= 0) return n;
    return -1;
}

// A press of "Run action by name" for the action "Numbered" with the arguments "seq=<n>".
inline json::value numbered_press(long n) {
    return json::object{{"actionId", "didedudozev_name"},
                        {"data", json::array{json::object{{"id", "didedudozev_name.action"}, {"value", "Numbered"}},
                                             json::object{{"id", "didedudozev_name.args"},
                                                          {"value", "seq=" + std::to_string(n)}}}},
                        {"pluginId", "Vadu_DidedudoZev"},
                        {"type", "action"}};
}

// The number of a press from the body of the HTTP request it became; -1 for another body.
inline long press_number(const std::string& body) {
    ParsedJson parsed = parse_json(body);
    if (!parsed.ok()) return -1;
    const std::string_view seq = string_or(path(parsed.value, {"args", "seq"}), "");
    long n = -1;
    if (seq.empty() || std::from_chars(seq.data(), seq.data() + seq.size(), n).ptr != seq.data() + seq.size()) return -1;
    return n;
}

// True when `numbers` are first, first+1, ..., first+count-1 exactly.
// The numbers of the presses (DoAction requests) among texts received on a
// WebSocket, in order.
inline std::vector<long> websocket_press_numbers(const std::vector<std::string>& texts) {
    std::vector<long> numbers;
    for (const std::string& text : texts)
        if (text.find("\"request\":\"DoAction\"") != std::string::npos) numbers.push_back(press_number(text));
    return numbers;
}

inline bool consecutive(const std::vector<long>& numbers, long first, std::size_t count) {
    if (numbers.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (numbers[i] != first + static_cast<long>(i)) return false;
    return true;
}

}  // namespace dz::testing
