// veltrun-vrsim: the simulated SteamVR server (process name "vrserver") and its control command
// line, "veltrun-vrsim ctl ...", for shell tests and people. docs/vrsim.md describes both.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "vrsim/common/endpoint.h"
#include "vrsim/common/names.h"
#include "vrsim/control/sim_control.h"
#include "vrsim/control/status_json.h"
#include "vrsim/server/server.h"

namespace {

using vrsim::Condition;
using vrsim::MouseAction;

// Goes to standard output with status 0 when help is asked for, and to standard error after a
// message with status 2 through usageError. The text repeats by hand what serve, ctl and the rows
// in waitCommand accept, so a new option or condition has to be entered here as well.
constexpr const char kUsage[] =
    "Usage: veltrun-vrsim [serve] [--socket PATH] [--ready-fd FD] [--quiet] [--deferred-readback]\n"
    "       veltrun-vrsim ctl [--socket PATH] [--connect-timeout MS] COMMAND [ARGS]\n"
    "\n"
    "The simulated SteamVR. `serve` (the default) runs the server as \"vrserver\" on PATH\n"
    "(default: $VELTRUN_VRSIM, else $XDG_RUNTIME_DIR/veltrun-vrsim.sock, else\n"
    "/tmp/veltrun-vrsim-UID.sock). --deferred-readback reads handed textures at the next frame\n"
    "tick, as a compositor does, and reports images destroyed or rewritten before then.\n"
    "`ctl` sends one command to a running server:\n"
    "\n"
    "  status [--json]                 the dashboard, frame clock, IPD, applications, overlays\n"
    "                                  (--json: as one line of JSON, for scripts)\n"
    "  dashboard open [KEY] | close    open the dashboard on a dashboard overlay, or close it\n"
    "  move|press|release|click KEY X Y [left|right|middle]\n"
    "                                  pointer at overlay pixels (origin top left)\n"
    "  leave KEY                       the pointer leaves the overlay\n"
    "  close-button KEY                press the dashboard's close button of the overlay\n"
    "  quit                            tell every application that SteamVR quits\n"
    "  ipd METERS [ERROR]              the IPD property and its error (a TrackedProp_ name)\n"
    "  inject CALL ERROR [--key KEY] [--skip N] [--times N]   (times 0: for good)\n"
    "  inject clear                    make a call fail with an error, or stop all that\n"
    "                                  (also the program's vkCreateInstance, vkCreateDevice and\n"
    "                                  vkCreateImage, with a VK_ERROR_ name or negative VkResult,\n"
    "                                  and its main thread's vkWaitForFences, with 2 for VK_TIMEOUT)\n"
    "  save-png KEY FILE [--thumbnail] save the overlay's current picture\n"
    "  wait CONDITION [ARGS] [--timeout MS] [--thumbnail]\n"
    "        clients N | overlay KEY | no-overlay KEY | texture KEY [SERIAL] | visible KEY |\n"
    "        hidden KEY | drained KEY | quit-acknowledged [N] | dashboard-open |\n"
    "        dashboard-closed | calls CALL N\n"
    "  frames run|stop                 the 90 Hz clock of WaitFrameSync\n"
    "  extensions INSTANCE DEVICE      the Vulkan extension lists the compositor asks for\n"
    "  gpu none|index N|handle VALUE   the GPU GetOutputDevice names: none, the caller's device N,\n"
    "                                  or VALUE (decimal or 0x hex) as it is\n"
    "  event KEY|- TYPE [X Y [BUTTON]] queue any event on an overlay, or (-) for every application\n"
    "  calls [--reset] [--json]        how often each application made each call\n"
    "  shutdown                        stop the server\n"
    "\n"
    "Exit status: 0 done, 1 the command failed (its reason on standard error), 2 bad usage.\n";

// Returns the exit status for bad usage, so a caller can print and leave in one statement.
// waitCommand can't do that, since it returns a bool, and hands the 2 back through its `usage`
// argument.
int usageError(const std::string& message) {
  std::fprintf(stderr, "veltrun-vrsim: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Accepts the text just when strtod consumes it to the end: "1.5" passes, "1.5x" stops at the x
// and fails. The empty string needs its own test because there the end pointer also rests on a
// terminator. errno is cleared first since strtod reports a range error such as 1e999 through it,
// and isfinite turns away "inf" and "nan". `out` is written even on failure.
bool parseDouble(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && errno == 0 && *end == '\0' && std::isfinite(out);
}

// Base 10 throughout: "010" is 10, and "0x10" fails at the x. As in parseDouble, `out` is
// overwritten even when the result is false, so callers must not use it then. Negative numbers
// pass; callers that can't take them test the sign themselves.
bool parseInt(const std::string& text, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && errno == 0 && *end == '\0';
}

// Leaves `button` as it was for an unknown word, so the caller's preset value survives a failed
// parse.
bool parseButton(const std::string& text, uint32_t& button) {
  if (text == "left")
    button = vr::VRMouseButton_Left;
  else if (text == "right")
    button = vr::VRMouseButton_Right;
  else if (text == "middle")
    button = vr::VRMouseButton_Middle;
  else
    return false;
  return true;
}

// ---- serve ----

int serve(int argc, char** argv, int first) {
  // `first` is the index of the first option: 1 when the program is started without a subcommand,
  // 2 after the word "serve".
  std::string socketPath;
  int readyFd = -1;
  bool quiet = false;
  bool deferredReadback = false;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    long long n = 0;
    // The test for a following argument comes before it is read, so a trailing "--socket" without
    // a path falls through to the usage error at the end of the chain.
    if (a == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (a == "--ready-fd" && i + 1 < argc && parseInt(argv[i + 1], n) && n >= 0) {
      readyFd = static_cast<int>(n);
      ++i;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--deferred-readback") {
      deferredReadback = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return usageError("unknown or incomplete option " + a);
    }
  }
  // Resolved after the loop, so the default path is looked up just when no --socket gave one.
  if (socketPath.empty()) socketPath = vrsim::defaultSocketPath();

  // SteamVR's liveness is judged by a process named "vrserver": in comm and in the command line.
  const char* base = std::strrchr(argv[0], '/');
  // Without a slash argv[0] is itself the base name; otherwise the name starts one past the last
  // slash.
  base = base ? base + 1 : argv[0];
  // Replaces the process image with the same binary under a new argv[0] and otherwise unchanged
  // arguments. The second run parses the same options, finds its base name to be "vrserver" and
  // skips this block, so there is no loop. The pid stays the same, and an inherited ready
  // descriptor stays open across the exec. Options were checked above, so a usage error is
  // reported before the exec.
  if (std::strcmp(base, "vrserver") != 0) {
    std::vector<char*> args(argv, argv + argc);
    std::string name = "vrserver";
    args[0] = name.data();
    // execv finds the end of the list by this null pointer. `name` and `args` need to live just
    // until the call, which copies the strings or returns on failure.
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    // Without /proc the name below still satisfies the comm check.
  }
  // Needed after a successful exec too: Linux takes comm from the file name that was executed,
  // which is "exe" for /proc/self/exe, not from argv[0].
  prctl(PR_SET_NAME, "vrserver", 0, 0, 0);

  // Signals are taken by a signalfd, so every thread started below has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  // Must come before the Server is built, because new threads inherit the mask of the thread that
  // creates them. A signal left unblocked in some thread would take its default action and end the
  // process instead of reaching the signalfd.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a peer that has gone then fails with EPIPE instead of killing the process. This
  // covers the ready pipe below as well as sockets.
  signal(SIGPIPE, SIG_IGN);
  // Declared before `server`, so it is destroyed after it and the descriptor number handed to
  // serve stays valid for the server's whole life.
  const UniqueFd signalFd(signalfd(-1, &stopSignals, SFD_CLOEXEC));

  vrsim::Server server(!quiet);
  server.setDeferredReadback(deferredReadback);
  std::string error;
  // Listening comes before the ready message: whoever waits for that message may connect at once.
  // On failure nothing is written to the ready descriptor, and its reader sees it close when the
  // process exits with 1.
  if (!server.listen(socketPath, error)) {
    std::fprintf(stderr, "[vrserver] %s\n", error.c_str());
    return 1;
  }
  if (readyFd >= 0) {
    const char ready[] = "ready\n";
    // Sends six bytes, without the terminating zero. The result is dropped because a starter that
    // no longer listens is no reason to stop the server.
    ssize_t ignored = write(readyFd, ready, sizeof ready - 1);
    (void)ignored;
    // Gives the reader its end of file after the message; this process has no further use for the
    // descriptor.
    close(readyFd);
  }
  server.serve(signalFd.get());
  return 0;
}

// ---- ctl ----

void printStatus(const vrsim::SimStatus& s) {
  // Open with an empty key is a state of its own, printed as "(none)", and differs from closed.
  if (s.dashboardOpen)
    std::printf("dashboard: open on %s\n", s.dashboardKey.empty() ? "(none)" : s.dashboardKey.c_str());
  else
    std::printf("dashboard: closed\n");
  std::printf("frames: %s, frame %" PRIu64 " (90 Hz)\n", s.framesRunning ? "running" : "stopped", s.frame);
  // The name lookup may return null for a code it doesn't know; that prints as "?" because a null
  // pointer must not reach %s. The application type below is treated the same way.
  const char* ipdError = vrsim::propErrorName(s.ipdError);
  std::printf("ipd: %.4f m (%s)\n", static_cast<double>(s.ipd), ipdError ? ipdError : "?");
  std::printf("vulkan instance extensions: %s\n", s.instanceExtensions.c_str());
  std::printf("vulkan device extensions: %s\n", s.deviceExtensions.c_str());
  switch (s.outputDevice) {
    case vrsim::OutputDevice::None: std::printf("gpu: none\n"); break;
    case vrsim::OutputDevice::Index: std::printf("gpu: index %" PRIu64 "\n", s.outputDeviceValue); break;
    case vrsim::OutputDevice::Handle: std::printf("gpu: handle 0x%" PRIx64 "\n", s.outputDeviceValue); break;
  }
  std::printf("readback: %s, faults=%" PRIu64 "\n", s.deferredReadback ? "deferred" : "on request",
              s.readbackFaultCount);
  for (const std::string& f : s.readbackFaults) std::printf("readback fault: %s\n", f.c_str());
  for (const vrsim::ClientInfo& c : s.clients) {
    const char* type = vrsim::appTypeName(c.appType);
    std::printf("client %u: %s pid=%u type=%s quit=%s events=%u\n", c.id, c.name.c_str(), c.pid,
                type ? type : "?",
                c.quitAcknowledged ? "acknowledged"
                : c.quitSent       ? "sent"
                                   : "no",
                c.queuedEvents);
  }
  for (const vrsim::OverlayInfo& o : s.overlays) {
    // Indexed by the numeric overlay kind, so the order must follow OverlayKind: World 0,
    // Dashboard 1, Thumbnail 2. The assertion guards the length of this table, not the enum; a
    // kind outside it prints as "?" through the bounds test below.
    static const char* const kKinds[] = {"world", "dashboard", "thumbnail"};
    static_assert(sizeof kKinds / sizeof kKinds[0] == 3);
    auto kind = static_cast<size_t>(o.kind);
    std::string texture = o.hasTexture
                              ? std::to_string(o.textureWidth) + "x" + std::to_string(o.textureHeight)
                              : std::string("none");
    // Ends without a newline because the optional texture error and transform still join the same
    // line, which keeps one overlay to one line for shell tests. The string made by
    // overlayFlagsText is a temporary that lives until the end of this whole statement, long
    // enough for its c_str().
    std::printf("overlay %s kind=%s handle=0x%" PRIx64
                " name=\"%s\" client=%u width=%.3f input=%s "
                "mouse_scale=%gx%g flags=%s shown=%s visible=%s focused=%s texture=%s serial=%" PRIu64
                " source=%s events=%u pixels=%" PRIu64,
                o.key.c_str(), kind < 3 ? kKinds[kind] : "?", o.handle, o.name.c_str(), o.client,
                static_cast<double>(o.width),
                o.inputMethod == vr::VROverlayInputMethod_Mouse ? "mouse" : "none",
                static_cast<double>(o.mouseScale[0]), static_cast<double>(o.mouseScale[1]),
                o.flags ? vrsim::overlayFlagsText(o.flags).c_str() : "none", o.shown ? "yes" : "no",
                o.visible ? "yes" : "no", o.focused ? "yes" : "no", texture.c_str(), o.textureSerial,
                o.textureSource.empty() ? "none" : o.textureSource.c_str(), o.queuedEvents, o.pixelSerial);
    if (!o.textureError.empty()) std::printf(" texture_error=\"%s\"", o.textureError.c_str());
    // Writes the 3x4 matrix row by row, a colon before the first row and semicolons before the
    // others. An identity rotation one metre ahead of device 0 reads
    // transform=device:0:1,0,0,0;0,1,0,0;0,0,1,-1.
    if (o.transformSet) {
      std::printf(" transform=device:%u", o.transformDevice);
      for (int r = 0; r < 3; ++r)
        std::printf("%s%g,%g,%g,%g", r == 0 ? ":" : ";", static_cast<double>(o.transform.m[r][0]),
                    static_cast<double>(o.transform.m[r][1]), static_cast<double>(o.transform.m[r][2]),
                    static_cast<double>(o.transform.m[r][3]));
    }
    std::printf("\n");
  }
}

// Reports failure in two ways: bad arguments set `usage` to 2 after the message has been printed,
// while a wait that fails leaves `usage` alone and its reason in `error`. The caller must look at
// `usage` first, or it would print an empty reason and exit with 1.
bool waitCommand(vrsim::Control& control, const std::vector<std::string>& args, std::string& error,
                 int& usage) {
  int timeoutMs = 5000;
  bool thumbnail = false;
  std::vector<std::string> words;
  // Starts at 1 because args[0] is "wait" itself. The options may stand before, between or after
  // the condition's words, which are collected in order. A --timeout with a missing or
  // out-of-range value, the limit being an hour, is collected as a word too and normally trips the
  // count check below.
  for (size_t i = 1; i < args.size(); ++i) {
    long long n = 0;
    if (args[i] == "--timeout" && i + 1 < args.size() && parseInt(args[i + 1], n) && n >= 0 && n <= 3600000) {
      timeoutMs = static_cast<int>(n);
      ++i;
    } else if (args[i] == "--thumbnail") {
      thumbnail = true;
    } else {
      words.push_back(args[i]);
    }
  }
  struct Row {
    const char* name;
    Condition condition;
    int keyed;   // 1: takes a key
    int number;  // 0: none, 1: optional, 2: required
  };
  static const Row kRows[] = {
      {"clients", Condition::Clients, 0, 2},
      {"overlay", Condition::Overlay, 1, 0},
      {"no-overlay", Condition::NoOverlay, 1, 0},
      {"texture", Condition::Texture, 1, 1},
      {"visible", Condition::Visible, 1, 0},
      {"hidden", Condition::Hidden, 1, 0},
      {"drained", Condition::Drained, 1, 0},
      {"quit-acknowledged", Condition::QuitAcknowledged, 0, 1},
      {"dashboard-open", Condition::DashboardOpen, 0, 0},
      {"dashboard-closed", Condition::DashboardClosed, 0, 0},
      {"calls", Condition::Calls, 1, 2},
  };
  // Breaks the build when a condition is added before Calls without a row here. It relies on the
  // enumerators counting up from 0 with Calls as the last one.
  static_assert(sizeof kRows / sizeof kRows[0] == static_cast<size_t>(Condition::Calls) + 1);
  if (words.empty()) {
    usage = usageError("wait needs a condition");
    return false;
  }
  for (const Row& row : kRows) {
    if (words[0] != row.name) continue;
    // The bounds count the condition's own word. "texture KEY [SERIAL]" gives need 2 and most 3,
    // "calls CALL N" gives 3 and 3, and "quit-acknowledged [N]" gives 1 and 2.
    size_t need = 1 + static_cast<size_t>(row.keyed) + (row.number == 2 ? 1 : 0);
    size_t most = 1 + static_cast<size_t>(row.keyed) + (row.number > 0 ? 1 : 0);
    if (words.size() < need || words.size() > most) {
      usage = usageError("wrong arguments for wait " + words[0]);
      return false;
    }
    // For "calls" the key is the name of the call, not an overlay key. Reading words[1] is in
    // range because the count check has passed.
    std::string key = row.keyed ? words[1] : "";
    long long number = 0;
    // A word beyond the condition and its key can just be the number, so the last word is parsed.
    // If an optional number is left out, 0 is sent: "texture KEY" waits with number 0.
    if (words.size() > 1 + static_cast<size_t>(row.keyed) && !parseInt(words.back(), number)) {
      usage = usageError("not a number: " + words.back());
      return false;
    }
    return control.wait(row.condition, timeoutMs, error, key, number, thumbnail);
  }
  usage = usageError("unknown condition " + words[0]);
  return false;
}

int ctl(int argc, char** argv, int first) {
  std::string socketPath;
  long long connectTimeout = 0;
  int i = first;
  // Options for the connection are recognised before the command only. The first word that doesn't
  // fit ends the loop and becomes args[0], so later options belong to the command.
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (a == "--connect-timeout" && i + 1 < argc && parseInt(argv[i + 1], connectTimeout) &&
               connectTimeout >= 0 && connectTimeout <= 3600000) {
      ++i;
    } else {
      break;
    }
  }
  std::vector<std::string> args(argv + i, argv + argc);
  if (args.empty()) return usageError("ctl needs a command");
  if (args[0] == "--help" || args[0] == "-h") {  // help, without looking for a server
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (socketPath.empty()) socketPath = vrsim::defaultSocketPath();

  vrsim::Control control;
  std::string error;
  // Connecting comes before the command is examined, so when no server can be reached even a
  // misspelt command ends with status 1 and the connection's error, not with the usage text.
  if (!control.connect(socketPath, error, static_cast<int>(connectTimeout))) {
    std::fprintf(stderr, "veltrun-vrsim: %s\n", error.c_str());
    return 1;
  }
  const std::string& command = args[0];
  const size_t n = args.size();
  bool ok = false;
  int usage = 0;

  // Counts as a flag in last position only, and the argument counts below grow by one with it.
  // "status --json" has n = 2 and matches; "status foo" also has n = 2, but json is false, so 1 is
  // required and it falls through to the usage error.
  const bool json = n >= 2 && args[n - 1] == "--json";
  if ((command == "status" || command == "list") && n == (json ? 2u : 1u)) {
    vrsim::SimStatus status;
    ok = control.status(status, error);
    if (ok && json) std::printf("%s\n", vrsim::statusJson(status).c_str());
    if (ok && !json) printStatus(status);
  } else if (command == "dashboard" && n >= 2 && args[1] == "open" && n <= 3) {
    // Without KEY an empty string is sent, leaving the choice of overlay to the server.
    ok = control.openDashboard(n == 3 ? args[2] : "", error);
  } else if (command == "dashboard" && n == 2 && args[1] == "close") {
    ok = control.closeDashboard(error);
  } else if ((command == "move" || command == "press" || command == "release" || command == "click") &&
             (n == 4 || n == 5)) {
    double x = 0, y = 0;
    // The default when no button is named: "press KEY 10 20" is a left press.
    uint32_t button = vr::VRMouseButton_Left;
    if (!parseDouble(args[2], x) || !parseDouble(args[3], y)) return usageError("X and Y must be numbers");
    if (n == 5 && !parseButton(args[4], button)) return usageError("the button is left, right or middle");
    if (command == "click") {
      ok = control.click(args[1], x, y, error, button);
    } else {
      MouseAction action = command == "move"    ? MouseAction::Move
                           : command == "press" ? MouseAction::Down
                                                : MouseAction::Up;
      ok = control.mouse(action, args[1], x, y, error, button);
    }
  } else if (command == "leave" && n == 2) {
    // Leaving has no position, so the coordinates are plain zeros.
    ok = control.mouse(MouseAction::Leave, args[1], 0, 0, error);
  } else if (command == "close-button" && n == 2) {
    ok = control.pressClose(args[1], error);
  } else if (command == "quit" && n == 1) {
    ok = control.sendQuit(error);
  } else if (command == "ipd" && (n == 2 || n == 3)) {
    double meters = 0;
    // Without ERROR the success code goes along with the value. ServerState::setIpd replaces both
    // together, so "ipd 0.065" also ends an error set by an earlier "ipd 0.065 ERROR".
    int code = vr::TrackedProp_Success;
    if (!parseDouble(args[1], meters)) return usageError("METERS must be a number");
    if (n == 3 && !vrsim::parseErrorCode(args[2], code)) return usageError("unknown error " + args[2]);
    ok = control.setIpd(static_cast<float>(meters), code, error);
  } else if (command == "inject" && n == 2 && args[1] == "clear") {
    ok = control.clearInjections(error);
  } else if (command == "inject" && n >= 3) {
    int code = 0;
    if (!vrsim::parseErrorCode(args[2], code)) return usageError("unknown error " + args[2]);
    std::string key;
    // The defaults match those of Injection: fail the next matching call once. With "--skip 2
    // --times 3" two matching calls go through and the third, fourth and fifth fail.
    long long skip = 0, times = 1;
    for (size_t k = 3; k < n; ++k) {
      if (args[k] == "--key" && k + 1 < n) {
        key = args[++k];
      } else if (args[k] == "--skip" && k + 1 < n && parseInt(args[k + 1], skip) && skip >= 0) {
        ++k;
      } else if (args[k] == "--times" && k + 1 < n && parseInt(args[k + 1], times) && times >= 0) {
        ++k;
      } else {
        return usageError("unknown or incomplete inject option " + args[k]);
      }
    }
    ok = control.inject(args[1], code, error, key, static_cast<uint32_t>(skip), static_cast<uint32_t>(times));
  } else if (command == "save-png" && (n == 3 || (n == 4 && args[3] == "--thumbnail"))) {
    // The condition admits four words just when the last is --thumbnail, so n == 4 can serve as
    // the thumbnail flag in the call.
    ok = control.savePng(args[1], n == 4, args[2], error);
  } else if (command == "wait") {
    ok = waitCommand(control, args, error, usage);
    // The message and usage text are already out, so this leaves before the common error report at
    // the end.
    if (usage) return usage;
  } else if (command == "frames" && n == 2 && (args[1] == "run" || args[1] == "stop")) {
    ok = control.setFramesRunning(args[1] == "run", error);
  } else if (command == "gpu" && n == 2 && args[1] == "none") {
    ok = control.setOutputDevice(vrsim::OutputDevice::None, 0, error);
  } else if (command == "gpu" && n == 3 && (args[1] == "index" || args[1] == "handle")) {
    char* end = nullptr;
    errno = 0;
    // parseInt won't do here, as a handle may need the full unsigned 64-bit range. Base 0 lets a
    // handle be written as 0x1f for 31, while an index is read as decimal.
    unsigned long long value = std::strtoull(args[2].c_str(), &end, args[1] == "index" ? 10 : 0);
    // strtoull accepts a minus sign and wraps the result, turning "-1" into 18446744073709551615
    // without an error, hence the explicit test for it.
    if (args[2].empty() || args[2][0] == '-' || errno != 0 || *end != '\0')
      return usageError("not a number: " + args[2]);
    ok = control.setOutputDevice(args[1] == "index" ? vrsim::OutputDevice::Index : vrsim::OutputDevice::Handle,
                                 value, error);
  } else if (command == "extensions" && n == 3) {
    // Both lists are replaced in one command, so a caller who wants to change one has to repeat
    // the other.
    ok = control.setExtensions(args[1], args[2], error);
  } else if (command == "event" && (n == 3 || n == 5 || n == 6)) {
    vr::VREvent_t event{};
    if (!vrsim::parseEventType(args[2], event.eventType)) return usageError("unknown event type " + args[2]);
    // X and Y come as a pair, which is why four words are refused above. They go into the event as
    // given, with no conversion from overlay pixels here, unlike the pointer commands, which take
    // pixel positions.
    if (n >= 5) {
      double x = 0, y = 0;
      if (!parseDouble(args[3], x) || !parseDouble(args[4], y)) return usageError("X and Y must be numbers");
      event.data.mouse.x = static_cast<float>(x);
      event.data.mouse.y = static_cast<float>(y);
      if (n == 6 && !parseButton(args[5], event.data.mouse.button))
        return usageError("the button is left, right or middle");
    }
    // "-" stands for an empty key, which addresses the applications instead of one overlay.
    ok = control.pushEvent(args[1] == "-" ? "" : args[1], event, error);
  } else if (command == "calls" && (n == (json ? 2u : 1u) || (n == (json ? 3u : 2u) && args[1] == "--reset"))) {
    std::vector<vrsim::CallCount> counts;
    // With --json alone args[1] is "--json", so the comparison is false and nothing is reset.
    // Since --json must be last, "calls --reset --json" is accepted and "calls --json --reset" is
    // a usage error.
    ok = control.calls(counts, n >= 2 && args[1] == "--reset", error);
    if (ok && json) std::printf("%s\n", vrsim::callsJson(counts).c_str());
    for (const vrsim::CallCount& c : counts)
      if (ok && !json) std::printf("client %u %s %" PRIu64 "\n", c.client, c.call.c_str(), c.count);
  } else if (command == "shutdown" && n == 1) {
    ok = control.shutdownServer(error);
  } else {
    return usageError("unknown command or wrong arguments: " + command);
  }
  // The common exit for commands that reached the server: their reason is printed without the
  // usage text. Bad arguments have returned 2 further up.
  if (!ok) {
    std::fprintf(stderr, "veltrun-vrsim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // stderr starts out unbuffered; line buffering sends a log line out when its newline arrives
  // instead of piecemeal. It has to be set before anything is written to the stream.
  setvbuf(stderr, nullptr, _IOLBF, 0);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return ctl(argc, argv, 2);
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return serve(argc, argv, 2);
  // With no subcommand argv[1] is already an option, so parsing starts there. An unknown word also
  // ends up here and is refused by serve as an unknown option.
  return serve(argc, argv, 1);
}
