#include "touch_portal/touch_portal_writer.hpp"

#include "common/log.hpp"
#include "touch_portal/outbound.hpp"
#include "touch_portal/sent_values.hpp"
#include "touch_portal/sliders.hpp"
#include "common/queues/touch_portal_messages.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace dz {
namespace {

using namespace asio::experimental::awaitable_operators;

// One message taken from the outbox: its kind, and whether its line is in this write.
struct Taken {
    OutboundKind kind;
    bool written;
};

// The id a repeat is judged by: state updates and the action list are
// remembered by their id; a message without a text id is always written.
const json::string* id_of(const json::value& message) { return member(message, "id").if_string(); }

std::string_view view(const json::string& s) { return {s.data(), s.size()}; }

// Appends the connectorUpdate lines to `wire`; returns how many.
std::size_t write_slider_updates(const std::vector<json::value>& updates, std::string& wire, bool verbose) {
    for (const json::value& update : updates) {
        const std::size_t start = wire.size();
        append_compact(wire, update);
        if (verbose) log("Stramer.Bot: " + wire.substr(start));
        wire.push_back('\n');
    }
    return updates.size();
}

// Appends to `wire` the connectorUpdate lines that move the sliders bound to
// a sliderValue's action to its value now; returns how many.
std::size_t move_sliders(SliderTable& sliders, const json::value& message, std::string& wire, bool verbose) {
    const json::value& value = member(message, "value");
    if (!value.is_int64() || value.get_int64() < 0 || value.get_int64() > 100) return 0;
    return write_slider_updates(sliders.move_to(string_or(member(message, "action"), ""),
                                                static_cast<int>(value.get_int64()), std::chrono::steady_clock::now()),
                                wire, verbose);
}

// The action list once more, for the slider's choice of action: Touch
// Portal names a choice list by the data field it fills. Unchanged, not sent.
void write_slider_action_list(SentValues& sent, const json::value& action_list, std::string& wire) {
    json::value copy = action_list;
    copy.as_object()["id"] = json::string_view(SLIDER_ACTION_ID.data(), SLIDER_ACTION_ID.size());
    const std::size_t start = wire.size();
    append_compact(wire, copy);
    if (sent.repeats(SentValues::Kind::choice_list, SLIDER_ACTION_ID, std::string_view(wire).substr(start))) {
        wire.resize(start);
        return;
    }
    wire.push_back('\n');
}

}  // namespace

