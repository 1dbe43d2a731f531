// The eye fit's target picture and the painter that redraws it only on a visible change.
#include "panel/target_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "panel/draw_fixture.h"
#include "panel/palette.h"
#include "settings/status_file.h"
#include "support/process.h"

namespace {

using gaze_fit::TargetStyle;
using test_draw::opaque;
using test_draw::Rgba;
using Pixels = std::vector<std::uint8_t>;

// kOnAccent at alpha 0.72, after the premultiplied store rounds it.
const Rgba kDisc{12, 17, 22, 184};

Pixels target(TargetStyle style, const std::string& label, int seconds, double progress) {
  Pixels rgba;
  EXPECT_TRUE(renderTarget(test_draw::fonts(), style, label, seconds, progress, rgba, ""));
  EXPECT_EQ(rgba.size(), 256u * 256 * 4);
  return rgba;
}

Rgba at(const Pixels& rgba, double x, double y) {
  return test_draw::pixelAt(rgba, 256, static_cast<int>(x), static_cast<int>(y));
}

// The ring's pixel at `turn` of a full circle clockwise from twelve o'clock.
Rgba ringAt(const Pixels& rgba, double turn) {
  return at(rgba, 128 + 92.16 * std::sin(2 * M_PI * turn), 128 - 92.16 * std::cos(2 * M_PI * turn));
}

bool isWordInk(const Rgba& p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }  // kText, not accent

// Rows and columns (inside the ring) that hold light text ink: {top, bottom, left, right}.
std::array<int, 4> wordInk(const Pixels& rgba) {
  std::array<int, 4> box{256, -1, 256, -1};
  for (int y = 40; y < 216; ++y)
    for (int x = 0; x < 256; ++x)
      if (isWordInk(test_draw::pixelAt(rgba, 256, x, y))) {
        box = {std::min(box[0], y), std::max(box[1], y), std::min(box[2], x), std::max(box[3], x)};
      }
  return box;
}

TEST(TargetPainter, RedrawsOnlyWhenTheKeyChanges) {
  TargetPainter painter;
  const FontSet& fonts = test_draw::fonts();
  EXPECT_EQ(painter.key(), "");
  EXPECT_TRUE(painter.paint(fonts, TargetStyle::Dot, "", 3, 0.5));
  EXPECT_EQ(painter.key(), "0|3|360|");
  const std::uint8_t* storage = painter.rgba().data();
  EXPECT_FALSE(painter.paint(fonts, TargetStyle::Dot, "", 3, 0.5));
  EXPECT_FALSE(painter.paint(fonts, TargetStyle::Dot, "", 3, 0.5004));  // the same of 720 steps
  EXPECT_TRUE(painter.paint(fonts, TargetStyle::Dot, "", 3, 0.51));
  EXPECT_TRUE(painter.paint(fonts, TargetStyle::Dot, "", 2, 0.51));
  EXPECT_TRUE(painter.paint(fonts, TargetStyle::Close, "Close", 2, 0.51));
  EXPECT_EQ(painter.key(), "1|2|367|Close");
  EXPECT_TRUE(painter.paint(fonts, TargetStyle::Close, "Close\nnow", 2, 7));
  EXPECT_EQ(painter.key(), "1|2|720|Close\nnow");
  EXPECT_EQ(painter.rgba().data(), storage);  // one picture buffer for the whole run
  EXPECT_EQ(painter.rgba(), target(TargetStyle::Close, "Close\nnow", 2, 1));
}

// Plays a whole eye fit turn by turn at 90 Hz, as the loop does, against a sender that answers
// every capture well, and hands over each turn that shows the target.
void wholeFit(const std::function<void(const gaze_fit::Actions&)>& shown) {
  struct Answer {
    double x, y, openLeft, openRight;
  };
  const std::map<std::string, Answer> answers = {
      {"center", {0.01, -0.02, 0.8, 0.7}}, {"up", {0.01, 0.31, 0.9, 0.85}}, {"down", {0.01, -0.35, 0.5, 0.45}},
      {"left", {-0.4, -0.02, 0.8, 0.7}},   {"right", {0.42, -0.02, 0.8, 0.7}}, {"closed", {0, 0, 0.1, 0.12}},
  };
  gaze_fit::Session session;
  EyeStatus status;
  status.parsed = status.running = true;
  std::int64_t id = 0;
  std::string pending;
  double answerAt = 0;
  session.start(gaze_fit::Mode::Full, gaze_fit::Values{}, 0, 0.064);
  for (int turn = 1; turn < 90 * 120 && session.active(); ++turn) {
    const double now = turn / 90.0;
    const gaze_fit::Actions a = session.tick(now, false, status);
    if (a.requestCapture) {
      session.captureSent(++id, now);
      pending = a.captureTarget;
      answerAt = now + a.captureSeconds + 0.25;
    }
    if (!pending.empty() && now >= answerAt) {
      const Answer& answer = answers.at(pending);
      status.hasCapture = status.captureDone = status.captureHasGaze = status.captureHasOpenness = true;
      status.captureId = id;
      status.captureTarget = pending;
      status.captureX = answer.x;
      status.captureY = answer.y;
      status.captureSpread = 0.01;
      status.captureOpenness = {answer.openLeft, answer.openRight};
      status.captureSamples = 80;
      status.captureReceived = 90;
      status.captureRate = 90;
      pending.clear();
    }
    if (a.showTarget) shown(a);
  }
  EXPECT_EQ(session.view().phase, gaze_fit::Phase::Done);
}

// Paints the request and compares the picture with a fresh render of what it shows; true when
// the painter drew a new picture. Also checks that every pixel that differs from the picture
// before lies in the painter's changed rectangle, and that it is the whole picture after a
// forget (a picture that never reached the texture).
struct PainterCheck {
  TargetPainter painter;
  int pictures = 0, mismatches = 0, partial = 0, outside = 0;
  long uploaded = 0;  // pixels inside the pieces reported, over every picture after the first
  std::string firstMismatch;
  Pixels previous;
  bool forgotten = false;

