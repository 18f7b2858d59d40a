#include "streamerbot/protocol/requests.hpp"

#include "common/text.hpp"
#include "streamerbot/protocol/greeting.hpp"
#include "streamerbot/protocol/globals.hpp"
#include "streamerbot/protocol/presses.hpp"
#include "streamerbot/protocol/websocket_only.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace dz {
namespace {

// How much of a pushed slider's name or value a console line shows.
constexpr std::size_t SHOWN_NAME_BYTES = 200;

// "count" as a non-negative integer that fits in 64 bits; anything else is 0.
std::uint64_t action_count(const json::value& answer) {
    const json::value& count = member(answer, "count");
    if (count.is_uint64()) return count.get_uint64();
    if (count.is_int64() && count.get_int64() >= 0) return static_cast<std::uint64_t>(count.get_int64());
    return 0;
}

json::array names(std::initializer_list<std::string_view> list) {
    json::array out;
    for (std::string_view name : list) out.emplace_back(json::string_view(name.data(), name.size()));
    return out;
}

// A slider's value as pushed: a number from 0 to 100, rounded to a whole one.
std::optional<int> slider_value(const json::value& v) {
    double number = 0;
    if (v.is_int64()) number = static_cast<double>(v.get_int64());
    else if (v.is_uint64()) number = static_cast<double>(v.get_uint64());
    else if (v.is_double()) number = v.get_double();
    else return std::nullopt;
    if (!(number >= 0 && number <= 100)) return std::nullopt;
    return static_cast<int>(std::lround(number));
}

// A Custom event's "touchPortalSliders": each member whose value is usable;
// the others, and anything but an object, are said once each and left out.
std::map<std::string, int, std::less<>> read_slider_values(const json::value& pushed,
                                                          std::vector<std::string>& lines) {
    std::map<std::string, int, std::less<>> sliders;
    if (pushed.is_null()) return sliders;
    const json::object* members = pushed.if_object();
    if (!members) {
        lines.emplace_back("Custom event's \"touchPortalSliders\" is not an object: its values are ignored");
        return sliders;
    }
    for (const json::key_value_pair& item : *members) {
        const std::string_view action(item.key().data(), item.key().size());
        if (const std::optional<int> value = slider_value(item.value())) {
            if (sliders.size() >= MAX_PUSHED_SLIDER_VALUES) {
                lines.push_back("Custom event's \"touchPortalSliders\" holds more than " +
                    std::to_string(MAX_PUSHED_SLIDER_VALUES) + " values: the rest are ignored");
                break;
            }
            sliders.insert_or_assign(std::string(action), *value);
            continue;
        }
        lines.push_back("Slider value for the action \"" + console_text(action, SHOWN_NAME_BYTES) +
            "\" is not a number from 0 to 100: " + console_text(to_compact(item.value()), SHOWN_NAME_BYTES));
    }
    return sliders;
}

}  // namespace

json::value make_subscription_request(SubscriptionSet set) {
    json::array twitch = names({"ChatMessage", "Follow", "Cheer", "Sub", "ReSub", "GiftSub", "GiftBomb", "Raid",
                                "PollCreated", "PollUpdated", "PollCompleted", "PollTerminated", "PredictionCreated",
                                "PredictionUpdated", "PredictionCompleted", "PredictionCanceled", "PredictionLocked",
                                "HypeTrainStart", "HypeTrainLevelUp", "HypeTrainEnd"});
    json::array youtube = names({"Message"});
    json::object events;
    events["Application"] = names({"ActionAdded", "ActionUpdated", "ActionDeleted"});
    events["Misc"] = names({"GlobalVariableCreated", "GlobalVariableUpdated", "GlobalVariableDeleted"});
    events["StreamElements"] = names({"Tip"});
    events["Streamlabs"] = names({"Donation"});
    if (set == SubscriptionSet::full) {
        for (std::string_view name : {"StreamOnline", "StreamOffline", "StreamUpdate", "ViewerCountUpdate",
                                      "RewardRedemption", "AdRun", "UpcomingAd", "ShoutoutCreated"})
            twitch.emplace_back(json::string_view(name.data(), name.size()));
        for (std::string_view name : {"BroadcastStarted", "BroadcastEnded", "StatisticsUpdated", "SuperChat", "NewSponsor"})
            youtube.emplace_back(json::string_view(name.data(), name.size()));
        events["General"] = names({"Custom"});
        events["Kick"] = names({"StreamOnline", "StreamOffline", "ViewerCountUpdate", "Follow", "ChatMessage",
                                "Subscription", "Resubscription"});
        events["Obs"] =
            names({"SceneChanged", "StreamingStarted", "StreamingStopped", "RecordingStarted", "RecordingStopped"});
    }
    events["Twitch"] = std::move(twitch);
    events["YouTube"] = std::move(youtube);
    return json::object{{"events", std::move(events)}, {"id", "Subscription Request"}, {"request", "Subscribe"}};
}

