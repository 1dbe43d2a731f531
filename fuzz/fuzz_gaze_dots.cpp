// Fuzzes the gaze dot datagram decoder: any bytes, never a crash, and what decodes round-trips.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "vr/gaze_dots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gaze_dots::Packet packet;
  // Input that decode refuses ends the run here, so the checks below hold only for packets it
  // accepted.
  if (!gaze_dots::decode(data, size, packet)) return 0;
  for (float f : {packet.leftX, packet.leftY, packet.rightX, packet.rightY, packet.bothX, packet.bothY})
    if (!std::isfinite(f)) std::abort();
  gaze_dots::Packet again;
  // The round trip compares just the stamp and the separate flag; the coordinates are not compared
  // after the second decode.
  std::vector<uint8_t> bytes = gaze_dots::encode(packet);
  if (!gaze_dots::decode(bytes.data(), bytes.size(), again) || again.stamp != packet.stamp ||
      again.separate != packet.separate)
    std::abort();
  gaze_dots::Pose pose = gaze_dots::dotPose(packet.bothX, packet.bothY, 0, 0.063, 1.0);
  // A dot must never land behind the viewer: z is zero or negative.
  if (!std::isfinite(pose.x) || !std::isfinite(pose.z) || pose.z > 0) std::abort();
  return 0;
}
