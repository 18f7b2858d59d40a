#pragma once
// Sample moments: what "Play a sample moment" plays, to try a page of
// buttons without a stream. Each sample is a Streamer.bot event message of
// the real shape, as Streamer.bot would send it (marked "isTest": true, as
// its own test triggers are), for the link to mirror as it mirrors a real
// one: the same states, the same Touch Portal event, the same console line.
// Nothing of it goes to Streamer.bot. The viewers' names (and a few other
// values) change from one press to the next, so that every state of the
// moment changes, and fires its own state-change event, each time.

#include "common/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dz {

// The choices of "Play a sample moment", in the order its list offers them.
inline constexpr std::size_t SAMPLE_MOMENT_COUNT = 18;
std::vector<std::string_view> sample_moment_choices();

// The samples played so far, per choice: the next one of a choice differs from the last.
class SampleMoments {
public:
    // The event message of the next sample of `choice`, one of
    // sample_moment_choices() (exactly, letter case included); nothing for any
    // other text.
    std::optional<json::value> next(std::string_view choice);

private:
    std::array<std::uint64_t, SAMPLE_MOMENT_COUNT> played_{};
};

}  // namespace dz
