// Streamer.bot's globals as Touch Portal states, without a network: the
// requests of a fetch, its answers, its time bound, and the state messages.

#include "streamerbot/protocol/globals.hpp"
#include "common/log.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LogCapture;

// A made-up instant that the tests pass in by hand, so deadlines are checked without sleeping. It
// lies an hour past the clock's epoch and so differs from a default time_point.
const Clock::time_point T0 = Clock::time_point{} + 1h;

// Messages are compared as text, so their order, their keys and the kind of each value all count
// in a check.
std::vector<std::string> compact(const std::vector<json::value>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(to_compact(m));
    return out;
}
std::vector<std::string> compact(const std::vector<TouchPortalMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(to_compact(m));
    return out;
}

// The step, its console lines written as the link writes them.
GlobalsStep said(GlobalsStep step) {
    // The lines go to the console here because the step functions only return them. A step not
    // passed through said() would be missing from a test's console.raw() check.
    testing::write_lines(step.lines);
    return step;
}

// An "ok" answer to fetch `fetch` for one list; `values` maps names to values
// ({"deaths":3}) and becomes Streamer.bot's {"<name>":{"name","value","lastWrite"}}.
json::value ok_answer(bool persisted, std::uint64_t fetch, const std::string& values) {
    json::object variables;
    // Kept in a named value so that the object the loop walks stays alive until the loop ends.
    const json::value parsed = testing::parse_or_fail(values);
    for (const auto& [name, value] : parsed.as_object())
        variables[name] = json::object{{"lastWrite", "2026-03-14T20:15:00-05:00"}, {"name", name}, {"value", value}};
    // Braced initialisers are evaluated left to right, so count takes the size before variables is
    // moved from. The id comes from the real request, so the answer matches both its list and its
    // fetch number.
    return json::object{{"count", variables.size()},
                        {"id", member(make_globals_request(persisted, fetch), "id")},
                        {"status", "ok"},
                        {"variables", std::move(variables)}};
}

// A whole fetch: the change, then both answers (the temporary one first when
// asked). Returns the messages for Touch Portal.
std::vector<std::string> fetch(GlobalsRecord& record, const std::string& persisted, const std::string& temporary,
                               bool temporary_first = false) {
    // Needs a record with no fetch running: during one, a change returns no requests and the size
    // check fails.
    GlobalsStep start = said(globals_changed(record, T0));
    EXPECT_EQ(start.requests.size(), 2u);
    const bool persisted_first = !temporary_first;
    // record.fetch is read only after globals_changed, which gives the new fetch its number. With
    // temporary_first, this answer is the temporary list and the next one the persisted list;
    // otherwise the other way round.
    GlobalsStep first = said(take_globals_answer(
        record, ok_answer(persisted_first, record.fetch, persisted_first ? persisted : temporary), T0));
    // One list alone must send nothing: until the other is in, it is not known which value wins or
    // which names are gone.
    EXPECT_TRUE(first.messages.empty() && first.requests.empty());
    GlobalsStep second = said(take_globals_answer(
        record, ok_answer(!persisted_first, record.fetch, persisted_first ? temporary : persisted), T0));
    // No change came during this fetch, so its end must not start another.
    EXPECT_TRUE(second.requests.empty());
    EXPECT_FALSE(record.fetching);
    return compact(second.messages);
}

// Written out by hand, not with the code under test. The comparison is byte for byte, so the keys
// must stand in the order to_compact writes them, and the name is pasted in unescaped: it must
// hold no quote or backslash.
std::string create(const std::string& name) {
    return R"({"defaultValue":"","desc":"Streamer.bot global: )" + name + R"(","id":"didedudozev_global_)" + name +
           R"(","parentGroup":"Streamer.bot globals","type":"createState"})";
}
// The value is always a JSON string, for numbers too: update("deaths", "3") ends in "value":"3".
std::string update(const std::string& name, const std::string& value) {
    return R"({"id":"didedudozev_global_)" + name + R"(","type":"stateUpdate","value":")" + value + R"("})";
}
// Inside this namespace the name hides the C library's remove(const char*), so remove("a") builds
// a message and deletes no file.
std::string remove(const std::string& name) {
    return R"({"id":"didedudozev_global_)" + name + R"(","type":"removeState"})";
}

