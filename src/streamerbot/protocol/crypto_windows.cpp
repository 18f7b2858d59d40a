#ifdef _WIN32
#include "streamerbot/protocol/crypto.hpp"

// <windows.h> first: the other two build on its types.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <limits>

namespace dz {

std::optional<std::string> sha256(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<ULONG>::max()) return std::nullopt;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return std::nullopt;
    std::string digest(32, '\0');
    UCHAR nothing = 0;  // some Windows versions reject a null input pointer, even for no bytes
    PUCHAR input = bytes.empty() ? &nothing : reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    const NTSTATUS status = BCryptHash(algorithm, nullptr, 0, input, static_cast<ULONG>(bytes.size()),
                                       reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()));
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!BCRYPT_SUCCESS(status)) return std::nullopt;
    return digest;
}

std::optional<std::string> base64(std::string_view bytes) {
    if (bytes.empty()) return std::string();
    // Four characters for every three bytes must still fit a DWORD.
    if (bytes.size() > std::numeric_limits<DWORD>::max() / 4 * 3 - 3) return std::nullopt;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD size = static_cast<DWORD>(bytes.size());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // First the room needed (terminating NUL included), then the text.
    DWORD room = 0;
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &room) || room == 0) return std::nullopt;
    std::string text(room, '\0');
    DWORD written = room;
    if (!CryptBinaryToStringA(data, size, flags, text.data(), &written) || written >= room) return std::nullopt;
    text.resize(written);
    return text;
}

}  // namespace dz
#endif
