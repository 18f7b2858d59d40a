/*
 * Runs a loopback WebSocket and HTTP server on one background thread and lets other threads steer
 * it and read what it saw. Work that touches sockets or clients is handed to the io_context
 * through run_here or a post, while the behaviour and the record sit behind a mutex and are
 * reached from the calling thread. Both ports are bound before the thread starts, and shutdown
 * closes everything on that thread before joining it. The free functions build the JSON tables
 * that go into the behaviour.
 */
#include "fake_streamerbot/fake_streamerbot_impl.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace dz::standin {

// Compares both names in lower case and returns the first match in arrival order, so a repeated
// header gives its first value. An absent header and one with an empty value look the same to the
// caller.
std::string HttpRecord::header(std::string_view name) const {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == wanted) return value;
    return {};
}

std::vector<std::string> FakeRecord::texts_of(int connection) const {
    std::vector<std::string> out;
    for (const auto& t : texts)
        if (t.connection == connection) out.push_back(t.text);
    return out;
}

json::array make_actions(const std::vector<std::string>& names) {
    json::array actions;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string number = std::to_string(i + 1);
        // Pads the 1-based position to twelve digits: the first name ends in 000000000001, the
        // tenth in 000000000010. The min keeps the unsigned subtraction from wrapping. Ids depend
        // on position alone, so equal names in one list still get different ids.
        const std::string id = "00000000-0000-4000-8000-" + std::string(12 - std::min<std::size_t>(12, number.size()), '0') + number;
        actions.push_back(json::object{{"enabled", true},
                                       {"group", "None"},
                                       {"id", id},
                                       {"name", names[i]},
                                       {"subaction_count", 1},
                                       {"trigger_count", 0}});
    }
    return actions;
}

std::string code_trigger_event_name(std::string_view name) {
    std::string event_name;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The 0x80 test keeps the result independent of the locale: bytes of a UTF-8 letter count
        // as separators, so "Café" becomes "caf". A separator adds '_' only after a letter or
        // digit, and the loop below strips a trailing one: " Go!! Now?" gives "go_now".
        if (std::isalnum(byte) && byte < 0x80)
            event_name += static_cast<char>(std::tolower(byte));
        else if (!event_name.empty() && event_name.back() != '_')
            event_name += '_';
    }
    while (!event_name.empty() && event_name.back() == '_') event_name.pop_back();
    return event_name.empty() ? "trigger" : event_name;
}

json::array make_code_triggers(const std::vector<std::string>& names) {
    json::array triggers;
    std::map<std::string, int> taken;  // event name -> how many triggers have it
    for (const std::string& name : names) {
        std::string event_name = code_trigger_event_name(name);
        // The post-increment yields how many earlier names had this event name: "Raid", "raid!"
        // and "RAID" become raid, raid_2 and raid_3.
        if (const int before = taken[event_name]++; before > 0) {
            event_name += '_';
            event_name += std::to_string(before + 1);
        }
        triggers.push_back(json::object{{"category", "Stand-in"}, {"eventName", event_name}, {"name", name}});
    }
    return triggers;
}

// On success `error` is left untouched, so pass it in empty; that is how a caller tells a file
// with an empty list from a failure.
json::array load_actions(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file;
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    ParsedJson parsed = parse_json(text.str());
    if (!parsed.ok()) {
        error = file + ": " + parsed.error;
        return {};
    }
    const json::value& list = parsed.value.is_object() ? member(parsed.value, "actions") : parsed.value;
    if (!list.is_array()) {
        error = file + ": expected an array of actions or names, or a GetActions answer";
        return {};
    }
    json::array actions;
    std::vector<std::string> names;
    // Strings are collected and turned into actions after the loop, so they end up behind the
    // ready-made objects: ["A", {...}, "B"] gives the object, then A and B with ids 1 and 2.
    for (const json::value& entry : list.get_array()) {
        if (entry.is_string())
            names.emplace_back(entry.get_string());
        else
            actions.push_back(entry);
    }
    if (!names.empty()) {
        json::array named = make_actions(names);
        for (auto& a : named) actions.push_back(std::move(a));
    }
    return actions;
}

