// A server that cannot serve (a fleet it cannot read, a state folder it cannot use) tells the
// calls that were waiting for it that it was not started. Ending before it takes its name would
// tell them only where the bus itself started it (Spawn.ChildExited): a start that systemd makes
// and that fails, the bus never hears of, and holds those calls until its start timeout (25 s on
// the system bus). The server's unit tells systemd it has started only once it serves (Type=
// notify), so taking the name for this does not make a failed start look like a good one.
#pragma once

#include <string>

namespace vorlane_sim {

// Takes the server's name on the bus at `address` (empty: the system bus), unless a server
// holds it, answers every call that comes with wire::kNotStartedError until none has come for a
// moment, and lets the name go. Nothing is answered when that cannot be done.
void AnswerWaitingCallers(const std::string& address) noexcept;

}  // namespace vorlane_sim
