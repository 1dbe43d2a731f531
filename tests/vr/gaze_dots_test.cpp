// The gaze dot channel: datagram checks, the receiving socket and the dot geometry.
#include "vr/gaze_dots.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "support/process.h"

namespace {

using gaze_dots::Packet;

// Pins down the gaze dot channel from its bytes to its geometry. Packets made here are encoded,
// altered and decoded to fix the wire format, then sent through Unix datagram sockets to a
// Receiver, whose poll must report the newest valid one. The socket tests also cover what open
// does with a path that is already taken or too long. The last test needs no socket: it checks
// where a gaze direction places the dot, and the dot's distance and width.
Packet sample(uint64_t stamp) {
  Packet p;
  p.stamp = stamp;
  p.leftX = 0.25f;
  p.leftY = -0.5f;
  p.rightX = 0.75f;
  p.rightY = 1.0f;
  p.bothX = -0.125f;
  p.bothY = 0.0625f;
  p.separate = true;
  return p;
}

void sendTo(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST(GazeDots, EncodeDecodeRoundTrip) {
  Packet in = sample(0x0102030405060708ull);
  std::vector<uint8_t> bytes = gaze_dots::encode(in);
  // A 16-byte header with the magic, version, flags and stamp, then six 4-byte floats: 16 + 6 * 4
  // = 40.
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VTGD");
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[5], 1);
  EXPECT_EQ(bytes[8], 0x08);  // little-endian stamp
  Packet out;
  ASSERT_TRUE(gaze_dots::decode(bytes.data(), bytes.size(), out));
  EXPECT_EQ(out.stamp, in.stamp);
  EXPECT_EQ(out.rightY, 1.0f);
  EXPECT_EQ(out.bothX, -0.125f);
  EXPECT_TRUE(out.separate);
}

TEST(GazeDots, MalformedDatagramsAreDropped) {
  std::vector<uint8_t> good = gaze_dots::encode(sample(1));
  // Overwrites one of the six floats: index 0 starts at byte 16, index 5 at 16 + 4 * 5 = 36, the
  // last four bytes.
  auto withFloat = [&](int index, float value) {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[16 + 4 * index], &value, 4);
    return b;
  };
  std::vector<uint8_t> longer = good, badMagic = good, version2 = good;
  longer.push_back(0);
  badMagic[0] = 'X';
  version2[4] = 2;
  std::vector<std::vector<uint8_t>> bad = {
      longer,
      std::vector<uint8_t>(good.begin(), good.end() - 1),
      badMagic,
      version2,
      withFloat(0, std::numeric_limits<float>::quiet_NaN()),
      withFloat(5, std::numeric_limits<float>::infinity()),
  };
  for (const auto& b : bad) {
    Packet p;
    EXPECT_FALSE(gaze_dots::decode(b.data(), b.size(), p)) << b.size();
  }
  std::vector<uint8_t> otherFlags = good;
  // 0xFE sets all flag bits but the lowest: the other bits don't get the packet rejected, and
  // `separate` follows bit 0 alone.
  otherFlags[5] = 0xFE;
  Packet p;
  ASSERT_TRUE(gaze_dots::decode(otherFlags.data(), otherFlags.size(), p));
  EXPECT_FALSE(p.separate);
}

