// The part of the OpenVR client API that veltrun-panel calls, declared for builds without the SDK.
// Names, signatures and enum values are OpenVR's; the simulated SteamVR (vrserver) implements them.
#pragma once

#include <cstddef>
#include <cstdint>

// Vulkan handles as OpenVR passes them; the same incomplete types that <vulkan/vulkan.h> uses.
struct VkDevice_T;
struct VkPhysicalDevice_T;
struct VkInstance_T;
struct VkQueue_T;

namespace vr {

// OpenVR packs its structs to 8 bytes, and VREvent_t alone (below) to 4 on Linux, where it was
// first defined that way and has stayed so for compatibility.
#pragma pack(push, 8)

typedef uint32_t TrackedDeviceIndex_t;
// The headset has this fixed index, so its properties can be read without searching for the
// device.
static const uint32_t k_unTrackedDeviceIndex_Hmd = 0;
// Valid indices are 0 to 63; the invalid index below lies far outside that range.
static const uint32_t k_unMaxTrackedDeviceCount = 64;
static const uint32_t k_unTrackedDeviceIndexInvalid = 0xFFFFFFFF;

typedef uint64_t VROverlayHandle_t;
// Zero never names an overlay, so a handle set to it can stand for "none yet".
static const VROverlayHandle_t k_ulOverlayHandleInvalid = 0;
// Both lengths count the terminating NUL.
static const uint32_t k_unVROverlayMaxKeyLength = 128;
// With the NUL counted, a name has at most 127 characters.
static const uint32_t k_unVROverlayMaxNameLength = 128;
static const uint32_t k_unMaxOverlayCount = 128;  // overlays in the whole system

// Three rows of four columns: the left 3x3 part is the rotation and the last column the
// translation in metres, with a fourth row of 0 0 0 1 implied. In OpenVR's axes -z is forward, so
// an unrotated pose 1.5 m ahead has m[2][3] = -1.5.
struct HmdMatrix34_t {
  float m[3][4];
};

struct HmdVector2_t {
  float v[2];
};

// Tells the receiver of a Texture_t what its handle points to, so the two have to be set together.
enum ETextureType {
  TextureType_Invalid = -1,
  TextureType_DirectX = 0,
  TextureType_OpenGL = 1,
  TextureType_Vulkan = 2,
  TextureType_IOSurface = 3,
  TextureType_DirectX12 = 4,
  TextureType_DXGISharedHandle = 5,
  TextureType_Metal = 6,
};

enum EColorSpace {
  ColorSpace_Auto = 0,
  ColorSpace_Gamma = 1,
  ColorSpace_Linear = 2,
};

// For TextureType_Vulkan the handle is the address of a VRVulkanTextureData_t and not the VkImage
// itself.
struct Texture_t {
  void* handle;
  ETextureType eType;
  EColorSpace eColorSpace;
};

// Describes an image together with the device and queue it is used with. The image is a 64-bit
// integer because a VkImage is 64 bits wide on every platform, while the other handles are
// pointers. On a 64-bit build the members take 8 + 32 + 20 = 60 bytes, padded to 64.
struct VRVulkanTextureData_t {
  uint64_t m_nImage;  // VkImage
  VkDevice_T* m_pDevice;
  VkPhysicalDevice_T* m_pPhysicalDevice;
  VkInstance_T* m_pInstance;
  VkQueue_T* m_pQueue;
  // Has to be the family that m_pQueue was taken from.
  uint32_t m_nQueueFamilyIndex;
  // m_nFormat carries the number of a VkFormat, since this header does not include Vulkan's.
  uint32_t m_nWidth, m_nHeight, m_nFormat, m_nSampleCount;
};

enum EVRApplicationType {
  VRApplication_Other = 0,
  VRApplication_Scene = 1,
  VRApplication_Overlay = 2,
  VRApplication_Background = 3,
  VRApplication_Utility = 4,
  VRApplication_VRMonitor = 5,
  VRApplication_SteamWatchdog = 6,
  VRApplication_Bootstrapper = 7,
  VRApplication_WebHelper = 8,
  VRApplication_OpenXRInstance = 9,
  VRApplication_OpenXRScene = 10,
  VRApplication_OpenXROverlay = 11,
  VRApplication_Prism = 12,
  VRApplication_RoomView = 13,
  // Has no value of its own and so becomes one more than the last type, 14. It has to stay last,
  // as names.cpp checks the size of its table against it.
  VRApplication_Max
};

// The ranges group the causes: 100 and up for start-up, 200 for drivers, 300 for the connection
// between processes and 2000 for Steam. The numbers also appear in the description texts of
// names.cpp, so the two have to agree.
enum EVRInitError {
  VRInitError_None = 0,
  VRInitError_Unknown = 1,

