// Reading back the Vulkan image an application hands to SetOverlayTexture, with the application's
// own device and queue, so that the simulator holds exactly the pixels a compositor would sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vr/sim/openvr_subset.h"

namespace vrsim {

// The image must be in VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL with its writes made visible to
// transfer reads (as an upload leaves it), single-sampled, in an 8-bit RGBA or BGRA format.
// `rgba` receives width x height x 4 bytes, rows top to bottom, always in RGBA order.
// Blocks until the copy has finished; every Vulkan object it creates is gone when it returns.
bool readVulkanImage(const vr::VRVulkanTextureData_t& texture, std::vector<uint8_t>& rgba,
                     std::string& error);

}  // namespace vrsim
