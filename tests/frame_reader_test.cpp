// Reading Streamer.bot's WebSocket frames from received bytes.

#include "streamerbot/connection/frame_reader.hpp"

#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

// An unmasked server frame.
std::string frame(unsigned char first, const std::string& payload) {
    std::string out(1, static_cast<char>(first));
    const std::size_t n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n < 65536) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    return out + payload;
}

// Every event read from `bytes` given in one piece, then byte by byte: the
// result must not depend on how the bytes arrive.
std::vector<std::string> read_all(const std::string& bytes) {
    std::vector<std::string> whole, trickled;
    auto describe = [](const FrameEvent& e) {
        switch (e.kind) {
            case FrameEvent::Kind::text: return "text:" + e.payload;
            case FrameEvent::Kind::binary: return "binary:" + e.payload;
            case FrameEvent::Kind::ping: return "ping:" + e.payload;
            case FrameEvent::Kind::pong: return std::string("pong");
            case FrameEvent::Kind::close: return "close:" + std::to_string(e.close_code) + ":" + e.payload;
            case FrameEvent::Kind::error: return "error:" + e.payload;
            case FrameEvent::Kind::need_more: break;
        }
        return std::string("?");
    };
    {
        FrameReader reader;
        std::string_view rest = bytes;
        for (;;) {
            FrameEvent e = reader.next(rest);
            if (e.kind == FrameEvent::Kind::need_more) break;
            whole.push_back(describe(e));
            if (e.kind == FrameEvent::Kind::error || e.kind == FrameEvent::Kind::close) break;
        }
    }
    {
        FrameReader reader;
        std::string received;
        bool over = false;
        for (std::size_t i = 0; i < bytes.size() && !over; ++i) {
            received += bytes[i];
            std::string_view rest = received;
            for (;;) {
                FrameEvent e = reader.next(rest);
                if (e.kind == FrameEvent::Kind::need_more) {
                    EXPECT_GT(e.wanted, rest.size());
                    break;
                }
                trickled.push_back(describe(e));
                if (e.kind == FrameEvent::Kind::error || e.kind == FrameEvent::Kind::close) {
                    over = true;
                    break;
                }
            }
            received.erase(0, received.size() - rest.size());
        }
    }
    EXPECT_EQ(whole, trickled) << "the events depend on how the bytes were cut";
    return whole;
}

