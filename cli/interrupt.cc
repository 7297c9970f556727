#include "cli/interrupt.h"

#include <signal.h>

namespace {

volatile sig_atomic_t interrupt_flag = 0;
struct sigaction previous_action;
bool installed = false;

void OnInterrupt(int) { interrupt_flag = 1; }

}  // namespace

InterruptScope::InterruptScope() {
  interrupt_flag = 0;
  if (sigaction(SIGINT, nullptr, &previous_action) != 0) return;
  // Started with Ctrl-C ignored (in the background of a script): keep it so.
  if (previous_action.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read that waits for input returns
  installed = sigaction(SIGINT, &action, nullptr) == 0;
}

InterruptScope::~InterruptScope() {
  if (installed) sigaction(SIGINT, &previous_action, nullptr);
  installed = false;
}

bool InterruptRequested() { return interrupt_flag != 0; }
