// The declaration file package/entry.tp against the program's own tables:
// Touch Portal only shows, offers and sends what entry.tp declares, so every
// id the program writes or handles must be declared there, and nothing that
// the program does not use may be.

#include "common/json.hpp"
#include "common/version.hpp"
#include "streamerbot/protocol/press_kinds.hpp"
#include "streamerbot/protocol/greeting.hpp"
#include "streamerbot/link/notices.hpp"
#include "mirroring/platform_connections.hpp"
#include "mirroring/sample_moments.hpp"
#include "mirroring/session_totals.hpp"
#include "mirroring/state_ids.hpp"
#include "mirroring/stream_moments.hpp"
#include "touch_portal/inbound.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "touch_portal/settings_parse.hpp"
#include "touch_portal/actions.hpp"
#include "touch_portal/sliders.hpp"
#include "streamerbot/link/link_lifecycle.hpp"
#include "streamerbot/link/link_presses.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace dz {
namespace {

const std::filesystem::path PACKAGE_DIR = DZ_PACKAGE_DIR;

// True for a declared action whose press only the WebSocket carries (its
// kind has no HTTP form), as the program reads it when Touch Portal sends it
// with every data field at its default.
bool goes_over_websocket_only(const json::value& action) {
    json::array data;
    if (const json::array* fields = member(action, "data").if_array())
        for (const json::value& field : *fields)
            data.push_back(json::object{{"id", member(field, "id")}, {"value", string_or(member(field, "default"), "")}});
    const json::value message = json::object{{"type", "action"},
                                             {"pluginId", json::string_view(PLUGIN_ID.data(), PLUGIN_ID.size())},
                                             {"actionId", member(action, "id")},
                                             {"data", std::move(data)}};
    std::vector<std::string> said;
    const std::optional<Envelope> envelope = read_action_message(message, false, said);
    const ActionPress* press = envelope ? std::get_if<ActionPress>(&*envelope) : nullptr;
    return press && press_kind(press->kind).http.method.empty();
}
constexpr std::string_view FOLDER_PLACEHOLDER = "%TP_PLUGIN_FOLDER%";

// A file that cannot be opened gives an empty text, which is not valid JSON, so the loading step
// reports it. Binary mode keeps the bytes as they are on every system.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Declaration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ParsedJson parsed = parse_json(read_file(PACKAGE_DIR / "entry.tp"));
        ASSERT_TRUE(parsed.ok()) << "entry.tp: " << parsed.error;
        ASSERT_TRUE(parsed.value.is_object());
        // Set only after both checks passed; a failed check returns early and leaves it null.
        entry_ = new json::value(std::move(parsed.value));
    }
    static void TearDownTestSuite() {
        delete entry_;
        entry_ = nullptr;
    }
    // The fatal check keeps a test body from running, and so from reaching entry(), when there is
    // no document to refer to.
    void SetUp() override { ASSERT_NE(entry_, nullptr) << "entry.tp could not be read"; }

    static const json::value& entry() { return *entry_; }

    static const json::array& categories() { return member(entry(), "categories").as_array(); }

    // Every element of the array `key` of every category, in file order.
    static std::vector<const json::value*> all_of(std::string_view key) {
        // Pointers into the shared document, not copies, so collecting them is cheap and they
        // outlive this call.
        std::vector<const json::value*> items;
        for (const json::value& category : categories())
            for (const json::value& item : member(category, key).as_array()) items.push_back(&item);
        return items;
    }

    // Every connector (slider), in file order; a category may have none.
    static std::vector<const json::value*> connectors() {
        std::vector<const json::value*> items;
        for (const json::value& category : categories())
            if (const json::array* list = member(category, "connectors").if_array())
                for (const json::value& item : *list) items.push_back(&item);
        return items;
    }

    // Maps each action id to its declaration. emplace() refuses a second entry with the same id,
    // so the first stays and the calling test fails with the id named.
    static std::map<std::string, const json::value*> actions_by_id() {
        std::map<std::string, const json::value*> actions;
        for (const json::value* action : all_of("actions")) {
            std::string id(string_or(member(*action, "id"), ""));
            EXPECT_TRUE(actions.emplace(id, action).second) << "action declared twice: " << id;
        }
        return actions;
    }

private:
    static inline json::value* entry_ = nullptr;
};

