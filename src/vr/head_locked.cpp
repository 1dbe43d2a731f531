// The overlays fixed to the headset: the eye-fit target and the two debug gaze dots, created on
// first use, placed relative to the HMD, and paced by SteamVR's overlay refresh.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "vr/vr_overlay.h"

namespace {

constexpr float kTargetWidthMeters = 0.3f;
constexpr double kTargetDistanceMeters = 2.0;

// Yaw about +y, then pitch about +x; the overlay sits `distance` metres along the turned line of
// sight and faces the eyes. Head space: +x right, +y up, -z forward.
vr::HmdMatrix34_t headRelativeTransform(double rightDeg, double upDeg, double distance) {
  const double yaw = -rightDeg * std::numbers::pi / 180.0;
  const double pitch = upDeg * std::numbers::pi / 180.0;
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double rows[3][4] = {
      {cy, sy * sp, sy * cp, -distance * sy * cp},
      {0, cp, -sp, distance * sp},
      {-sy, cy * sp, cy * cp, -distance * cy * cp},
  };
  vr::HmdMatrix34_t m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(rows[r][c]);
  return m;
}

bool logIfFailed(const char* method, vr::EVROverlayError error) {
  if (error == vr::VROverlayError_None) return false;
  std::fprintf(stderr, "[VR] %s failed: %s\n", method, overlay_detail::overlayErrorName(error));
  return true;
}

bool textureFits(const OverlayTexture& texture, int32_t size) {
  return texture.created() && texture.width() == size && texture.height() == size;
}

}  // namespace

bool VrOverlay::showTarget(double rightDeg, double upDeg, const std::vector<uint8_t>* rgba, int32_t size,
                           const std::vector<PixelRect>* changed) {
  if (!connected || targetBroken) return false;
  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay) return false;
  std::string text;

  if (target == 0) {
    vr::VROverlayHandle_t h = 0;
    vr::EVROverlayError e = overlay->CreateOverlay(kTargetOverlayKey, "Eye target", &h);
    std::fprintf(stderr, "[VR] CreateOverlay(%s) -> %s\n", kTargetOverlayKey, overlay_detail::overlayErrorName(e));
    if (e != vr::VROverlayError_None) {
      targetBroken = true;
      return false;
    }
    target = h;
    logIfFailed("SetOverlayWidthInMeters(target)", overlay->SetOverlayWidthInMeters(h, kTargetWidthMeters));
    // The overlay handle stays when this fails; shutdown destroys it.
    if (!targetTexture.create(vulkan, size, size, text)) {
      std::fprintf(stderr, "[Vulkan] can't create the target texture: %s\n", text.c_str());
      targetBroken = true;
      return false;
    }
  } else if (!rgba && !targetTexture.created()) {
    return false;  // given back after the last fit: nothing to show until a picture comes
  } else if (rgba && !textureFits(targetTexture, size)) {
    // A picture of another size needs a texture of that size; the old one cannot take it.
    if (!recreateTexture(targetTexture, target, "target", size, text)) {
      std::fprintf(stderr, "[Vulkan] can't create the target texture: %s\n", text.c_str());
      hideTarget();
      targetBroken = true;
      return false;
    }
  }

  if (rgba) {
    // With the rectangles that changed, only they are copied into the texture's staging buffer.
    const bool sent = changed ? targetTexture.update(target, rgba->data(), rgba->size(), *changed, text)
                              : targetTexture.update(target, rgba->data(), rgba->size(), text);
    if (!sent) {
      std::fprintf(stderr, "[VR] can't send the target: %s\n", text.c_str());
      return false;
    }
  }

  // The loop calls this every frame; only a new direction is worth a request to SteamVR.
  if (!targetPlaced || rightDeg != targetRight || upDeg != targetUp) {
    vr::HmdMatrix34_t placement = headRelativeTransform(rightDeg, upDeg, kTargetDistanceMeters);
    if (logIfFailed("SetOverlayTransformTrackedDeviceRelative(target)",
                    overlay->SetOverlayTransformTrackedDeviceRelative(target, vr::k_unTrackedDeviceIndex_Hmd,
                                                                      &placement)))
      return false;
    targetPlaced = true;
    targetRight = rightDeg;
    targetUp = upDeg;
  }

  if (!targetShown) {
    if (logIfFailed("ShowOverlay(target)", overlay->ShowOverlay(target))) return false;
    targetShown = true;
  }
  return true;
}

