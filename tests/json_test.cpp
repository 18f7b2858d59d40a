#include "common/json.hpp"
#include "common/json_filter.hpp"
#include "common/text.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace dz {
namespace {

TEST(Json, CompactSortsKeysByBytesAndEscapes) {
    auto parsed = parse_json(R"({"b":1,"B":[true,null,{}],"a":"q\"\\\n\u0001✅"})");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(to_compact(parsed.value), "{\"B\":[true,null,{}],\"a\":\"q\\\"\\\\\\n\\u0001✅\",\"b\":1}");
}

// Texts are scanned eight bytes at a time: every escape is found wherever it
// stands in a word, and nothing else is escaped (UTF-8 and DEL included).
TEST(Json, EscapesAtEveryPositionOfLongTexts) {
    struct Case { char c; const char* written; };
    const Case cases[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"},
                          {'\x1f', "\\u001f"}, {' ', " "}, {'\x7f', "\x7f"}, {'!', "!"}};
    for (const Case& c : cases) {
        for (std::size_t length = 1; length <= 24; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = c.c;
                std::string expected(1, '"');
                expected.append(at, 'a').append(c.written).append(length - at - 1, 'a').push_back('"');
                std::string out;
                append_quoted(out, text);
                EXPECT_EQ(out, expected) << "byte " << int(c.c) << " at " << at << " of " << length;
            }
        }
    }
    std::string out;
    append_quoted(out, "caf\xC3\xA9 \xF0\x9F\x94\xA5 \xC2\xAF\\_(\xE3\x83\x84)_/\xC2\xAF \"q\"");
    EXPECT_EQ(out, "\"caf\xC3\xA9 \xF0\x9F\x94\xA5 \xC2\xAF\\\\_(\xE3\x83\x84)_/\xC2\xAF \\\"q\\\"\"");
}

TEST(Json, IndentedForm) {
    auto parsed = parse_json(R"({"b":[1,{"x":[]}],"a":{}})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(to_indented(parsed.value),
              "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"x\": []\n    }\n  ]\n}");
}

TEST(Json, NumberText) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"3", "3"}, {"-3", "-3"}, {"3.0", "3.0"}, {"2.5", "2.5"}, {"1e16", "1e16"},
        {"1.5e-7", "1.5e-7"}, {"0.001", "0.001"}, {"0.00001", "0.00001"}, {"1e-6", "1e-6"},
        {"12.0", "12.0"}, {"123456789012345.6", "123456789012345.6"}, {"1e15", "1000000000000000.0"},
        {"18446744073709551615", "18446744073709551615"}, {"-9223372036854775808", "-9223372036854775808"},
        {"0.30000000000000004", "0.30000000000000004"}, {"1.7976931348623157e308", "1.7976931348623157e308"},
        {"-0.0", "-0.0"}, {"2.5E3", "2500.0"}, {"12345678901234567890123", "1.2345678901234568e22"},
        // a 17-digit double that Boost.JSON 1.81 alone reads one ulp off
        {"0.9999999999999999", "0.9999999999999999"}, {"5.0000000000000004e-324", "5e-324"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.in);
        ASSERT_TRUE(parsed.ok()) << c.in;
        EXPECT_EQ(number_text(parsed.value), c.out) << c.in;
    }
}

TEST(Json, ExactDoublesRoundTrip) {
    // Many 17-significant-digit values: each must come back exactly.
    unsigned long long state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        double d;
        unsigned long long bits = (state >> 2) | 0x3000000000000000ULL;
        static_assert(sizeof d == sizeof bits);
        std::memcpy(&d, &bits, sizeof d);
        std::string text = double_text(d);
        auto parsed = parse_json(text);
        ASSERT_TRUE(parsed.ok() && parsed.value.is_double()) << text;
        ASSERT_EQ(parsed.value.get_double(), d) << text;
    }
}