// Sorts and also drops duplicates, so a result smaller than the input means that an id was
// repeated.
std::set<std::string> sorted(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

// The members of `a` that `b` lacks.
std::vector<std::string> missing_from(const std::set<std::string>& b, const std::set<std::string>& a) {
    // set_difference needs both ranges in the same order, which std::set gives. Mind the order of
    // the parameters: with b = {x} and a = {x, y} the result is {y}.
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The ids named by {$id$} placeholders in an action's format text.
std::vector<std::string> placeholders(std::string_view format) {
    std::vector<std::string> ids;
    // From "Run {$x$} with {$y$}" this collects x, then y. Each search goes on behind the last
    // closing mark.
    for (std::size_t at = format.find("{$"); at != std::string_view::npos; at = format.find("{$", at)) {
        // Starts behind the opening "{$"; otherwise the "$" of "{$}" would count as part of a
        // closing mark.
        std::size_t end = format.find("$}", at + 2);
        if (end == std::string_view::npos) {
            // A text that is no field id, so the comparison with the declared fields fails and
            // shows why. No closing mark follows, so the scan can stop.
            ids.push_back("<unclosed placeholder>");
            break;
        }
        ids.emplace_back(format.substr(at + 2, end - at - 2));
        at = end + 2;
    }
    return ids;
}

// The JSON type a member must have.
enum class Kind { text, number, flag, array, object };

bool has_kind(const json::value& v, Kind kind) {
    switch (kind) {
        case Kind::text: return v.is_string();
        case Kind::number: return v.is_int64();
        case Kind::flag: return v.is_bool();
        case Kind::array: return v.is_array();
        case Kind::object: return v.is_object();
    }
    return false;
}

// The members Touch Portal reads in one kind of object of the declaration,
// with their types, and those it needs.
struct Shape {
    std::string_view what;
    std::map<std::string_view, Kind> members;
    std::set<std::string_view> required;
};

// A member Touch Portal does not know is a typo that it ignores without a
// word; one of the wrong type may make it refuse the plug-in.
void expect_shape(const json::value& object, const Shape& shape, const std::string& where) {
    ASSERT_TRUE(object.is_object()) << where << " is no object";
    for (const auto& item : object.get_object()) {
        const std::string_view key(item.key().data(), item.key().size());
        auto known = shape.members.find(key);
        if (known == shape.members.end()) {
            ADD_FAILURE() << where << ": " << shape.what << " has no member \"" << key << "\"";
            continue;
        }
        EXPECT_TRUE(has_kind(item.value(), known->second)) << where << ": \"" << key << "\" has the wrong type";
    }
    for (std::string_view key : shape.required)
        EXPECT_TRUE(object.get_object().contains(key)) << where << ": " << shape.what << " lacks \"" << key << "\"";
}

const Shape ROOT{"the declaration",
                 {{"sdk", Kind::number},
                  {"api", Kind::number},
                  {"version", Kind::number},
                  {"name", Kind::text},
                  {"id", Kind::text},
                  {"configuration", Kind::object},
                  {"plugin_start_cmd", Kind::text},
                  {"plugin_start_cmd_windows", Kind::text},
                  {"plugin_start_cmd_mac", Kind::text},
                  {"plugin_start_cmd_linux", Kind::text},
                  {"settings", Kind::array},
                  {"settingsDescription", Kind::text},
                  {"categories", Kind::array}},
                 {"api", "version", "name", "id", "plugin_start_cmd", "categories"}};
const Shape CONFIGURATION{"the configuration",
                          {{"colorDark", Kind::text}, {"colorLight", Kind::text}, {"parentCategory", Kind::text}},
                          {}};
const Shape SETTING{"a setting",
                    {{"name", Kind::text},
                     {"type", Kind::text},
                     {"default", Kind::text},
                     {"isPassword", Kind::flag},
                     {"readOnly", Kind::flag},
                     {"maxLength", Kind::number},
                     {"tooltip", Kind::object}},
                    {"name", "type", "default"}};
const Shape TOOLTIP{"a tooltip", {{"title", Kind::text}, {"body", Kind::text}, {"docUrl", Kind::text}}, {"body"}};
const Shape CATEGORY{"a category",
                     {{"id", Kind::text},
                      {"name", Kind::text},
                      {"imagepath", Kind::text},
                      {"actions", Kind::array},
                      {"states", Kind::array},
                      {"events", Kind::array},
                      {"connectors", Kind::array}},
                     {"id", "name"}};
const Shape ACTION{"an action",
                   {{"id", Kind::text},
                    {"name", Kind::text},
                    {"prefix", Kind::text},
                    {"type", Kind::text},
                    {"format", Kind::text},
                    {"description", Kind::text},
                    {"tryInline", Kind::flag},
                    {"hasHoldFunctionality", Kind::flag},
                    {"data", Kind::array}},
                   {"id", "name", "prefix", "type"}};
const Shape DATA_FIELD{"a data field",
                       {{"id", Kind::text},
                        {"type", Kind::text},
                        {"label", Kind::text},
                        {"default", Kind::text},
                        {"valueChoices", Kind::array}},
                       {"id", "type", "default"}};
const Shape CONNECTOR{"a connector",
                      {{"id", Kind::text}, {"name", Kind::text}, {"format", Kind::text}, {"data", Kind::array}},
                      {"id", "name", "format", "data"}};
const Shape STATE{"a state",
                  {{"id", Kind::text}, {"type", Kind::text}, {"desc", Kind::text}, {"default", Kind::text}},
                  {"id", "type", "desc", "default"}};
const Shape EVENT{"an event",
                  {{"id", Kind::text},
                   {"name", Kind::text},
                   {"format", Kind::text},
                   {"type", Kind::text},
                   {"valueType", Kind::text},
                   {"valueChoices", Kind::array},
                   {"valueStateId", Kind::text},
                   {"localstates", Kind::array}},
                  {"id", "name", "format", "type", "valueType", "valueChoices", "valueStateId"}};
const Shape LOCAL_STATE{"a local state", {{"id", Kind::text}, {"name", Kind::text}}, {"id", "name"}};

TEST_F(Declaration, EveryMemberIsOneTouchPortalReadsWithItsType) {
    expect_shape(entry(), ROOT, "entry.tp");
    expect_shape(member(entry(), "configuration"), CONFIGURATION, "configuration");
    for (const json::value& setting : member(entry(), "settings").as_array()) {
        const std::string where = "setting " + std::string(string_or(member(setting, "name"), ""));
        expect_shape(setting, SETTING, where);
        if (member(setting, "tooltip").is_object()) expect_shape(member(setting, "tooltip"), TOOLTIP, where);
    }
    for (const json::value& category : categories()) {
        const std::string id(string_or(member(category, "id"), ""));
        expect_shape(category, CATEGORY, "category " + id);
        for (const json::value& action : member(category, "actions").as_array()) {
            const std::string where = "action " + std::string(string_or(member(action, "id"), ""));
            expect_shape(action, ACTION, where);
            for (const json::value& field : member(action, "data").as_array()) expect_shape(field, DATA_FIELD, where);
        }
        if (const json::array* list = member(category, "connectors").if_array()) {
            for (const json::value& connector : *list) {
                const std::string where = "connector " + std::string(string_or(member(connector, "id"), ""));
                expect_shape(connector, CONNECTOR, where);
                for (const json::value& field : member(connector, "data").as_array())
                    expect_shape(field, DATA_FIELD, where);
            }
        }
        for (const json::value& state : member(category, "states").as_array())
            expect_shape(state, STATE, "state " + std::string(string_or(member(state, "id"), "")));
        for (const json::value& event : member(category, "events").as_array()) {
            const std::string where = "event " + std::string(string_or(member(event, "id"), ""));
            expect_shape(event, EVENT, where);
            if (const json::array* locals = member(event, "localstates").if_array())
                for (const json::value& local : *locals) expect_shape(local, LOCAL_STATE, where);
        }
    }
}

TEST_F(Declaration, IdentifiesThePlugin) {
    EXPECT_EQ(string_or(member(entry(), "id"), ""), PLUGIN_ID);
    // Touch Portal 4.3: the settings page's description and the events'
    // local states need API 10, and a higher one would lock out 4.3 and 4.4.
    EXPECT_EQ(member(entry(), "api"), json::value(10));
    EXPECT_EQ(member(entry(), "sdk"), member(entry(), "api")) << "older hosts read \"sdk\"";
    EXPECT_TRUE(member(entry(), "version").is_int64());
    EXPECT_FALSE(string_or(member(entry(), "name"), "").empty());
}

TEST_F(Declaration, VersionIsTheProjectVersion) {
    // The version is set in the top CMakeLists.txt; entry.tp carries it as
    // major * 100 + minor * 10 + patch (3.0.2 is 302), and so does the
    // program for its stand-in's pairing reply.
    int major = -1, minor = -1, patch = -1;
    char end = 0;
    ASSERT_EQ(std::sscanf(DZ_PROJECT_VERSION, "%d.%d.%d%c", &major, &minor, &patch, &end), 3) << DZ_PROJECT_VERSION;
    const std::int64_t expected = major * 100 + minor * 10 + patch;
    EXPECT_EQ(member(entry(), "version"), json::value(expected))
        << "set \"version\" in package/entry.tp to " << expected << ", the project version " << DZ_PROJECT_VERSION;
    EXPECT_EQ(DECLARATION_VERSION, expected);
    EXPECT_EQ(PROGRAM_VERSION, DZ_PROJECT_VERSION);
}

TEST_F(Declaration, SettingsAreThoseTheProgramReadsInItsOrder) {
    const json::array& settings = member(entry(), "settings").as_array();
    // Fatal, because the loop below uses one index for the settings, their names and the defaults.
    ASSERT_EQ(settings.size(), SETTING_NAMES.size());
    // Touch Portal answers the pairing with these defaults until the user edits them.
    const std::string defaults[] = {"127.0.0.1", "8080", "/", "7474", "", "10", ""};
    // A setting added to the program without a default here stops the build rather than reading
    // past the array.
    static_assert(std::size(defaults) == SETTING_NAMES.size());
    json::array pairing_values;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        EXPECT_EQ(string_or(member(settings[i], "name"), ""), SETTING_NAMES[i]) << "setting " << i;
        EXPECT_EQ(string_or(member(settings[i], "type"), ""), "text") << SETTING_NAMES[i];
        EXPECT_EQ(member(settings[i], "default"), json::value(defaults[i])) << SETTING_NAMES[i];
        // Touch Portal hides what is typed in a password setting, and only there.
        EXPECT_EQ(member(settings[i], "isPassword") == json::value(true), i == PASSWORD_SETTING) << SETTING_NAMES[i];
        // Only an explicit true fails; a setting may leave the member out.
        EXPECT_NE(member(settings[i], "readOnly"), json::value(true)) << SETTING_NAMES[i];
        // Each setting becomes an object of its own with one member, its name, such as "8080"
        // under the name of the second setting. The list of these is what the parser is given
        // below.
        json::object value;
        value[SETTING_NAMES[i]] = member(settings[i], "default");
        pairing_values.push_back(std::move(value));
    }

    // Runs the declared defaults through the program's own parser, so a default it cannot use
    // shows up here and not at a user's first start.
    PluginSettings fresh = parse_plugin_settings(json::object{{"settings", std::move(pairing_values)}});
    EXPECT_EQ(fresh.address, "127.0.0.1");
    EXPECT_EQ(fresh.websocket_port, "8080");
    EXPECT_EQ(fresh.websocket_endpoint, "/");
    EXPECT_EQ(fresh.http_port, "7474");
    // The empty default gives a list with one empty name, not an empty list.
    EXPECT_EQ(fresh.ignored_chat_users, std::vector<std::string>{""});
    // The text "10" arrives as the number 10.
    EXPECT_EQ(fresh.reconnect_delay_seconds, 10u);
    EXPECT_EQ(fresh.password, "");
}

TEST_F(Declaration, SettingsPageSaysWhereEachValueIsFoundInStreamerbot) {
    // Shown at the top of the page: it must lead to Streamer.bot's servers
    // and name the settings their values go into, by their names on the page.
    const std::string_view description = string_or(member(entry(), "settingsDescription"), "");
    for (std::string_view needed : {"Servers/Clients", "WebSocket Server", "HTTP Server", "optional", "Address",
                                    "Websocket Port", "Websocket Endpoint", "Streamer.bot Password"})
        EXPECT_NE(description.find(needed), std::string_view::npos) << "the page description never says " << needed;

    // Each setting explains itself, with its default and an example.
    for (const json::value& setting : member(entry(), "settings").as_array()) {
        const std::string name(string_or(member(setting, "name"), ""));
        const json::value& tooltip = member(setting, "tooltip");
        EXPECT_FALSE(string_or(member(tooltip, "title"), "").empty()) << name;
        const std::string_view body = string_or(member(tooltip, "body"), "");
        const std::string_view default_value = string_or(member(setting, "default"), "");
        const std::string said = "Default: " + std::string(default_value.empty() ? "empty" : default_value);
        EXPECT_NE(body.find(said), std::string_view::npos) << name << ": the tooltip does not say \"" << said << "\"";
        EXPECT_NE(body.find("Example: "), std::string_view::npos) << name << ": the tooltip gives no example";
    }
}

TEST_F(Declaration, StatesAreExactlyThoseTheProgramWrites) {
    std::vector<std::string> written = mirrored_state_ids();
    written.emplace_back(CONNECTION_STATE_ID);
    written.emplace_back(STREAMERBOT_VERSION_STATE_ID);
    written.emplace_back(LAST_TRIGGER_STATE_ID);
    written.emplace_back(LAST_ANSWER_STATE_ID);
    for (const std::string& id : platform_connection_state_ids()) written.push_back(id);
    for (std::string_view id : SESSION_TOTAL_STATE_IDS) written.emplace_back(id);

    std::vector<std::string> declared;
    for (const json::value* state : all_of("states")) {
        std::string id(string_or(member(*state, "id"), ""));
        declared.push_back(id);
        EXPECT_EQ(string_or(member(*state, "type"), ""), "text") << id;
        EXPECT_FALSE(string_or(member(*state, "desc"), "").empty()) << id << " has no description";
        EXPECT_TRUE(member(*state, "default").is_string()) << id;
    }
    EXPECT_EQ(sorted(declared).size(), declared.size()) << "a state is declared twice";
    EXPECT_EQ(missing_from(sorted(declared), sorted(written)), std::vector<std::string>{}) << "written, not declared";
    EXPECT_EQ(missing_from(sorted(written), sorted(declared)), std::vector<std::string>{}) << "declared, never written";
}

TEST_F(Declaration, ConnectionStatesStartUnknownAndTheEventOffersBothValues) {
    for (const json::value* state : all_of("states")) {
        if (string_or(member(*state, "id"), "") == CONNECTION_STATE_ID) {
            EXPECT_EQ(string_or(member(*state, "default"), ""), DISCONNECTED);
        }
        // The version is empty until a Hello names it, the last press until a
        // press, the last answer until an answer.
        const std::string_view id = string_or(member(*state, "id"), "");
        if (id == STREAMERBOT_VERSION_STATE_ID || id == LAST_TRIGGER_STATE_ID || id == LAST_ANSWER_STATE_ID) {
            EXPECT_EQ(member(*state, "default"), json::value("")) << id;
        }
    }

    std::set<std::string> state_ids;
    for (const json::value* state : all_of("states")) state_ids.emplace(string_or(member(*state, "id"), ""));
    for (const json::value* event : all_of("events")) {
        std::string_view watched = string_or(member(*event, "valueStateId"), "");
        // The events the plug-in fires itself watch no state.
        if (member(*event, "localstates").is_array()) continue;
        EXPECT_TRUE(state_ids.contains(std::string(watched))) << "event watches an undeclared state: " << watched;
        if (watched != CONNECTION_STATE_ID) continue;
        std::set<std::string> choices;
        for (const json::value& c : member(*event, "valueChoices").as_array()) choices.emplace(string_or(c, ""));
        EXPECT_EQ(choices, (std::set<std::string>{std::string(CONNECTED), std::string(DISCONNECTED)}));
        EXPECT_NE(string_or(member(*event, "format"), "").find("$val"), std::string_view::npos);
    }
}

TEST_F(Declaration, PluginEventsAreExactlyTheMomentsTheProgramFires) {
    std::map<std::string, MomentEvent> fired;
    for (const MomentEvent& event : moment_events()) fired.emplace(std::string(event.id), event);
    // Fired by the link with the answer to a request a button sent.
    fired.emplace(std::string(ANSWER_EVENT.id), ANSWER_EVENT);
    std::set<std::string> declared;
    for (const json::value* event : all_of("events")) {
        const json::array* locals = member(*event, "localstates").if_array();
        if (!locals) continue;
        const std::string id(string_or(member(*event, "id"), ""));
        EXPECT_TRUE(declared.insert(id).second) << id << " declared twice";
        auto found = fired.find(id);
        if (found == fired.end()) {
            ADD_FAILURE() << id << " is declared but never fired";
            continue;
        }
        const MomentEvent& moment = found->second;
        // Fired by "triggerEvent", so of type communicate, watching no state,
        // and with no value to compare: the format has no $val.
        EXPECT_EQ(string_or(member(*event, "type"), ""), "communicate") << id;
        EXPECT_EQ(member(*event, "valueStateId"), json::value("")) << id;
        EXPECT_EQ(string_or(member(*event, "valueType"), ""), "text") << id;
        EXPECT_EQ(member(*event, "valueChoices"), json::value(json::array{})) << id;  // a text event: no choices
        const std::string_view format = string_or(member(*event, "format"), "");
        EXPECT_FALSE(format.empty()) << id;
        EXPECT_EQ(format.find("$val"), std::string_view::npos) << id;
        EXPECT_FALSE(string_or(member(*event, "name"), "").empty()) << id;
        // Its local states, in the order the program names them, each named
        // by its own name: the streamer picks ${value:<id>} by it.
        ASSERT_EQ(locals->size(), moment.size()) << id;
        for (std::size_t i = 0; i < moment.size(); ++i) {
            EXPECT_EQ(string_or(member((*locals)[i], "id"), ""), local_state_id(moment, moment.names[i])) << id;
            EXPECT_EQ(string_or(member((*locals)[i], "name"), ""), moment.names[i]) << id;
        }
    }
    for (const auto& [id, moment] : fired) EXPECT_TRUE(declared.contains(id)) << id << " is fired but not declared";
}

TEST_F(Declaration, FlagsStartFalseAndCountsZero) {
    // A button that reacts to "true" must not see an empty text first; a
    // count shows 0 until the first event brings one.
    const std::set<std::string> counts = {"twitch_cheer_amount", "twitch_resub_total", "twitch_resub_streak",
                                          "twitch_gifted_sub_amount", "twitch_raid_amount", "twitch_hypetrain_level",
                                          "twitch_viewers", "twitch_ad_length", "youtube_viewers", "kick_viewers"};
    std::set<std::string> flags;
    for (const json::value* state : all_of("states")) {
        const std::string id(string_or(member(*state, "id"), ""));
        const std::string_view desc = string_or(member(*state, "desc"), "");
        const std::string_view default_value = string_or(member(*state, "default"), "");
        if (desc.find("(true or false)") != std::string_view::npos) {
            flags.insert(id);
            EXPECT_EQ(default_value, "false") << id;
        } else if (counts.contains(id) || id.starts_with("didedudozev_session_")) {
            EXPECT_EQ(default_value, "0") << id;
        } else {
            EXPECT_NE(default_value, "false") << id << " reads as a flag: say \"(true or false)\" in its description";
        }
    }
    for (const std::string& id : platform_connection_state_ids()) EXPECT_TRUE(flags.contains(id)) << id;
    for (const char* id : {"twitch_stream_live", "twitch_ad_running", "twitch_ad_upcoming", "obs_streaming",
                           "obs_recording", "youtube_stream_live", "kick_stream_live", "twitch_poll_active"})
        EXPECT_TRUE(flags.contains(id)) << id;
}

TEST_F(Declaration, EveryCategoryIsNamedAndHoldsSomething) {
    std::set<std::string> ids;
    for (const json::value& category : categories()) {
        std::string id(string_or(member(category, "id"), ""));
        EXPECT_TRUE(ids.insert(id).second) << "category declared twice: " << id;
        EXPECT_FALSE(string_or(member(category, "name"), "").empty()) << id;
        EXPECT_FALSE(member(category, "actions").as_array().empty() && member(category, "states").as_array().empty())
            << id << " is empty";
    }
    // The connection, stream status, Twitch audience, polls/predictions/hype
    // train, YouTube, donations, Kick and this stream's totals.
    EXPECT_EQ(ids.size(), 8u);
}

TEST_F(Declaration, ActionsAreExactlyThoseTheProgramHandles) {
    // Built from the program's own list, so a new action id there fails until entry.tp declares
    // it.
    std::set<std::string> handled(ACTION_IDS.begin(), ACTION_IDS.end());
    std::set<std::string> declared;
    for (const auto& [id, action] : actions_by_id()) declared.insert(id);
    EXPECT_EQ(missing_from(declared, handled), std::vector<std::string>{}) << "handled, not declared";
    EXPECT_EQ(missing_from(handled, declared), std::vector<std::string>{}) << "declared, never handled";
}

TEST_F(Declaration, TriggerActionsCarryTheActionAndItsArguments) {
    // The program reads data element 0 as the action's id or name and element 1
    // as the argument text; the list actions fill element 0 from the choice list
    // the program sends, whose id names the data field it fills.
    const std::string list_id = std::get<to_touch_portal::ChoiceUpdate>(make_choice_update({})).id;
    const auto actions = actions_by_id();
    for (std::string_view id : ACTION_IDS) {
        auto found = actions.find(std::string(id));
        ASSERT_TRUE(found != actions.end()) << id << " is not declared";
        const json::value& action = *found->second;
        EXPECT_EQ(string_or(member(action, "type"), ""), "communicate") << id;
        // Every action that runs a Streamer.bot action can sit in a button's
        // On Hold tab (down, then up); the others have no use for it.
        const bool websocket_only = goes_over_websocket_only(action);
        const json::value& hold = member(action, "hasHoldFunctionality");
        // The sample moment and the reset of the totals are the plug-in's own (below).
        const bool own = id == ACTION_SAMPLE_MOMENT || id == ACTION_SESSION_RESET;
        EXPECT_EQ(hold.is_bool() && hold.get_bool(),
                  id != ACTION_CLEAR_CREDITS && id != ACTION_RECONNECT && !websocket_only && !own)
            << id;
        const json::array& data = member(action, "data").as_array();
        if (id == ACTION_CLEAR_CREDITS || id == ACTION_RECONNECT) {
            EXPECT_TRUE(data.empty()) << id;
            continue;
        }
        if (own) continue;
        if (websocket_only) continue;  // below
        if (id == ACTION_FROM_GROUP) {
            // The group, then the action of that group, as choices the
            // program fills (the second per button, so the action is inline),
            // then the arguments.
            ASSERT_EQ(data.size(), 3u) << id;
            EXPECT_EQ(member(action, "tryInline"), json::value(true)) << id;
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(string_or(member(data[i], "type"), ""), "choice") << id << " " << i;
                EXPECT_TRUE(member(data[i], "valueChoices").is_array()) << id << " " << i;
            }
            EXPECT_EQ(string_or(member(data[0], "id"), ""), GROUP_LIST_ID) << id;
            EXPECT_EQ(string_or(member(data[1], "id"), ""), GROUP_ACTIONS_ID) << id;
            EXPECT_EQ(string_or(member(data[2], "type"), ""), "text") << id;
            EXPECT_EQ(member(data[2], "default"), json::value("")) << id << ": arguments are optional";
            continue;
        }
        ASSERT_EQ(data.size(), 2u) << id;
        const bool from_list = id == ACTION_FROM_LIST || id == ACTION_FROM_LIST_AD;
        EXPECT_EQ(string_or(member(data[0], "type"), ""), from_list ? "choice" : "text") << id;
        if (from_list) {
            EXPECT_EQ(string_or(member(data[0], "id"), ""), list_id) << id;
            EXPECT_TRUE(member(data[0], "valueChoices").is_array()) << id;
        }
        EXPECT_EQ(string_or(member(data[1], "type"), ""), "text") << id;
        EXPECT_EQ(member(data[1], "default"), json::value("")) << id << ": arguments are optional";
    }
}

