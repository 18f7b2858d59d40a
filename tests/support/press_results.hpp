#pragma once
// How a press ended, as the tests' traces write it.

#include "streamerbot/protocol/presses.hpp"

#include <string>

namespace dz::testing {

inline std::string result_name(PressResult result) {
    switch (result) {
    case PressResult::accepted: return "accepted";
    case PressResult::no_server: return "no_server";
    case PressResult::no_answer: return "no_answer";
    case PressResult::refused: return "refused";
    default: break;
    }
    return "websocket";
}

}  // namespace dz::testing
