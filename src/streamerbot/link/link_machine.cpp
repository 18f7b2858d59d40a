#include "streamerbot/link/link_machine.hpp"

#include "common/queues/touch_portal_messages.hpp"
#include "common/text.hpp"
#include "streamerbot/protocol/websocket_only.hpp"
#include "touch_portal/actions.hpp"

#include <algorithm>
#include <utility>

namespace dz {
namespace {

std::string websocket_url(const PluginSettings& settings) {
    return "ws://" + settings.address + ":" + settings.websocket_port + settings.websocket_endpoint;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const std::vector<std::string>& actions_of(const ActionGroups& groups, std::string_view group) {
    static const std::vector<std::string> none;
    const auto found = groups.find(group);
    return found == groups.end() ? none : found->second;
}

}  // namespace

LinkMachine::LinkMachine(LinkTiming timing, PluginSettings settings, bool verbose)
    : timing_(std::move(timing)), verbose_(verbose), settings_(std::move(settings)), presses_(timing_.press_answer) {
    globals_.bound = timing_.globals_timeout;
    globals_.verbose = verbose;
}

std::vector<LinkEffect> LinkMachine::take_effects() { return std::exchange(effects_, {}); }

void LinkMachine::take_effects(std::vector<LinkEffect>& into) {
    if (into.empty()) {
        into.swap(effects_);
    } else {
        for (LinkEffect& effect : effects_) into.push_back(std::move(effect));
    }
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
    while (phase_ == Phase::idle) {
        LinkAction action = lifecycle_.next();
        switch (action.kind) {
        case LinkAction::Kind::connect:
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
            countdown_until_ = now + timing_.countdown_step;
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
    if (phase_ != Phase::attempting) return;
    notices_.opened();
    lifecycle_.opened(working_.ignored_chat_users);
    phase_ = Phase::idle;
    advance(now);
}

void LinkMachine::open_failed(TimePoint now, std::string reason) {
    if (phase_ != Phase::attempting) return;
    if (auto notice = notices_.attempt_failed(working_, reason)) put(std::move(*notice));
    lifecycle_.open_failed(std::move(reason), working_.reconnect_delay_seconds);
    phase_ = Phase::idle;
    advance(now);
    if (std::exchange(restarting_, false)) {
        // No new connection to wait for: the presses go as while disconnected.
        release_waiting_presses(now);
        release_sliders(now);
    }
}

// --- One connection -------------------------------------------------------

void LinkMachine::begin_connection(TimePoint now) {
    phase_ = Phase::greeting;
    held_.clear();
    last_heard_ = now;
    ping_answer_by_.reset();
    greeter_.emplace(Greeter::Timeouts{timing_.hello_timeout, timing_.authentication_timeout}, verbose_);
    greeting_step(now, greeter_->start(working_.password, now), std::nullopt);
}

void LinkMachine::greeting_step(TimePoint now, const Greeter::Step& step, std::optional<HeldItem> input) {
    if (step.send) effects_.push_back(link_effect::SendText{*step.send});
    if (step.hold && input) held_.push_back(std::move(*input));
    if (step.done) greeting_over(now);
}

void LinkMachine::greeting_over(TimePoint now) {
    if (const std::optional<Hello>& hello = greeter_->hello()) {
        if (std::optional<json::value> update = version_state_update(*hello)) put(std::move(*update));
    }
    if (const std::optional<AuthenticationProblem>& problem = greeter_->problem()) {
        const AuthenticationProblem copy = *problem;
        authentication_problem(copy);
        end_connection(now, false);
        return;
    }
    phase_ = Phase::talking;
    send(make_subscription_request());
    send(make_actions_request());
    globals_step(globals_connection_opened(globals_, now));
    basic_subscription_ = false;
    send(make_broadcaster_request());
    send(make_code_triggers_request());
    authentication_demanded_ = false;
    if (std::exchange(restarting_, false)) release_waiting_presses(now);
    // What came during the greeting, first and in order.
    std::deque<HeldItem> held = std::exchange(held_, {});
    for (HeldItem& item : held) {
        if (phase_ != Phase::talking) break;
        std::visit(Overloaded{
                       [&](HeldText& t) { handle_text(now, t.text); },
                       [&](HeldClose& c) { handle_close(now, c.code, c.reason); },
                       [&](HeldFailure& f) { handle_failure(now, f.error); },
                   },
                   item);
    }
}

// The connection is over (its own line written): presses waiting for an
// answer are reported lost, and the lifecycle goes on.
void LinkMachine::end_connection(TimePoint now, bool restart) {
    effects_.emplace_back(std::in_place_type<link_effect::Close>);
    restart_pending_ = false;
    restarting_ = restart;
    phase_ = Phase::idle;
    greeter_.reset();
    held_.clear();
    ping_answer_by_.reset();
    // Presses are not sent again: each is reported failed, once.
    for (const PressOutcome& lost : presses_.connection_ended()) press_ended(lost);
    lifecycle_.connection_ended(restart, working_.reconnect_delay_seconds);
    // Presses held back behind earlier ones keep their order over HTTP.
    release_waiting_presses(now);
    release_sliders(now);
    if (closing_) {
        check_finished();
        if (finished()) return;
    }
    advance(now);
}

void LinkMachine::text(TimePoint now, std::string_view text) {
    if (!connection_open()) return;
    heard(now);
    if (phase_ == Phase::greeting) {
        greeting_step(now, greeter_->text(text, now), HeldText{std::string(text)});
        return;
    }
    handle_text(now, text);
}

void LinkMachine::heard(TimePoint now) {
    if (!connection_open()) return;
    last_heard_ = now;
    ping_answer_by_.reset();
}

void LinkMachine::closed(TimePoint now, std::uint16_t code, std::string_view reason) {
    if (phase_ == Phase::greeting) {
        greeting_step(now, greeter_->ended(true, {}), HeldClose{code, std::string(reason)});
        return;
    }
    if (phase_ == Phase::talking) handle_close(now, code, reason);
}

void LinkMachine::failed(TimePoint now, std::string_view error) {
    if (phase_ == Phase::greeting) {
        greeting_step(now, greeter_->ended(false, error), HeldFailure{std::string(error)});
        return;
    }
    if (phase_ == Phase::talking) handle_failure(now, error);
}

void LinkMachine::send_failed(TimePoint now, std::string_view error) {
    if (!connection_open()) return;
    if (phase_ == Phase::greeting) {
        const Greeter::Step step = greeter_->send_failed(error);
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

void LinkMachine::authentication_problem(const AuthenticationProblem& problem) {
    log(authentication_problem_line(problem));
    if (auto notice = notices_.authentication_failed(problem, working_)) put(std::move(*notice));
}

void LinkMachine::globals_step(GlobalsStep step) {
    for (const json::value& request : step.requests) send(request);
    for (json::value& message : step.messages) put(std::move(message));
}

void LinkMachine::handle_text(TimePoint now, std::string_view text) {
    namespace is = from_streamerbot;
    StreamerbotMessage message = read_streamerbot_text(text, verbose_, working_.ignored_chat_users, TextIs::utf8);
    std::visit(
        Overloaded{
            [](is::Nothing&) {},
            [&](is::Greeting& greeting) {
                if (std::optional<json::value> update = version_state_update(greeting.hello)) put(std::move(*update));
                // Without a password a challenge is no obstacle: Streamer.bot
                // then only asks for authentication on privileged requests, and
                // a request it refuses says so. With one, a challenge this late
                // found the greeting over.
                if (greeting.hello.authentication && !working_.password.empty()) {
                    authentication_problem(unanswered_authentication_demand(true));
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
                if (basic_subscription_) return;
                basic_subscription_ = true;
                send(make_subscription_request(SubscriptionSet::basic));
            },
            [&](is::ActionsChanged&) {
                send(make_actions_request());
                send(make_code_triggers_request());
            },
            [&](is::CodeTriggers& triggers) {
                code_triggers_ = std::move(triggers.list);
                put(make_choice_update(CODE_TRIGGER_LIST_ID, code_triggers_.names));
            },
            [&](is::Broadcaster& answer) {
                for (json::value& update : answer.updates) put(std::move(update));
            },
            [&](is::GlobalsChanged&) { globals_step(globals_changed(globals_, now)); },
            [&](is::GlobalsAnswer& answer) { globals_step(take_globals_answer(globals_, answer.answer, now)); },
            [&](is::PushedValues& pushed) {
                for (json::value& update : custom_values_.take(pushed.values)) put(std::move(update));
                for (const auto& [action, value] : pushed.sliders) put(make_slider_value(action, value));
            },
            [&](is::StreamEvent& event) {
                for (json::value& update : event.updates) {
                    if (verbose_) log(to_indented(update));
                    put(std::move(update));
                }
                if (event.ad_seconds) ad_ends_ = now + *event.ad_seconds * timing_.ad_second;
            },
        },
        message);
}

void LinkMachine::press_answer(TimePoint now, const from_streamerbot::PressAnswer& answer) {
    const bool authentication_required = !answer.ok && answer.error == "Authentication required";
    const PressKind* kind = presses_.kind_waiting(answer.id);
    std::optional<PressOutcome> outcome = presses_.answered(answer.id, answer.ok, answer.error);
    if (!outcome) {
        if (presses_.answered_before(answer.id))
            log("Streamer.Bot answered \"" + answer.id + "\" again");
        else
            log("Streamer.Bot answered \"" + answer.id + "\" after the press was given up on");
        return;
    }
    if (authentication_required && kind) {
        // Streamer.bot asks for authentication on some requests (chat
        // messages always) even when it lets everything else through: the
        // press fails, the connection stays, and the password line and notice
        // come once per connection. The press's kind says what it means for it.
        outcome->reason = std::string(kind->authentication_reason);
        press_ended(*outcome);
        if (!authentication_demanded_) {
            authentication_demanded_ = true;
            authentication_problem(unanswered_authentication_demand(!working_.password.empty()));
        }
    } else {
        press_ended(*outcome);
    }
    release_sliders(now);
    check_finished();
    restart_when_answered(now);
}

void LinkMachine::action_list(from_streamerbot::ActionList list) {
    // Streamer.bot answered a request: whatever authentication it wants, it has.
    notices_.authenticated();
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

void LinkMachine::send_ping(TimePoint now) {
    effects_.emplace_back(std::in_place_type<link_effect::SendPing>);
    ping_answer_by_ = now + timing_.keep_alive_answer;
}

// --- Time -----------------------------------------------------------------

void LinkMachine::time(TimePoint now) {
    // The ad timer runs whether Streamer.bot is there or not.
    if (ad_ends_ && now >= *ad_ends_) {
        ad_ends_.reset();
        put(ad_ended_update());
    }
    if (restarting_) restart_overdue(now);
    switch (phase_) {
    case Phase::counting_down:
        if (now < countdown_until_) return;
        phase_ = Phase::idle;
        advance(now);
        return;
    case Phase::greeting:
        greeting_step(now, greeter_->time(now), std::nullopt);
        return;
    case Phase::talking:
        break;
    default:
        return;
    }
    if (globals_overdue(globals_, now)) globals_step(globals_timed_out(globals_, now));
    const std::vector<PressOutcome> overdue = presses_.overdue(now);
    for (const PressOutcome& outcome : overdue) press_ended(outcome);
    release_sliders(now);
    check_finished();
    restart_when_answered(now);
    if (phase_ != Phase::talking) return;
    if (ping_answer_by_ && now >= *ping_answer_by_) {
        log("No answer from Streamer.Bot to the keep-alive Ping within " + duration_text(timing_.keep_alive_answer) +
            " ⚠️");
        end_connection(now, false);
        return;
    }
    // A press that got no answer asks at once whether Streamer.bot is still there.
    if (!ping_answer_by_ && (!overdue.empty() || now >= last_heard_ + timing_.keep_alive)) send_ping(now);
}

std::optional<LinkMachine::TimePoint> LinkMachine::next_wake() const {
    std::optional<TimePoint> wake = ad_ends_;
    auto earliest = [&](std::optional<TimePoint> t) {
        if (t && (!wake || *t < *wake)) wake = t;
    };
    if (restarting_)
        for (const WaitingPress& w : waiting_presses_) earliest(w.made + timing_.press_start);
    switch (phase_) {
    case Phase::counting_down:
        earliest(countdown_until_);
        break;
    case Phase::greeting:
        earliest(greeter_->deadline());
        break;
    case Phase::talking:
        earliest(ping_answer_by_ ? *ping_answer_by_ : last_heard_ + timing_.keep_alive);
        if (globals_.fetching) earliest(globals_.deadline);
        earliest(presses_.next_deadline());
        break;
    default:
        break;
    }
    return wake;
}

// --- Touch Portal ---------------------------------------------------------

void LinkMachine::envelope(TimePoint now, Envelope envelope) {
    if (finished()) return;
    std::visit(Overloaded{
                   [&](ActionPress& p) { press(now, std::move(p)); },
                   [&](GroupChosen& g) { group_chosen(std::move(g)); },
                   [&](NewSettings& s) { new_settings(now, std::move(s)); },
                   [&](ReconnectNow& r) { reconnect_now(now, std::move(r)); },
               },
               envelope);
}

void LinkMachine::envelopes_closed(TimePoint) {
    closing_ = true;
    check_finished();
}

void LinkMachine::press(TimePoint now, ActionPress press) {
    const std::uint64_t number = ++presses_made_;
    // A slider dragged sends a value every 100 ms: while its last press has
    // not ended, only the latest value waits, replacing any before it.
    if (!press.slider.empty()) {
        if (slider_pending_.contains(press.slider)) {
            std::string slider = press.slider;
            slider_latest_.insert_or_assign(std::move(slider), WaitingPress{number, std::move(press), now});
            return;
        }
        slider_pending_.emplace(press.slider, number);
    }
    // A press never overtakes an earlier one still waiting to be written (a
    // held button's "up" never before its "down"): over HTTP they are written
    // in order, and one for the WebSocket waits for the HTTP ones before it.
    // While new settings restart the link, presses wait for the new connection.
    if (press_must_wait()) {
        waiting_presses_.push_back({number, std::move(press), now});
        return;
    }
    dispatch(now, number, std::move(press), now);
    release_sliders(now);  // a press refused at once has ended already
}

// Sends the press the way it goes now: over the WebSocket while a connection
// is open and greeted, else over HTTP at once. Its console lines follow the send.
void LinkMachine::dispatch(TimePoint now, std::uint64_t number, ActionPress press, TimePoint made) {
    std::vector<std::string> lines = std::move(press.lines);
    const PressKind& kind = press_kind(press.kind);
    const bool websocket_ready = phase_ == Phase::talking && !restart_pending_;
    std::string refusal = press_refusal(kind, press, websocket_ready);
    // Over HTTP, the kind's form there (press_refusal has turned away a kind without one).
    std::optional<HttpTrigger> trigger;
    if (refusal.empty() && !websocket_ready) {
        trigger = http_trigger(kind, press, code_triggers_);
        if (!trigger) refusal = WEBSOCKET_ONLY_REFUSAL;
    }
    if (!refusal.empty()) {
        if (!lines.empty()) effects_.push_back(link_effect::Log{std::move(lines)});
        press_ended(PressOutcome{PressResult::not_sent, std::move(refusal), {}, {}});
        return;
    }
    if (websocket_ready) {
        // The answer comes as a message of its own; nothing waits for it here.
        std::string id = press_id(kind, number);
        effects_.push_back(link_effect::SendText{websocket_text(kind, press, id, code_triggers_)});
        if (verbose_) lines.push_back("Sending the press over the WebSocket as \"" + id + "\"");
        presses_.send(std::move(id), kind, number, now);
    } else {
        http_unwritten_.insert(number);
        http_pending_.insert(number);
        effects_.push_back(link_effect::PressOverHttp{number, settings_.address, settings_.http_port,
                                                      std::move(*trigger), made});
        if (verbose_) lines.push_back("Sending the press over HTTP: the WebSocket is not open");
    }
    if (!lines.empty()) effects_.push_back(link_effect::Log{std::move(lines)});
}

// Presses held back go out, in order, once nothing earlier waits to be
// written, or at once over HTTP when the WebSocket is not ready any more.
void LinkMachine::release_waiting_presses(TimePoint now) {
    while (!waiting_presses_.empty() && !restarting_ && (http_unwritten_.empty() || phase_ != Phase::talking)) {
        WaitingPress next = std::move(waiting_presses_.front());
        waiting_presses_.pop_front();
        dispatch(now, next.number, std::move(next.press), next.made);
    }
}

bool LinkMachine::press_must_wait() const {
    return !waiting_presses_.empty() || restarting_ || (phase_ == Phase::talking && !http_unwritten_.empty());
}

// Presses that waited for the new connection as long as a press may wait fail, unsent.
void LinkMachine::restart_overdue(TimePoint now) {
    bool failed = false;
    for (auto it = waiting_presses_.begin(); it != waiting_presses_.end();) {
        if (now < it->made + timing_.press_start) {
            ++it;
            continue;
        }
        WaitingPress late = std::move(*it);
        it = waiting_presses_.erase(it);
        if (!late.press.lines.empty()) effects_.push_back(link_effect::Log{std::move(late.press.lines)});
        press_ended(PressOutcome{PressResult::not_sent,
                                 "not sent: the link to Streamer.bot was restarting for new settings, and the new "
                                 "connection was not ready within " +
                                     duration_text(timing_.press_start) + " of the press",
                                 {},
                                 {}});
        failed = true;
    }
    if (!failed) return;
    release_sliders(now);
    check_finished();
}

void LinkMachine::http_written(TimePoint now, std::uint64_t press) {
    http_unwritten_.erase(press);
    release_waiting_presses(now);
    check_finished();
}

void LinkMachine::http_ended(TimePoint now, std::uint64_t press, PressOutcome outcome) {
    http_unwritten_.erase(press);
    http_pending_.erase(press);
    press_ended(outcome);
    release_waiting_presses(now);
    release_sliders(now);
    check_finished();
}

// Sliders whose last press has ended send the latest value made meanwhile.
void LinkMachine::release_sliders(TimePoint now) {
    for (auto pending = slider_pending_.begin(); pending != slider_pending_.end();) {
        const std::uint64_t number = pending->second;
        const bool in_flight =
            presses_.waiting_for(number) || http_pending_.contains(number) ||
            std::any_of(waiting_presses_.begin(), waiting_presses_.end(),
                        [&](const WaitingPress& w) { return w.number == number; });
        if (in_flight) {
            ++pending;
            continue;
        }
        const std::string slider = pending->first;
        pending = slider_pending_.erase(pending);
        const auto latest = slider_latest_.find(slider);
        if (latest == slider_latest_.end()) continue;
        WaitingPress next = std::move(latest->second);
        slider_latest_.erase(latest);
        slider_pending_.emplace(slider, next.number);
        // In its turn: behind presses waiting to be written, as any press.
        if (press_must_wait())
            waiting_presses_.push_back(std::move(next));
        else
            dispatch(now, next.number, std::move(next.press), next.made);
        pending = slider_pending_.upper_bound(slider);
    }
}

// A press ended: its console line, then the last-press state and any notification.
void LinkMachine::press_ended(const PressOutcome& outcome) {
    if (outcome.result == PressResult::accepted) {
        if (verbose_) log("Action triggered successfully");
    } else if (outcome.result != PressResult::refused) {
        // A reply with another status shows in the state and the notification alone.
        log("Failed to trigger action: " + outcome.reason);
    }
    for (json::value& message : notices_.press_ended(outcome)) put(std::move(message));
}

void LinkMachine::group_chosen(GroupChosen chosen) {
    if (!chosen.lines.empty()) effects_.push_back(link_effect::Log{std::move(chosen.lines)});
    // The actions of the group picked, for that one button's action list; the
    // button is remembered so that its list follows the action list. Past
    // MAX_GROUP_BUTTONS, the button heard from longest ago is forgotten.
    if (!button_groups_.contains(chosen.instance) && button_groups_.size() >= MAX_GROUP_BUTTONS) {
        auto oldest = button_groups_.begin();
        for (auto it = button_groups_.begin(); it != button_groups_.end(); ++it)
            if (it->second.heard < oldest->second.heard) oldest = it;
        button_groups_.erase(oldest);
    }
    put(make_choice_update(GROUP_ACTIONS_ID, actions_of(action_groups_, chosen.group), chosen.instance));
    ButtonGroup& button = button_groups_[chosen.instance];
    button.group = std::move(chosen.group);
    button.heard = ++buttons_heard_;
}

void LinkMachine::new_settings(TimePoint now, NewSettings settings) {
    std::vector<std::string> lines;
    if (verbose_) lines.push_back("Received message from Touch Portal: " + to_indented(json::object{{"type", "settings"}}));
    lines.emplace_back("New configuration received!");
    lines.emplace_back("Restarting Streamer.Bot client...");
    effects_.push_back(link_effect::Log{std::move(lines)});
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
        phase_ = Phase::idle;
        advance(now);
        return;
    case Phase::talking:
        // Presses sent on this connection are answered on it: the restart
        // waits for them (their bound at most), so that none is lost.
        if (presses_.waiting() > 0) {
            restart_pending_ = true;
            restarting_ = true;
            return;
        }
        end_connection(now, true);
        return;
    case Phase::greeting:
        end_connection(now, true);
        return;
    default:
        return;
    }
}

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
        lines.emplace_back("Already connected to Streamer.Bot: nothing to do");
        break;
    }
    effects_.push_back(link_effect::Log{std::move(lines)});
}

void LinkMachine::restart_when_answered(TimePoint now) {
    if (!restart_pending_ || phase_ != Phase::talking || presses_.waiting() > 0 || finished()) return;
    end_connection(now, true);
}

// Touch Portal has gone: the link ends once every press it made is on its
// way and answered (or given up): a connection closed with answers unread
// would be reset, and the peer might lose the last requests.
void LinkMachine::check_finished() {
    if (!closing_ || finished() || !waiting_presses_.empty() || !slider_latest_.empty() || !http_pending_.empty() ||
        presses_.waiting() > 0)
        return;
    phase_ = Phase::finished;
    effects_.emplace_back(std::in_place_type<link_effect::Finish>);
}

}  // namespace dz
