#pragma once
// How the end-to-end benchmark reports that it broke: wrong output, a wait
// that ran out, a peer that went away. Caught once, in main.

#include <stdexcept>
#include <string>

namespace dz::e2e {

struct Failure : std::runtime_error {
    explicit Failure(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace dz::e2e