TEST(GazeDots, ReceiverKeepsTheNewestAndRemovesItsSocket) {
  test_support::TempDir dir;
  const std::string path = dir / "gaze-dots.sock";
  gaze_dots::Receiver receiver;
  Packet p;
  EXPECT_FALSE(receiver.poll(p));
  std::string error;
  ASSERT_TRUE(receiver.open(path, error)) << error;
  for (uint64_t stamp = 1; stamp <= 3; ++stamp) sendTo(path, gaze_dots::encode(sample(stamp)));
  // Arrives last but is no valid packet, so poll must still report stamp 3 rather than fail.
  sendTo(path, {1, 2, 3});
  ASSERT_TRUE(receiver.poll(p));
  EXPECT_EQ(p.stamp, 3u);
  EXPECT_FALSE(receiver.poll(p));
  receiver.close();
  struct stat st {};
  EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST(GazeDots, FloodIsReadInBoundedSlices) {
  // A connected pair queues far more datagrams than a bound socket's backlog allows.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
  int size = 4 << 20;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  const int sent = gaze_dots::kMaxDatagramsPerPoll + 10;
  for (int n = 1; n <= sent; ++n) {
    std::vector<uint8_t> bytes = gaze_dots::encode(sample(n));
    // Nothing reads yet, so a full queue must fail the send at once; a blocking send would hang
    // the test.
    ASSERT_EQ(send(pair[1], bytes.data(), bytes.size(), MSG_DONTWAIT), 40) << n;
  }
  gaze_dots::Receiver receiver;
  receiver.sock = pair[0];
  Packet p;
  ASSERT_TRUE(receiver.poll(p));
  // The first poll stops at its limit and reports the newest of that slice; the ten left over wait
  // for the second.
  EXPECT_EQ(p.stamp, static_cast<uint64_t>(gaze_dots::kMaxDatagramsPerPoll));
  ASSERT_TRUE(receiver.poll(p));
  EXPECT_EQ(p.stamp, static_cast<uint64_t>(sent));
  close(pair[1]);
}

TEST(GazeDots, OpenReplacesOnlyAnOldSocket) {
  test_support::TempDir dir;
  const std::string path = dir / "gaze-dots.sock";
  std::string error;
  {
    gaze_dots::Receiver stale;
    ASSERT_TRUE(stale.open(path, error));
    close(stale.sock);  // as if the process had died: the file stays behind
    stale.sock = -1;
  }
  gaze_dots::Receiver receiver;
  EXPECT_TRUE(receiver.open(path, error)) << error;
  receiver.close();

  const std::string file = dir / "not-a-socket";
  std::ofstream(file) << "keep me";
  EXPECT_FALSE(receiver.open(file, error));
  EXPECT_EQ(error.rfind("bind " + file + ": ", 0), 0u) << error;
  std::ifstream kept(file);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");

  // 108 characters with the slash, which fills Linux's 108-byte sun_path and leaves no room for
  // the terminating null.
  const std::string tooLong = "/" + std::string(107, 'a');
  EXPECT_FALSE(receiver.open(tooLong, error));
  EXPECT_EQ(error, "socket path too long: " + tooLong);
}

TEST(GazeDots, Geometry) {
  // One unit of gaze is 45 degrees, so 2.5 would be 112.5 and is held at 1.99 * 45 = 89.55. Side
  // -1 shifts the dot left by half of the 0.063 passed in, 0.0315, and leaves its angles alone.
  struct Case {
    double gx, gy;
    int side;
    double x, y, z, right, up;
  } cases[] = {
      {0, 0, 0, 0, 0, -1, 0, 0},
      {0, 0, -1, -0.0315, 0, -1, 0, 0},
      {1, 0, 0, 1 / std::sqrt(2.0), 0, -1 / std::sqrt(2.0), 45, 0},
      {0, 1, 0, 0, 1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0, 45},
      // Past 90 degrees the gaze is held just short of it instead of wrapping behind the head.
      {2.5, 0, 0, std::sin(1.99 * M_PI / 4), 0, -std::cos(1.99 * M_PI / 4), 1.99 * 45, 0},
      {-3, 0, 0, -std::sin(1.99 * M_PI / 4), 0, -std::cos(1.99 * M_PI / 4), -1.99 * 45, 0},
  };
  for (const Case& c : cases) {
    gaze_dots::Pose p = gaze_dots::dotPose(c.gx, c.gy, c.side, 0.063, 1.0);
    EXPECT_NEAR(p.x, c.x, 1e-9) << c.gx;
    EXPECT_NEAR(p.y, c.y, 1e-9) << c.gx;
    EXPECT_NEAR(p.z, c.z, 1e-9) << c.gx;
    EXPECT_NEAR(p.rightDeg, c.right, 1e-9) << c.gx;
    EXPECT_NEAR(p.upDeg, c.up, 1e-9) << c.gx;
  }
  // Distances are held between 0.3 and 2.0; NaN fits nowhere in that range and yields 1.0.
  EXPECT_EQ(gaze_dots::dotDistance(0.1), 0.3);
  EXPECT_EQ(gaze_dots::dotDistance(5), 2.0);
  EXPECT_EQ(gaze_dots::dotDistance(std::nan("")), 1.0);
  EXPECT_EQ(gaze_dots::dotDistance(0.8), 0.8);
  EXPECT_NEAR(gaze_dots::dotWidth(1.0), 0.0175, 1e-12);
}

}  // namespace
