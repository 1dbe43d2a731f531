// The SteamVR connection and the dashboard panel: connecting without ever starting SteamVR,
// pointer events in panel pixels, uploads, liveness of vrserver and the ordered teardown.
#include "vr/vr_overlay.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/clock.h"
#include "base/unique_fd.h"

namespace {

constexpr const char* kPanelName = "Eye";
// Only the width is set; SteamVR derives the height from the texture's aspect ratio, so a picture
// twice as wide as high would stand 1.4 m tall.
constexpr float kPanelWidthMeters = 2.8f;
constexpr double kDefaultIpdMeters = 0.063;
// SteamVR gives the IPD as a float; the ends are compared in float too, or 85 mm (0.085f, a
// little above 0.085) would be refused.
constexpr float kMinIpdMeters = 0.045f;
constexpr float kMaxIpdMeters = 0.085f;
// Long enough for the compositor to stop sampling the textures before their memory goes.
constexpr long kShutdownWaitMs = 400;

const char* initErrorText(vr::EVRInitError error) {
  const char* text = vr::VR_GetVRInitErrorAsEnglishDescription(error);
  return text ? text : "unknown OpenVR init error";
}

// Logs successes as well, unlike logFailure, so the log shows how far a teardown got.
void logStep(const char* step, vr::EVROverlayError error) {
  std::fprintf(stderr, "[VR] shutdown: %s -> %s\n", step, overlay_detail::overlayErrorName(error));
}

// Used for panel settings that connect() can do without: a failure is logged and the connection
// goes on.
void logFailure(const char* method, vr::EVROverlayError error) {
  if (error != vr::VROverlayError_None)
    std::fprintf(stderr, "[VR] %s failed: %s\n", method, overlay_detail::overlayErrorName(error));
}

// Where SteamVR's loader looks for its path registry, by the loader's own rule: VR_PATHREG_OVERRIDE,
// else the user's config folder (XDG_CONFIG_HOME, else ~/.config) + "/openvr/openvrpaths.vrpath";
// "" when there is no such folder.
std::string pathRegistryFile() {
  // A variable that is set but empty counts as unset here and for XDG_CONFIG_HOME. With both unset
  // and HOME=/home/user the result is /home/user/.config/openvr/openvrpaths.vrpath.
  const char* override = std::getenv("VR_PATHREG_OVERRIDE");
  if (override && *override) return override;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (config && *config) dir = config;
  else if (const char* home = std::getenv("HOME")) dir = std::string(home) + "/.config";
  else return "";
  return dir + "/openvr/openvrpaths.vrpath";
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

namespace overlay_detail {

const char* overlayErrorName(vr::EVROverlayError error) {
  // The names come from the live interface, so without a connection the caller gets a fixed text
  // instead. The result is never null and can go straight into a %s.
  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay) return "(no IVROverlay)";
  const char* name = overlay->GetOverlayErrorNameFromEnum(error);
  return name ? name : "(unnamed error)";
}

}  // namespace overlay_detail

// After shutdown() the textures are destroyed a second time here, so every destroy() on this path
// has to tolerate an object that is already empty.
VrOverlay::~VrOverlay() {
  if (connected) shutdown();
  destroyTextures();
}

// Probes for a running SteamVR, connects as an overlay application, then builds Vulkan, the
// dashboard overlay and the panel texture in that order. NoSteamVR means only that no server is
// running; every other problem is Failed, with the reason in error. Once connected, a further call
// returns at once and ignores the new size.
ConnectResult VrOverlay::connect(int32_t width, int32_t height, std::string& error) {
  if (connected) return ConnectResult::Connected;

  // Without SteamVR installed the loader finds no path registry and logs a line at every VR_Init;
  // its answer cannot change before the file exists, so until then the last answer stands.
  struct stat registry {};
  const std::string registryPath = pathRegistryFile();
  // An empty path counts as a missing file. As soon as the file exists the check falls through and
  // VR_Init is tried again.
  if (lastInitError == vr::VRInitError_Init_PathRegistryNotFound &&
      (registryPath.empty() || stat(registryPath.c_str(), &registry) != 0)) {
    error = initErrorText(lastInitError);
    return ConnectResult::Failed;
  }

  // A background application never makes SteamVR start, so this only tells whether it runs.
  vr::EVRInitError initError = vr::VRInitError_None;
  vr::VR_Init(&initError, vr::VRApplication_Background);
  lastInitError = initError;
  if (initError != vr::VRInitError_None) {
    error = initErrorText(initError);
    return initError == vr::VRInitError_Init_NoServerForBackgroundApp ? ConnectResult::NoSteamVR
                                                                      : ConnectResult::Failed;
  }
  // The probe's background session has to end before the same process can initialise again as an
  // overlay application.
  vr::VR_Shutdown();

  vr::VR_Init(&initError, vr::VRApplication_Overlay);
  if (initError != vr::VRInitError_None) {
    error = initErrorText(initError);
    return ConnectResult::Failed;
  }
  // Set before the remaining steps because shutdown() returns at once when connected is false; the
  // error paths below rely on it to close the OpenVR session and free the Vulkan objects.
  connected = true;

  std::string text;
  if (!vulkan.init(text)) {
    error = "Vulkan setup failed: " + text;
    shutdown();
    return ConnectResult::Failed;
  }

  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay || !vr::VRSystem()) {
    error = "SteamVR offers no IVROverlay or IVRSystem interface";
    shutdown();
    return ConnectResult::Failed;
  }
  vr::VROverlayHandle_t mainHandle = 0;
  vr::VROverlayHandle_t thumbHandle = 0;
  vr::EVROverlayError e = overlay->CreateDashboardOverlay(kPanelOverlayKey, kPanelName, &mainHandle, &thumbHandle);
  std::fprintf(stderr, "[VR] CreateDashboardOverlay(%s) -> %s\n", kPanelOverlayKey,
               overlay_detail::overlayErrorName(e));
  if (e != vr::VROverlayError_None) {
    error = std::string("CreateDashboardOverlay: ") + overlay_detail::overlayErrorName(e);
    shutdown();
    return ConnectResult::Failed;
  }
  // The handles reach the members only after success. Until then they stay 0, and shutdown() skips
  // its overlay calls for a panel of 0.
  panel = mainHandle;
  thumbnail = thumbHandle;
  // Kept for pollEvents(), which needs the same height as the mouse scale below to flip y.
  panelHeight = height;

