// Once per method and process: a program that calls something the simulator does not answer says
// so in its own log and in the server's, and goes on with the error value it got.
#include "vrsim/runtime/not_simulated.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

#include "vrsim/client/client_report.h"

namespace vrsim_runtime {

void notSimulated(const char* method) {
  static std::mutex mutex;
  static std::set<std::string_view> reported;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!reported.insert(method).second) return;
  }
  std::fprintf(stderr, "[vrclient] not simulated: %s\n", method);
  vrsim::reportNotSimulated(method);
}

}  // namespace vrsim_runtime
