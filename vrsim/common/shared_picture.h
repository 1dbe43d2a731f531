// Overlay pictures in memory shared by an application and the simulated SteamVR: a sealed memfd
// of two picture slots, so the application writes one while the server may still show the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/unique_fd.h"

namespace vrsim {

class SharedPicture {
 public:
  SharedPicture() = default;
  ~SharedPicture();
  SharedPicture(const SharedPicture&) = delete;
  SharedPicture& operator=(const SharedPicture&) = delete;

  // The application's side: a new memfd of two width x height x 4 slots, its size sealed, mapped
  // for writing.
  bool create(uint32_t width, uint32_t height, std::string& error);
  // The server's side: takes `fd` (closed in every case) and maps it read-only; refused unless
  // its size is sealed (so the application cannot shrink it under the server) and fits.
  bool open(int fd, uint32_t width, uint32_t height, std::string& error);

  bool valid() const { return base_ != nullptr; }
  int fd() const { return fd_.get(); }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t slotBytes() const { return size_t{width_} * height_ * 4; }
  uint8_t* slot(uint32_t index) { return base_ + (index & 1) * slotBytes(); }
  const uint8_t* slot(uint32_t index) const { return base_ + (index & 1) * slotBytes(); }

 private:
  void release();
  UniqueFd fd_;
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
  uint32_t width_ = 0, height_ = 0;
};

}  // namespace vrsim
