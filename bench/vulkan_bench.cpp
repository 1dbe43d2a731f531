// What one panel upload costs: the staging copy, the GPU copy and the fence wait of a 1200 x 700
// picture through the Vulkan driver, next to a plain memcpy of the same bytes. The simulated
// SteamVR (started here as its own process when the build has it) provides the compositor's
// extension lists; the whole hand-over through the simulator is measured beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/fake_state.h"
#include "live_status.h"
#include "panel/eye_panel.h"
#include "panel/font_set.h"
#include "panel/panel_model.h"
#include "support/fonts.h"
#include "vr/overlay_texture.h"
#include "vr/vr_api.h"
#include "vr/vulkan_context.h"

extern char** environ;

namespace {

constexpr int kPanelWidth = 1200;
constexpr int kPanelHeight = 700;
constexpr size_t kPanelBytes = size_t{kPanelWidth} * kPanelHeight * 4;
constexpr const char* kKey = "veltrun.bench.texture";

std::vector<uint8_t> panelPicture() {
  std::vector<uint8_t> rgba(kPanelBytes);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  return rgba;
}

// The simulated SteamVR on a socket of its own, the Vulkan context and the panel's texture.
class Rig {
 public:
  static Rig& get() {
    static Rig rig;
    return rig;
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Joined to the runtime with an overlay to hand pictures to, or not joined at all, so that
  // an upload ends after its fence instead of in the simulator's read-back.
  bool join() {
    if (joined_) return true;
    vr::EVRInitError e = vr::VRInitError_None;
    vr::VR_Init(&e, vr::VRApplication_Overlay);
    if (e != vr::VRInitError_None) {
      error_ = std::string("VR_Init: ") + vr::VR_GetVRInitErrorAsEnglishDescription(e);
      return false;
    }
    joined_ = true;
    if (vr::VROverlay()->CreateOverlay(kKey, "Upload benchmark", &overlay_) != vr::VROverlayError_None) {
      error_ = "CreateOverlay failed";
      return false;
    }
    return true;
  }
  void leave() {
    if (joined_) vr::VR_Shutdown();
    joined_ = false;
    overlay_ = 0;
  }

  OverlayTexture& texture() { return texture_; }
  vr::VROverlayHandle_t overlay() const { return overlay_; }

 private:
  Rig() {
    char pattern[] = "/tmp/veltrun-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error_ = "mkdtemp failed";
      return;
    }
    dir_ = pattern;
    if (std::strlen(VELTRUN_VRSIM_BIN) > 0 && !startServer()) return;
    if (!join()) return;
    std::string text;
    if (!context_.init(text) || !texture_.create(context_, kPanelWidth, kPanelHeight, text)) {
      error_ = text;
    }
  }