  VRInitError_Init_InstallationNotFound = 100,
  VRInitError_Init_InstallationCorrupt = 101,
  VRInitError_Init_VRClientDLLNotFound = 102,
  VRInitError_Init_FileNotFound = 103,
  VRInitError_Init_FactoryNotFound = 104,
  VRInitError_Init_InterfaceNotFound = 105,
  VRInitError_Init_InvalidInterface = 106,
  VRInitError_Init_UserConfigDirectoryInvalid = 107,
  VRInitError_Init_HmdNotFound = 108,
  VRInitError_Init_NotInitialized = 109,
  VRInitError_Init_PathRegistryNotFound = 110,
  VRInitError_Init_NoConfigPath = 111,
  VRInitError_Init_NoLogPath = 112,
  VRInitError_Init_PathRegistryNotWritable = 113,
  VRInitError_Init_AppInfoInitFailed = 114,
  VRInitError_Init_Retry = 115,
  VRInitError_Init_InitCanceledByUser = 116,
  VRInitError_Init_AnotherAppLaunching = 117,
  VRInitError_Init_SettingsInitFailed = 118,
  VRInitError_Init_ShuttingDown = 119,
  VRInitError_Init_TooManyObjects = 120,
  VRInitError_Init_NoServerForBackgroundApp = 121,
  VRInitError_Init_NotSupportedWithCompositor = 122,
  VRInitError_Init_NotAvailableToUtilityApps = 123,
  VRInitError_Init_Internal = 124,
  VRInitError_Init_HmdDriverIdIsNone = 125,
  VRInitError_Init_HmdNotFoundPresenceFailed = 126,
  VRInitError_Init_VRMonitorNotFound = 127,
  VRInitError_Init_VRMonitorStartupFailed = 128,
  VRInitError_Init_LowPowerWatchdogNotSupported = 129,
  VRInitError_Init_InvalidApplicationType = 130,

  VRInitError_Driver_Failed = 200,
  VRInitError_Driver_Unknown = 201,
  VRInitError_Driver_HmdUnknown = 202,
  VRInitError_Driver_NotLoaded = 203,
  VRInitError_Driver_RuntimeOutOfDate = 204,
  VRInitError_Driver_HmdInUse = 205,
  VRInitError_Driver_NotCalibrated = 206,
  VRInitError_Driver_CalibrationInvalid = 207,
  VRInitError_Driver_HmdDisplayNotFound = 208,

  VRInitError_IPC_ServerInitFailed = 300,
  VRInitError_IPC_ConnectFailed = 301,
  VRInitError_IPC_SharedStateInitFailed = 302,
  VRInitError_IPC_CompositorInitFailed = 303,
  VRInitError_IPC_MutexInitFailed = 304,
  VRInitError_IPC_Failed = 305,
  VRInitError_IPC_CompositorConnectFailed = 306,
  VRInitError_IPC_CompositorInvalidConnectResponse = 307,
  VRInitError_IPC_ConnectFailedAfterMultipleAttempts = 308,
  VRInitError_IPC_ConnectFailedAfterTargetExited = 309,
  VRInitError_IPC_NamespaceUnavailable = 310,

