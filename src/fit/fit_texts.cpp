// Result texts of the eye fit. Formats come from the UI text record, so the same arguments give
// the English and the Japanese shape of a line.
#include "fit/fit_texts.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "fit/fit_compute.h"
#include "texts/ui_text.h"

namespace gaze_fit {
namespace {

// Both limits count a terminating byte, as a C buffer would, so the texts hold at most 319 and 255
// bytes.
constexpr std::size_t kFormatBuffer = 320;
constexpr std::size_t kTryBuffer = 256;

// printf into a string of at most limit - 1 bytes, as a fixed buffer of `limit` bytes would hold,
// but never ending in a partial character: these lines are drawn, and a broken UTF-8 sequence
// would be drawn as garbage or dropped by the text layer.
std::string formatLimited(std::size_t limit, const char* fmt, va_list args) {
  // A va_list is used up by the call that reads it. The measuring pass takes the copy, so `args`
  // is still whole for the pass that writes.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A negative length is a formatting error and zero an empty text; both give an empty string,
  // before the length is cast to an unsigned size.
  if (length <= 0) return {};
  // One byte more than the text, for the terminator vsnprintf writes; the resize below drops it
  // again before the cut.
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<std::size_t>(length));
  cutUtf8(out, limit - 1);
  return out;
}

// The attribute lets the compiler check literal formats only. Formats taken from UiText are read
// at run time, so in every language their conversions must match the types and order of the
// arguments passed here.
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = formatLimited(kFormatBuffer, fmt, args);
  va_end(args);
  return out;
}

// The limit applies to the piece being added, not to `out` as a whole; tryText cuts the finished
// line itself.
[[gnu::format(printf, 2, 3)]] void appendTry(std::string& out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  out += formatLimited(kTryBuffer, fmt, args);
  va_end(args);
}

// "up dot" + body becomes "Up dot: body"; a Japanese label has no case and stays as it is.
std::string line(const std::string& label, const std::string& body) {
  std::string out = label + ": " + body;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string join(const UiText& text, const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += text.detailSeparator;
    out += part;
  }
  return out;
}

std::string samplesPart(const UiText& text, const Measured& m) {
  // With no received count there is nothing to give a share of, so the samples are set against the
  // fixed minimum of 45 instead of samplesNeeded.
  if (m.received < 1) return format(text.detailSamples, m.samples, kMinSamples);
  // A rate that is not finite becomes an empty string, which still fills the %s of the longer
  // format.
  const std::string rate = std::isfinite(m.rate) ? format(text.detailRate, m.rate) : std::string();
  return format(text.detailSamplesNeeds, m.samples, m.received, rate.c_str(), samplesNeeded(m));
}

const char* eyeLabel(const UiText& text, int eye) { return eye == 0 ? text.detailLeft : text.detailRight; }

}  // namespace

void cutUtf8(std::string& s, std::size_t maxBytes) {
  // Past this return s[maxBytes] exists, so the loop can look at the first byte to be dropped. For
  // "aé" (61 C3 A9) cut to 2 bytes, s[2] is a continuation, end steps back to 1, and "a" remains.
  if (s.size() <= maxBytes) return;
  std::size_t end = maxBytes;
  // A byte of the form 10xxxxxx continues a character; cutting before it would split one.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
}

const char* pointName(const UiText& text, Point point) {
  switch (point) {
    case Point::Center: return text.pointCenter;
    case Point::Up: return text.pointUp;
    case Point::Down: return text.pointDown;
    case Point::Left: return text.pointLeft;
    case Point::Right: return text.pointRight;
    case Point::Closed: return text.pointClosed;
  }
  // Reached only by a value outside the enum; an empty string rather than null keeps it valid as a
  // %s argument.
  return "";
}

std::string failureText(const UiText& text, const View& view) {
  switch (view.failure) {
    case Failure::Cancelled: return text.failCancelled;
    case Failure::DashboardTimeout: return text.failDashboardTimeout;
    case Failure::NotRunning: return text.failNotRunning;
    case Failure::NoAnswer: return text.failNoAnswer;
    case Failure::Unsteady: return format(text.failUnsteady, pointName(text, view.point));
    case Failure::NotClosed: return text.failClosed;
    case Failure::NoMovement: return format(text.failNoMovement, pointName(text, view.point));
    case Failure::LidRange: return text.failLidRange;
    case Failure::WriteFailed: return text.failWrite;
    case Failure::None: break;
  }
  return {};
}

