// The shared picture slots: a memfd sealed against resizing, mapped once on each side.
#include "vrsim/common/shared_picture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"
#include "vrsim/common/protocol.h"

namespace vrsim {
namespace {

// Sets up one block of shared memory holding two RGBA pictures of equal size. One side creates,
// sizes and seals the memfd and maps it writable; the other receives the descriptor, checks seals
// and size, and maps it read-only. Both start by dropping any earlier mapping, and fill the
// members only once mmap has succeeded, so a failed call leaves the object empty.
constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;

// Call it directly after the failing call, before anything else can change errno.
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

SharedPicture::~SharedPicture() { release(); }

void SharedPicture::release() {
  // Needs the length that was mapped, so `mapped_` is cleared only afterwards.
  if (base_) munmap(base_, mapped_);
  fd_.reset();
  base_ = nullptr;
  mapped_ = 0;
  width_ = height_ = 0;
}

bool SharedPicture::create(uint32_t width, uint32_t height, std::string& error) {
  release();
  if (width == 0 || height == 0 || width > kMaxTextureEdge || height > kMaxTextureEdge) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1.." +
            std::to_string(kMaxTextureEdge);
    return false;
  }
  // Widened to size_t before multiplying; the largest picture, 4096x4096, gives 2 * 4096 * 4096 *
  // 4 = 134217728 bytes.
  const size_t bytes = 2 * size_t{width} * height * 4;
  UniqueFd fd(memfd_create("veltrun-vrsim-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) {
    error = failure("memfd_create");
    return false;
  }
  // Sized first, because the seals forbid any later change of size; F_SEAL_SEAL then fixes the set
  // of seals itself.
  if (ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0 ||
      fcntl(fd.get(), F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) != 0) {
    error = failure("sealing the picture memfd");
    return false;
  }
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (base == MAP_FAILED) {
    error = failure("mmap(picture)");
    return false;
  }
  fd_ = std::move(fd);
  base_ = static_cast<uint8_t*>(base);
  mapped_ = bytes;
  width_ = width;
  height_ = height;
  return true;
}

bool SharedPicture::open(int passed, uint32_t width, uint32_t height, std::string& error) {
  release();
  const UniqueFd fd(passed);  // the mapping, once made, outlives it
  const size_t bytes = 2 * size_t{width} * height * 4;
  struct stat st {};
  // Fails with a negative result for a descriptor that does not support seals, which is refused
  // below.
  const int seals = fcntl(fd.get(), F_GET_SEALS);
  // Checked before `bytes` is relied on, as the size comes from the caller.
  if (width == 0 || height == 0 || width > kMaxTextureEdge || height > kMaxTextureEdge) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1.." +
            std::to_string(kMaxTextureEdge);
  } else if (seals < 0 || (seals & kSizeSeals) != kSizeSeals) {
    error = "the picture memory is not a memfd sealed against resizing";
  } else if (fstat(fd.get(), &st) != 0 || static_cast<size_t>(st.st_size) < bytes) {
    // Tested after the seals, so the size seen here can no longer change; a larger memfd is
    // accepted.
    error = "the picture memory is smaller than two " + std::to_string(width) + "x" + std::to_string(height) +
            " pictures";
  } else {
    // Read-only pages: writing through the non-const slot() on this side would fault.
    void* base = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (base != MAP_FAILED) {
      base_ = static_cast<uint8_t*>(base);
      mapped_ = bytes;
      width_ = width;
      height_ = height;
      return true;
    }
    error = failure("mmap(picture)");
  }
  return false;
}

}  // namespace vrsim
