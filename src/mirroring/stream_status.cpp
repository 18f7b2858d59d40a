#include "mirroring/stream_status.hpp"

#include "common/global_state.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"

#include <charconv>
#include <cmath>
#include <iterator>

namespace dz {
namespace {

// One flag state set by the event itself, after its console line (none when empty).
UpdateBatch flag(std::string_view line, std::string_view state, bool on) {
    UpdateBatch batch = make_update_batch();
    if (!line.empty()) batch.lines.emplace_back(line);
    add_state_update(batch, state, on ? "true" : "false");
    return batch;
}

// Whether a text of digits alone ("587") is a viewer count too.
enum class Digits { no_count, count };

// The member at `p`; nullptr when a step is missing (an explicit null is a value).
const json::value* find_member(const json::value& event, MemberPath p) {
    const json::value* at = &event;
    for (std::string_view key : p) {
        const json::object* members = at->if_object();
        if (!members) return nullptr;
        at = members->if_contains(json::string_view(key.data(), key.size()));
        if (!at) return nullptr;
    }
    return at;
}

// `v` as a viewer count, when it is one.
std::optional<std::uint64_t> viewer_count_value(const json::value& v, Digits digits) {
    if (const std::uint64_t* u = v.if_uint64()) {
        if (*u <= MAX_VIEWER_COUNT) return *u;
    } else if (const std::int64_t* i = v.if_int64()) {
        if (*i >= 0 && static_cast<std::uint64_t>(*i) <= MAX_VIEWER_COUNT) return static_cast<std::uint64_t>(*i);
    } else if (const double* d = v.if_double()) {
        // Every whole number up to 2^53 is exact as a double: 12.0 and 1e3 are counts too.
        if (*d >= 0 && *d <= static_cast<double>(MAX_VIEWER_COUNT) && std::trunc(*d) == *d)
            return static_cast<std::uint64_t>(*d);
    } else if (const json::string* s = v.if_string(); s && digits == Digits::count) {
        // The whole text must be digits: from_chars takes no sign or blank
        // for an unsigned number, but stops quietly before "5 viewers"' tail.
        std::uint64_t n = 0;
        const char* end = s->data() + s->size();
        auto [stop, ec] = std::from_chars(s->data(), end, n);
        if (!s->empty() && ec == std::errc{} && stop == end && n <= MAX_VIEWER_COUNT) return n;
    }
    return std::nullopt;
}

// The state update of the first viewer count found at `paths`. With none, the
// state is left as it is (a malformed count is no reason to show 0), and in
// verbose mode a line says why.
UpdateBatch viewer_count_state(const json::value& event, std::string_view platform, std::string_view state,
                               MemberPaths paths, Digits digits, bool verbose) {
    UpdateBatch batch = make_update_batch();
    const json::value* first_found = nullptr;
    for (MemberPath p : paths) {
        const json::value* v = find_member(event, p);
        if (!v) continue;
        if (std::optional<std::uint64_t> count = viewer_count_value(*v, digits)) {
            add_state_update(batch, state, std::to_string(*count));
            return batch;
        }
        if (!first_found) first_found = v;
    }
    if (!verbose) return batch;
    std::string why;
    if (first_found) {
        const std::string text = to_compact(*first_found);
        const std::string_view shown = utf8_prefix(text, 40);
        why = std::string(shown) + (shown.size() < text.size() ? "…" : "") + " is not a whole number from 0 to " +
              std::to_string(MAX_VIEWER_COUNT);
    } else {
        why = "the event has no";
        bool first = true;
        for (MemberPath p : paths) {
            why += first ? " \"" : " or \"";
            why += *std::prev(p.end());
            why += '"';
            first = false;
        }
    }
    batch.lines.push_back("Viewer count of " + std::string(platform) + " ignored: " + why);
    return batch;
}

}  // namespace

UpdateBatch mirror_twitch_stream_online(const json::value&, const MirrorContext&) {
    UpdateBatch batch = flag("Twitch Stream Online", "twitch_stream_live", true);
    // A new stream: its totals start again.
    batch.tally = TotalsTally::restart();
    return batch;
}

UpdateBatch mirror_twitch_stream_offline(const json::value&, const MirrorContext&) {
    return flag("Twitch Stream Offline", "twitch_stream_live", false);
}

UpdateBatch mirror_twitch_stream_update(const json::value& event, const MirrorContext&) {
    const std::string_view title = field_text(event, {{"data", "status"}}, "");
    const std::string_view game = field_text(event, {{"data", "game", "name"}}, "");
    UpdateBatch batch = make_update_batch();
    batch.lines.push_back("Twitch Stream Updated: " + std::string(title) + " (" + std::string(game) + ")");
    add_state_update(batch, "twitch_stream_title", title);
    add_state_update(batch, "twitch_stream_game", game);
    return batch;
}

UpdateBatch mirror_twitch_viewer_count(const json::value& event, const MirrorContext& context) {
    return viewer_count_state(event, "Twitch", "twitch_viewers", {{"data", "viewers"}}, Digits::no_count,
                              context.verbose);
}

TouchPortalMessage ad_ended_update() { return make_state_update(AD_RUNNING_STATE_ID, "false"); }

std::optional<std::uint32_t> ad_run_seconds(const json::value& event) {
    // Current servers send "length_seconds"; the old flat payload "length".
    const std::uint64_t seconds = field_count(event, {{"data", "length_seconds"}, {"data", "length"}}, 0);
    // The range is checked on the 64-bit value, before the cast below narrows it. 3600 passes and
    // 3601 gives nothing; without this check 4294967326 would wrap round to a believable 30.
    if (seconds == 0 || seconds > MAX_AD_SECONDS) return std::nullopt;
    return static_cast<std::uint32_t>(seconds);
}

UpdateBatch mirror_twitch_ad_run(const json::value& event, const MirrorContext&) {
    const std::optional<std::uint32_t> seconds = ad_run_seconds(event);
    UpdateBatch batch = make_update_batch();
    if (seconds) {
        const std::string length = std::to_string(*seconds);
        batch.lines.push_back("Ad Started (" + length + " seconds)");
        add_state_update(batch, AD_RUNNING_STATE_ID, "true");
        add_state_update(batch, "twitch_ad_length", length);
        add_state_update(batch, "twitch_ad_upcoming", "false");
        add_moment_event(batch, AD_EVENT, {length});
    } else {
        batch.lines.emplace_back("Ad Started");
        batch.lines.push_back("AdRun event has no \"length_seconds\" from 1 to " + std::to_string(MAX_AD_SECONDS) +
            ": twitch_ad_running left unchanged");
        // The ad started all the same; its length is not known.
        add_state_update(batch, "twitch_ad_upcoming", "false");
        add_moment_event(batch, AD_EVENT, {""});
    }
    return batch;
}

UpdateBatch mirror_twitch_upcoming_ad(const json::value&, const MirrorContext&) {
    return flag("Ad Upcoming", "twitch_ad_upcoming", true);
}

UpdateBatch mirror_obs_scene_changed(const json::value& event, const MirrorContext&) {
    // Some guides read the flat "sceneName"; the scene object comes first.
    UpdateBatch batch = make_update_batch();
    add_state_update(batch, "obs_scene", field_text(event, {{"data", "scene", "sceneName"}, {"data", "sceneName"}}, ""));
    return batch;
}

UpdateBatch mirror_obs_streaming_started(const json::value&, const MirrorContext&) {
    return flag("OBS Streaming Started", "obs_streaming", true);
}

UpdateBatch mirror_obs_streaming_stopped(const json::value&, const MirrorContext&) {
    return flag("OBS Streaming Stopped", "obs_streaming", false);
}

UpdateBatch mirror_obs_recording_started(const json::value&, const MirrorContext&) {
    return flag("OBS Recording Started", "obs_recording", true);
}

UpdateBatch mirror_obs_recording_stopped(const json::value&, const MirrorContext&) {
    return flag("OBS Recording Stopped", "obs_recording", false);
}

UpdateBatch mirror_youtube_broadcast_started(const json::value&, const MirrorContext&) {
    return flag("YouTube Broadcast Started", "youtube_stream_live", true);
}

UpdateBatch mirror_youtube_broadcast_ended(const json::value&, const MirrorContext&) {
    return flag("YouTube Broadcast Ended", "youtube_stream_live", false);
}

UpdateBatch mirror_youtube_statistics(const json::value& event, const MirrorContext& context) {
    // YouTube's own API gives its counts as text: digits alone count there.
    return viewer_count_state(event, "YouTube", "youtube_viewers", {{"data", "concurrentViewers"}}, Digits::count,
                              context.verbose);
}

UpdateBatch mirror_kick_stream_online(const json::value&, const MirrorContext&) {
    return flag("Kick Stream Online", "kick_stream_live", true);
}

UpdateBatch mirror_kick_stream_offline(const json::value&, const MirrorContext&) {
    return flag("Kick Stream Offline", "kick_stream_live", false);
}

UpdateBatch mirror_kick_viewer_count(const json::value& event, const MirrorContext& context) {
    // Kick's own name first; "viewers" is what the Twitch event calls it.
    return viewer_count_state(event, "Kick", "kick_viewers", {{"data", "viewerCount"}, {"data", "viewers"}},
                              Digits::count, context.verbose);
}

}  // namespace dz
