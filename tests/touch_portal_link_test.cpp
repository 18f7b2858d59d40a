// The Touch Portal link and writer against the stand-in Touch Portal on loopback.

#include "common/global_state.hpp"
#include "fake_touch_portal/fake_touch_portal.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/on_loop.hpp"
#include "touch_portal/settings_parse.hpp"
#include "touch_portal/touch_portal_link.hpp"
#include "touch_portal/touch_portal_writer.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/actions.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <variant>
#include <thread>

namespace dz {
namespace {

using namespace std::chrono_literals;
using standin::FakeTouchPortal;

std::string fixture(const std::string& name) { return testing::read_fixture("touch_portal/" + name); }

// Runs one TouchPortalLink against a port, on a thread of its own, and takes
// what it hands to the Streamer.bot link as that link would (unless told not to).
class LinkRunner {
public:
    explicit LinkRunner(std::uint16_t port, bool consume = true) {
        asio::co_spawn(io_, run_touch_portal_link(std::to_string(port), outbox_, envelopes_, [this] { started_ = true; }),
                       [this](std::exception_ptr, TouchPortalEnd how) {
                           end_ = how;
                           ended_ = true;
                       });
        if (consume) asio::co_spawn(io_, take_envelopes(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~LinkRunner() {
        io_.stop();
        thread_.join();
    }

    bool started() const { return started_; }
    bool wait_started() { return poll([&] { return started(); }); }
    TouchPortalOutbox outbox() const { return outbox_; }
    // The envelopes taken so far, once at least `at_least` were (or the time is up).
    std::vector<Envelope> envelopes(std::size_t at_least = 0, std::chrono::milliseconds timeout = 3s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return taken_.size() >= at_least; });
        return taken_;
    }
    // Runs `f` with the envelope queue, on the link's thread.
    template <class F>
    auto with_queue(F f) {
        return testing::on_loop(io_, [&] { return f(*envelopes_); });
    }
    // Puts a message on the outbox as the Streamer.bot link does.
    bool put(const TouchPortalOutbox& outbox, TouchPortalMessage message) {
        return testing::on_loop(io_, [&] { return outbox->try_put(message); });
    }
    // Puts the messages in one turn of the link's loop: the writer takes them together.
    bool put_all(const TouchPortalOutbox& outbox, std::vector<TouchPortalMessage> messages) {
        return testing::on_loop(io_, [&] {
            for (TouchPortalMessage& message : messages)
                if (!outbox->try_put(message)) return false;
            return true;
        });
    }
    bool ended() const { return ended_; }
    bool wait_ended() { return poll([&] { return ended_.load(); }); }
    TouchPortalEnd end() const { return end_; }

    template <class Pred>
    static bool poll(Pred pred, std::chrono::milliseconds timeout = 3s) {
        // The condition is tested before the deadline, so one that already holds succeeds without
        // a sleep, and it is tested once more after the last sleep.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

private:
    // As the Streamer.bot link takes them: whenever the queue rings, until it is closed and empty.
    asio::awaitable<void> take_envelopes() {
        auto bell = std::make_shared<Wakeup>(io_.get_executor());
        envelopes_->set_listener(bell);
        for (;;) {
            while (std::optional<Envelope> envelope = envelopes_->take()) {
                {
                    std::lock_guard lock(mutex_);
                    taken_.push_back(std::move(*envelope));
                }
                changed_.notify_all();
            }
            if (envelopes_->closed()) co_return;
            co_await bell->wait();
        }
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    TouchPortalOutbox outbox_ = make_touch_portal_outbox(io_.get_executor());
    std::shared_ptr<EnvelopeQueue> envelopes_ = std::make_shared<EnvelopeQueue>(io_.get_executor());
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Envelope> taken_;
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    std::atomic<TouchPortalEnd> end_{TouchPortalEnd::not_connected};
};

// The action named by a press ("" for another envelope).
std::string action_of(const Envelope& envelope) {
    const ActionPress* press = std::get_if<ActionPress>(&envelope);
    return press ? press->action : "";
}

// The value is pasted into the JSON without escaping. A quote or backslash would break the
// message, but raw bytes pass through unchanged, which the framing test uses to send invalid
// UTF-8.
std::string action(const std::string& action_id, const std::string& value = "x") {
    return R"({"type":"action","pluginId":"Vadu_DidedudoZev","actionId":")" + action_id +
           R"(","data":[{"id":"a","value":")" + value + R"("}]})";
}

class TouchPortalLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_verbose(false);
        set_settings(PluginSettings{});
    }
    void TearDown() override { set_verbose(false); }
    // A member of the fixture, so it captures from before SetUp and outlives the links created in
    // a test body: their threads are joined before the log sink is removed.
    testing::LogCapture logs;
};