TEST(FrameReader, MessagesAndControlFrames) {
    const std::string big(70000, 'x');
    const std::string mid(300, 'y');
    struct Case {
        std::string bytes;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {frame(0x81, R"({"a":1})") + frame(0x81, "✅"), {R"(text:{"a":1})", "text:✅"}},
        {frame(0x81, mid) + frame(0x81, big), {"text:" + mid, "text:" + big}},  // 16- and 64-bit lengths
        {frame(0x81, ""), {"text:"}},
        // A message in three fragments, with a Ping between them.
        {frame(0x01, "he") + frame(0x89, "p!") + frame(0x00, "ll") + frame(0x80, "o"), {"ping:p!", "text:hello"}},
        {frame(0x82, std::string("\xff\x00", 2)) + frame(0x8A, "") + frame(0x81, "after"),
         {std::string("binary:\xff\x00", 9), "pong", "text:after"}},
        {frame(0x02, "bi") + frame(0x80, "n"), {"binary:bin"}},
        {frame(0x88, "\x03\xe8") + frame(0x81, "never"), {"close:1000:"}},
        // A Close between the fragments of a message ends the connection.
        {frame(0x01, "unfinished") + frame(0x88, "\x03\xe9"), {"close:1001:"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.bytes), c.events);
}

TEST(FrameReader, ProtocolFaultsFailTheConnection) {
    struct Case {
        std::string bytes;
        std::string why;  // start of the error's description
    };
    const Case cases[] = {
        {frame(0xC1, "x"), "error:"},                        // a reserved bit
        {"\x81\x81" "abcd" "x", "error:"},                   // a masked server frame
        {frame(0x83, "x"), "error:"},                        // an unknown opcode
        {frame(0x80, "x"), "error:"},                        // a continuation with no message
        {frame(0x01, "a") + frame(0x81, "b"), "error:"},     // a new message inside a fragmented one
        {frame(0x09, "p"), "error:"},                        // a fragmented Ping
        {frame(0x89, std::string(126, 'p')), "error:"},      // a Ping over 125 bytes
        {frame(0x81, "\xC3\x28"), "error:"},                 // invalid UTF-8 in a text message
        {frame(0x01, "\xE2\x9C") + frame(0x80, ""), "error:"},  // a character cut short by the message's end
        {std::string("\x81\x7e\x00\x05hello", 9), "error:"},  // a length in the wrong form
    };
    for (const auto& c : cases) {
        const auto events = read_all(c.bytes);
        ASSERT_EQ(events.size(), 1u) << c.bytes;
        EXPECT_TRUE(events[0].starts_with(c.why)) << events[0];
        EXPECT_GT(events[0].size(), c.why.size()) << "the error says why";
    }
}

// A Close frame's body: nothing, or a two-byte status code and a UTF-8 reason.
// The codes are those a peer may send, as Beast accepts them; the failures
// say what Beast says for the same frame.
TEST(FrameReader, CloseFrameBodies) {
    auto code = [](unsigned value, const std::string& reason = "") {
        return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)} + reason;
    };
    auto beast_says = [](boost::beast::websocket::error e) {
        return "error:" + boost::beast::websocket::make_error_code(e).message();
    };
    using boost::beast::websocket::error;
    struct Case {
        std::string body;
        std::string event;
    };
    const Case cases[] = {
        {"", "close:0:"},  // no code: the reply carries none either
        {code(1000), "close:1000:"},
        {code(1000, "bye ✅"), "close:1000:bye ✅"},
        {code(1001, std::string(123, 'r')), "close:1001:" + std::string(123, 'r')},  // the largest body
        {code(1003), "close:1003:"},
        {code(1007), "close:1007:"},
        {code(1011), "close:1011:"},
        {code(1012), "close:1012:"},
        {code(1013), "close:1013:"},
        {code(3000), "close:3000:"},
        {code(4999), "close:4999:"},
        {code(5000), "close:5000:"},
        {code(65535), "close:65535:"},
        {"\x03", beast_says(error::bad_close_size)},  // a code cut short
        {code(0), beast_says(error::bad_close_code)},
        {code(999), beast_says(error::bad_close_code)},
        {code(1004), beast_says(error::bad_close_code)},
        {code(1005), beast_says(error::bad_close_code)},  // "no code" is never sent
        {code(1006), beast_says(error::bad_close_code)},  // "no Close" is never sent
        {code(1014), beast_says(error::bad_close_code)},
        {code(1015), beast_says(error::bad_close_code)},  // "TLS failed" is never sent
        {code(1016), beast_says(error::bad_close_code)},
        {code(2999), beast_says(error::bad_close_code)},
        {code(1005, "\xff"), beast_says(error::bad_close_code)},  // the code is judged first
        {code(1000, "\xC3\x28"), beast_says(error::bad_close_payload)},
        {code(1000, "ok\xE2\x9C"), beast_says(error::bad_close_payload)},  // a character cut short
        {code(1000, "\xED\xA0\x80"), beast_says(error::bad_close_payload)},  // a UTF-16 surrogate
    };
    for (const auto& c : cases) {
        const auto events = read_all(frame(0x88, c.body) + frame(0x81, "never read"));
        ASSERT_EQ(events.size(), 1u) << c.event;
        EXPECT_EQ(events[0], c.event);
    }
}

TEST(FrameReader, RefusesAMessageOverTheLimitBeforeItArrives) {
    FrameReader reader;
    std::string header = "\x81\x7f";
    const std::uint64_t n = FrameReader::MAX_MESSAGE + 1;
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((n >> shift) & 0xFF);
    std::string_view bytes = header;
    EXPECT_EQ(reader.next(bytes).kind, FrameEvent::Kind::error);
}

}  // namespace
}  // namespace dz
