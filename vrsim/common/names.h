// Names and texts of the simulated SteamVR's enum values: error names as the runtime reports them,
// SteamVR's English init error descriptions, event and application type names, and their parsing.
#pragma once

#include <cstdint>
#include <string>

namespace vrsim {

// Each returns null for a value it does not know.
const char* overlayErrorName(int error);
const char* propErrorName(int error);
const char* initErrorSymbol(int error);
const char* initErrorDescription(int error);
const char* eventTypeName(uint32_t type);
const char* appTypeName(int type);  // "Overlay", "Background", ...

// "EnableControlBarClose|NoDashboardTab" for known bits, "0x..." for the rest, "" for none.
std::string overlayFlagsText(uint32_t flags);
bool parseOverlayFlag(const std::string& text, uint32_t& flag);

// An error code given as a number or as any error symbol (VROverlayError_*, TrackedProp_*,
// VRInitError_*, the VK_ERROR_* failures of VkResult); false for text that is neither.
bool parseErrorCode(const std::string& text, int& code);
bool parseEventType(const std::string& text, uint32_t& type);

}  // namespace vrsim
