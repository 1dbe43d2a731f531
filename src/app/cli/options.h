// The parsed command line: one record built in main and handed to the mode it selects.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/version.h"

enum class RunMode : int {
  Overlay = 0,
  Print = 1,
  Png = 2,
  Probe = 3,
  SwitchAway = 4,
  ContrastReport = 5,
  PlaySound = 6,
  Help = 7,
  Version = 8,
};

struct Options {
  RunMode mode = RunMode::Overlay;
  std::string configPath;
  std::string statusPath;
  std::string dumpPng;
  std::string thumbnailPng;
  int thumbnailSize = 256;
  std::string targetPng;
  std::string targetStyle = "dot";
  std::string dotPng;
  std::string playSound;
  std::string dotKind = "both";
  int targetSeconds = 3;
  double targetProgress = 0.7;
  int targetBench = 0;
  bool fitDetails = false;
  int fitDetailsPage = 0;  // 0 the gaze page, 1 the lids page
  std::string language;
  int tab = 0;  // 0 basic, 1 gaze, 2 eyefit, 3 lids, 4 advanced
  bool previewQuit = false;
  bool previewReset = false;
  bool previewUpdatePrompt = false;
  double switchAwaySeconds = 3.0;
  bool fake = false;
  bool fakeNotRunning = false;
  bool fakePaused = false;
  bool fakeNoTracking = false;
  bool fakeSlowTracker = false;
  bool fakeEtvr = false;
  bool fakeFixed = false;
  bool fakeTargetNull = false;
  bool fakeLocked = false;
  bool fakeConfigError = false;
  bool fakeBroken = false;
  bool fakeWriteError = false;
  bool fakeCustom = false;
  bool fakeIndependent = false;
  std::string fakePrompt;
  std::string fakeUpdate;
  std::string fakeFit;
  bool updateLive = false;
  std::vector<std::pair<double, double>> clicks;
  int fakeAutostart = 2;  // an AutostartState value: 0 unknown, 1 on, 2 off, 3 missing
};

inline constexpr const char* kVersion = kProgramVersion;

// The made-up update states of --fake-update and eye fit states of --fake-fit, in this order.
inline constexpr const char* kStates[] = {"checking",  "uptodate",  "available",   "manual",
                                          "installing", "installed", "checkfailed", "installfailed"};
static_assert(sizeof(kStates) / sizeof(kStates[0]) == 8);
inline constexpr const char* kFitStates[] = {
    "waiting",         "waiting-center",   "running",         "running-closed", "done",
    "done-center",     "fitted",           "fitted-gaze",     "failed-unsteady", "failed-notclosed",
    "failed-movement", "failed-lidrange", "failed-cancelled", "failed-noresult"};
static_assert(sizeof(kFitStates) / sizeof(kFitStates[0]) == 14);

// Parses the arguments after the program name. Returns true with `options` filled in (default
// paths not yet applied), or false with `error` holding the one-line message (ending in "\n").
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// After parsing: the --fake combinations that are refused, then the default paths.
// Returns false with `error` set for a refused combination.
bool finishOptions(Options& options, std::string& error);

std::string defaultConfigPath();
std::string defaultStatusPath();

// The 49 lines of the usage text, each followed by a line feed.
const std::string& usageText();
