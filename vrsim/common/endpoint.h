// Where the simulated SteamVR listens and how its peers reach it: the socket path from
// VELTRUN_VRSIM or the runtime directory, connecting with a check of the server's user.
#pragma once

#include <string>

namespace vrsim {

// $VELTRUN_VRSIM when set and not empty; else $XDG_RUNTIME_DIR/veltrun-vrsim.sock when that is an
// absolute path; else /tmp/veltrun-vrsim-<uid>.sock.
std::string defaultSocketPath();

// A connected stream socket (close-on-exec) or -1 with the reason. `absent` is set when nothing
// listens at the path (no file, or a stale socket), as opposed to other failures.
int connectToServer(const std::string& path, std::string& error, bool* absent = nullptr);

// True when the peer of a connected Unix socket runs as this process's user or as root.
bool peerIsTrusted(int fd);

}  // namespace vrsim
