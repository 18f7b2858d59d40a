// The reading rules every event handler uses, the tier label and the
// ignored-user test.

#include "mirroring/reading_rules.hpp"
#include "mirroring/viewer_rules.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;

// {"data": {"f": <value>}} for a value written as JSON text.
json::value with_field(const std::string& value_json) { return event_from(R"({"data":{"f":)" + value_json + "}}"); }

// Each row puts one JSON value at data.f and reads it back with field_text. Only JSON strings come
// through. Numbers, booleans, null, arrays and objects all give the default, so nothing is
// converted to text on this path.
TEST(MirroringReading, TextIsTheStringOrTheDefault) {
    // An absent text means the default is expected. That keeps it apart from the empty string,
    // which is a proper result of its own.
    struct Case { const char* value; std::optional<std::string> text; };
    const Case cases[] = {
        {R"("Ann")", "Ann"},
        {R"("")", ""},                       // an empty text is still text
        {R"("line\nwith \"quotes\"")", "line\nwith \"quotes\""},
        {R"("Élodie ✅")", "Élodie ✅"},
        {"null", std::nullopt},
        {"0", std::nullopt},
        {"1.5", std::nullopt},
        {"true", std::nullopt},
        {R"(["Ann"])", std::nullopt},
        {R"({"name":"Ann"})", std::nullopt},
    };
    for (const Case& c : cases) {
        json::value event = with_field(c.value);
        // value_or fills in the same default that is passed to field_text: the row "0" expects
        // "HUH?!", while the row holding an empty JSON string expects an empty text.
        EXPECT_EQ(field_text(event, {{"data", "f"}}, "HUH?!"), c.text.value_or("HUH?!")) << c.value;
    }
}

// The path data.f breaks at a different place in each event: no "data", a null, a string or an
// array where an object is needed, or a name in the other case. An array is not searched for an
// element that has the member.
TEST(MirroringReading, PathsThroughMissingOrNonObjectMembersGiveTheDefault) {
    const char* events[] = {
        R"({})",
        R"({"data":null})",
        R"({"data":"f"})",
        R"({"data":[{"f":"x"}]})",
        R"({"data":{"F":"x"}})",  // member names match exactly
        R"({"Data":{"f":"x"}})",
    };
    for (const char* text : events) {
        json::value event = event_from(text);
        EXPECT_EQ(field_text(event, {{"data", "f"}}, "N/A"), "N/A") << text;
        // The default here is 1, so a reader that fell back to plain zero would fail.
        EXPECT_EQ(field_count(event, {{"data", "f"}}, 1), 1u) << text;
    }
}

// Accepted counts run from 0 to 18446744073709551615, the largest 64-bit unsigned value. 5.0 and
// 1e2 are whole in value but written as floating-point numbers, so they give the default, as does
// the text "7".
TEST(MirroringReading, CountIsAPlainNonNegativeInteger) {
    struct Case { const char* value; std::optional<std::uint64_t> count; };
    const Case cases[] = {
        {"0", 0},
        {"100", 100},
        {"9223372036854775807", 9223372036854775807u},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},  // past the 64-bit range
        {"5.0", std::nullopt},
        {"1e2", std::nullopt},
        {"2.5", std::nullopt},
        {"-3", std::nullopt},
        {R"("7")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[7]", std::nullopt},
    };
    for (const Case& c : cases) {
        json::value event = with_field(c.value);
        // Every row is read with two defaults. For "-3" the results must be 0 and then 1, which
        // shows that the default itself comes back; for "0" both reads must give 0, a count that
        // was really read.
        EXPECT_EQ(field_count(event, {{"data", "f"}}, 0), c.count.value_or(0)) << c.value;
        EXPECT_EQ(field_count(event, {{"data", "f"}}, 1), c.count.value_or(1)) << c.value;
    }
}

// A field that moved between Streamer.bot versions is read from the first
// path that holds a value of the right type; the default only when none does.
TEST(MirroringReading, SeveralPathsAreTriedInOrder) {
    // One event carries both a name and a count, so a single row checks that field_text and
    // field_count walk their paths in the same way.
    struct Case { const char* event; const char* name; std::uint64_t bits; };
    const Case cases[] = {
        {R"({"data":{"old":{"name":"Old","bits":5},"new":{"name":"New","bits":7}}})", "Old", 5},
        {R"({"data":{"new":{"name":"New","bits":7}}})", "New", 7},
        {R"({"data":{"old":{"name":3,"bits":"5"},"new":{"name":"New","bits":7}}})", "New", 7},
        {R"({"data":{"old":null,"new":{"name":"New","bits":7}}})", "New", 7},
        {R"({"data":{"old":{"name":null,"bits":-1},"new":{"name":false,"bits":1.0}}})", "HUH?!", 0},
        {R"({"data":{"old":{"name":"","bits":0},"new":{"name":"New","bits":7}}})", "", 0},
        {R"({})", "HUH?!", 0},
    };
    for (const Case& c : cases) {
        json::value event = event_from(c.event);
        // In the third row the old name is the number 3 and the old bits are the text "5", so both
        // readers move on and give "New" and 7. In the sixth row the old values are "" and 0; they
        // have the right type and win, although the new path holds more.
        EXPECT_EQ(field_text(event, {{"data", "old", "name"}, {"data", "new", "name"}}, "HUH?!"), c.name) << c.event;
        EXPECT_EQ(field_count(event, {{"data", "old", "bits"}, {"data", "new", "bits"}}, 0), c.bits) << c.event;
    }
}