TEST_F(TouchPortalLinkTest, PairsStoresSettingsAndStartsTheOtherTasks) {
    FakeTouchPortal::Options options;
    options.settings.address = "10.0.0.5";
    options.settings.ignored_chat_users = "NightBot, Moobot";
    options.settings.reconnect_delay_seconds = "3";
    FakeTouchPortal portal(options);
    LinkRunner link(portal.port());

    ASSERT_TRUE(link.wait_started());
    ASSERT_TRUE(portal.wait_for_lines(1, 2s));
    EXPECT_EQ(portal.lines()[0], R"({"id":"Vadu_DidedudoZev","type":"pair"})");
    PluginSettings settings = get_settings();
    EXPECT_EQ(settings.address, "10.0.0.5");
    // The one text is split at the comma, and the names are trimmed and put in lower case.
    EXPECT_EQ(settings.ignored_chat_users, (std::vector<std::string>{"nightbot", "moobot"}));
    EXPECT_EQ(settings.reconnect_delay_seconds, 3u);
    EXPECT_EQ(logs.texts(), (std::vector<std::string>{"[Vadu-SB]: Connecting to Touch Portal...\n",
                                                      "[Vadu-SB]: Paired with Touch Portal ✅\n"}));
}

TEST_F(TouchPortalLinkTest, VerboseShowsAddressAndReply) {
    set_verbose(true);
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    // Waits for a part of the reply's dump, the fourth text, so that the indexes below exist.
    ASSERT_TRUE(logs.wait_for("\"status\": \"paired\""));
    auto texts = logs.texts();
    EXPECT_EQ(texts[0], "[Vadu-SB]: Connected to Touch Portal @ 127.0.0.1:" + std::to_string(portal.port()) + "\n");
    EXPECT_EQ(texts[1], "[Vadu-SB]: Connecting to Touch Portal...\n");
    EXPECT_EQ(texts[2], "[Vadu-SB]: Paired with Touch Portal ✅\n");
    EXPECT_TRUE(texts[3].starts_with("[Vadu-SB]: {\n  \"currentPagePathMainDevice\": \"\",\n"));
}

TEST_F(TouchPortalLinkTest, VerboseNeverShowsThePassword) {
    set_verbose(true);
    FakeTouchPortal::Options options;
    options.settings.password = "hunter2";
    FakeTouchPortal portal(options);
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    standin::TouchPortalSettings next;
    next.password = "s3cret";
    portal.send_line(standin::settings_message(next));
    // The settings message is dumped before it is stored, so once the new password can be read,
    // the log already holds the second dump.
    ASSERT_TRUE(link.poll([] { return get_settings().password == "s3cret"; }));

    // Both dumps were written (the settings message's before it was stored), masked.
    EXPECT_EQ(logs.count("\"Streamer.bot Password\": \"********\""), 2u) << logs.raw();
    // Searches everything logged for the passwords themselves, so one shown outside the masked
    // field is found as well.
    EXPECT_FALSE(logs.contains("hunter2"));
    EXPECT_FALSE(logs.contains("s3cret"));
}

