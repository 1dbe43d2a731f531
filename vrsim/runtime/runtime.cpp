// vrclient.so, the simulated SteamVR as a runtime for programs built against the OpenVR SDK: the
// SDK's libopenvr_api.so loads it (VR_OVERRIDE names the folder), takes IVRClientCore_003 from
// VRClientCoreFactory, its only export, and hands the program the interfaces it gives. The calls
// the simulator answers go to the simulator's client library, compiled into this module once more
// with its namespace renamed (vrsim_api), so that its declarations of the OpenVR subset and the
// SDK's own in namespace vr cannot meet; every other method is generated (not_simulated.h).
#include <unistd.h>

#include <cstring>
#include <string>

#include <openvr.h>

#include "base/unique_fd.h"
#include "vrsim/common/endpoint.h"
#include "vrsim/runtime/client_core.h"
#include "vrsim/runtime/not_simulated_interfaces.h"

// The client library's API under the name it was compiled with in this module.
#define vr vrsim_api
#include "vrsim/common/openvr_subset.h"
#undef vr

namespace vrsim_runtime {
namespace {

namespace api = vrsim_api;

// The two declarations describe the same memory; the program's structures pass through as they are.
static_assert(sizeof(vr::VREvent_t) == sizeof(api::VREvent_t));
// Equal sizes are all the compiler checks here. Members swapped or retyped within the same size
// would still pass, so a change to either declaration also needs the two compared member by
// member.
static_assert(sizeof(vr::HmdMatrix34_t) == sizeof(api::HmdMatrix34_t));
static_assert(sizeof(vr::HmdVector2_t) == sizeof(api::HmdVector2_t));
static_assert(sizeof(vr::Texture_t) == sizeof(api::Texture_t));
// No method below names this structure. A program's Texture_t points to it through an untyped
// handle, and the client library reads it under its own declaration, so its layout must agree as
// much as that of the structures cast directly.
static_assert(sizeof(vr::VRVulkanTextureData_t) == sizeof(api::VRVulkanTextureData_t));

// Relabels a pointer without touching what it points to: null stays null, and writes through the
// result land in the caller's own object. A const source needs a const target, as in as<const
// api::Texture_t>. For the error out-parameters this requires that both enums have the same size
// and the same numbers.
template <class To, class From>
To* as(From* p) {
  return reinterpret_cast<To*>(p);
}

// The client library's interfaces, fixed objects of this module, taken at the first Init that
// succeeds (before it, no program holds an interface of this module). They stay valid after
// Cleanup, when their calls fail as with a server that went away.
api::IVRSystem* gApiSystem = nullptr;
// Set together with the other two pointers in Core::Init, so after one successful Init all three
// have been assigned.
api::IVROverlay* gApiOverlay = nullptr;
api::IVRCompositor* gApiCompositor = nullptr;
// The accessors do not test for null. They rely on Core::GetGenericInterface handing out the
// wrappers only while the client library reports a joined program, which comes after Init has
// filled the pointers.
api::IVRSystem* apiSystem() { return gApiSystem; }
api::IVROverlay* apiOverlay() { return gApiOverlay; }
api::IVRCompositor* apiCompositor() { return gApiCompositor; }

// Forwards the calls the simulator answers and inherits the rest from the generated base. To
// simulate one more method, override it here; `override` makes the build fail if the signature
// does not match the SDK's.
class System final : public NotSimulatedIVRSystem {
 public:
  void GetOutputDevice(uint64_t* pnDevice, vr::ETextureType textureType, VkInstance_T* pInstance) override {
    apiSystem()->GetOutputDevice(pnDevice, static_cast<api::ETextureType>(textureType), pInstance);
  }
  // Enums passed by value are converted by number, so a property must have the same number in both
  // declarations. The error goes straight into the caller's variable through the relabelled
  // pointer.
  float GetFloatTrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, vr::ETrackedDeviceProperty prop,
                                      vr::ETrackedPropertyError* pError) override {
    return apiSystem()->GetFloatTrackedDeviceProperty(unDeviceIndex, static_cast<api::ETrackedDeviceProperty>(prop),
                                                      as<api::ETrackedPropertyError>(pError));
  }
  const char* GetPropErrorNameFromEnum(vr::ETrackedPropertyError error) override {
    return apiSystem()->GetPropErrorNameFromEnum(static_cast<api::ETrackedPropertyError>(error));
  }
  // The caller's own structure size is handed on unchanged, so the client library decides how much
  // of the event to write from what the program was built with, not from this module's sizeof.
  bool PollNextEvent(vr::VREvent_t* pEvent, uint32_t uncbVREvent) override {
    return apiSystem()->PollNextEvent(as<api::VREvent_t>(pEvent), uncbVREvent);
  }
  void AcknowledgeQuit_Exiting() override { apiSystem()->AcknowledgeQuit_Exiting(); }
};

// Turns the client library's result back into the SDK's enum by number. A code that had different
// numbers in the two declarations would reach the program as another error.
vr::EVROverlayError overlayError(api::EVROverlayError error) { return static_cast<vr::EVROverlayError>(error); }

// Holds no state of its own: handles, names and textures are kept behind the client library, and
// each method converts only the enum and structure types before passing the call on.
class Overlay final : public NotSimulatedIVROverlay {
 public:
  // Overlay handles and their pointers go through without a cast, so the compiler itself checks
  // that both declarations use the same integer type for them.
  vr::EVROverlayError FindOverlay(const char* pchOverlayKey, vr::VROverlayHandle_t* pOverlayHandle) override {
    return overlayError(apiOverlay()->FindOverlay(pchOverlayKey, pOverlayHandle));
  }
  vr::EVROverlayError CreateOverlay(const char* pchOverlayKey, const char* pchOverlayName,
                                    vr::VROverlayHandle_t* pOverlayHandle) override {
    return overlayError(apiOverlay()->CreateOverlay(pchOverlayKey, pchOverlayName, pOverlayHandle));
  }
  vr::EVROverlayError DestroyOverlay(vr::VROverlayHandle_t ulOverlayHandle) override {
    return overlayError(apiOverlay()->DestroyOverlay(ulOverlayHandle));
  }
  // Unlike most overlay calls this one returns a length, so its error travels through pError
  // instead of through overlayError.
  uint32_t GetOverlayName(vr::VROverlayHandle_t ulOverlayHandle, char* pchValue, uint32_t unBufferSize,
                          vr::EVROverlayError* pError) override {
    return apiOverlay()->GetOverlayName(ulOverlayHandle, pchValue, unBufferSize, as<api::EVROverlayError>(pError));
  }
  const char* GetOverlayErrorNameFromEnum(vr::EVROverlayError error) override {
    return apiOverlay()->GetOverlayErrorNameFromEnum(static_cast<api::EVROverlayError>(error));
  }
  vr::EVROverlayError SetOverlayFlag(vr::VROverlayHandle_t ulOverlayHandle, vr::VROverlayFlags eOverlayFlag,
                                     bool bEnabled) override {
    return overlayError(
        apiOverlay()->SetOverlayFlag(ulOverlayHandle, static_cast<api::VROverlayFlags>(eOverlayFlag), bEnabled));
  }
  vr::EVROverlayError GetOverlayFlag(vr::VROverlayHandle_t ulOverlayHandle, vr::VROverlayFlags eOverlayFlag,
                                     bool* pbEnabled) override {
    return overlayError(
        apiOverlay()->GetOverlayFlag(ulOverlayHandle, static_cast<api::VROverlayFlags>(eOverlayFlag), pbEnabled));
  }
  vr::EVROverlayError SetOverlayWidthInMeters(vr::VROverlayHandle_t ulOverlayHandle, float fWidthInMeters) override {
    return overlayError(apiOverlay()->SetOverlayWidthInMeters(ulOverlayHandle, fWidthInMeters));
  }
  vr::EVROverlayError GetOverlayWidthInMeters(vr::VROverlayHandle_t ulOverlayHandle, float* pfWidthInMeters) override {
    return overlayError(apiOverlay()->GetOverlayWidthInMeters(ulOverlayHandle, pfWidthInMeters));
  }
  // The matrix is read in place under the client library's type, which is why HmdMatrix34_t is
  // among the structures whose size is asserted above.
  vr::EVROverlayError SetOverlayTransformTrackedDeviceRelative(vr::VROverlayHandle_t ulOverlayHandle,
                                                               vr::TrackedDeviceIndex_t unTrackedDevice,
                                                               const vr::HmdMatrix34_t* pmat) override {
    return overlayError(apiOverlay()->SetOverlayTransformTrackedDeviceRelative(
        ulOverlayHandle, unTrackedDevice, as<const api::HmdMatrix34_t>(pmat)));
  }
  vr::EVROverlayError ShowOverlay(vr::VROverlayHandle_t ulOverlayHandle) override {
    return overlayError(apiOverlay()->ShowOverlay(ulOverlayHandle));
  }
  vr::EVROverlayError HideOverlay(vr::VROverlayHandle_t ulOverlayHandle) override {
    return overlayError(apiOverlay()->HideOverlay(ulOverlayHandle));
  }
  bool IsOverlayVisible(vr::VROverlayHandle_t ulOverlayHandle) override {
    return apiOverlay()->IsOverlayVisible(ulOverlayHandle);
  }
  vr::EVROverlayError WaitFrameSync(uint32_t nTimeoutMs) override {
    return overlayError(apiOverlay()->WaitFrameSync(nTimeoutMs));
  }
  // Here the bool says whether there was an event and no overlay error is returned, so a program
  // cannot tell an empty queue from a refused call by the result alone.
  bool PollNextOverlayEvent(vr::VROverlayHandle_t ulOverlayHandle, vr::VREvent_t* pEvent,
                            uint32_t uncbVREvent) override {
    return apiOverlay()->PollNextOverlayEvent(ulOverlayHandle, as<api::VREvent_t>(pEvent), uncbVREvent);
  }
  vr::EVROverlayError SetOverlayInputMethod(vr::VROverlayHandle_t ulOverlayHandle,
                                            vr::VROverlayInputMethod eInputMethod) override {
    return overlayError(
        apiOverlay()->SetOverlayInputMethod(ulOverlayHandle, static_cast<api::VROverlayInputMethod>(eInputMethod)));
  }
  vr::EVROverlayError SetOverlayMouseScale(vr::VROverlayHandle_t ulOverlayHandle,
                                           const vr::HmdVector2_t* pvecMouseScale) override {
    return overlayError(apiOverlay()->SetOverlayMouseScale(ulOverlayHandle, as<const api::HmdVector2_t>(pvecMouseScale)));
  }
  // Only the outer structure is relabelled. Its handle is passed on untouched, and what that
  // points to must stay valid for the call as the SDK's own rules demand.
  vr::EVROverlayError SetOverlayTexture(vr::VROverlayHandle_t ulOverlayHandle, const vr::Texture_t* pTexture) override {
    return overlayError(apiOverlay()->SetOverlayTexture(ulOverlayHandle, as<const api::Texture_t>(pTexture)));
  }
  vr::EVROverlayError ClearOverlayTexture(vr::VROverlayHandle_t ulOverlayHandle) override {
    return overlayError(apiOverlay()->ClearOverlayTexture(ulOverlayHandle));
  }
  vr::EVROverlayError SetOverlayFromFile(vr::VROverlayHandle_t ulOverlayHandle, const char* pchFilePath) override {
    return overlayError(apiOverlay()->SetOverlayFromFile(ulOverlayHandle, pchFilePath));
  }
  vr::EVROverlayError GetOverlayTextureSize(vr::VROverlayHandle_t ulOverlayHandle, uint32_t* pWidth,
                                            uint32_t* pHeight) override {
    return overlayError(apiOverlay()->GetOverlayTextureSize(ulOverlayHandle, pWidth, pHeight));
  }
  vr::EVROverlayError CreateDashboardOverlay(const char* pchOverlayKey, const char* pchOverlayFriendlyName,
                                             vr::VROverlayHandle_t* pMainHandle,
                                             vr::VROverlayHandle_t* pThumbnailHandle) override {
    return overlayError(
        apiOverlay()->CreateDashboardOverlay(pchOverlayKey, pchOverlayFriendlyName, pMainHandle, pThumbnailHandle));
  }
  bool IsDashboardVisible() override { return apiOverlay()->IsDashboardVisible(); }
  void ShowDashboard(const char* pchOverlayToShow) override { apiOverlay()->ShowDashboard(pchOverlayToShow); }
};

// Answers the two Vulkan extension queries. The physical device is an opaque pointer that is
// passed on as it is, so no Vulkan header is needed for these signatures.
class Compositor final : public NotSimulatedIVRCompositor {
 public:
  uint32_t GetVulkanInstanceExtensionsRequired(char* pchValue, uint32_t unBufferSize) override {
    return apiCompositor()->GetVulkanInstanceExtensionsRequired(pchValue, unBufferSize);
  }
  uint32_t GetVulkanDeviceExtensionsRequired(VkPhysicalDevice_T* pPhysicalDevice, char* pchValue,
                                             uint32_t unBufferSize) override {
    return apiCompositor()->GetVulkanDeviceExtensionsRequired(pPhysicalDevice, pchValue, unBufferSize);
  }
};

// The wrappers are single objects that live as long as the module. Programs receive plain pointers
// to them and must not delete them; asking twice for the same version gives the same address.
System gSystem;
Overlay gOverlay;
Compositor gCompositor;

// Asks the client library for an interface only to learn the error and drops the pointer. The
// library's own state thus remains the single record of whether the program has joined, with no
// second flag here to keep in step.
bool joined() {
  api::EVRInitError error = api::VRInitError_None;
  api::VR_GetGenericInterface(api::IVRSystem_Version, &error);
  return error == api::VRInitError_None;
}

// Ties the module together: Init joins through the client library and fills the pointers, after
// which GetGenericInterface may hand out the wrappers that use them.
class Core final : public ClientCore {
 public:
  vr::EVRInitError Init(vr::EVRApplicationType applicationType, const char* startupInfo) override {
    api::EVRInitError error = api::VRInitError_None;
    api::IVRSystem* system = api::VR_Init(&error, static_cast<api::EVRApplicationType>(applicationType), startupInfo);
    // The pointers change only on success, so an Init that fails after an earlier good one leaves
    // the wrappers a program may still hold with something to call.
    if (error == api::VRInitError_None) {
      gApiSystem = system;
      gApiOverlay = api::VROverlay();
      gApiCompositor = api::VRCompositor();
    }
    return static_cast<vr::EVRInitError>(error);
  }