std::string failureDetailText(const UiText& text, const View& view) {
  const FailureDetail& d = view.detail;
  const Measured& m = d.measured;
  const std::string dot = format(text.detailDot, pointName(text, view.point));

  switch (view.failure) {
    case Failure::Unsteady: {
      // Spread is measured in gaze units and shown in degrees, 45 to the unit: the limit of 0.06
      // reads as 2.7°. Without samples or a finite spread a dash stands in for the number.
      const std::string spreadValue = (m.samples >= 1 && std::isfinite(m.spread))
                                          ? format("%.1f°", m.spread * 45)
                                          : std::string("—");
      const std::string spread = format(text.detailSpread, spreadValue.c_str(), kMaxSpread * 45);
      return line(dot, join(text, {samplesPart(text, m), spread, format(text.detailTries, d.tries)}));
    }
    case Failure::NotClosed: {
      std::vector<std::string> parts;
      // The sample count is listed only when it fell short; otherwise the openness of each eye
      // against its limit tells the story.
      if (m.samples < samplesNeeded(m)) parts.push_back(samplesPart(text, m));
      parts.push_back(format(text.detailOpenness, eyeLabel(text, 0), m.opennessLeft, d.closedBelow[0]));
      parts.push_back(format(text.detailOpenness, eyeLabel(text, 1), m.opennessRight, d.closedBelow[1]));
      parts.push_back(format(text.detailTries, d.tries));
      return line(pointName(text, Point::Closed), join(text, parts));
    }
    case Failure::NoMovement: {
      // Without a finite movement there is no number to show, so the detail line is left out.
      if (!std::isfinite(d.moved)) return {};
      // A negative eye means the movement is not tied to one eye, and the label names the point; 0
      // is the left eye and anything else the right.
      const std::string label = d.eye < 0    ? dot
                                : d.eye == 0 ? std::string(text.detailLeftSideways)
                                             : std::string(text.detailRightSideways);
      return line(label, format(text.detailMoved, d.moved, d.needed));
    }
    case Failure::LidRange: {
      // A negative eye names no eyelid, so there is nothing to label.
      if (d.eye < 0) return {};
      const std::string label = format(text.detailEyelid, eyeLabel(text, d.eye), pointName(text, d.lidPoint));
      const std::string body =
          std::isfinite(d.lidOpen)
              ? format(text.detailLidRange, d.lidOpen, d.lidClosed, d.lidOpen - d.lidClosed, kMinLidRange)
              : std::string(text.detailNoOpenReading);
      return line(label, body);
    }
    // The other failures come with no measurements to show, so their detail is empty.
    default: break;
  }
  return {};
}

std::string tryText(Point point, std::int32_t attempt, const Measured& m, const Measured& open,
                    const char* verdict) {
  std::string out;
  // The name comes from the kTargets table, not from UiText, so log lines read the same whatever
  // language the panel uses.
  const char* name = target(point).name;
  if (m.received < 1) {
    appendTry(out, "%s try %d: %d samples (min %d), ", name, attempt, m.samples, kMinSamples);
  } else {
    appendTry(out, "%s try %d: %d of %d samples usable", name, attempt, m.samples, m.received);
    if (std::isfinite(m.rate)) appendTry(out, " at %.0f Hz", m.rate);
    appendTry(out, " (needs %d), ", samplesNeeded(m));
  }
  if (point == Point::Closed) {
    // The limits in brackets are 0.7 of the open-eyes readings: an open reading of 0.900 gives
    // "below 0.630". Each eye has its own limit.
    appendTry(out, "openness L %.3f R %.3f (below %.3f / %.3f) -> %s", m.opennessLeft, m.opennessRight,
              kClosedShare * open.opennessLeft, kClosedShare * open.opennessRight, verdict);
  } else if (std::isfinite(m.spread) && m.samples > 0) {
    appendTry(out, "spread %.1f° (max %.1f°) -> %s", m.spread * 45, kMaxSpread * 45, verdict);
  } else {
    appendTry(out, "no gaze average -> %s", verdict);
  }
  // Each piece was limited on its own, so together they can still exceed the limit; this holds the
  // whole line to 255 bytes.
  cutUtf8(out, kTryBuffer - 1);
  return out;
}

}  // namespace gaze_fit
