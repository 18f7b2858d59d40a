// The Touch Portal link and writer against the stand-in Touch Portal on loopback.

#include "common/global_state.hpp"
#include "fake_touch_portal/fake_touch_portal.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/on_loop.hpp"
#include "touch_portal/settings_parse.hpp"
#include "touch_portal/touch_portal_link.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dz {
namespace {

using namespace std::chrono_literals;
using standin::FakeTouchPortal;

std::string fixture(const std::string& name) { return testing::read_fixture("touch_portal/" + name); }

// Runs one TouchPortalLink against a port, on a thread of its own, and keeps
// what it hands to the Streamer.bot link.
class LinkRunner {
public:
    explicit LinkRunner(std::uint16_t port) {
        TouchPortalLinkHooks hooks;
        hooks.start_streamerbot_link = [this](TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes) {
            std::lock_guard lock(mutex_);
            outbox_ = std::move(outbox);
            envelopes_ = std::move(envelopes);
        };
        hooks.on_close_request = [this] { close_requests_++; };
        asio::co_spawn(io_, run_touch_portal_link(std::to_string(port), std::move(hooks)),
                       [this](std::exception_ptr) { ended_ = true; });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~LinkRunner() {
        io_.stop();
        thread_.join();
    }

    bool started() {
        std::lock_guard lock(mutex_);
        return outbox_ != nullptr;
    }
    bool wait_started() { return poll([&] { return started(); }); }
    TouchPortalOutbox outbox() {
        std::lock_guard lock(mutex_);
        return outbox_;
    }
    // Envelopes waiting in EnvelopeQueue, taken as the Streamer.bot link takes them.
    std::vector<json::value> take_envelopes(std::size_t at_least, std::chrono::milliseconds timeout = 3s) {
        std::vector<json::value> taken;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::shared_ptr<EnvelopeQueue> queue;
            {
                std::lock_guard lock(mutex_);
                queue = envelopes_;
            }
            if (queue)
                testing::on_loop(io_, [&] {
                    while (auto envelope = queue->take()) taken.push_back(std::move(*envelope));
                });
            if (taken.size() >= at_least || std::chrono::steady_clock::now() > deadline) return taken;
            std::this_thread::sleep_for(5ms);
        }
    }
    // Puts a message on the outbox as the Streamer.bot link does.
    bool put(const TouchPortalOutbox& outbox, json::value message) {
        return testing::on_loop(io_, [&] { return outbox->try_put(message); });
    }
    bool ended() const { return ended_; }
    bool wait_ended() { return poll([&] { return ended_.load(); }); }
    int close_requests() const { return close_requests_; }

    template <class Pred>
    static bool poll(Pred pred, std::chrono::milliseconds timeout = 3s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::thread thread_;
    std::mutex mutex_;
    TouchPortalOutbox outbox_;
    std::shared_ptr<EnvelopeQueue> envelopes_;
    std::atomic<bool> ended_{false};
    std::atomic<int> close_requests_{0};
};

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
    ASSERT_TRUE(link.poll([] { return get_settings().password == "s3cret"; }));

    // Both dumps were written (the settings message's before it was stored), masked.
    EXPECT_EQ(logs.count("\"Streamer.bot Password\": \"********\""), 2u) << logs.raw();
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
    auto envelopes = link.take_envelopes(1);
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(to_compact(envelopes[0]), R"({"type":"settings"})");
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
    std::this_thread::sleep_for(50ms);
    portal.send_raw(split.substr(cut));
    portal.send_raw("garbage{\n\n");
    portal.send_raw(action("didedudozev_id", "bad\xFF") + "\n");

    auto envelopes = link.take_envelopes(4);
    ASSERT_EQ(envelopes.size(), 4u);
    auto value_of = [](const json::value& env) {
        return std::string(string_or(member(element(path(env, {"data", "data"}), 0), "value"), "?"));
    };
    EXPECT_EQ(value_of(envelopes[0]), "one");
    EXPECT_EQ(value_of(envelopes[1]), "two");
    EXPECT_EQ(value_of(envelopes[2]), "thr✅");
    EXPECT_EQ(value_of(envelopes[3]), "bad\xEF\xBF\xBD");
    EXPECT_EQ(string_or(member(envelopes[0], "type"), ""), "trigger action");
    EXPECT_EQ(to_compact(member(envelopes[0], "data")), to_compact(parse_json(action("didedudozev_id", "one")).value));

