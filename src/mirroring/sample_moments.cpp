/*
 * Builds made-up stream events, shaped like the messages mirror_event reads, for a choice picked
 * by its text. SampleMoments::next finds the choice in a table, takes that choice's own play count
 * and hands it to the row's builder, which fills in the "data" object. Viewers, chat lines and
 * sizes are picked by that count modulo the length of their list, so repeated presses vary in a
 * fixed, repeatable order. The position of a row in the table is also the index of its counter.
 */
#include "mirroring/sample_moments.hpp"

#include <string>

namespace dz {
namespace {

// The viewers of the samples, taken in turn: names and ids made up.
struct SampleViewer {
    std::string_view name;
    std::string_view login;
    std::string_view id;
};
constexpr SampleViewer VIEWERS[] = {
    {"PixelPenguin", "pixelpenguin", "412345678"}, {"NovaByte", "novabyte", "523456789"},
    {"QuietFox", "quietfox", "634567890"},         {"MossyTurtle", "mossyturtle", "745678901"},
    {"AmberWolf", "amberwolf", "856789012"},       {"LunarKite", "lunarkite", "967890123"},
    {"CometCaravan", "cometcaravan", "289012345"}, {"MapleMeteor", "maplemeteor", "390123456"},
};
// The length of the table itself, so a viewer can be added without touching the modulo arithmetic
// below.
constexpr std::size_t VIEWER_COUNT = std::size(VIEWERS);

constexpr std::string_view CHAT_LINES[] = {
    "hello chat!", "that was close", "GG, well played", "first time here, love the stream", "what game is this?",
};
constexpr std::string_view CHEER_LINES[] = {"keep it up!", "for the hype", "nice one"};
constexpr std::uint64_t RAID_VIEWERS[] = {42, 87, 15, 120, 64};
constexpr std::uint64_t AD_SECONDS[] = {30, 60, 90};

// One press of a choice: the `n`th (from 0) of its samples.
struct Sample {
    std::uint64_t n = 0;
    // The modulo keeps every n inside the table: n = 9 gives index 1, NovaByte, and other() then
    // gives index 2, QuietFox.
    const SampleViewer& viewer() const { return VIEWERS[n % VIEWER_COUNT]; }
    // Another viewer than viewer(): the one a gift goes to.
    const SampleViewer& other() const { return VIEWERS[(n + 1) % VIEWER_COUNT]; }
    // N is deduced from the array passed in, so each list wraps at its own length. With five chat
    // lines and eight viewers, the same pair of viewer and line comes back after 40 presses.
    template <class T, std::size_t N>
    const T& pick(const T (&values)[N]) const {
        return values[n % N];
    }
};

// Goes through pointer and length, so the view needs no terminating zero. The result holds its own
// characters, which lets callers pass temporaries such as a joined id.
json::string text(std::string_view s) { return json::string(json::string_view(s.data(), s.size())); }

// A Twitch viewer as current servers describe one ("user").
json::object twitch_user(const SampleViewer& v) {
    return {{"id", text(v.id)}, {"login", text(v.login)}, {"name", text(v.name)}, {"type", "twitch"}, {"role", 1},
            {"subscribed", true}, {"subscriptionTier", "1000"}, {"monthsSubscribed", 3}};
}

// A YouTube viewer.
json::object youtube_user(const SampleViewer& v) {
    // The id is joined from the viewer's own, so PixelPenguin becomes "UC412345678sample" and
    // keeps that id in every YouTube sample.
    return {{"id", text("UC" + std::string(v.id) + "sample")}, {"name", text(v.name)}, {"isOwner", false},
            {"isModerator", false}, {"isSponsor", false}, {"isVerified", false}};
}

// A Kick viewer.
json::object kick_user(const SampleViewer& v) {
    return {{"id", text(v.id)}, {"login", text(v.login)}, {"name", text(v.name)}, {"role", 1}};
}

json::object follow(const Sample& s) {
    const SampleViewer& v = s.viewer();
    return {{"user_id", text(v.id)}, {"user_login", text(v.login)}, {"user_name", text(v.name)}};
}

json::object cheer(const Sample& s) {
    const SampleViewer& v = s.viewer();
    // The 100 in this text and both "bits" members below state the same cheer; change them
    // together.
    const std::string words = "Cheer100 " + std::string(s.pick(CHEER_LINES));
    // Viewer, words and bits stand both under "message" and at the top level, so a reader of
    // either layout finds the same values.
    return {{"message",
             {{"userId", text(v.id)}, {"username", text(v.login)}, {"displayName", text(v.name)},
              {"message", text(words)}, {"bits", 100}, {"hasBits", true}, {"isTest", true}}},
            {"user", twitch_user(v)}, {"text", text(words)}, {"bits", 100}, {"isTest", true}};
}

json::object sub(const Sample& s) {
    return {{"user", twitch_user(s.viewer())}, {"isTest", true}, {"sub_tier", "1000"}, {"is_prime", false},
            {"duration_months", 1}};
}

json::object resub(const Sample& s) {
    // The words and "cumulativeMonths" belong together: 12 months is the year the text speaks of.
    return {{"text", "a year already!"}, {"user", twitch_user(s.viewer())}, {"isTest", true},
            {"cumulativeMonths", 12}, {"durationMonths", 1}, {"streakMonths", 4}, {"subTier", "1000"},
            {"isPrime", false}, {"isGift", false}};
}

json::object gift_sub(const Sample& s) {
    // The next viewer in the table, so giver and recipient differ on every press, also at the
    // wrap: MapleMeteor gives to PixelPenguin.
    const SampleViewer& to = s.other();
    return {{"user", twitch_user(s.viewer())},
            {"isTest", true},
            {"durationMonths", 1},
            {"cumlativeTotal", 5},
            {"recipient", {{"id", text(to.id)}, {"login", text(to.login)}, {"name", text(to.name)}, {"type", "twitch"}}},
            {"subTier", "1000"},
            {"fromCommunitySubGift", false}};
}

json::object gift_bomb(const Sample& s) {
    json::array recipients;
    // Starts at 1 to leave out the giver, and must run as often as "total" says. Five steps among
    // eight viewers give five different recipients: for n = 6 CometCaravan gives to indexes 7, 0,
    // 1, 2 and 3. With fewer than six viewers the wrap would reach the giver.
    for (std::uint64_t i = 1; i <= 5; ++i) {
        const SampleViewer& to = VIEWERS[(s.n + i) % VIEWER_COUNT];
        recipients.push_back(
            json::object{{"id", text(to.id)}, {"login", text(to.login)}, {"name", text(to.name)}, {"type", "twitch"}});
    }
    return {{"user", twitch_user(s.viewer())}, {"isTest", true}, {"total", 5}, {"cumulative_total", 12},
            {"sub_tier", "1000"}, {"recipients", std::move(recipients)}};
}

json::object raid(const Sample& s) {
    const SampleViewer& v = s.viewer();
    return {{"from_broadcaster_user_id", text(v.id)}, {"from_broadcaster_user_login", text(v.login)},
            {"from_broadcaster_user_name", text(v.name)}, {"viewers", s.pick(RAID_VIEWERS)}};
}

json::object chat_message(const Sample& s) {
    const SampleViewer& v = s.viewer();
    const std::string_view words = s.pick(CHAT_LINES);
    // As in cheer, the viewer and the words are given in both layouts, here with no bits.
    return {{"message",
             {{"userId", text(v.id)}, {"username", text(v.login)}, {"displayName", text(v.name)},
              {"message", text(words)}, {"bits", 0}, {"hasBits", false}, {"isTest", true}}},
            {"user", twitch_user(v)}, {"text", text(words)}, {"isTest", true}};
}

json::object redemption(const Sample& s) {
    const SampleViewer& v = s.viewer();
    return {{"user_id", text(v.id)},
            {"user_login", text(v.login)},
            {"user_name", text(v.name)},
            {"user_input", "drink some water!"},
            {"status", "unfulfilled"},
            {"reward", {{"title", "Hydrate"}, {"cost", 500}, {"prompt", "Make the streamer drink a glass of water."}}}};
}

json::object shoutout(const Sample& s) {
    const SampleViewer& v = s.viewer();
    // Shares the raid sizes, so for the same n a raid and a shoutout show the same viewer and the
    // same number.
    return {{"to_broadcaster_user_id", text(v.id)}, {"to_broadcaster_user_login", text(v.login)},
            {"to_broadcaster_user_name", text(v.name)}, {"viewer_count", s.pick(RAID_VIEWERS)}};
}

json::object ad(const Sample& s) { return {{"length_seconds", s.pick(AD_SECONDS)}, {"is_automatic", false}}; }

json::object donation(const Sample& s) {
    // "amount" is a JSON number and "formattedAmount" the same sum as text; 12.5 and "$12.50" have
    // to stay in step.
    return {{"from", text(s.viewer().name)}, {"amount", 12.5}, {"formattedAmount", "$12.50"}, {"currency", "USD"},
            {"message", "great stream!"}, {"isTest", true}};
}

json::object youtube_message(const Sample& s) {
    return {{"message", text(s.pick(CHAT_LINES))}, {"user", youtube_user(s.viewer())}};
}

json::object super_chat(const Sample& s) {
    // "microAmount" is the sum in millionths: 5.00 times 1000000 is 5000000, matching the "$5.00"
    // text.
    return {{"message", "thanks for the stream!"}, {"user", youtube_user(s.viewer())}, {"amount", "$5.00"},
            {"microAmount", 5000000}, {"currencyCode", "USD"}, {"tier", 2}};
}

json::object youtube_member(const Sample& s) {
    return {{"user", youtube_user(s.viewer())}, {"isUpgrade", false}, {"levelName", "Member"}};
}

json::object kick_follow(const Sample& s) { return {{"user", kick_user(s.viewer())}}; }

json::object kick_sub(const Sample& s) {
    return {{"user", kick_user(s.viewer())}, {"duration", 1}, {"monthsSubscribed", 1}};
}

json::object kick_chat_message(const Sample& s) {
    return {{"text", text(s.pick(CHAT_LINES))}, {"user", kick_user(s.viewer())}, {"isReply", false}};
}

// One row per choice: the choice as the list offers it, and the event it
// plays (its source and type as Streamer.bot names them, and its "data").
struct SampleKind {
    // SampleMoments::next compares this exactly, letter case included, so it must be the very text
    // the list offers.
    std::string_view choice;
    std::string_view source;
    // Must be spelled as mirror_event matches it, which may differ from the choice: "YouTube
    // member" plays "NewSponsor". For Streamlabs, mirror_event goes by the source alone.
    std::string_view type;
    // Called anew on each press, so every event owns a fresh object.
    json::object (*data)(const Sample&);
};

constexpr SampleKind SAMPLE_KINDS[] = {
    {"Follow", "Twitch", "Follow", follow},
    {"Cheer", "Twitch", "Cheer", cheer},
    {"Sub", "Twitch", "Sub", sub},
    {"Resub", "Twitch", "ReSub", resub},
    {"Gift sub", "Twitch", "GiftSub", gift_sub},
    {"Gift bomb", "Twitch", "GiftBomb", gift_bomb},
    {"Raid", "Twitch", "Raid", raid},
    {"Chat message", "Twitch", "ChatMessage", chat_message},
    {"Reward redemption", "Twitch", "RewardRedemption", redemption},
    {"Shoutout", "Twitch", "ShoutoutCreated", shoutout},
    {"Ad", "Twitch", "AdRun", ad},
    {"Donation", "Streamlabs", "Donation", donation},
    {"YouTube chat message", "YouTube", "Message", youtube_message},
    {"Super Chat", "YouTube", "SuperChat", super_chat},
    {"YouTube member", "YouTube", "NewSponsor", youtube_member},
    {"Kick follow", "Kick", "Follow", kick_follow},
    {"Kick sub", "Kick", "Subscription", kick_sub},
    {"Kick chat message", "Kick", "ChatMessage", kick_chat_message},
};
// SampleMoments::next runs to SAMPLE_MOMENT_COUNT over this table, so a larger count would read
// past its end and a smaller one would leave rows unreachable. A row added or removed needs the
// constant changed too.
static_assert(std::size(SAMPLE_KINDS) == SAMPLE_MOMENT_COUNT);

}  // namespace

// Choices come in table order. The views point at string literals, so they stay valid for the
// whole run.
std::vector<std::string_view> sample_moment_choices() {
    std::vector<std::string_view> choices;
    for (const SampleKind& kind : SAMPLE_KINDS) choices.push_back(kind.choice);
    return choices;
}

// A linear search in which the first matching row wins. An unknown choice gives nothing and leaves
// every counter as it was.
std::optional<json::value> SampleMoments::next(std::string_view choice) {
    for (std::size_t i = 0; i < SAMPLE_MOMENT_COUNT; ++i) {
        const SampleKind& kind = SAMPLE_KINDS[i];
        if (kind.choice != choice) continue;
        // The count is read before it goes up, so the first press plays sample 0. Each choice
        // counts alone: a third "Follow" plays n = 2, QuietFox, however many raids were played in
        // between.
        const Sample sample{played_[i]++};
        return json::value(json::object{
            {"event", {{"source", text(kind.source)}, {"type", text(kind.type)}}},
            {"data", kind.data(sample)},
        });
    }
    return std::nullopt;
}

}  // namespace dz
