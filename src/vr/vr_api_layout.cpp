// The OpenVR ABI the program relies on: size, alignment and offsets of every struct it fills in or
// reads, and the constants it passes. Compiled in both builds (and, where the SDK is at hand, also
// against its openvr.h next to the simulator build), so the two sets of declarations cannot drift.
#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vr/vr_api.h"

namespace {

template <typename T, size_t Size, size_t Align>
constexpr bool kLayout = sizeof(T) == Size && alignof(T) == Align;

// Handed to SetOverlayTexture: pointers and the 64-bit image make it 8-aligned, 64 bytes.
using Vulkan = vr::VRVulkanTextureData_t;
static_assert(kLayout<Vulkan, 64, 8>);
static_assert(offsetof(Vulkan, m_nImage) == 0 && offsetof(Vulkan, m_pDevice) == 8 &&
              offsetof(Vulkan, m_pPhysicalDevice) == 16 && offsetof(Vulkan, m_pInstance) == 24 &&
              offsetof(Vulkan, m_pQueue) == 32 && offsetof(Vulkan, m_nQueueFamilyIndex) == 40 &&
              offsetof(Vulkan, m_nWidth) == 44 && offsetof(Vulkan, m_nHeight) == 48 &&
              offsetof(Vulkan, m_nFormat) == 52 && offsetof(Vulkan, m_nSampleCount) == 56);
static_assert(std::is_same_v<decltype(Vulkan::m_pDevice), VkDevice> &&
              std::is_same_v<decltype(Vulkan::m_pPhysicalDevice), VkPhysicalDevice> &&
              std::is_same_v<decltype(Vulkan::m_pInstance), VkInstance> &&
              std::is_same_v<decltype(Vulkan::m_pQueue), VkQueue>);

static_assert(kLayout<vr::Texture_t, 16, 8>);
static_assert(offsetof(vr::Texture_t, handle) == 0 && offsetof(vr::Texture_t, eType) == 8 &&
              offsetof(vr::Texture_t, eColorSpace) == 12);

static_assert(kLayout<vr::HmdMatrix34_t, 48, 4> && kLayout<vr::HmdVector2_t, 8, 4>);
static_assert(sizeof(vr::VROverlayHandle_t) == 8 && sizeof(vr::TrackedDeviceIndex_t) == 4);

// Events: the payloads are packed to 8, the event itself to 4 on Linux, which puts the payload
// at offset 12 and makes the event 60 bytes (the size every poll passes).
static_assert(kLayout<vr::VREvent_Mouse_t, 16, 4>);
static_assert(offsetof(vr::VREvent_Mouse_t, x) == 0 && offsetof(vr::VREvent_Mouse_t, y) == 4 &&
              offsetof(vr::VREvent_Mouse_t, button) == 8);
static_assert(kLayout<vr::VREvent_Overlay_t, 32, 8>);
static_assert(offsetof(vr::VREvent_Overlay_t, overlayHandle) == 0 &&
              offsetof(vr::VREvent_Overlay_t, devicePath) == 8 &&
              offsetof(vr::VREvent_Overlay_t, memoryBlockId) == 16 &&
              offsetof(vr::VREvent_Overlay_t, cursorIndex) == 24);
static_assert(kLayout<vr::VREvent_Process_t, 12, 4>);
static_assert(offsetof(vr::VREvent_Process_t, pid) == 0 && offsetof(vr::VREvent_Process_t, oldPid) == 4 &&
              offsetof(vr::VREvent_Process_t, bForced) == 8);
static_assert(kLayout<vr::VREvent_Reserved_t, 48, 8> && kLayout<vr::VREvent_Data_t, 48, 8>);
static_assert(kLayout<vr::VREvent_t, 60, 4>);
static_assert(offsetof(vr::VREvent_t, eventType) == 0 && offsetof(vr::VREvent_t, trackedDeviceIndex) == 4 &&
              offsetof(vr::VREvent_t, eventAgeSeconds) == 8 && offsetof(vr::VREvent_t, data) == 12);

// Limits: key and name lengths count the terminating NUL; the overlay count is the system's.
static_assert(vr::k_unVROverlayMaxKeyLength == 128 && vr::k_unVROverlayMaxNameLength == 128 &&
              vr::k_unMaxOverlayCount == 128);
static_assert(vr::k_unTrackedDeviceIndex_Hmd == 0 && vr::k_unMaxTrackedDeviceCount == 64 &&
              vr::k_ulOverlayHandleInvalid == 0);

// The values the program passes and compares.
static_assert(vr::VRApplication_Overlay == 2 && vr::VRApplication_Background == 3);
static_assert(vr::VRInitError_None == 0 && vr::VRInitError_Init_NoServerForBackgroundApp == 121);
static_assert(vr::TextureType_Vulkan == 2 && vr::ColorSpace_Gamma == 1);
static_assert(vr::VROverlayError_None == 0 && vr::VROverlayError_TimedOut == 34);
static_assert(vr::TrackedProp_Success == 0 && vr::Prop_UserIpdMeters_Float == 2003);
static_assert(vr::VREvent_MouseMove == 300 && vr::VREvent_MouseButtonDown == 301 &&
              vr::VREvent_MouseButtonUp == 302 && vr::VREvent_FocusLeave == 304 &&
              vr::VREvent_OverlayShown == 500 && vr::VREvent_OverlayHidden == 501 &&
              vr::VREvent_OverlayClosed == 534 && vr::VREvent_Quit == 700);
static_assert(vr::VRMouseButton_Left == 1 && vr::VROverlayInputMethod_Mouse == 1 &&
              vr::VROverlayFlags_EnableControlBarClose == 1 << 25);

}  // namespace