  logFailure("SetOverlayWidthInMeters", overlay->SetOverlayWidthInMeters(panel, kPanelWidthMeters));
  logFailure("SetOverlayInputMethod", overlay->SetOverlayInputMethod(panel, vr::VROverlayInputMethod_Mouse));
  // Mouse events then arrive in panel pixels (with y counted from the bottom).
  vr::HmdVector2_t scale{};
  scale.v[0] = static_cast<float>(width);
  scale.v[1] = static_cast<float>(height);
  logFailure("SetOverlayMouseScale", overlay->SetOverlayMouseScale(panel, &scale));

  // The flag is read back and both results are logged, so the log tells whether the runtime really
  // took it. A refusal does not fail the connection; pollEvents() then just gets no close event
  // from that button.
  vr::EVROverlayError setResult = overlay->SetOverlayFlag(panel, vr::VROverlayFlags_EnableControlBarClose, true);
  bool closeButton = false;
  vr::EVROverlayError getResult = overlay->GetOverlayFlag(panel, vr::VROverlayFlags_EnableControlBarClose, &closeButton);
  std::fprintf(stderr, "[VR] SetOverlayFlag(EnableControlBarClose) -> %s (read back: %s, %s)\n",
               overlay_detail::overlayErrorName(setResult), overlay_detail::overlayErrorName(getResult),
               closeButton ? "true" : "false");

  if (!panelTexture.create(vulkan, width, height, text)) {
    error = "Failed to create the panel texture: " + text;
    shutdown();
    return ConnectResult::Failed;
  }
  // Looked up while the connection is fresh, for steamVrAlive(). A failed search gives -1 and does
  // not fail the connection.
  vrserverPid = findVrserverPid();
  lastPanelError.clear();
  return ConnectResult::Connected;
}