    int parse_failures = 0;
    for (const auto& t : logs.texts())
        if (t.starts_with("[Vadu-SB]: Failed to parse JSON: ")) ++parse_failures;
    EXPECT_EQ(parse_failures, 1);
}

TEST_F(TouchPortalLinkTest, HostNoticesAreNotPresses) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    portal.send_line(fixture("list-change.json"));
    portal.send_line(fixture("broadcast-page-change.json"));
    portal.send_line(R"({"type":"action","pluginId":"Other_Plugin","actionId":"x"})");
    portal.send_line(R"({"type":"settings","pluginId":"Vadu_DidedudoZev"})");  // ours: forwarded, not settings
    // A group picked in "Run action from a group": forwarded, for its actions.
    const std::string group_picked = R"({"actionId":"didedudozev_group","instanceId":"b1","listId":"didedudozev_group_group",)"
                                     R"("pluginId":"Vadu_DidedudoZev","type":"listChange","value":"Scenes"})";
    portal.send_line(group_picked);
    portal.send_line(fixture("close-plugin.json"));
    ASSERT_TRUE(LinkRunner::poll([&] { return link.close_requests() == 1; }));
    auto envelopes = link.take_envelopes(2, 300ms);
    ASSERT_EQ(envelopes.size(), 2u);
    EXPECT_EQ(to_compact(member(envelopes[0], "data")), R"({"pluginId":"Vadu_DidedudoZev","type":"settings"})");
    EXPECT_EQ(to_compact(member(envelopes[1], "data")), group_picked);
    EXPECT_FALSE(logs.contains("New Settings!"));
}

TEST_F(TouchPortalLinkTest, FullQueueDropsPressesButNeverSettings) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    for (int i = 0; i < 45; ++i) portal.send_line(action("didedudozev_id", std::to_string(i)));
    standin::TouchPortalSettings s;
    s.address = "10.1.1.1";
    portal.send_line(standin::settings_message(s));
    portal.send_line(standin::settings_message(s));
    ASSERT_TRUE(logs.wait_for("New Settings!"));
    ASSERT_TRUE(LinkRunner::poll([] { return get_settings().address == "10.1.1.1"; }));
    std::this_thread::sleep_for(100ms);

    auto envelopes = link.take_envelopes(41);
    ASSERT_EQ(envelopes.size(), 41u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(string_or(member(element(path(envelopes[i], {"data", "data"}), 0), "value"), ""), std::to_string(i));
    EXPECT_EQ(to_compact(envelopes[40]), R"({"type":"settings"})");
    int dropped = 0;
    for (const auto& t : logs.texts())
        if (t.find("action dropped") != std::string::npos) ++dropped;
    EXPECT_EQ(dropped, 5);

    // Once there is room again, presses flow.
    portal.send_line(action("didedudozev_id", "after"));
    auto more = link.take_envelopes(1);
    ASSERT_EQ(more.size(), 1u);
}