bool VrOverlay::waitFrameSync(uint32_t timeoutMs) {
  if (!connected || syncBroken) return false;
  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay) return false;
  vr::EVROverlayError e = overlay->WaitFrameSync(timeoutMs);
  if (e == vr::VROverlayError_None || e == vr::VROverlayError_TimedOut) return true;
  std::fprintf(stderr, "[VR] WaitFrameSync -> %s; pacing the target with a timer instead\n",
               overlay_detail::overlayErrorName(e));
  syncBroken = true;
  return false;
}

void VrOverlay::hideTarget() {
  if (!connected || target == 0 || !targetShown) return;
  if (vr::IVROverlay* overlay = vr::VROverlay()) logIfFailed("HideOverlay(target)", overlay->HideOverlay(target));
  targetShown = false;
}

void VrOverlay::releaseTarget() {
  hideTarget();
  if (!connected || target == 0 || !targetTexture.created()) return;
  retireTexture(targetTexture, target, "target");
}

bool VrOverlay::showDot(int index, double x, double y, double z, double rightDeg, double upDeg,
                        const std::vector<uint8_t>& rgba, int32_t size, bool newPicture, double width) {
  if (!connected || dotsBroken || index < 0 || index > 1) return false;
  vr::IVROverlay* overlay = vr::VROverlay();
  if (!overlay) return false;
  std::string text;
  bool upload = newPicture;

  if (dots[index] == 0) {
    vr::VROverlayHandle_t h = 0;
    vr::EVROverlayError e = overlay->CreateOverlay(kDotKeys[index], "Eye gaze dot", &h);
    std::fprintf(stderr, "[VR] CreateOverlay(%s) -> %s\n", kDotKeys[index], overlay_detail::overlayErrorName(e));
    if (e != vr::VROverlayError_None) {
      dotsBroken = true;
      return false;
    }
    if (!dotTextures[index].create(vulkan, size, size, text)) {
      if (!text.empty()) std::fprintf(stderr, "[Vulkan] can't create a dot texture: %s\n", text.c_str());
      overlay->DestroyOverlay(h);
      dotsBroken = true;
      return false;
    }
    dots[index] = h;
    dotWidth[index] = 0;
    upload = true;  // a new texture holds no picture yet
  } else if (!textureFits(dotTextures[index], size)) {
    if (!recreateTexture(dotTextures[index], dots[index], "dot", size, text)) {
      if (!text.empty()) std::fprintf(stderr, "[Vulkan] can't create a dot texture: %s\n", text.c_str());
      dotsBroken = true;
      return failDot(index);
    }
    upload = true;
  }

  if (upload && !dotTextures[index].update(dots[index], rgba.data(), rgba.size(), text)) {
    std::fprintf(stderr, "[VR] can't send a dot: %s\n", text.c_str());
    return failDot(index);
  }

  if (width != dotWidth[index]) {
    if (logIfFailed("SetOverlayWidthInMeters(dot)",
                    overlay->SetOverlayWidthInMeters(dots[index], static_cast<float>(width))))
      return failDot(index);
    dotWidth[index] = width;
  }

  // Dots move with every gaze packet, so their placement is set on every call.
  vr::HmdMatrix34_t placement = headRelativeTransform(rightDeg, upDeg, 0);
  placement.m[0][3] = static_cast<float>(x);
  placement.m[1][3] = static_cast<float>(y);
  placement.m[2][3] = static_cast<float>(z);
  if (overlay->SetOverlayTransformTrackedDeviceRelative(dots[index], vr::k_unTrackedDeviceIndex_Hmd, &placement) !=
      vr::VROverlayError_None)
    return failDot(index);

  if (!dotShown[index]) {
    if (logIfFailed("ShowOverlay(dot)", overlay->ShowOverlay(dots[index]))) return failDot(index);
    dotShown[index] = true;
  }
  return true;
}

// A dot that could not be updated would stay where it was with a stale picture; the caller takes
// false for "not shown", so make that true.
bool VrOverlay::failDot(int index) {
  hideDot(index);
  return false;
}

void VrOverlay::hideDot(int index) {
  if (index < 0 || index > 1 || !connected || dots[index] == 0 || !dotShown[index]) return;
  if (vr::IVROverlay* overlay = vr::VROverlay())
    logIfFailed("HideOverlay(dot)", overlay->HideOverlay(dots[index]));
  dotShown[index] = false;
}