  ~Rig() {
    texture_.destroy();
    context_.destroy();
    leave();
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int status = 0;
      waitpid(server_, &status, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // Starts the server and waits for its "ready" line on a pipe, so no polling is needed.
  bool startServer() {
    const std::string socket = dir_ + "/vrsim.sock";
    setenv("VELTRUN_VRSIM", socket.c_str(), 1);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      error_ = "pipe2 failed";
      return false;
    }
    std::vector<std::string> args = {VELTRUN_VRSIM_BIN, "serve", "--socket", socket,
                                     "--ready-fd",      "3",     "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const int rc = posix_spawn(&server_, VELTRUN_VRSIM_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    char line[16] = {};
    const ssize_t got = rc == 0 ? read(ready[0], line, sizeof line - 1) : -1;
    close(ready[0]);
    if (rc != 0 || got <= 0) {
      error_ = "the simulated SteamVR did not start";
      if (rc != 0) server_ = -1;
      return false;
    }
    return true;
  }

  std::string error_;
  std::string dir_;
  pid_t server_ = -1;
  bool joined_ = false;
  vr::VROverlayHandle_t overlay_ = 0;
  VulkanContext context_;
  OverlayTexture texture_;
};

// The reference: a plain copy of the picture's bytes.
void BM_MemcpyPanel(benchmark::State& state) {
  const std::vector<uint8_t> picture = panelPicture();
  std::vector<uint8_t> copy(kPanelBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), picture.data(), kPanelBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPanelBytes));
}
BENCHMARK(BM_MemcpyPanel);

// One upload: staging copy, command buffer, GPU copy, fence. The runtime is left first, so the
// upload ends at the hand-over with "no overlay interface" instead of in the simulator. Wall
// time, because the copy runs on the driver's thread while the caller waits for the fence.
void BM_PanelUpload(benchmark::State& state) {
  Rig& rig = Rig::get();
  if (!rig.ok()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  rig.leave();
  const std::vector<uint8_t> picture = panelPicture();
  std::string error;
  for (auto _ : state) {
    rig.texture().update(0, picture.data(), picture.size(), error);
    if (error != "SetOverlayTexture: the VR runtime offers no overlay interface") {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPanelBytes));
}
BENCHMARK(BM_PanelUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same upload handed to the simulated compositor. Like SteamVR's, it takes the image and reads
// it only later, when a picture is asked for (nobody asks here), so this is the upload plus one
// small request and answer.
void BM_PanelUploadThroughSimulator(benchmark::State& state) {
  Rig& rig = Rig::get();
  if (!rig.ok() || !rig.join()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  const std::vector<uint8_t> picture = panelPicture();
  std::string error;
  for (auto _ : state) {
    if (!rig.texture().update(rig.overlay(), picture.data(), picture.size(), error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPanelBytes));
}
BENCHMARK(BM_PanelUploadThroughSimulator)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The hand-over alone: SetOverlayTexture of the image uploaded last, what the caller pays on top
// of its upload.
void BM_PanelHandOver(benchmark::State& state) {
  Rig& rig = Rig::get();
  const std::vector<uint8_t> picture = panelPicture();
  std::string error;
  if (!rig.ok() || !rig.join() || !rig.texture().update(rig.overlay(), picture.data(), picture.size(), error)) {
    state.SkipWithError(error.empty() ? rig.error().c_str() : error.c_str());
    return;
  }
  OverlayTexture& t = rig.texture();
  vr::VRVulkanTextureData_t data{};
  data.m_nImage = reinterpret_cast<uint64_t>(t.image(1 - t.nextImage()));
  data.m_pDevice = t.context()->device;
  data.m_pPhysicalDevice = t.context()->physicalDevice;
  data.m_pInstance = t.context()->instance;
  data.m_pQueue = t.context()->queue;
  data.m_nQueueFamilyIndex = t.context()->queueFamily;
  data.m_nWidth = kPanelWidth;
  data.m_nHeight = kPanelHeight;
  data.m_nFormat = VK_FORMAT_R8G8B8A8_UNORM;
  data.m_nSampleCount = 1;
  vr::Texture_t texture{&data, vr::TextureType_Vulkan, vr::ColorSpace_Gamma};
  for (auto _ : state) {
    if (vr::VROverlay()->SetOverlayTexture(rig.overlay(), &texture) != vr::VROverlayError_None) {
      state.SkipWithError("SetOverlayTexture failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPanelBytes));
}
BENCHMARK(BM_PanelHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

// For scale: a query the resident loop makes every turn, which the runtime's client library
// answers from the state it shares with the server (the simulated one too).
void BM_RuntimeCall(benchmark::State& state) {
  Rig& rig = Rig::get();
  if (!rig.ok() || !rig.join()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vr::VROverlay()->IsDashboardVisible());
}
BENCHMARK(BM_RuntimeCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ... and a call that is one request and answer on the simulator's socket.
void BM_RuntimeRoundTrip(benchmark::State& state) {
  Rig& rig = Rig::get();
  if (!rig.ok() || !rig.join()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  vr::VROverlayHandle_t handle = vr::k_ulOverlayHandleInvalid;
  for (auto _ : state) benchmark::DoNotOptimize(vr::VROverlay()->FindOverlay("veltrun.bench.none", &handle));
}
BENCHMARK(BM_RuntimeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole way of one status-only change to the panel's texture, as the resident loop goes it
// with the panel open and the sender live, in two variants: whole:1, a whole render, toRgba, and
// an upload of the whole picture (memcpy into staging, a copy of every texel), as the reference;
// whole:0, renderStatus, the changed rectangles converted straight into the staging memory, and
// only the rectangles each image lacks copied. The hand-over is left out as in BM_PanelUpload. Wall time, and the CPU time of
// the whole process, the Vulkan driver's threads included.
void BM_StatusRedrawUpload(benchmark::State& state) {
  Rig& rig = Rig::get();
  if (!rig.ok()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  rig.leave();
  Options options;
  options.fake = true;
  options.configPath = "/tmp/veltrun-bench/config.json";
  options.statusPath = "/tmp/veltrun-bench/status.json";
  PanelModel model;
  makeFakeModel(options, 1.7e9, model);
  model.language = Language::en;
  EyePanel panel(test_support::fonts());
  panel.render(model);
  OverlayTexture& texture = rig.texture();
  std::string error;
  texture.update(0, panel.toRgba().data(), kPanelBytes, error);
  const bool whole = state.range(0) != 0;
  const std::string expected = "SetOverlayTexture: the VR runtime offers no overlay interface";
  int n = 0;
  for (auto _ : state) {
    bench_live::moveLiveValues(model.status, ++n);
    if (whole) {
      panel.render(model);
      const std::vector<uint8_t>& rgba = panel.toRgba();
      texture.update(0, rgba.data(), rgba.size(), error);
    } else {
      panel.renderStatus(model);
      texture.updateDamage(
          0, panel.damage(),
          [&panel](uint8_t* staging, const std::vector<PixelRect>& rects) {
            panel.writeRgba(staging, rects);
          },
          error);
    }
    panel.clearDamage();
    if (error != expected) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  // share_of_frame = seconds per change / (1/90 s).
  state.counters["share_of_frame"] =
      benchmark::Counter(1.0 / 90, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StatusRedrawUpload)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("whole")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
