// Where the simulated SteamVR listens and how its peers reach it.
#include "vrsim/common/endpoint.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/unique_fd.h"

namespace vrsim {

// Chooses the Unix socket path and opens a client's connection to it. connectToServer takes its
// path from the caller and gives out a descriptor only once peerIsTrusted has compared the peer's
// user with this process's. Each failure returns -1 with a reason in error.
std::string defaultSocketPath() {
  const char* explicitPath = std::getenv("VELTRUN_VRSIM");
  if (explicitPath && *explicitPath) return explicitPath;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/veltrun-vrsim.sock";
  return "/tmp/veltrun-vrsim-" + std::to_string(getuid()) + ".sock";
}

bool peerIsTrusted(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == getuid() || cred.uid == 0;
}

int connectToServer(const std::string& path, std::string& error, bool* absent) {
  if (absent) *absent = false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so with Linux's 108 bytes the longest path is
  // 107.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "socket path is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
            " bytes: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Building the message may change errno, so the cause is kept first.
    int saved = errno;
    if (absent && (saved == ENOENT || saved == ECONNREFUSED || saved == ENOTDIR)) *absent = true;
    error = "connect " + path + ": " + std::strerror(saved);
    return -1;
  }
  if (!peerIsTrusted(fd.get())) {
    error = "the server at " + path + " runs as another user";
    return -1;
  }
  // The descriptor leaves the UniqueFd here, and the caller has to close it.
  return fd.release();
}

}  // namespace vrsim
