// The frame reader against Beast: the same bytes from the server, cut into
// the same reads, go to the program's FrameReader (fed as the connection
// feeds it: a growing buffer from which every complete frame is taken) and to
// Beast's websocket::stream in the client's role, over an in-memory stream
// opened with a real handshake. Both must deliver the same messages (text or
// binary, same bytes) in the same order, and end the same way: both on a
// valid Close with the same code and reason, both failing the connection
// after the same message, or both still waiting when the bytes run out.
//
// Input: byte 0 = flags (bit 0: each text message's buffer is lent back to
// the reader, as the connection does), byte 1 = number of cuts n, then n
// bytes each giving the length of one read minus one, then the stream; what
// the cuts do not cover is the last read.
//
// Where the two differ on purpose (see `agree` below):
// - Beast checks a text message's UTF-8 as its bytes arrive and fails as
//   soon as they cannot begin valid text; the reader checks a whole message
//   once it is complete (one pass over memory, the fast path). So when Beast
//   fails on bad UTF-8, the reader, which has delivered the same messages,
//   may still be waiting for the message's end, or end otherwise on a frame
//   that comes later inside it (a Close, another fault).
// - The reader fails a frame whose first two bytes show a fault (reserved
//   bits, a mask) at once; Beast first waits for the whole header (extended
//   length, masking key). When the bytes run out inside that header, the
//   reader has failed and Beast is still waiting.
// - A header with several faults: Beast judges the opcode's rules before the
//   reserved bits, the mask and the length's form, the reader the other way
//   round, and a 64-bit length with its top bit set is "bad size" to the
//   reader and "too big" to Beast. Both fail, naming different faults; any
//   other failure must be described by the same text.
// - Beast checks that a text message does not end inside a character only
//   along with a fragment's bytes: a message whose last fragment is empty
//   gets through with its last character cut short. The reader fails it, as
//   RFC 6455 requires.
// The message limit is the same on both sides (Beast's read_message_max set
// to the reader's); Beast's answers to Pings and its reply to a Close go to
// the other end of the in-memory stream, which nobody reads: only what the
// program sees is compared.

#include "fuzz_support.hpp"

#include "streamerbot/connection/frame_reader.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dz;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

struct Message {
    bool text = false;
    std::string payload;
    bool operator==(const Message&) const = default;
};

// What one side made of the bytes.
struct Outcome {
    enum class End { ran_out, close, error };
    std::vector<Message> messages;
    End end = End::ran_out;
    std::uint16_t close_code = 0;
    std::string reason;  // of the Close
    std::string error;   // the failure's description
    // Reader only: the bytes from the start of the frame it failed on to the
    // end of the stream.
    std::string_view failed_frame;
};

std::string describe(websocket::error e) { return websocket::make_error_code(e).message(); }

Outcome read_with_frame_reader(const std::vector<std::string_view>& reads, std::string_view stream, bool lend) {
    Outcome out;
    FrameReader reader;
    std::string received;
    std::size_t taken = 0;  // stream bytes already removed from `received`
    for (std::string_view read : reads) {
        received.append(read);
        std::string_view rest = received;
        for (;;) {
            FrameEvent event = reader.next(rest);
            switch (event.kind) {
                case FrameEvent::Kind::need_more:
                    // The connection waits for this many bytes: never fewer than are there.
                    DZ_FUZZ_CHECK(event.wanted > rest.size());
                    break;
                case FrameEvent::Kind::text:
                    out.messages.push_back({true, event.payload});
                    if (lend) reader.lend(std::move(event.payload));
                    continue;
                case FrameEvent::Kind::binary:
                    out.messages.push_back({false, std::move(event.payload)});
                    continue;
                case FrameEvent::Kind::ping:
                    DZ_FUZZ_CHECK(event.payload.size() <= 125);
                    continue;
                case FrameEvent::Kind::pong:
                    continue;
                case FrameEvent::Kind::close:
                    out.end = Outcome::End::close;
                    out.close_code = event.close_code;
                    out.reason = std::move(event.payload);
                    return out;
                case FrameEvent::Kind::error:
                    out.end = Outcome::End::error;
                    out.error = std::move(event.payload);
                    out.failed_frame = stream.substr(taken + (received.size() - rest.size()));
                    return out;
            }
            break;
        }
        taken += received.size() - rest.size();
        received.erase(0, received.size() - rest.size());
    }
    return out;
}