TEST_F(TouchPortalLinkTest, UnpairedKeepsReadingButStartsNothing) {
    FakeTouchPortal::Options options;
    options.pairing_reply = R"({"type":"info","status":"denied"})";
    FakeTouchPortal portal(options);
    LinkRunner link(portal.port());
    ASSERT_TRUE(portal.wait_connected(2s));
    // Presses are dropped while unpaired (nobody would read them); settings still apply.
    for (int i = 0; i < 50; ++i) portal.send_line(action("didedudozev_id"));
    standin::TouchPortalSettings s;
    s.address = "192.168.1.20";
    portal.send_line(standin::settings_message(s));
    ASSERT_TRUE(logs.wait_for("New Settings!"));
    EXPECT_TRUE(LinkRunner::poll([] { return get_settings().address == "192.168.1.20"; }));
    EXPECT_FALSE(link.started());
    EXPECT_FALSE(logs.contains("Paired"));
    EXPECT_FALSE(link.ended());
    EXPECT_TRUE(link.envelopes().empty());
    portal.close_client();
    ASSERT_TRUE(link.wait_ended());
    EXPECT_EQ(link.end(), TouchPortalEnd::not_paired);
}

TEST_F(TouchPortalLinkTest, PairingFailuresEndTheLinkWithAReport) {
    struct Case {
        std::string reply;
        bool answer;
        std::string report;
    };
    const Case cases[] = {
        {"this is not json", true, "Failed to pair with Touch Portal: "},
        {"", false, "Failed to pair with Touch Portal: Connection closed by server"},
    };
    for (const auto& c : cases) {
        FakeTouchPortal::Options options;
        options.pairing_reply = c.reply;
        options.reply_to_pair = c.answer;
        FakeTouchPortal portal(options);
        ::testing::internal::CaptureStderr();
        LinkRunner link(portal.port());
        ASSERT_TRUE(portal.wait_for_lines(1, 2s));
        if (!c.answer) portal.close_client();
        ASSERT_TRUE(link.wait_ended());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.report), std::string::npos) << err;
        EXPECT_FALSE(link.started());
        EXPECT_EQ(link.end(), TouchPortalEnd::not_paired);
    }
    EXPECT_FALSE(logs.contains("Paired"));
}

TEST_F(TouchPortalLinkTest, TouchPortalNotListeningIsSilent) {
    std::uint16_t port;
    {
        FakeTouchPortal portal({});
        port = portal.port();
    }
    LinkRunner link(port);
    ASSERT_TRUE(link.wait_ended());
    EXPECT_EQ(link.end(), TouchPortalEnd::not_connected);
    EXPECT_TRUE(logs.texts().empty());
}

TEST_F(TouchPortalLinkTest, LongPairingReplyWithAMessageInTheSameRead) {
    std::string long_reply = fixture("info-long.json");
    ASSERT_GT(long_reply.size(), 1024u);
    standin::TouchPortalSettings next;
    next.websocket_port = "9999";
    FakeTouchPortal::Options options;
    options.pairing_reply = long_reply + "\n" + standin::settings_message(next);  // one write, two lines
    FakeTouchPortal portal(options);
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    auto envelopes = link.envelopes(1);
    ASSERT_EQ(envelopes.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<NewSettings>(envelopes[0]));
    EXPECT_EQ(std::get<NewSettings>(envelopes[0]).settings.websocket_port, "9999");
    EXPECT_EQ(get_settings().websocket_port, "9999");
    EXPECT_TRUE(logs.contains("Paired with Touch Portal ✅"));
}

TEST_F(TouchPortalLinkTest, FramingOfTheReadLoop) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());

    // Two messages in one write, then one message cut in two writes (inside a
    // multi-byte character), then garbage, then invalid UTF-8.
    portal.send_raw(action("didedudozev_id", "one") + "\n" + action("didedudozev_id", "two") + "\r\n");
    std::string split = action("didedudozev_name", "thr\xE2\x9C\x85") + "\n";
    std::size_t cut = split.find("\x9C");
    portal.send_raw(split.substr(0, cut));
    std::this_thread::sleep_for(50ms);  // pacing only: the two halves most likely arrive in two reads
    portal.send_raw(split.substr(cut));
    portal.send_raw("garbage{\n\n");
    portal.send_raw(action("didedudozev_id", "bad\xFF") + "\n");

    auto envelopes = link.envelopes(4);
    ASSERT_EQ(envelopes.size(), 4u);
    EXPECT_EQ(action_of(envelopes[0]), "one");
    EXPECT_EQ(action_of(envelopes[1]), "two");
    EXPECT_EQ(action_of(envelopes[2]), "thr✅");
    EXPECT_EQ(action_of(envelopes[3]), "bad\xEF\xBF\xBD");
    EXPECT_EQ(std::get<ActionPress>(envelopes[0]).lines,
              (std::vector<std::string>{"Action by id:", "one []"}));

    int parse_failures = 0;
    for (const auto& t : logs.texts())
        if (t.starts_with("[Vadu-SB]: Failed to parse JSON: ")) ++parse_failures;
    EXPECT_EQ(parse_failures, 1);
}

