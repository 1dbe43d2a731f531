// Reading and writing 8-bit RGBA PNG files with libpng's simplified API.
#include "vrsim/common/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrsim {

// Decodes PNG files into RGBA byte vectors and encodes RGBA pixels back to disk, handing failures
// to the caller as text in `error`. Reading goes straight from the file through libpng; writing
// encodes wholly in memory first, then stores the bytes under a temporary name and renames it. The
// two functions share no state. On a failed read width and height keep their old values.
bool readPng(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba,
             std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  // The format must be set first, since the size macro depends on it: a 2x3 picture takes 2 * 3 *
  // 4 = 24 bytes.
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    rgba.clear();
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

bool writePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed, which the second call then fills.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) {
    error = std::string("PNG encoding failed: ") + image.message;
    return false;
  }
  std::vector<uint8_t> encoded(size);
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rgba, 0, nullptr)) {
    error = std::string("PNG encoding failed: ") + image.message;
    return false;
  }

  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = temporary + ": " + std::strerror(errno);
    return false;
  }
  const uint8_t* data = encoded.data();
  size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    ssize_t written = write(fd, data, left);
    // A signal before any byte was written is no failure; a short write just advances `data` and
    // goes round again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  // mkostemp creates the file readable by its owner only.
  if (ok && fchmod(fd, 0644) != 0) ok = false;
  // Flushed before the rename, so that the final name does not come to stand for data not yet on
  // disk.
  if (ok && fsync(fd) != 0) ok = false;
  // Kept because close and unlink may overwrite errno before the message is built.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    error = path + ": " + std::strerror(saved);
  }
  return ok;
}

}  // namespace vrsim
