#include "common/json.hpp"

#include "common/json_filter.hpp"
#include "common/text.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

namespace dz {
namespace {

// Builds values like Boost.JSON's own parser does, except that every double
// is re-read from its text with std::from_chars, which rounds correctly, and
// that values a filter does not keep are checked but never built.
struct ExactNumberHandler {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    // An open container that is kept: what to keep inside it, and how many
    // of its members or elements were kept so far.
    struct Kept {
        const JsonFilterNode* node;
        std::size_t count;
        bool object;
    };

    // The parser stops deeper nesting than this; the limit is kept here too,
    // so that the containers open can be counted without any allocation.
    static constexpr std::size_t MAX_OPEN = MAX_JSON_DEPTH + 1;

    json::value_stack st;
    std::string number;     // the text of the number being read
    std::string key;        // the text of a key that came in parts
    std::array<bool, MAX_OPEN> open;  // open containers: true for objects (left unset: filled as they open)
    std::size_t opened = 0;
    std::array<Kept, MAX_OPEN> kept;  // the open containers that are kept
    std::size_t kept_open = 0;
    const JsonFilterNode* root;
    const JsonFilterNode* member_node = nullptr;  // for the value after the last key
    std::size_t skipping = 0;  // open containers inside a value that is not kept

    // The parse's working stack comes from the same resource as the result,
    // so a caller's monotonic_resource serves the whole parse.
    ExactNumberHandler(json::storage_ptr sp, const JsonFilterNode* filter) : st(sp), root(filter) {
        st.reset(std::move(sp));
    }

