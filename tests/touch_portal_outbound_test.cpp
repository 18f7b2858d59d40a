// What one Touch Portal connection is written for the messages taken from
// the outbox, as plain logic: no socket. Each step adds messages and shows
// the write's lines and console lines.

#include "touch_portal/outbound.hpp"

#include "touch_portal/actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace dz {
namespace {

namespace tp = to_touch_portal;
using Clock = std::chrono::steady_clock;

std::vector<std::string> lines_of(const std::string& wire) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < wire.size();) {
        const std::size_t end = wire.find('\n', at);
        out.push_back(wire.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// One write of `messages`: its lines.
std::vector<std::string> write(OutboundLines& out, const std::vector<TouchPortalMessage>& messages) {
    out.begin();
    for (const TouchPortalMessage& m : messages) out.add(m, Clock::time_point{});
    const std::vector<std::string> lines = lines_of(out.wire());
    EXPECT_EQ(out.lines() == 0, out.wire().empty());
    out.written("");
    return lines;
}

TEST(TouchPortalOutbound, RepeatsLeftOutListsCopiedForTheSliderOthersDropped) {
    SliderTable sliders;
    OutboundLines out(sliders, false);
    const TouchPortalMessage follow = make_state_update("twitch_last_follow", "Ann");
    const TouchPortalMessage list = make_choice_update({"Intro"});
    const TouchPortalMessage cheer = tp::TriggerEvent{"didedudozev_event_cheer", {{"didedudozev_event_cheer_bits", "5"}}};
    const TouchPortalMessage button_list = make_choice_update(GROUP_ACTIONS_ID, {"Intro"}, "button-1");
    EXPECT_EQ(write(out, {follow, list, cheer, button_list, make_choice_update("otherList", {"a"})}),
              (std::vector<std::string>{
                  R"({"id":"twitch_last_follow","type":"stateUpdate","value":"Ann"})",
                  R"({"id":"actionList","type":"choiceUpdate","value":["Intro"]})",
                  R"({"id":"didedudozev_slider_action","type":"choiceUpdate","value":["Intro"]})",
                  R"({"eventId":"didedudozev_event_cheer","states":{"didedudozev_event_cheer_bits":"5"},"type":"triggerEvent"})",
                  R"({"id":"didedudozev_group_action","instanceId":"button-1","type":"choiceUpdate","value":["Intro"]})",
              }));
    // The same again: states and lists only when changed; events and one button's list every time.
    EXPECT_EQ(write(out, {follow, list, cheer, button_list}),
              (std::vector<std::string>{
                  R"({"eventId":"didedudozev_event_cheer","states":{"didedudozev_event_cheer_bits":"5"},"type":"triggerEvent"})",
                  R"({"id":"didedudozev_group_action","instanceId":"button-1","type":"choiceUpdate","value":["Intro"]})",
              }));
    // A state created at run time starts from its default again: its value goes once more.
    const TouchPortalMessage value = make_state_update("didedudozev_global_a", "1");
    write(out, {value});
    EXPECT_EQ(write(out, {tp::CreateState{"didedudozev_global_a", "a", "g"}, value}).size(), 2u);
    // A write that failed: nothing is known any more, everything goes again.
    out.begin();
    out.add(follow, Clock::time_point{});
    EXPECT_EQ(out.lines(), 0u);
    EXPECT_EQ(out.written("Broken pipe"), std::vector<std::string>{});
    EXPECT_EQ(write(out, {follow}).size(), 1u);
}

TEST(TouchPortalOutbound, ConsoleLinesOfAWriteAndOfItsOutcome) {
    SliderTable sliders;
    OutboundLines out(sliders, /*verbose=*/true);
    out.begin();
    out.add(make_state_update("a", "1"), Clock::time_point{});
    out.add(make_choice_update({"Intro"}), Clock::time_point{});
    out.add(tp::TriggerEvent{"e", {{"e_x", "1"}}}, Clock::time_point{});
    out.add(make_slider_value("Volume", 40), Clock::time_point{});  // no slider of it: nothing written
    EXPECT_EQ(out.console(), (std::vector<std::string>{
                                 R"(Stramer.Bot: {"id":"a","type":"stateUpdate","value":"1"})",
                                 R"(Stramer.Bot: {"id":"actionList","type":"choiceUpdate","value":["Intro"]})",
                                 R"(Stramer.Bot: {"eventId":"e","states":{"e_x":"1"},"type":"triggerEvent"})",
                                 R"(Stramer.Bot: {"action":"Volume","type":"sliderValue","value":40})",
                             }));
    EXPECT_EQ(out.written("Broken pipe"),
              (std::vector<std::string>{"Failed to update state: Broken pipe", "Failed to update action list: Broken pipe",
                                        "Failed to fire event: Broken pipe"}));
    out.begin();
    out.add(make_choice_update({"Intro", "Outro"}), Clock::time_point{});
    EXPECT_EQ(out.written(""), std::vector<std::string>{"Updated action list ✅"});
}

}  // namespace
}  // namespace dz
