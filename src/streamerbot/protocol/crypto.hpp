#pragma once
// SHA-256 and base64, taken from the system's crypto library: OpenSSL's
// libcrypto on Linux, Windows' CNG and CryptoAPI on Windows. Streamer.bot's
// authentication needs nothing more.

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The 32 raw bytes of the SHA-256 digest of `bytes`; none when the library fails.
std::optional<std::string> sha256(std::string_view bytes);

// Standard base64 of `bytes` (A-Z a-z 0-9 + /, '=' padding, no line breaks);
// none when the library fails.
std::optional<std::string> base64(std::string_view bytes);

}  // namespace dz
