// The interface the SDK's loader takes from a runtime's vrclient.so through its exported factory,
// "IVRClientCore_003": seven virtual methods in this order. The SDK's public header does not
// declare it, so the runtime module does, with the SDK's own types.
#pragma once

#include <openvr.h>

namespace vrsim_runtime {

constexpr const char* kClientCoreVersion = "IVRClientCore_003";

class ClientCore {
 public:
  // Joins the runtime; on failure the loader unloads the module without calling Cleanup.
  virtual vr::EVRInitError Init(vr::EVRApplicationType applicationType, const char* startupInfo) = 0;
  // Leaves it; the loader unloads the module next.
  virtual void Cleanup() = 0;
  virtual vr::EVRInitError IsInterfaceVersionValid(const char* interfaceVersion) = 0;
  virtual void* GetGenericInterface(const char* nameAndVersion, vr::EVRInitError* error) = 0;
  // May be called without Init.
  virtual bool BIsHmdPresent() = 0;
  virtual const char* GetEnglishStringForHmdError(vr::EVRInitError error) = 0;
  virtual const char* GetIDForVRInitError(vr::EVRInitError error) = 0;

 protected:
  ~ClientCore() = default;
};

}  // namespace vrsim_runtime
