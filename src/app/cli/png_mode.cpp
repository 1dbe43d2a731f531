// The mode of the PNG outputs: the panel picture (panel_png.cpp), then a debug gaze dot, the eye
// fit target (with its drawing benchmark) and the dashboard thumbnail.
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/cli/modes.h"
#include "app/cli/panel_png.h"
#include "app/resident/signals.h"
#include "panel/dot_picture.h"
#include "panel/font_set.h"
#include "panel/target_picture.h"
#include "panel/thumbnail.h"
#include "texts/ui_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes the requested pictures in a fixed order, panel, dot, target, thumbnail, and stops at the
// first failure with its exit code. The last three share one font set and one pixel buffer. A
// benchmark count makes the target be drawn repeatedly after its file is written, first flat out
// and then paced against monotonic deadlines. A stop request ends those loops early without
// changing the exit code.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sleeps until the absolute monotonic deadline; a signal does not end the sleep early unless it
// asked the program to stop.
void sleepUntil(const timespec& deadline) {
  // The deadline is absolute, so a sleep cut short by a signal resumes with the same argument and
  // does not grow longer. A deadline already past returns at once.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    if (gStopRequested) return;
  }
}

timespec monotonicPlus(const timespec& start, double seconds) {
  const long long nanos = static_cast<long long>(start.tv_nsec) + std::llround(seconds * 1e9);
  timespec t{};
  t.tv_sec = start.tv_sec + static_cast<time_t>(nanos / 1000000000);
  t.tv_nsec = static_cast<long>(nanos % 1000000000);
  return t;
}

DotKind dotKind(const std::string& word) {
  if (word == "left") return DotKind::Left;
  if (word == "right") return DotKind::Right;
  // Also the answer for an unknown word, though parseOptions lets only both, left and right
  // through.
  return DotKind::Both;
}

gaze_fit::TargetStyle targetStyle(const std::string& word) {
  if (word == "close") return gaze_fit::TargetStyle::Close;
  if (word == "keep") return gaze_fit::TargetStyle::Keep;
  if (word == "open") return gaze_fit::TargetStyle::Open;
  return gaze_fit::TargetStyle::Dot;
}

// A picture file that was not written is an error of the mode, not a "Wrote" line.
int reportWrite(bool written, const std::string& path, int width, int height) {
  if (!written) {
    std::fprintf(stderr, "Could not write the PNG: %s\n", path.c_str());
    return 1;
  }
  std::printf("Wrote %s (%dx%d)\n", path.c_str(), width, height);
  return 0;
}

// How fast target pictures are drawn, then one gaze point paced as the resident loop paces it.
void benchTarget(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int count) {
  std::vector<std::uint8_t> pixels;
  const Clock::time_point start = Clock::now();
  int drawn = 0;
  // The ring runs down as the frames are drawn: with a count of 4 it is 1, 0.75, 0.5, 0.25.
  for (; drawn < count && !gStopRequested; ++drawn)
    renderTarget(fonts, style, label, 3, 1.0 - static_cast<double>(drawn) / count, pixels, "");
  // A stop before the first frame would otherwise divide by zero below.
  if (drawn == 0) return;
  const double perFrame = secondsSince(start) / drawn;
  std::printf("target: %.3f ms per frame over %d frames (%.0f frames/s possible)\n", perFrame * 1000, drawn,
              1.0 / perFrame);

  constexpr int kSteps = 225;  // 2.5 s at 90 steps per second
  constexpr double kRate = 90;
  constexpr double kSpan = 2.5;
  TargetPainter painter;
  int pictures = 0;
  double busy = 0;
  timespec startMono{};
  clock_gettime(CLOCK_MONOTONIC, &startMono);
  const Clock::time_point pacedStart = Clock::now();
  int steps = 0;
  for (; steps < kSteps && !gStopRequested; ++steps) {
    const double left = kSpan - steps / kRate;
    // No number is shown until 2 s are left, then 2 and 1. Subtracting 1e-9 keeps a rounding error
    // just above 1.0 from being rounded up to 2.
    const int seconds = left > 2.0 ? 0 : static_cast<int>(std::ceil(left - 1e-9));
    const Clock::time_point before = Clock::now();
    if (painter.paint(fonts, style, label, seconds, left / kSpan)) ++pictures;
    busy += secondsSince(before);
    // Each deadline is counted from the common start rather than from the previous step, so one
    // late frame does not delay all those after it.
    sleepUntil(monotonicPlus(startMono, (steps + 1) / kRate));
  }
  if (steps == 0) return;
  // Elapsed time includes the sleeps and gives the frame rate reached, while busy covers only the
  // paint calls.
  const double elapsed = secondsSince(pacedStart);
  std::printf("paced: %d frames in %.3f s (%.1f frames/s), %d pictures drawn, %.3f ms busy per frame\n", steps,
              elapsed, steps / elapsed, pictures, busy / steps * 1000);
}

}  // namespace

int runDumpPng(const Options& options) {
  if (!options.dumpPng.empty()) {
    int status = dumpPanelPng(options);
    if (status != 0) return status;
  }

  FontSet fonts;
  // The dot is drawn without fonts and dumpPanelPng loads its own set, so neither needs this one.
  if (!options.targetPng.empty() || !options.thumbnailPng.empty()) fonts.loadSystemFonts();
  std::vector<std::uint8_t> pixels;

  if (!options.dotPng.empty()) {
    bool written = renderGazeDot(dotKind(options.dotKind), pixels, options.dotPng);
    if (int status = reportWrite(written, options.dotPng, kDotSize, kDotSize)) return status;
  }

  if (!options.targetPng.empty()) {
    // Without --language the label is Japanese, as the config file is not read for this picture.
    Language language = Language::ja;
    if (!options.language.empty()) parseLanguage(options.language, language);
    const gaze_fit::TargetStyle style = targetStyle(options.targetStyle);
    const std::string label = targetLabel(uiText(language), style);
    bool written = renderTarget(fonts, style, label, options.targetSeconds, options.targetProgress, pixels,
                                options.targetPng);
    if (int status = reportWrite(written, options.targetPng, kTargetSize, kTargetSize)) return status;
    if (options.targetBench > 0) benchTarget(fonts, style, label, options.targetBench);
  }

  if (!options.thumbnailPng.empty()) {
    bool written = renderThumbnail(fonts, options.thumbnailSize, pixels, options.thumbnailPng);
    if (int status = reportWrite(written, options.thumbnailPng, options.thumbnailSize, options.thumbnailSize))
      return status;
  }
  return 0;
}