  VRInitError_Steam_SteamInstallationNotFound = 2000,
};

enum EVROverlayError {
  VROverlayError_None = 0,
  VROverlayError_UnknownOverlay = 10,
  VROverlayError_InvalidHandle = 11,
  VROverlayError_PermissionDenied = 12,
  VROverlayError_OverlayLimitExceeded = 13,
  VROverlayError_WrongVisibilityType = 14,
  VROverlayError_KeyTooLong = 15,
  VROverlayError_NameTooLong = 16,
  VROverlayError_KeyInUse = 17,
  VROverlayError_WrongTransformType = 18,
  VROverlayError_InvalidTrackedDevice = 19,
  VROverlayError_InvalidParameter = 20,
  VROverlayError_ThumbnailCantBeDestroyed = 21,
  VROverlayError_ArrayTooSmall = 22,
  VROverlayError_RequestFailed = 23,
  VROverlayError_InvalidTexture = 24,
  VROverlayError_UnableToLoadFile = 25,
  VROverlayError_KeyboardAlreadyInUse = 26,
  VROverlayError_NoNeighbor = 27,
  // 28 is skipped, so this value has to be written out; counting on from 27 would shift it and
  // everything after it.
  VROverlayError_TooManyMaskPrimitives = 29,
  VROverlayError_BadMaskPrimitive = 30,
  VROverlayError_TextureAlreadyLocked = 31,
  VROverlayError_TextureLockCapacityReached = 32,
  VROverlayError_TextureNotLocked = 33,
  VROverlayError_TimedOut = 34,
};

enum ETrackedPropertyError {
  TrackedProp_Success = 0,
  TrackedProp_WrongDataType = 1,
  TrackedProp_WrongDeviceClass = 2,
  TrackedProp_BufferTooSmall = 3,
  TrackedProp_UnknownProperty = 4,
  TrackedProp_InvalidDevice = 5,
  TrackedProp_CouldNotContactServer = 6,
  TrackedProp_ValueNotProvidedByDevice = 7,
  TrackedProp_StringExceedsMaximumLength = 8,
  TrackedProp_NotYetAvailable = 9,
  TrackedProp_PermissionDenied = 10,
  TrackedProp_InvalidOperation = 11,
  TrackedProp_CannotWriteToWildcards = 12,
  TrackedProp_IPCReadFailure = 13,
  TrackedProp_OutOfMemory = 14,
  TrackedProp_InvalidContainer = 15,
};

// The suffix gives the type of the value and so the getter to use: the _Float properties go with
// GetFloatTrackedDeviceProperty.
enum ETrackedDeviceProperty {
  Prop_Invalid = 0,
  Prop_DisplayFrequency_Float = 2002,
  // In metres, so an eye distance of 63 mm reads as 0.063.
  Prop_UserIpdMeters_Float = 2003,
};

enum EVREventType {
  VREvent_None = 0,

  VREvent_MouseMove = 300,
  VREvent_MouseButtonDown = 301,
  VREvent_MouseButtonUp = 302,
  VREvent_FocusEnter = 303,
  VREvent_FocusLeave = 304,
  VREvent_ScrollDiscrete = 305,

  VREvent_OverlayShown = 500,
  VREvent_OverlayHidden = 501,
  VREvent_DashboardActivated = 502,
  VREvent_DashboardDeactivated = 503,
  // 504 is not declared here, which is why this does not follow on from the value before.
  VREvent_DashboardRequested = 505,
  VREvent_OverlayClosed = 534,