  void Cleanup() override { api::VR_Shutdown(); }

  // The versions of the SDK header this module is built with, which a program built with the same
  // header asks for.
  vr::EVRInitError IsInterfaceVersionValid(const char* version) override {
    // Does not ask joined(), so a version can be checked before Init as well. A null version
    // counts as not found.
    return interfaceFor(version) ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
  }

  // Being joined is tested before the version matters: an unknown version asked for before Init
  // gives NotInitialized, and the same one after Init gives InterfaceNotFound. `error` may be
  // null, and the result is null whenever the error is not None.
  void* GetGenericInterface(const char* version, vr::EVRInitError* error) override {
    void* found = joined() ? interfaceFor(version) : nullptr;
    if (error)
      *error = found ? vr::VRInitError_None
               : joined() ? vr::VRInitError_Init_InterfaceNotFound
                          : vr::VRInitError_Init_NotInitialized;
    return found;
  }

  // A headset is there when the simulator is: its socket takes a connection.
  bool BIsHmdPresent() override {
    // Connects without joining: no hello is sent, and the temporary UniqueFd closes the connection
    // at the end of the statement. The text of a failed attempt is dropped, since the answer is
    // only yes or no.
    std::string problem;
    return static_cast<bool>(UniqueFd(vrsim::connectToServer(vrsim::defaultSocketPath(), problem, nullptr)));
  }

