// The debug gaze channel: datagram format, receiving socket and dot geometry.
#include "vr/gaze_dots.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/unique_fd.h"

namespace gaze_dots {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'T', 'G', 'D'};
constexpr uint8_t kVersion = 1;

// Lowest byte first, whatever the host's byte order: 0x0102 is stored as 02 01 and six zero bytes.
void putU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t getU64(const uint8_t* at) {
  uint64_t v = 0;
  // The cast comes before the shift, because a plain uint8_t widens only to int, too narrow for
  // shifts up to 56.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
  return v;
}
void putF32(uint8_t* at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}
float getF32(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// False for NaN as well, since a comparison with NaN is false.
bool finiteFloat(float f) { return std::fabs(f) <= FLT_MAX; }

}  // namespace

// Magic at 0, version at 4, flag at 5, two zero bytes, stamp at 8, floats from 16: 16 + 6 * 4 = 40
// bytes.
std::vector<uint8_t> encode(const Packet& p) {
  std::vector<uint8_t> out(kPacketSize, 0);
  std::memcpy(out.data(), kMagic, 4);
  out[4] = kVersion;
  out[5] = p.separate ? 1 : 0;
  putU64(&out[8], p.stamp);
  const float values[6] = {p.leftX, p.leftY, p.rightX, p.rightY, p.bothX, p.bothY};
  for (int i = 0; i < 6; ++i) putF32(&out[16 + 4 * i], values[i]);
  return out;
}

// The length is tested first, so a short datagram is not read past its end. packet is written only
// after the last check, so it is unchanged on false.
bool decode(const uint8_t* bytes, size_t length, Packet& packet) {
  if (length != kPacketSize || std::memcmp(bytes, kMagic, 4) != 0 || bytes[4] != kVersion) return false;
  float values[6];
  for (int i = 0; i < 6; ++i) {
    values[i] = getF32(bytes + 16 + 4 * i);
    if (!finiteFloat(values[i])) return false;
  }
  packet.stamp = getU64(bytes + 8);
  packet.leftX = values[0];
  packet.leftY = values[1];
  packet.rightX = values[2];
  packet.rightY = values[3];
  packet.bothX = values[4];
  packet.bothY = values[5];
  packet.separate = (bytes[5] & 1) != 0;
  return true;
}

Receiver::~Receiver() { close(); }

bool Receiver::open(const std::string& socketPath, std::string& error) {
  close();
  sockaddr_un address{};
  // The >= keeps a byte for the terminating zero, which the zeroed address supplies.
  if (socketPath.size() >= sizeof(address.sun_path)) {
    error = "socket path too long: " + socketPath;
    return false;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // An old socket left by a crashed run is replaced; any other file at the path is not ours.
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socketPath.c_str());
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "bind " + socketPath + ": " + std::strerror(errno);
    return false;
  }
  // Set only after bind succeeded, so a failed open leaves close() nothing to remove.
  sock = fd.release();
  path = socketPath;
  return true;
}

// Keeps the newest valid packet and skips malformed ones. The buffer is longer than a packet so
// that an oversized datagram reports a length other than 40 and decode refuses it, instead of
// being cut to fit.
bool Receiver::poll(Packet& packet) {
  if (sock < 0) return false;
  bool accepted = false;
  uint8_t buffer[64];
  for (int n = 0; n < kMaxDatagramsPerPoll; ++n) {
    ssize_t got = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    Packet candidate;
    if (decode(buffer, static_cast<size_t>(got), candidate)) {
      packet = candidate;
      accepted = true;
    }
  }
  return accepted;
}

void Receiver::close() {
  if (sock < 0) return;
  ::close(sock);
  sock = -1;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  path.clear();
}

Pose dotPose(double gx, double gy, int side, double ipd, double d) {
  // Past +-2 (90 degrees) the tangent would wrap round to the other side of the head.
  gx = std::fmax(-1.99, std::fmin(1.99, gx));
  gy = std::fmax(-1.99, std::fmin(1.99, gy));
  const double tx = std::tan(gx * M_PI / 4), ty = std::tan(gy * M_PI / 4);
  const double n = std::sqrt(tx * tx + ty * ty + 1);
  Pose pose;
  pose.x = side * ipd * 0.5 + tx * d / n;
  pose.y = ty * d / n;
  pose.z = -d / n;
  pose.rightDeg = std::atan2(tx, 1) * 180 / M_PI;
  pose.upDeg = std::asin(ty / n) * 180 / M_PI;
  return pose;
}

double dotDistance(double v) {
  // Tested first because fmin and fmax drop a NaN, which would come out as 2.0.
  if (!std::isfinite(v)) return 1.0;
  return std::fmax(0.3, std::fmin(2.0, v));
}

// Grows with the distance, so the dot keeps an apparent size of about one degree: 0.0175 m wide at
// 1 m, 0.035 m at 2 m.
double dotWidth(double d) { return d * 0.035 * 0.5; }

}  // namespace gaze_dots