  VREvent_Quit = 700,
  VREvent_ProcessQuit = 701,
  VREvent_QuitAborted_UserPrompt = 702,
  VREvent_QuitAcknowledged = 703,
};

// Each button is one bit, so a set of them fits in one number: left and middle together are 5.
enum EVRMouseButton {
  VRMouseButton_Left = 0x0001,
  VRMouseButton_Right = 0x0002,
  VRMouseButton_Middle = 0x0004,
};

// Six 8-byte words make 48 bytes, more than any other member of the union below, so this struct
// sets the union's size and the smaller ones can grow within it without changing VREvent_t.
struct VREvent_Reserved_t {
  uint64_t reserved0;
  uint64_t reserved1;
  uint64_t reserved2;
  uint64_t reserved3;
  uint64_t reserved4;
  uint64_t reserved5;
};

// Mouse coordinates are in the overlay's mouse-scale units with y counted from the bottom.
struct VREvent_Mouse_t {
  float x, y;
  uint32_t button;  // EVRMouseButton
  uint32_t cursorIndex;
};

// Goes with the quit events. The two ids and two flags take 10 bytes, padded to 12.
struct VREvent_Process_t {
  uint32_t pid;
  uint32_t oldPid;
  bool bForced;
  bool bConnectionLost;
};

struct VREvent_Overlay_t {
  uint64_t overlayHandle;
  uint64_t devicePath;
  uint64_t memoryBlockId;
  uint32_t cursorIndex;
};

// Only eventType tells which member holds data: mouse for the move and button events, process for
// the quit events. Reading another member gives meaningless values.
typedef union {
  VREvent_Reserved_t reserved;
  VREvent_Mouse_t mouse;
  VREvent_Process_t process;
  VREvent_Overlay_t overlay;
} VREvent_Data_t;

#pragma pack(push, 4)
// The packing of 4 puts data right behind the three 4-byte fields, at offset 12, for 60 bytes in
// all. With a packing of 8 it would move to offset 16 and the size to 64, so both sides of a call
// have to be built with the same packing.
struct VREvent_t {
  uint32_t eventType;  // EVREventType
  TrackedDeviceIndex_t trackedDeviceIndex;
  float eventAgeSeconds;
  VREvent_Data_t data;
};
#pragma pack(pop)

// An overlay gets mouse events only after SetOverlayInputMethod has been given the Mouse value.
enum VROverlayInputMethod {
  VROverlayInputMethod_None = 0,
  VROverlayInputMethod_Mouse = 1,
};

// Each value is a single bit, so flags can be combined in one uint32_t, as overlayFlagsText
// expects. The shifts are not consecutive, so the bit has to be stated for each flag.
enum VROverlayFlags {
  VROverlayFlags_NoDashboardTab = 1 << 3,
  VROverlayFlags_SendVRDiscreteScrollEvents = 1 << 6,
  VROverlayFlags_SendVRTouchpadEvents = 1 << 7,
  VROverlayFlags_ShowTouchPadScrollWheel = 1 << 8,
  VROverlayFlags_TransferOwnershipToInternalProcess = 1 << 9,
  VROverlayFlags_SideBySide_Parallel = 1 << 10,
  VROverlayFlags_SideBySide_Crossed = 1 << 11,
  VROverlayFlags_Panorama = 1 << 12,
  VROverlayFlags_StereoPanorama = 1 << 13,
  VROverlayFlags_SortWithNonSceneOverlays = 1 << 14,
  VROverlayFlags_VisibleInDashboard = 1 << 15,
  VROverlayFlags_MakeOverlaysInteractiveIfVisible = 1 << 16,
  VROverlayFlags_SendVRSmoothScrollEvents = 1 << 17,
  VROverlayFlags_ProtectedContent = 1 << 18,
  VROverlayFlags_HideLaserIntersection = 1 << 19,
  VROverlayFlags_WantsModalBehavior = 1 << 20,
  VROverlayFlags_IsPremultiplied = 1 << 21,
  VROverlayFlags_IgnoreTextureAlpha = 1 << 22,
  VROverlayFlags_EnableControlBar = 1 << 23,
  VROverlayFlags_EnableControlBarKeyboard = 1 << 24,
  VROverlayFlags_EnableControlBarClose = 1 << 25,
  VROverlayFlags_EnableClickStabilization = 1 << 27,
  VROverlayFlags_MultiCursor = 1 << 28,
};

#pragma pack(pop)

// These strings are what VR_GetGenericInterface is asked with. Each stands for one layout of its
// interface, so a string and its class belong together.
static const char* const IVRSystem_Version = "IVRSystem_026";
static const char* const IVROverlay_Version = "IVROverlay_028";
static const char* const IVRCompositor_Version = "IVRCompositor_029";

// The order of the virtual functions fixes their places in the vtable. Caller and implementation
// have to be built from the same declaration, since a function inserted here moves all those after
// it. The same holds for the two interfaces below.
class IVRSystem {
 public:
  // For TextureType_Vulkan the output receives a VkPhysicalDevice stored as an integer, which
  // belongs to the instance passed in, so that instance has to be created first.
  virtual void GetOutputDevice(uint64_t* pnDevice, ETextureType textureType,
                               VkInstance_T* pInstance = nullptr) = 0;
  // The return value alone cannot show a failure; a caller that needs to tell one from a real
  // value passes pError and compares it with TrackedProp_Success.
  virtual float GetFloatTrackedDeviceProperty(TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop,
                                              ETrackedPropertyError* pError = 0L) = 0;
  virtual const char* GetPropErrorNameFromEnum(ETrackedPropertyError error) = 0;
  // Returns false once no event is waiting, so callers repeat it until then. uncbVREvent is
  // sizeof(VREvent_t) as the caller was built, 60 with the packing above.
  virtual bool PollNextEvent(VREvent_t* pEvent, uint32_t uncbVREvent) = 0;
  // The answer to VREvent_Quit: it tells SteamVR that the application is on its way out and needs
  // time to finish.
  virtual void AcknowledgeQuit_Exiting() = 0;

