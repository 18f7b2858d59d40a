#pragma once
// Unicode-aware text helpers on UTF-8 strings.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// `bytes` as valid UTF-8: each invalid sequence becomes U+FFFD (EF BF BD),
// replacing maximal invalid subparts as the Unicode standard recommends.
std::string lossy_utf8(std::string_view bytes);
// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// `bytes` fit to be shown inside one console line: valid UTF-8 (as
// lossy_utf8), every control character (C0, DEL and C1, line breaks and tabs
// included) shown as U+FFFD, and at most `max_bytes` long (at least 3): a
// longer text is cut at a character's boundary and ends in "...".
std::string console_text(std::string_view bytes, std::size_t max_bytes);

// At most `bytes` bytes of UTF-8 `text`, never cutting a character in two.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);

// Full Unicode lower-case mapping of UTF-8 text (one character may become
// two, as U+0130 does).
std::string to_lower_unicode(std::string_view text);

// `text` without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode(std::string_view text);

// Pieces of `text` between every `sep`; empty pieces are kept, so the result
// has one more entry than there are separators.
std::vector<std::string_view> split_all(std::string_view text, char sep);

// A time bound as the console says it: "1 second", "10 seconds", "250 ms".
std::string duration_text(std::chrono::milliseconds d);

}  // namespace dz
