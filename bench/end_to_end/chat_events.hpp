#pragma once
// The chat events the benchmark sends, and the lines the program must write
// for them. Each event is the current-shape Twitch chat message of the
// fixtures with its own text, "hello chat foxWave #a0000042" and a tail that
// varies (an emoji, a backslash, quotes), put in every place the event
// carries its text; chatters take turns, one with a Japanese display name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz::e2e {

// The lines the program writes for each chat event: its three states, this
// stream's chat total, then the chat event Touch Portal fires.
inline constexpr std::size_t LINES_PER_EVENT = 5;

// The sequence label of event `seq` of a phase: '#' + phase letter + 7 digits.
std::string sequence_label(char phase, std::uint64_t seq);

class ChatEvents {
public:
    // From the text of Twitch.ChatMessage.v3.json. Throws Failure when the
    // fixture no longer has the places this fills in.
    explicit ChatEvents(std::string_view fixture);

    // Appends event `seq` of `phase` as the JSON text Streamer.bot sends.
    void append_event(std::string& out, char phase, std::uint64_t seq) const;
    // Appends the LINES_PER_EVENT lines the program writes to Touch Portal
    // for it, the event being the `chat_total`th chat message the program mirrored.
    void append_lines(std::string& out, char phase, std::uint64_t seq, std::uint64_t chat_total) const;

private:
    enum class Slot { login, display_name, text, text_tail };
    struct Piece {
        std::string literal;  // written first
        Slot slot;            // then this, except after the last piece
    };
    std::vector<Piece> pieces_;
};

}  // namespace dz::e2e