asio::awaitable<void> run_touch_portal_writer(asio::ip::tcp::socket& socket, TouchPortalOutbox outbox, bool verbose,
                                              SliderTable& sliders) {
    std::deque<json::value> batch;
    std::vector<Taken> taken;
    std::string wire;
    // What this connection has been told; a new connection starts with nothing.
    SentValues sent;
    // Writes are tried at once, which needs a socket that never blocks;
    // should it not switch, every write waits for its completion instead.
    error_code mode_error;
    socket.non_blocking(true, mode_error);
    const bool write_at_once = !mode_error;
    bool gone = false;  // the connection is broken: what comes is dropped until the link ends
    // Wakes the writer when a slider's waiting value is due (SliderTable::next_due).
    asio::steady_timer slider_timer(socket.get_executor());
    for (;;) {
        wire.clear();
        taken.clear();
        std::size_t lines = 0;
        if (const std::optional<SliderTable::TimePoint> due = sliders.next_due()) {
            slider_timer.expires_at(*due);
            const std::variant<bool, std::tuple<error_code>> woken = co_await (
                outbox->wait_for_messages() || slider_timer.async_wait(asio::as_tuple(asio::use_awaitable)));
            if (woken.index() == 0 && !std::get<0>(woken)) co_return;  // nothing more can arrive
            // The waiting values go first: every message in the outbox came after them.
            const std::size_t moved = write_slider_updates(sliders.due(std::chrono::steady_clock::now()), wire, verbose);
            if (moved > 0) taken.push_back({OutboundKind::slider_value, true});
            lines += moved;
            if (woken.index() == 0) outbox->take_all(batch);
        } else {
            if (!co_await outbox->wait_for_messages()) co_return;  // nothing more can arrive
            // Every message waiting goes out in one write: one system call (and
            // one segment) for the lines of a whole burst of events.
            outbox->take_all(batch);
        }
        for (const json::value& message : batch) {
            const OutboundKind kind = classify_outbound(message);
            if (kind == OutboundKind::other_list || kind == OutboundKind::unknown) {
                if (verbose) log("Stramer.Bot: " + to_compact(message));
                if (kind == OutboundKind::unknown) log("Stramer.Bot: " + to_compact(message));
                taken.push_back({kind, false});
                continue;
            }
            if (kind == OutboundKind::slider_value) {
                if (verbose) log("Stramer.Bot: " + to_compact(message));
                const std::size_t moved = move_sliders(sliders, message, wire, verbose);
                taken.push_back({kind, moved > 0});
                lines += moved;
                continue;
            }
            // The line is serialised once, into the write itself; a repeat is
            // taken back out.
            const std::size_t start = wire.size();
            append_compact(wire, message);
            const std::string_view line = std::string_view(wire).substr(start);
            if (verbose) log("Stramer.Bot: " + std::string(line));
            bool write = true;
            if (const json::string* id = id_of(message)) {
                switch (kind) {
                    case OutboundKind::state_update:
                        write = !sent.repeats(SentValues::Kind::state, view(*id), line);
                        break;
                    case OutboundKind::action_list:
                        write = !sent.repeats(SentValues::Kind::choice_list, view(*id), line);
                        break;
                    case OutboundKind::group_list:
                        // A list for one button (with its instance) is asked for: always sent.
                        if (member(message, "instanceId").is_null())
                            write = !sent.repeats(SentValues::Kind::choice_list, view(*id), line);
                        break;
                    case OutboundKind::create_state:
                    case OutboundKind::remove_state:
                        sent.forget(SentValues::Kind::state, view(*id));
                        break;
                    default:
                        break;
                }
            }
            taken.push_back({kind, write});
            if (!write) {
                wire.resize(start);
                continue;
            }
            wire.push_back('\n');
            ++lines;
            // The slider's action is picked from the same list, under its own id.
            if (kind == OutboundKind::action_list) write_slider_action_list(sent, message, wire);
        }
        error_code ec;
        if (lines > 0 && !gone) {
            // Most writes are taken by the socket at once: written here, with
            // no turn of the event loop for a completion. What it cannot take
            // now is written when it has room (the socket never blocks).
            std::size_t done = write_at_once ? socket.write_some(asio::buffer(wire), ec) : 0;
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                ec = {};
                done = 0;
            }
            if (!ec && done < wire.size()) {
                auto [write_ec, written] = co_await asio::async_write(
                    socket, asio::buffer(wire.data() + done, wire.size() - done), asio::as_tuple(asio::use_awaitable));
                ec = write_ec;
                // Cancelled: the link is ending, and says why itself.
                if (ec == asio::error::operation_aborted) co_return;
            }
            // Whatever part of the write arrived is unknown: send everything again.
            if (ec) {
                sent.forget_all();
                sliders.forget_shown();
            }
            // Touch Portal has gone: the reader says so when it meets the
            // end; nothing more is written, nor a line per message lost.
            if (ec == asio::error::broken_pipe || ec == asio::error::connection_reset ||
                ec == asio::error::not_connected || ec == asio::error::shut_down || ec == asio::error::eof)
                gone = true;
        }
        if (gone) {
            batch.clear();
            continue;
        }
        for (const Taken& t : taken) {
            if (!t.written) continue;
            if (t.kind == OutboundKind::action_list) {
                if (ec)
                    log("Failed to update action list: " + ec.message());
                else
                    log("Updated action list ✅");
            } else if (ec && (t.kind == OutboundKind::state_update || t.kind == OutboundKind::create_state ||
                              t.kind == OutboundKind::remove_state)) {
                log("Failed to update state: " + ec.message());
            } else if (ec && t.kind == OutboundKind::trigger_event) {
                log("Failed to fire event: " + ec.message());
            } else if (ec && t.kind == OutboundKind::slider_value) {
                log("Failed to move slider: " + ec.message());
            }
        }
        batch.clear();
        // A long burst must not keep a large buffer for the rest of the run.
        if (wire.capacity() > 256 * 1024) std::string().swap(wire);
    }
}

}  // namespace dz