TEST_F(TouchPortalLinkTest, ConnectionClosedByServer) {
    FakeTouchPortal portal({});
    LinkRunner link(portal.port());
    ASSERT_TRUE(link.wait_started());
    portal.close_client();
    ASSERT_TRUE(link.wait_ended());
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
    auto put = [&](json::value v) { ASSERT_TRUE(link.put(outbox, std::move(v))); };

    put(json::object{{"value", "say \"hi\" ✅"}, {"type", "stateUpdate"}, {"id", "twitch_last_chat_msg"}});
    put(json::object{{"id", "otherList"}, {"type", "choiceUpdate"}, {"value", json::array{"a"}}});
    put(json::object{{"id", "twitch_last_follow"}, {"value", "x"}});  // no type
    put(make_choice_update({}));
    put(make_choice_update({"First", "Second"}));
    ASSERT_TRUE(portal.wait_for_lines(4, 2s));
    auto lines = portal.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "{\"id\":\"twitch_last_chat_msg\",\"type\":\"stateUpdate\",\"value\":\"say \\\"hi\\\" ✅\"}");
    EXPECT_EQ(lines[2], R"({"id":"actionList","type":"choiceUpdate","value":[]})");
    EXPECT_EQ(lines[3], R"({"id":"actionList","type":"choiceUpdate","value":["First","Second"]})");
    ASSERT_TRUE(logs.wait_for("Updated action list ✅", 2));
    auto texts = logs.texts();
    std::vector<std::string> after_pairing(texts.begin() + 2, texts.end());
    EXPECT_EQ(after_pairing, (std::vector<std::string>{
                                 "[Vadu-SB]: Stramer.Bot: {\"id\":\"twitch_last_follow\",\"value\":\"x\"}\n",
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
    const json::value notice = make_notification("didedudozev.press.no_server", "t", "m");
    const json::value create =
        json::object{{"type", "createState"}, {"id", "global_a"}, {"desc", "a"}, {"defaultValue", ""}};
    const json::value remove = json::object{{"type", "removeState"}, {"id", "global_a"}};
    struct Step {
        json::value message;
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
    };
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        ASSERT_TRUE(link.put(outbox, step.message));
        if (step.written) expected.push_back(to_compact(step.message));
    }
    ASSERT_TRUE(portal.wait_for_lines(1 + expected.size(), 2s));
    std::this_thread::sleep_for(50ms);  // nothing more may come
    auto lines = portal.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    // Each message taken shows in verbose mode; only lists really written say so.
    EXPECT_EQ(logs.count("[Vadu-SB]: Stramer.Bot: "), std::size(steps));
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
        ASSERT_TRUE(portal.wait_for_lines(3, 2s)) << "connection " << connection;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(portal.lines(), (std::vector<std::string>{
                                      R"({"id":"Vadu_DidedudoZev","type":"pair"})",
                                      R"({"id":"didedudozev_connected","type":"stateUpdate","value":"Disconnected"})",
                                      R"({"id":"actionList","type":"choiceUpdate","value":["a"]})",
                                  }))
            << "connection " << connection;
    }
}

TEST_F(TouchPortalLinkTest, NotificationClicksAreOnlyShownInVerboseMode) {
    for (bool verbose : {false, true}) {
        set_verbose(verbose);
        FakeTouchPortal portal({});
        LinkRunner link(portal.port());
        ASSERT_TRUE(link.wait_started());
        portal.send_line(fixture("notification-option-clicked.json"));
        portal.send_line(fixture("close-plugin.json"));  // read after the click
        ASSERT_TRUE(LinkRunner::poll([&] { return link.close_requests() == 1; }));
        EXPECT_EQ(logs.count("\"notificationOptionClicked\""), verbose ? 1u : 0u);
        EXPECT_TRUE(link.take_envelopes(1, 50ms).empty());
    }
}

TEST_F(TouchPortalLinkTest, WriterReportsFailedWrites) {
    auto portal = std::make_unique<FakeTouchPortal>(FakeTouchPortal::Options{});
    LinkRunner link(portal->port());
    ASSERT_TRUE(link.wait_started());
    TouchPortalOutbox outbox = link.outbox();
    portal.reset();  // Touch Portal goes away
    ASSERT_TRUE(link.wait_ended());
    // The first write after a reset may still be accepted by the system; later ones fail.
    for (int i = 0; i < 5 && !logs.contains("Failed to update state: "); ++i) {
        ASSERT_TRUE(link.put(outbox, make_state_update("didedudozev_connected", "Connected")));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(logs.wait_for("Failed to update state: "));
    ASSERT_TRUE(link.put(outbox, make_choice_update({"a"})));
    EXPECT_TRUE(logs.wait_for("Failed to update action list: ")) << logs.raw();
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
        json::value update = make_state_update("state" + std::to_string(i), json::string(value));
        expected.push_back(to_compact(update));
        ASSERT_TRUE(link.put(outbox, std::move(update)));
    }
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