// Drains both event queues and returns what happened since the last call. It has to be called
// regularly, since it is also what frees retired textures once their time is up, and it does that
// even when not connected.
VrEvents VrOverlay::pollEvents() {
  VrEvents result;
  if (!retired_.empty()) destroyRetired(false);
  if (!connected) return result;
  vr::IVRSystem* system = vr::VRSystem();
  vr::IVROverlay* overlay = vr::VROverlay();

  vr::VREvent_t event{};
  while (system && system->PollNextEvent(&event, sizeof(vr::VREvent_t))) {
    if (event.eventType == vr::VREvent_Quit) result.quit = true;
  }

  // SteamVR counts mouse y from the bottom; the panel from the top. The flip is done in float,
  // the precision the event carries.
  auto at = [this](PointerInput::Kind kind, const vr::VREvent_t& ev) {
    // With a panel 800 pixels high, an event at y = 100 from the bottom becomes 700 from the top.
    return PointerInput{kind, static_cast<double>(ev.data.mouse.x),
                        static_cast<double>(static_cast<float>(panelHeight) - ev.data.mouse.y)};
  };
  while (overlay && panel != 0 && overlay->PollNextOverlayEvent(panel, &event, sizeof(vr::VREvent_t))) {
    switch (event.eventType) {
      case vr::VREvent_MouseMove: result.pointer.push_back(at(PointerInput::Move, event)); break;
      case vr::VREvent_MouseButtonDown:
        // Other buttons are dropped on press and on release alike, so the panel sees Down and Up
        // for the left button only.
        if (event.data.mouse.button == vr::VRMouseButton_Left) result.pointer.push_back(at(PointerInput::Down, event));
        break;
      case vr::VREvent_MouseButtonUp:
        if (event.data.mouse.button == vr::VRMouseButton_Left) result.pointer.push_back(at(PointerInput::Up, event));
        break;
      // Leave has no position; the zeros are fillers and not a point on the panel.
      case vr::VREvent_FocusLeave: result.pointer.push_back(PointerInput{PointerInput::Leave, 0, 0}); break;
      case vr::VREvent_OverlayShown: std::fprintf(stderr, "[VR] panel shown\n"); break;
      case vr::VREvent_OverlayHidden: std::fprintf(stderr, "[VR] panel hidden\n"); break;
      case vr::VREvent_OverlayClosed:
        std::fprintf(stderr, "[VR] dashboard \"close\" was pressed\n");
        result.closePressed = true;
        break;
      default: break;
    }
  }

  if (result.quit) {
    std::fprintf(stderr, "[VR] received shutdown notice from SteamVR\n");
    // Tells SteamVR that the process is on its way out, after both queues are drained. The
    // connection itself stays open until shutdown(), so the caller must act on result.quit.
    if (system) system->AcknowledgeQuit_Exiting();
  }
  return result;
}

// Sends a whole picture. Returns false without logging when there is no panel to send to; real
// upload failures go through notePanelResult().
bool VrOverlay::submitPanel(const std::vector<uint8_t>& rgba) {
  if (!connected || panel == 0 || !panelTexture.created()) return false;
  std::string text;
  return notePanelResult(panelTexture.update(panel, rgba.data(), rgba.size(), text), text);
}

// Sends only the damaged rectangles, whose pixels come from write; preconditions and error
// handling are those of the whole-picture overload.
bool VrOverlay::submitPanel(const std::vector<PixelRect>& damage, const OverlayTexture::Writer& write) {
  if (!connected || panel == 0 || !panelTexture.created()) return false;
  std::string text;
  return notePanelResult(panelTexture.updateDamage(panel, damage, write, text), text);
}

bool VrOverlay::panelUploadBusy() { return connected && panelTexture.created() && panelTexture.uploadBusy(); }

// Gives direct access to the panel texture's staging picture, or null when there is no panel. The
// memory belongs to the texture, so the pointer must not be kept across shutdown().
uint8_t* VrOverlay::panelPixels() {
  if (!connected || panel == 0 || !panelTexture.created()) return nullptr;
  return panelTexture.stagingPicture();
}

bool VrOverlay::notePanelResult(bool ok, std::string& text) {
  // Success empties the text and thereby lastPanelError too. The sequence fail A, fail A, success,
  // fail A is logged twice: at the first failure and at the one after the success.
  if (ok) text.clear();
  // The loop submits on every change; a failure that keeps repeating is logged once.
  if (text != lastPanelError) {
    if (!ok) std::fprintf(stderr, "[VR] can't send the panel: %s\n", text.c_str());
    lastPanelError = text;
  }
  return ok;
}

// The picture is square, size by size pixels. A change from 128 to 256 retires the old texture and
// creates a new one under the same overlay handle; an unchanged size reuses the texture.
bool VrOverlay::submitThumbnail(const std::vector<uint8_t>& rgba, int32_t size) {
  if (!connected || thumbnail == 0) return false;
  std::string text;
  // A picture of another size needs a texture of that size.
  if (!thumbnailTexture.created() || thumbnailTexture.width() != size || thumbnailTexture.height() != size) {
    if (!recreateTexture(thumbnailTexture, thumbnail, "thumbnail", size, text)) {
      std::fprintf(stderr, "[Vulkan] can't create the thumbnail texture: %s\n", text.c_str());
      return false;
    }
  }
  if (!thumbnailTexture.update(thumbnail, rgba.data(), rgba.size(), text)) {
    std::fprintf(stderr, "[VR] can't send the thumbnail: %s\n", text.c_str());
    return false;
  }
  return true;
}

