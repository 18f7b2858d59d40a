#pragma once
// The sample peer messages under tests/fixtures.

#include "common/json.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace dz::testing {

// The file at `relative_path` below tests/fixtures, without trailing line ends.
inline std::string read_fixture(const std::string& relative_path) {
    std::ifstream in(std::string(DZ_FIXTURES_DIR) + "/" + relative_path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + relative_path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// `text` parsed as JSON; a parse failure fails the test.
inline json::value parse_or_fail(const std::string& text) {
    ParsedJson parsed = parse_json(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.value;
}

}  // namespace dz::testing
