/*
 * Turns stream, ad, viewer count and OBS events into batches of Touch Portal state updates. Each
 * handler starts a new batch, adds its updates and returns it; no handler remembers an earlier
 * event, so a start and its matching stop are linked only by writing the same state id. Plain
 * on/off events go through flag and viewer counts through count_state, while the title, ad and
 * scene handlers fill their batches themselves.
 */
#include "mirroring/stream_status.hpp"

#include "common/log.hpp"
#include "mirroring/reading_rules.hpp"
#include "mirroring/update_batch.hpp"

namespace dz {
namespace {

// One flag state set by the event itself, after its console line (none when empty).
json::value flag(std::string_view line, std::string_view state, bool on) {
    if (!line.empty()) log(std::string(line));
    json::value batch = make_update_batch();
    // The flag is written as text, since add_state_update takes no other kind of value.
    add_state_update(batch, state, on ? "true" : "false");
    return batch;
}

json::value count_state(std::string_view state, std::uint64_t count) {
    json::value batch = make_update_batch();
    // The temporary string may die after this call, because add_state_update copies the characters
    // into the batch.
    add_state_update(batch, state, std::to_string(count));
    return batch;
}

}  // namespace

json::value mirror_twitch_stream_online(const json::value&, const std::vector<std::string>&) {
    return flag("Twitch Stream Online", "twitch_stream_live", true);
}

json::value mirror_twitch_stream_offline(const json::value&, const std::vector<std::string>&) {
    return flag("Twitch Stream Offline", "twitch_stream_live", false);
}

json::value mirror_twitch_stream_update(const json::value& event, const std::vector<std::string>&) {
    // Title and game both fall back to the empty text, and both states are written on each update.
    // An event without a game therefore blanks twitch_stream_game instead of leaving the previous
    // game on show.
    const std::string_view title = field_text(event, {{"data", "status"}}, "");
    const std::string_view game = field_text(event, {{"data", "game", "name"}}, "");
    log("Twitch Stream Updated: " + std::string(title) + " (" + std::string(game) + ")");
    json::value batch = make_update_batch();
    add_state_update(batch, "twitch_stream_title", title);
    add_state_update(batch, "twitch_stream_game", game);
    return batch;
}

json::value mirror_twitch_viewer_count(const json::value& event, const std::vector<std::string>&) {
    // A payload without a count shows as "0", not as the last known number.
    return count_state("twitch_viewers", field_count(event, {{"data", "viewers"}}, 0));
}

std::optional<std::uint32_t> ad_run_seconds(const json::value& event) {
    // Current servers send "length_seconds"; the old flat payload "length".
    const std::uint64_t seconds = field_count(event, {{"data", "length_seconds"}, {"data", "length"}}, 0);
    // The range is checked on the 64-bit value, before the cast below narrows it. 3600 passes and
    // 3601 gives nothing; without this check 4294967326 would wrap round to a believable 30.
    if (seconds == 0 || seconds > MAX_AD_SECONDS) return std::nullopt;
    return static_cast<std::uint32_t>(seconds);
}

json::value mirror_twitch_ad_run(const json::value& event, const std::vector<std::string>&) {
    const std::optional<std::uint32_t> seconds = ad_run_seconds(event);
    json::value batch = make_update_batch();
    // Running flag and length are written together or not at all: a 90-second ad gives "true" and
    // "90", while an ad without a usable length leaves both states as they were.
    if (seconds) {
        const std::string length = std::to_string(*seconds);
        log("Ad Started (" + length + " seconds)");
        add_state_update(batch, AD_RUNNING_STATE_ID, "true");
        add_state_update(batch, "twitch_ad_length", length);
    } else {
        log("Ad Started");
        log("AdRun event has no \"length_seconds\" from 1 to " + std::to_string(MAX_AD_SECONDS) +
            ": twitch_ad_running left unchanged");
    }
    // Outside the branch on purpose: once the ad has started it is no longer upcoming, whether or
    // not its length is known.
    add_state_update(batch, "twitch_ad_upcoming", "false");
    return batch;
}

json::value mirror_twitch_upcoming_ad(const json::value&, const std::vector<std::string>&) {
    return flag("Ad Upcoming", "twitch_ad_upcoming", true);
}

json::value mirror_obs_scene_changed(const json::value& event, const std::vector<std::string>&) {
    // Some guides read the flat "sceneName"; the scene object comes first.
    json::value batch = make_update_batch();
    // The paths are listed in order of preference, so swapping them would change which name wins
    // when an event carries both.
    add_state_update(batch, "obs_scene", field_text(event, {{"data", "scene", "sceneName"}, {"data", "sceneName"}}, ""));
    return batch;
}

json::value mirror_obs_streaming_started(const json::value&, const std::vector<std::string>&) {
    return flag("OBS Streaming Started", "obs_streaming", true);
}

json::value mirror_obs_streaming_stopped(const json::value&, const std::vector<std::string>&) {
    return flag("OBS Streaming Stopped", "obs_streaming", false);
}

json::value mirror_obs_recording_started(const json::value&, const std::vector<std::string>&) {
    return flag("OBS Recording Started", "obs_recording", true);
}

json::value mirror_obs_recording_stopped(const json::value&, const std::vector<std::string>&) {
    return flag("OBS Recording Stopped", "obs_recording", false);
}

json::value mirror_youtube_broadcast_started(const json::value&, const std::vector<std::string>&) {
    return flag("YouTube Broadcast Started", "youtube_stream_live", true);
}

json::value mirror_youtube_broadcast_ended(const json::value&, const std::vector<std::string>&) {
    return flag("YouTube Broadcast Ended", "youtube_stream_live", false);
}

json::value mirror_youtube_statistics(const json::value& event, const std::vector<std::string>&) {
    return count_state("youtube_viewers", field_count_or_digits(event, {{"data", "concurrentViewers"}}, 0));
}

json::value mirror_kick_stream_online(const json::value&, const std::vector<std::string>&) {
    return flag("Kick Stream Online", "kick_stream_live", true);
}

json::value mirror_kick_stream_offline(const json::value&, const std::vector<std::string>&) {
    // Each platform has a live state of its own, so Kick going offline leaves twitch_stream_live
    // and youtube_stream_live alone.
    return flag("Kick Stream Offline", "kick_stream_live", false);
}

json::value mirror_kick_viewer_count(const json::value& event, const std::vector<std::string>&) {
    // Kick's own name first; "viewers" is what the Twitch event calls it.
    return count_state("kick_viewers", field_count_or_digits(event, {{"data", "viewerCount"}, {"data", "viewers"}}, 0));
}

}  // namespace dz