// The actions only the WebSocket carries: their data, read by the ids the
// program knows, with exactly the choices it maps.
TEST_F(Declaration, WebSocketOnlyActionsCarryTheirData) {
    struct Field {
        std::string_view id;
        const char* type;
        std::vector<std::string> choices;  // exactly these, for a choice the program does not fill
        const char* default_value;
    };
    std::vector<std::string> platforms;
    for (const ChatPlatform& p : CHAT_PLATFORMS) platforms.emplace_back(p.choice);
    EXPECT_EQ(platforms, (std::vector<std::string>{"Twitch", "YouTube", "Kick"}));
    const std::vector<std::string> senders = {std::string(AS_BOT_ACCOUNT), std::string(AS_BROADCASTER_ACCOUNT)};
    EXPECT_EQ(senders, (std::vector<std::string>{"bot account", "broadcaster account"}));
    struct Case {
        std::string_view action;
        std::vector<Field> data;
    };
    const Case cases[] = {
        // The code trigger list is the one the program fills, named by its field.
        {ACTION_CODE_TRIGGER, {{CODE_TRIGGER_LIST_ID, "choice", {}, ""}, {CODE_TRIGGER_ARGS_ID, "text", {}, ""}}},
        {ACTION_SEND_MESSAGE,
         {{SEND_MESSAGE_PLATFORM_ID, "choice", platforms, "Twitch"},
          {SEND_MESSAGE_TEXT_ID, "text", {}, ""},
          {SEND_MESSAGE_AS_ID, "choice", senders, "bot account"}}},
        {ACTION_TEST_CREDITS, {}},
        // The request as JSON text, an example to start from.
        {ACTION_RAW_REQUEST, {{RAW_REQUEST_JSON_ID, "text", {}, R"({"request":"GetActiveViewers"})"}}},
    };
    EXPECT_EQ(CODE_TRIGGER_NAME_ID, "didedudozev_code_trigger_name");
    // "Try again now" comes back naming the notification the link shows.
    EXPECT_EQ(UNREACHABLE_NOTIFICATION_ID, NOTICE_WEBSOCKET_UNREACHABLE);
    const auto actions = actions_by_id();
    for (const Case& c : cases) {
        auto found = actions.find(std::string(c.action));
        ASSERT_TRUE(found != actions.end()) << c.action << " is not declared";
        const json::value& action = *found->second;
        EXPECT_EQ(member(action, "tryInline"), json::value(true)) << c.action;
        const json::array& data = member(action, "data").as_array();
        ASSERT_EQ(data.size(), c.data.size()) << c.action;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const Field& f = c.data[i];
            EXPECT_EQ(string_or(member(data[i], "id"), ""), f.id) << c.action;
            EXPECT_EQ(string_or(member(data[i], "type"), ""), f.type) << f.id;
            EXPECT_EQ(member(data[i], "default"), json::value(f.default_value)) << f.id;
            if (std::string_view(f.type) != "choice") continue;
            std::vector<std::string> offered;
            for (const json::value& choice : member(data[i], "valueChoices").as_array())
                offered.emplace_back(string_or(choice, "<not a text>"));
            EXPECT_EQ(offered, f.choices) << f.id;
        }
    }
}

