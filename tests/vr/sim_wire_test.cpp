// Framing of the simulated SteamVR's socket protocol: a frame leaves in one send, so a request
// wakes its peer once, and large frames arrive whole with their descriptor.
#if !VELTRUN_HAVE_OPENVR

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "vrsim/common/wire.h"

namespace {

int memoryFile() { return memfd_create("wire-test", MFD_CLOEXEC); }

// A record socket keeps the bounds of every send, so one record is one send.
TEST(SimWire, AFrameLeavesInOneSend) {
  const int memory = memoryFile();
  ASSERT_GE(memory, 0);
  struct Case {
    const char* what;
    std::string body;
    int passFd;
  };
  const Case cases[] = {
      {"plain", "a request body", -1},
      {"with a descriptor", "the hello answer", memory},
      {"empty body", "", -1},
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_TRUE(c.passFd >= 0 ? vrsim::wire::sendFrame(pair[0], c.body, c.passFd)
                              : vrsim::wire::sendFrame(pair[0], c.body))
        << c.what;
    char data[256] = {};
    iovec iov{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(pair[1], &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    EXPECT_EQ(got, static_cast<ssize_t>(4 + c.body.size())) << c.what;
    uint32_t length = 0;
    std::memcpy(&length, data, sizeof length);
    EXPECT_EQ(length, c.body.size()) << c.what;
    EXPECT_EQ(std::string(data + 4, c.body.size()), c.body) << c.what;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    EXPECT_EQ(header != nullptr, c.passFd >= 0) << c.what;
    if (header) {
      int passed = -1;
      std::memcpy(&passed, CMSG_DATA(header), sizeof passed);
      EXPECT_GE(passed, 0);
      close(passed);
    }
    close(pair[0]);
    close(pair[1]);
  }
  close(memory);
}

TEST(SimWire, LargeFramesArriveWholeWithTheirDescriptor) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string body(6u << 20, '\0');  // far beyond the socket buffer: sent in many parts
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4093);
  const int memory = memoryFile();
  ASSERT_GE(memory, 0);
  bool sent = false;
  std::thread sender([&] { sent = vrsim::wire::sendFrame(pair[0], body, memory); });
  std::string received;
  UniqueFd passed;
  const bool ok = vrsim::wire::receiveFrame(pair[1], received, passed);
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(received == body);
  EXPECT_GE(passed.get(), 0);
  close(memory);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
