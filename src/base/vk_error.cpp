// The text of a failed Vulkan call.
#include "base/vk_error.h"

std::string vkError(std::string_view what, int32_t result) {
  std::string text(what);
  text += " failed (VkResult ";
  text += std::to_string(result);
  text += ")";
  return text;
}
