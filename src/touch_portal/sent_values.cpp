/*
 * Keeps the last line for each id in two maps, one for states and one for choice lists, so that a
 * repeat can be recognised.
 */
#include "touch_portal/sent_values.hpp"

namespace dz {

bool SentValues::repeats(Kind kind, std::string_view id, std::string_view line) {
    Lines& known = lines(kind);
    auto it = known.find(id);
    if (it == known.end()) {
        // Remembered before the write happens, which is why a failed write must be followed by
        // forget_all.
        known.emplace(std::string(id), std::string(line));
        return false;
    }
    if (it->second == line) return true;
    it->second.assign(line);  // reuses the remembered line's buffer when it is large enough
    return false;
}

void SentValues::forget(Kind kind, std::string_view id) {
    Lines& known = lines(kind);
    if (auto it = known.find(id); it != known.end()) known.erase(it);
}

void SentValues::forget_all() {
    states_.clear();
    lists_.clear();
}

}  // namespace dz
