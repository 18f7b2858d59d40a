// Twitch polls, predictions and hype trains: option slots, winners, the
// running flags, the hype-train level, and starts with members missing.

#include "mirroring/interactive_events.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

using mirroring_test::event_from;
using mirroring_test::LogCapture;
using mirroring_test::Updates;
using mirroring_test::updates_of;

// Both arguments are pasted in as raw JSON text, so data has to be a complete JSON value and type
// must need no escaping. For example, HypeTrainEnd with {"level":5} becomes
// {"event":{"source":"Twitch","type":"HypeTrainEnd"},"data":{"level":5}}.
json::value twitch_event(const std::string& type, const std::string& data) {
    return event_from(R"({"event":{"source":"Twitch","type":")" + type + R"("},"data":)" + data + "}");
}

// {"title": ..., "id": ..., <member>: [{"title":"Option n","id":"idn"}, ...]}
std::string start_data(const std::string& member, int options) {
    // The title and id are fixed, and the expectations below repeat them as "Which one?" and
    // "p-1"; change them here and there together.
    std::string data = R"({"title":"Which one?","id":"p-1",")" + member + R"(":[)";
    // Options count from 1, as the state names do, so option 2 is expected in the slot ending in
    // "opt2". With options at 0 the loop adds nothing and the list is a valid empty array, not a
    // missing one.
    for (int n = 1; n <= options; ++n) {
        if (n > 1) data += ',';
        data += R"({"id":"id)" + std::to_string(n) + R"(","title":"Option )" + std::to_string(n) + R"("})";
    }
    return data + "]}";
}

// The pair of updates for one option, title first and id second, in the order the events write
// them. slot("twitch_poll_opt", 2, "Option 2", "id2") gives twitch_poll_opt2 = "Option 2" and then
// twitch_poll_opt2_id = "id2". Empty texts describe a slot that is cleared.
Updates slot(const std::string& prefix, int n, const std::string& title, const std::string& id) {
    return {{prefix + std::to_string(n), title}, {prefix + std::to_string(n) + "_id", id}};
}

