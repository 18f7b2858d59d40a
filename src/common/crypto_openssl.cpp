/*
 * Hashes and encodes bytes with OpenSSL on platforms other than Windows; both functions report a
 * failed call as nullopt.
 */
#ifndef _WIN32
#include "common/crypto.hpp"

#include <openssl/evp.h>

#include <climits>

namespace dz {

std::optional<std::string> sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return std::nullopt;
    // The result is the 32 raw bytes, not hex text, so it may contain NULs.
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::optional<std::string> base64(std::string_view bytes) {
    // EVP_EncodeBlock takes an int length and writes 4 characters per 3 bytes
    // and a terminating NUL.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 4 * 3) return std::nullopt;
    // Rounds up to whole groups of three and adds room for the NUL, which the returned count
    // leaves out: 4 bytes need 9 characters here and end as 8.
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    if (written < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(written));
    return text;
}

}  // namespace dz
#endif