  void forget() {
    painter.forget();
    forgotten = true;
  }

  bool paint(TargetStyle style, const std::string& label, int seconds, double progress) {
    if (!painter.paint(test_draw::fonts(), style, label, seconds, progress)) return false;
    ++pictures;
    const double ring = std::lround(std::clamp(progress, 0.0, 1.0) * 720) / 720.0;
    if (painter.rgba() != target(style, label, seconds, ring) && mismatches++ == 0) firstMismatch = painter.key();
    const PixelRect c = painter.changed();
    const std::vector<PixelRect>& rects = painter.changedRects();
    const bool whole = c == PixelRect{0, 0, kTargetSize, kTargetSize};
    if (forgotten || previous.empty()) {
      EXPECT_TRUE(whole) << painter.key();
    }
    if (!whole) ++partial;
    EXPECT_LE(rects.size(), static_cast<std::size_t>(kTargetChangedRects)) << painter.key();
    auto holds = [](const PixelRect& r, int x, int y) {
      return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    };
    for (const PixelRect& r : rects)
      EXPECT_TRUE(r.w > 0 && r.h > 0 && holds(c, r.x, r.y) && holds(c, r.x + r.w - 1, r.y + r.h - 1))
          << painter.key() << ": a piece outside the changed rectangle";
    std::vector<char> reported(static_cast<std::size_t>(kTargetSize) * kTargetSize, 0);
    for (const PixelRect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y) std::fill_n(&reported[static_cast<std::size_t>(y) * kTargetSize + r.x], r.w, 1);
    for (int y = 0; y < kTargetSize && !previous.empty(); ++y)
      for (int x = 0; x < kTargetSize; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * kTargetSize + x) * 4;
        const bool inside = reported[at / 4] != 0;
        if (!inside && !std::equal(&previous[at], &previous[at] + 4, &painter.rgba()[at])) ++outside;
        if (inside) ++uploaded;
      }
    previous = painter.rgba();
    forgotten = false;
    return true;
  }
};