Outcome read_with_beast(const std::vector<std::string_view>& reads) {
    Outcome out;
    asio::io_context io;
    beast::test::stream client_end(io), server_end(io);
    client_end.connect(server_end);
    websocket::stream<beast::test::stream> client(std::move(client_end));
    websocket::stream<beast::test::stream> server(std::move(server_end));
    client.read_message_max(FrameReader::MAX_MESSAGE);

    error_code accepted = websocket::error::closed, opened = websocket::error::closed;
    server.async_accept([&](error_code ec) { accepted = ec; });
    client.async_handshake("127.0.0.1", "/", [&](error_code ec) { opened = ec; });
    io.run();
    DZ_FUZZ_CHECK(!accepted && !opened);

    beast::flat_buffer buffer;
    bool over = false;
    auto on_read = [&](auto& self, error_code ec) -> void {
        if (ec) {
            over = true;
            if (ec == asio::error::eof) {
                out.end = Outcome::End::ran_out;
            } else if (ec == websocket::error::closed) {
                out.end = Outcome::End::close;
                out.close_code = client.reason().code;
                out.reason.assign(client.reason().reason.data(), client.reason().reason.size());
            } else {
                out.end = Outcome::End::error;
                out.error = ec.message();
            }
            return;
        }
        out.messages.push_back({client.got_text(), beast::buffers_to_string(buffer.data())});
        buffer.consume(buffer.size());
        client.async_read(buffer, [&self](error_code next, std::size_t) { self(self, next); });
    };
    client.async_read(buffer, [&](error_code ec, std::size_t) { on_read(on_read, ec); });

    for (std::string_view read : reads) {
        if (over) break;
        asio::write(server.next_layer(), asio::buffer(read.data(), read.size()));
        io.restart();
        io.poll();
    }
    if (!over) {
        server.next_layer().close();  // the end of the stream
        io.restart();
        io.run();
    }
    DZ_FUZZ_CHECK(over);
    return out;
}

bool is_header_fault(const std::string& error) {
    for (websocket::error e : {websocket::error::bad_reserved_bits, websocket::error::bad_masked_frame,
                               websocket::error::bad_opcode, websocket::error::bad_control_fragment,
                               websocket::error::bad_control_size, websocket::error::bad_continuation,
                               websocket::error::bad_data_frame, websocket::error::bad_size,
                               websocket::error::message_too_big})
        if (error == describe(e)) return true;
    return false;
}

// The bytes Beast reads before it judges a frame header: the first two, the
// extended length and the masking key.
std::size_t beast_header_size(std::string_view frame) {
    if (frame.size() < 2) return 2;
    const auto b1 = static_cast<std::uint8_t>(frame[1]);
    const std::size_t length_bytes = (b1 & 0x7F) == 126 ? 2 : (b1 & 0x7F) == 127 ? 8 : 0;
    return 2 + length_bytes + ((b1 & 0x80) ? 4 : 0);
}

// The one place the differences on purpose are allowed (see the top).
bool agree(const Outcome& reader, const Outcome& beast) {
    using End = Outcome::End;
    for (std::size_t i = 0; i < beast.messages.size(); ++i) {
        if (!beast.messages[i].text || is_valid_utf8(beast.messages[i].payload)) continue;
        // Beast let bad UTF-8 through (an empty last fragment): the reader fails there.
        return reader.messages.size() == i &&
               std::equal(reader.messages.begin(), reader.messages.end(), beast.messages.begin()) &&
               reader.end == End::error && reader.error == describe(websocket::error::bad_frame_payload);
    }
    if (reader.messages != beast.messages) return false;
    if (beast.end == End::error && beast.error == describe(websocket::error::bad_frame_payload))
        return true;  // UTF-8 judged as it arrives: the reader ends on that message, one way or another
    if (beast.end == End::ran_out && reader.end == End::error && is_header_fault(reader.error))
        return reader.failed_frame.size() < beast_header_size(reader.failed_frame);  // failed before Beast could
    if (reader.end != beast.end) return false;
    switch (reader.end) {
        case End::ran_out: return true;
        case End::close: return reader.close_code == beast.close_code && reader.reason == beast.reason;
        case End::error:
            return reader.error == beast.error || (is_header_fault(reader.error) && is_header_fault(beast.error));
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CutStream input;
    if (!fuzz::read_cut_stream(data, size, input)) return 0;
    const bool lend = input.flags & 1;
    const std::vector<std::string_view>& reads = input.reads;
    const std::string_view stream = input.stream;

    const Outcome reader = read_with_frame_reader(reads, stream, lend);
    const Outcome beast = read_with_beast(reads);
    if (!agree(reader, beast)) {
        auto end = [](const Outcome& o) {
            switch (o.end) {
                case Outcome::End::ran_out: return std::string("ran out");
                case Outcome::End::close: return "close " + std::to_string(o.close_code) + " " + o.reason;
                case Outcome::End::error: return "error: " + o.error;
            }
            return std::string();
        };
        std::fprintf(stderr, "reader: %zu messages, %s\nbeast:  %zu messages, %s\n", reader.messages.size(),
                     end(reader).c_str(), beast.messages.size(), end(beast).c_str());
        DZ_FUZZ_CHECK(agree(reader, beast));
    }
    return 0;
}
