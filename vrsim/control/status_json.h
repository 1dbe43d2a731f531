// The control CLI's machine-readable answers: the server's state and call counts as one line of
// JSON each (`ctl status --json`, `ctl calls --json`), for scripts and tests that read values
// instead of scraping the text meant for people. docs/vrsim.md lists the members.
#pragma once

#include <string>
#include <vector>

#include "vrsim/control/sim_control.h"

namespace vrsim {

std::string statusJson(const SimStatus& status);
std::string callsJson(const std::vector<CallCount>& counts);

}  // namespace vrsim
