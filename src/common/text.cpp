/*
 * Decodes UTF-8 by hand and builds the checking, cleaning, lower-casing, trimming and cutting
 * helpers on that decoder, with splitting and duration wording beside them. The Unicode-aware
 * loops walk the text by byte index and advance by the length decode_one reports; its 0 means
 * malformed input, which each caller treats in its own way: refuse, replace, copy or stop. Nothing
 * here keeps state between calls. The functions that return string_view point into the caller's
 * text, which must outlive the result.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace dz {
namespace {

// Every stride-th code point from first up to last maps to itself plus delta; those in between
// have no mapping here. The stride must not be zero, since lower_one divides by it.
struct LowerRange {
    char32_t first;
    char32_t last;
    int delta;
    int stride;
};

// Must be sorted by first and free of overlaps: lower_one does a binary search and then looks at
// one range only.
constexpr LowerRange LOWER_RANGES[] = {
#include "common/lowercase_table.inc"
};

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when the bytes
// there do not start one. `cp` receives the code point.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    // These limits bind the second byte only. They rule out overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms; 80 to BF are
    // continuation bytes and cannot start a sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        // A sequence cut off by the end of the text counts as malformed.
        if (i + k >= s.size()) return 0;
        unsigned char b = byte(i + k);
        if (b < lo || b > hi) return 0;
        // From the third byte on, the full continuation range applies again.
        lo = 0x80;
        hi = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

// Length of the maximal invalid subpart at `s[i]`: the longest prefix of a
// well-formed sequence that is present, but at least one byte.
std::size_t invalid_length(std::string_view s, std::size_t i) {
    // Called where decode_one returned 0, and keeps the same byte limits as it does; change both
    // together. E2 82 41 gives 2, while E0 80 gives 1, because 80 is not allowed after E0.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else return 1;
    std::size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
        unsigned char b = byte(i + k);
        if (b < lo || b > hi) break;
        lo = 0x80;
        hi = 0xBF;
    }
    return k;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t lower_one(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // Finds the first range that starts after cp, so the one before it is the only range that can
    // hold cp.
    auto it = std::upper_bound(std::begin(LOWER_RANGES), std::end(LOWER_RANGES), cp,
                               [](char32_t c, const LowerRange& r) { return c < r.first; });
    if (it == std::begin(LOWER_RANGES)) return cp;
    const LowerRange& r = *std::prev(it);
    // With first 0x100 and stride 2, 0x102 is mapped but 0x101 is returned unchanged.
    if (cp > r.last || (cp - r.first) % static_cast<char32_t>(r.stride) != 0) return cp;
    // Signed arithmetic, because delta may be negative.
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + r.delta);
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        // Most of every message is ASCII: step over 32 or 8 such bytes at once.
        std::uint64_t words[4];
        if (bytes.size() - i >= sizeof words) {
            // Copied with memcpy because the text need not be aligned for 64-bit reads. The mask
            // tests the top bit of each byte, which is clear only in ASCII, so byte order does not
            // matter.
            std::memcpy(words, bytes.data() + i, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
                i += sizeof words;
                continue;
            }
        }
        std::uint64_t word;
        if (bytes.size() - i >= sizeof word) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        // i is at a character boundary here, since the steps above pass over whole ASCII
        // characters only.
        std::size_t n = decode_one(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = decode_one(bytes, i, cp);
        if (n) {
            out.append(bytes.data() + i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // At least 1, so the loop always moves on. A truncated E2 82 becomes one replacement
            // character, not two.
            i += invalid_length(bytes, i);
        }
    }
    return out;
}

std::string console_text(std::string_view bytes, std::size_t max_bytes) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    static constexpr std::string_view CUT = "...";
    // After this, decode_one cannot return 0 below, so n always advances the loop.
    const std::string valid = lossy_utf8(bytes);
    std::string out;
    out.reserve(std::min(valid.size(), max_bytes));
    std::size_t fits = 0;  // the longest prefix of `out` that leaves room for CUT
    char32_t cp;
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t n = decode_one(valid, i, cp);
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        const std::string_view shown = control ? REPLACEMENT : std::string_view(valid).substr(i, n);
        i += n;
        // The cut is made only once a character does not fit. With a limit of 5, "abcde" is
        // returned whole, while "abcdef" goes back to the last prefix with room for the dots and
        // becomes "ab...".
        if (out.size() + shown.size() > max_bytes) {
            out.resize(fits);
            out += CUT;
            return out;
        }
        out += shown;
        if (out.size() + CUT.size() <= max_bytes) fits = out.size();
    }
    return out;
}

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decode_one(text, i, cp);
        if (n == 0) {  // not UTF-8: copy the byte unchanged
            out.push_back(text[i++]);
            continue;
        }
        i += n;
        // Handled apart because lower_one can return only one code point.
        if (cp == 0x130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE -> i + COMBINING DOT ABOVE
            out += "i\xCC\x87";
            continue;
        }
        append_utf8(out, lower_one(cp));
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    // This also keeps text[bytes] below within bounds. The loop then backs up while the first byte
    // left out is a continuation byte: "a€" cut at 2 bytes gives "a".
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

std::string_view trim_unicode(std::string_view text) {
    char32_t cp;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t n = decode_one(text, begin, cp);
        if (n == 0 || !is_unicode_space(cp)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // step back to the start of the last character
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t n = decode_one(text, start, cp);
        // The length check stops at a malformed tail: in "a" + space + a stray 80, the step back
        // lands on the space, which decodes to 1 byte, not 2, so both stay.
        if (n != end - start || !is_unicode_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_all(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        // Also reached when start equals the text's size, so empty text gives one empty piece and
        // "a," gives "a" and "".
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string duration_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    // Only whole seconds are shown as seconds: 1500 gives "1500 ms", 0 gives "0 seconds".
    if (ms % 1000 != 0) return std::to_string(ms) + " ms";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace dz
