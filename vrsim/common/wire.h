// Framing and encoding of the simulated SteamVR's socket protocol: length-prefixed frames of
// little-endian fields, shared by the server, the client library and the control client.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace vrsim::wire {

// Larger than any overlay picture (4096 x 4096 RGBA is 64 MiB) plus its header.
constexpr uint32_t kMaxFrameBytes = 80u << 20;

class Writer {
 public:
  Writer& u8(uint8_t v) { return raw(&v, 1); }
  Writer& boolean(bool v) { return u8(v ? 1 : 0); }
  Writer& u32(uint32_t v) { return raw(&v, 4); }
  Writer& i32(int32_t v) { return raw(&v, 4); }
  Writer& u64(uint64_t v) { return raw(&v, 8); }
  Writer& i64(int64_t v) { return raw(&v, 8); }
  Writer& f32(float v) { return raw(&v, 4); }
  Writer& f64(double v) { return raw(&v, 8); }
  Writer& str(const std::string& v) {
    u32(static_cast<uint32_t>(v.size()));
    return raw(v.data(), v.size());
  }
  Writer& bytes(const void* data, size_t size) {
    u32(static_cast<uint32_t>(size));
    return raw(data, size);
  }
  Writer& raw(const void* data, size_t size) {
    buffer_.append(static_cast<const char*>(data), size);
    return *this;
  }
  const std::string& data() const { return buffer_; }
  std::string& data() { return buffer_; }

 private:
  std::string buffer_;
};

// Reads fields in order; a read past the end yields zero values and makes ok() false.
class Reader {
 public:
  explicit Reader(const std::string& frame) : data_(frame.data()), size_(frame.size()) {}
  uint8_t u8() { return scalar<uint8_t>(); }
  bool boolean() { return u8() != 0; }
  uint32_t u32() { return scalar<uint32_t>(); }
  int32_t i32() { return scalar<int32_t>(); }
  uint64_t u64() { return scalar<uint64_t>(); }
  int64_t i64() { return scalar<int64_t>(); }
  float f32() { return scalar<float>(); }
  double f64() { return scalar<double>(); }
  std::string str() {
    uint32_t n = u32();
    if (!take(n)) return {};
    return std::string(data_ + pos_ - n, n);
  }
  bool bytes(std::vector<uint8_t>& out) {
    uint32_t n = u32();
    if (!take(n)) return false;
    out.assign(data_ + pos_ - n, data_ + pos_);
    return true;
  }
  bool raw(void* out, size_t n) {
    if (!take(n)) {
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, data_ + pos_ - n, n);
    return true;
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == size_; }

 private:
  template <typename T>
  T scalar() {
    T v{};
    if (take(sizeof v)) std::memcpy(&v, data_ + pos_ - sizeof v, sizeof v);
    return v;
  }
  bool take(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Blocking frame I/O on a stream socket. Both resume after EINTR and never raise SIGPIPE.
// receiveFrame fails on end of file, a read error or a frame above kMaxFrameBytes.
bool sendFrame(int fd, const std::string& body);
bool receiveFrame(int fd, std::string& body);
// The same with one descriptor passed beside the frame (SCM_RIGHTS): `passFd` is sent when >= 0;
// `passed` holds one that came with the frame (close-on-exec), else none. Extra descriptors are
// closed.
bool sendFrame(int fd, const std::string& body, int passFd);
bool receiveFrame(int fd, std::string& body, UniqueFd& passed);

}  // namespace vrsim::wire