 protected:
  // Protected and not virtual, so code holding an interface pointer cannot delete the object; its
  // lifetime belongs to the runtime.
  ~IVRSystem() = default;
};

// Works on handles: FindOverlay or one of the create calls fills one in, and the other calls on an
// overlay take it. Most calls report failure through their return value, so outputs count only
// with VROverlayError_None.
class IVROverlay {
 public:
  virtual EVROverlayError FindOverlay(const char* pchOverlayKey, VROverlayHandle_t* pOverlayHandle) = 0;
  virtual EVROverlayError CreateOverlay(const char* pchOverlayKey, const char* pchOverlayName,
                                        VROverlayHandle_t* pOverlayHandle) = 0;
  virtual EVROverlayError DestroyOverlay(VROverlayHandle_t ulOverlayHandle) = 0;
  // The size includes the NUL, so a buffer of k_unVROverlayMaxNameLength bytes holds any name.
  virtual uint32_t GetOverlayName(VROverlayHandle_t ulOverlayHandle, char* pchValue, uint32_t unBufferSize,
                                  EVROverlayError* pError = 0L) = 0;
  virtual const char* GetOverlayErrorNameFromEnum(EVROverlayError error) = 0;
  // Changes the one flag given and leaves the others as they are, so several flags take several
  // calls.
  virtual EVROverlayError SetOverlayFlag(VROverlayHandle_t ulOverlayHandle, VROverlayFlags eOverlayFlag,
                                         bool bEnabled) = 0;
  virtual EVROverlayError GetOverlayFlag(VROverlayHandle_t ulOverlayHandle, VROverlayFlags eOverlayFlag,
                                         bool* pbEnabled) = 0;
  virtual EVROverlayError SetOverlayWidthInMeters(VROverlayHandle_t ulOverlayHandle,
                                                  float fWidthInMeters) = 0;
  virtual EVROverlayError GetOverlayWidthInMeters(VROverlayHandle_t ulOverlayHandle,
                                                  float* pfWidthInMeters) = 0;
  // The matrix places the overlay relative to the device, so it moves along with it; with the
  // headset's index it stays fixed in view.
  virtual EVROverlayError SetOverlayTransformTrackedDeviceRelative(
      VROverlayHandle_t ulOverlayHandle, TrackedDeviceIndex_t unTrackedDevice,
      const HmdMatrix34_t* pmatTrackedDeviceToOverlayTransform) = 0;
  virtual EVROverlayError ShowOverlay(VROverlayHandle_t ulOverlayHandle) = 0;
  virtual EVROverlayError HideOverlay(VROverlayHandle_t ulOverlayHandle) = 0;
  virtual bool IsOverlayVisible(VROverlayHandle_t ulOverlayHandle) = 0;
  virtual EVROverlayError WaitFrameSync(uint32_t nTimeoutMs) = 0;
  virtual bool PollNextOverlayEvent(VROverlayHandle_t ulOverlayHandle, VREvent_t* pEvent,
                                    uint32_t uncbVREvent) = 0;
  virtual EVROverlayError SetOverlayInputMethod(VROverlayHandle_t ulOverlayHandle,
                                                VROverlayInputMethod eInputMethod) = 0;
  // Sets the units of the mouse coordinates. With a scale of 1024 by 512 they match the pixels of
  // a texture of that size, but y counts from the bottom, so the row from the top is 512 - y.
  virtual EVROverlayError SetOverlayMouseScale(VROverlayHandle_t ulOverlayHandle,
                                               const HmdVector2_t* pvecMouseScale) = 0;
  // The compositor may go on reading the image after this returns, so the application must not
  // destroy or overwrite it while it is still in use.
  virtual EVROverlayError SetOverlayTexture(VROverlayHandle_t ulOverlayHandle, const Texture_t* pTexture) = 0;
  virtual EVROverlayError ClearOverlayTexture(VROverlayHandle_t ulOverlayHandle) = 0;
  virtual EVROverlayError SetOverlayFromFile(VROverlayHandle_t ulOverlayHandle, const char* pchFilePath) = 0;
  virtual EVROverlayError GetOverlayTextureSize(VROverlayHandle_t ulOverlayHandle, uint32_t* pWidth,
                                                uint32_t* pHeight) = 0;
  // Creates two overlays at once, the panel and its icon in the dashboard, each with its own
  // handle. The thumbnail cannot be destroyed by itself, which is what
  // VROverlayError_ThumbnailCantBeDestroyed reports.
  virtual EVROverlayError CreateDashboardOverlay(const char* pchOverlayKey,
                                                 const char* pchOverlayFriendlyName,
                                                 VROverlayHandle_t* pMainHandle,
                                                 VROverlayHandle_t* pThumbnailHandle) = 0;
  virtual bool IsDashboardVisible() = 0;
  // Takes an overlay's key and not its handle.
  virtual void ShowDashboard(const char* pchOverlayToShow) = 0;