// An argument holding half an emoji, as an escape of a lone surrogate: the
// press is sent all the same, the half read as U+FFFD.
TEST_F(TouchPortalLinkTest, PressWithALoneSurrogateInItsArgumentsIsSent) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    std::string press = fixture("action-by-name.json");
    const std::string no_args = R"("didedudozev_name.args","value":"")";
    ASSERT_NE(press.find(no_args), std::string::npos);
    press.replace(press.find(no_args), no_args.size(), R"("didedudozev_name.args","value":"user=Nova\ud83d")");
    portal.send_line(press);

    auto envelopes = link.envelopes(1);
    ASSERT_EQ(envelopes.size(), 1u);
    const ActionPress* sent = std::get_if<ActionPress>(&envelopes[0]);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->action, "Start Raid Alert");
    EXPECT_EQ(sent->args, "user=Nova\xEF\xBF\xBD");
    for (const auto& t : logs.texts()) EXPECT_FALSE(t.starts_with("[Vadu-SB]: Failed to parse JSON")) << t;
}

TEST_F(TouchPortalLinkTest, HostNoticesAreNotPresses) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    portal.send_line(fixture("list-change.json"));
    portal.send_line(fixture("broadcast-page-change.json"));
    portal.send_line(R"({"type":"action","pluginId":"Other_Plugin","actionId":"x"})");
    portal.send_line(R"({"type":"settings","pluginId":"Vadu_DidedudoZev"})");  // ours: an action, not settings
    // A group picked in "Run action from a group": forwarded, for its actions.
    const std::string group_picked = R"({"actionId":"didedudozev_group","instanceId":"b1","listId":"didedudozev_group_group",)"
                                     R"("pluginId":"Vadu_DidedudoZev","type":"listChange","value":"Scenes"})";
    portal.send_line(group_picked);
    portal.send_line(fixture("close-plugin.json"));
    ASSERT_TRUE(link.wait_ended());
    EXPECT_EQ(link.end(), TouchPortalEnd::close_requested);
    auto envelopes = link.envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(std::get<GroupChosen>(envelopes[0]), (GroupChosen{"b1", "Scenes", {}}));
    EXPECT_EQ(logs.count("[Vadu-SB]: Unknown action type: none\n"), 1u);
    EXPECT_FALSE(logs.contains("New Settings!"));
}

// More presses in one write than the queue holds: the reader waits for room
// instead of dropping any, and every press reaches the Streamer.bot link in order.
TEST_F(TouchPortalLinkTest, ABurstOfPressesInOneWriteArrivesWholeAndInOrder) {
    constexpr int PRESSES = 10000;
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    std::string burst;
    for (int i = 0; i < PRESSES; ++i) burst += action("didedudozev_id", std::to_string(i)) + "\n";
    standin::TouchPortalSettings s;
    s.address = "10.1.1.1";
    burst += standin::settings_message(s) + "\n";
    portal.send_raw(burst);
    auto envelopes = link.envelopes(PRESSES + 1, 30s);
    ASSERT_EQ(envelopes.size(), static_cast<std::size_t>(PRESSES + 1));
    for (int i = 0; i < PRESSES; ++i) ASSERT_EQ(action_of(envelopes[static_cast<std::size_t>(i)]), std::to_string(i));
    ASSERT_TRUE(std::holds_alternative<NewSettings>(envelopes.back()));
    EXPECT_EQ(std::get<NewSettings>(envelopes.back()).settings.address, "10.1.1.1");
    EXPECT_FALSE(logs.contains("dropped"));
}

