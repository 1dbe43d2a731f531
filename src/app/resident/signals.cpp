// Signal handlers: they only store a flag.
#include "app/resident/signals.h"

volatile sig_atomic_t gStopRequested = 0;
volatile sig_atomic_t gShowRequested = 0;

void onSignal(int) { gStopRequested = 1; }
void onShowSignal(int) { gShowRequested = 1; }

void installSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = onShowSignal;
  sigaction(SIGUSR1, &action, nullptr);
  // The same struct is reused: sigaction takes the handler at the time of the call, so SIGUSR1
  // keeps onShowSignal while both stop signals get onSignal.
  action.sa_handler = onSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}