 protected:
  ~IVROverlay() = default;
};

// Both functions write a list of extension names separated by spaces and return the buffer size
// needed, so a first call with no buffer gives the size for the second.
class IVRCompositor {
 public:
  virtual uint32_t GetVulkanInstanceExtensionsRequired(char* pchValue, uint32_t unBufferSize) = 0;
  // The instance list is needed before vkCreateInstance, this one before vkCreateDevice, since
  // extensions can only be enabled at creation.
  virtual uint32_t GetVulkanDeviceExtensionsRequired(VkPhysicalDevice_T* pPhysicalDevice, char* pchValue,
                                                     uint32_t unBufferSize) = 0;

 protected:
  ~IVRCompositor() = default;
};

// Returns null on failure with the cause in peError. It has to succeed before the accessors below
// give an interface.
IVRSystem* VR_Init(EVRInitError* peError, EVRApplicationType eApplicationType,
                   const char* pStartupInfo = nullptr);
// Ends the initialisation, so interface pointers obtained earlier must not be used after it.
void VR_Shutdown();
const char* VR_GetVRInitErrorAsSymbol(EVRInitError error);
const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error);
// The result is untyped, so the caller casts it to the class that belongs to the version string it
// passed.
void* VR_GetGenericInterface(const char* pchInterfaceVersion, EVRInitError* peError);

// Each accessor returns the interface of the current initialisation, or null when not initialised.
IVRSystem* VRSystem();
IVROverlay* VROverlay();
IVRCompositor* VRCompositor();

}  // namespace vr
