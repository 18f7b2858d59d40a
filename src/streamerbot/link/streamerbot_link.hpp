#pragma once
// The Streamer.bot link's task: the one WebSocket connection to Streamer.bot,
// kept open for as long as Touch Portal is there, and the presses over HTTP
// while it is not. Its decisions are LinkMachine's; the task only carries
// them out and waits.

#include "common/queues/queues.hpp"
#include "streamerbot/link/link_machine.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace dz {

// Runs the link on the executor of the queues (the runtime's one thread)
// until Touch Portal has gone (the envelope queue closed) and every press it
// made is on its way, or until the task is cancelled. Settings come from
// GlobalState at the start and then with the envelopes.
//
// Who owns what: the task owns the machine, the HTTP presses' task and, while
// one is open or being opened, the WebSocket connection; each runs as a child
// of the task, ended by cancellation and awaited before it is dropped. An
// exception escaping any of them is logged with its text and the link starts
// over, with a fresh machine, after one countdown step.
boost::asio::awaitable<void> run_streamerbot_link(TouchPortalOutbox outbox, std::shared_ptr<EnvelopeQueue> envelopes,
                                                  LinkTiming timing = {});

}  // namespace dz