TEST(StreamerbotGlobals, RequestsAndWhatIsRecognised) {
    EXPECT_EQ(to_compact(make_globals_request(true, 1)),
              R"({"id":"Persisted Globals Request 1","persisted":true,"request":"GetGlobals"})");
    EXPECT_EQ(to_compact(make_globals_request(false, 12)),
              R"({"id":"Temporary Globals Request 12","persisted":false,"request":"GetGlobals"})");
    // The second number is the largest a 64-bit unsigned integer holds, so the whole range of
    // fetch numbers is recognised.
    for (const char* id : {"Persisted Globals Request 1", "Temporary Globals Request 18446744073709551615"})
        EXPECT_TRUE(is_globals_answer_id(id)) << id;
    // Refused in turn: no number, a letter after the number, a minus sign, a wrong first letter,
    // another request's id, and no id at all.
    for (const char* id : {"Persisted Globals Request ", "Persisted Globals Request 1x", "Temporary Globals Request -1",
                           "persisted Globals Request 1", "Actions Request", ""})
        EXPECT_FALSE(is_globals_answer_id(id)) << id;
    // Source and type must both match exactly, letter case included.
    for (const char* type : {"GlobalVariableCreated", "GlobalVariableUpdated", "GlobalVariableDeleted"}) {
        EXPECT_TRUE(is_globals_event("Misc", type)) << type;
        EXPECT_FALSE(is_globals_event("misc", type)) << type;
        EXPECT_FALSE(is_globals_event("Application", type)) << type;
    }
    EXPECT_FALSE(is_globals_event("Misc", "globalVariableUpdated"));
    EXPECT_FALSE(is_globals_event("Misc", "GlobalVariableUpdate"));
}

TEST(StreamerbotGlobals, ValueKindsToText) {
    struct Case {
        const char* value;  // JSON
        const char* text;
    };
    // A string loses its quotes but keeps its spaces, null becomes empty text, and a list or
    // object becomes compact JSON with its keys sorted. Numbers keep their kind: 3 gives "3" but
    // 3.0 gives "3.0", and the largest 64-bit unsigned value is not rounded.
    const Case cases[] = {
        {R"("Just Chatting")", "Just Chatting"},
        {R"("")", ""},
        {R"("  é \"q\" ")", "  é \"q\" "},
        {"3", "3"},
        {"-7", "-7"},
        {"18446744073709551615", "18446744073709551615"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"1e16", "1e16"},
        {"0.1", "0.1"},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {R"([1,"a"])", R"([1,"a"])"},
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(global_value_text(testing::parse_or_fail(c.value)), c.text) << c.value;
}

TEST(StreamerbotGlobals, CreatedOnceThenUpdatedOnlyWhenChanged) {
    LogCapture console;
    GlobalsRecord record;
    // Each new name gives a create followed by its update, in name order. A null global gets a
    // state too, with an empty value.
    EXPECT_EQ(fetch(record, R"({"deaths":3,"flag":null})", "{}"),
              (std::vector<std::string>{create("deaths"), update("deaths", "3"), create("flag"), update("flag", "")}));
    EXPECT_TRUE(fetch(record, R"({"deaths":3,"flag":null})", "{}").empty());
    EXPECT_EQ(fetch(record, R"({"deaths":4,"flag":null})", "{}"), std::vector<std::string>{update("deaths", "4")});
    // The same text from another kind of value is no change.
    EXPECT_TRUE(fetch(record, R"({"deaths":"4","flag":""})", "{}").empty());
    // Without verbose, fetches that succeed say nothing.
    EXPECT_EQ(console.raw(), "");
}

TEST(StreamerbotGlobals, RemovedWhenGoneAndCreatedAgainWhenBack) {
    LogCapture console;
    GlobalsRecord record;
    fetch(record, R"({"a":1,"b":2})", R"({"c":"x"})");
    // "a" was persisted and "c" temporary: a name is removed once neither list has it, whichever
    // list it came from. "b" is unchanged and gives no message.
    EXPECT_EQ(fetch(record, R"({"b":2})", "{}"), (std::vector<std::string>{remove("a"), remove("c")}));
    // The removal also forgot "a", so it needs a create again before its update, although its
    // value is the same as before.
    EXPECT_EQ(fetch(record, R"({"a":1,"b":2})", "{}"), (std::vector<std::string>{create("a"), update("a", "1")}));
    EXPECT_EQ(fetch(record, "{}", "{}"), (std::vector<std::string>{remove("a"), remove("b")}));
    EXPECT_TRUE(record.shown.empty());
}

