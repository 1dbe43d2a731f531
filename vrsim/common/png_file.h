// Reading and writing 8-bit RGBA PNG files (libpng), for overlay pictures from files and for
// saving what an overlay shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrsim {

// Any PNG, converted to 8-bit RGBA, rows top to bottom.
bool readPng(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba,
             std::string& error);

// Writes through a temporary file beside `path` that is renamed over it, so a reader never sees
// half a file; the temporary file is removed on failure.
bool writePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              std::string& error);

}  // namespace vrsim
