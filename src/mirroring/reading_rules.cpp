/*
 * Reads event fields by trying a list of member paths in order and taking the first value of the
 * wanted kind. text_value and count_value decide what counts as text or as a count, and the field
 * functions add the search and the fallback. A value of the wrong kind does not end a search; the
 * next path is tried. no_count_reason walks the same paths again to explain a failed count search,
 * so it needs the paths that search used.
 */
#include "mirroring/reading_rules.hpp"

#include "common/text.hpp"

#include <charconv>
#include <iterator>
#include <limits>
#include <vector>

namespace dz {

std::optional<std::string_view> text_value(const json::value& v) {
    if (const json::string* s = v.if_string()) return std::string_view(s->data(), s->size());
    return std::nullopt;
}

std::optional<std::uint64_t> count_value(const json::value& v) {
    // The parser keeps plain integers as int64 or uint64; anything written
    // with a fraction or an exponent (5.0, 1e2) is a double and is no count.
    if (const std::uint64_t* u = v.if_uint64()) return *u;
    // A negative integer falls through to nothing; cast directly, -1 would become
    // 18446744073709551615.
    if (const std::int64_t* i = v.if_int64()) {
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
    }
    return std::nullopt;
}

std::string_view field_text(const json::value& event, MemberPaths paths, std::string_view fallback) {
    for (MemberPath p : paths) {
        // An empty string is text too: "" ends the search and is returned instead of the fallback.
        if (auto text = text_value(path(event, p))) return *text;
    }
    return fallback;
}

std::uint64_t field_count(const json::value& event, MemberPaths paths, std::uint64_t fallback) {
    for (MemberPath p : paths) {
        if (auto count = count_value(path(event, p))) return *count;
    }
    return fallback;
}

std::optional<std::uint64_t> find_count(const json::value& event, MemberPaths paths) {
    for (MemberPath p : paths) {
        if (auto count = count_value(path(event, p))) return count;
    }
    return std::nullopt;
}

std::string no_count_reason(const json::value& event, MemberPaths paths) {
    for (MemberPath p : paths) {
        const json::value& v = path(event, p);
        // An absent member reads as null, so the reason shown comes from the first path that holds
        // something.
        if (v.is_null()) continue;
        const std::string text = to_compact(v);
        const std::string_view shown = utf8_prefix(text, 40);
        return std::string(shown) + (shown.size() < text.size() ? "…" : "") + " is not a whole number from 0 to " +
               std::to_string(std::numeric_limits<std::uint64_t>::max());
    }
    std::string why = "the event has no";
    std::vector<std::string_view> named;
    for (MemberPath p : paths) {
        // Each path needs at least one step, since this reads its last: {"data", "user", "name"}
        // gives "name".
        const std::string_view name = *std::prev(p.end());
        bool seen = false;
        for (std::string_view n : named) seen = seen || n == name;
        if (seen) continue;
        why += named.empty() ? " \"" : " or \"";
        why += name;
        why += '"';
        named.push_back(name);
    }
    return why;
}

std::uint64_t field_count_or_digits(const json::value& event, MemberPaths paths, std::uint64_t fallback) {
    for (MemberPath p : paths) {
        const json::value& v = path(event, p);
        if (auto count = count_value(v)) return *count;
        if (auto text = text_value(v)) {
            // The whole text must be digits: from_chars takes no sign or
            // blank for an unsigned number, but stops quietly before "5 viewers"' tail.
            std::uint64_t n = 0;
            const char* end = text->data() + text->size();
            auto [stop, ec] = std::from_chars(text->data(), end, n);
            // "587" is read to its end and gives 587. "5 viewers" stops at the blank, and a number
            // too large for 64 bits sets ec; both move on to the next path.
            if (!text->empty() && ec == std::errc{} && stop == end) return n;
        }
    }
    return fallback;
}

std::optional<std::string> field_number_text(const json::value& event, MemberPath p) {
    const json::value& v = path(event, p);
    if (!v.is_number()) return std::nullopt;
    return number_text(v);
}

std::optional<std::string> field_text_or_number(const json::value& event, MemberPaths paths) {
    for (MemberPath p : paths) {
        const json::value& v = path(event, p);
        // Text is passed on unchecked, so "1000" and 1000 both give 1000, while an empty string
        // also ends the search.
        if (auto text = text_value(v)) return std::string(*text);
        if (v.is_number()) return number_text(v);
    }
    return std::nullopt;
}

}  // namespace dz
