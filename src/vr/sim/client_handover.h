// What the simulated compositor keeps of the textures an application hands over, on the
// application's side: the picture memory it shares with the server, the image each overlay shows,
// and, in the deferred read-back mode, the read at the next frame tick and the watch that the
// image is neither destroyed nor rewritten while SteamVR may still read it.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vr/sim/client_readback.h"
#include "vr/sim/openvr_subset.h"
#include "vr/sim/shared_picture.h"
#include "vr/sim/wire.h"

namespace vrsim {

// One request the bookkeeping wants sent before (or after) the application's own.
struct HandoverMessage {
  wire::Writer request;
  int fd = -1;  // passed with it, not owned
  vr::VROverlayHandle_t overlay = 0;
  uint32_t slot = 0;  // the picture slot it announces (DeferredRead with pixels)
  bool pixels = false;
};

class Handover {
 public:
  // On joining the server: the read-back mode and the server's frame clock.
  void begin(bool deferred, int64_t frameEpochNs, int64_t framePeriodNs);
  // On leaving (VR_Shutdown, a lost server): forgets every texture and releases the GPU objects.
  void end();
  bool deferred() const { return deferred_; }

  // SetOverlayTexture's request. Read-back happens here unless deferred; `fd` is set when the
  // picture memory must go with it. After the answer, textureAnswered says how it went.
  void textureRequest(vr::VROverlayHandle_t overlay, const vr::Texture_t& texture,
                      const vr::VRVulkanTextureData_t& data, std::string problem, wire::Writer& request, int& fd);
  void textureAnswered(vr::VROverlayHandle_t overlay, bool accepted, uint64_t serial);
  void dashboardCreated(vr::VROverlayHandle_t main, vr::VROverlayHandle_t thumbnail);
  void cleared(vr::VROverlayHandle_t overlay);
  void destroyed(vr::VROverlayHandle_t overlay);

  // Deferred reads whose frame tick has come and faults not yet reported, as requests; each is
  // to be followed by delivered() with whether the server took it.
  bool anythingDue(int64_t nowNs) const;
  std::vector<HandoverMessage> due(int64_t nowNs);
  void delivered(const HandoverMessage& message, bool accepted);

  // From the application's Vulkan calls (any thread).
  void imageDestroyed(VkImage image);
  void imageWritten(VkImage image, const char* call);
  void deviceDestroyed(VkDevice device);

 private:
  struct Picture {
    SharedPicture memory;
    bool sent = false;  // the server has the descriptor
    uint32_t nextSlot = 0;
  };
  // The image an overlay shows, from its hand-over until another replaces it or it is cleared.
  struct Shown {
    vr::VRVulkanTextureData_t data{};
    uint64_t serial = 0;
    int64_t readAtNs = 0;  // deferred: the frame tick at which the compositor reads it
    bool readPending = false;
    bool faulted = false;
  };
  // A cleared image the compositor may still be composing a frame with.
  struct Letting {
    vr::VROverlayHandle_t overlay = 0;
    Shown shown;
    int64_t untilNs = 0;
  };
  struct Fault {
    vr::VROverlayHandle_t overlay = 0;
    uint64_t serial = 0;
    std::string text;
  };

  Picture* pictureFor(vr::VROverlayHandle_t overlay, uint32_t width, uint32_t height, std::string& error);
  int64_t nextTick(int64_t nowNs) const;
  void letGo(vr::VROverlayHandle_t overlay, int64_t nowNs);
  void fault(vr::VROverlayHandle_t overlay, Shown& shown, const std::string& what);
  void updateWatch();

  mutable std::mutex mutex_;
  bool deferred_ = false;
  int64_t epochNs_ = 0, periodNs_ = 1;
  ImageReader reader_;
  std::map<vr::VROverlayHandle_t, std::unique_ptr<Picture>> pictures_;
  std::map<vr::VROverlayHandle_t, Shown> shown_;
  std::map<vr::VROverlayHandle_t, vr::VROverlayHandle_t> thumbnails_;
  std::list<Letting> letting_;
  std::vector<Fault> faults_;
  std::optional<Shown> staged_;  // the texture of the SetOverlayTexture in flight
  // Cheap checks for the Vulkan hooks and every call: is anything watched or due?
  std::atomic<bool> watching_{false};
  std::atomic<int64_t> earliestDueNs_{INT64_MAX};
};

Handover& clientHandover();
int64_t monotonicNs();

}  // namespace vrsim
