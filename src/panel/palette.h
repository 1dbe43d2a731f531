// The named colours every picture of the program is drawn with. Several share a value but keep
// their own name because they play different roles on screen.
#pragma once

#include "panel/color.h"

inline constexpr Color kText = rgb8(0xE6, 0xED, 0xF3);
inline constexpr Color kTextDisabled = rgb8(0x7D, 0x85, 0x90);
inline constexpr Color kTextMuted = rgb8(0x91, 0x98, 0xA1);
inline constexpr Color kOnAccent = rgb8(0x0D, 0x11, 0x17);
inline constexpr Color kAccentPressed = rgb8(0xC4, 0x5F, 0xE0);
inline constexpr Color kAccent = rgb8(0xE2, 0x7D, 0xFD);
inline constexpr Color kControlHover = rgb8(0x30, 0x36, 0x3D);
inline constexpr Color kControl = rgb8(0x21, 0x26, 0x2D);
inline constexpr Color kDanger = rgb8(0xF8, 0x51, 0x49);
inline constexpr Color kSuccess = rgb8(0x3F, 0xB9, 0x50);
inline constexpr Color kPanelBackground = rgb8(0x0D, 0x11, 0x17);
inline constexpr Color kCard = rgb8(0x16, 0x1B, 0x22);
inline constexpr Color kCardBorder = rgb8(0x30, 0x36, 0x3D);
inline constexpr Color kOutline = rgb8(0x6E, 0x76, 0x81);
inline constexpr Color kLeftEye = rgb8(0x6E, 0xE2, 0xFF);
inline constexpr Color kRightEye = rgb8(0xD9, 0x70, 0x1C);

// Tints: the card colour leaning toward a signal colour, kept as the exact blend.
inline constexpr Color kAccentTint = blend(kCard, kAccent, 0.20);
inline constexpr Color kSuccessTint = blend(kCard, kSuccess, 0.15);
inline constexpr Color kDangerTint = blend(kCard, kDanger, 0.15);
inline constexpr Color kQuitFill = blend(kCard, kDanger, 0.12);