json::value make_actions_request() {
    return json::object{{"id", "Actions Request"}, {"request", "GetActions"}};
}

json::value make_broadcaster_request() {
    return json::object{{"id", "Broadcaster Request"}, {"request", "GetBroadcaster"}};
}

std::vector<std::string> collect_action_names(const json::value& answer, std::vector<std::string>& lines) {
    const std::uint64_t count = action_count(answer);
    lines.push_back("There are " + std::to_string(count) + " actions");

    const json::value& actions = member(answer, "actions");
    const std::size_t listed = actions.is_array() ? actions.get_array().size() : 0;
    // Positions past the real list only ever give "N/A"; a count far beyond it
    // is cut to the list's length plus MAX_PADDED_ACTION_NAMES.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(listed) + MAX_PADDED_ACTION_NAMES);

    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(wanted));
    for (std::uint64_t i = 0; i < wanted; ++i)
        result.emplace_back(string_or(member(element(actions, static_cast<std::size_t>(i)), "name"), "N/A"));

    lines.push_back("Got [" + std::to_string(result.size()) + "/" + std::to_string(count) + "] actions ✅");
    return result;
}

ActionGroups collect_action_groups(const json::value& answer) {
    ActionGroups groups;
    const json::array* actions = member(answer, "actions").if_array();
    if (!actions) return groups;
    for (const json::value& action : *actions) {
        const json::value& name = member(action, "name");
        if (!name.is_string()) continue;
        std::string_view group = string_or(member(action, "group"), "");
        if (group.empty() || group == "None") group = NO_GROUP;
        auto found = groups.find(group);
        if (found == groups.end()) found = groups.emplace(std::string(group), std::vector<std::string>{}).first;
        found->second.emplace_back(name.get_string());
    }
    return groups;
}

void report_subscriptions(const json::value& answer, std::vector<std::string>& lines) {
    const json::object* events = member(answer, "events").if_object();
    if (!events) return;
    std::vector<const json::key_value_pair*> sources;
    for (const auto& kv : *events) sources.push_back(&kv);
    std::sort(sources.begin(), sources.end(), [](const auto* a, const auto* b) {
        return std::string_view(a->key()) < std::string_view(b->key());
    });
    for (const auto* kv : sources) {
        if (kv->key() == "Application") continue;
        const json::array* list = kv->value().if_array();
        if (!list || list->empty()) continue;
        lines.push_back(std::string(kv->key()) + " Events subscribed to: " + to_indented(kv->value()));
    }
}

MessageMemory::MessageMemory()
#if !defined(__SANITIZE_ADDRESS__)
    : buffer_(new unsigned char[BYTES])
#endif
{
}

MessageMemory::~MessageMemory() = default;

json::storage_ptr MessageMemory::next() {
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer every message gets fresh memory, so that a
    // value outliving its message is reported instead of reading reused bytes.
    arena_.emplace();
#else
    arena_.emplace(buffer_.get(), BYTES);
#endif
    // The typed pointer tells the storage that freeing needs no walk of the tree.
    return json::storage_ptr(&*arena_);
}

