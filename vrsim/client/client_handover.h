// What the simulated compositor keeps of the textures an application hands over, on the
// application's side: the image each overlay shows, the compositor channel on which the server
// asks for its pixels (read back then into memory shared with the server), and, in the deferred
// read-back mode, the watch that an image is neither destroyed nor rewritten while SteamVR may
// still read it.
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
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "vrsim/client/client_readback.h"
#include "vrsim/common/openvr_subset.h"
#include "vrsim/common/shared_picture.h"
#include "vrsim/common/wire.h"

namespace vrsim {

// What the server is told, and how (also on the application's own connection, for faults).
struct HandoverMessage {
  wire::Writer request;
  UniqueFd fd;  // passed with it
  vr::VROverlayHandle_t overlay = 0;
  uint32_t slot = 0;  // the picture slot it announces, when `pixels`
  bool pixels = false;
};

class Handover {
 public:
  struct Joined {
    bool deferred = false;
    int64_t frameEpochNs = 0, framePeriodNs = 1;
    uint32_t client = 0;
    uint64_t token = 0;
    std::string socketPath;
  };
  // On joining the server: the read-back mode, its frame clock and how to open the channel.
  void begin(const Joined& joined);
  // On leaving (VR_Shutdown, a lost server): closes the channel and forgets every texture.
  void end();

  // SetOverlayTexture: the request's fields, then what the server answered.
  void textureRequest(vr::VROverlayHandle_t overlay, const vr::Texture_t& texture,
                      const vr::VRVulkanTextureData_t& data, const std::string& problem, wire::Writer& request);
  void textureAnswered(vr::VROverlayHandle_t overlay, bool accepted, uint64_t serial);
  void dashboardCreated(vr::VROverlayHandle_t main, vr::VROverlayHandle_t thumbnail);
  void cleared(vr::VROverlayHandle_t overlay);
  void destroyed(vr::VROverlayHandle_t overlay);

  // Faults not yet reported, as requests for the application's connection.
  bool anythingDue() const { return faultsPending_.load(std::memory_order_relaxed); }
  std::vector<HandoverMessage> due();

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

  void startChannelLocked();
  void channelMain(int fd);
  HandoverMessage readFor(vr::VROverlayHandle_t overlay, uint64_t serial);
  Picture* pictureFor(vr::VROverlayHandle_t overlay, uint32_t width, uint32_t height, std::string& error);
  int64_t nextTick(int64_t nowNs) const;
  void letGo(vr::VROverlayHandle_t overlay, int64_t nowNs);
  void fault(vr::VROverlayHandle_t overlay, Shown& shown, const std::string& what);
  void updateWatch();

  mutable std::mutex mutex_;
  Joined joined_;
  bool live_ = false;
  UniqueFd channelFd_;
  std::thread channel_;
  ImageReader reader_;
  std::map<vr::VROverlayHandle_t, std::unique_ptr<Picture>> pictures_;
  std::map<vr::VROverlayHandle_t, Shown> shown_;
  std::map<vr::VROverlayHandle_t, vr::VROverlayHandle_t> thumbnails_;
  std::list<Letting> letting_;
  std::vector<Fault> faults_;
  std::optional<Shown> staged_;  // the texture of the SetOverlayTexture in flight
  // Cheap checks for the Vulkan hooks and every call: is anything watched, any fault to report?
  std::atomic<bool> watching_{false};
  std::atomic<bool> faultsPending_{false};
  bool unwatchedReported_ = false;  // said once per process
};

Handover& clientHandover();
// Whether the hand-over hears of the application's Vulkan calls from the simulator's Vulkan layer
// (client_vulkan_watch.cpp): on while joined to a server.
void watchVulkan(bool on);
// Whether the layer is in the chain of `device`: only then is it safe to submit read-backs to its
// queue from the compositor channel's thread, and are its images watched.
bool vulkanDeviceWatched(VkDevice device);

}  // namespace vrsim