// The actions the plug-in carries out itself: the sample moment offers
// exactly the samples the mirroring plays, in its order; the reset has no data.
TEST_F(Declaration, SampleMomentOffersEverySampleAndTheResetTakesNothing) {
    const std::vector<std::string_view> samples = sample_moment_choices();
    EXPECT_EQ(samples, (std::vector<std::string_view>{"Follow", "Cheer", "Sub", "Resub", "Gift sub", "Gift bomb",
                                                      "Raid", "Chat message", "Reward redemption", "Shoutout", "Ad",
                                                      "Donation", "YouTube chat message", "Super Chat",
                                                      "YouTube member", "Kick follow", "Kick sub",
                                                      "Kick chat message"}));
    const auto actions = actions_by_id();
    const auto sample = actions.find(std::string(ACTION_SAMPLE_MOMENT));
    ASSERT_TRUE(sample != actions.end());
    EXPECT_EQ(string_or(member(*sample->second, "name"), ""), "Play a sample moment");
    EXPECT_FALSE(member(*sample->second, "hasHoldFunctionality").is_bool());
    const json::array& data = member(*sample->second, "data").as_array();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(string_or(member(data[0], "id"), ""), SAMPLE_MOMENT_KIND_ID);
    EXPECT_EQ(string_or(member(data[0], "type"), ""), "choice");
    EXPECT_EQ(member(data[0], "default"), json::value("Follow"));
    std::vector<std::string_view> offered;
    for (const json::value& choice : member(data[0], "valueChoices").as_array()) offered.push_back(string_or(choice, ""));
    EXPECT_EQ(offered, samples);

    const auto reset = actions.find(std::string(ACTION_SESSION_RESET));
    ASSERT_TRUE(reset != actions.end());
    EXPECT_EQ(string_or(member(*reset->second, "name"), ""), "Reset this stream's totals");
    EXPECT_TRUE(member(*reset->second, "data").as_array().empty());
}

