// The main of the test programs that start the simulated SteamVR: each run gets a PID namespace of
// its own where the machine allows it; elsewhere the CTest resource lock "vrserver" keeps them apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/pid_namespace.h"

namespace {

// The simulated SteamVR's Vulkan layer goes first in every Vulkan chain of this process and of the
// programs it starts (the simulator's client relies on it, vrsim/layer/); layers the run enables
// itself (VK_INSTANCE_LAYERS, for validation) come after it.
void enableSimulatorLayer() {
#ifdef VELTRUN_VRSIM_LAYER_DIR
  auto prepend = [](const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    setenv(name, (old && *old ? value + ":" + old : value).c_str(), 1);
  };
  prepend("VK_ADD_LAYER_PATH", VELTRUN_VRSIM_LAYER_DIR);
  prepend("VK_INSTANCE_LAYERS", VELTRUN_VRSIM_LAYER_NAME);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  enableSimulatorLayer();
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  // Listing the tests starts nothing, and its output is parsed.
  if (!listing) {
    std::string why;
    if (test_support::enterPrivatePidNamespace(why))
      std::printf("[isolation] private PID namespace with its own /proc: only this test's vrserver is seen\n");
    else
#ifdef VELTRUN_VRSERVER_LOCKED
      std::printf("[isolation] no PID namespace (%s): the CTest resource lock \"vrserver\" keeps this build's "
                  "process tests apart, other builds' simulators are not\n",
                  why.c_str());
#else
      std::printf("[isolation] no PID namespace (%s), although configure found them: no CTest lock keeps the "
                  "process tests apart; configure the build again\n",
                  why.c_str());
#endif
    std::fflush(stdout);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