FakeStreamerbot::Impl::Impl(Options options)
    : behaviour(std::move(options.behaviour)), report(std::move(options.report)) {
    // The work guard keeps ioc.run() from returning whenever no handler happens to be pending.
    work.emplace(ioc.get_executor());
    const auto loopback = asio::ip::make_address("127.0.0.1");
    ws_acceptor = std::make_shared<tcp::acceptor>(ioc, tcp::endpoint(loopback, options.ws_port));
    // With port 0 the system picks the port, so the real number is read back here;
    // listen_websocket needs it to return to the same port. A failed bind throws before any thread
    // exists.
    ws_port = ws_acceptor->local_endpoint().port();
    http_acceptor = std::make_shared<tcp::acceptor>(ioc, tcp::endpoint(loopback, options.http_port));
    http_port = http_acceptor->local_endpoint().port();
    spawn_websocket_server(*this, ws_acceptor);
    spawn_http_server(*this, http_acceptor);
    // The promise is fulfilled once run() has returned, which gives the destructor something it
    // can wait for with a time limit; join() has none.
    std::promise<void> done;
    ran_out = done.get_future();
    thread = std::thread([this, done = std::move(done)]() mutable {
        ioc.run();
        done.set_value();
    });
}

FakeStreamerbot::Impl::~Impl() {
    // Close everything so that every coroutine ends by itself, then let the
    // io_context run out of work; stop it only if something still hangs.
    run_here([this] {
        close_websocket();
        error_code ignored;
        http_acceptor->close(ignored);
        for (auto& socket : http_sockets) socket->close(ignored);
        for (auto& socket : unanswered_http) socket->close(ignored);
        for (auto& socket : faulty_http) socket->close(ignored);
        for (auto& client : clients) {
            client->outgoing.cancel();
            client->outgoing.close();
            client->room.cancel();
        }
    });
    // Released only after the closing above is done; while the guard lives, run() cannot return
    // and the wait below would always time out.
    work.reset();
    if (ran_out.wait_for(std::chrono::seconds(5)) != std::future_status::ready) ioc.stop();
    thread.join();
    // Cleared only after the join, when the server thread can no longer use them, and here rather
    // than later because sockets and acceptors must be destroyed before their io_context.
    clients.clear();
    http_sockets.clear();
    unanswered_http.clear();
    faulty_http.clear();
    ws_acceptor.reset();
    http_acceptor.reset();
}

void FakeStreamerbot::Impl::listen_websocket() {
    // Starting a server that is already listening does nothing, so a repeated start does not try
    // to bind the port twice.
    if (ws_acceptor && ws_acceptor->is_open()) return;
    ws_acceptor = std::make_shared<tcp::acceptor>(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), ws_port));
    spawn_websocket_server(*this, ws_acceptor);
}

void FakeStreamerbot::Impl::close_websocket() {
    error_code ignored;
    if (ws_acceptor) ws_acceptor->close(ignored);
    for (auto& client : clients) beast::get_lowest_layer(client->ws).close(ignored);
}

