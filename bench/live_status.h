// The sender's live values as they move between two status reads of a live panel: the gaze
// glides, the eyelids open and close, the rates hold. Shared by the status-redraw benchmarks.
#pragma once

#include <cmath>

#include "settings/status_file.h"

namespace bench_live {

// Step n of a smooth path through the values the status column shows live.
inline void moveLiveValues(EyeStatus& st, int n) {
  const double t = 0.37 * n;
  const double gx = 0.45 * std::sin(t), gy = 0.3 * std::cos(0.8 * t);
  st.sentGaze = {gx, gy};
  st.rawGaze = {gx + 0.05 * std::sin(3 * t), gy - 0.04};
  st.sentGazeLeft = {gx + 0.03, gy};
  st.sentGazeRight = {gx - 0.03, gy};
  st.rawGazeLeft = {gx + 0.06, gy - 0.02};
  st.rawGazeRight = {gx - 0.06, gy - 0.02};
  const double lid = 0.7 + 0.25 * std::sin(1.7 * t);
  st.sentLids = {lid, lid - 0.02};
  st.rawOpennessScaled = {lid + 0.08, lid + 0.05};
}

}  // namespace bench_live