TEST(StreamerbotGlobals, TemporaryOverPersisted) {
    LogCapture console;
    // Both orders of arrival must give the same messages: the temporary value wins by its list,
    // not by coming last.
    for (bool temporary_first : {false, true}) {
        GlobalsRecord record;
        EXPECT_EQ(fetch(record, R"({"mode":"Gameplay","n":1})", R"({"mode":"BRB"})", temporary_first),
                  (std::vector<std::string>{create("mode"), update("mode", "BRB"), create("n"), update("n", "1")}));
        // The temporary one goes: the persisted one shows again, in the same state.
        EXPECT_EQ(fetch(record, R"({"mode":"Gameplay","n":1})", "{}", temporary_first),
                  std::vector<std::string>{update("mode", "Gameplay")});
        // The persisted one goes while a temporary one remains: no removal.
        EXPECT_EQ(fetch(record, R"({"n":1})", R"({"mode":"Gameplay"})", temporary_first), std::vector<std::string>{});
    }
}

TEST(StreamerbotGlobals, ErrorAnswerEndsTheFetchWithOneLineAndNoRetry) {
    struct Case {
        std::string answer_tail;  // after {"id":...,
        std::string line;
    };
    // The line gives the error text when there is one, otherwise the status as JSON, so a missing
    // status reads null. With status "ok", variables that are not an object make the answer
    // unreadable.
    const Case cases[] = {
        {R"("status":"error","error":"Unknown request type"})",
         "[Vadu-SB]: Failed to get Streamer.Bot globals: Unknown request type\n"},
        {R"("status":"error"})", "[Vadu-SB]: Failed to get Streamer.Bot globals: status \"error\"\n"},
        {R"("variables":{}})", "[Vadu-SB]: Failed to get Streamer.Bot globals: status null\n"},
        {R"("status":"ok","variables":[]})", "[Vadu-SB]: Failed to get Streamer.Bot globals: unreadable answer\n"},
    };
    for (const auto& c : cases) {
        LogCapture console;
        GlobalsRecord record;
        // Puts one state on show first, so the checks below can tell that a failed fetch leaves it
        // alone.
        fetch(record, R"({"deaths":3})", "{}");
        said(globals_changed(record, T0));
        // The id is taken as JSON text, quotes included, and the case's tail closes the object,
        // giving for example {"id":"Persisted Globals Request 2","status":"error"}.
        const std::string id = to_compact(member(make_globals_request(true, record.fetch), "id"));
        GlobalsStep step = said(take_globals_answer(record, testing::parse_or_fail(R"({"id":)" + id + "," + c.answer_tail), T0));
        EXPECT_TRUE(step.messages.empty() && step.requests.empty()) << c.line;
        // One bad answer ends the fetch at once, without waiting for the other list.
        EXPECT_FALSE(record.fetching);
        // The other list's answer comes too late to count; the states shown stay.
        step = said(take_globals_answer(record, ok_answer(false, record.fetch, R"({"x":1})"), T0));
        EXPECT_TRUE(step.messages.empty() && step.requests.empty());
        EXPECT_FALSE(globals_overdue(record, T0 + 1h));
        // An exact match, so it also proves that the late answer added no second line.
        EXPECT_EQ(console.raw(), c.line);
        // Still only "deaths": the late answer's "x" was not taken in.
        EXPECT_EQ(record.shown.size(), 1u);
        // The next change fetches again.
        EXPECT_EQ(said(globals_changed(record, T0)).requests.size(), 2u);
    }
}

TEST(StreamerbotGlobals, NoAnswerWithinTheBoundEndsTheFetch) {
    LogCapture console;
    GlobalsRecord record;
    record.bound = 10s;
    // Opening a connection starts a fetch by itself; no change event is needed.
    GlobalsStep start = said(globals_connection_opened(record, T0));
    ASSERT_EQ(compact(start.requests),
              (std::vector<std::string>{to_compact(make_globals_request(true, 1)), to_compact(make_globals_request(false, 1))}));
    EXPECT_EQ(record.deadline, T0 + 10s);
    // The bound is inclusive: a millisecond before 10 s the fetch still runs, at exactly 10 s it
    // is overdue.
    EXPECT_FALSE(globals_overdue(record, T0 + 10s - 1ms));
    ASSERT_TRUE(globals_overdue(record, T0 + 10s));
    GlobalsStep step = said(globals_timed_out(record, T0 + 10s));
    EXPECT_TRUE(step.messages.empty() && step.requests.empty());
    EXPECT_EQ(console.raw(), "[Vadu-SB]: No answer from Streamer.Bot to the globals requests within 10 seconds\n");
    // With the fetch ended there is no deadline left to pass, so the timeout is not reported again
    // and again.
    EXPECT_FALSE(globals_overdue(record, T0 + 1h));
    // Answers after the bound are ignored.
    said(take_globals_answer(record, ok_answer(true, 1, R"({"a":1})"), T0 + 11s));
    EXPECT_TRUE(said(take_globals_answer(record, ok_answer(false, 1, "{}"), T0 + 11s)).messages.empty());

    // A new bound counts for the next fetch. 10s was printed as "10 seconds"; a bound that is not
    // whole seconds is printed in milliseconds.
    record.bound = 250ms;
    said(globals_changed(record, T0 + 1h));
    said(globals_timed_out(record, T0 + 2h));
    EXPECT_EQ(console.count("within 250 ms\n"), 1u);
}

