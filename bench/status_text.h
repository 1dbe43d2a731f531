// The status.json of a live sender, as the benchmarks read and parse it: without a capture (a
// panel left open) and with an answered capture (an eye fit).
#pragma once

#include <string>

namespace bench_status {

inline const std::string kMembers = R"(  "pid": 4242, "time": 1735650000.25, "started": 1735646400.0, "sending": true,
  "output": "etvr", "target_mode": "auto", "target": "192.168.1.20:8889", "rate": 120.0,
  "tracker_rate": 199.5, "tracking": true,
  "raw": {"openness": [0.81, 0.79], "openness_scaled": [0.9, 0.88], "gaze": [0.1, -0.05],
          "gaze_left": [0.11, -0.04], "gaze_right": [0.09, -0.06]},
  "sent": {"lids": [0.95, 0.93], "lids_vrcft": [0.7, 0.69], "gaze": [0.12, -0.03],
           "gaze_left": [0.13, -0.02], "gaze_right": [0.1, -0.04]},
  "calibration": {"enabled": true, "relaxed": [0.82, 0.8], "scales": [1.1, 1.05],
                  "learning": true, "fitted": [true, false]},
  "config_path": "/home/deck/.config/veltrun/config.json",
  "calibration_path": "/home/deck/.local/state/veltrun/calibration.json",
  "config_error": "", "locked": ["port", "host"],
  "effective": {"port": 7000, "host": "10.0.0.5", "gaze_beta": 0.8})";
inline const std::string kLive = "{\n" + kMembers + "\n}";
inline const std::string kWithCapture = "{\n" + kMembers + ",\n" + R"(  "gaze_capture": {"id": 17, "target": "up", "state": "done", "x": 0.02, "y": 0.41,
                   "spread": 0.015, "x_left": 0.03, "x_right": 0.01, "openness": [0.85, 0.83],
                   "samples": 180, "received": 200, "rate": 198.0})" + "\n}";

}  // namespace bench_status
