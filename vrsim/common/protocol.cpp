// OpenVR method names of the simulated SteamVR's application operations.
#include "vrsim/common/protocol.h"

#include <array>
#include <cstring>

namespace vrsim {
namespace {

// Translates between operation codes and OpenVR method names, in both directions, from one
// constant table. Each lookup scans the rows from the start and stops at the first match, so the
// order of the rows does not affect the result. The names handed out are string literals, which
// callers may keep and must not free.
struct CallRow {
  Op op;
  const char* name;
};

// A new row needs the count raised here and in the assertion below; a surplus row does not
// compile, while a missing one would leave a zeroed row with a null name.
constexpr std::array<CallRow, 29> kCalls{{
    {Op::GetOutputDevice, "GetOutputDevice"},
    {Op::GetFloatTrackedDeviceProperty, "GetFloatTrackedDeviceProperty"},
    {Op::PollNextEvent, "PollNextEvent"},
    {Op::AcknowledgeQuit_Exiting, "AcknowledgeQuit_Exiting"},
    {Op::FindOverlay, "FindOverlay"},
    {Op::CreateOverlay, "CreateOverlay"},
    {Op::CreateDashboardOverlay, "CreateDashboardOverlay"},
    {Op::DestroyOverlay, "DestroyOverlay"},
    {Op::GetOverlayName, "GetOverlayName"},
    {Op::SetOverlayFlag, "SetOverlayFlag"},
    {Op::GetOverlayFlag, "GetOverlayFlag"},
    {Op::SetOverlayWidthInMeters, "SetOverlayWidthInMeters"},
    {Op::GetOverlayWidthInMeters, "GetOverlayWidthInMeters"},
    {Op::SetOverlayTransformTrackedDeviceRelative, "SetOverlayTransformTrackedDeviceRelative"},
    {Op::ShowOverlay, "ShowOverlay"},
    {Op::HideOverlay, "HideOverlay"},
    {Op::IsOverlayVisible, "IsOverlayVisible"},
    {Op::WaitFrameSync, "WaitFrameSync"},
    {Op::PollNextOverlayEvent, "PollNextOverlayEvent"},
    {Op::SetOverlayInputMethod, "SetOverlayInputMethod"},
    {Op::SetOverlayMouseScale, "SetOverlayMouseScale"},
    {Op::SetOverlayTexture, "SetOverlayTexture"},
    {Op::ClearOverlayTexture, "ClearOverlayTexture"},
    {Op::SetOverlayFromFile, "SetOverlayFromFile"},
    {Op::GetOverlayTextureSize, "GetOverlayTextureSize"},
    {Op::IsDashboardVisible, "IsDashboardVisible"},
    {Op::ShowDashboard, "ShowDashboard"},
    {Op::GetVulkanInstanceExtensionsRequired, "GetVulkanInstanceExtensionsRequired"},
    {Op::GetVulkanDeviceExtensionsRequired, "GetVulkanDeviceExtensionsRequired"},
}};
static_assert(kCalls.size() == 29);

}  // namespace

const char* callName(Op op) {
  for (const CallRow& row : kCalls)
    if (row.op == op) return row.name;
  // Reached for control operations such as Op::Status and for the simulator's own, such as
  // Op::VulkanFault.
  return nullptr;
}

bool callFromName(const char* name, Op& op) {
  for (const CallRow& row : kCalls) {
    // The null test keeps strcmp away from a row without a name. The comparison is exact,
    // including case.
    if (row.name && std::strcmp(row.name, name) == 0) {
      op = row.op;
      return true;
    }
  }
  // `op` is left untouched here, so callers must look at the result first; "VR_Init" ends up here
  // too, having no row.
  return false;
}

}  // namespace vrsim
