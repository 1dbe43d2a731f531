// The program's entry: signal handlers, the command line, and the one mode it selects.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/modes.h"
#include "app/cli/options.h"
#include "app/resident/signals.h"

// Turns the arguments into one Options record and returns the exit code of the mode it selects. A
// refused command line exits with 2, its message on stderr and the usage on stdout; help and
// version are answered here and exit with 0.
int main(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  installSignalHandlers();

  Options options;
  std::string error;
  // With an argc of 0 both ends are argv, so the range is empty instead of starting past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!parseOptions(args, options, error) || !finishOptions(options, error)) {
    std::fputs(error.c_str(), stderr);
    std::fputs(usageText().c_str(), stdout);
    return 2;
  }

  switch (options.mode) {
    case RunMode::Overlay: return runOverlay(options);
    case RunMode::Print: return runPrintReport(options);
    case RunMode::Png: return runDumpPng(options);
    case RunMode::Probe: return runProbe(options);
    case RunMode::SwitchAway: return runSwitchAway(options);
    case RunMode::ContrastReport: return runContrastReport(options);
    case RunMode::PlaySound: return runPlaySound(options);
    case RunMode::Help: std::fputs(usageText().c_str(), stdout); return 0;
    case RunMode::Version: std::printf("veltrun-panel %s\n", kVersion); return 0;
  }
  return 1;
}
