#pragma once
// What one Touch Portal connection has already been told: the last line
// written for each state id and for each choice list id. Touch Portal fires
// its state events only on a change and warns about plug-ins that send
// redundant data, so the writer skips a line that would repeat the last one.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dz {

class SentValues {
public:
    // State ids and choice list ids are apart: a list may share a state's id.
    enum class Kind { state, choice_list };

    // True when `line` (the message's compact JSON) is the line last written
    // for `id`; otherwise remembers it as that line and answers false.
    bool repeats(Kind kind, std::string_view id, std::string_view line);
    // The next line for `id` is written whatever it holds (a state created or
    // removed at run time starts from Touch Portal's default again).
    void forget(Kind kind, std::string_view id);
    // Nothing is known any more (a write failed: what arrived is unknown).
    void forget_all();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Lines = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
    Lines& lines(Kind kind) { return kind == Kind::state ? states_ : lists_; }

    Lines states_;
    Lines lists_;
};

}  // namespace dz