// Joins the parts in the order given, which matters because the tests compare whole update lists
// element by element. The result is a new list, so a caller may pass a list in and assign the
// result back to it.
Updates concat(std::initializer_list<Updates> parts) {
    Updates all;
    for (const Updates& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The names and values are written out in full here, without slot(), so that this test pins the
// exact state names apart from the helpers. Three opening updates and five slots of two make 13;
// slots 4 and 5 are sent as empty text instead of being left out, which overwrites what an earlier
// poll put there.
TEST(MirroringInteractive, PollWithThreeChoicesFillsThreeSlotsAndEmptiesTwo) {
    LogCapture log;
    Updates updates = updates_of(mirror_event(twitch_event("PollCreated", start_data("choices", 3)), {}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Poll Created"});
    EXPECT_EQ(updates, (Updates{{"twitch_poll_title", "Which one?"},
                                {"twitch_poll_id", "p-1"},
                                {"twitch_poll_active", "true"},
                                {"twitch_poll_opt1", "Option 1"},
                                {"twitch_poll_opt1_id", "id1"},
                                {"twitch_poll_opt2", "Option 2"},
                                {"twitch_poll_opt2_id", "id2"},
                                {"twitch_poll_opt3", "Option 3"},
                                {"twitch_poll_opt3_id", "id3"},
                                {"twitch_poll_opt4", ""},
                                {"twitch_poll_opt4_id", ""},
                                {"twitch_poll_opt5", ""},
                                {"twitch_poll_opt5_id", ""}}));
}

// Five is the least number of poll slots written, not the most. Zero choices still give 3 + 2 * 5
// = 13 updates, all slots empty; five fill them exactly; seven are not cut off but run on to opt7,
// giving 3 + 2 * 7 = 17.
TEST(MirroringInteractive, PollSlotsForZeroFiveAndSevenChoices) {
    const Updates opening = {{"twitch_poll_title", "Which one?"}, {"twitch_poll_id", "p-1"}, {"twitch_poll_active", "true"}};
    const std::string p = "twitch_poll_opt";
    struct Case { int choices; Updates expected; };
    const Case cases[] = {
        {0, concat({opening, slot(p, 1, "", ""), slot(p, 2, "", ""), slot(p, 3, "", ""), slot(p, 4, "", ""),
                    slot(p, 5, "", "")})},
        {5, concat({opening, slot(p, 1, "Option 1", "id1"), slot(p, 2, "Option 2", "id2"),
                    slot(p, 3, "Option 3", "id3"), slot(p, 4, "Option 4", "id4"), slot(p, 5, "Option 5", "id5")})},
        {7, concat({opening, slot(p, 1, "Option 1", "id1"), slot(p, 2, "Option 2", "id2"),
                    slot(p, 3, "Option 3", "id3"), slot(p, 4, "Option 4", "id4"), slot(p, 5, "Option 5", "id5"),
                    slot(p, 6, "Option 6", "id6"), slot(p, 7, "Option 7", "id7")})},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that the single "Poll Created" line expected below
        // belongs to this case and not to the ones before it.
        LogCapture log;
        Updates updates = updates_of(mirror_event(twitch_event("PollCreated", start_data("choices", c.choices)), {}));
        EXPECT_EQ(updates, c.expected) << c.choices << " choices";
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Poll Created"});
    }
}

// A prediction fills up to ten slots where a poll fills up to five: 3 opening updates + 10 * 2 =
// 23, of which the last 16 are empty because only two outcomes are given.
TEST(MirroringInteractive, PredictionWithTwoOutcomesWritesTwentyThreeUpdates) {
    LogCapture log;
    Updates updates = updates_of(mirror_event(twitch_event("PredictionCreated", start_data("outcomes", 2)), {}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Prediction Created"});
    const std::string p = "twitch_prediction_opt";
    Updates expected = concat({{{"twitch_prediction_title", "Which one?"},
                                {"twitch_prediction_id", "p-1"},
                                {"twitch_prediction_active", "true"}},
                               slot(p, 1, "Option 1", "id1"), slot(p, 2, "Option 2", "id2")});
    // Slots 3 to 10 are the padding. The new list is complete before it replaces expected, so
    // reading and assigning the same variable is fine.
    for (int n = 3; n <= 10; ++n) expected = concat({expected, slot(p, n, "", "")});
    EXPECT_EQ(updates.size(), 23u);
    EXPECT_EQ(updates, expected);
    // Pins the end of the order on its own: the last thing written is the id of the tenth slot,
    // after its title.
    EXPECT_EQ(updates.back(), (mirroring_test::Update{"twitch_prediction_opt10_id", ""}));
}

// An option's place in the array decides its slot, even when the element can't be read. In [null,
// B] the null leaves slot 1 empty and B stays in slot 2 instead of moving up. The id is taken from
// "id" first and from "choice_id" when there is no "id"; a title or id that is not text becomes
// empty without affecting the other options.
TEST(MirroringInteractive, OptionsAreReadElementByElement) {
    struct Case { const char* what; const char* choices; Updates first_slots; };
    const std::string p = "twitch_poll_opt";
    const Case cases[] = {
        {"id under choice_id", R"([{"title":"A","choice_id":"c1"}])", concat({slot(p, 1, "A", "c1"), slot(p, 2, "", "")})},
        {"id wins over choice_id", R"([{"title":"A","id":"i1","choice_id":"c1"}])",
         concat({slot(p, 1, "A", "i1"), slot(p, 2, "", "")})},
        {"title and id not text", R"([{"title":5,"id":null},{"title":"B","id":"i2"}])",
         concat({slot(p, 1, "", ""), slot(p, 2, "B", "i2")})},
        {"element not an object", R"([null,{"title":"B","id":"i2"}])", concat({slot(p, 1, "", ""), slot(p, 2, "B", "i2")})},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Calls the poll handler directly with its own context, where the other tests go through
        // mirror_event and its choice by event type.
        Updates updates = updates_of(mirror_poll_created(
            twitch_event("PollCreated", std::string(R"({"title":"T","id":"I","choices":)") + c.choices + "}"),
            MirrorContext{{}}));
        // This has to stop the test on failure: the iterators in the next check reach begin() + 7,
        // which would be out of range in a shorter list.
        ASSERT_EQ(updates.size(), 13u) << c.what;
        // Updates 0 to 2 are title, id and active flag, so 3 to 6 are the title and id of slots 1
        // and 2.
        EXPECT_EQ(Updates(updates.begin() + 3, updates.begin() + 7), c.first_slots) << c.what;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Poll Created"}) << c.what;
    }
}

// A start without its options list still starts the poll or prediction, and
// empties every slot so that an earlier one's options do not linger.
TEST(MirroringInteractive, StartWithoutAnOptionsArrayClearsTheSlots) {
    // slots is the number of slots that must be cleared, 5 for a poll and 10 for a prediction.
    // lines is compared in order: the usual start line comes first, then the one naming the
    // missing array.
    struct Case { const char* type; const char* data; std::vector<std::string> lines; std::size_t slots; };
    // An absent member, an object and a text are all treated alike: whatever is not an array
    // counts as no options list.
    const Case cases[] = {
        {"PollCreated", R"({"title":"T","id":"I"})",
         {"Poll Created", R"(PollCreated event has no "choices" array: option slots cleared)"}, 5},
        {"PollCreated", R"({"title":"T","id":"I","choices":{"title":"A"}})",
         {"Poll Created", R"(PollCreated event has no "choices" array: option slots cleared)"}, 5},
        {"PredictionCreated", R"({"title":"T","id":"I","outcomes":"none"})",
         {"Prediction Created", R"(PredictionCreated event has no "outcomes" array: option slots cleared)"}, 10},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Updates updates = updates_of(mirror_event(twitch_event(c.type, c.data), {}));
        EXPECT_EQ(log.lines(), c.lines) << c.data;
        // Gives 13 for a poll and 23 for a prediction. It must be fatal, since the checks below
        // index the list directly.
        ASSERT_EQ(updates.size(), 3 + 2 * c.slots) << c.data;
        EXPECT_EQ(updates[0].second, "T");
        EXPECT_EQ(updates[1].second, "I");
        EXPECT_EQ(updates[2].second, "true");
        for (std::size_t i = 3; i < updates.size(); ++i) EXPECT_EQ(updates[i].second, "") << updates[i].first;
    }
}

// A title of the wrong type (7) and an absent id both come out as empty text, and the prediction
// still starts. The empty outcomes array still gives the full 23 updates.
TEST(MirroringInteractive, MissingTitleAndIdAreEmpty) {
    LogCapture log;
    Updates updates = updates_of(mirror_event(twitch_event("PredictionCreated", R"({"title":7,"outcomes":[]})"), {}));
    ASSERT_EQ(updates.size(), 23u);
    EXPECT_EQ(Updates(updates.begin(), updates.begin() + 3),
              (Updates{{"twitch_prediction_title", ""}, {"twitch_prediction_id", ""}, {"twitch_prediction_active", "true"}}));
}

// A poll that is terminated still reports its winner, and a null winner clears the state. For
// predictions "winning_outcome" is preferred to "winningOutcome", so "Old" beats "New" when both
// are there. A canceled prediction writes no winner even if the payload carries one, and logs
// nothing; it only lowers the active flag. The end of a hype train does not touch the level.
TEST(MirroringInteractive, EndsAndResults) {
    struct Case { const char* type; const char* data; std::vector<std::string> lines; Updates updates; };
    const Case cases[] = {
        {"PollCompleted", R"({"winningChoice":{"title":"Space sim"}})", {"Poll Completed"},
         {{"twitch_poll_active", "false"}, {"twitch_poll_winner", "Space sim"}}},
        {"PollTerminated", R"({"winningChoice":{"title":"Space sim"}})", {"Poll Terminated"},
         {{"twitch_poll_active", "false"}, {"twitch_poll_winner", "Space sim"}}},
        {"PollTerminated", R"({"winningChoice":null})", {"Poll Terminated"},
         {{"twitch_poll_active", "false"}, {"twitch_poll_winner", ""}}},
        {"PredictionCompleted", R"({"winning_outcome":{"title":"We win"}})", {"Prediction Solved"},
         {{"twitch_prediction_active", "false"}, {"twitch_prediction_winner", "We win"}}},
        {"PredictionCompleted", R"({"winningOutcome":{"title":"We lose"}})", {"Prediction Solved"},
         {{"twitch_prediction_active", "false"}, {"twitch_prediction_winner", "We lose"}}},
        {"PredictionCompleted", R"({"winning_outcome":{"title":"Old"},"winningOutcome":{"title":"New"}})",
         {"Prediction Solved"}, {{"twitch_prediction_active", "false"}, {"twitch_prediction_winner", "Old"}}},
        {"PredictionCompleted", R"({})", {"Prediction Solved"},
         {{"twitch_prediction_active", "false"}, {"twitch_prediction_winner", ""}}},
        {"PredictionCanceled", R"({"title":"T","winning_outcome":{"title":"We win"}})", {},
         {{"twitch_prediction_active", "false"}}},
        {"HypeTrainEnd", R"({"level":5})", {"HypeTrain Ended"}, {{"twitch_hypetrain_active", "false"}}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Updates updates = updates_of(mirror_event(twitch_event(c.type, c.data), {}));
        EXPECT_EQ(log.lines(), c.lines) << c.type << ' ' << c.data;
        EXPECT_EQ(updates, c.updates) << c.type << ' ' << c.data;
    }
}

// The level keeps the number's own form: 3.0 stays "3.0" and 1e16 stays "1e16", unlike viewer
// counts, which are turned into whole numbers. Fractions and negatives pass too, but the text "3"
// does not count as a number. Without a usable level a start still raises the active flag, while a
// level-up has nothing left to write.
TEST(MirroringInteractive, HypeTrainLevel) {
    const std::string missing_start = R"(HypeTrainStart event has no numeric "level": twitch_hypetrain_level left unchanged)";
    const std::string missing_level_up =
        R"(HypeTrainLevelUp event has no numeric "level": twitch_hypetrain_level left unchanged)";
    struct Case { const char* type; const char* data; std::vector<std::string> lines; Updates updates; };
    const Case cases[] = {
        {"HypeTrainStart", R"({"level":1})", {"HypeTrain Started"},
         {{"twitch_hypetrain_level", "1"}, {"twitch_hypetrain_active", "true"}}},
        {"HypeTrainLevelUp", R"({"level":4})", {"HypeTrain Leveled Up"}, {{"twitch_hypetrain_level", "4"}}},
        {"HypeTrainLevelUp", R"({"level":3.0})", {"HypeTrain Leveled Up"}, {{"twitch_hypetrain_level", "3.0"}}},
        {"HypeTrainLevelUp", R"({"level":2.5})", {"HypeTrain Leveled Up"}, {{"twitch_hypetrain_level", "2.5"}}},
        {"HypeTrainLevelUp", R"({"level":1e16})", {"HypeTrain Leveled Up"}, {{"twitch_hypetrain_level", "1e16"}}},
        {"HypeTrainLevelUp", R"({"level":-2})", {"HypeTrain Leveled Up"}, {{"twitch_hypetrain_level", "-2"}}},
        {"HypeTrainStart", R"({})", {"HypeTrain Started", missing_start}, {{"twitch_hypetrain_active", "true"}}},
        {"HypeTrainStart", R"({"level":"3"})", {"HypeTrain Started", missing_start}, {{"twitch_hypetrain_active", "true"}}},
        {"HypeTrainLevelUp", R"({"level":null})", {"HypeTrain Leveled Up", missing_level_up}, {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Updates updates = updates_of(mirror_event(twitch_event(c.type, c.data), {}));
        EXPECT_EQ(log.lines(), c.lines) << c.type << ' ' << c.data;
        EXPECT_EQ(updates, c.updates) << c.type << ' ' << c.data;
    }
}

}  // namespace
}  // namespace dz