TEST(Json, ParseErrorsNameLineAndColumn) {
    EXPECT_EQ(parse_json("{}\n{}").error, "trailing characters at line 2 column 1");
    EXPECT_EQ(parse_json("{\"a\":1").error, "EOF while parsing an object at line 1 column 6");
    EXPECT_EQ(parse_json("[1,").error, "EOF while parsing a list at line 1 column 3");
    EXPECT_FALSE(parse_json("").ok());
    EXPECT_FALSE(parse_json("nope").ok());
}

// A number beyond the largest double has no exact value: written back it
// would turn into null. Found by fuzz_json_round_trip. A number too small for
// a double reads as zero, as strtod rounds it.
TEST(Json, NumbersBeyondTheDoubleRangeAreParseErrors) {
    struct Case { const char* in; const char* error; };
    const Case cases[] = {
        {"1e400", "number out of range at line 1 column 5"},
        {"[0,-1E400]", "number out of range at line 1 column 9"},
        {"1.7976931348623159e308", "number out of range at line 1 column 22"},
        {"{\"a\":\n1.7976931348623157e708}", "number out of range at line 2 column 22"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_json(c.in).error, c.error) << c.in;

    for (const char* tiny : {"1e-400", "-1e-400"}) {
        auto parsed = parse_json(tiny);
        ASSERT_TRUE(parsed.ok()) << tiny << ": " << parsed.error;
        EXPECT_EQ(parsed.value.get_double(), 0.0) << tiny;
    }
    EXPECT_EQ(number_text(parse_json("1.7976931348623157e308").value), "1.7976931348623157e308");
}

TEST(Json, DepthLimit) {
    std::string ok(128, '['), deep(129, '[');
    ok += std::string(128, ']');
    deep += std::string(129, ']');
    EXPECT_TRUE(parse_json(ok).ok());
    auto r = parse_json(deep);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("recursion limit"), std::string::npos) << r.error;
    std::string huge(1'000'000, '[');  // never a crash
    EXPECT_FALSE(parse_json(huge).ok());
}

// A caller's resource (a monotonic arena per message) holds the whole
// parsed document; nothing is copied out of it on return.
TEST(Json, ParsesIntoTheCallersResource) {
    json::monotonic_resource arena;
    auto r = parse_json(R"({"a":{"b":["long enough to need its own block"]}})", &arena);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value.storage().get(), &arena);
    EXPECT_EQ(path(r.value, {"a", "b"}).storage().get(), &arena);
    EXPECT_EQ(to_compact(r.value), R"({"a":{"b":["long enough to need its own block"]}})");
}

TEST(Json, InvalidUtf8BecomesReplacementCharacter) {
    auto r = parse_json("{\"a\":\"x\xFFy\xE2\x9C\"}");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(to_compact(r.value), "{\"a\":\"x\xEF\xBF\xBDy\xEF\xBF\xBD\"}");
}

