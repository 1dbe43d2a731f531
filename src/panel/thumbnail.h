// The dashboard thumbnail: the program's eye icon, drawn at any edge length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel/font_set.h"

// Draws the icon size x size into rgba (straight alpha, rows top to bottom) and, when pngPath is
// not empty, into that PNG file. Returns false only when the PNG could not be written.
bool renderThumbnail(const FontSet& fonts, int size, std::vector<std::uint8_t>& rgba,
                     const std::string& pngPath);
