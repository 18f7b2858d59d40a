#pragma once
// Events from sources other than Twitch: YouTube chat messages, and tips that
// come through StreamElements or Streamlabs (both fill the same two donation
// states, so Touch Portal shows the latest tip whichever service took it).

#include "common/json.hpp"
#include "mirroring/update_batch.hpp"

#include <string>
#include <vector>

namespace dz {

// youtube_last_chat_user, youtube_last_chat_msg, unless the chatter is an
// ignored chat user. Logs nothing.
UpdateBatch mirror_youtube_message(const json::value& event, const MirrorContext& context);

// donation_user (the donor's name) and donation_amount (the amount and the
// currency joined by a blank: 12.5 EUR); logs "<donor> donated <amount> [StreamElements]".
UpdateBatch mirror_streamelements_tip(const json::value& event, const MirrorContext& context);

// As a StreamElements tip, with the donor under "from"; logs "<donor> donated <amount>".
UpdateBatch mirror_streamlabs_donation(const json::value& event, const MirrorContext& context);

}  // namespace dz
