// The one way the program starts a child process: posix_spawn with the child's standard streams
// as asked, every signal unblocked and every disposition at its default, whatever thread and
// handlers the program starts it from.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildStreams {
  static constexpr int kInherit = -1;  // the program's own stream
  static constexpr int kDevNull = -2;  // /dev/null
  // Standard input, output and error: kInherit, kDevNull or a descriptor of the program that the
  // child gets in that place.
  int fds[3] = {kDevNull, kInherit, kInherit};
};

// Starts `program` (looked up on PATH when `searchPath`) with `args` as its arguments, args[0]
// first, and this program's environment. Returns 0 and sets `pid`, or the error number.
// posix_spawn rather than fork: the panel maps the Vulkan driver and its pictures (some 90 MB),
// and a fork copies the page tables of all of it only for the child to exec at once.
int spawnChild(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams, bool searchPath, pid_t& pid);