// An escaped UTF-16 surrogate that is not half of a pair (a name cut inside
// an emoji) reads as U+FFFD, wherever it stands; a pair is its character.
TEST(Json, LoneSurrogateEscapesBecomeReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";         // U+FFFD
    const std::string GRIN = "\xF0\x9F\x98\x80";  // U+1F600, \ud83d\ude00
    struct Case {
        std::string in;
        std::string compact;
    };
    const Case cases[] = {
        {R"("Nova\ud83d")", "\"Nova" + R + "\""},  // high, at the end of the text
        {R"({"name":"Nova\ud83d","viewers":12})", "{\"name\":\"Nova" + R + "\",\"viewers\":12}"},
        {R"("\udc00")", "\"" + R + "\""},  // low, at the end of the text
        {R"(["\udc00 and some more text"])", "[\"" + R + " and some more text\"]"},
        {R"("\ud83d\u0041")", "\"" + R + "A\""},  // high, then an escape of no surrogate
        {R"(["\ud83d\u0041", "more text after it"])", "[\"" + R + "A\",\"more text after it\"]"},
        {R"("\ud83d\n")", "\"" + R + "\\n\""},
        {R"(["\ud83d\ud83d\ude00", 1])", "[\"" + R + GRIN + "\",1]"},  // a high, then a pair
        {R"(["\ude00\ud83d", 1])", "[\"" + R + R + "\",1]"},          // the two halves the wrong way round
        {R"(["\uD83D", "\uDE00"])", "[\"" + R + "\",\"" + R + "\"]"},  // upper case, each half alone
        {R"({"k\udc00":"v"})", "{\"k" + R + "\":\"v\"}"},             // in a key
        {R"(["\ud83d\ude00"])", "[\"" + GRIN + "\"]"},                // pairs are untouched
        {R"("\ud83d\ude00")", "\"" + GRIN + "\""},
        {R"(["\\ud83d", "\\\ud83d"])", "[\"\\\\ud83d\",\"\\\\" + R + "\"]"},  // an escaped backslash is no escape
    };
    for (const Case& c : cases) {
        ParsedJson parsed = parse_json(c.in);
        ASSERT_TRUE(parsed.ok()) << c.in << ": " << parsed.error;
        EXPECT_EQ(to_compact(parsed.value), c.compact) << c.in;
        EXPECT_EQ(to_compact(parse_json_utf8(c.in).value), c.compact) << c.in;
    }

    // A text that is wrong elsewhere is still refused, where it is wrong.
    EXPECT_EQ(parse_json(R"(["\ud83d", tru])").error, "syntax error at line 1 column 12");
    EXPECT_EQ(parse_json("[\"\\ud83d\",\n\"\\uzzzz\"]").error, "expected hex digit at line 2 column 4");
    EXPECT_FALSE(parse_json(R"("\ud83d)").ok());
    // Skipped by a filter or not, the message is read.
    const JsonFilter filter{"a"};
    ParsedJson filtered = parse_json(R"({"a":"x\ud83d","b":"\udc00 skipped"})", {}, &filter);
    ASSERT_TRUE(filtered.ok()) << filtered.error;
    EXPECT_EQ(to_compact(filtered.value), "{\"a\":\"x" + R + "\"}");
}

TEST(Json, LookupsNeverFail) {
    auto r = parse_json(R"({"a":{"b":[1,{"c":"x"}]},"s":"t"})");
    EXPECT_EQ(string_or(path(r.value, {"a", "b"}).as_array()[1].as_object().at("c"), ""), "x");
    EXPECT_TRUE(path(r.value, {"a", "x", "y"}).is_null());
    EXPECT_TRUE(member(r.value, "s").is_string());
    EXPECT_TRUE(member(member(r.value, "s"), "t").is_null());
    EXPECT_EQ(element(path(r.value, {"a", "b"}), 0).as_int64(), 1);
    EXPECT_TRUE(element(path(r.value, {"a", "b"}), 2).is_null());
    EXPECT_EQ(string_or(json::value(3), "dflt"), "dflt");
}

// A filtered parse builds what the paths name and nothing else, in every
// shape a member can take.
TEST(Json, FilteredParseKeepsOnlyTheNamedMembers) {
    struct Case {
        std::initializer_list<std::string_view> paths;
        const char* in;
        const char* kept;
    };
    const Case cases[] = {
        {{"a"}, R"({"a":{"x":[1,{"y":2}]},"b":3})", R"({"a":{"x":[1,{"y":2}]}})"},
        {{"a.x"}, R"({"a":{"x":1,"y":2},"b":{"x":3}})", R"({"a":{"x":1}})"},
        // An array keeps every element, each filtered like the array.
        {{"l.t"}, R"({"l":[{"t":"A","u":1},{"u":2},7,null,[{"t":"B","v":0}]]})", R"({"l":[{"t":"A"},{},7,null,[{"t":"B"}]]})"},
        // A scalar where an object was expected is kept as it is.
        {{"m.name"}, R"({"m":"plain text","n":1})", R"({"m":"plain text"})"},
        {{"*", "data.keep"}, R"({"id":"x","event":{"a":[1]},"data":{"keep":true,"drop":{"deep":[1,2]}}})",
         R"({"data":{"keep":true},"event":{"a":[1]},"id":"x"})"},
        // A longer path wins over a shorter one through the same member.
        {{"a", "a.x"}, R"({"a":{"x":1,"y":2}})", R"({"a":{"x":1}})"},
        {{"a.x", "b.*", "b.c.d"}, R"({"a":{"y":1},"b":{"c":{"d":1,"e":2},"f":[3]}})", R"({"a":{},"b":{"c":{"d":1},"f":[3]}})"},
        // Keys and texts with escapes, numbers of every kind.
        {{"k\"ey", "n"}, R"({"k\"ey":"v\u00e9","n":[-1,18446744073709551615,2.5,1e-400],"o":"\ud83d\ude00"})",
         R"({"k\"ey":"vé","n":[-1,18446744073709551615,2.5,0.0]})"},
        // Names of every length, longer ones included.
        {{"a_key_that_is_longer_than_thirty_two_bytes", "b", "bb"},
         R"({"a_key_that_is_longer_than_thirty_two_bytes":1,"a_key_that_is_longer_than_thirty_two_bytez":2,"b":3,"c":4,"bb":5,"bc":6})",
         R"({"a_key_that_is_longer_than_thirty_two_bytes":1,"b":3,"bb":5})"},
        {{"nothing"}, R"([1,{"a":2}])", R"([1,{}])"},
        {{"nothing"}, R"("top")", R"("top")"},
    };
    for (const Case& c : cases) {
        const JsonFilter filter(c.paths);
        ParsedJson parsed = parse_json(c.in, {}, &filter);
        ASSERT_TRUE(parsed.ok()) << c.in << ": " << parsed.error;
        EXPECT_EQ(to_compact(parsed.value), c.kept) << c.in;
    }
}