FakeStreamerbot::FakeStreamerbot(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FakeStreamerbot::~FakeStreamerbot() = default;

std::uint16_t FakeStreamerbot::ws_port() const { return impl_->ws_port; }
std::uint16_t FakeStreamerbot::http_port() const { return impl_->http_port; }

void FakeStreamerbot::stop_websocket() {
    impl_->run_here([this] { impl_->close_websocket(); });
}

void FakeStreamerbot::start_websocket() {
    impl_->run_here([this] { impl_->listen_websocket(); });
}

void FakeStreamerbot::send_text(std::string text) {
    // The lambda borrows `text` by reference, which holds only because run_here returns after the
    // lambda has run. Each client gets its own copy.
    impl_->run_here([&] {
        for (auto& client : impl_->clients) enqueue(*client, Outgoing{false, text});
    });
}

void FakeStreamerbot::send_texts_waiting(std::vector<std::string> texts) {
    std::promise<void> queued;
    std::future<void> all_queued = queued.get_future();
    // Posted instead of run through run_here, because the sends may have to wait for a slow client
    // while the server thread keeps working. The caller blocks on the future, so this must not be
    // called from the server thread, for instance inside `report`: it would wait for itself.
    asio::post(impl_->ioc, [this, &queued, texts = std::move(texts)]() mutable {
        spawn_waiting_sends(*impl_, std::move(texts), [&queued] { queued.set_value(); });
    });
    all_queued.wait();
}

void FakeStreamerbot::send_binary(std::string bytes) {
    impl_->run_here([&] {
        for (auto& client : impl_->clients) enqueue(*client, Outgoing{false, bytes, true});
    });
}

namespace {

// {"data":{"name":...[,"value":...]},"event":{"source":"Misc","type":...},"timeStamp":...}
std::string global_event(std::string_view type, const std::string& name, const json::value* value) {
    json::object data{{"name", name}};
    // A null pointer leaves "value" out altogether, as for a deletion; a global set to JSON null
    // still carries "value":null.
    if (value) data["value"] = *value;
    json::object event{{"source", "Misc"}, {"type", json::string_view(type.data(), type.size())}};
    return to_compact(json::object{
        {"data", std::move(data)}, {"event", std::move(event)}, {"timeStamp", "2026-03-14T20:15:00.1234567-05:00"}});
}

}  // namespace

void FakeStreamerbot::set_global(const std::string& name, json::value value, bool persisted) {
    bool added = false;
    {
        // The lock ends with this block, before send_text: that call waits for the server thread,
        // which would deadlock if it needed the same mutex.
        std::lock_guard lock(impl_->mutex);
        json::object& table = persisted ? impl_->behaviour.persisted_globals : impl_->behaviour.temporary_globals;
        // Must come before the assignment, since table[name] inserts a missing name. The value is
        // copied into the table because the event below still needs it.
        added = !table.contains(name);
        table[name] = value;
    }
    send_text(global_event(added ? "GlobalVariableCreated" : "GlobalVariableUpdated", name, &value));
}

bool FakeStreamerbot::delete_global(const std::string& name, bool persisted) {
    {
        std::lock_guard lock(impl_->mutex);
        json::object& table = persisted ? impl_->behaviour.persisted_globals : impl_->behaviour.temporary_globals;
        if (!table.erase(name)) return false;
    }
    send_text(global_event("GlobalVariableDeleted", name, nullptr));
    return true;
}

void FakeStreamerbot::close_clients() {
    impl_->run_here([this] {
        for (auto& client : impl_->clients) enqueue(*client, Outgoing{true, {}});
    });
}

void FakeStreamerbot::drop_clients() {
    impl_->run_here([this] {
        error_code ignored;
        // Closes the sockets directly instead of queueing a close as close_clients does, so frames
        // still queued are not waited for.
        for (auto& client : impl_->clients) beast::get_lowest_layer(client->ws).close(ignored);
    });
}

void FakeStreamerbot::answer_held_http() {
    impl_->run_here([this] { answer_held_requests(*impl_); });
}

// Replaces the whole behaviour, both tables of globals included, and announces nothing to the
// clients.
void FakeStreamerbot::set_behaviour(FakeBehaviour behaviour) {
    std::lock_guard lock(impl_->mutex);
    impl_->behaviour = std::move(behaviour);
}

FakeBehaviour FakeStreamerbot::behaviour() const { return impl_->current_behaviour(); }

FakeRecord FakeStreamerbot::record() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record;
}

bool FakeStreamerbot::wait_until(const std::function<bool(const FakeRecord&)>& done,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // `done` is tested before the first wait, so a condition that already holds returns at once.
    // It runs with the mutex held and must not call record(), which takes the same mutex.
    return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->record); });
}

}  // namespace dz::standin