// The Streamer.bot link has stopped (its queue is closed): a press waiting
// for room and the presses after it are told to the streamer, in the console
// and as the last-press state; what waited in the queue stays there.
TEST_F(TouchPortalLinkTest, PressesTheStreamerbotLinkCanNoLongerTakeAreReported) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port(), false);  // nobody takes the envelopes
    ASSERT_TRUE(link.wait_started());
    for (int i = 0; i < 45; ++i) portal.send_line(action("didedudozev_id", std::to_string(i)));
    ASSERT_TRUE(LinkRunner::poll([&] { return link.with_queue([](EnvelopeQueue& q) { return q.size(); }) == 40u; }));
    link.with_queue([](EnvelopeQueue& q) {
        q.close();
        return 0;
    });
    const std::string failed =
        R"({"id":"didedudozev_last_trigger","type":"stateUpdate","value":"Failed: the Streamer.Bot link has stopped"})";
    ASSERT_TRUE(portal.wait_for_lines(2, 2s));
    EXPECT_EQ(portal.lines()[1], failed);
    ASSERT_TRUE(logs.wait_for("[Vadu-SB]: Touch Portal action dropped: the Streamer.Bot link has stopped\n", 5));
    const auto kept = link.with_queue([](EnvelopeQueue& q) {
        std::vector<std::string> actions;
        while (auto envelope = q.take()) actions.push_back(action_of(*envelope));
        return actions;
    });
    ASSERT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.front(), "0");
    EXPECT_EQ(kept.back(), "39");
    EXPECT_FALSE(link.ended()) << "Touch Portal is still served";
}

TEST_F(TouchPortalLinkTest, ConnectionClosedByServer) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    portal.close_client();
    ASSERT_TRUE(link.wait_ended());
    EXPECT_EQ(link.end(), TouchPortalEnd::left);
    EXPECT_TRUE(link.with_queue([](EnvelopeQueue& q) { return q.closed(); }));
    int closed = 0;
    for (const auto& t : logs.texts())
        if (t == "[Vadu-SB]: Connection closed by server\n") ++closed;
    EXPECT_EQ(closed, 1);
}

TEST_F(TouchPortalLinkTest, WriterRules) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    TouchPortalOutbox outbox = link.outbox();
    auto put = [&](TouchPortalMessage m) { ASSERT_TRUE(link.put(outbox, std::move(m))); };

    put(make_state_update("twitch_last_chat_msg", "say \"hi\" ✅"));
    put(make_choice_update("otherList", {"a"}));  // a list not the plug-in's: dropped
    put(make_choice_update({}));
    put(make_choice_update({"First", "Second"}));
    put(make_choice_update(CODE_TRIGGER_LIST_ID, {"Confetti"}));
    ASSERT_TRUE(portal.wait_for_lines(7, 2s));
    auto lines = portal.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6], R"({"id":"didedudozev_code_trigger_name","type":"choiceUpdate","value":["Confetti"]})");
    EXPECT_EQ(lines[1], "{\"id\":\"twitch_last_chat_msg\",\"type\":\"stateUpdate\",\"value\":\"say \\\"hi\\\" ✅\"}");
    // The action list, and the same for the slider's choice of action.
    EXPECT_EQ(lines[2], R"({"id":"actionList","type":"choiceUpdate","value":[]})");
    EXPECT_EQ(lines[3], R"({"id":"didedudozev_slider_action","type":"choiceUpdate","value":[]})");
    EXPECT_EQ(lines[4], R"({"id":"actionList","type":"choiceUpdate","value":["First","Second"]})");
    EXPECT_EQ(lines[5], R"({"id":"didedudozev_slider_action","type":"choiceUpdate","value":["First","Second"]})");
    ASSERT_TRUE(logs.wait_for("Updated action list ✅", 2));
    auto texts = logs.texts();
    std::vector<std::string> after_pairing(texts.begin() + 2, texts.end());
    EXPECT_EQ(after_pairing, (std::vector<std::string>{
                                 "[Vadu-SB]: Updated action list ✅\n",
                                 "[Vadu-SB]: Updated action list ✅\n",
                             }));
}

