#pragma once
// Keeping the Streamer.bot password out of the console: the verbose dumps of
// Touch Portal's setting values go through here first.

#include "common/json.hpp"

#include <string_view>

namespace dz {

// What the console shows in place of the password.
inline constexpr std::string_view PASSWORD_MASK = "********";

// A copy of `message` (a pairing reply, a settings message) in which every
// member named "Streamer.bot Password", at any depth, holds PASSWORD_MASK
// instead of its value. Everything else is unchanged.
json::value hide_password(json::value message);

}  // namespace dz
