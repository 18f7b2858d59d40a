#pragma once
// The JSON layer every part of the program uses: Boost.JSON values, read with
// lossy UTF-8 decoding and exact numbers, and written by our own writer with
// keys in ascending byte order.

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dz {

namespace json = boost::json;

class JsonFilter;

// Deepest nesting accepted by parse_json; deeper input is a parse error.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Outcome of parse_json: either a value, or a description of what went wrong
// ending in "at line L column C".
struct ParsedJson {
    json::value value;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Parses exactly one JSON document, with white space allowed around it.
// Invalid UTF-8 is replaced by U+FFFD before parsing, and so is the escape of
// a UTF-16 surrogate that is not half of a pair ("\ud83d" alone); every number
// keeps the exact double its text denotes (Boost.JSON 1.81 alone can be one ulp off).
// With a filter, only the values it keeps are built (the rest is still checked).
ParsedJson parse_json(std::string_view text, json::storage_ptr sp = {}, const JsonFilter* filter = nullptr);

// The same, on text already known to be valid UTF-8 (skips the copy).
ParsedJson parse_json_utf8(std::string_view text, json::storage_ptr sp = {}, const JsonFilter* filter = nullptr);

// Member `key` of `v`; null when `v` is not an object or has no such member.
const json::value& member(const json::value& v, std::string_view key);
// Element `index` of `v`; null when `v` is not an array or is too short.
const json::value& element(const json::value& v, std::size_t index);
// member() applied key after key: path(msg, {"data", "user", "name"}).
const json::value& path(const json::value& v, std::initializer_list<std::string_view> keys);
// The string at `v`, or `fallback` when `v` is not a string.
std::string_view string_or(const json::value& v, std::string_view fallback);

// Compact form: no white space, object keys in ascending byte order.
std::string to_compact(const json::value& v);
void append_compact(std::string& out, const json::value& v);
// Indented form: two spaces per level, "key": value, {} and [] when empty.
std::string to_indented(const json::value& v);

// Text of a JSON number: integers as decimal digits; other numbers as the
// shortest text that reads back to the same double, plain for magnitudes from
// 1e-5 up to below 1e16 (always with a fraction: 3.0), else 1e16 / 1.5e-7.
std::string number_text(const json::value& number);
std::string double_text(double d);

// Appends `s` as a JSON string literal: quote, backslash and control
// characters escaped, everything else (non-ASCII included) as it is.
void append_quoted(std::string& out, std::string_view s);

}  // namespace dz
