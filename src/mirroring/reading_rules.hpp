#pragma once
// How the handlers read the fields of a Streamer.bot event. Reading never
// fails: a member that is absent or of another JSON type gives the default.

#include "common/json.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// One member path from the top of the event message: {"data", "user", "name"}.
// A step on a missing member or on a non-object gives null.
using MemberPath = std::initializer_list<std::string_view>;

// The places one field may stand, in the order they are tried. Streamer.bot
// moved several fields between versions; the oldest server's path comes first.
using MemberPaths = std::initializer_list<MemberPath>;

// The text of `v` when it is a JSON string; nothing for any other value.
std::optional<std::string_view> text_value(const json::value& v);

// `v` when it is a JSON number written as a plain integer from 0 to
// 18446744073709551615 (no sign, fraction or exponent); nothing otherwise.
std::optional<std::uint64_t> count_value(const json::value& v);

// The first text found at `paths`, tried in order; `fallback` when none holds
// a JSON string. The result points into `event` (or is `fallback`).
std::string_view field_text(const json::value& event, MemberPaths paths, std::string_view fallback);

// The first count found at `paths`, tried in order; `fallback` when none holds one.
std::uint64_t field_count(const json::value& event, MemberPaths paths, std::uint64_t fallback);

// The first count found at `paths`, tried in order; nothing when none holds one.
std::optional<std::uint64_t> find_count(const json::value& event, MemberPaths paths);

// Why `paths` hold no count, for a console line: "<the first value found,
// as compact JSON: its first 40 bytes and "…" when longer> is not a whole
// number from 0 to 18446744073709551615", or, with none (null counts as
// none), "the event has no "<name>"" (the last step of each path, each name
// once: "a" or "b").
std::string no_count_reason(const json::value& event, MemberPaths paths);

// As field_count, and a JSON string of decimal digits alone ("587", at most
// 18446744073709551615) counts too: for the counts of payloads nobody types,
// such as Kick's months.
std::uint64_t field_count_or_digits(const json::value& event, MemberPaths paths, std::uint64_t fallback);

// The number text of the JSON number at `path`: a plain integer as its digits
// (with "-" when negative), any other number in its shortest exact form, 3.0,
// 2.5, 1e16, 1.5e-7. Nothing when the value there is not a number.
std::optional<std::string> field_number_text(const json::value& event, MemberPath path);

// The first text or number found at `paths`, tried in order: a JSON string as
// its text, a JSON number as its number text (above). Nothing when no path
// holds either. For fields that Streamer.bot versions send as a number or as
// a text, such as a sub tier (1000 or "1000") or a tip's amount.
std::optional<std::string> field_text_or_number(const json::value& event, MemberPaths paths);

}  // namespace dz