TEST(TargetPainter, PicturesOfAWholeFitEqualFreshRenders) {
  for (Language language : {Language::en, Language::ja}) {
    PainterCheck check;
    std::set<TargetStyle> styles;
    wholeFit([&](const gaze_fit::Actions& a) {
      if (check.paint(a.style, targetLabel(uiText(language), a.style), a.countdown, a.ring)) styles.insert(a.style);
    });
    EXPECT_EQ(check.mismatches, 0) << "first at " << check.firstMismatch;
    EXPECT_EQ(styles.size(), 4u) << "every style of picture was drawn";
    EXPECT_GT(check.pictures, 600);
  }
}

// Ring sweeps the fit does not make: steps of any size, jumps back to full, pictures lost on the
// way, and words wide enough to reach the ring.
TEST(TargetPainter, RingSweepsEqualFreshRenders) {
  const std::string wide(40, 'W');
  const std::pair<TargetStyle, std::string> kinds[] = {
      {TargetStyle::Dot, ""}, {TargetStyle::Close, "Close your eyes\nfor 3 s"}, {TargetStyle::Keep, wide},
      {TargetStyle::Close, wide + "\n" + wide}};
  PainterCheck check;
  unsigned seed = 7;
  for (const auto& [style, label] : kinds) {
    int q = 720;
    for (int i = 0; i < 160; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int change = static_cast<int>(seed >> 16) % 23;
      q = change == 0 ? 720 : std::max(-5, q - change);  // below 0: no arc at all
      if (change == 1) check.forget();
      check.paint(style, label, 1 + std::max(q, 0) / 240, q / 720.0);
    }
  }
  EXPECT_EQ(check.mismatches, 0) << "first at " << check.firstMismatch;
  EXPECT_GT(check.pictures, 500);
  EXPECT_EQ(check.outside, 0) << "pixels changed outside the changed rectangles";
  EXPECT_GT(check.partial, 150) << "ring steps change a part of the picture";
}

// A ring step one at a time, as a fit makes them: the pieces reported hold far fewer pixels than
// the arc's box, the whole ring, would.
TEST(TargetPainter, RingStepsReportPiecesOfTheRingOnly) {
  PainterCheck check;
  EXPECT_TRUE(check.paint(TargetStyle::Dot, "", 3, 1));
  check.uploaded = 0;
  for (int q = 719; q > 480; --q) EXPECT_TRUE(check.paint(TargetStyle::Dot, "", 3, q / 720.0));
  EXPECT_EQ(check.mismatches, 0) << "first at " << check.firstMismatch;
  EXPECT_EQ(check.outside, 0) << "pixels changed outside the changed rectangles";
  EXPECT_EQ(check.partial, 239);
  const long ringBox = 196L * 196;
  EXPECT_LT(check.uploaded / check.partial, ringBox / 2) << "pixels reported per step";
}

// Every ring step, first met and then met again from what the painter kept of it, in both
// directions and with the words in front: each picture equals a fresh render, and what changed
// lies in the pieces reported.
TEST(TargetPainter, EveryRingStepMetAgainEqualsAFreshRender) {
  PainterCheck check;
  for (int q = 720; q >= 0; --q) check.paint(TargetStyle::Dot, "", 3, q / 720.0);
  for (int q = 0; q <= 720; ++q) check.paint(TargetStyle::Dot, "", 2, q / 720.0);
  for (int q = 720; q >= 0; q -= 7) check.paint(TargetStyle::Close, "Close your eyes\nfor 3 s", 3, q / 720.0);
  // A share that is not a number is no step: that picture is drawn whole, and the next step
  // still comes from what was kept.
  check.paint(TargetStyle::Close, "Close your eyes\nfor 3 s", 3, std::nan(""));
  check.paint(TargetStyle::Close, "Close your eyes\nfor 3 s", 3, 0.5);
  EXPECT_EQ(check.mismatches, 0) << "first at " << check.firstMismatch;
  EXPECT_EQ(check.outside, 0) << "pixels changed outside the changed rectangles";
  EXPECT_EQ(check.pictures, 721 * 2 + 103 + 2);
  EXPECT_GT(check.partial, 1400) << "ring steps change a part of the picture";
}

