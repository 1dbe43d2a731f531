// Diagnostics for a panel that does not show up on the dashboard: a state line from the live
// panel, and two command-line probes that run as their own short-lived SteamVR clients.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "base/clock.h"
#include "vr/vr_overlay.h"

namespace {

using overlay_detail::overlayErrorName;

const char* yesNo(bool value) { return value ? "yes" : "no"; }
const char* openClosed(bool value) { return value ? "open" : "closed"; }

// The text goes straight into a printf %s, so a null description is replaced here.
const char* initErrorText(vr::EVRInitError error) {
  const char* text = vr::VR_GetVRInitErrorAsEnglishDescription(error);
  return text ? text : "unknown OpenVR init error";
}

// A zero handle means the panel was not found, so the answer is no without asking SteamVR.
bool panelOverlayVisible(vr::IVROverlay* overlay, vr::VROverlayHandle_t panel) {
  return panel != 0 && overlay->IsOverlayVisible(panel);
}

// The icon shipped beside the program: <dir of the executable>/../contrib/icons/...
std::string iconPath() {
  char self[4096] = {};
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  if (got <= 0) return "";
  std::string path(self, static_cast<size_t>(got));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // A program at /opt/app/bin/prog gives /opt/app/bin/../contrib/icons/..., which realpath
  // shortens to /opt/app/contrib/icons/...
  path = path.substr(0, slash) + "/../contrib/icons/veltrun-panel-256.png";
  // realpath returns null when the file does not exist; the result is then an empty string, and
  // switchAway leaves the icon out. Its buffer comes from malloc, hence the std::free deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

// Only asks and prints, so it can be called at any point; it stays silent while not connected or
// without an overlay interface. The key is looked up afresh and compared with the handle in panel,
// which shows whether the key still leads to this object's overlay.
void VrOverlay::logOverlayState(const char* label) const {
  if (!connected) return;
  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay) return;
  vr::VROverlayHandle_t found = 0;
  vr::EVROverlayError findResult = overlay->FindOverlay(kPanelOverlayKey, &found);
  uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  vr::EVROverlayError panelSize = overlay->GetOverlayTextureSize(panel, &w1, &h1);
  vr::EVROverlayError thumbSize = overlay->GetOverlayTextureSize(thumbnail, &w2, &h2);
  std::fprintf(stderr,
               "[VR] check (%s): FindOverlay(%s) -> %s (same handle: %s) panel texture %ux%u (%s) thumbnail texture "
               "%ux%u (%s) panel visible: %s dashboard: %s\n",
               label, kPanelOverlayKey, overlayErrorName(findResult), yesNo(found == panel), w1, h1,
               overlayErrorName(panelSize), w2, h2, overlayErrorName(thumbSize), yesNo(overlay->IsOverlayVisible(panel)),
               openClosed(overlay->IsDashboardVisible()));
}

// Returns 0 once an overlay with the panel key is found and 1 otherwise; the later queries are
// printed but do not change the result. Each way out after a successful VR_Init goes through
// VR_Shutdown.
int VrOverlay::probe() {
  // As a background application: SteamVR is neither started nor disturbed.
  vr::EVRInitError initError = vr::VRInitError_None;
  vr::VR_Init(&initError, vr::VRApplication_Background);
  if (initError != vr::VRInitError_None) {
    std::printf("Can't connect to SteamVR: %s\n", initErrorText(initError));
    std::fflush(stdout);
    return 1;
  }
  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay) {
    std::printf("FindOverlay(%s) -> %s\n", kPanelOverlayKey, "no IVROverlay");
    vr::VR_Shutdown();
    std::fflush(stdout);
    return 1;
  }
  vr::VROverlayHandle_t h = 0;
  vr::EVROverlayError found = overlay->FindOverlay(kPanelOverlayKey, &h);
  std::printf("FindOverlay(%s) -> %s\n", kPanelOverlayKey, overlayErrorName(found));
  if (found != vr::VROverlayError_None) {
    vr::VR_Shutdown();
    std::fflush(stdout);
    return 1;
  }