    // What to keep of the value that starts now; nullptr: skip it.
    const JsonFilterNode* value_node() const {
        if (skipping) return nullptr;
        if (kept_open == 0) return root;
        const Kept& in = kept[kept_open - 1];
        return in.object ? member_node : in.node;
    }
    // Whether the scalar value that ends now is kept; counts it if so.
    bool keep_scalar() {
        if (!value_node()) return false;
        if (kept_open) ++kept[kept_open - 1].count;
        return true;
    }
    bool begin_container(bool object, json::error_code& error) {
        if (opened == MAX_OPEN) {
            error = json::error::too_deep;
            return false;
        }
        open[opened++] = object;
        if (const JsonFilterNode* node = value_node()) {
            kept[kept_open++] = {node, 0, object};
        } else {
            ++skipping;
        }
        return true;
    }
    // The number of members or elements to build the container from; false
    // when the container is not kept.
    bool end_container(std::size_t& count) {
        --opened;
        if (skipping) {
            --skipping;
            return false;
        }
        count = kept[--kept_open].count;
        if (kept_open) ++kept[kept_open - 1].count;
        return true;
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code& error) { return begin_container(true, error); }
    bool on_object_end(std::size_t, json::error_code&) {
        std::size_t n = 0;
        if (end_container(n)) st.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code& error) { return begin_container(false, error); }
    bool on_array_end(std::size_t, json::error_code&) {
        std::size_t n = 0;
        if (end_container(n)) st.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (!skipping) key.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        if (skipping) return true;
        json::string_view whole = s;
        if (!key.empty()) {
            key.append(s.data(), s.size());
            whole = key;
        }
        member_node = kept[kept_open - 1].node->member(std::string_view(whole.data(), whole.size()));
        if (member_node) st.push_key(whole);
        key.clear();
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        if (value_node()) st.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        if (keep_scalar()) st.push_string(s);
        return true;
    }
    bool on_number_part(json::string_view s, json::error_code&) { number.append(s.data(), s.size()); return true; }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
        number.clear();
        if (keep_scalar()) st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
        number.clear();
        if (keep_scalar()) st.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view s, json::error_code& error) {
        number.append(s.data(), s.size());
        double exact = 0;
        const char* first = number.data();
        const char* last = first + number.size();
        auto [end, ec] = std::from_chars(first, last, exact);
        number.clear();
        if (ec == std::errc{} && end == last) {
            d = exact;
        } else if (ec == std::errc::result_out_of_range && !(std::fabs(d) < 1)) {
            // Beyond the largest double: no value to keep (it would be
            // written back as null). Too small a number reads as zero.
            error = boost::system::errc::make_error_code(boost::system::errc::result_out_of_range);
            return false;
        }
        if (keep_scalar()) st.push_double(d);
        return true;
    }
    bool on_bool(bool b, json::error_code&) {
        if (keep_scalar()) st.push_bool(b);
        return true;
    }
    bool on_null(json::error_code&) {
        if (keep_scalar()) st.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

std::string describe_position(std::string_view text, std::size_t pos) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = pos >= line_start ? pos - line_start + 1 : 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

const json::value& null_value() {
    static const json::value null;
    return null;
}

}  // namespace

ParsedJson parse_json(std::string_view text, json::storage_ptr sp, const JsonFilter* filter) {
    if (is_valid_utf8(text)) return parse_json_utf8(text, std::move(sp), filter);
    std::string clean = lossy_utf8(text);
    return parse_json_utf8(clean, std::move(sp), filter);
}

namespace {

// The value of the four hex digits at `text[at]`, or -1.
int hex4(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < 4) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The errors Boost.JSON 1.81 reports for an escape of a UTF-16 surrogate
// that is not half of a pair (it takes none, whatever the parse options):
// a lone low one, or a high one without its low one after it.
bool may_be_lone_surrogate(const json::error_code& ec) {
    return ec == json::error::illegal_leading_surrogate || ec == json::error::illegal_trailing_surrogate ||
           ec == json::error::syntax || ec == json::error::expected_hex_digit;
}

// `text` with every escape of a lone surrogate written as \ufffd, six
// characters for six, so that every position in the text stays where it
// was; false when it has none. A high surrogate followed by the escape of a
// low one is a pair, left as it is.
bool replace_lone_surrogates(std::string_view text, std::string& out) {
    bool found = false;
    std::size_t i = text.find('\\');
    while (i != std::string_view::npos) {
        const int unit = i + 1 < text.size() && text[i + 1] == 'u' ? hex4(text, i + 2) : -1;
        std::size_t next = i + 2;  // past an escape of one character (or a stray backslash)
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const bool high = unit <= 0xDBFF;
            const int low = high && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u'
                                ? hex4(text, i + 8)
                                : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                next = i + 12;
            } else {
                if (!found) out.assign(text.data(), text.size());
                found = true;
                out.replace(i + 2, 4, "fffd");
                next = i + 6;
            }
        } else if (unit >= 0) {
            next = i + 6;
        }
        i = next < text.size() ? text.find('\\', next) : std::string_view::npos;
    }
    return found;
}

// One parse of valid UTF-8 `text`; `ec` says what the parser stopped at.
ParsedJson parse_once(std::string_view text, const json::storage_ptr& sp, const JsonFilterNode* root,
                      json::error_code& ec) {
    json::parse_options options;
    options.max_depth = MAX_JSON_DEPTH;
    // The text is valid UTF-8 (parse_json has made it so): the parser need
    // not check it again.
    options.allow_invalid_utf8 = true;
    json::basic_parser<ExactNumberHandler> parser(options, sp, root);
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    ParsedJson result;
    if (!ec && used < text.size()) {
        result.error = "trailing characters" + describe_position(text, used);
        return result;
    }
    if (ec) {
        std::string what;
        if (ec == json::error::incomplete) {
            const auto& handler = parser.handler();
            what = handler.opened == 0 ? "EOF while parsing a value"
                   : handler.open[handler.opened - 1] ? "EOF while parsing an object"
                                 : "EOF while parsing a list";
            used = text.empty() ? 0 : text.size() - 1;
        } else if (ec == json::error::too_deep) {
            what = "recursion limit exceeded";
        } else if (ec == boost::system::errc::result_out_of_range) {
            // The column of the number's last character.
            what = "number out of range";
            used = used == 0 ? 0 : used - 1;
        } else {
            what = ec.message();
        }
        result.error = what + describe_position(text, used);
        return result;
    }
    // Move-construct: assigning into a default value would copy the whole
    // document out of the caller's resource.
    return ParsedJson{parser.handler().st.release(), {}};
}

}  // namespace

ParsedJson parse_json_utf8(std::string_view text, json::storage_ptr sp, const JsonFilter* filter) {
    static const JsonFilterNode everything{};
    const JsonFilterNode* root = filter ? &filter->root() : &everything;
    json::error_code ec;
    ParsedJson result = parse_once(text, sp, root, ec);
    // A lone surrogate (half an emoji, from a name cut inside one) reads as
    // U+FFFD, as invalid UTF-8 does. Only a text the parser refused is looked
    // at again: the texts that parse pay nothing for it.
    if (result.ok() || !may_be_lone_surrogate(ec)) return result;
    std::string replaced;
    if (!replace_lone_surrogates(text, replaced)) return result;
    return parse_once(replaced, sp, root, ec);
}

const json::value& member(const json::value& v, std::string_view key) {
    const json::object* obj = v.if_object();
    if (!obj) return null_value();
    auto it = obj->find(json::string_view(key.data(), key.size()));
    return it == obj->end() ? null_value() : it->value();
}

const json::value& element(const json::value& v, std::size_t index) {
    const json::array* arr = v.if_array();
    if (!arr || index >= arr->size()) return null_value();
    return (*arr)[index];
}

const json::value& path(const json::value& v, std::initializer_list<std::string_view> keys) {
    const json::value* at = &v;
    for (std::string_view key : keys) at = &member(*at, key);
    return *at;
}