TEST_F(TouchPortalLinkTest, WriterSendsOnlyChanges) {
    set_verbose(true);
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    TouchPortalOutbox outbox = link.outbox();
    const TouchPortalMessage notice = make_notification("didedudozev.press.no_server", "t", "m");
    const TouchPortalMessage create = to_touch_portal::CreateState{"global_a", "a", "g"};
    const TouchPortalMessage remove = to_touch_portal::RemoveState{"global_a"};
    const TouchPortalMessage cheer =
        to_touch_portal::TriggerEvent{"didedudozev_event_cheer", {{"didedudozev_event_cheer_bits", "100"}}};
    struct Step {
        TouchPortalMessage message;
        bool written;
    };
    const Step steps[] = {
        {make_state_update("twitch_last_follow", "Ann"), true},   // the first value
        {make_state_update("twitch_last_follow", "Ann"), false},  // a repeat
        {make_state_update("twitch_last_cheer", "Ann"), true},    // another id
        {make_state_update("twitch_last_follow", "Bob"), true},   // a change
        {make_state_update("twitch_last_follow", "Ann"), true},   // and back
        {make_state_update("twitch_last_follow", "Ann"), false},
        {make_state_update("actionList", "a"), true},             // states and lists are apart
        {make_choice_update({"a"}), true},
        {make_choice_update({"a"}), false},
        {make_choice_update({"a", "b"}), true},
        {make_state_update("global_a", "1"), true},
        {make_state_update("global_a", "1"), false},
        {remove, true},                                           // forgets global_a
        {create, true},
        {make_state_update("global_a", "1"), true},
        {notice, true},
        {notice, true},                                           // notifications are the link's to gate
        {cheer, true},
        {cheer, true},                                            // an event fires every time: it is no value
    };
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        ASSERT_TRUE(link.put(outbox, step.message));
        if (!step.written) continue;
        expected.push_back(to_compact(step.message));
        // The action list goes to the slider's choice of action too.
        if (const auto* list = std::get_if<to_touch_portal::ChoiceUpdate>(&step.message)) {
            to_touch_portal::ChoiceUpdate slider_list = *list;
            slider_list.id = "didedudozev_slider_action";
            expected.push_back(to_compact(slider_list));
        }
    }
    // Last, a value written for sure: whatever the steps wrote is before it.
    const TouchPortalMessage last = make_state_update("twitch_last_raid", "end");
    ASSERT_TRUE(link.put(outbox, last));
    expected.push_back(to_compact(last));
    ASSERT_TRUE(portal.wait_until(
        [&](const auto& lines) { return !lines.empty() && lines.back() == expected.back(); }, 2s));
    auto lines = portal.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    // Each message taken shows in verbose mode; only lists really written say so.
    EXPECT_EQ(logs.count("[Vadu-SB]: Stramer.Bot: "), std::size(steps) + 1);
    EXPECT_EQ(logs.count("Updated action list ✅"), 2u);
}

TEST_F(TouchPortalLinkTest, EveryTouchPortalConnectionIsToldEverythingOnce) {
    for (int connection = 0; connection < 2; ++connection) {
        FakeTouchPortal portal({});
        LinkRunner link(portal.port());
        ASSERT_TRUE(link.wait_started());
        TouchPortalOutbox outbox = link.outbox();
        ASSERT_TRUE(link.put(outbox, make_state_update("didedudozev_connected", "Disconnected")));
        ASSERT_TRUE(link.put(outbox, make_state_update("didedudozev_connected", "Disconnected")));
        ASSERT_TRUE(link.put(outbox, make_choice_update({"a"})));
        // Last, a value written for sure: a repeat written would stand before it.
        const std::string last = R"({"id":"twitch_last_raid","type":"stateUpdate","value":"end"})";
        ASSERT_TRUE(link.put(outbox, make_state_update("twitch_last_raid", "end")));
        ASSERT_TRUE(portal.wait_until([&](const auto& lines) { return !lines.empty() && lines.back() == last; }, 2s))
            << "connection " << connection;
        EXPECT_EQ(portal.lines(), (std::vector<std::string>{
                                      R"({"id":"Vadu_DidedudoZev","type":"pair"})",
                                      R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Disconnected"})",
                                      R"({"id":"actionList","type":"choiceUpdate","value":["a"]})",
                                      R"({"id":"didedudozev_slider_action","type":"choiceUpdate","value":["a"]})",
                                      last,
                                  }))
            << "connection " << connection;
    }
}

