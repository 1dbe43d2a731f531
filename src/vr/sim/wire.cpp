// Framing of the simulated SteamVR's socket protocol.
#include "vr/sim/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vrsim::wire {
namespace {

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the process.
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
    // The peer closed the connection, whether between frames or inside one.
    if (got == 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

// A frame is a 4-byte length in host byte order, then the body; an empty body is valid.
bool sendFrame(int fd, const std::string& body) {
  if (body.size() > kMaxFrameBytes) return false;
  uint32_t length = static_cast<uint32_t>(body.size());
  return sendAll(fd, reinterpret_cast<const char*>(&length), sizeof length) &&
         sendAll(fd, body.data(), body.size());
}

bool receiveFrame(int fd, std::string& body) {
  uint32_t length = 0;
  if (!receiveAll(fd, reinterpret_cast<char*>(&length), sizeof length)) return false;
  // Checked before the resize, so a bad length cannot cause a huge allocation.
  if (length > kMaxFrameBytes) return false;
  body.resize(length);
  return receiveAll(fd, body.data(), length);
}

}  // namespace vrsim::wire
