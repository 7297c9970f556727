// Ctrl-C during a long command. While an InterruptScope lives, SIGINT only
// sets a flag: the command stops at its next safe point, closes what it has
// open and says so, instead of dying with its files half written. A blocked
// read returns early (the handler does not restart system calls).
#pragma once

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();  // puts back the handler that was there before
  InterruptScope(const InterruptScope &) = delete;
  InterruptScope &operator=(const InterruptScope &) = delete;
};

// True once SIGINT has arrived inside an InterruptScope.
bool InterruptRequested();

// Exit status of a command that Ctrl-C ended, as shells report it.
constexpr int kInterruptedExit = 130;