void VrOverlay::showPanel() {
  if (!connected || panel == 0) return;
  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay) return;
  overlay->ShowDashboard(kPanelOverlayKey);
  std::fprintf(stderr, "[VR] called ShowDashboard(%s)\n", kPanelOverlayKey);
}

bool VrOverlay::panelVisible() const {
  if (!connected || panel == 0) return false;
  vr::IVROverlay* overlay = vr::VROverlay();
  return overlay && overlay->IsOverlayVisible(panel);
}

bool VrOverlay::dashboardVisible() const {
  if (!connected) return false;
  vr::IVROverlay* overlay = vr::VROverlay();
  return overlay && overlay->IsDashboardVisible();
}

// Always returns a usable distance: the headset's value if it was read without error and lies
// within 45 to 85 mm, otherwise 63 mm. A 0 or a NaN fails the range comparisons and so also ends
// in the default.
double VrOverlay::userIpdMeters() const {
  vr::IVRSystem* system = connected ? vr::VRSystem() : nullptr;
  if (!system) return kDefaultIpdMeters;
  vr::ETrackedPropertyError propError = vr::TrackedProp_Success;
  float value = system->GetFloatTrackedDeviceProperty(vr::k_unTrackedDeviceIndex_Hmd, vr::Prop_UserIpdMeters_Float,
                                                      &propError);
  if (propError == vr::TrackedProp_Success && value >= kMinIpdMeters && value <= kMaxIpdMeters)
    return static_cast<double>(value);
  const char* name = system->GetPropErrorNameFromEnum(propError);
  std::fprintf(stderr, "[VR] no usable IPD from SteamVR (%s, %.4f); using %.3f m\n", name ? name : "(unnamed error)",
               static_cast<double>(value), kDefaultIpdMeters);
  return kDefaultIpdMeters;
}

// Searches /proc for a process whose comm is exactly vrserver and returns the first match, or -1.
int32_t VrOverlay::findVrserverPid() {
  std::unique_ptr<DIR, DirCloser> dir(opendir("/proc"));
  if (!dir) return -1;
  while (dirent* entry = readdir(dir.get())) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    std::string path = std::string("/proc/") + entry->d_name + "/comm";
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A process can end between readdir and open; such an entry is simply skipped.
    if (!fd) continue;
    char name[64] = {};
    const ssize_t got = read(fd.get(), name, 63);
    // At most 63 bytes are read into the zeroed 64, so name stays terminated. Comparing nine bytes
    // includes the newline that ends comm, which keeps out longer names that merely begin with
    // vrserver.
    if (got <= 0 || std::memcmp(name, "vrserver\n", 9) != 0) continue;
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so a value left
    // by an earlier call would spoil the check below.
    errno = 0;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (errno == 0 && *end == '\0' && pid > 0 && pid <= INT32_MAX) return static_cast<int32_t>(pid);
  }
  return -1;
}

bool VrOverlay::steamVrAlive() const {
  // Without a pid there is nothing to watch; the connection itself is then the only sign of life.
  if (vrserverPid <= 0) return true;
  // Signal 0 delivers nothing and only checks that the process exists. EPERM also means it exists
  // but may not be signalled; any other error counts as gone.
  if (kill(vrserverPid, 0) == 0) return true;
  return errno == EPERM;
}