// The slider: read by the ids the program knows, its action picked from the
// action list (which the writer sends under this field's id too), its
// argument "value" unless the streamer names another; and the long id Touch
// Portal makes of it is the one the program reads back.
TEST_F(Declaration, SliderCarriesItsActionAndArgumentName) {
    const std::vector<const json::value*> declared = connectors();
    ASSERT_EQ(declared.size(), 1u);
    const json::value& slider = *declared[0];
    EXPECT_EQ(string_or(member(slider, "id"), ""), SLIDER_CONNECTOR_ID);
    EXPECT_EQ(string_or(member(slider, "name"), ""), "Run an action with a slider");
    const json::array& data = member(slider, "data").as_array();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(string_or(member(data[0], "id"), ""), SLIDER_ACTION_ID);
    EXPECT_EQ(string_or(member(data[0], "type"), ""), "choice");
    EXPECT_TRUE(member(data[0], "valueChoices").is_array());
    EXPECT_EQ(string_or(member(data[1], "id"), ""), SLIDER_ARG_ID);
    EXPECT_EQ(string_or(member(data[1], "type"), ""), "text");
    EXPECT_EQ(member(data[1], "default"), json::value(DEFAULT_SLIDER_ARG));
    EXPECT_EQ(sorted(placeholders(string_or(member(slider, "format"), ""))),
              (std::set<std::string>{std::string(SLIDER_ACTION_ID), std::string(SLIDER_ARG_ID)}));

    std::string long_id("pc_");
    long_id.append(string_or(member(entry(), "id"), "")).append("_").append(string_or(member(slider, "id"), ""));
    for (const json::value& field : data) {
        long_id.append("|").append(string_or(member(field, "id"), "")).append("=");
        long_id.append(field == data[0] ? std::string_view("Music volume") : string_or(member(field, "default"), ""));
    }
    EXPECT_EQ(read_long_connector_id(long_id), (SliderData{"Music volume", "value"})) << long_id;
}