  char name[128] = {};
  overlay->GetOverlayName(h, name, sizeof name);
  name[sizeof name - 1] = '\0';
  bool closeButton = false;
  overlay->GetOverlayFlag(h, vr::VROverlayFlags_EnableControlBarClose, &closeButton);
  float width = 0;
  overlay->GetOverlayWidthInMeters(h, &width);
  bool visible = overlay->IsOverlayVisible(h);
  bool dashboard = overlay->IsDashboardVisible();
  std::printf("  name: %s  width: %.2fm  close button: %s  panel visible: %s  dashboard: %s\n", name,
              static_cast<double>(width), yesNo(closeButton), yesNo(visible), openClosed(dashboard));

  uint32_t w = 0, hgt = 0;
  vr::EVROverlayError size = overlay->GetOverlayTextureSize(h, &w, &hgt);
  std::printf("  GetOverlayTextureSize -> %s (%ux%u)\n", overlayErrorName(size), w, hgt);
  vr::VR_Shutdown();
  std::fflush(stdout);
  return 0;
}

// Brings up a temporary dashboard overlay for the given time and prints the panel's visibility
// before and after. The result is 0 once that overlay was created, whatever the later calls
// report, so the printed lines carry the finding.
int VrOverlay::switchAway(double seconds) {
  vr::EVRInitError initError = vr::VRInitError_None;
  // This first connection is a test: a background application fails when SteamVR is not running,
  // while an overlay application may start it. The second VR_Init is therefore reached only with
  // SteamVR already up.
  vr::VR_Init(&initError, vr::VRApplication_Background);
  if (initError != vr::VRInitError_None) {
    std::printf("Can't connect to SteamVR: %s\n", initErrorText(initError));
    std::fflush(stdout);
    return 1;
  }
  vr::VR_Shutdown();
  vr::VR_Init(&initError, vr::VRApplication_Overlay);
  if (initError != vr::VRInitError_None) {
    std::printf("Can't connect as an overlay app: %s\n", initErrorText(initError));
    std::fflush(stdout);
    return 1;
  }

  int result = 1;
  vr::IVROverlay* overlay = vr::VROverlay();
  vr::VROverlayHandle_t away = 0, thumb = 0;
  // A missing interface becomes an ordinary error value, so the success branch below can use
  // overlay without another null check.
  vr::EVROverlayError created =
      overlay ? overlay->CreateDashboardOverlay(kProbeAwayOverlayKey, "Probe", &away, &thumb)
              : vr::VROverlayError_RequestFailed;
  std::printf("CreateDashboardOverlay(%s) -> %s\n", kProbeAwayOverlayKey, overlayErrorName(created));
  if (created == vr::VROverlayError_None) {
    vr::VROverlayHandle_t panel = 0;
    overlay->FindOverlay(kPanelOverlayKey, &panel);  // stays 0 when the panel is not there
    std::printf("Before switching: Eye panel visible: %s\n", yesNo(panelOverlayVisible(overlay, panel)));

    std::string icon = iconPath();
    if (!icon.empty())
      std::printf("SetOverlayFromFile(%s) -> %s\n", icon.c_str(),
                  overlayErrorName(overlay->SetOverlayFromFile(away, icon.c_str())));
    overlay->SetOverlayWidthInMeters(away, 1.0f);
    sleepSeconds(0.3);
    // The dashboard is asked for by key, not by handle, so this must be the key given to
    // CreateDashboardOverlay.
    overlay->ShowDashboard(kProbeAwayOverlayKey);
    sleepSeconds(seconds);
    std::printf("After switching: Eye panel visible: %s  temporary overlay visible: %s\n",
                yesNo(panelOverlayVisible(overlay, panel)), yesNo(overlay->IsOverlayVisible(away)));
    // Comes after the visibility line, which still needs the away handle.
    std::printf("DestroyOverlay -> %s\n", overlayErrorName(overlay->DestroyOverlay(away)));
    result = 0;
  }
  std::fflush(stdout);
  sleepSeconds(0.4);
  vr::VR_Shutdown();
  return result;
}
