// Signals that end a long command. While an InterruptScope lives, SIGINT
// (Ctrl-C), SIGTERM and SIGHUP only note which signal came: the command stops
// at its next safe point, closes what it has open and says so, instead of
// dying with its files half written. A second signal is noted like the first
// and never kills. A blocked read returns early (the handler does not restart
// system calls), and WakeFd() becomes readable, so a wait in poll() ends
// too even when the signal came just before the wait began.
#pragma once

class InterruptScope {
 public:
  InterruptScope();
  // Puts back the handlers that were there before; after a signal came,
  // the signals are ignored instead, for the rest of the process.
  ~InterruptScope();
  InterruptScope(const InterruptScope &) = delete;
  InterruptScope &operator=(const InterruptScope &) = delete;
};

// While a RestartingCalls lives, the handler of an InterruptScope restarts
// the system calls a signal interrupts (SA_RESTART) instead of making them
// fail with EINTR. The entries of a module that never polls run under it
// (with the host's Ctrl-C watch off, Host::WatchInterrupts): a signal during
// an entry is only noted, the module's file calls go on, and kx ends the
// work at its next safe point; a second signal is noted like the first. A
// wait in poll() still ends at once (poll is never restarted), and WakeFd()
// tells of a signal that came just before it.
class RestartingCalls {
 public:
  RestartingCalls();
  ~RestartingCalls();
  RestartingCalls(const RestartingCalls &) = delete;
  RestartingCalls &operator=(const RestartingCalls &) = delete;
};

// True once one of the signals arrived inside an InterruptScope.
bool InterruptRequested();
// The first such signal, 0 if none.
int InterruptSignal();
// A descriptor that is readable once a signal arrived (-1 outside a scope).
int InterruptWakeFd();

// Exit status of a command that a signal ended, as shells report it: 128 + N
// (130 for Ctrl-C, also when an Escape key ended a query).
constexpr int kInterruptedExit = 130;
int InterruptedExitStatus();

// SIGPIPE and SIGXFSZ are ignored, so that a write to a closed pipe or past
// the file-size limit fails with an error that is reported, instead of
// killing the process in the middle of a file.
void IgnoreWriteSignals();