TEST(StreamerbotGlobals, ChangesDuringAFetchGiveExactlyOneMoreFetch) {
    LogCapture console;
    GlobalsRecord record;
    ASSERT_EQ(said(globals_changed(record, T0)).requests.size(), 2u);
    // Changes during a fetch send nothing; that one came is remembered, not how many.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(said(globals_changed(record, T0)).requests.empty());
    said(take_globals_answer(record, ok_answer(true, 1, R"({"deaths":1})"), T0));
    // The answer that completes fetch 1 gives both its messages and the requests of fetch 2 in one
    // step.
    GlobalsStep done = said(take_globals_answer(record, ok_answer(false, 1, "{}"), T0 + 1s));
    EXPECT_EQ(done.messages.size(), 2u);
    ASSERT_EQ(compact(done.requests),
              (std::vector<std::string>{to_compact(make_globals_request(true, 2)), to_compact(make_globals_request(false, 2))}));
    // The new bound runs from the moment fetch 2 starts, T0 + 1s, not from the changes that asked
    // for it.
    EXPECT_EQ(record.deadline, T0 + 1s + record.bound);
    // Answers of fetch 1 arriving now belong to no fetch.
    EXPECT_TRUE(said(take_globals_answer(record, ok_answer(true, 1, R"({"deaths":9})"), T0)).messages.empty());
    EXPECT_TRUE(said(take_globals_answer(record, ok_answer(false, 1, "{}"), T0)).messages.empty());
    EXPECT_TRUE(record.fetching);
    said(take_globals_answer(record, ok_answer(true, 2, R"({"deaths":2})"), T0));
    done = said(take_globals_answer(record, ok_answer(false, 2, "{}"), T0));
    // The value is 2, not the 9 of the stale answer: an answer counts only when its number is the
    // running fetch's.
    EXPECT_EQ(compact(done.messages), std::vector<std::string>{update("deaths", "2")});
    EXPECT_TRUE(done.requests.empty()) << "no pile of fetches";

    // A fetch that fails also leaves room for the one more.
    said(globals_changed(record, T0));
    said(globals_changed(record, T0));
    // The first change started this fetch and the second was remembered, so the timeout starts one
    // more. That one saw no change, so its own timeout starts none.
    EXPECT_EQ(said(globals_timed_out(record, T0 + 1h)).requests.size(), 2u);
    EXPECT_TRUE(said(globals_timed_out(record, T0 + 2h)).requests.empty());
}

TEST(StreamerbotGlobals, NewConnectionStartsNumberingAgainAndKeepsTheStates) {
    LogCapture console;
    GlobalsRecord record;
    fetch(record, R"({"deaths":3})", "{}");
    said(globals_changed(record, T0));
    said(globals_changed(record, T0));  // one more asked for on the old connection: forgotten
    // Numbering restarts at 1 although a fetch was still running: that fetch is dropped and its
    // answers are not waited for.
    EXPECT_EQ(compact(said(globals_connection_opened(record, T0)).requests),
              (std::vector<std::string>{to_compact(make_globals_request(true, 1)), to_compact(make_globals_request(false, 1))}));
    said(take_globals_answer(record, ok_answer(true, 1, R"({"deaths":3})"), T0));
    // The states shown outlive the Streamer.bot connection, so an unchanged "deaths" gives neither
    // a create nor an update.
    GlobalsStep done = said(take_globals_answer(record, ok_answer(false, 1, "{}"), T0));
    EXPECT_TRUE(done.messages.empty()) << "created on this Touch Portal connection already";
    EXPECT_TRUE(done.requests.empty());
}

