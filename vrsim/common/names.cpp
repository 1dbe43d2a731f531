// Names and texts of the simulated SteamVR's enum values.
#include "vrsim/common/names.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vrsim/common/openvr_subset.h"

namespace vrsim {
namespace {

// Turns enum values into names and texts and parses such texts back, all from constant tables that
// are searched row by row. The name functions return pointers to string literals, which stay valid
// for the whole run, or null when no row matches. The parsers accept a symbol or a number and
// write their output argument only on success, so after a false return the caller's earlier value
// still stands. Rows are matched by value and never by position, so gaps in an enum do no harm.
struct Named {
  int value;
  const char* name;
};

// Kept apart from Named because an init error has two texts. It has no name field, so lookup
// cannot search it and the two init error functions walk the table themselves.
struct Described {
  int value;
  const char* symbol;
  const char* description;  // SteamVR's English text
};

// The values are 0, then 10 to 27, then 29 to 34. Nothing is numbered 28, so overlayErrorName(28)
// returns null.
constexpr std::array<Named, 25> kOverlayErrors{{
    {vr::VROverlayError_None, "VROverlayError_None"},
    {vr::VROverlayError_UnknownOverlay, "VROverlayError_UnknownOverlay"},
    {vr::VROverlayError_InvalidHandle, "VROverlayError_InvalidHandle"},
    {vr::VROverlayError_PermissionDenied, "VROverlayError_PermissionDenied"},
    {vr::VROverlayError_OverlayLimitExceeded, "VROverlayError_OverlayLimitExceeded"},
    {vr::VROverlayError_WrongVisibilityType, "VROverlayError_WrongVisibilityType"},
    {vr::VROverlayError_KeyTooLong, "VROverlayError_KeyTooLong"},
    {vr::VROverlayError_NameTooLong, "VROverlayError_NameTooLong"},
    {vr::VROverlayError_KeyInUse, "VROverlayError_KeyInUse"},
    {vr::VROverlayError_WrongTransformType, "VROverlayError_WrongTransformType"},
    {vr::VROverlayError_InvalidTrackedDevice, "VROverlayError_InvalidTrackedDevice"},
    {vr::VROverlayError_InvalidParameter, "VROverlayError_InvalidParameter"},
    {vr::VROverlayError_ThumbnailCantBeDestroyed, "VROverlayError_ThumbnailCantBeDestroyed"},
    {vr::VROverlayError_ArrayTooSmall, "VROverlayError_ArrayTooSmall"},
    {vr::VROverlayError_RequestFailed, "VROverlayError_RequestFailed"},
    {vr::VROverlayError_InvalidTexture, "VROverlayError_InvalidTexture"},
    {vr::VROverlayError_UnableToLoadFile, "VROverlayError_UnableToLoadFile"},
    {vr::VROverlayError_KeyboardAlreadyInUse, "VROverlayError_KeyboardAlreadyInUse"},
    {vr::VROverlayError_NoNeighbor, "VROverlayError_NoNeighbor"},
    {vr::VROverlayError_TooManyMaskPrimitives, "VROverlayError_TooManyMaskPrimitives"},
    {vr::VROverlayError_BadMaskPrimitive, "VROverlayError_BadMaskPrimitive"},
    {vr::VROverlayError_TextureAlreadyLocked, "VROverlayError_TextureAlreadyLocked"},
    {vr::VROverlayError_TextureLockCapacityReached, "VROverlayError_TextureLockCapacityReached"},
    {vr::VROverlayError_TextureNotLocked, "VROverlayError_TextureNotLocked"},
    {vr::VROverlayError_TimedOut, "VROverlayError_TimedOut"},
}};
// A new row needs the count raised both in the array type and here. The number of rows has to
// equal that count: rows left out would be filled with value 0 and a null name, and parseErrorCode
// compares every name it reaches as a string.
static_assert(kOverlayErrors.size() == 25);

// These values run from 0 to 15 without a gap, but they are still found by comparison, so the
// order of the rows is free.
constexpr std::array<Named, 16> kPropErrors{{
    {vr::TrackedProp_Success, "TrackedProp_Success"},
    {vr::TrackedProp_WrongDataType, "TrackedProp_WrongDataType"},
    {vr::TrackedProp_WrongDeviceClass, "TrackedProp_WrongDeviceClass"},
    {vr::TrackedProp_BufferTooSmall, "TrackedProp_BufferTooSmall"},
    {vr::TrackedProp_UnknownProperty, "TrackedProp_UnknownProperty"},
    {vr::TrackedProp_InvalidDevice, "TrackedProp_InvalidDevice"},
    {vr::TrackedProp_CouldNotContactServer, "TrackedProp_CouldNotContactServer"},
    {vr::TrackedProp_ValueNotProvidedByDevice, "TrackedProp_ValueNotProvidedByDevice"},
    {vr::TrackedProp_StringExceedsMaximumLength, "TrackedProp_StringExceedsMaximumLength"},
    {vr::TrackedProp_NotYetAvailable, "TrackedProp_NotYetAvailable"},
    {vr::TrackedProp_PermissionDenied, "TrackedProp_PermissionDenied"},
    {vr::TrackedProp_InvalidOperation, "TrackedProp_InvalidOperation"},
    {vr::TrackedProp_CannotWriteToWildcards, "TrackedProp_CannotWriteToWildcards"},
    {vr::TrackedProp_IPCReadFailure, "TrackedProp_IPCReadFailure"},
    {vr::TrackedProp_OutOfMemory, "TrackedProp_OutOfMemory"},
    {vr::TrackedProp_InvalidContainer, "TrackedProp_InvalidContainer"},
}};
static_assert(kPropErrors.size() == 16);

// The VkResult failures worth injecting into the Vulkan calls an application makes (vulkan_faults.h).
constexpr std::array<Named, 9> kVulkanResults{{
    {-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
    {-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
    {-3, "VK_ERROR_INITIALIZATION_FAILED"},
    {-4, "VK_ERROR_DEVICE_LOST"},
    {-6, "VK_ERROR_LAYER_NOT_PRESENT"},
    {-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
    {-8, "VK_ERROR_FEATURE_NOT_PRESENT"},
    {-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
    {-10, "VK_ERROR_TOO_MANY_OBJECTS"},
}};
// A VkResult without a row can only be given as a number. For example, parseErrorCode takes "-5"
// and also "2", the VK_TIMEOUT used for a fence wait, but not the text "VK_TIMEOUT".
static_assert(kVulkanResults.size() == 9);

// Each description ends with the code in parentheses, written out by hand, so it has to be kept
// equal to the enum value beside it: VRInitError_Init_HmdNotFound is 108 and its text ends in
// "(108)".
constexpr std::array<Described, 54> kInitErrors{{
    {vr::VRInitError_None, "VRInitError_None", "No Error (0)"},
    {vr::VRInitError_Unknown, "VRInitError_Unknown", "Unknown Error (1)"},
    {vr::VRInitError_Init_InstallationNotFound, "VRInitError_Init_InstallationNotFound",
     "Installation Not Found (100)"},
    {vr::VRInitError_Init_InstallationCorrupt, "VRInitError_Init_InstallationCorrupt",
     "Installation Corrupt (101)"},
    {vr::VRInitError_Init_VRClientDLLNotFound, "VRInitError_Init_VRClientDLLNotFound",
     "vrclient Shared Lib Not Found (102)"},
    {vr::VRInitError_Init_FileNotFound, "VRInitError_Init_FileNotFound", "File Not Found (103)"},
    {vr::VRInitError_Init_FactoryNotFound, "VRInitError_Init_FactoryNotFound",
     "Factory Function Not Found (104)"},
    {vr::VRInitError_Init_InterfaceNotFound, "VRInitError_Init_InterfaceNotFound",
     "Interface Not Found (105)"},
    {vr::VRInitError_Init_InvalidInterface, "VRInitError_Init_InvalidInterface", "Invalid Interface (106)"},
    {vr::VRInitError_Init_UserConfigDirectoryInvalid, "VRInitError_Init_UserConfigDirectoryInvalid",
     "User Config Directory Invalid (107)"},
    {vr::VRInitError_Init_HmdNotFound, "VRInitError_Init_HmdNotFound", "Hmd Not Found (108)"},
    {vr::VRInitError_Init_NotInitialized, "VRInitError_Init_NotInitialized", "Not Initialized (109)"},
    {vr::VRInitError_Init_PathRegistryNotFound, "VRInitError_Init_PathRegistryNotFound",
     "Installation path could not be located (110)"},
    {vr::VRInitError_Init_NoConfigPath, "VRInitError_Init_NoConfigPath",
     "Config path could not be located (111)"},
    {vr::VRInitError_Init_NoLogPath, "VRInitError_Init_NoLogPath", "Log path could not be located (112)"},
    {vr::VRInitError_Init_PathRegistryNotWritable, "VRInitError_Init_PathRegistryNotWritable",
     "Unable to write path registry (113)"},
    {vr::VRInitError_Init_AppInfoInitFailed, "VRInitError_Init_AppInfoInitFailed",
     "App info manager init failed (114)"},
    {vr::VRInitError_Init_Retry, "VRInitError_Init_Retry", "Internal Retry (115)"},
    {vr::VRInitError_Init_InitCanceledByUser, "VRInitError_Init_InitCanceledByUser",
     "User Canceled Init (116)"},
    {vr::VRInitError_Init_AnotherAppLaunching, "VRInitError_Init_AnotherAppLaunching",
     "Another app was already launching (117)"},
    {vr::VRInitError_Init_SettingsInitFailed, "VRInitError_Init_SettingsInitFailed",
     "Settings manager init failed (118)"},
    {vr::VRInitError_Init_ShuttingDown, "VRInitError_Init_ShuttingDown", "VR system shutting down (119)"},
    {vr::VRInitError_Init_TooManyObjects, "VRInitError_Init_TooManyObjects",
     "Too many tracked objects (120)"},
    {vr::VRInitError_Init_NoServerForBackgroundApp, "VRInitError_Init_NoServerForBackgroundApp",
     "Not starting vrserver for background app (121)"},
    {vr::VRInitError_Init_NotSupportedWithCompositor, "VRInitError_Init_NotSupportedWithCompositor",
     "The requested interface is incompatible with the compositor and the compositor is running (122)"},
    {vr::VRInitError_Init_NotAvailableToUtilityApps, "VRInitError_Init_NotAvailableToUtilityApps",
     "This interface is not available to utility applications (123)"},
    {vr::VRInitError_Init_Internal, "VRInitError_Init_Internal", "vrserver internal error (124)"},
    {vr::VRInitError_Init_HmdDriverIdIsNone, "VRInitError_Init_HmdDriverIdIsNone",
     "Hmd DriverId is invalid (125)"},
    {vr::VRInitError_Init_HmdNotFoundPresenceFailed, "VRInitError_Init_HmdNotFoundPresenceFailed",
     "Hmd Not Found Presence Failed (126)"},
    {vr::VRInitError_Init_VRMonitorNotFound, "VRInitError_Init_VRMonitorNotFound",
     "VR Monitor Not Found (127)"},
    {vr::VRInitError_Init_VRMonitorStartupFailed, "VRInitError_Init_VRMonitorStartupFailed",
     "VR Monitor startup failed (128)"},
    {vr::VRInitError_Init_LowPowerWatchdogNotSupported, "VRInitError_Init_LowPowerWatchdogNotSupported",
     "Low Power Watchdog Not Supported (129)"},
    {vr::VRInitError_Init_InvalidApplicationType, "VRInitError_Init_InvalidApplicationType",
     "Invalid Application Type (130)"},
    {vr::VRInitError_Driver_Failed, "VRInitError_Driver_Failed", "Driver Failed (200)"},
    {vr::VRInitError_Driver_Unknown, "VRInitError_Driver_Unknown", "Driver Not Known (201)"},
    {vr::VRInitError_Driver_HmdUnknown, "VRInitError_Driver_HmdUnknown", "HMD Not Known (202)"},
    {vr::VRInitError_Driver_NotLoaded, "VRInitError_Driver_NotLoaded", "Driver Not Loaded (203)"},
    {vr::VRInitError_Driver_RuntimeOutOfDate, "VRInitError_Driver_RuntimeOutOfDate",
     "Driver runtime is out of date (204)"},
    {vr::VRInitError_Driver_HmdInUse, "VRInitError_Driver_HmdInUse",
     "HMD already in use by another application (205)"},
    {vr::VRInitError_Driver_NotCalibrated, "VRInitError_Driver_NotCalibrated",
     "Device is not calibrated (206)"},
    {vr::VRInitError_Driver_CalibrationInvalid, "VRInitError_Driver_CalibrationInvalid",
     "Device Calibration is invalid (207)"},
    {vr::VRInitError_Driver_HmdDisplayNotFound, "VRInitError_Driver_HmdDisplayNotFound",
     "HMD detected over USB, but Monitor not found (208)"},
    {vr::VRInitError_IPC_ServerInitFailed, "VRInitError_IPC_ServerInitFailed", "VR Server Init Failed (300)"},
    {vr::VRInitError_IPC_ConnectFailed, "VRInitError_IPC_ConnectFailed", "Connect to VR Server Failed (301)"},
    {vr::VRInitError_IPC_SharedStateInitFailed, "VRInitError_IPC_SharedStateInitFailed",
     "Shared IPC State Init Failed (302)"},
    {vr::VRInitError_IPC_CompositorInitFailed, "VRInitError_IPC_CompositorInitFailed",
     "Shared IPC Compositor Init Failed (303)"},
    {vr::VRInitError_IPC_MutexInitFailed, "VRInitError_IPC_MutexInitFailed",
     "Shared IPC Mutex Init Failed (304)"},
    {vr::VRInitError_IPC_Failed, "VRInitError_IPC_Failed", "Shared IPC Failed (305)"},
    {vr::VRInitError_IPC_CompositorConnectFailed, "VRInitError_IPC_CompositorConnectFailed",
     "Shared IPC Compositor Connect Failed (306)"},
    {vr::VRInitError_IPC_CompositorInvalidConnectResponse, "VRInitError_IPC_CompositorInvalidConnectResponse",
     "Shared IPC Compositor Invalid Connect Response (307)"},
    {vr::VRInitError_IPC_ConnectFailedAfterMultipleAttempts,
     "VRInitError_IPC_ConnectFailedAfterMultipleAttempts",
     "Shared IPC Connect Failed After Multiple Attempts (308)"},
    {vr::VRInitError_IPC_ConnectFailedAfterTargetExited, "VRInitError_IPC_ConnectFailedAfterTargetExited",
     "Shared IPC Connect Failed After Target Exited (309)"},
    {vr::VRInitError_IPC_NamespaceUnavailable, "VRInitError_IPC_NamespaceUnavailable",
     "Shared IPC Namespace Unavailable (310)"},
    {vr::VRInitError_Steam_SteamInstallationNotFound, "VRInitError_Steam_SteamInstallationNotFound",
     "Steam installation not found (2000)"},
}};
// The 54 rows are 2 general errors, 31 of Init, 9 of Driver, 11 of IPC and 1 of Steam, one for
// each value that EVRInitError declares.
static_assert(kInitErrors.size() == 54);

// Each name has to start with the eight characters "VREvent_", since parseEventType cuts off that
// many to get the short form.
constexpr std::array<Named, 17> kEventTypes{{
    {vr::VREvent_None, "VREvent_None"},
    {vr::VREvent_MouseMove, "VREvent_MouseMove"},
    {vr::VREvent_MouseButtonDown, "VREvent_MouseButtonDown"},
    {vr::VREvent_MouseButtonUp, "VREvent_MouseButtonUp"},
    {vr::VREvent_FocusEnter, "VREvent_FocusEnter"},
    {vr::VREvent_FocusLeave, "VREvent_FocusLeave"},
    {vr::VREvent_ScrollDiscrete, "VREvent_ScrollDiscrete"},
    {vr::VREvent_OverlayShown, "VREvent_OverlayShown"},
    {vr::VREvent_OverlayHidden, "VREvent_OverlayHidden"},
    {vr::VREvent_DashboardActivated, "VREvent_DashboardActivated"},
    {vr::VREvent_DashboardDeactivated, "VREvent_DashboardDeactivated"},
    {vr::VREvent_DashboardRequested, "VREvent_DashboardRequested"},
    {vr::VREvent_OverlayClosed, "VREvent_OverlayClosed"},
    {vr::VREvent_Quit, "VREvent_Quit"},
    {vr::VREvent_ProcessQuit, "VREvent_ProcessQuit"},
    {vr::VREvent_QuitAborted_UserPrompt, "VREvent_QuitAborted_UserPrompt"},
    {vr::VREvent_QuitAcknowledged, "VREvent_QuitAcknowledged"},
}};
static_assert(kEventTypes.size() == 17);

// These names leave out the "VRApplication_" prefix, and appTypeName returns them in this short
// form.
constexpr std::array<Named, 14> kAppTypes{{
    {vr::VRApplication_Other, "Other"},
    {vr::VRApplication_Scene, "Scene"},
    {vr::VRApplication_Overlay, "Overlay"},
    {vr::VRApplication_Background, "Background"},
    {vr::VRApplication_Utility, "Utility"},
    {vr::VRApplication_VRMonitor, "VRMonitor"},
    {vr::VRApplication_SteamWatchdog, "SteamWatchdog"},
    {vr::VRApplication_Bootstrapper, "Bootstrapper"},
    {vr::VRApplication_WebHelper, "WebHelper"},
    {vr::VRApplication_OpenXRInstance, "OpenXRInstance"},
    {vr::VRApplication_OpenXRScene, "OpenXRScene"},
    {vr::VRApplication_OpenXROverlay, "OpenXROverlay"},
    {vr::VRApplication_Prism, "Prism"},
    {vr::VRApplication_RoomView, "RoomView"},
}};
// VRApplication_Max follows the last type and so equals the number of types, 14. A type added to
// the enum before it makes this 15 and stops the build until the table has grown too.
static_assert(kAppTypes.size() == vr::VRApplication_Max);

// The names leave out the "VROverlayFlags_" prefix, which parseOverlayFlag strips from its input
// before comparing. Each value is a single bit, and the rows go from the lowest bit to the
// highest, which is also the order in which overlayFlagsText writes them.
constexpr std::array<Named, 22> kFlags{{
    {vr::VROverlayFlags_NoDashboardTab, "NoDashboardTab"},
    {vr::VROverlayFlags_SendVRDiscreteScrollEvents, "SendVRDiscreteScrollEvents"},
    {vr::VROverlayFlags_SendVRTouchpadEvents, "SendVRTouchpadEvents"},
    {vr::VROverlayFlags_ShowTouchPadScrollWheel, "ShowTouchPadScrollWheel"},
    {vr::VROverlayFlags_TransferOwnershipToInternalProcess, "TransferOwnershipToInternalProcess"},
    {vr::VROverlayFlags_SideBySide_Parallel, "SideBySide_Parallel"},
    {vr::VROverlayFlags_SideBySide_Crossed, "SideBySide_Crossed"},
    {vr::VROverlayFlags_Panorama, "Panorama"},
    {vr::VROverlayFlags_StereoPanorama, "StereoPanorama"},
    {vr::VROverlayFlags_SortWithNonSceneOverlays, "SortWithNonSceneOverlays"},
    {vr::VROverlayFlags_VisibleInDashboard, "VisibleInDashboard"},
    {vr::VROverlayFlags_MakeOverlaysInteractiveIfVisible, "MakeOverlaysInteractiveIfVisible"},
    {vr::VROverlayFlags_SendVRSmoothScrollEvents, "SendVRSmoothScrollEvents"},
    {vr::VROverlayFlags_ProtectedContent, "ProtectedContent"},
    {vr::VROverlayFlags_HideLaserIntersection, "HideLaserIntersection"},
    {vr::VROverlayFlags_WantsModalBehavior, "WantsModalBehavior"},
    {vr::VROverlayFlags_IsPremultiplied, "IsPremultiplied"},
    {vr::VROverlayFlags_IgnoreTextureAlpha, "IgnoreTextureAlpha"},
    {vr::VROverlayFlags_EnableControlBar, "EnableControlBar"},
    {vr::VROverlayFlags_EnableControlBarKeyboard, "EnableControlBarKeyboard"},
    {vr::VROverlayFlags_EnableControlBarClose, "EnableControlBarClose"},
    {vr::VROverlayFlags_EnableClickStabilization, "EnableClickStabilization"},
}};
static_assert(kFlags.size() == 22);

// A template because std::array tables of different lengths are different types. It works for any
// table whose rows have value and name, and the first matching row wins.
template <typename Table>
const char* lookup(const Table& table, int value) {
  for (const auto& row : table)
    if (row.value == value) return row.name;
  return nullptr;
}

// Succeeds only when the whole text is one number. Base 0 lets the prefix choose the notation:
// "16" and "0x10" both give 16, while "010" is octal and gives 8. A sign is accepted, so the
// callers do their own range checks.
bool parseNumber(const std::string& text, long long& out) {
  // For an empty text strtoll converts nothing and leaves end at the terminating NUL, which the
  // check below would take for a good 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on failure but does not clear it on success, so a value left by an earlier
  // call would look like an overflow.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  // errno catches numbers too large for long long, and a character left at end catches texts such
  // as "12abc" or "12 ".
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace

const char* overlayErrorName(int error) { return lookup(kOverlayErrors, error); }
const char* propErrorName(int error) { return lookup(kPropErrors, error); }
// A type above INT32_MAX becomes negative in the cast and matches no row, so it gives null like
// other unknown types.
const char* eventTypeName(uint32_t type) { return lookup(kEventTypes, static_cast<int>(type)); }
const char* appTypeName(int type) { return lookup(kAppTypes, type); }

// Searches the same table as initErrorDescription, so a code has either both texts or neither.
const char* initErrorSymbol(int error) {
  for (const Described& row : kInitErrors)
    if (row.value == error) return row.symbol;
  return nullptr;
}

const char* initErrorDescription(int error) {
  for (const Described& row : kInitErrors)
    if (row.value == error) return row.description;
  return nullptr;
}

// Clears each named bit from rest as it goes, so what remains at the end are the bits without a
// row. With flags 0x2000009 the rows for 0x8 and 0x2000000 match and rest ends as 0x1, which gives
// "NoDashboardTab|EnableControlBarClose|0x1".
std::string overlayFlagsText(uint32_t flags) {
  std::string text;
  uint32_t rest = flags;
  for (const Named& row : kFlags) {
    if (!(flags & static_cast<uint32_t>(row.value))) continue;
    if (!text.empty()) text += '|';
    text += row.name;
    rest &= ~static_cast<uint32_t>(row.value);
  }
  // Unnamed bits are written together as one hexadecimal number, so nothing set in flags is lost
  // from the text. A bit without a row, such as 1 << 28, shows as 0x10000000.
  if (rest != 0) {
    // The longest text is "0x" with eight digits and the NUL, 11 bytes.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", rest);
    if (!text.empty()) text += '|';
    text += buffer;
  }
  return text;
}

// Accepts a flag's name with or without its prefix, or a number. "VROverlayFlags_NoDashboardTab",
// "NoDashboardTab", "8" and "0x8" all give 8.
bool parseOverlayFlag(const std::string& text, uint32_t& flag) {
  // rfind with position 0 can match only at the start, so this is a prefix test, and 15 is the
  // length of "VROverlayFlags_".
  std::string name = text.rfind("VROverlayFlags_", 0) == 0 ? text.substr(15) : text;
  for (const Named& row : kFlags) {
    if (name == row.name) {
      flag = static_cast<uint32_t>(row.value);
      return true;
    }
  }
  long long v = 0;
  // The number is read from the full text and not from the stripped name, so "VROverlayFlags_8" is
  // refused. Zero is refused because it names no bit, and the upper limit keeps the cast to 32
  // bits exact. A number with several bits passes: "0x18" gives 24.
  if (!parseNumber(text, v) || v <= 0 || v > 0xFFFFFFFFll) return false;
  flag = static_cast<uint32_t>(v);
  return true;
}

// The result does not tell which enum it belongs to: "VROverlayError_OverlayLimitExceeded" and
// "TrackedProp_IPCReadFailure" both give 13. The caller has to know from the call concerned how to
// read the code.
bool parseErrorCode(const std::string& text, int& code) {
  long long v = 0;
  // A text that is a number is settled here. One out of range fails at once instead of going on to
  // the symbols.
  if (parseNumber(text, v)) {
    // Negative numbers are VkResult failures.
    if (v < INT32_MIN || v > 0xFFFF) return false;
    // The check above has limited v to the range from INT32_MIN to 65535, so the cast to int loses
    // nothing. A number needs no row in any table.
    code = static_cast<int>(v);
    return true;
  }
  // The comma expression stores the code and then returns true. Symbols in the four tables start
  // with different prefixes, so at most one table can match and the order of the searches does not
  // affect the result.
  for (const Named& row : kVulkanResults)
    if (text == row.name) return code = row.value, true;
  for (const Named& row : kOverlayErrors)
    if (text == row.name) return code = row.value, true;
  for (const Named& row : kPropErrors)
    if (text == row.name) return code = row.value, true;
  // Only the symbol is compared here; the English description is not accepted as input.
  for (const Described& row : kInitErrors)
    if (text == row.symbol) return code = row.value, true;
  return false;
}

// "VREvent_Quit", "Quit" and "700" all give 700. A number need not be in the table, so events
// without a name can be given too.
bool parseEventType(const std::string& text, uint32_t& type) {
  long long v = 0;
  if (parseNumber(text, v)) {
    // Zero is allowed, unlike in parseOverlayFlag, because it is the value of VREvent_None. The
    // upper limit keeps larger numbers from being cut to 32 bits and turning into another event.
    if (v < 0 || v > 0xFFFFFFFFll) return false;
    type = static_cast<uint32_t>(v);
    return true;
  }
  for (const Named& row : kEventTypes) {
    // Drops the eight characters of "VREvent_" from the row's name to compare the short form. The
    // comparison is exact and respects case, so "quit" does not match.
    if (text == row.name || (text == std::string(row.name).substr(8))) {
      type = static_cast<uint32_t>(row.value);
      return true;
    }
  }
  return false;
}

}  // namespace vrsim
