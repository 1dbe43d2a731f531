// The two process-wide flags the signal handlers set and the resident loop reads.
#pragma once

#include <csignal>

extern volatile sig_atomic_t gStopRequested;  // SIGTERM, SIGINT
extern volatile sig_atomic_t gShowRequested;  // SIGUSR1: another start asks to open the panel

void onSignal(int signalNumber);
void onShowSignal(int signalNumber);

// Installs both handlers with an empty mask and no SA_RESTART, so sleeps end early on a signal.
void installSignalHandlers();
