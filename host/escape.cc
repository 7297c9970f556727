#include "host/escape.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace kx::detail {
namespace {

volatile sig_atomic_t g_interrupt = 0;  // a Ctrl-C not yet taken
volatile sig_atomic_t g_raw_tty = 0;    // the terminal is in key mode
struct termios g_saved_tty;             // terminal settings to put back
struct sigaction g_saved_action;        // SIGINT handling to put back
bool g_armed = false;

constexpr unsigned char kEscapeKey = 27;

void OnInterrupt(int) {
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
    for (ssize_t i = 0; i < n; ++i) escape = escape || keys[i] == kEscapeKey;
  }
  return escape;
}

}  // namespace

EscapeWatch::EscapeWatch(bool terminal) {
  g_interrupt = 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  g_armed = sigaction(SIGINT, &action, &g_saved_action) == 0;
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
