// Command-line parsing, default file paths and the usage text.
#include "app/cli/options.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the argument list into an Options record in two steps: parseOptions walks the words once
// from left to right, then finishOptions checks combinations and fills in paths that are still
// empty. A word it cannot accept ends the walk with a message in error, while numbers read through
// clampLong or readDouble are pulled into range instead of refused. The word tables here and in
// options.h decide which names are accepted. The default paths are built from environment
// variables at the time of the call.
const char* const kUsageLines[] = {
    "Usage: veltrun-panel [options]",
    "  (none)                Show the panel on the SteamVR dashboard and stay resident (waits for SteamVR)",
    "                        If one is already running, open its panel and exit",
    "  --print               Without OpenVR: print what the panel sees (config, status, autostart)",
    "  --dump-png PATH       Without OpenVR: draw the panel to a PNG (from the real files) and exit",
    "  --thumbnail-png PATH  Draw the dashboard thumbnail (the launcher icon) to a PNG",
    "      --thumbnail-size N  Its edge length (default 256)",
    "  --play-sound NAME     Play one eye fit cue (pop, pip, buzz, tick, open, done, fail) and exit",
    "  --dot-png PATH        Draw a debug gaze dot to a PNG",
    "      --dot-kind both|left|right  Which one (default both)",
    "  --target-png PATH     Draw the eye fit's target (the head-locked dot) to a PNG",
    "      --target-style dot|close|keep|open  The dot, or the eyes-shut step (words from --language)",
    "      --target-seconds N  The countdown on it (default 3; 0 = none)",
    "      --target-progress F  How much of its ring is left, 0..1 (default 0.7)",
    "      --target-bench N  Also draw it N times and print how long one takes, then one gaze point",
    "                        paced at 90 frames/s",
    "      --language ja|en  Draw in this language instead of the config's",
    "      --tab basic|gaze|eyefit|lids|advanced  Draw this tab",
    "      --fit-details [gaze|lids]  Open \"Fine-tune\" on the Eye fit tab (default: its gaze page)",
    "      --preview-quit    Show \"press again to quit\"",
    "      --preview-reset   Show \"press again to reset\"",
    "      --preview-update-prompt  Show the \"update to ...?\" question (with --fake-update available)",
    "      --fake            Draw a made-up state (running, sending to VRChat) instead of the files.",
    "                        Each --fake-* below implies --fake",
    "      --fake-not-running / --fake-paused / --fake-no-tracking / --fake-etvr / --fake-fixed",
    "      --fake-target-null  Auto target not found yet",
    "      --fake-slow-tracker  The eye tracker delivers only 15 samples a second",
    "      --fake-locked     Some keys locked by the command line",
    "      --fake-config-error  veltrun reports a config error",
    "      --fake-broken     config.json can't be parsed",
    "      --fake-write-error  The panel failed to write config.json",
    "      --fake-custom     Gaze smoothing values that match no preset",
    "      --fake-independent  Move eyes separately (the left column shows each eye's gaze)",
    "      --fake-prompt vrchat|etvr  The recommended-settings question",
    "      --fake-autostart on|off|missing|unknown",
    "      --fake-update checking|uptodate|available|manual|installing|installed|checkfailed|installfailed",
    "                        A made-up update state (the version row on the Advanced tab)",
    "      --fake-fit waiting|waiting-center|running|running-closed|done|done-center|fitted|fitted-gaze|",
    "                 failed-unsteady|failed-notclosed|failed-movement|failed-lidrange|failed-cancelled|",
    "                 failed-noresult  A made-up eye fit (Eye fit tab)",
    "      --update-live     Run the real update checker: check first, and after each --click wait for the",
    "                        check or install it started (installs really happen; for testing with a fake GitHub)",
    "      --click X,Y       Press the panel at X,Y first (repeatable; writes --config; not with --fake)",
    "  --contrast-report     Print the WCAG contrast ratio of every color pair on screen",
    "  --probe               Diagnostics: connect to SteamVR as a background app and describe the resident panel",
    "  --probe-switch-away [S]  Diagnostics: switch the dashboard to a temporary overlay for S s (default 3)",
    "  --version             Print the version",
    "  --config PATH         Config file (default ~/.config/veltrun/config.json)",
    "  --status PATH         Status file (default $XDG_RUNTIME_DIR/veltrun/status.json)",
};
// The comment on usageText in options.h names the same count, so adding or removing a line means
// changing both.
static_assert(sizeof(kUsageLines) / sizeof(kUsageLines[0]) == 49);

