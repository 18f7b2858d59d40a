// Streamer.bot's greeting and the authentication exchange. The expected
// authentication values were computed with Python's hashlib and base64 modules
// when these tests were written.

#include "streamerbot/protocol/greeting.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

namespace dz {
namespace {

using testing::parse_or_fail;

// Checks the value against results computed outside the program, so a mistake in the function
// cannot also hide in the expectation. The first two rows share salt and challenge, which leaves
// the password as the only cause of their different results.
TEST(Authentication, Value) {
    struct Case { std::string password, salt, challenge, out; };
    const Case cases[] = {
        {"hunter2", "V2gsrRWkTFQdaCJ8IEXvbVN=", "Q2hhbGxlbmdlIGFjY2VwdGVk",
         "a1V8rvgpFvZWHwodKQ8tfCZhD29ViUTr95bTtZyNGUM="},
        // The password's UTF-8 bytes, hashed as they are.
        {"pässwörd ✅", "V2gsrRWkTFQdaCJ8IEXvbVN=", "Q2hhbGxlbmdlIGFjY2VwdGVk",
         "FrPWfJr8qsrYMxV/9ltQU6ukOxDVWLE2wtwInzqMvR0="},
        {"", "", "", "XEB0z23rR/W2r5xf4+C70OQrlZb+iKxU1ca275h+DyA="},
    };
    for (const auto& c : cases) EXPECT_EQ(authentication_value(c.password, c.salt, c.challenge), c.out) << c.password;
    // Salt and challenge are not interchangeable.
    EXPECT_NE(authentication_value("hunter2", "Q2hhbGxlbmdlIGFjY2VwdGVk", "V2gsrRWkTFQdaCJ8IEXvbVN="),
              authentication_value("hunter2", "V2gsrRWkTFQdaCJ8IEXvbVN=", "Q2hhbGxlbmdlIGFjY2VwdGVk"));
}

// Compares the whole compact text, so a changed member order fails too. The id is the same one the
// answers in the next test carry.
TEST(Authentication, Request) {
    EXPECT_EQ(to_compact(make_authenticate_request("a1V8rvgpFvZWHwodKQ8tfCZhD29ViUTr95bTtZyNGUM=")),
              R"({"authentication":"a1V8rvgpFvZWHwodKQ8tfCZhD29ViUTr95bTtZyNGUM=","id":"Authenticate Request","request":"Authenticate"})");
}

// Three results are told apart: accepted, refused with the error text, and no value for a message
// that is not an answer to this request. Only the exact status "ok" accepts; "OK" or a missing
// status is a refusal with an empty error. An absent id is let through, but an id that is present
// and null is not, so the reader has to tell the two apart.
TEST(Authentication, Answer) {
    using Answer = std::optional<AuthenticationAnswer>;
    struct Case { std::string in; Answer out; };
    const Case cases[] = {
        {R"({"id":"Authenticate Request","status":"ok"})", AuthenticationAnswer{true, ""}},
        {R"({"status":"ok"})", AuthenticationAnswer{true, ""}},  // an answer without the id
        {R"({"id":"Authenticate Request","status":"error","error":"Authentication failed"})",
         AuthenticationAnswer{false, "Authentication failed"}},
        {R"({"status":"error","error":"Authentication required"})", AuthenticationAnswer{false, "Authentication required"}},
        {R"({"id":"Authenticate Request","status":"OK"})", AuthenticationAnswer{false, ""}},
        {R"({"id":"Authenticate Request"})", AuthenticationAnswer{false, ""}},
        {R"({"id":"Subscription Request","status":"ok"})", std::nullopt},  // another request's answer
        {R"({"id":null,"status":"ok"})", std::nullopt},
        {R"({"event":{"source":"Twitch","type":"Follow"},"data":{}})", std::nullopt},
        {R"(["status"])", std::nullopt},
    };
    // Comparing optionals checks presence and content in one step; the input is printed on failure
    // to show which row broke.
    for (const auto& c : cases) EXPECT_EQ(read_authentication_answer(parse_or_fail(c.in)), c.out) << c.in;
}

// Reads a greeting from a fixture file where no authentication is asked for: the version must come
// through and the challenge must stay empty.
TEST(Hello, WithoutAuthentication) {
    std::optional<Hello> hello = read_hello(parse_or_fail(testing::read_fixture("streamerbot/Hello.noauth.json")));
    // ASSERT rather than EXPECT: it leaves the test here when there is no value, before the lines
    // below dereference the optional.
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->version, "1.0.1");
    EXPECT_FALSE(hello->authentication);
}

// A greeting is recognised by "request" being exactly "Hello"; "hello", another request, an event
// or a bare JSON string gives no value. Inside a greeting, wrong types are tolerated: the version
// 1, a number, reads as empty text. An authentication object with the salt 5 still yields a
// challenge, with both texts empty, whereas null yields none.
TEST(Hello, Readings) {
    using Read = std::optional<Hello>;
    struct Case { std::string in; Read out; };
    const Case cases[] = {
        {R"({"request":"Hello","info":{"version":"0.2.5"},"authentication":{"salt":"c2FsdA==","challenge":"Y2g="}})",
         Hello{"0.2.5", AuthenticationChallenge{"c2FsdA==", "Y2g="}}},
        // Asked to authenticate, whatever the object holds.
        {R"({"request":"Hello","authentication":{"salt":5}})", Hello{"", AuthenticationChallenge{"", ""}}},
        {R"({"request":"Hello","info":{"version":1},"authentication":null})", Hello{"", std::nullopt}},
        {R"({"request":"hello","info":{"version":"0.2.5"}})", std::nullopt},
        {R"({"request":"GetActions"})", std::nullopt},
        {R"({"event":{"source":"Twitch","type":"Follow"},"data":{}})", std::nullopt},
        {R"("Hello")", std::nullopt},
    };
    // Equality reaches into the nested optional, so a challenge with empty texts and no challenge
    // at all count as different results.
    for (const auto& c : cases) EXPECT_EQ(read_hello(parse_or_fail(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace dz