  const char* GetEnglishStringForHmdError(vr::EVRInitError error) override {
    return api::VR_GetVRInitErrorAsEnglishDescription(static_cast<api::EVRInitError>(error));
  }

  const char* GetIDForVRInitError(vr::EVRInitError error) override {
    return api::VR_GetVRInitErrorAsSymbol(static_cast<api::EVRInitError>(error));
  }

 private:
  // Matches the whole version string, so a program built with another version of an interface gets
  // null and not a wrapper whose method table might differ.
  static void* interfaceFor(const char* version) {
    if (!version) return nullptr;
    // The cast to the interface type comes before the conversion to void*, because the caller
    // turns the void* straight back into that interface. The address must be that of the interface
    // base, not merely that of the wrapper object.
    if (std::strcmp(version, vr::IVRSystem_Version) == 0) return static_cast<vr::IVRSystem*>(&gSystem);
    if (std::strcmp(version, vr::IVROverlay_Version) == 0) return static_cast<vr::IVROverlay*>(&gOverlay);
    if (std::strcmp(version, vr::IVRCompositor_Version) == 0) return static_cast<vr::IVRCompositor*>(&gCompositor);
    return nullptr;
  }
};

// The one core object that the factory below returns; like the wrappers it belongs to the module,
// not to the caller.
Core gCore;

}  // namespace
}  // namespace vrsim_runtime

// C linkage keeps the exported name unmangled, so that the loader can find it by its plain text,
// and the visibility attribute exports it even when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) void* VRClientCoreFactory(const char* interfaceName,
                                                                             int* returnCode) {
  // A null name is treated as an unknown one, and returnCode may be null. As in interfaceFor, the
  // cast to ClientCore comes before void* so that the caller gets the address of that base.
  const bool known = interfaceName && std::strcmp(interfaceName, vrsim_runtime::kClientCoreVersion) == 0;
  if (returnCode) *returnCode = known ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
  return known ? static_cast<vrsim_runtime::ClientCore*>(&vrsim_runtime::gCore) : nullptr;
}