// Skipped parts are still read as JSON: a fault there refuses the message
// as it would without the filter, with the same description.
TEST(Json, FilteredParseStillChecksTheSkippedParts) {
    const JsonFilter filter{"a"};
    for (const char* bad : {R"({"a":1,"b":{"c":[1,}})", R"({"a":1,"b":1e400})", R"({"a":1,"b":[1,2})",
                            R"({"a":1,"b":"\x"})", R"({"a":1,"b":tru})", R"({"a":1} x)"}) {
        ParsedJson filtered = parse_json(bad, {}, &filter);
        EXPECT_FALSE(filtered.ok()) << bad;
        EXPECT_EQ(filtered.error, parse_json(bad).error) << bad;
    }
    std::string deep = R"({"a":1,"b":)" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_NE(parse_json(deep, {}, &filter).error.find("recursion limit"), std::string::npos);
}

TEST(Text, LossyUtf8) {
    EXPECT_EQ(lossy_utf8("ok ✅"), "ok ✅");
    EXPECT_EQ(lossy_utf8("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");  // truncated 4-byte sequence: one U+FFFD
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

// The validity check skips ASCII eight bytes at a time: a bad or a good
// multi-byte sequence must be seen wherever it falls in or after such a run.
TEST(Text, ValidUtf8AtEveryOffset) {
    const std::string ascii(20, 'a');
    auto with = [&](std::size_t at, std::string_view bytes) {
        return ascii.substr(0, at) + std::string(bytes) + ascii.substr(at);
    };
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        EXPECT_TRUE(is_valid_utf8(with(at, "\xE2\x9C\x85"))) << at;
        EXPECT_FALSE(is_valid_utf8(with(at, "\xFF"))) << at;
        EXPECT_FALSE(is_valid_utf8(with(at, "\xE2\x9C"))) << at;  // cut short
    }
}

TEST(Text, LowerCaseTrimAndSplit) {
    EXPECT_EQ(to_lower_unicode("BotOne ÄÖÜ ΣΑΣ İ"), "botone äöü σασ i̇");
    EXPECT_EQ(trim_unicode("\u3000 a b\t\n\u00A0"), "a b");
    EXPECT_EQ(trim_unicode("   "), "");
    auto pieces = split_all("a,,B,", ',');
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1], "");
    EXPECT_EQ(pieces[3], "");
}

}  // namespace
}  // namespace dz