std::string_view string_or(const json::value& v, std::string_view fallback) {
    if (const json::string* s = v.if_string()) return std::string_view(s->data(), s->size());
    return fallback;
}

namespace {

// True when one of the eight bytes of `word` must be escaped in a JSON
// string: below 0x20, a quote or a backslash. Exact for the word as a whole:
// a borrow only runs on from a byte that is itself a match.
bool needs_escape(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const std::uint64_t quote = word ^ (ONES * '"');
    const std::uint64_t backslash = word ^ (ONES * '\\');
    const std::uint64_t found = (word - ONES * 0x20) | (quote - ONES) | (backslash - ONES);
    return (found & ~word & HIGHS) != 0;
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the pending run of plain bytes
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Most texts need no escape at all: step over eight plain bytes at once.
        while (s.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            if (needs_escape(word)) break;
            i += 8;
        }
        if (i == s.size()) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

std::string double_text(double d) {
    if (!std::isfinite(d)) return "null";
    // Shortest round-trip digits, in scientific form: [-]D[.DDD]e[+-]XX.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    if (d == 0) exp = 0;
    int n = static_cast<int>(digits.size());
    if (exp >= -5 && exp < 16) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else if (exp + 1 >= n) {
            out += digits;
            out.append(static_cast<std::size_t>(exp + 1 - n), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exp + 1));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(exp + 1));
        }
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(exp);
    }
    return out;
}

std::string number_text(const json::value& number) {
    char buf[32];
    switch (number.kind()) {
        case json::kind::int64: {
            auto r = std::to_chars(buf, buf + sizeof buf, number.get_int64());
            return std::string(buf, r.ptr);
        }
        case json::kind::uint64: {
            auto r = std::to_chars(buf, buf + sizeof buf, number.get_uint64());
            return std::string(buf, r.ptr);
        }
        case json::kind::double_: return double_text(number.get_double());
        default: return to_compact(number);
    }
}

namespace {

using Member = json::key_value_pair;

// Pointers to the members of `obj` in ascending byte order of their keys, in
// `small` when they fit (every message the program writes does), else in `large`.
template <std::size_t N>
std::span<const Member*> sorted_members(const json::object& obj, std::array<const Member*, N>& small,
                                        std::vector<const Member*>& large) {
    std::span<const Member*> members;
    if (obj.size() <= N) {
        members = std::span<const Member*>(small.data(), obj.size());
    } else {
        large.resize(obj.size());
        members = std::span<const Member*>(large);
    }
    std::size_t i = 0;
    for (const auto& kv : obj) members[i++] = &kv;
    std::sort(members.begin(), members.end(), [](const Member* a, const Member* b) {
        std::string_view ka(a->key().data(), a->key().size());
        std::string_view kb(b->key().data(), b->key().size());
        return ka < kb;  // char_traits<char> compares as unsigned char: byte order
    });
    return members;
}

void write_value(std::string& out, const json::value& v, int indent, int level) {
    auto newline = [&](int lvl) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(indent * lvl), ' ');
    };
    switch (v.kind()) {
        case json::kind::null: out += "null"; return;
        case json::kind::bool_: out += v.get_bool() ? "true" : "false"; return;
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: out += number_text(v); return;
        case json::kind::string: {
            const json::string& s = v.get_string();
            append_quoted(out, std::string_view(s.data(), s.size()));
            return;
        }
        case json::kind::array: {
            const json::array& arr = v.get_array();
            out.push_back('[');
            bool first = true;
            for (const json::value& e : arr) {
                if (!first) out.push_back(',');
                first = false;
                if (indent) newline(level + 1);
                write_value(out, e, indent, level + 1);
            }
            if (indent && !arr.empty()) newline(level);
            out.push_back(']');
            return;
        }
        case json::kind::object: {
            const json::object& obj = v.get_object();
            out.push_back('{');
            bool first = true;
            std::array<const Member*, 16> small;
            std::vector<const Member*> large;
            for (const auto* kv : sorted_members(obj, small, large)) {
                if (!first) out.push_back(',');
                first = false;
                if (indent) newline(level + 1);
                append_quoted(out, std::string_view(kv->key().data(), kv->key().size()));
                out += indent ? ": " : ":";
                write_value(out, kv->value(), indent, level + 1);
            }
            if (indent && !obj.empty()) newline(level);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

void append_compact(std::string& out, const json::value& v) { write_value(out, v, 0, 0); }

std::string to_compact(const json::value& v) {
    std::string out;
    append_compact(out, v);
    return out;
}

std::string to_indented(const json::value& v) {
    std::string out;
    write_value(out, v, 2, 0);
    return out;
}

}  // namespace dz
