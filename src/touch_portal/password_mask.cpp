#include "touch_portal/password_mask.hpp"

#include "touch_portal/settings_parse.hpp"

namespace dz {
namespace {

void mask(json::value& value, std::string_view name) {
    if (json::object* object = value.if_object()) {
        for (auto& [key, member] : *object) {
            if (std::string_view(key.data(), key.size()) == name)
                member = json::string_view(PASSWORD_MASK.data(), PASSWORD_MASK.size());
            else
                mask(member, name);
        }
    } else if (json::array* array = value.if_array()) {
        for (json::value& element : *array) mask(element, name);
    }
}

}  // namespace

json::value hide_password(json::value message) {
    // Wherever it sits: a setting out of its place, or a message of another
    // shape, must not show the password either. Parsed messages are at most
    // MAX_JSON_DEPTH deep, so the recursion stays shallow.
    mask(message, SETTING_NAMES[PASSWORD_SETTING]);
    return message;
}

}  // namespace dz