// After the target is down the painter gives its pictures back; the next fit's pictures, the
// cached ring's included, are still those of fresh renders.
TEST(TargetPainter, AfterReleaseThePicturesStillEqualFreshRenders) {
  PainterCheck check;
  EXPECT_TRUE(check.paint(TargetStyle::Close, "Close", 2, 0.5));
  EXPECT_TRUE(check.paint(TargetStyle::Close, "Close", 2, 0.49));
  check.painter.release();
  EXPECT_TRUE(check.painter.rgba().empty());
  EXPECT_EQ(check.painter.key(), "");
  // The same request again draws again, and so do the ring steps after it.
  EXPECT_TRUE(check.paint(TargetStyle::Close, "Close", 2, 0.49));
  for (int q = 48; q > 40; --q) EXPECT_TRUE(check.paint(TargetStyle::Close, "Close", 2, q / 100.0));
  check.painter.release();
  EXPECT_TRUE(check.paint(TargetStyle::Dot, "", 3, 0.3));
  EXPECT_TRUE(check.paint(TargetStyle::Dot, "", 3, 0.29));
  EXPECT_EQ(check.mismatches, 0) << "first at " << check.firstMismatch;
  EXPECT_EQ(check.pictures, 13);
}

TEST(TargetPicture, RingShowsTheShareLeft) {
  const Rgba accent = opaque(kAccent);
  struct Case {
    double progress;
    std::vector<double> lit, dark;  // turns on the ring
  } cases[] = {
      {0.25, {0.05, 0.2}, {0.35, 0.6, 0.9}},
      {0.75, {0.05, 0.4, 0.7}, {0.8, 0.95}},
      {1, {0.1, 0.5, 0.9, 0.99}, {}},
      {5, {0.1, 0.5, 0.9, 0.99}, {}},
      {0, {}, {0, 0.1, 0.5}},
      {0.0009, {}, {0, 0.1}},
      {-2, {}, {0, 0.1, 0.5}},
  };
  for (const Case& c : cases) {
    const Pixels rgba = target(TargetStyle::Dot, "", 0, c.progress);
    for (double turn : c.lit) EXPECT_EQ(ringAt(rgba, turn), accent) << c.progress << " at " << turn;
    for (double turn : c.dark) {
      EXPECT_NE(ringAt(rgba, turn), accent) << c.progress << " at " << turn;
      EXPECT_GT(ringAt(rgba, turn)[3], 200) << "the track is there";
    }
  }
}

TEST(TargetPicture, DiscAndCentreDot) {
  const Pixels rgba = target(TargetStyle::Dot, "", 0, 0.5);
  EXPECT_EQ(at(rgba, 128, 128), opaque(kText));
  EXPECT_EQ(at(rgba, 128, 128 - 13), opaque(kOnAccent));  // the dark rim of the dot
  EXPECT_EQ(at(rgba, 128, 60), kDisc);  // the backing disc
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 2}})
    EXPECT_EQ(at(rgba, x, y)[3], 0) << x << "," << y;
}

TEST(TargetPicture, NumbersOnlyWhereTheyBelong) {
  // The dot shows its seconds from 1; the words show a countdown only for "close".
  EXPECT_NE(target(TargetStyle::Dot, "", 3, 0.5), target(TargetStyle::Dot, "", 0, 0.5));
  EXPECT_EQ(target(TargetStyle::Dot, "", 0, 0.5), target(TargetStyle::Dot, "", -4, 0.5));
  EXPECT_NE(target(TargetStyle::Close, "Shut", 3, 0.5), target(TargetStyle::Close, "Shut", 0, 0.5));
  EXPECT_EQ(target(TargetStyle::Keep, "Shut", 3, 0.5), target(TargetStyle::Keep, "Shut", 0, 0.5));
  EXPECT_EQ(target(TargetStyle::Open, "Shut", 3, 0.5), target(TargetStyle::Open, "Shut", 0, 0.5));
  // The dot ignores any label.
  EXPECT_EQ(target(TargetStyle::Dot, "Shut", 3, 0.5), target(TargetStyle::Dot, "", 3, 0.5));
}