// These words gate --play-sound during parsing, and runPlaySound then looks the word up again with
// sounds::parse. A cue added here must be known there too, or the mode returns 1.
const char* const kCueNames[] = {"pop", "pip", "buzz", "tick", "open", "done", "fail"};

// Text that does not start with a number reads as 0 and is then clamped like the rest: for
// --thumbnail-size, "abc" gives 16 and "5000" gives 1024. Both limits must fit in an int, because
// the cast relies on them.
int clampLong(const std::string& text, long low, long high) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < low) value = low;
  if (value > high) value = high;
  return static_cast<int>(value);
}

// A number option never fails: what is not a number (NaN included) reads as 0.
double readDouble(const std::string& text) {
  double value = std::strtod(text.c_str(), nullptr);
  // An infinity still passes through, so a caller that needs an upper limit applies its own, as
  // --target-progress does.
  return std::isnan(value) ? 0.0 : value;
}

// N is deduced from the array, so tables of different lengths share this function and a longer
// table needs no change here. The comparison is exact, including case.
template <size_t N>
bool oneOf(const std::string& value, const char* const (&words)[N]) {
  for (const char* word : words)
    if (value == word) return true;
  return false;
}

std::string message(const char* format, const std::string& value) {
  // The formats hold exactly one %s; the value may be of any length.
  std::string out;
  // A format without %s would leave this pointer null, and the length computed from it would be
  // meaningless. The text after the placeholder, at + 2, is usually just the closing line feed.
  const char* at = std::strstr(format, "%s");
  out.append(format, static_cast<size_t>(at - format));
  out += value;
  out += at + 2;
  return out;
}

// Pairs a word with a pointer to the bool member it sets, so one loop in parseOptions can serve
// the whole table.
struct Flag {
  const char* name;
  bool Options::*field;
};

// A plain switch added here needs no branch of its own in parseOptions, since the loop over this
// table sets both its member and fake. Words that take a value do not fit and have their own
// branches.
const Flag kFakeFlags[] = {
    {"--fake-not-running", &Options::fakeNotRunning},
    {"--fake-paused", &Options::fakePaused},
    {"--fake-slow-tracker", &Options::fakeSlowTracker},
    {"--fake-no-tracking", &Options::fakeNoTracking},
    {"--fake-etvr", &Options::fakeEtvr},
    {"--fake-fixed", &Options::fakeFixed},
    {"--fake-target-null", &Options::fakeTargetNull},
    {"--fake-locked", &Options::fakeLocked},
    {"--fake-config-error", &Options::fakeConfigError},
    {"--fake-broken", &Options::fakeBroken},
    {"--fake-write-error", &Options::fakeWriteError},
    {"--fake-custom", &Options::fakeCustom},
    {"--fake-independent", &Options::fakeIndependent},
};
static_assert(sizeof(kFakeFlags) / sizeof(kFakeFlags[0]) == 13);

}  // namespace

// The text is joined on the first call and kept for the rest of the run, so the returned reference
// stays valid and later calls cost nothing.
const std::string& usageText() {
  static const std::string text = [] {
    std::string all;
    for (const char* line : kUsageLines) {
      all += line;
      all += '\n';
    }
    return all;
  }();
  return text;
}

