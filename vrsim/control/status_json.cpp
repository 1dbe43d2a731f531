// The state and call counts as JSON; names and units as the text form of `ctl status` gives them.
#include "vrsim/control/status_json.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "vrsim/common/names.h"

namespace vrsim {

namespace {

// Turns the state and the call counts into JSON text by joining strings, without a JSON library.
// The small helpers each return one complete value, already quoted or escaped where needed, and
// the larger functions add the keys, brackets and commas around them. Text that comes from outside
// must therefore pass through quoted, or a quote mark in an overlay name would break the document.
// Absent values are mostly written as null with their key kept, so a reader finds the same keys
// each time.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A null pointer gives a bare null, while an empty text gives "".
std::string quotedOrNull(const char* text) { return text ? quoted(text) : "null"; }

// The values are floats: seven significant digits, as many as a float holds; JSON has no NaN or
// infinity, so those are null.
std::string number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Widened to double, the float 0.1 is really 0.100000001490116; seven digits bring back 0.1.
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// Kept apart from number(), whose seven digits would turn a handle of 123456789 into 1.234568e+08.
std::string unsignedNumber(uint64_t value) { return std::to_string(value); }

std::string flag(bool value) { return value ? "true" : "false"; }

// A space-separated extension list as a JSON array of its words.
std::string words(const std::string& text) {
  std::string out = "[";
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Repeated spaces yield empty words, which are skipped. In "a  b" the first pass takes "a",
    // the second finds a space at once and yields nothing, and the third takes "b" and ends the
    // loop.
    if (!word.empty()) {
      out += (first ? "" : ", ") + quoted(word);
      first = false;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out + "]";
}

const char* kindName(OverlayKind kind) {
  switch (kind) {
    case OverlayKind::World: return "world";
    case OverlayKind::Dashboard: return "dashboard";
    case OverlayKind::Thumbnail: return "thumbnail";
  }
  // Reached when the value is none of the kinds above, as Control::status casts whatever number
  // arrives.
  return "?";
}

// Not all of OverlayInfo is written: the partner, the dropped events and the texture's image,
// format and colour space are left out. An input method other than mouse reads as "none".
std::string overlayJson(const OverlayInfo& o) {
  std::string out = "{\"key\": " + quoted(o.key) + ", \"kind\": " + quoted(kindName(o.kind)) +
                    ", \"handle\": " + unsignedNumber(o.handle) + ", \"name\": " + quoted(o.name) +
                    ", \"client\": " + unsignedNumber(o.client) + ", \"width\": " + number(o.width) +
                    ", \"input\": " + quoted(o.inputMethod == vr::VROverlayInputMethod_Mouse ? "mouse" : "none") +
                    ", \"mouse_scale\": [" + number(o.mouseScale[0]) + ", " + number(o.mouseScale[1]) + "]" +
                    ", \"flags\": " + quoted(o.flags ? overlayFlagsText(o.flags) : "none") +
                    ", \"shown\": " + flag(o.shown) + ", \"visible\": " + flag(o.visible) +
                    ", \"focused\": " + flag(o.focused) + ", \"texture\": ";
  out += o.hasTexture ? "{\"width\": " + unsignedNumber(o.textureWidth) +
                            ", \"height\": " + unsignedNumber(o.textureHeight) + "}"
                      : std::string("null");
  out += ", \"serial\": " + unsignedNumber(o.textureSerial) +
         ", \"source\": " + (o.textureSource.empty() ? std::string("null") : quoted(o.textureSource)) +
         ", \"texture_error\": " + (o.textureError.empty() ? std::string("null") : quoted(o.textureError)) +
         ", \"events\": " + unsignedNumber(o.queuedEvents) + ", \"pixels\": " + unsignedNumber(o.pixelSerial) +
         ", \"transform\": ";
  // The device and matrix mean something only once a transform was set. The rows are nested as
  // three lists of four, so an identity matrix begins [[1, 0, 0, 0], [0, 1, 0, 0].
  if (o.transformSet) {
    out += "{\"device\": " + unsignedNumber(o.transformDevice) + ", \"rows\": [";
    for (int r = 0; r < 3; ++r) {
      out += r == 0 ? "[" : ", [";
      for (int c = 0; c < 4; ++c) out += (c == 0 ? "" : ", ") + number(o.transform.m[r][c]);
      out += "]";
    }
    out += "]}";
  } else {
    out += "null";
  }
  return out + "}";
}

}  // namespace

std::string statusJson(const SimStatus& s) {
  std::string out = "{\"dashboard\": {\"open\": " + flag(s.dashboardOpen) + ", \"key\": " +
                    (s.dashboardKey.empty() ? std::string("null") : quoted(s.dashboardKey)) + "}";
  out += ", \"frames\": {\"running\": " + flag(s.framesRunning) + ", \"frame\": " + unsignedNumber(s.frame) + "}";
  out += ", \"ipd\": {\"meters\": " + number(s.ipd) + ", \"error\": " + quotedOrNull(propErrorName(s.ipdError)) + "}";
  out += ", \"vulkan\": {\"instance_extensions\": " + words(s.instanceExtensions) +
         ", \"device_extensions\": " + words(s.deviceExtensions) + "}";
  out += ", \"gpu\": ";
  // The same number is an index or a handle depending on the kind, so the key tells which: index 0
  // gives {"index": 0}, distinct from the null of None.
  switch (s.outputDevice) {
    case OutputDevice::None: out += "null"; break;
    case OutputDevice::Index: out += "{\"index\": " + unsignedNumber(s.outputDeviceValue) + "}"; break;
    case OutputDevice::Handle: out += "{\"handle\": " + unsignedNumber(s.outputDeviceValue) + "}"; break;
  }
  out += ", \"readback\": {\"deferred\": " + flag(s.deferredReadback) +
         ", \"faults\": " + unsignedNumber(s.readbackFaultCount) + ", \"latest_faults\": [";
  for (size_t i = 0; i < s.readbackFaults.size(); ++i) out += (i ? ", " : "") + quoted(s.readbackFaults[i]);
  // Closes the fault list and the readback object before the clients begin.
  out += "]}, \"clients\": [";
  for (size_t i = 0; i < s.clients.size(); ++i) {
    const ClientInfo& c = s.clients[i];
    // The std::string is needed because two character pointers can't be added. In the quit field,
    // acknowledged is tested first and so wins when both flags are set.
    out += std::string(i ? ", " : "") + "{\"id\": " + unsignedNumber(c.id) + ", \"name\": " + quoted(c.name) +
           ", \"pid\": " + unsignedNumber(c.pid) + ", \"type\": " + quotedOrNull(appTypeName(c.appType)) +
           ", \"quit\": " + quoted(c.quitAcknowledged ? "acknowledged" : c.quitSent ? "sent" : "no") +
           ", \"events\": " + unsignedNumber(c.queuedEvents) + "}";
  }
  out += "], \"overlays\": [";
  for (size_t i = 0; i < s.overlays.size(); ++i) out += (i ? ", " : "") + overlayJson(s.overlays[i]);
  return out + "]}";
}

// Keeps the order of `counts` and merges nothing, so the same call made by two clients appears
// twice. An empty list gives [].
std::string callsJson(const std::vector<CallCount>& counts) {
  std::string out = "[";
  for (size_t i = 0; i < counts.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"client\": " + unsignedNumber(counts[i].client) +
           ", \"call\": " + quoted(counts[i].call) + ", \"count\": " + unsignedNumber(counts[i].count) + "}";
  return out + "]";
}

}  // namespace vrsim
