/*
 * Scans the top level of one JSON object and picks out two members, stepping over the other values
 * without interpreting them. The skip functions share one convention: they move a position past
 * what they read and return false when the text ends too early, which read_request turns into no
 * result.
 */
#include "request_reader.hpp"

namespace dz::e2e {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_space(text[at])) ++at;
}

// Moves `at` past the string starting there; false when it does not end.
bool skip_string(std::string_view text, std::size_t& at) {
    // A backslash takes the next character with it, so the quote in \" does not end the string.
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') ++at;
        else if (text[at] == '"') return ++at, true;
    }
    return false;
}

// Moves `at` past the value starting there; false when it does not end.
bool skip_value(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return false;
    if (text[at] == '"') return skip_string(text, at);
    if (text[at] == '{' || text[at] == '[') {
        // Objects and arrays share one depth count. Strings are skipped whole, so a bracket inside
        // one does not count: [{"a":"}"}] ends at its last character.
        int depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                if (!skip_string(text, at)) return false;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') --depth;
            ++at;
            if (depth == 0) return true;
        }
        return false;
    }
    // A number or a literal.
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    // False for an empty value, as in {"id":}, so a value that was accepted has at least one
    // character.
    return at > start;
}

}  // namespace

std::optional<Request> read_request(std::string_view text) {
    Request request{"", "null"};
    std::size_t at = 0;
    skip_space(text, at);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    ++at;
    for (;;) {
        skip_space(text, at);
        if (at < text.size() && text[at] == '}') return request;
        if (at >= text.size() || text[at] != '"') return std::nullopt;
        const std::size_t key_start = at;
        if (!skip_string(text, at)) return std::nullopt;
        // Drops both quotes: for "id" starting at 1, the position is now 5, and the key is the 2
        // characters from 2.
        const std::string_view key = text.substr(key_start + 1, at - key_start - 2);
        skip_space(text, at);
        if (at >= text.size() || text[at] != ':') return std::nullopt;
        ++at;
        skip_space(text, at);
        const std::size_t value_start = at;
        if (!skip_value(text, at)) return std::nullopt;
        const std::string_view value = text.substr(value_start, at - value_start);
        // Keeps the raw JSON, quotes included, so that it can be put into an answer unchanged.
        // When a member occurs twice, the last one counts.
        if (key == "id") request.id = std::string(value);
        if (key == "request") request.request = value.front() == '"' ? std::string(value.substr(1, value.size() - 2)) : "";
        skip_space(text, at);
        if (at < text.size() && text[at] == ',') ++at;
        else if (at >= text.size() || text[at] != '}') return std::nullopt;
    }
}

}  // namespace dz::e2e
