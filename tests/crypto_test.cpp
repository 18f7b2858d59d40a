// SHA-256 and base64 from the system's crypto library. The expected values
// were computed with Python's hashlib and base64 modules when these tests
// were written, not with the code under test.

#include "streamerbot/protocol/crypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Crypto, Sha256) {
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},  // all bytes count
        {"pässwörd ✅", "0a6ee6540c6836d5819e23690cc7b9c25f4916874d05e543f93235235fe90738"},            // UTF-8 bytes
    };
    for (const auto& c : cases) {
        std::optional<std::string> digest = sha256(c.in);
        ASSERT_TRUE(digest) << c.out;
        EXPECT_EQ(digest->size(), 32u);
        EXPECT_EQ(hex(*digest), c.out);
    }
}

TEST(Crypto, Base64) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i);
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xfb\xff", "+/8="},   // the last two letters of the alphabet, not the URL-safe ones
        {"\xfb\xef\xbe", "++++"},
        // Longer than one 64- or 76-character line: still no line break.
        {hundred, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
                  "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw=="},
    };
    for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << hex(c.in);
}

}  // namespace
}  // namespace dz