TEST_F(Declaration, DataFieldIdsAreUniqueExceptTheSharedActionList) {
    const std::string list_id = std::get<to_touch_portal::ChoiceUpdate>(make_choice_update({})).id;
    std::map<std::string, int> uses;
    std::vector<const json::value*> with_data = all_of("actions");
    for (const json::value* connector : connectors()) with_data.push_back(connector);
    for (const json::value* action : with_data)
        for (const json::value& field : member(*action, "data").as_array())
            ++uses[std::string(string_or(member(field, "id"), ""))];
    EXPECT_EQ(uses[list_id], 2) << "both list actions take their first field from the action list";
    for (const auto& [id, count] : uses) {
        if (id != list_id) {
            EXPECT_EQ(count, 1) << "data field id used twice: " << id;
        }
    }
}

TEST_F(Declaration, InlineFormatsShowEveryDataFieldOfTheirAction) {
    for (const json::value* action : all_of("actions")) {
        std::string id(string_or(member(*action, "id"), ""));
        std::vector<std::string> fields;
        for (const json::value& field : member(*action, "data").as_array())
            fields.emplace_back(string_or(member(field, "id"), ""));
        // An action not shown inline needs no format text, but it must have a description in its
        // place.
        if (member(*action, "tryInline") != json::value(true)) {
            EXPECT_FALSE(string_or(member(*action, "description"), "").empty()) << id;
            continue;
        }
        std::vector<std::string> shown = placeholders(string_or(member(*action, "format"), ""));
        EXPECT_EQ(sorted(shown), sorted(fields)) << id;
        // The sets alone would hide a field shown twice: a, a, b equals a, b as a set, but the
        // sizes are 3 and 2.
        EXPECT_EQ(shown.size(), fields.size()) << id;
    }
}

