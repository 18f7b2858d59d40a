/*
 * Reads the plug-in settings out of a message by position and name, and converts them to text, a
 * list or a number. Nothing here reports an error: a value that does not fit falls back to a
 * default or to its plain text form.
 */
#include "touch_portal/settings_parse.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <charconv>

namespace dz {
namespace {

constexpr std::uint64_t DEFAULT_RECONNECT_DELAY = 10;

// Position and name must both match: the entry at position 1 is searched only for "Websocket
// Port", so an entry out of its place reads as missing.
const json::value& setting_at(const json::value& message, std::size_t position) {
    return member(element(member(message, "settings"), position), SETTING_NAMES[position]);
}

// Lets a port sent as the text "8080" and one sent as the number 8080 both come out as 8080.
std::string without_quotes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

}  // namespace

std::string setting_text(const json::value& value) { return without_quotes(to_compact(value)); }

std::vector<std::string> setting_list(const json::value& value) {
    // Lower-cased and stripped of quotes before the split: "Bob, Alice" becomes bob, alice, and
    // trimming then removes the space before alice.
    std::string text = without_quotes(to_lower_unicode(to_compact(value)));
    std::vector<std::string> list;
    for (std::string_view piece : split_all(text, ',')) list.emplace_back(trim_unicode(piece));
    return list;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // std::from_chars accepts no plus sign, so one is removed first: "+15" gives 15, while "+"
    // alone and "++5" fail the check below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only digits get this far, so what fails here is overflow: 18446744073709551615 is accepted,
    // 18446744073709551616 is not.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

PluginSettings parse_plugin_settings(const json::value& message) {
    PluginSettings settings;
    settings.address = setting_text(setting_at(message, 0));
    settings.websocket_port = setting_text(setting_at(message, 1));
    settings.websocket_endpoint = setting_text(setting_at(message, 2));
    settings.http_port = setting_text(setting_at(message, 3));
    settings.ignored_chat_users = setting_list(setting_at(message, 4));
    // A delay that is missing, not text, or not a plain unsigned number is 10.
    const json::value& delay = setting_at(message, 5);
    // "30" gives 30 and "0" stays 0, but "15s", "-5" and the JSON number 30 all give 10.
    settings.reconnect_delay_seconds =
        delay.is_string() ? parse_unsigned(string_or(delay, "")).value_or(DEFAULT_RECONNECT_DELAY)
                          : DEFAULT_RECONNECT_DELAY;
    // Text form too, but an entry that is not there (a six-entry array from an
    // older declaration) or holds null means no password, not the text "null".
    const json::value& password = setting_at(message, PASSWORD_SETTING);
    settings.password = password.is_null() ? std::string() : setting_text(password);
    return settings;
}

}  // namespace dz
