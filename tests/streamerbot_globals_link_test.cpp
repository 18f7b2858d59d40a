// Streamer.bot's globals through the Streamer.bot link, against the stand-in
// Streamer.bot on 127.0.0.1: the fetch at connection and on each Misc event,
// and an older server's error answer. (The bound on a fetch and the fetch
// after it are the link machine's, walked on its made-up clock.)

#include "streamerbot/protocol/globals.hpp"
#include "streamerbot_harness.hpp"
#include "fake_streamerbot/fake_streamerbot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dz {
namespace {

using namespace std::chrono_literals;
using sbtest::LinkRun;
using sbtest::settings_for;
using standin::FakeRecord;
using standin::FakeStreamerbot;

const std::string UPDATED_EVENT =
    R"({"timeStamp":"2026-03-14T20:15:00.1234567-05:00","event":{"source":"Misc","type":"GlobalVariableUpdated"},)"
    R"("data":{"name":"deaths"}})";

// The messages about global states, compact.
std::vector<std::string> global_messages(const std::vector<json::value>& outbox) {
    std::vector<std::string> out;
    // Order is kept and nothing is dropped among the global messages, so comparing the result
    // checks the whole history since the start of the run, not just the latest step.
    for (const auto& m : outbox)
        if (string_or(member(m, "id"), "").starts_with(GLOBAL_STATE_PREFIX)) out.push_back(to_compact(m));
    return out;
}

bool has(const std::vector<json::value>& outbox, const std::string& compact) {
    // Compares the complete compact text, so a message with an extra member or another value does
    // not count.
    return std::any_of(outbox.begin(), outbox.end(), [&](const json::value& m) { return to_compact(m) == compact; });
}

std::size_t globals_requests(const FakeRecord& r, int connection) {
    const auto texts = r.texts_of(connection);
    // Counts requests, not fetches. One fetch sends two of them, so 2 means the first fetch is out
    // and 4 means the second is too.
    return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find(R"("request":"GetGlobals")") != std::string::npos;
    }));
}

// Creation uses the program's own builder, while the update below is spelled out by hand and so
// pins its exact form. Values travel as text: the number 3 is expected as "3".
std::string create(const std::string& name) { return to_compact(make_create_global_state(name)); }
std::string update(const std::string& name, const std::string& value) {
    return R"({"id":"didedudozev_global_)" + name + R"(","type":"stateUpdate","value":")" + value + R"("})";
}

TEST(StreamerbotLinkGlobals, StatesFollowTheGlobalsAndTheirEvents) {
    FakeStreamerbot::Options options;
    options.behaviour.persisted_globals = json::object{{"deaths", 3}, {"scene_mode", "Gameplay"}};
    options.behaviour.temporary_globals = json::object{{"scene_mode", "BRB"}};
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), sbtest::quick_timing());

    // At connection: each created once with its value; the temporary scene_mode wins.
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, update("scene_mode", "BRB")); }));
    EXPECT_EQ(global_messages(run.outbox()), (std::vector<std::string>{create("deaths"), update("deaths", "3"),
                                                                       create("scene_mode"), update("scene_mode", "BRB")}));
    EXPECT_TRUE(run.console.wait_for("[Vadu-SB]: Misc Events subscribed to: [\n  \"GlobalVariableCreated\",\n"
                                     "  \"GlobalVariableUpdated\",\n  \"GlobalVariableDeleted\"\n]\n"));

    // Each event fetches again: only what changed is sent.
    sb.set_global("deaths", 4, true);
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, update("deaths", "4")); }));
    sb.delete_global("scene_mode", false);
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, update("scene_mode", "Gameplay")); }));
    sb.delete_global("scene_mode", true);
    const std::string removed = to_compact(make_remove_global_state("scene_mode"));
    ASSERT_TRUE(run.wait_outbox([&](const auto& m) { return has(m, removed); }));

    // A new Streamer.bot connection fetches again; the states exist already.
    sb.drop_clients();
    ASSERT_TRUE(sb.wait_until([](const FakeRecord& r) { return globals_requests(r, 2) >= 2; }));
    sb.set_global("deaths", 5, true);
    ASSERT_TRUE(run.wait_outbox([](const auto& m) { return has(m, update("deaths", "5")); }));
    EXPECT_EQ(global_messages(run.outbox()),
              (std::vector<std::string>{create("deaths"), update("deaths", "3"), create("scene_mode"),
                                        update("scene_mode", "BRB"), update("deaths", "4"),
                                        update("scene_mode", "Gameplay"), removed, update("deaths", "5")}));
    EXPECT_EQ(run.console.count("globals"), 0u);
}

TEST(StreamerbotLinkGlobals, OlderServerErrorIsOneLinePerFetchAndTheLinkGoesOn) {
    FakeStreamerbot::Options options;
    options.behaviour.actions = standin::make_actions({"A"});
    options.behaviour.globals_known = false;
    FakeStreamerbot sb(options);
    LinkRun run(settings_for(sb.ws_port(), sb.http_port(), 0), sbtest::quick_timing());
    const std::string failed = "[Vadu-SB]: Failed to get Streamer.Bot globals: Unknown request: GetGlobals\n";

    // A marker message sent after both answers are on their way: once the
    // link has handled it, it has handled both answers.
    auto settle = [&](std::size_t requests, const std::string& marker) {
        ASSERT_TRUE(sb.wait_until([&](const FakeRecord& r) { return globals_requests(r, 1) >= requests; }));
        sb.send_text(R"({"id":"Actions Request","count":1,"actions":[{"name":")" + marker + R"("}]})");
        ASSERT_TRUE(run.wait_outbox([&](const auto& m) {
            return has(m, R"({"id":"actionList","type":"choiceUpdate","value":[")" + marker + R"("]})");
        }));
    };
    settle(2, "first");
    EXPECT_EQ(run.console.count(failed), 1u);
    EXPECT_TRUE(has(run.outbox(), R"({"id":"actionList","type":"choiceUpdate","value":["A"]})"));

    // Not retried until the next event.
    sb.send_text(UPDATED_EVENT);
    settle(4, "second");
    EXPECT_EQ(run.console.count(failed), 2u);
    EXPECT_EQ(globals_requests(sb.record(), 1), 4u);
    EXPECT_TRUE(global_messages(run.outbox()).empty());
    EXPECT_EQ(run.connection_states(), std::vector<std::string>{"Connected"});
}

}  // namespace
}  // namespace dz
