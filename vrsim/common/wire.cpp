// Framing of the simulated SteamVR's socket protocol.
#include "vrsim/common/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vrsim::wire {
namespace {

// Moves frames over a stream socket: a four-byte length, then that many bytes of body. Both
// senders go through sendWhole, while the receiver that accepts a descriptor takes its first bytes
// with recvmsg, as a plain recv would lose the control data. A stream socket may move fewer bytes
// than asked, so sendAll and receiveAll loop until the full count has passed. After a false return
// the stream may stand in the middle of a frame, so it can't carry another one.
bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool receiveAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t got = recv(fd, data, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The peer closed its end while bytes were still due. An empty body never gets here: size 0
    // skips the loop and succeeds.
    if (got == 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// The length word and the body in one sendmsg, so that the peer wakes once per frame; the
// descriptor (when >= 0) rides on the first byte. What a short send leaves goes out with send.
bool sendWhole(int fd, const std::string& body, int passFd) {
  if (body.size() > kMaxFrameBytes) return false;
  uint32_t length = static_cast<uint32_t>(body.size());
  iovec iov[2] = {{&length, sizeof length}, {const_cast<char*>(body.data()), body.size()}};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = iov;
  message.msg_iovlen = body.empty() ? 1 : 2;
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
  }
  ssize_t sent;
  do {
    sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent <= 0) return false;
  size_t done = static_cast<size_t>(sent);
  if (done < sizeof length &&
      !sendAll(fd, reinterpret_cast<const char*>(&length) + done, sizeof length - done))
    return false;
  // `done` counts the length word and the body together. For a body of 100 bytes, done = 54 leaves
  // 50 to send; done = 2 gives 0, as the length's other two bytes went out above and the whole
  // body is still due.
  const size_t bodyDone = done > sizeof length ? done - sizeof length : 0;
  return sendAll(fd, body.data() + bodyDone, body.size() - bodyDone);
}

bool receiveLengthWithFd(int fd, uint32_t& length, UniqueFd& passed) {
  passed.reset();
  iovec iov{&length, sizeof length};
  // Room for more descriptors than the one kept, so that extra ones arrive here and can be closed.
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
    if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int number = -1;
      std::memcpy(&number, CMSG_DATA(h) + i * sizeof(int), sizeof(int));
      UniqueFd one(number);
      // The first descriptor moves to the caller; `one` still owns a later one and closes it when
      // it goes out of scope.
      if (!passed) passed = std::move(one);
    }
  }
  // recvmsg may have brought just part of the length word. The rest can be read plainly, since the
  // descriptor came with the first byte.
  if (receiveAll(fd, reinterpret_cast<char*>(&length) + got, sizeof length - static_cast<size_t>(got))) return true;
  passed.reset();
  return false;
}

}  // namespace

bool sendFrame(int fd, const std::string& body, int passFd) { return sendWhole(fd, body, passFd); }

bool receiveFrame(int fd, std::string& body, UniqueFd& passed) {
  uint32_t length = 0;
  if (!receiveLengthWithFd(fd, length, passed)) return false;
  // The comma keeps the order: the limit is checked before resize allocates, and the body is read
  // after it.
  if (length > kMaxFrameBytes || (body.resize(length), !receiveAll(fd, body.data(), length))) {
    passed.reset();
    return false;
  }
  return true;
}

bool sendFrame(int fd, const std::string& body) { return sendWhole(fd, body, -1); }

bool receiveFrame(int fd, std::string& body) {
  uint32_t length = 0;
  if (!receiveAll(fd, reinterpret_cast<char*>(&length), sizeof length)) return false;
  if (length > kMaxFrameBytes) return false;
  body.resize(length);
  return receiveAll(fd, body.data(), length);
}

}  // namespace vrsim::wire
