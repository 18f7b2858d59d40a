#include "chat_events.hpp"

#include "failure.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace dz::e2e {
namespace {

struct Chatter {
    std::string_view login;
    std::string_view display_name;
};
constexpr std::array<Chatter, 4> CHATTERS = {{
    {"quietfox", "QuietFox"},
    {"kaito_jp", "カイト"},
    {"maplemeteor", "MapleMeteor"},
    {"night_owl_42", "Night_Owl_42"},
}};

// What follows the sequence label, as JSON string content (already escaped):
// plain, an emoji, a backslash, quotes. The program writes string values with
// exactly these escapes and non-ASCII characters as they are.
constexpr std::array<std::string_view, 4> TAILS = {
    "",
    " \xF0\x9F\x94\xA5",                                     // 🔥
    " \xC2\xAF\\\\_(\xE3\x83\x84)_/\xC2\xAF",               // ¯\_(ツ)_/¯
    " \\\"quoted\\\" text",
};

// The fixture's chat text; its emote sits at the end, so the label and tail
// added after it leave the emote's position as it is.
constexpr std::string_view FIXTURE_TEXT = "hello chat foxWave";

const Chatter& chatter(std::uint64_t seq) { return CHATTERS[seq % CHATTERS.size()]; }
std::string_view tail(std::uint64_t seq) { return TAILS[(seq / CHATTERS.size()) % TAILS.size()]; }

void append_text(std::string& out, char phase, std::uint64_t seq) {
    out += FIXTURE_TEXT;
    out += ' ';
    out += sequence_label(phase, seq);
    out += tail(seq);
}

}  // namespace

std::string sequence_label(char phase, std::uint64_t seq) {
    char label[32];
    std::snprintf(label, sizeof label, "#%c%07llu", phase, static_cast<unsigned long long>(seq));
    return label;
}

ChatEvents::ChatEvents(std::string_view fixture) {
    // Each place the event names its chatter or carries its text, and what
    // goes there: the literal text before the slot, then the slot.
    struct Place {
        std::string_view found;   // exactly once in the fixture
        std::string_view before;  // replaces it, followed by the slot...
        Slot slot;
        std::string_view after;   // ...and this
    };
    const std::array<Place, 7> places = {{
        {R"("username":"quietfox")", R"("username":")", Slot::login, R"(")"},
        {R"("login":"quietfox")", R"("login":")", Slot::login, R"(")"},
        {R"("displayName":"QuietFox")", R"("displayName":")", Slot::display_name, R"(")"},
        {R"("name":"QuietFox")", R"("name":")", Slot::display_name, R"(")"},
        {R"("message":"hello chat foxWave")", R"("message":")", Slot::text, R"(")"},
        {R"("text":"hello chat foxWave")", R"("text":")", Slot::text, R"(")"},
        // The parts end with the emote; the label and tail are one more text part.
        {R"({"type":"emote","text":"foxWave"}])", R"({"type":"emote","text":"foxWave"},{"type":"text","text":")",
         Slot::text_tail, R"("}])"},
    }};
    struct Found {
        std::size_t at;
        const Place* place;
    };
    std::vector<Found> found;
    for (const Place& place : places) {
        const std::size_t at = fixture.find(place.found);
        if (at == std::string_view::npos || fixture.find(place.found, at + 1) != std::string_view::npos)
            throw Failure("the chat event fixture changed: " + std::string(place.found) + " is not there exactly once");
        found.push_back({at, &place});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
    std::size_t from = 0;
    std::string pending;
    for (const Found& f : found) {
        pending += fixture.substr(from, f.at - from);
        pending += f.place->before;
        pieces_.push_back({std::move(pending), f.place->slot});
        pending = std::string(f.place->after);
        from = f.at + f.place->found.size();
    }
    pending += fixture.substr(from);
    // The last piece has no slot after it.
    pieces_.push_back({std::move(pending), Slot::login});
}

void ChatEvents::append_event(std::string& out, char phase, std::uint64_t seq) const {
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        out += pieces_[i].literal;
        if (i + 1 == pieces_.size()) break;
        switch (pieces_[i].slot) {
            case Slot::login: out += chatter(seq).login; break;
            case Slot::display_name: out += chatter(seq).display_name; break;
            case Slot::text: append_text(out, phase, seq); break;
            case Slot::text_tail:
                out += ' ';
                out += sequence_label(phase, seq);
                out += tail(seq);
                break;
        }
    }
}

void ChatEvents::append_lines(std::string& out, char phase, std::uint64_t seq, std::uint64_t chat_total) const {
    out += R"({"id":"twitch_last_chat_displayname","type":"stateUpdate","value":")";
    out += chatter(seq).display_name;
    out += "\"}\n";
    out += R"({"id":"twitch_last_chat_username","type":"stateUpdate","value":")";
    out += chatter(seq).login;
    out += "\"}\n";
    out += R"({"id":"twitch_last_chat_msg","type":"stateUpdate","value":")";
    append_text(out, phase, seq);
    out += "\"}\n";
    out += R"({"id":"didedudozev_session_chat_messages","type":"stateUpdate","value":")";
    out += std::to_string(chat_total);
    out += "\"}\n";
    out += R"({"eventId":"didedudozev_event_chat","states":{"didedudozev_event_chat_login":")";
    out += chatter(seq).login;
    out += R"(","didedudozev_event_chat_message":")";
    append_text(out, phase, seq);
    out += R"(","didedudozev_event_chat_user":")";
    out += chatter(seq).display_name;
    out += "\"},\"type\":\"triggerEvent\"}\n";
}

}  // namespace dz::e2e