StreamerbotMessage read_streamerbot_text(std::string_view text, MessageMemory& memory, const ReadOptions& options,
                                         std::vector<std::string>& lines) {
    namespace is = from_streamerbot;
    const bool verbose = options.verbose;
    // Verbose mode shows the whole message: every member is built then.
    const JsonFilter* fields = verbose ? nullptr : options.fields;
    const json::storage_ptr storage = memory.next();
    ParsedJson parsed = options.checked == TextIs::utf8 ? parse_json_utf8(text, storage, fields)
                                                        : parse_json(text, storage, fields);
    if (!parsed.ok()) {
        // Why, in verbose mode: a pushed 1e400 or a value nested too deep
        // drops the whole message, and the streamer should see which.
        lines.emplace_back("Failed to parse JSON from Streamer.Bot");
        if (verbose) lines.push_back("The parser said: " + parsed.error);
        return is::Nothing{};
    }
    json::value& message = parsed.value;
    if (verbose) lines.push_back(to_indented(message));

    // The greeting and a refusal for want of authentication are the link's
    // own business, never events, whatever else they carry.
    if (std::optional<Hello> hello = read_hello(message)) return is::Greeting{std::move(*hello)};
    // A press's answer is its own, an "Authentication required" included:
    // Streamer.bot asks for it on chat messages even when it lets everything
    // else through, and that costs the press, not the connection.
    const std::string_view id = string_or(member(message, "id"), "N/A");
    if (const PressKind* kind = press_id_kind(id)) {
        const std::string_view status = string_or(member(message, "status"), "");
        is::PressAnswer answer{std::string(id), status == "ok", std::string(string_or(member(message, "error"), "")),
                               {}, {}};
        if (kind->answer_shown) {
            answer.status = std::string(status);  // before the erase below moves members
            // Shown whole: read again without the filter, which keeps only
            // what the program reads of an event's "data".
            ParsedJson whole;
            if (fields) whole = options.checked == TextIs::utf8 ? parse_json_utf8(text) : parse_json(text);
            json::value& shown = fields ? whole.value : message;
            if (json::object* members = shown.if_object()) members->erase("id");
            answer.answer = to_compact(shown);
        }
        return answer;
    }
    if (is_authentication_required(message)) return is::AuthenticationRequired{};
    if (id == CODE_TRIGGERS_REQUEST_ID) {
        if (string_or(member(message, "status"), "") == "error") {
            std::string why(string_or(member(message, "error"), ""));
            lines.push_back("Streamer.Bot did not list its code triggers" + (why.empty() ? std::string() : ": " + why));
            return is::CodeTriggers{};
        }
        return is::CodeTriggers{collect_code_triggers(message)};
    }
    if (id == "Actions Request") {
        ActionGroups groups = collect_action_groups(message);
        return is::ActionList{collect_action_names(message, lines), std::move(groups)};
    }
    if (id == "Subscription Request") {
        if (string_or(member(message, "status"), "") == "error") {
            std::string why(string_or(member(message, "error"), ""));
            lines.push_back("Streamer.Bot refused the event subscription" + (why.empty() ? std::string() : ": " + why));
            return is::SubscriptionRefused{};
        }
        report_subscriptions(message, lines);
        return is::Nothing{};
    }
    if (id == "Broadcaster Request") return is::Broadcaster{std::move(message)};
    if (is_globals_answer_id(id)) {
        // Kept past this message's memory: the fetch holds it until the other list comes.
        return is::GlobalsAnswer{json::value(std::move(message), json::storage_ptr())};
    }
    const std::string_view source = string_or(path(message, {"event", "source"}), "");
    if (source == "Application") return is::ActionsChanged{};
    const std::string_view type = string_or(path(message, {"event", "type"}), "");
    if (is_globals_event(source, type)) return is::GlobalsChanged{};
    if (source == "General" && type == "Custom") {
        // Any JSON an action broadcasts comes so; only a "touchPortal" object
        // and a "touchPortalSliders" object are for us, alone or together.
        is::PushedValues pushed;
        const json::value& values = path(message, {"data", "touchPortal"});
        if (values.is_object()) {
            // Kept past this message's memory: CustomValues takes it later.
            pushed.values = json::value(values, json::storage_ptr());
        } else if (!values.is_null()) {
            lines.emplace_back("Custom event's \"touchPortal\" is not an object: its values are ignored");
        }
        pushed.sliders = read_slider_values(path(message, {"data", "touchPortalSliders"}), lines);
        if (pushed.values.is_null() && pushed.sliders.empty()) return is::Nothing{};
        return pushed;
    }
    return is::StreamEvent{std::move(message)};
}

}  // namespace dz