// Later words win over earlier ones, the mode included: "--print --probe" runs the probe. Picture
// paths are kept side by side, so "--dump-png a.png --dot-png b.png" asks for both. On false, o
// still holds whatever was set before the bad word, so it should not be used.
bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  const size_t count = args.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& a = args[i];
    // Taken before value() moves i, so it tells whether a word follows the option itself.
    const bool hasValue = i + 1 < count;
    // Steps i onto the value so that the loop does not read it as an option. The index is not
    // checked: call it only when hasValue is true, and once per option. The next word is taken
    // whatever it looks like, so "--config --print" makes "--print" the path.
    auto value = [&]() -> const std::string& { return args[++i]; };

    bool matched = true;
    if (a == "--print") {
      o.mode = RunMode::Print;
    } else if (a == "--dump-png" && hasValue) {
      o.dumpPng = value();
      o.mode = RunMode::Png;
    } else if (a == "--thumbnail-png" && hasValue) {
      o.thumbnailPng = value();
      o.mode = RunMode::Png;
    } else if (a == "--thumbnail-size" && hasValue) {
      o.thumbnailSize = clampLong(value(), 16, 1024);
    } else if (a == "--dot-png" && hasValue) {
      o.dotPng = value();
      o.mode = RunMode::Png;
    } else if (a == "--dot-kind" && hasValue) {
      const std::string& k = value();
      if (k != "both" && k != "left" && k != "right") {
        error = message("--dot-kind must be both, left or right: %s\n", k);
        return false;
      }
      o.dotKind = k;
    } else if (a == "--target-png" && hasValue) {
      o.targetPng = value();
      o.mode = RunMode::Png;
    } else if (a == "--target-style" && hasValue) {
      const std::string& s = value();
      if (s != "dot" && s != "close" && s != "keep" && s != "open") {
        error = message("--target-style must be dot, close, keep or open: %s\n", s);
        return false;
      }
      o.targetStyle = s;
    } else if (a == "--target-seconds" && hasValue) {
      o.targetSeconds = clampLong(value(), 0, 99);
    } else if (a == "--target-progress" && hasValue) {
      double f = readDouble(value());
      // Limits the value to 0..1: 1.5 becomes 1 and -0.2 becomes 0.
      o.targetProgress = f > 1.0 ? 1.0 : (f > 0.0 ? f : 0.0);
    } else if (a == "--target-bench" && hasValue) {
      o.targetBench = clampLong(value(), 0, 100000);
    } else if (a == "--language" && hasValue) {
      const std::string& l = value();
      if (l != "ja" && l != "en") {
        error = message("--language must be ja or en: %s\n", l);
        return false;
      }
      o.language = l;
    } else if (a == "--tab" && hasValue) {
      static const char* const kTabs[] = {"basic", "gaze", "eyefit", "lids", "advanced"};
      const std::string& t = value();
      int found = -1;
      // The index found is what goes into Options::tab, so the order of kTabs must match the
      // numbering given in options.h: "lids" becomes 3.
      for (int n = 0; n < 5; ++n)
        if (t == kTabs[n]) found = n;
      if (found < 0) {
        error = message("--tab must be basic, gaze, eyefit, lids or advanced: %s\n", t);
        return false;
      }
      o.tab = found;
    } else if (a == "--fit-details") {
      o.fitDetails = true;
      // The page word is optional, so the next argument is looked at first and consumed only when
      // it is one of the two pages. In "--fit-details --fake", the second word is left for the
      // next turn of the loop.
      if (hasValue && (args[i + 1] == "gaze" || args[i + 1] == "lids")) o.fitDetailsPage = value() == "lids" ? 1 : 0;
    } else if (a == "--preview-quit") {
      o.previewQuit = true;
    } else if (a == "--preview-reset") {
      o.previewReset = true;
    } else if (a == "--preview-update-prompt") {
      o.previewUpdatePrompt = true;
    } else if (a == "--fake") {
      o.fake = true;
    } else if (a == "--fake-prompt" && hasValue) {
      const std::string& p = value();
      if (p != "vrchat" && p != "etvr") {
        error = message("--fake-prompt must be vrchat or etvr: %s\n", p);
        return false;
      }
      o.fakePrompt = p;
    } else if (a == "--fake-autostart" && hasValue) {
      const std::string& s = value();
      if (s == "on") o.fakeAutostart = 1;
      else if (s == "off") o.fakeAutostart = 2;
      else if (s == "missing") o.fakeAutostart = 3;
      else if (s == "unknown") o.fakeAutostart = 0;
      else {
        error = message("--fake-autostart must be on, off, missing or unknown: %s\n", s);
        return false;
      }
      o.fake = true;
    } else if (a == "--fake-update" && hasValue) {
      const std::string& s = value();
      if (!oneOf(s, kStates)) {
        error = message("--fake-update: unknown state %s\n", s);
        return false;
      }
      o.fakeUpdate = s;
      o.fake = true;
    } else if (a == "--fake-fit" && hasValue) {
      const std::string& s = value();
      if (!oneOf(s, kFitStates)) {
        error = message("--fake-fit: unknown state %s\n", s);
        return false;
      }
      o.fakeFit = s;
      o.fake = true;
    } else if (a == "--update-live") {
      o.updateLive = true;
    } else if (a == "--version") {
      o.mode = RunMode::Version;
    } else if (a == "--click" && hasValue) {
      const std::string& v = value();
      double x = 0, y = 0;
      // Both numbers must be read: "120" is refused for its missing half. Text after the second
      // number is not looked at.
      if (std::sscanf(v.c_str(), "%lf,%lf", &x, &y) != 2) {
        error = message("--click needs X,Y: %s\n", v);
        return false;
      }
      // Repeated --click options add up, and dumpPanelPng replays them in this order.
      o.clicks.emplace_back(x, y);
    } else if (a == "--contrast-report") {
      o.mode = RunMode::ContrastReport;
    } else if (a == "--probe") {
      o.mode = RunMode::Probe;
    } else if (a == "--probe-switch-away") {
      o.mode = RunMode::SwitchAway;
      // Only a word that does not begin with a dash is taken as the seconds, which leaves a
      // following option alone. "10" gives 10 s, while "abc" reads as 0 and is raised to 0.5. An
      // empty word is also consumed.
      if (hasValue && args[i + 1].compare(0, 1, "-") != 0) {
        double s = readDouble(value());
        o.switchAwaySeconds = s > 0.5 ? s : 0.5;
      }
    } else if (a == "--config" && hasValue) {
      o.configPath = value();
    } else if (a == "--status" && hasValue) {
      o.statusPath = value();
    } else if (a == "--help" || a == "-h") {
      o.mode = RunMode::Help;
    } else if (a == "--play-sound" && hasValue) {
      const std::string& n = value();
      if (!oneOf(n, kCueNames)) {
        error = message("--play-sound: unknown cue %s\n", n);
        return false;
      }
      o.playSound = n;
      o.mode = RunMode::PlaySound;
    } else {
      matched = false;
      // Reached only when no branch above matched.
      for (const Flag& flag : kFakeFlags) {
        if (a == flag.name) {
          o.fake = true;
          o.*flag.field = true;
          matched = true;
          break;
        }
      }
    }
    // An option that needs a value but stands last also ends here, because its branch asks for
    // hasValue: a lone "--config" is reported as an unknown argument.
    if (!matched) {
      error = message("Unknown argument: %s\n", a);
      return false;
    }
  }
  return true;
}

