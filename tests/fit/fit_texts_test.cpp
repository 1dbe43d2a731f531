// The reason and detail lines of failed fits in both languages, and the capture log line.
#include "fit/fit_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fit/fit_compute.h"
#include "texts/ui_text.h"

namespace gaze_fit {
namespace {

// Checks the wording built from fit results in three forms: a short reason for a failed fit, a
// detail line with its measured numbers, and a log line for one capture attempt. Small builders
// fill a View or a Measured, and tables pair each with the exact text expected in English or
// Japanese. NaN stands for a reading that could not be taken, which the texts must put into words
// rather than print. The last test pushes numbers past the length limits and uses a UTF-8 checker
// to show that the cut falls between characters.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Walks the string one character at a time: the lead byte gives the length, and the bytes after it
// must be continuation bytes. An empty string passes.
bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: the 0xC2 that starts "°" gives 2, the 0xE4
    // that starts "上" gives 3. A stray continuation byte matches no pattern and gives 0.
    const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A character cut off by the end of the string fails here, before the inner loop could read
    // past the end.
    if (length == 0 || i + length > s.size()) return false;
    for (int k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Sets just the phase, failure and point. The detail keeps its defaults, and the rows expecting an
// empty detail line for NoMovement and LidRange depend on that.
View failed(Failure failure, Point point) {
  View v;
  v.phase = Phase::Failed;
  v.failure = failure;
  v.point = point;
  return v;
}

View unsteadyUp() {
  View v = failed(Failure::Unsteady, Point::Up);
  v.detail.tries = 3;
  v.detail.measured.samples = 21;
  v.detail.measured.received = 50;
  v.detail.measured.rate = 90;
  // The spread is stored as a fraction that the texts multiply by 45 to get degrees, so 3.4 / 45
  // prints as 3.4°.
  v.detail.measured.spread = 3.4 / 45;
  return v;
}

TEST(FitTexts, PointNames) {
  EXPECT_STREQ(pointName(kEnglish, Point::Closed), "eyes closed");
  EXPECT_STREQ(pointName(kJapanese, Point::Up), "上");
  // A value outside the named points must give an empty string, not a null pointer or a
  // neighbouring name.
  EXPECT_STREQ(pointName(kEnglish, static_cast<Point>(9)), "");
}

TEST(FitTexts, FailureReasons) {
  struct Case {
    Failure failure;
    Point point;
    const UiText& text;
    const char* expected;
  } cases[] = {
      {Failure::None, Point::Center, kEnglish, ""},
      {Failure::Cancelled, Point::Up, kEnglish, "Stopped (opening the dashboard stops it)"},
      {Failure::DashboardTimeout, Point::Center, kEnglish, "The dashboard wasn't closed within a minute"},
      {Failure::NotRunning, Point::Center, kEnglish, "veltrun is not running"},
      {Failure::NoAnswer, Point::Center, kEnglish, "No answer from veltrun"},
      {Failure::Unsteady, Point::Left, kEnglish, "The gaze wasn't steady at the left dot (eyes closed?)"},
      {Failure::NotClosed, Point::Closed, kEnglish, "Couldn't measure your eyes closed (3 tries)"},
      {Failure::NoMovement, Point::Right, kEnglish, "The gaze hardly moved toward the right dot"},
      {Failure::LidRange, Point::Closed, kEnglish, "The eyelids barely changed between open and closed"},
      {Failure::WriteFailed, Point::Center, kEnglish, "Couldn't write the settings file"},
      // The point's name joins its particle without a space, as in the detail line "正面の点".
      {Failure::Unsteady, Point::Down, kJapanese, "下の点で視線が落ち着きませんでした（目を閉じていたかも）"},
      {Failure::NoMovement, Point::Center, kJapanese, "正面の点で視線がほとんど動きませんでした"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureText(c.text, failed(c.failure, c.point)), c.expected);
}

TEST(FitTexts, TypicalDetailLines) {
  // Left 0.46 misses its limit of 0.42 while right 0.38 is under 0.41, yet the line lists both
  // eyes. The 80 usable samples are enough, so no sample count appears.
  View closed = failed(Failure::NotClosed, Point::Closed);
  closed.detail.tries = 3;
  closed.detail.measured.samples = 80;
  closed.detail.measured.received = 90;
  closed.detail.measured.opennessLeft = 0.46;
  closed.detail.measured.opennessRight = 0.38;
  closed.detail.closedBelow[0] = 0.42;
  closed.detail.closedBelow[1] = 0.41;

  View sideways = failed(Failure::NoMovement, Point::Right);
  sideways.detail.eye = 0;
  sideways.detail.moved = 2.1;
  sideways.detail.needed = 4.9;

  // No eye is set here, so the line names the dot instead of an eye. 2.25 is exact in binary and
  // prints as 2.2, since printf rounds a tie to the even digit.
  View gazeCheck = failed(Failure::NoMovement, Point::Left);
  gazeCheck.detail.moved = 2.25;
  gazeCheck.detail.needed = 5.0;

  View lid = failed(Failure::LidRange, Point::Closed);
  lid.detail.eye = 1;
  lid.detail.lidPoint = Point::Down;
  lid.detail.lidOpen = 0.34;
  lid.detail.lidClosed = 0.30;

  View lidMissing = lid;
  lidMissing.detail.eye = 0;
  lidMissing.detail.lidPoint = Point::Up;
  // The closed value copied from lid is still 0.30, but without an open reading there is no
  // difference to show.
  lidMissing.detail.lidOpen = kNaN;

  // The rate and spread copied from unsteadyUp stay set. With no samples the line must still drop
  // the rate and show a dash for the spread.
  View empty = unsteadyUp();
  empty.detail.measured.samples = 0;
  empty.detail.measured.received = 0;

  // 10 usable samples are below the 45 needed for 90 received, which adds the sample count in
  // front of the openness values.
  View closedFew = closed;
  closedFew.detail.measured.samples = 10;

  struct Case {
    const char* what;
    const UiText& text;
    View view;
    const char* expected;
  } cases[] = {
      {"unsteady", kEnglish, unsteadyUp(),
       "Up dot: 21 of 50 samples usable at 90 Hz (needs 30) · spread 3.4° (max 2.7°) · 3 tries"},
      {"unsteady ja", kJapanese, unsteadyUp(),
       "上の点: 使えたサンプル 21/50（毎秒 90・30 以上が必要）・ばらつき 3.4°（2.7° まで）・3 回"},
      {"nothing arrived", kEnglish, empty, "Up dot: 0 of 45 samples usable · spread — (max 2.7°) · 3 tries"},
      {"not closed", kEnglish, closed, "Eyes closed: L 0.46 (needs below 0.42) · R 0.38 (needs below 0.41) · 3 tries"},
      {"not closed, few samples", kEnglish, closedFew,
       "Eyes closed: 10 of 90 samples usable (needs 45) · L 0.46 (needs below 0.42) · "
       "R 0.38 (needs below 0.41) · 3 tries"},
      {"eye sideways", kEnglish, sideways, "Left eye sideways: moved 2.1° (needs 4.9°)"},
      {"eye sideways ja", kJapanese, sideways, "左目の左右: 動いたのは 2.1°（4.9° 以上が必要）"},
      {"gaze check", kEnglish, gazeCheck, "Left dot: moved 2.2° (needs 5.0°)"},
      {"lid range", kEnglish, lid, "R eyelid (down dot): open 0.34 vs closed 0.30, 0.04 apart (needs 0.10)"},
      {"lid range ja", kJapanese, lid, "右のまぶた（下）: 開き 0.34 と閉じ 0.30 の差 0.04（0.10 以上が必要）"},
      {"no open reading", kEnglish, lidMissing, "L eyelid (up dot): no open reading"},
      {"no answer", kEnglish, failed(Failure::NoAnswer, Point::Up), ""},
      {"cancelled", kEnglish, failed(Failure::Cancelled, Point::Up), ""},
      {"write failed", kEnglish, failed(Failure::WriteFailed, Point::Closed), ""},
      {"no movement without numbers", kEnglish, failed(Failure::NoMovement, Point::Up), ""},
      {"lid range without eye", kEnglish, failed(Failure::LidRange, Point::Closed), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(failureDetailText(c.text, c.view), c.expected) << c.what;
}

TEST(FitTexts, CaptureLogLines) {
  Measured m;
  m.samples = 48;
  m.received = 52;
  m.rate = 90;
  m.spread = 1.2 / 45;
  // Only the closed row prints limits from this: 0.7 of each open value, so 0.80 gives 0.560 and
  // 0.70 gives 0.490.
  Measured open;
  open.opennessLeft = 0.80;
  open.opennessRight = 0.70;
  Measured closed = m;
  closed.opennessLeft = 0.1;
  closed.opennessRight = 0.2;
  // A NaN rate leaves the "at 90 Hz" part out of the line.
  closed.rate = kNaN;
  Measured none;
  none.spread = kNaN;
  Measured lost = m;
  lost.spread = kNaN;

  struct Case {
    Point point;
    int attempt;
    Measured m;
    const char* verdict;
    const char* expected;
  } cases[] = {
      {Point::Up, 2, m, "ok", "up try 2: 48 of 52 samples usable at 90 Hz (needs 32), spread 1.2° (max 2.7°) -> ok"},
      {Point::Closed, 1, closed, "again",
       "closed try 1: 48 of 52 samples usable (needs 32), openness L 0.100 R 0.200 (below 0.560 / 0.490) -> again"},
      {Point::Center, 3, none, "failed", "center try 3: 0 samples (min 45), no gaze average -> failed"},
      {Point::Left, 1, lost, "again", "left try 1: 48 of 52 samples usable at 90 Hz (needs 32), no gaze average -> again"},
  };
  for (const Case& c : cases) EXPECT_EQ(tryText(c.point, c.attempt, c.m, open, c.verdict), c.expected);
}

// Absurd numbers make lines longer than their buffers; the cut must not split the "°".
TEST(FitTexts, LongLinesAreCutAtCharacterBoundaries) {
  View v = failed(Failure::NoMovement, Point::Right);
  v.detail.eye = 1;
  v.detail.moved = 1e148;
  v.detail.needed = 1e148;
  char full[1024];
  std::snprintf(full, sizeof full, "moved %.1f° (needs %.1f°)", v.detail.moved, v.detail.needed);
  const std::string body(full);
  ASSERT_GT(body.size(), 319u);
  // 6 bytes of "moved ", 151 for the number, 2 for "°", 8 for " (needs " and 151 again make 318,
  // so the second "°" fills bytes 318 and 319.
  ASSERT_EQ(body.substr(318, 2), "°");  // a cut at 319 bytes would end inside it
  const std::string text = failureDetailText(kEnglish, v);
  EXPECT_TRUE(validUtf8(text));
  // The limit applies to the numbers alone: the eye's name comes in front of the full 318 bytes.
  EXPECT_EQ(text, "Right eye sideways: " + body.substr(0, 318));

  Measured m;
  m.samples = 50;
  m.received = 50;
  m.spread = 1e198 / 45;
  // Prints m.spread * 45 rather than 1e198, because dividing and multiplying back may change the
  // last bits and, with them, many of the printed digits.
  std::snprintf(full, sizeof full, "up try 1: 50 of 50 samples usable (needs 30), spread %.1f° (max 2.7°) -> again",
                m.spread * 45);
  const std::string line(full);
  ASSERT_EQ(line.substr(254, 2), "°");  // a cut at 255 bytes would end inside it
  const std::string log = tryText(Point::Up, 1, m, Measured{}, "again");
  EXPECT_TRUE(validUtf8(log));
  EXPECT_EQ(log, line.substr(0, 254));

  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {{"abc", 3, "abc"}, {"abcd", 3, "abc"}, {"a°", 2, "a"}, {"上x", 2, ""}, {"上x", 3, "上"}, {"ab上", 4, "ab"}};
  // cutUtf8 shortens the string in place, so the loop takes each case by non-const reference. The
  // limit counts bytes: "a°" is 3 bytes long, and a limit of 2 leaves "a".
  for (Case& c : cases) {
    cutUtf8(c.in, c.max);
    EXPECT_EQ(c.in, c.out);
  }
}

}  // namespace
}  // namespace gaze_fit