// The sliders Touch Portal tells of (a short id, a slider moved) are the ones
// the writer moves when a value is pushed for their action: by short id, else
// by long id; never to the value one shows, nothing for an action no slider has.
TEST_F(TouchPortalLinkTest, SlidersTheReaderHearsOfAreTheOnesTheWriterMoves) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    const std::string music = "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=Music volume|"
                              "didedudozev_slider_arg=value";
    const std::string mic = "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=Mic|"
                            "didedudozev_slider_arg=gain";
    portal.send_line(R"({"type":"shortConnectorIdNotification","pluginId":"Vadu_DidedudoZev","shortId":"tp-1",)"
                     R"("connectorId":")" + music + R"("})");
    portal.send_line(R"({"type":"connectorChange","pluginId":"Vadu_DidedudoZev","connectorId":"didedudozev_slider",)"
                     R"("value":20,"data":[{"id":"didedudozev_slider_action","value":"Mic"},)"
                     R"({"id":"didedudozev_slider_arg","value":"gain"}]})");
    const auto envelopes = link.envelopes(1);
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(std::get<ActionPress>(envelopes[0]).args, "gain=20");

    TouchPortalOutbox outbox = link.outbox();
    for (TouchPortalMessage message : {make_slider_value("Music volume", 40), make_slider_value("Mic", 20),
                                make_slider_value("Mic", 70), make_slider_value("Nobody's", 5),
                                make_slider_value("Music volume", 40), make_state_update("twitch_last_follow", "Ann")})
        ASSERT_TRUE(link.put(outbox, std::move(message)));
    ASSERT_TRUE(portal.wait_for_lines(4, 2s));
    EXPECT_EQ(portal.lines(), (std::vector<std::string>{
                                  R"({"id":"Vadu_DidedudoZev","type":"pair"})",
                                  R"({"shortId":"tp-1","type":"connectorUpdate","value":40})",
                                  R"({"connectorId":")" + mic + R"(","type":"connectorUpdate","value":70})",
                                  R"({"id":"twitch_last_follow","type":"stateUpdate","value":"Ann"})",
                              }));
}

// Touch Portal takes one connectorUpdate per slider per 100 ms: of values
// pushed together the first moves the slider at once and the newest follows
// once the 100 ms are over, the ones between never; other lines do not wait.
TEST_F(TouchPortalLinkTest, WriterMovesEachSliderAtMostOnceIn100MillisecondsEndingOnTheNewestValue) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    const std::string music = "pc_Vadu_DidedudoZev_didedudozev_slider|didedudozev_slider_action=Music volume|"
                              "didedudozev_slider_arg=value";
    portal.send_line(R"({"type":"shortConnectorIdNotification","pluginId":"Vadu_DidedudoZev","shortId":"tp-1",)"
                     R"("connectorId":")" + music + R"("})");
    portal.send_line(R"({"type":"connectorChange","pluginId":"Vadu_DidedudoZev","connectorId":"didedudozev_slider",)"
                     R"("value":0,"data":[{"id":"didedudozev_slider_action","value":"Music volume"},)"
                     R"({"id":"didedudozev_slider_arg","value":"value"}]})");
    ASSERT_EQ(link.envelopes(1).size(), 1u);  // both read

    ASSERT_TRUE(link.put_all(link.outbox(), {make_slider_value("Music volume", 10),
                                             make_state_update("twitch_last_follow", "Ann"),
                                             make_slider_value("Music volume", 20), make_slider_value("Music volume", 30)}));
    ASSERT_TRUE(portal.wait_for_lines(4, 3s));
    EXPECT_EQ(portal.lines(), (std::vector<std::string>{
                                  R"({"id":"Vadu_DidedudoZev","type":"pair"})",
                                  R"({"shortId":"tp-1","type":"connectorUpdate","value":10})",
                                  R"({"id":"twitch_last_follow","type":"stateUpdate","value":"Ann"})",
                                  R"({"shortId":"tp-1","type":"connectorUpdate","value":30})",
                              }));
}

