#pragma once
// What the benchmark's Streamer.bot reads from the program's requests: the
// "request" member and the "id" to echo. A small reader of the top level of
// one JSON object, so that the benchmark builds in seconds, without the
// program's own JSON layer.

#include <optional>
#include <string>
#include <string_view>

namespace dz::e2e {

struct Request {
    std::string request;  // the text of "request", as written; empty when absent or not text
    std::string id;       // the JSON text of "id"; "null" when absent
};

// None when `text` is not a JSON object.
std::optional<Request> read_request(std::string_view text);

}  // namespace dz::e2e
