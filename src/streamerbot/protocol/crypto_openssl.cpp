#ifndef _WIN32
#include "streamerbot/protocol/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <string>

namespace dz {
namespace {

// OpenSSL's libcrypto, loaded the first time authentication needs it: a
// streamer without a Streamer.bot password never has its pages mapped (about
// 1.4 MB of resident memory, a third of the program's at idle).
struct LibCrypto {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_EncodeBlock) encode_block = nullptr;

    bool ok() const { return digest && sha256 && encode_block; }
};

template <class F>
void find(void* library, const char* name, F& function) {
    void* symbol = dlsym(library, name);
    static_assert(sizeof symbol == sizeof function);
    if (symbol) std::memcpy(&function, &symbol, sizeof function);
}

const LibCrypto& libcrypto() {
    static const LibCrypto library = [] {
        LibCrypto lib;
        const std::string name = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
        // Kept for the life of the process.
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            find(handle, "EVP_Digest", lib.digest);
            find(handle, "EVP_sha256", lib.sha256);
            find(handle, "EVP_EncodeBlock", lib.encode_block);
        }
        return lib;
    }();
    return library;
}

}  // namespace

std::optional<std::string> sha256(std::string_view bytes) {
    const LibCrypto& lib = libcrypto();
    if (!lib.ok()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (lib.digest(bytes.data(), bytes.size(), digest, &size, lib.sha256(), nullptr) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::optional<std::string> base64(std::string_view bytes) {
    const LibCrypto& lib = libcrypto();
    if (!lib.ok()) return std::nullopt;
    // EVP_EncodeBlock takes an int length and writes 4 characters per 3 bytes
    // and a terminating NUL.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 4 * 3) return std::nullopt;
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = lib.encode_block(reinterpret_cast<unsigned char*>(text.data()),
                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int>(bytes.size()));
    if (written < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(written));
    return text;
}

}  // namespace dz
#endif
