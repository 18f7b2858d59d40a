#pragma once
// The stream's own status, on every platform Streamer.bot watches: whether
// Twitch, YouTube and Kick are live, the Twitch title and game, viewer counts,
// Twitch ads, and OBS's scene, streaming and recording. Live and running
// flags are "true" or "false"; the event itself is the signal, its payload is
// not read for them.

#include "common/json.hpp"
#include "mirroring/update_batch.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// Longest ad break an AdRun may announce (Twitch's own breaks last at most
// three minutes); a longer or zero length is taken for no length at all.
inline constexpr std::uint32_t MAX_AD_SECONDS = 3600;
inline constexpr std::string_view AD_RUNNING_STATE_ID = "twitch_ad_running";
// The update that shows the ad break over (twitch_ad_running "false"), for
// the link to put on the outbox when an AdRun's seconds have passed.
TouchPortalMessage ad_ended_update();

// The largest viewer count shown: 2^53, beyond which not every whole number
// has a double of its own (what JSON readers, Touch Portal's among them, make
// of a number).
inline constexpr std::uint64_t MAX_VIEWER_COUNT = 9007199254740992;

// Viewer counts: a whole number from 0 to MAX_VIEWER_COUNT (12, 12.0 or 1.2e1)
// sets the state; anything else (-5, 1.5, "12" where text is no count, null,
// 2^64, {}, none at all) leaves it as it is, with, in verbose mode, the line
// "Viewer count of <platform> ignored: <value> is not a whole number from 0 to
// 9007199254740992" (the value as compact JSON, its first 40 bytes and "…"
// when longer) or "...: the event has no "<member>"".

// Twitch StreamOnline / StreamOffline: twitch_stream_live; logs
// "Twitch Stream Online" / "Twitch Stream Offline". StreamOnline starts this
// stream's totals again (session_totals.hpp).
UpdateBatch mirror_twitch_stream_online(const json::value& event, const MirrorContext& context);
UpdateBatch mirror_twitch_stream_offline(const json::value& event, const MirrorContext& context);

// twitch_stream_title, twitch_stream_game; logs "Twitch Stream Updated: <title> (<game>)".
UpdateBatch mirror_twitch_stream_update(const json::value& event, const MirrorContext& context);

// twitch_viewers from "viewers", a JSON number. No line: it comes every few minutes.
UpdateBatch mirror_twitch_viewer_count(const json::value& event, const MirrorContext& context);

// The length of the ad break an AdRun event announces, in seconds: from 1 to
// MAX_AD_SECONDS; nothing when the event gives no such length.
std::optional<std::uint32_t> ad_run_seconds(const json::value& event);

// twitch_ad_running "true" and twitch_ad_length (the seconds), then
// twitch_ad_upcoming "false"; logs "Ad Started (<seconds> seconds)". Without
// a usable length only twitch_ad_upcoming changes, since nothing could end
// the ad: logs "Ad Started" and a line saying so. Setting twitch_ad_running
// back to "false" when the time is up is the Streamer.bot link's work.
UpdateBatch mirror_twitch_ad_run(const json::value& event, const MirrorContext& context);

// twitch_ad_upcoming "true"; logs "Ad Upcoming".
UpdateBatch mirror_twitch_upcoming_ad(const json::value& event, const MirrorContext& context);

// OBS SceneChanged: obs_scene. No line.
UpdateBatch mirror_obs_scene_changed(const json::value& event, const MirrorContext& context);

// OBS StreamingStarted / StreamingStopped: obs_streaming; RecordingStarted /
// RecordingStopped: obs_recording. Logs "OBS Streaming Started" and so on.
UpdateBatch mirror_obs_streaming_started(const json::value& event, const MirrorContext& context);
UpdateBatch mirror_obs_streaming_stopped(const json::value& event, const MirrorContext& context);
UpdateBatch mirror_obs_recording_started(const json::value& event, const MirrorContext& context);
UpdateBatch mirror_obs_recording_stopped(const json::value& event, const MirrorContext& context);

// YouTube BroadcastStarted / BroadcastEnded: youtube_stream_live; logs
// "YouTube Broadcast Started" / "YouTube Broadcast Ended".
UpdateBatch mirror_youtube_broadcast_started(const json::value& event,
                                             const MirrorContext& context);
UpdateBatch mirror_youtube_broadcast_ended(const json::value& event, const MirrorContext& context);

// YouTube StatisticsUpdated: youtube_viewers from "concurrentViewers", a number or digits. No line.
UpdateBatch mirror_youtube_statistics(const json::value& event, const MirrorContext& context);

// Kick StreamOnline / StreamOffline: kick_stream_live; logs "Kick Stream Online" / "Kick Stream Offline".
UpdateBatch mirror_kick_stream_online(const json::value& event, const MirrorContext& context);
UpdateBatch mirror_kick_stream_offline(const json::value& event, const MirrorContext& context);

// Kick ViewerCountUpdate: kick_viewers from "viewerCount" (else "viewers"), a number or digits. No line.
UpdateBatch mirror_kick_viewer_count(const json::value& event, const MirrorContext& context);

}  // namespace dz
