// The debug gaze channel: the sender's 40-byte "VTGD" datagrams, the socket that receives them,
// and where a gaze value puts a head-locked dot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gaze_dots {

struct Packet {
  uint64_t stamp = 0;
  float leftX = 0, leftY = 0;
  float rightX = 0, rightY = 0;
  float bothX = 0, bothY = 0;
  bool separate = false;
};

inline constexpr size_t kPacketSize = 40;
// A flood of datagrams must not hold the loop: one poll reads at most this many.
inline constexpr int kMaxDatagramsPerPoll = 256;

std::vector<uint8_t> encode(const Packet& packet);
bool decode(const uint8_t* bytes, size_t length, Packet& packet);

class Receiver {
 public:
  Receiver() = default;
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  bool open(const std::string& path, std::string& error);
  bool poll(Packet& packet);
  void close();
  bool isOpen() const { return sock >= 0; }

  int sock = -1;
  std::string path;
};

struct Pose {
  double x = 0, y = 0, z = 0;       // metres in head space: +x right, +y up, -z forward
  double rightDeg = 0, upDeg = 0;   // the direction the dot faces
};

Pose dotPose(double gazeX, double gazeY, int side, double ipd, double distance);
double dotDistance(double configured);
double dotWidth(double distance);

}  // namespace gaze_dots
