#include "mirroring/mirror_event.hpp"

namespace dz {

// Placeholder until the event handlers land: every event mirrors to nothing.
json::value mirror_event(json::value, const std::vector<std::string>&) {
    return json::object{{"messages", json::array{}}};
}

}  // namespace dz
