// Test support: the panel's button points (tests/support/panel_points.txt, which the scripts read
// too), by name, for the process tests that press them through the simulator or --click.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace test_support {

struct PanelPoint {
  int x = -1, y = -1;
  std::string xs() const { return std::to_string(x); }
  std::string ys() const { return std::to_string(y); }
  std::string click() const { return xs() + "," + ys(); }  // as --click takes it
};

// The named point; a name the file does not have fails the test and gives (-1, -1). The table is
// compiled in from the file (tests/CMakeLists.txt).
inline PanelPoint panelPoint(const std::string& name) {
  static const std::map<std::string, PanelPoint> points = {
#include "panel_points_table.h"
  };
  const auto found = points.find(name);
  if (found == points.end()) {
    ADD_FAILURE() << "no panel point " << name << " in tests/support/panel_points.txt";
    return {};
  }
  return found->second;
}

}  // namespace test_support
