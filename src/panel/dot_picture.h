// The small round pictures (64 x 64) of the debug gaze dots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class DotKind : std::int32_t { Both = 0, Left = 1, Right = 2 };

inline constexpr int kDotSize = 64;

// Draws the dot of `kind` into rgba (straight alpha) and, for a non-empty pngPath, into that PNG
// file. Returns false only when the PNG could not be written.
bool renderGazeDot(DotKind kind, std::vector<std::uint8_t>& rgba, const std::string& pngPath);
