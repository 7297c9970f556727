#include "cli/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t stop_signal = 0;
int wake_pipe[2] = {-1, -1};
struct sigaction previous_actions[kStopSignalCount];
bool installed[kStopSignalCount] = {};

void OnStopSignal(int signal) {
  const int saved = errno;
  if (stop_signal == 0) stop_signal = signal;
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1);  // a full pipe is readable already
  }
  errno = saved;
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// Installs OnStopSignal for signal `i` of kStopSignals, with `flags`.
bool InstallStopHandler(int i, int flags) {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_mask = StopSet();
  action.sa_flags = flags;
  return sigaction(kStopSignals[i], &action, nullptr) == 0;
}

}  // namespace

InterruptScope::InterruptScope() {
  stop_signal = 0;
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  char drain[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
  for (int i = 0; i < kStopSignalCount; i++) {
    installed[i] = false;
    if (sigaction(kStopSignals[i], nullptr, &previous_actions[i]) != 0) continue;
    // Started with the signal ignored (Ctrl-C in the background of a
    // script, a hang-up under nohup): keep it so.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    // No SA_RESTART: a read that waits for input returns.
    installed[i] = InstallStopHandler(i, 0);
  }
}

InterruptScope::~InterruptScope() {
  for (int i = 0; i < kStopSignalCount; i++) {
    // A command that a signal ended is on its way out: a second signal sent
    // a moment after the first (Ctrl-C pressed twice) must not kill it
    // while it exits.
    if (installed[i] && stop_signal != 0) signal(kStopSignals[i], SIG_IGN);
    if (installed[i] && stop_signal == 0) sigaction(kStopSignals[i], &previous_actions[i], nullptr);
    installed[i] = false;
  }
}

RestartingCalls::RestartingCalls() {
  for (int i = 0; i < kStopSignalCount; i++) {
    if (installed[i]) InstallStopHandler(i, SA_RESTART);
  }
}

RestartingCalls::~RestartingCalls() {
  for (int i = 0; i < kStopSignalCount; i++) {
    if (installed[i]) InstallStopHandler(i, 0);
  }
}

bool InterruptRequested() { return stop_signal != 0; }

int InterruptSignal() { return stop_signal; }

int InterruptWakeFd() { return wake_pipe[0]; }

int InterruptedExitStatus() {
  return stop_signal != 0 ? 128 + stop_signal : kInterruptedExit;
}

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