TEST(MirroringReading, NumberTextKeepsIntegersAndShowsOtherNumbersExactly) {
    struct Case { const char* value; std::optional<std::string> text; };
    const Case cases[] = {
        {"3", "3"},
        {"-4", "-4"},
        {"3.0", "3.0"},
        {"2.5", "2.5"},
        {"0.001", "0.001"},
        {"1e16", "1e16"},
        {"1.5e-7", "1.5e-7"},
        {"18446744073709551615", "18446744073709551615"},
        {R"("3")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[3]", std::nullopt},
    };
    for (const Case& c : cases) {
        json::value event = with_field(c.value);
        // This reader takes one path, not a list of them, and has no default: the caller gets an
        // empty optional and decides what to show.
        EXPECT_EQ(field_number_text(event, {"data", "f"}), c.text) << c.value;
    }
    // A path that is not there gives the same result as a value of the wrong type, an empty
    // optional and not an empty text.
    EXPECT_EQ(field_number_text(event_from("{}"), {"data", "f"}), std::nullopt);
}

// A text as it is, a number in the number form above; anything else is
// passed over for the next path.
TEST(MirroringReading, TextOrNumberTakesTheFirstPathHoldingEither) {
    struct Case { const char* event; std::optional<std::string> text; };
    const Case cases[] = {
        {R"({"data":{"old":"1000","new":"2000"}})", "1000"},
        {R"({"data":{"old":1000,"new":"2000"}})", "1000"},
        {R"({"data":{"old":0}})", "0"},
        {R"({"data":{"old":12.0}})", "12.0"},
        {R"({"data":{"old":-2.5}})", "-2.5"},
        {R"({"data":{"old":""}})", ""},
        {R"({"data":{"old":"say \"hi\""}})", "say \"hi\""},
        {R"({"data":{"old":true,"new":"2000"}})", "2000"},
        {R"({"data":{"old":null,"new":7}})", "7"},
        {R"({"data":{"old":["1000"],"new":{"n":1}}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        // The text "1000" and the number 1000 both read as "1000", so a field may change between
        // the two without changing what is shown. A true or null in "old" passes on to "new", but
        // 0 and "" do not.
        EXPECT_EQ(field_text_or_number(event_from(c.event), {{"data", "old"}, {"data", "new"}}), c.text) << c.event;
    }
}

// Only the exact text "0" becomes "Prime Sub". Everything else is put behind "Tier " untouched,
// with no trimming or reading as a number: " 0" gives two blanks in "Tier  0", and "00" stays
// "Tier 00".
TEST(MirroringReading, TierLabel) {
    struct Case { const char* tier; const char* label; };
    const Case cases[] = {
        {"0", "Prime Sub"},
        {"1000", "Tier 1000"},
        {"3000", "Tier 3000"},
        {"N/A", "Tier N/A"},
        {"", "Tier "},
        {" 0", "Tier  0"},
        {"0 ", "Tier 0 "},
        {"00", "Tier 00"},
        {"prime", "Tier prime"},
    };
    // The quotes around the tier make leading and trailing blanks visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(tier_label(c.tier), c.label) << '"' << c.tier << '"';
}

// Only the name is shown being lower-cased; the list entries in these rows are lower case already.
// The whole name has to match, so neither "bo" nor "bob2" is caught by "bob", and lower-casing
// reaches beyond ASCII.
TEST(MirroringReading, IgnoredUserComparesTheLowerCasedNameExactly) {
    struct Case { const char* name; std::vector<std::string> ignored; bool dropped; };
    const std::vector<std::string> bob = {"bob"};
    const Case cases[] = {
        {"bob", bob, true},
        {"Bob", bob, true},
        {"BOB", bob, true},
        {"bob2", bob, false},
        {"bo", bob, false},
        {" bob", bob, false},  // names are not trimmed
        {"Bob", {"alice", "bob"}, true},
        {"Bob", {"alice", "carol"}, false},
        {"Bob", {}, false},
        {"", {}, false},
        {"HUH?!", {""}, false},  // a missing name reads as HUH?!, which an empty entry does not match
        {"HUH?!", {"huh?!"}, true},
        {"", {""}, true},
        {"ÉLODIE", {"élodie"}, true},
        {"ΣΟΦΙΑ", {"σοφια"}, true},
        {"İlker", {"i̇lker"}, true},  // U+0130 lower-cases to i and a combining dot
        {"İlker", {"ilker"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_ignored_user(c.name, c.ignored), c.dropped) << c.name;
}

}  // namespace
}  // namespace dz