TEST(TargetPicture, OpenHasNoRingWhateverTheProgress) {
  const Pixels full = target(TargetStyle::Open, "Open", 0, 1);
  EXPECT_EQ(full, target(TargetStyle::Open, "Open", 0, 0));
  EXPECT_EQ(ringAt(full, 0.25), kDisc);
}

TEST(TargetPicture, WordsSitOnTheirBaselines) {
  // "OK" has no descenders, so its ink ends on the baseline row.
  struct Case {
    TargetStyle style;
    std::string label;
    int seconds;
    int bottomRow;
  } cases[] = {
      {TargetStyle::Close, "OK", 3, 107},  // above the countdown
      {TargetStyle::Close, "OK", 0, 139},
      {TargetStyle::Keep, "OK", 3, 139},
      {TargetStyle::Open, "OK", 0, 139},
      {TargetStyle::Close, "OK\nOK", 3, 122},  // line 2 of two
      {TargetStyle::Keep, "OK\nOK", 0, 153},
  };
  for (const Case& c : cases) {
    const auto box = wordInk(target(c.style, c.label, c.seconds, 0.5));
    EXPECT_NEAR(box[1], c.bottomRow, 1) << c.label << " " << c.seconds;
    EXPECT_NEAR((box[2] + box[3]) / 2.0, 128, 1.5) << "centred";
  }
  // Line 1 sits 1.25 sizes above line 2 at the common size of 25.6.
  const auto two = wordInk(target(TargetStyle::Keep, "OK\nOK", 0, 0.5));
  const auto one = wordInk(target(TargetStyle::Keep, "OK", 0, 0.5));
  EXPECT_NEAR(two[0], 153.6 - 1.25 * 25.6 - (139.52 - one[0]) * 25.6 / 30.72, 2);
}

TEST(TargetPicture, TooLongWordsAreDrawnAtTheSmallestSize) {
  const std::string wide(40, 'W');
  for (const std::string& label : {wide, wide + "\n" + wide}) {
    const auto box = wordInk(target(TargetStyle::Keep, label, 0, 0.5));
    EXPECT_GT(box[3] - box[2], 160) << "drawn even though it does not fit";
    const int lines = label.find('\n') == std::string::npos ? 1 : 2;
    EXPECT_LE(box[1] - box[0], lines == 1 ? 10 : 24) << "at about 9.7 px, not the starting size";
  }
}

TEST(TargetPicture, LabelsComeFromTheTexts) {
  for (Language language : {Language::ja, Language::en}) {
    const UiText& text = uiText(language);
    EXPECT_STREQ(targetLabel(text, TargetStyle::Close), text.closeEyes);
    EXPECT_STREQ(targetLabel(text, TargetStyle::Keep), text.keepClosed);
    EXPECT_STREQ(targetLabel(text, TargetStyle::Open), text.openEyes);
    EXPECT_STREQ(targetLabel(text, TargetStyle::Dot), "");
  }
}

TEST(TargetPicture, PngIsWrittenWhenAskedAndAFailedWriteIsReported) {
  test_support::TempDir dir;
  Pixels written, unwritten;
  EXPECT_TRUE(renderTarget(test_draw::fonts(), TargetStyle::Close, "x", 3, 0.7, written, dir / "t.png"));
  SurfacePtr read(cairo_image_surface_create_from_png((dir / "t.png").c_str()));
  ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(read.get()), 256);
  Pixels fromFile;
  surfaceToRgba(read.get(), fromFile);
  EXPECT_EQ(fromFile.size(), written.size());
  EXPECT_FALSE(renderTarget(test_draw::fonts(), TargetStyle::Close, "x", 3, 0.7, unwritten, dir / "no/t.png"));
  EXPECT_EQ(unwritten, written);
}

}  // namespace