TEST_F(Declaration, StartCommandsRunTheWindowsProgramFromThePluginFolder) {
    // The generic command serves hosts that predate the per-system ones; the
    // package holds only the Windows program, so both name it.
    for (std::string_view key : {"plugin_start_cmd_windows", "plugin_start_cmd"}) {
        std::string_view command = string_or(member(entry(), key), "");
        // Quoted whole: the plug-ins folder usually sits under a user name with spaces.
        ASSERT_GE(command.size(), 2u) << key;
        EXPECT_EQ(command.front(), '"') << key;
        EXPECT_EQ(command.back(), '"') << key;
        // Takes off the two outer quotes. The length check above keeps size() - 2 from wrapping
        // around on a shorter text.
        std::string_view path = command.substr(1, command.size() - 2);
        // A quote inside would end the quoted path early and split the command.
        EXPECT_EQ(path.find('"'), std::string_view::npos) << key;
        // Not fatal, so the cut below limits its start to the length of the path; substr() would
        // throw on a start past the end.
        EXPECT_TRUE(path.starts_with(FOLDER_PLACEHOLDER)) << key << ": " << command;
        // The placeholder ends in a separator already: folder, separator, program.
        std::string_view rest = path.substr(std::min(path.size(), FOLDER_PLACEHOLDER.size()));
        EXPECT_EQ(rest, "DidedudoZev-Vadu\\DidedudoZev-Vadu.exe") << key;
    }
}

TEST_F(Declaration, CategoryIconsArePackaged) {
    for (const json::value& category : categories()) {
        std::string_view image = string_or(member(category, "imagepath"), "");
        // Fatal, because the next line cuts off the placeholder's length and needs it to be there.
        ASSERT_TRUE(image.starts_with(FOLDER_PLACEHOLDER)) << image;
        std::string_view inside = image.substr(FOLDER_PLACEHOLDER.size());
        // "<plug-in folder>/<file>": the file must be in package/.
        std::size_t slash = inside.find_first_of("/\\");
        // Without a separator there is no file name to look up, and the cuts below would use npos
        // as a position.
        ASSERT_NE(slash, std::string_view::npos) << image;
        EXPECT_EQ(inside.substr(0, slash), "DidedudoZev-Vadu") << image;
        // The part after the folder name is looked up in the package directory: an icon given as
        // the folder, a slash and icon.png must exist there as icon.png. A directory of that name
        // does not count.
        EXPECT_TRUE(std::filesystem::is_regular_file(PACKAGE_DIR / inside.substr(slash + 1))) << image;
    }
}

}  // namespace
}  // namespace dz
