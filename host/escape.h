// The Escape key as the host sees it while a module entry runs: a Ctrl-C
// (SIGINT), or the Escape key typed on the terminal. Injected events are the
// services' business (services.h).
#pragma once

namespace kx::detail {

// Arms both sources for the life of one entry. Ctrl-C then becomes a pending
// Escape instead of ending the process; a second Ctrl-C before the first is
// taken ends it as usual. Without `interrupts`, SIGINT is left to the
// handling in place. The terminal is switched to reading keys without echo
// and without waiting only when `terminal` is set and standard input is a
// terminal; it is put back when the watch ends.
class EscapeWatch {
 public:
  EscapeWatch(bool terminal, bool interrupts = true);
  ~EscapeWatch();
  EscapeWatch(const EscapeWatch &) = delete;
  EscapeWatch &operator=(const EscapeWatch &) = delete;

  // True when a Ctrl-C arrived that no poll took.
  bool Interrupted() const;
};

// Keeps the Ctrl-C handler of EscapeWatch installed until ReleaseInterrupts,
// so that a watch then costs no system call. Outside a watch a Ctrl-C goes
// on to the handling that was in place when the hold began, as if the host's
// handler were not there.
void HoldInterrupts();
void ReleaseInterrupts();

// True when a Ctrl-C or an Escape key is waiting; takes it.
bool TakeEscape();

}  // namespace kx::detail