TEST_F(TouchPortalLinkTest, NotificationClicksAreOnlyShownInVerboseMode) {
    for (bool verbose : {false, true}) {
        set_verbose(verbose);
        FakeTouchPortal portal({});
        LinkRunner link(portal.port());
        ASSERT_TRUE(link.wait_started());
        portal.send_line(fixture("notification-option-clicked.json"));
        portal.send_line(fixture("close-plugin.json"));  // read after the click
        ASSERT_TRUE(link.wait_ended());
        EXPECT_EQ(logs.count("\"notificationOptionClicked\""), verbose ? 1u : 0u);
        EXPECT_TRUE(link.envelopes().empty());
    }
}

// "Try again now" on the notification that Streamer.bot cannot be reached
// is handed to the Streamer.bot link.
TEST_F(TouchPortalLinkTest, TryAgainNowIsHandedOver) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    portal.send_line(
        R"({"type":"notificationOptionClicked","notificationId":"didedudozev.websocket.unreachable","optionId":"try_again"})");
    portal.send_line(fixture("close-plugin.json"));
    ASSERT_TRUE(link.wait_ended());
    EXPECT_EQ(link.envelopes(), (std::vector<Envelope>{ReconnectNow{{"Request to connect to Streamer.bot now"}}}));
}

// The writer on a connection the other end has reset: Touch Portal has gone,
// and the reader says so when it meets the end; the writer writes no line per
// message lost (thousands, in a busy stream), takes what comes and drops it,
// and ends with the outbox.
TEST_F(TouchPortalLinkTest, WriterDropsWhatComesOnceTouchPortalHasGone) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket socket(io);
    socket.connect(acceptor.local_endpoint());
    {
        asio::ip::tcp::socket peer = acceptor.accept();
        peer.set_option(asio::socket_base::linger(true, 0));  // closing resets the connection
    }
    TouchPortalOutbox outbox = make_touch_portal_outbox(io.get_executor());
    SliderTable sliders;
    bool writer_ended = false;
    asio::co_spawn(io, run_touch_portal_writer(socket, outbox, false, sliders), [&](std::exception_ptr) { writer_ended = true; });
    for (int i = 0; i < 200; ++i) {
        TouchPortalMessage update = make_state_update("didedudozev_connected", std::to_string(i));
        ASSERT_TRUE(outbox->try_put(update)) << i;
        io.run_for(1ms);  // the writer takes it, and finds the connection broken
    }
    TouchPortalMessage list = make_choice_update({"a"});
    outbox->try_put(list);
    io.poll();
    outbox->close();
    for (int i = 0; i < 100 && !writer_ended; ++i) io.run_for(10ms);
    ASSERT_TRUE(writer_ended);
    EXPECT_FALSE(logs.contains("Failed to update")) << logs.raw();
}

// Touch Portal that stops reading for a while: what the socket cannot take
// at once is written as it takes it, every line whole and in order.
TEST_F(TouchPortalLinkTest, LinesTheSocketCannotTakeAtOnceArriveWholeAndInOrder) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    LinkRunner link(acceptor.local_endpoint().port());
    asio::ip::tcp::socket portal(io);
    acceptor.accept(portal);
    asio::streambuf received;
    asio::read_until(portal, received, '\n');  // the pairing request
    received.consume(received.size());
    asio::write(portal, asio::buffer(fixture("info.json") + "\n"));
    ASSERT_TRUE(link.wait_started());
    TouchPortalOutbox outbox = link.outbox();

    // 32 lines of 256 KB: far more than the sockets hold while nobody reads.
    std::vector<std::string> expected;
    for (int i = 0; i < 32; ++i) {
        const std::string value(256 * 1024, static_cast<char>('a' + i % 26));
        TouchPortalMessage update = make_state_update("state" + std::to_string(i), value);
        expected.push_back(to_compact(update));
        ASSERT_TRUE(link.put(outbox, std::move(update)));
    }
    // Pacing only: the writer meets full sockets before anything is read; no check rests on it.
    std::this_thread::sleep_for(100ms);
    for (const std::string& line : expected) {
        asio::read_until(portal, received, '\n');
        std::string got(asio::buffers_begin(received.data()), asio::buffers_end(received.data()));
        got.resize(got.find('\n'));
        received.consume(got.size() + 1);
        ASSERT_EQ(got.size(), line.size());
        ASSERT_TRUE(got == line) << got.substr(0, 60);
    }
}

}  // namespace
}  // namespace dz
