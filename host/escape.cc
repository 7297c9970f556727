#include "host/escape.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "frame/events.h"

namespace kx::detail {
namespace {

volatile sig_atomic_t g_interrupt = 0;  // a Ctrl-C not yet taken
volatile sig_atomic_t g_raw_tty = 0;    // the terminal is in key mode
volatile sig_atomic_t g_watching = 0;   // a watch is on: a Ctrl-C is an Escape
struct termios g_saved_tty;             // terminal settings to put back
struct sigaction g_saved_action;        // SIGINT handling to put back
bool g_armed = false;                   // this watch installed the handler
bool g_held = false;                    // the handler stays between watches

// A Ctrl-C outside a watch, while the handler is held: what the handling
// before the hold would have done.
void PassOn(int signal_number, siginfo_t *info, void *context) {
  if (g_saved_action.sa_flags & SA_SIGINFO) {
    g_saved_action.sa_sigaction(signal_number, info, context);
  } else if (g_saved_action.sa_handler == SIG_DFL) {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  } else if (g_saved_action.sa_handler != SIG_IGN) {
    g_saved_action.sa_handler(signal_number);
  }
}

void OnInterrupt(int signal_number, siginfo_t *info, void *context) {
  if (!g_watching) {
    PassOn(signal_number, info, context);
    return;
  }
  if (g_interrupt) {
    // A second Ctrl-C: the module did not poll; end the process as Ctrl-C
    // would, but leave the terminal as it was found.
    if (g_raw_tty) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  g_interrupt = 1;
}

bool EscapeTyped() {
  if (!g_raw_tty) return false;
  bool escape = false;
  unsigned char keys[32];
  ssize_t n;
  // VMIN and VTIME are 0, so read returns at once; keys other than Escape
  // are dropped.
  while ((n = read(STDIN_FILENO, keys, sizeof keys)) > 0) {
    for (ssize_t i = 0; i < n; ++i) escape = escape || keys[i] == kEventCharEscape;
  }
  return escape;
}

// Puts OnInterrupt in place, keeping what was there. Without SA_RESTART, as
// the handlers of kx: a blocked read returns early.
bool InstallHandler() {
  struct sigaction action = {};
  action.sa_sigaction = OnInterrupt;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, &g_saved_action) == 0;
}

}  // namespace

void HoldInterrupts() {
  if (!g_held) g_held = InstallHandler();
}

void ReleaseInterrupts() {
  if (g_held) sigaction(SIGINT, &g_saved_action, nullptr);
  g_held = false;
}

EscapeWatch::EscapeWatch(bool terminal, bool interrupts) {
  g_interrupt = 0;
  g_armed = interrupts && !g_held && InstallHandler();
  g_watching = interrupts ? 1 : 0;
  if (terminal && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0) {
    struct termios keys = g_saved_tty;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) g_raw_tty = 1;
  }
}

EscapeWatch::~EscapeWatch() {
  if (g_raw_tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
    g_raw_tty = 0;
  }
  g_watching = 0;
  if (g_armed) sigaction(SIGINT, &g_saved_action, nullptr);
  g_armed = false;
}

bool EscapeWatch::Interrupted() const { return g_interrupt != 0; }

bool TakeEscape() {
  if (g_interrupt) {
    g_interrupt = 0;
    return true;
  }
  return EscapeTyped();
}

}  // namespace kx::detail
