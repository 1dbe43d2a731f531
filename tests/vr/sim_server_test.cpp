// The simulated SteamVR as a process: found as "vrserver", survives and outlives its clients,
// guards its socket path; and where peers look for it.
#if !VELTRUN_HAVE_OPENVR

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "sim_fixture.h"

#include "support/files.h"

namespace {

using test_support::readFile;

// Checks the simulated server as a child process, its refusal to listen on unsuitable paths, and
// the socket path lookup. EnvGuard remembers one environment variable on construction and restores
// it on destruction, so a test's overrides do not reach later tests. Tests that use sockets
// declare their temporary directory first, so it is destroyed after the servers and controls
// working inside it.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    // Kept apart from the value because an unset variable and an empty one must be restored
    // differently.
    had_ = v != nullptr;
    // Copied, since a later setenv may invalidate the pointer getenv returned.
    if (v) old_ = v;
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  // Null removes the variable, while "" leaves it set but empty; the path table below relies on
  // both.
  void set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard, as string literals do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(SimServerProcess, RunsAsVrserverAndOutlivesItsClients) {
  test_support::TempDir dir;
  const std::string socket = dir / "vrsim.sock";
  EnvGuard env("VELTRUN_VRSIM");
  env.set(socket.c_str());
  vrsim::ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, socket, error, {"--quiet"})) << error;
  const std::string proc = "/proc/" + std::to_string(server.pid());
  EXPECT_EQ(readFile(proc + "/comm"), "vrserver\n");
  std::string cmdline = readFile(proc + "/cmdline");
  // The kernel separates arguments with NUL bytes, so the text before the first one is argv[0].
  EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), "vrserver");
  struct stat st {};
  ASSERT_EQ(lstat(socket.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  for (int round = 0; round < 2; ++round) {  // clients come and go; the server stays
    vr::EVRInitError initError = vr::VRInitError_Unknown;
    ASSERT_NE(vr::VR_Init(&initError, vr::VRApplication_Overlay), nullptr)
        << vr::VR_GetVRInitErrorAsSymbol(initError);
    vr::VROverlayHandle_t h = 0;
    EXPECT_EQ(vr::VROverlay()->CreateOverlay("halvick.veltrun-panel.target", "Eye target", &h),
              vr::VROverlayError_None);
    vrsim::Control control;
    ASSERT_TRUE(control.connect(socket, error)) << error;
    vrsim::SimStatus s;
    ASSERT_TRUE(control.status(s, error)) << error;
    ASSERT_EQ(s.clients.size(), 1u);
    EXPECT_EQ(s.clients[0].pid, static_cast<uint32_t>(getpid()));
    // In the second round this also shows that the first client's overlay went away with it.
    EXPECT_EQ(s.overlays.size(), 1u);
    vr::VR_Shutdown();
    // Waits for the client count to reach 0; otherwise the next round could still count the old
    // client.
    ASSERT_TRUE(control.wait(vrsim::Condition::Clients, 5000, error, "", 0)) << error;
  }

  // SteamVR dying leaves its socket behind; the client then reports it as not running.
  server.kill();
  vr::EVRInitError initError = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_Init(&initError, vr::VRApplication_Background), nullptr);
  EXPECT_EQ(initError, vr::VRInitError_Init_NoServerForBackgroundApp);

  // A new server takes the stale socket over, and removes it when it is stopped.
  ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, socket, error, {"--quiet"})) << error;
  ASSERT_NE(vr::VR_Init(&initError, vr::VRApplication_Background), nullptr);
  vr::VR_Shutdown();
  EXPECT_EQ(server.stop(), 0);
  EXPECT_NE(lstat(socket.c_str(), &st), 0);
}

TEST(SimServerListen, RefusesPathsItMustNotTake) {
  test_support::TempDir dir;
  const std::string file = dir / "plain-file";
  { std::ofstream(file) << "keep me"; }
  const std::string live = dir / "live.sock";
  vrsim::Server running(false);
  std::string error;
  ASSERT_TRUE(running.start(live, error)) << error;

  struct Case {
    std::string path;
    const char* reason;
  };
  // The 120-character name alone exceeds the 108 bytes Linux gives sun_path, whatever the
  // directory. The last path is short enough but has no parent directory, so the failure comes
  // from bind itself.
  const Case cases[] = {
      {file, "is not a socket"},
      {live, "already listens"},
      {dir / std::string(120, 'x'), "longer than"},
      {dir / "no-such-dir/vrsim.sock", "bind"},
  };
  for (const Case& c : cases) {
    vrsim::Server server(false);
    std::string why;
    EXPECT_FALSE(server.listen(c.path, why)) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  EXPECT_EQ(readFile(file), "keep me");
  vrsim::Control control;
  EXPECT_TRUE(control.connect(live, error)) << "the live server still answers: " << error;
}

TEST(SimEndpoint, DefaultSocketPathFollowsTheEnvironment) {
  EnvGuard sim("VELTRUN_VRSIM"), runtime("XDG_RUNTIME_DIR");
  const std::string fallback = "/tmp/veltrun-vrsim-" + std::to_string(getuid()) + ".sock";
  struct Case {
    const char* sim;
    const char* runtime;
    std::string expected;
  };
  // An explicit path wins, an empty one counts as unset, and a runtime directory must be absolute.
  // For uid 1000 the fallback is /tmp/veltrun-vrsim-1000.sock.
  const Case cases[] = {
      {"/x/explicit.sock", "/run/user/1", "/x/explicit.sock"},
      {"", "/run/user/1", "/run/user/1/veltrun-vrsim.sock"},
      {nullptr, "/run/user/1", "/run/user/1/veltrun-vrsim.sock"},
      {nullptr, "relative/dir", fallback},  // CI often has no usable runtime directory
      {nullptr, nullptr, fallback},
  };
  for (const Case& c : cases) {
    sim.set(c.sim);
    runtime.set(c.runtime);
    EXPECT_EQ(vrsim::defaultSocketPath(), c.expected);
  }
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
