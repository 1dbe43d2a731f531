// The words of a failed Vulkan call, for the program and the simulated SteamVR alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "<what> failed (VkResult <n>)", the form of every Vulkan failure message. The VkResult comes
// as its number, so that this library needs no Vulkan header.
std::string vkError(std::string_view what, int32_t result);
