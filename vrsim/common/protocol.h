// Messages of the simulated SteamVR's socket protocol (docs/vrsim.md describes them): the hello that
// opens a connection, one operation per OpenVR call of an application, and the control operations.
#pragma once

#include <cstdint>

namespace vrsim {

constexpr uint32_t kProtocolVersion = 1;
constexpr uint32_t kMaxTextureEdge = 4096;
constexpr uint32_t kMaxQueuedEvents = 1024;  // per queue; the oldest are dropped beyond it
constexpr double kFrameRateHz = 90.0;

// The first frame on a connection: u32 kProtocolVersion, u32 role, then for an application
// i32 application type, u32 pid, str process name. The answer: u32 init error, u32 client id,
// u32 hello flags, i64 frame clock epoch and i64 frame period (ns of CLOCK_MONOTONIC), u64 token,
// with the application's shared page (shared_page.h) passed beside it.
// An application's compositor channel (Reader) sends u32 client id and that u64 token and is
// answered u8 ok, str reason; then the server asks it for pictures (docs/vrsim.md).
enum class Role : uint32_t { App = 1, Control = 2, Reader = 3 };
// The server reads handed textures back at the next frame tick instead of during the call.
constexpr uint32_t kHelloDeferredReadback = 1;

// What a DeferredRead reports.
enum class ReadOutcome : uint8_t { Pixels = 0, Unreadable = 1, Fault = 2 };

// Every later request is u32 op followed by its arguments; docs/vrsim.md lists them.
enum class Op : uint32_t {
  // IVRSystem
  GetOutputDevice = 100,
  GetFloatTrackedDeviceProperty,
  PollNextEvent,
  AcknowledgeQuit_Exiting,
  // IVROverlay
  FindOverlay = 200,
  CreateOverlay,
  CreateDashboardOverlay,
  DestroyOverlay,
  GetOverlayName,
  SetOverlayFlag,
  GetOverlayFlag,
  SetOverlayWidthInMeters,
  GetOverlayWidthInMeters,
  SetOverlayTransformTrackedDeviceRelative,
  ShowOverlay,
  HideOverlay,
  IsOverlayVisible,
  WaitFrameSync,
  PollNextOverlayEvent,
  SetOverlayInputMethod,
  SetOverlayMouseScale,
  SetOverlayTexture,
  ClearOverlayTexture,
  SetOverlayFromFile,
  GetOverlayTextureSize,
  IsDashboardVisible,
  ShowDashboard,
  // IVRCompositor
  GetVulkanInstanceExtensionsRequired = 300,
  GetVulkanDeviceExtensionsRequired,
  // The simulator's own: str Vulkan function name, answered with the i32 VkResult it is to fail
  // with (0: none), so that an error injected into it reaches the application (vulkan_faults.h).
  VulkanFault = 900,
  // The client library's own report of a deferred read-back or of a fault it watched for
  // (no OpenVR call; not counted).
  DeferredRead = 400,
  // The client library's own: the rest of a WaitFrameSync it began on the shared page, when the
  // frame clock stopped or started meanwhile: i64 deadline (ns of CLOCK_MONOTONIC), answered with
  // the u32 EVROverlayError (not counted, no injection: the call was counted and checked at its start).
  FrameWait = 401,
  // The runtime module's own (vrsim/runtime/): str "IVROverlay::SetOverlayCurvature", a method of
  // the SDK's interfaces that the simulator does not answer, once per method and process; logged
  // by the server, answered with nothing (not counted).
  NotSimulated = 402,
  // Control (every answer begins with u8 ok and str error)
  Status = 1000,
  OpenDashboard,
  CloseDashboard,
  Mouse,
  PressClose,
  SendQuit,
  SetIpd,
  Inject,
  ClearInjections,
  GetTexture,
  Wait,
  SetFrames,
  SetExtensions,
  PushEvent,
  Calls,
  Shutdown,
  SetOutputDevice,
};

// The GPU that GetOutputDevice names: none (0), a device index that the client library resolves
// among the caller's instance's devices (a VkPhysicalDevice of that instance), or a handle value
// passed on as it is (for example one that belongs to no instance).
enum class OutputDevice : uint32_t { None = 0, Index = 1, Handle = 2 };

// The OpenVR method name of an application op ("SetOverlayTexture"); null for other values.
// Injected errors and call counts are keyed by these names (and "VR_Init").
const char* callName(Op op);
bool callFromName(const char* name, Op& op);

enum class MouseAction : uint32_t { Move = 0, Down = 1, Up = 2, Leave = 3 };

enum class Condition : uint32_t {
  Clients = 0,           // number == count of connected applications
  Overlay = 1,           // an overlay with key exists
  NoOverlay = 2,         // none with key exists
  Texture = 3,           // the overlay (or its thumbnail) has a texture with serial >= number
  Visible = 4,           // IsOverlayVisible would say true
  Hidden = 5,            // ... false
  Drained = 6,           // the overlay's event queue is empty
  QuitAcknowledged = 7,  // every application sent a quit has acknowledged it (number: at least that many)
  DashboardOpen = 8,
  DashboardClosed = 9,
  Calls = 10,  // the named call (key) has been made at least number times in all
};

}  // namespace vrsim
