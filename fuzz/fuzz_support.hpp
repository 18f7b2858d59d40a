#pragma once
// What the fuzz targets share: a quiet log, a check that ends the run, and
// the reading of an input that is a byte stream cut into reads.

#include "common/json.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

// A broken property is a crash for libFuzzer: it saves the input that broke it.
#define DZ_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace dz::fuzz {

// A byte stream cut into reads at points the fuzzer picks. The input: byte 0
// = flags, byte 1 = number of cuts n, then n bytes each giving a read's
// length minus one, then the stream; what the cuts do not cover is the last
// read. Nothing for an input under two bytes.
struct CutStream {
    std::uint8_t flags = 0;
    std::string_view stream;               // the whole stream
    std::vector<std::string_view> reads;   // the stream, as the reads bring it
};

inline bool read_cut_stream(const std::uint8_t* data, std::size_t size, CutStream& out) {
    if (size < 2) return false;
    out.flags = data[0];
    const std::size_t cuts = std::min<std::size_t>(data[1], size - 2);
    const std::uint8_t* cut_lengths = data + 2;
    out.stream = std::string_view(reinterpret_cast<const char*>(data + 2 + cuts), size - 2 - cuts);
    out.reads.clear();
    std::string_view rest = out.stream;
    for (std::size_t i = 0; i < cuts && !rest.empty(); ++i) {
        const std::size_t n = std::min<std::size_t>(cut_lengths[i] + 1u, rest.size());
        out.reads.push_back(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    if (!rest.empty()) out.reads.push_back(rest);
    return true;
}

// The console would slow the fuzzer down by orders of magnitude: every text
// the program logs goes nowhere, after checking that it is valid UTF-8 (a
// console line cut inside a character would show as garbage).
inline void quiet_log() {
    set_log_sink([](std::string_view text) { DZ_FUZZ_CHECK(is_valid_utf8(text)); });
}

// Exactly the same JSON value: same kinds, same members (in any order), and
// doubles equal bit for bit (0.0 and -0.0 differ). Integers compare by value
// whether held signed or unsigned: their text is the same either way.
inline bool same_value(const json::value& a, const json::value& b) {
    if (a.is_int64() && b.is_uint64()) return a.get_int64() >= 0 && static_cast<std::uint64_t>(a.get_int64()) == b.get_uint64();
    if (a.is_uint64() && b.is_int64()) return same_value(b, a);
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case json::kind::null: return true;
        case json::kind::bool_: return a.get_bool() == b.get_bool();
        case json::kind::int64: return a.get_int64() == b.get_int64();
        case json::kind::uint64: return a.get_uint64() == b.get_uint64();
        case json::kind::double_: {
            const double x = a.get_double(), y = b.get_double();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case json::kind::string: return a.get_string() == b.get_string();
        case json::kind::array: {
            const json::array& x = a.get_array();
            const json::array& y = b.get_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!same_value(x[i], y[i])) return false;
            return true;
        }
        case json::kind::object: {
            const json::object& x = a.get_object();
            const json::object& y = b.get_object();
            if (x.size() != y.size()) return false;
            for (const auto& kv : x) {
                const json::value* other = y.if_contains(kv.key());
                if (!other || !same_value(kv.value(), *other)) return false;
            }
            return true;
        }
    }
    return false;
}

}  // namespace dz::fuzz
