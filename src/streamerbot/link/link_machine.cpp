/*
 * Turns what happens around the link (socket reports, messages from Touch Portal, the passing of
 * time) into effects, collected in order in effects_ until take_effects() hands them over. phase_
 * decides which reports count. While it is idle, advance() runs the lifecycle's steps until one
 * sets another phase; every report that ends a phase puts it back to idle and calls advance()
 * again. On a connection, input goes to the greeter first and to the message handlers once the
 * greeting is over. Many handlers can end the connection and destroy connection_, so code that
 * goes on after one checks talking() or finished() again.
 */
#include "streamerbot/link/link_machine.hpp"

#include "common/overloaded.hpp"
#include "common/queues/touch_portal_messages.hpp"
#include "mirroring/event_fields.hpp"
#include "mirroring/mirror_event.hpp"
#include "mirroring/platform_connections.hpp"
#include "mirroring/stream_status.hpp"
#include "common/text.hpp"
#include "streamerbot/protocol/websocket_only.hpp"
#include "touch_portal/actions.hpp"

#include <algorithm>
#include <utility>

namespace dz {
namespace {

// The endpoint is appended as it stands, so a slash between port and path has to be part of it.
std::string websocket_url(const PluginSettings& settings) {
    return "ws://" + settings.address + ":" + settings.websocket_port + settings.websocket_endpoint;
}

// An unknown group gives a shared empty list, which lets the function return a reference in both
// cases. The reference points into `groups` and must not outlive a change to it.
const std::vector<std::string>& actions_of(const ActionGroups& groups, std::string_view group) {
    static const std::vector<std::string> none;
    const auto found = groups.find(group);
    return found == groups.end() ? none : found->second;
}

}  // namespace

LinkMachine::LinkMachine(LinkTiming timing, PluginSettings settings, bool verbose)
    : timing_(std::move(timing)), verbose_(verbose), settings_(std::move(settings)) {
    // Read from the member, because the parameter has been moved from by now.
    globals_.bound = timing_.globals_timeout;
    globals_.verbose = verbose;
}

std::vector<LinkEffect> LinkMachine::take_effects() { return std::exchange(effects_, {}); }

// Adds the effects behind those already in `into`, keeping their order. An empty `into` is swapped
// instead, which moves no single effect and leaves its old buffer here for the next ones.
void LinkMachine::take_effects(std::vector<LinkEffect>& into) {
    if (into.empty()) {
        into.swap(effects_);
    } else {
        for (LinkEffect& effect : effects_) into.push_back(std::move(effect));
    }
    // After the loop the moved-from effects are still in the vector and would otherwise be handed
    // out again.
    effects_.clear();
}

// Effects without fields are made in place (std::in_place_type): a moved
// temporary of one makes the Windows cross compiler (GCC 12, -O2) warn that
// the variant's storage may be used uninitialized.

void LinkMachine::send(const json::value& request) { effects_.push_back(link_effect::SendText{to_compact(request)}); }

// --- The lifecycle --------------------------------------------------------

void LinkMachine::start(TimePoint now) { advance(now); }

// Carries out the lifecycle's steps until one waits for something.
void LinkMachine::advance(TimePoint now) {
    // Connecting, waiting and running a connection each leave idle and so end the loop. A
    // connection that ends inside begin_connection() calls advance() itself, and by the time it
    // returns here the phase is no longer idle either.
    while (phase_ == Phase::idle) {
        LinkAction action = lifecycle_.next();
        switch (action.kind) {
        case LinkAction::Kind::connect:
            // The attempt and the connection that follows work on this copy. Settings that arrive
            // meanwhile go to settings_ only and take effect here at the next attempt.
            working_ = settings_;
            phase_ = Phase::attempting;
            effects_.push_back(link_effect::Open{websocket_url(working_)});
            break;
        case LinkAction::Kind::publish_state:
            put(make_state_update(CONNECTION_STATE_ID, json::string(action.text)));
            break;
        case LinkAction::Kind::log:
            log(std::move(action.text));
            break;
        case LinkAction::Kind::log_inline:
            effects_.push_back(link_effect::LogInline{std::move(action.text)});
            break;
        case LinkAction::Kind::wait_step:
            phase_ = Phase::counting_down;
            // The step is timed from `now`; time() takes up the loop again once it has passed.
            lifecycle_.step_started(now, timing_.countdown_step);
            break;
        case LinkAction::Kind::run_connection:
            begin_connection(now);
            break;
        case LinkAction::Kind::drop_connection:
            break;  // closed when it ended
        }
    }
}

void LinkMachine::opened(TimePoint now) {
    // Only an attempt under way can open: a report that comes in another phase is dropped.
    if (phase_ != Phase::attempting) return;
    notices_.opened();
    lifecycle_.opened(working_.ignored_chat_users);
    // The lifecycle has queued its steps by now; advance() does nothing unless the phase is idle.
    phase_ = Phase::idle;
    advance(now);
}

void LinkMachine::open_failed(TimePoint now, std::string reason) {
    if (phase_ != Phase::attempting) return;
    // The notice is made first, since the next line moves `reason` away.
    if (auto notice = notices_.attempt_failed(working_, reason)) put(std::move(*notice));
    lifecycle_.open_failed(std::move(reason), working_.reconnect_delay_seconds);
    phase_ = Phase::idle;
    advance(now);
    // No new connection to wait for: the presses go as while disconnected.
    if (presses_.held()) presses_.release(now, route());
}

// --- One connection -------------------------------------------------------

void LinkMachine::begin_connection(TimePoint now) {
    // Set before the greeter starts, because its first step may already end the greeting and with
    // it the connection.
    phase_ = Phase::connected;
    connection_.emplace(timing_, verbose_, now);
    greeting_step(now, connection_->greeter().start(working_.password, now), std::nullopt);
}

// Carries out one answer of the greeter. `input` is what brought the step about, or empty when it
// came from the start or from the clock.
void LinkMachine::greeting_step(TimePoint now, Greeter::Step step, std::optional<LinkConnection::HeldItem> input) {
    if (!step.lines.empty()) effects_.push_back(link_effect::Log{std::move(step.lines)});
    if (step.send) effects_.push_back(link_effect::SendText{*step.send});
    // Holding comes before the check for the end: greeting_over() takes the held items at once, so
    // an input that ends the greeting and is to be held must be in the queue by then.
    if (step.hold && input) connection_->hold(std::move(*input));
    if (step.done) greeting_over(now);
}

// Ends the greeting either way: with a problem the connection ends, otherwise the opening requests
// go out, then the presses held back, then the input held during the greeting is handled.
void LinkMachine::greeting_over(TimePoint now) {
    const Greeter& greeter = connection_->greeter();
    if (const std::optional<Hello>& hello = greeter.hello()) {
        if (std::optional<TouchPortalMessage> update = version_state_update(*hello)) put(std::move(*update));
    }
    if (const std::optional<AuthenticationProblem>& problem = greeter.problem()) {
        // Copied so that nothing here depends on the greeter, which end_connection() destroys
        // along with connection_.
        const AuthenticationProblem copy = *problem;
        authentication_problem(copy);
        end_connection(now, false);
        return;
    }
    const std::vector<json::value> opening = connection_->greeted();
    for (std::size_t i = 0; i < opening.size(); ++i) {
        // With GLOBALS_BEFORE at 2 the order is subscription, actions, the globals' fetch,
        // broadcaster, code triggers.
        if (i == LinkConnection::GLOBALS_BEFORE) globals_step(globals_connection_opened(globals_, now));
        send(opening[i]);
    }
    if (presses_.held()) presses_.release(now, route());
    // What came during the greeting, first and in order.
    std::deque<LinkConnection::HeldItem> items = connection_->take_held();
    for (LinkConnection::HeldItem& item : items) {
        // A held item can end the connection, for example a close. The items after it belong to a
        // connection that is gone and are dropped; the loop itself is unaffected, as the queue was
        // moved out of connection_.
        if (!talking()) break;
        std::visit(Overloaded{
                       [&](LinkConnection::HeldText& t) { handle_text(now, t.text); },
                       [&](LinkConnection::HeldClose& c) { handle_close(now, c.code, c.reason); },
                       [&](LinkConnection::HeldFailure& f) { handle_failure(now, f.error); },
                   },
                   item);
    }
}

// The connection is over (its own line written): presses waiting for an
// answer are reported lost, and the lifecycle goes on.
void LinkMachine::end_connection(TimePoint now, bool restart) {
    effects_.emplace_back(std::in_place_type<link_effect::Close>);
    // The phase and connection_ are cleared before the presses are told, so that route() describes
    // the link without this connection.
    phase_ = Phase::idle;
    connection_.reset();
    presses_.connection_ended(now, restart, route());
    // The delay comes from the settings this connection was opened with, and has no effect on a
    // requested restart.
    lifecycle_.connection_ended(restart, working_.reconnect_delay_seconds);
    if (closing_) {
        // Reporting the presses lost may have ended the last of them. Once the link is finished,
        // advance() must not start another attempt; with presses still open, the reconnecting goes
        // on.
        check_finished();
        if (finished()) return;
    }
    advance(now);
}

void LinkMachine::text(TimePoint now, std::string_view text) {
    if (!connection_open()) return;
    // Comes before the greeting is looked at, so messages of the greeting count as signs of life
    // too.
    heard(now);
    if (greeting()) {
        // The text is copied, since a held message has to outlive the view passed in.
        greeting_step(now, connection_->greeter().text(text, now), LinkConnection::HeldText{std::string(text)});
        return;
    }
    handle_text(now, text);
}

void LinkMachine::heard(TimePoint now) {
    if (!connection_open()) return;
    connection_->heard(now);
}

void LinkMachine::closed(TimePoint now, std::uint16_t code, std::string_view reason) {
    if (greeting()) {
        // The greeter decides whether the close is held. If so, it is handled after the messages
        // that came before it, not ahead of them.
        greeting_step(now, connection_->greeter().ended(true, {}), LinkConnection::HeldClose{code, std::string(reason)});
        return;
    }
    if (talking()) handle_close(now, code, reason);
}

void LinkMachine::failed(TimePoint now, std::string_view error) {
    if (greeting()) {
        greeting_step(now, connection_->greeter().ended(false, error), LinkConnection::HeldFailure{std::string(error)});
        return;
    }
    if (talking()) handle_failure(now, error);
}

// During the greeting the greeter is asked first. If it does not count the failure as the end of
// the greeting, the connection ends with the same line as at other times.
void LinkMachine::send_failed(TimePoint now, std::string_view error) {
    if (!connection_open()) return;
    if (greeting()) {
        const Greeter::Step step = connection_->greeter().send_failed(error);
        if (step.done) {
            greeting_over(now);
            return;
        }
    }
    log("Failed to send to Streamer.Bot: " + std::string(error));
    end_connection(now, false);
}

void LinkMachine::handle_close(TimePoint now, std::uint16_t code, std::string_view reason) {
    log("WebSocket stream ended ⚠️");
    // Code 0 stands for no code and leaves only the first line. Code 1000 with the reason "bye"
    // gives "... with code 1000 (bye)".
    if (code != 0) {
        std::string line = "Streamer.Bot closed the connection with code " + std::to_string(code);
        if (!reason.empty()) line += " (" + std::string(reason) + ")";
        log(std::move(line));
    }
    end_connection(now, false);
}

void LinkMachine::handle_failure(TimePoint now, std::string_view error) {
    log("Error receiving message: " + std::string(error));
    end_connection(now, false);
}

// Writes the line and, if notices_ has one to give, the notice. It leaves the connection alone:
// callers that want it ended do so themselves, and a refused press does not.
void LinkMachine::authentication_problem(const AuthenticationProblem& problem) {
    log(authentication_problem_line(problem));
    if (auto notice = notices_.authentication_failed(problem, working_)) put(std::move(*notice));
}

void LinkMachine::globals_step(GlobalsStep step) {
    if (!step.lines.empty()) effects_.push_back(link_effect::Log{std::move(step.lines)});
    for (const json::value& request : step.requests) send(request);
    for (TouchPortalMessage& message : step.messages) put(std::move(message));
}

void LinkMachine::handle_text(TimePoint now, std::string_view text) {
    namespace is = from_streamerbot;
    // read_lines_ is a member that each message uses anew; it is copied into the effect rather
    // than moved, so that its buffer stays for the next message.
    read_lines_.clear();
    StreamerbotMessage message = read_streamerbot_text(
        text, message_memory_, ReadOptions{verbose_, &streamerbot_message_fields(), TextIs::utf8}, read_lines_);
    if (!read_lines_.empty()) effects_.push_back(link_effect::Log{read_lines_});
    std::visit(
        Overloaded{
            [](is::Nothing&) {},
            [&](is::Greeting& greeting) {
                if (std::optional<TouchPortalMessage> update = version_state_update(greeting.hello))
                    put(std::move(*update));
                // Without a password a challenge is no obstacle: Streamer.bot
                // then only asks for authentication on privileged requests, and
                // a request it refuses says so. With one, a challenge this late
                // found the greeting over.
                if (greeting.hello.authentication && !working_.password.empty()) {
                    authentication_problem(unanswered_authentication_demand(true));
                    // connection_ is gone after this, so nothing in this visit may use it any
                    // more.
                    end_connection(now, false);
                }
            },
            [&](is::AuthenticationRequired&) {
                authentication_problem(unanswered_authentication_demand(!working_.password.empty()));
                end_connection(now, false);
            },
            [&](is::PressAnswer& answer) { press_answer(now, answer); },
            [&](is::ActionList& list) { action_list(std::move(list)); },
            [&](is::SubscriptionRefused&) {
                // An older Streamer.bot that does not know some of the events
                // refuses the whole list: the events it has always had, then.
                if (connection_->fall_back_to_basic()) send(make_subscription_request(SubscriptionSet::basic));
            },
            [&](is::ActionsChanged&) {
                send(make_actions_request());
                send(make_code_triggers_request());
            },
            [&](is::CodeTriggers& triggers) {
                presses_.code_triggers(std::move(triggers.list));
                // The names are read back from presses_, because the list in the message was moved
                // there.
                put(make_choice_update(CODE_TRIGGER_LIST_ID, presses_.code_triggers().names));
            },
            [&](is::Broadcaster& answer) {
                std::vector<std::string> lines;
                std::vector<TouchPortalMessage> updates = platform_connection_updates(answer.answer, lines);
                if (!lines.empty()) effects_.push_back(link_effect::Log{std::move(lines)});
                for (TouchPortalMessage& update : updates) put(std::move(update));
            },
            [&](is::GlobalsChanged&) { globals_step(globals_changed(globals_, now)); },
            [&](is::GlobalsAnswer& answer) { globals_step(take_globals_answer(globals_, answer.answer, now)); },
            [&](is::PushedValues& pushed) {
                std::vector<std::string> lines;
                std::vector<TouchPortalMessage> updates = custom_values_.take(pushed.values, lines);
                if (!lines.empty()) effects_.push_back(link_effect::Log{std::move(lines)});
                for (TouchPortalMessage& update : updates) put(std::move(update));
                for (const auto& [action, value] : pushed.sliders) put(make_slider_value(action, value));
            },
            [&](is::StreamEvent& event) { stream_event(now, event.event); },
        },
        message);
}

// Serves both real events and sample moments, so a sample is mirrored, counted and able to start
// the ad timer just like the real thing.
void LinkMachine::stream_event(TimePoint now, const json::value& event) {
    UpdateBatch batch = mirror_event(event, working_.ignored_chat_users, verbose_);
    // The totals get the message list before the dump and the loop below, so whatever they change
    // in it is logged and sent as well.
    totals_.count(batch.tally, batch.messages);
    if (verbose_) batch.lines.push_back("response: " + to_indented(batch_json(batch)));
    if (!batch.lines.empty()) effects_.push_back(link_effect::Log{std::move(batch.lines)});
    for (TouchPortalMessage& update : batch.messages) {
        if (verbose_) log(to_indented(update));
        put(std::move(update));
    }
    // When the ad is over is the link's to say.
    if (string_or(path(event, {"event", "source"}), "") == "Twitch" &&
        string_or(path(event, {"event", "type"}), "") == "AdRun") {
        if (const std::optional<std::uint32_t> seconds = ad_run_seconds(event))
            ad_ends_ = now + *seconds * timing_.ad_second;
    }
}

void LinkMachine::sample_moment(TimePoint now, SampleMoment sample) {
    std::optional<json::value> event = samples_.next(sample.choice);
    // An unknown choice is logged and leaves the last trigger's state as it was.
    if (!event) {
        sample.lines.push_back("Unknown sample moment: " + sample.choice);
        effects_.push_back(link_effect::Log{std::move(sample.lines)});
        return;
    }
    sample.lines.push_back("Sample moment: " + sample.choice);
    effects_.push_back(link_effect::Log{std::move(sample.lines)});
    stream_event(now, *event);
    put(make_state_update(LAST_TRIGGER_STATE_ID, LAST_TRIGGER_OK));
}

void LinkMachine::reset_totals(ResetSessionTotals reset) {
    effects_.push_back(link_effect::Log{std::move(reset.lines)});
    std::vector<TouchPortalMessage> updates;
    totals_.reset(updates);
    for (TouchPortalMessage& update : updates) put(std::move(update));
    put(make_state_update(LAST_TRIGGER_STATE_ID, LAST_TRIGGER_OK));
}

// answered() runs for each answer, and the once-per-connection flag is used up only if it returns
// true. settled() comes last, as this answer may be the one that a restart or the link's end was
// waiting for.
void LinkMachine::press_answer(TimePoint now, const from_streamerbot::PressAnswer& answer) {
    // A press refused for want of authentication: the password line and
    // notice come once per connection, and the connection stays.
    if (presses_.answered(now, answer, route()) && connection_->first_authentication_demand()) {
        authentication_problem(unanswered_authentication_demand(!working_.password.empty()));
    }
    settled(now);
}

void LinkMachine::action_list(from_streamerbot::ActionList list) {
    // Streamer.bot answered a request: whatever authentication it wants, it has.
    notices_.authenticated();
    // Replaced before the lists below are built from it. A remembered button whose group no longer
    // exists gets an empty list from actions_of(), but stays remembered in case the group returns.
    action_groups_ = std::move(list.groups);
    put(make_choice_update(list.names));
    std::vector<std::string> group_names;
    group_names.reserve(action_groups_.size());
    for (const auto& [group, actions] : action_groups_) group_names.push_back(group);
    put(make_choice_update(GROUP_LIST_ID, group_names));
    // Every button whose group was picked shows that group's actions as they are now.
    for (const auto& [instance, button] : button_groups_)
        put(make_choice_update(GROUP_ACTIONS_ID, actions_of(action_groups_, button.group), instance));
}


// --- Time -----------------------------------------------------------------

void LinkMachine::time(TimePoint now) {
    // The ad timer runs whether Streamer.bot is there or not.
    if (ad_ends_ && now >= *ad_ends_) {
        // Cleared so that the end is reported once for each ad.
        ad_ends_.reset();
        put(ad_ended_update());
    }
    if (presses_.held()) {
        // Independent of the phase, since presses can be held while no connection is open. If this
        // ends the last press, check_finished() may finish the link, and the switch below then
        // does nothing.
        presses_.held_overdue(now, route());
        check_finished();
    }
    switch (phase_) {
    case Phase::counting_down:
        if (!lifecycle_.step_over(now)) return;
        phase_ = Phase::idle;
        advance(now);
        return;
    case Phase::connected:
        if (!connection_->greeting()) break;
        // Until the greeting is over only the greeter's own deadlines apply: no globals, press or
        // keep-alive check is made.
        greeting_step(now, connection_->greeter().time(now), std::nullopt);
        return;
    default:
        return;
    }
    if (globals_overdue(globals_, now)) globals_step(globals_timed_out(globals_, now));
    // Kept in a variable because settled() comes between. It may end the connection, and
    // connection_ can be used for the keep-alive only after talking() has been checked again.
    const bool overdue = presses_.answers_overdue(now, route());
    settled(now);
    if (!talking()) return;
    // An overdue press asks for a Ping at once instead of after the usual silence, unless one is
    // out already.
    switch (connection_->keep_alive(now, overdue)) {
    case LinkConnection::KeepAlive::lost:
        log("No answer from Streamer.Bot to the keep-alive Ping within " + duration_text(connection_->answer_bound()) +
            " ⚠️");
        end_connection(now, false);
        return;
    case LinkConnection::KeepAlive::ping:
        effects_.emplace_back(std::in_place_type<link_effect::SendPing>);
        return;
    case LinkConnection::KeepAlive::nothing:
        return;
    }
}

// Gives the earliest of the deadlines that time() would act on in the current phase, or nothing if
// there is none. A deadline added to time() needs its counterpart here, or it is noticed only when
// something else wakes the link.
std::optional<LinkMachine::TimePoint> LinkMachine::next_wake() const {
    std::optional<TimePoint> wake = ad_ends_;
    auto earliest = [&](std::optional<TimePoint> t) {
        if (t && (!wake || *t < *wake)) wake = t;
    };
    earliest(presses_.next_wake());
    switch (phase_) {
    case Phase::counting_down:
        earliest(lifecycle_.step_ends());
        break;
    case Phase::connected:
        earliest(connection_->next_wake());
        // time() looks at the globals only after the greeting, so their deadline counts only from
        // then on.
        if (!connection_->greeting() && globals_.fetching) earliest(globals_.deadline);
        break;
    default:
        break;
    }
    return wake;
}

// --- Touch Portal ---------------------------------------------------------

void LinkMachine::envelope(TimePoint now, Envelope envelope) {
    // Finish is the last word: whatever still arrives after it has no effect.
    if (finished()) return;
    std::visit(Overloaded{
                   [&](ActionPress& p) { presses_.press(now, std::move(p), route()); settled(now); },
                   [&](GroupChosen& g) { group_chosen(std::move(g)); },
                   [&](NewSettings& s) { new_settings(now, std::move(s)); },
                   [&](ReconnectNow& r) { reconnect_now(now, std::move(r)); },
                   [&](SampleMoment& m) { sample_moment(now, std::move(m)); },
                   [&](ResetSessionTotals& r) { reset_totals(std::move(r)); },
               },
               envelope);
}

void LinkMachine::envelopes_closed(TimePoint) {
    // Stays set, so that settled(), time() and end_connection() check again as the remaining
    // presses end.
    closing_ = true;
    check_finished();
}

// While a restart waits for answers, the first field is false and the second still true: the
// connection is open but about to be given up. Address and port come from settings_, the newest
// settings, not from the copy the connection runs on.
PressRoute LinkMachine::route() const {
    return PressRoute{talking() && !connection_->restart_pending(), talking(), settings_.address, settings_.http_port};
}

void LinkMachine::http_written(TimePoint now, std::uint64_t press) {
    presses_.http_written(now, press, route());
    settled(now);
}

void LinkMachine::http_ended(TimePoint now, std::uint64_t press, PressOutcome outcome) {
    presses_.http_ended(now, press, std::move(outcome), route());
    settled(now);
}

// Presses ended: the link may be over, or the restart may go on.
void LinkMachine::settled(TimePoint now) {
    check_finished();
    restart_when_answered(now);
}

void LinkMachine::group_chosen(GroupChosen chosen) {
    if (!chosen.lines.empty()) effects_.push_back(link_effect::Log{std::move(chosen.lines)});
    // The actions of the group picked, for that one button's action list; the
    // button is remembered so that its list follows the action list. Past
    // MAX_GROUP_BUTTONS, the button heard from longest ago is forgotten.
    if (!button_groups_.contains(chosen.instance) && button_groups_.size() >= MAX_GROUP_BUTTONS) {
        // A linear search for the lowest `heard`. A button known already never gets here, so
        // choosing again on it pushes no other out.
        auto oldest = button_groups_.begin();
        for (auto it = button_groups_.begin(); it != button_groups_.end(); ++it)
            if (it->second.heard < oldest->second.heard) oldest = it;
        button_groups_.erase(oldest);
    }
    // Uses chosen.group, so it has to come before the move below.
    put(make_choice_update(GROUP_ACTIONS_ID, actions_of(action_groups_, chosen.group), chosen.instance));
    ButtonGroup& button = button_groups_[chosen.instance];
    button.group = std::move(chosen.group);
    // A running count rather than a time: the seventh choice gets 7, and a lower number means
    // heard from longer ago.
    button.heard = ++buttons_heard_;
}

void LinkMachine::new_settings(TimePoint now, NewSettings settings) {
    std::vector<std::string> lines;
    if (verbose_) lines.push_back("Received message from Touch Portal: " + to_indented(json::object{{"type", "settings"}}));
    lines.emplace_back("New configuration received!");
    lines.emplace_back("Restarting Streamer.Bot client...");
    effects_.push_back(link_effect::Log{std::move(lines)});
    // Stored whatever the phase; the cases below only decide how soon an attempt takes them up.
    settings_ = std::move(settings.settings);
    switch (phase_) {
    case Phase::counting_down:
        // The countdown ends now, its line closed; the next attempt follows at once.
        lifecycle_.settings_changed();
        phase_ = Phase::idle;
        advance(now);
        return;
    case Phase::attempting:
        // Dropped, and made again with the new settings.
        effects_.emplace_back(std::in_place_type<link_effect::AbandonAttempt>);
        // The lifecycle is not told: it still waits for the outcome of its attempt and so answers
        // connect again, and advance() then copies the new settings.
        phase_ = Phase::idle;
        advance(now);
        return;
    case Phase::connected:
        // Presses sent on this connection are answered on it: the restart
        // waits for them (their bound at most), so that none is lost.
        if (talking() && presses_.unanswered() > 0) {
            connection_->restart_when_answered();
            // Presses are held back from here until the next connection has been greeted or its
            // attempt has failed. The last answer due brings the restart on through settled().
            presses_.hold();
            return;
        }
        // Also reached during the greeting. As a requested restart it reconnects without a
        // countdown.
        end_connection(now, true);
        return;
    default:
        return;
    }
}

// Only a countdown is cut short. In the other phases the request just adds a line saying why
// nothing is done.
void LinkMachine::reconnect_now(TimePoint now, ReconnectNow request) {
    std::vector<std::string> lines = std::move(request.lines);
    switch (phase_) {
    case Phase::counting_down:
        if (!lines.empty()) effects_.push_back(link_effect::Log{std::move(lines)});
        // As when new settings come: the countdown's line closed, an attempt at once.
        lifecycle_.settings_changed();
        phase_ = Phase::idle;
        advance(now);
        return;
    case Phase::attempting:
        lines.emplace_back("An attempt to connect to Streamer.Bot is under way already");
        break;
    default:
        // Also the answer during the greeting, as the phase is connected from begin_connection()
        // on.
        lines.emplace_back("Already connected to Streamer.Bot: nothing to do");
        break;
    }
    effects_.push_back(link_effect::Log{std::move(lines)});
}

void LinkMachine::restart_when_answered(TimePoint now) {
    // talking() is tested first, because connection_ may be empty otherwise.
    if (!talking() || !connection_->restart_pending() || presses_.unanswered() > 0 || finished()) return;
    end_connection(now, true);
}

// Touch Portal has gone: the link ends once every press it made is on its
// way and answered (or given up): a connection closed with answers unread
// would be reset, and the peer might lose the last requests.
void LinkMachine::check_finished() {
    // The test for finished() keeps Finish from being sent twice, as this is called after many
    // kinds of events.
    if (!closing_ || finished() || !presses_.all_ended()) return;
    phase_ = Phase::finished;
    effects_.emplace_back(std::in_place_type<link_effect::Finish>);
}

}  // namespace dz