// Undoes connect() in a fixed order: overlays release their pictures, overlays go, a pause, the
// OpenVR session ends, and only then is Vulkan memory freed. Blocks for the 400 ms pause, even
// after a connect() that failed halfway. A second call does nothing.
void VrOverlay::shutdown() {
  if (!connected) return;
  std::fprintf(stderr, "[VR] starting shutdown\n");
  vr::IVROverlay* overlay = vr::VROverlay();
  auto step = [overlay](const char* name, vr::EVROverlayError (vr::IVROverlay::*call)(vr::VROverlayHandle_t),
                        vr::VROverlayHandle_t handle) {
    // Each step is logged and none stops the teardown. Without the interface the call is skipped
    // and logged as RequestFailed.
    logStep(name, overlay ? (overlay->*call)(handle) : vr::VROverlayError_RequestFailed);
  };

  // First make the compositor let go of every picture, then remove the overlays.
  if (panel != 0) {
    step("ClearOverlayTexture(panel)", &vr::IVROverlay::ClearOverlayTexture, panel);
    step("ClearOverlayTexture(thumbnail)", &vr::IVROverlay::ClearOverlayTexture, thumbnail);
  }
  if (target != 0) {
    step("HideOverlay(target)", &vr::IVROverlay::HideOverlay, target);
    step("ClearOverlayTexture(target)", &vr::IVROverlay::ClearOverlayTexture, target);
  }
  for (vr::VROverlayHandle_t dot : dots) {
    if (dot == 0) continue;
    step("HideOverlay(dot)", &vr::IVROverlay::HideOverlay, dot);
    step("ClearOverlayTexture(dot)", &vr::IVROverlay::ClearOverlayTexture, dot);
  }
  // Destroying the dashboard overlay also removes its thumbnail.
  if (panel != 0) step("DestroyOverlay(panel)", &vr::IVROverlay::DestroyOverlay, panel);
  if (target != 0) step("DestroyOverlay(target)", &vr::IVROverlay::DestroyOverlay, target);
  for (vr::VROverlayHandle_t& dot : dots) {
    if (dot == 0) continue;
    step("DestroyOverlay(dot)", &vr::IVROverlay::DestroyOverlay, dot);
    dot = 0;
  }
  // Zero marks a handle as gone: the submit and visibility methods test for it, and a later
  // connect() starts from a clean state.
  panel = 0;
  thumbnail = 0;
  target = 0;
  targetShown = false;
  targetPlaced = false;
  dotShown[0] = dotShown[1] = false;

  sleepSeconds(kShutdownWaitMs / 1000.0);
  std::fprintf(stderr, "[VR] shutdown: waited %dms\n", static_cast<int>(kShutdownWaitMs));
  vr::VR_Shutdown();
  connected = false;
  std::fprintf(stderr, "[VR] shutdown: VR_Shutdown done\n");
  destroyTextures();
  std::fprintf(stderr, "[VR] shutdown: Vulkan cleaned up\n");
}

// The old texture is retired first, so the name is free for a new one while SteamVR may still be
// reading the old images. If create fails, the old picture is already cleared from the overlay.
bool VrOverlay::recreateTexture(OverlayTexture& texture, vr::VROverlayHandle_t overlay, const char* what,
                                int32_t size, std::string& error) {
  retireTexture(texture, overlay, what);
  return texture.create(vulkan, size, size, error);
}

void VrOverlay::retireTexture(OverlayTexture& texture, vr::VROverlayHandle_t overlay, const char* what) {
  // With neither image ready, nothing can have been handed to SteamVR, and the texture can be
  // destroyed on the spot.
  if (texture.created() && (texture.imageReady(0) || texture.imageReady(1))) {
    // SteamVR reads a handed image after SetOverlayTexture returns: it must drop the picture
    // before its images may go, and they stay for the same time as at shutdown.
    if (vr::IVROverlay* o = vr::VROverlay()) {
      const vr::EVROverlayError e = o->ClearOverlayTexture(overlay);
      if (e != vr::VROverlayError_None)
        std::fprintf(stderr, "[VR] ClearOverlayTexture(%s) failed: %s\n", what, overlay_detail::overlayErrorName(e));
    }
    RetiredTexture& kept = retired_.emplace_back();
    // Swapping moves the live images into the list entry and leaves the caller's texture with the
    // entry's fresh, empty state, ready for create().
    kept.texture.swap(texture);
    kept.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
  } else {
    texture.destroy();
  }
}

void VrOverlay::destroyRetired(bool all) {
  const auto now = std::chrono::steady_clock::now();
  retired_.remove_if([&](RetiredTexture& r) {
    // Entries still inside their waiting time stay unless all is set, which is for teardown, when
    // nothing may outlive the Vulkan device.
    if (!all && r.until > now) return false;
    r.texture.destroy();
    return true;
  });
}

void VrOverlay::destroyTextures() {
  destroyRetired(true);
  dotTextures[0].destroy();
  dotTextures[1].destroy();
  targetTexture.destroy();
  thumbnailTexture.destroy();
  panelTexture.destroy();
  // Comes last because the textures were created from this device and need it for their own
  // destruction.
  vulkan.destroy();
}
