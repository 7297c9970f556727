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

// While a SignalsHeld lives, the signals of an InterruptScope stay pending:
// they arrive when it ends. Module entries run under it, so that no handler of
// the host's sees them and a Ctrl-C pressed twice during one page cannot end
// the process.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  bool held_ = false;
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