bool finishOptions(Options& o, std::string& error) {
  // Checked on the finished record, so it does not matter whether --fake came before or after the
  // option it conflicts with. The switches that imply --fake are caught as well.
  if (o.fake) {
    if (o.updateLive) {
      error = "--update-live works on the real files, not with --fake\n";
      return false;
    }
    if (!o.clicks.empty()) {
      error = "--click works on the real files, not with --fake\n";
      return false;
    }
  }
  // Only empty paths are replaced, so a path given on the command line is kept as typed.
  if (o.configPath.empty()) o.configPath = defaultConfigPath();
  if (o.statusPath.empty()) o.statusPath = defaultStatusPath();
  return true;
}

// Builds the path only and does not check that the file or its directory exists. With
// XDG_CONFIG_HOME=/a the result is /a/veltrun/config.json. Without it, .config under HOME is used,
// and without HOME the path is relative to the working directory.
std::string defaultConfigPath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset; otherwise the path would start at the root
  // directory.
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : ".") + "/.config";
  }
  return base + "/veltrun/config.json";
}

// Falls back to the runtime directory of the real user ID: for user 1000 without XDG_RUNTIME_DIR
// the result is /run/user/1000/veltrun/status.json.
std::string defaultStatusPath() {
  std::string base;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) base = xdg;
  else base = "/run/user/" + std::to_string(getuid());
  return base + "/veltrun/status.json";
}
