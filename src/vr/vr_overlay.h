// The program's one connection to SteamVR: the dashboard panel "Eye" with its thumbnail, pointer
// input, the head-locked target and gaze dots, liveness of vrserver and the diagnostics.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "vr/overlay_texture.h"
#include "vr/vr_api.h"
#include "vr/vulkan_context.h"

// One pointer event for the panel, in panel pixels with the origin at the top-left corner.
struct PointerInput {
  enum Kind : int32_t { Move = 0, Down = 1, Up = 2, Leave = 3 };
  Kind kind = Move;
  double x = 0;
  double y = 0;
};

struct VrEvents {
  bool quit = false;          // SteamVR asked the program to exit (already acknowledged)
  bool closePressed = false;  // the dashboard's close button was pressed for the panel
  std::vector<PointerInput> pointer;  // in arrival order
};

inline constexpr const char* kPanelOverlayKey = "halvick.veltrun-panel";
inline constexpr const char* kTargetOverlayKey = "halvick.veltrun-panel.target";
inline constexpr const char* kProbeAwayOverlayKey = "halvick.veltrun-panel.probe-away";
inline constexpr const char* kDotKeys[2] = {"halvick.veltrun-panel.dot0", "halvick.veltrun-panel.dot1"};
static_assert(sizeof kDotKeys / sizeof kDotKeys[0] == 2);

// How a connect ended.
enum class ConnectResult : int32_t { Connected = 0, NoSteamVR = 1, Failed = 2 };

class VrOverlay {
 public:
  VrOverlay() = default;
  ~VrOverlay();
  VrOverlay(const VrOverlay&) = delete;
  VrOverlay& operator=(const VrOverlay&) = delete;

  // Connected also when it already was; for the others `error` says why. A failure never leaves
  // OpenVR initialised, and SteamVR is never started.
  ConnectResult connect(int32_t width, int32_t height, std::string& error);
  // Drains SteamVR's pending system and panel events; empty when not connected.
  VrEvents pollEvents();

  // The panel picture: width x height x 4 bytes of RGBA as given to connect.
  bool submitPanel(const std::vector<uint8_t>& rgba);
  // The panel picture changed only inside `damage` since the last one: `write` converts the
  // rectangles it is given straight into the texture's staging memory (OverlayTexture::Writer).
  bool submitPanel(const std::vector<PixelRect>& damage, const OverlayTexture::Writer& write);
  // Whether the panel's last upload, whose fence wait gave up, is still running on the GPU (asked
  // without waiting); nothing should be drawn for the panel or handed over until it is not.
  bool panelUploadBusy();
  // The panel texture's staging memory for EyePanel::drawInto (OverlayTexture::stagingPicture),
  // or null when the panel must draw on a surface of its own for now.
  uint8_t* panelPixels();
  // A square RGBA picture of size x size pixels for the dashboard's thumbnail.
  bool submitThumbnail(const std::vector<uint8_t>& rgba, int32_t size);
  void showPanel();
  bool panelVisible() const;
  bool dashboardVisible() const;
  // False once SteamVR's server process, found at connect, has gone.
  bool steamVrAlive() const;
  // The wearer's IPD in metres; 0.063 when SteamVR gives none in 0.045..0.085.
  double userIpdMeters() const;
  // The pid of the process named "vrserver", or -1.
  static int32_t findVrserverPid();
  // Hides and drops every overlay, waits 400 ms for the compositor to let go of the textures,
  // leaves OpenVR and releases the GPU objects. Nothing when not connected.
  void shutdown();

  // Head-locked eye-fit target, 2 m in front of the eyes turned by (right, up) degrees. `rgba`
  // (size x size) is uploaded when given; null keeps the picture handed over last. `changed`, when
  // given, holds the rectangles outside which rgba equals the picture given before, and only they
  // are uploaded. True when the target is now shown at that place.
  bool showTarget(double rightDeg, double upDeg, const std::vector<uint8_t>* rgba, int32_t size,
                  const std::vector<PixelRect>* changed = nullptr);
  // Waits for SteamVR's next overlay refresh; false means pace with a timer instead.
  bool waitFrameSync(uint32_t timeoutMs);
  // After the eye fit: hides the target and gives its texture back (the images go once the
  // compositor can no longer be reading them); the next showTarget builds it anew.
  void releaseTarget();
  void hideTarget();
  // Gaze dot `index` (0 or 1) at (x, y, z) metres in head space facing (right, up) degrees, `width`
  // metres wide. The picture (size x size) is uploaded when `newPicture`, on the first show and
  // when the size changes. False means the dot is not shown.
  bool showDot(int index, double x, double y, double z, double rightDeg, double upDeg,
               const std::vector<uint8_t>& rgba, int32_t size, bool newPicture, double width);
  void hideDot(int index);

  // One line on standard error about the live panel, tagged with `label`; nothing when not connected.
  void logOverlayState(const char* label) const;
  // Command-line diagnostics beside a running panel; they print to standard output and return the
  // exit status.
  static int probe();
  static int switchAway(double seconds);

  bool connected = false;
  vr::VROverlayHandle_t panel = 0;
  vr::VROverlayHandle_t thumbnail = 0;
  vr::VROverlayHandle_t target = 0;
  bool targetShown = false;
  bool syncBroken = false;
  bool targetPlaced = false;
  double targetRight = 0;
  double targetUp = 0;
  bool targetBroken = false;
  vr::VROverlayHandle_t dots[2] = {0, 0};
  bool dotShown[2] = {false, false};
  double dotWidth[2] = {0, 0};
  bool dotsBroken = false;
  int32_t panelHeight = 0;
  int32_t vrserverPid = -1;
  std::string lastPanelError;
  // What the last VR_Init as a background application answered (0 for success).
  vr::EVRInitError lastInitError = vr::VRInitError_None;
  VulkanContext vulkan;
  OverlayTexture panelTexture;
  OverlayTexture thumbnailTexture;
  OverlayTexture targetTexture;
  OverlayTexture dotTextures[2];

 private:
  // A texture handed to an overlay that must be built again at another size: the overlay lets go
  // of it first, and its images live on until the compositor can no longer be reading them.
  bool recreateTexture(OverlayTexture& texture, vr::VROverlayHandle_t overlay, const char* what, int32_t size,
                       std::string& error);
  // The overlay lets go of the texture, whose images are kept until the compositor can no longer
  // be reading them; `texture` is left empty.
  void retireTexture(OverlayTexture& texture, vr::VROverlayHandle_t overlay, const char* what);
  // Destroys the kept images whose time is up (all of them with `all`).
  void destroyRetired(bool all);
  bool failDot(int index);
  // Logs a panel upload failure once per change of its text.
  bool notePanelResult(bool ok, std::string& text);
  void destroyTextures();

  struct RetiredTexture {
    OverlayTexture texture;
    std::chrono::steady_clock::time_point until;
  };
  std::list<RetiredTexture> retired_;
};

// Shared by the files that implement VrOverlay.
namespace overlay_detail {

// The runtime's name for an overlay error; "(no IVROverlay)" without a connection.
const char* overlayErrorName(vr::EVROverlayError error);

}  // namespace overlay_detail