TEST(StreamerbotGlobals, NamesThatBecomeNoState) {
    LogCapture console;
    GlobalsRecord record;
    // Exactly at the limit, so this name must still become a state.
    const std::string longest(MAX_GLOBAL_NAME_BYTES, 'n');
    // 40 bytes shown at most, never half a character: "é" is two bytes.
    const std::string too_long = std::string(39, 'x') + "é" + std::string(200, 'y');
    // The long name has 39 + 2 + 200 = 241 bytes. A name that itself begins with "didedudozev_" is
    // allowed, as the state id puts its own prefix before it.
    const std::string persisted =
        R"({"":1,")" + too_long + R"(":2,")" + longest + R"(":3,"with space é":4,"didedudozev_connected":5})";
    EXPECT_EQ(fetch(record, persisted, "{}"),
              (std::vector<std::string>{create("didedudozev_connected"), update("didedudozev_connected", "5"),
                                        create(longest), update(longest, "3"), create("with space é"),
                                        update("with space é", "4")}));
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Skipped a Streamer.Bot global with an empty name\n"
                             "[Vadu-SB]: Skipped a Streamer.Bot global with a name longer than 200 bytes: " +
                                 std::string(39, 'x') + "…\n");
}

TEST(StreamerbotGlobals, LongValuesAreCutAsPushedValuesAre) {
    LogCapture console;
    GlobalsRecord record;
    // "é" straddles byte 4096: it is left out whole.
    const std::string kept(4095, 'g');
    // The length is 4095 + 2 + 100000 = 104097 bytes, the figure in the console line below.
    const std::string long_value = kept + "é" + std::string(100000, 'h');
    EXPECT_EQ(fetch(record, R"({"goal":")" + long_value + R"("})", "{}"),
              (std::vector<std::string>{create("goal"), update("goal", kept)}));
    // The record keeps the cut text, and later values are cut before they are compared with it.
    // The next fetch brings 4101 bytes with the same first 4095, so nothing is sent or said.
    EXPECT_EQ(record.shown.at("goal").text, kept);
    // A value that changes beyond the cut changes nothing on Touch Portal, and is not told of again.
    EXPECT_TRUE(fetch(record, R"({"goal":")" + kept + "é" + R"(tail"})", "{}").empty());
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Streamer.Bot global \"goal\" is 104097 bytes long, more than the 4096 a "
                             "state holds: Touch Portal gets its first 4095\n");
}

TEST(StreamerbotGlobals, AtMostAThousandStates) {
    LogCapture console;
    GlobalsRecord record;
    json::object persisted, temporary;
    // The names 10000 to 10999 all have five digits, so their order as text is their order as
    // numbers.
    for (int i = 0; i < 1000; ++i) persisted[std::to_string(10000 + i)] = json::object{{"value", i}};
    // "0" is a new name that sorts first, while "10000" only covers a persisted one. That makes
    // 1001 names, so the last, "10999", gets no state.
    temporary["0"] = json::object{{"value", "first by name"}};
    temporary["10000"] = json::object{{"value", "temporary"}};
    std::vector<std::string> lines;
    // Called directly with both lists, without a fetch, so the lines come back separately and have
    // to be written by hand.
    const std::vector<TouchPortalMessage> messages = globals_messages(record, persisted, temporary, lines);
    testing::write_lines(lines);
    // A create and an update for each state.
    EXPECT_EQ(messages.size(), 2 * MAX_GLOBAL_STATES);
    EXPECT_EQ(record.shown.size(), MAX_GLOBAL_STATES);
    EXPECT_EQ(record.shown.at("0").text, "first by name");
    EXPECT_EQ(record.shown.at("10000").text, "temporary");
    EXPECT_EQ(record.shown.at("10998").text, "998");
    EXPECT_FALSE(record.shown.contains("10999"));
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Streamer.Bot has 1001 globals: only the first 1000 by name become states\n");
}

TEST(StreamerbotGlobals, VerboseLogsEachFetchAndItsCount) {
    LogCapture console;
    GlobalsRecord record;
    record.verbose = true;
    fetch(record, R"({"a":1,"b":2})", R"({"b":3})");
    // "b" is in both lists but counts once in the total: 2 globals from 2 persisted and 1
    // temporary.
    EXPECT_EQ(console.raw(), "[Vadu-SB]: Fetching Streamer.Bot globals (persisted and temporary)\n"
                             "[Vadu-SB]: Got 2 Streamer.Bot globals (2 persisted, 1 temporary)\n");
}

}  // namespace
}  // namespace dz
