// Capture judgement and the four fits: thresholds, clamps, rounding and what a failure leaves.
#include "fit/fit_compute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gaze_fit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kIpd = 0.064;

// The defaults describe a capture that passes the quality check: a spread of 0.01 is under the
// 0.06 limit, and 80 samples cover the 45 needed when 90 were received. A test passes on only what
// it wants to probe.
Measured gaze(double x, double y, double spread = 0.01, int samples = 80, int received = 90) {
  Measured m;
  m.x = x;
  m.y = y;
  m.spread = spread;
  m.samples = samples;
  m.received = received;
  return m;
}

// The gaze part stays good at (0, 0), so the openness values and the sample counts decide the
// outcome.
Measured lids(double left, double right, int samples = 80, int received = 90) {
  Measured m = gaze(0, 0, 0.01, samples, received);
  m.hasOpenness = true;
  m.opennessLeft = left;
  m.opennessRight = right;
  return m;
}

// The captures of the worked example: center (0.01, -0.02), up 0.31, down -0.35, left -0.4,
// right 0.42.
void setGazeExample(Measurements& m) {
  m[0] = gaze(0.01, -0.02);
  m[1] = gaze(0.01, 0.31);
  m[2] = gaze(0.01, -0.35);
  m[3] = gaze(-0.4, -0.02);
  m[4] = gaze(0.42, -0.02);
}

TEST(FitPoints, TableRowsAndSequence) {
  EXPECT_STREQ(target(Point::Closed).name, "closed");
  EXPECT_EQ(target(Point::Left).right, -20);
  EXPECT_EQ(target(Point::Down).up, -15);
  EXPECT_EQ(pointCount(Mode::Full), 6);
  EXPECT_EQ(pointCount(Mode::Recenter), 1);
  const Point full[] = {Point::Center, Point::Up, Point::Down, Point::Left, Point::Right, Point::Closed};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pointAt(Mode::Full, i), full[i]);
    EXPECT_EQ(pointAt(Mode::Recenter, i), Point::Center);
  }
  // An index outside the sequence is clamped to its ends: -3 gives the first point and 9 the last.
  EXPECT_EQ(pointAt(Mode::Full, -3), Point::Center);
  EXPECT_EQ(pointAt(Mode::Full, 9), Point::Closed);
}

// The need is 60 % of the received samples, rounded up and held between 12 and 45. 21 received
// give 12.6, so 13; 10 give 6, raised to 12; 1000 give 600, cut to 45. A count of zero or less
// offers nothing to take a share of and asks for the full 45.
TEST(FitCompute, SamplesNeeded) {
  struct Case {
    int received;
    int needed;
  } cases[] = {{-4, 45}, {0, 45}, {1, 12}, {10, 12}, {21, 13}, {50, 30}, {51, 31}, {52, 32}, {75, 45}, {1000, 45}};
  for (const Case& c : cases) {
    Measured m;
    m.received = c.received;
    EXPECT_EQ(samplesNeeded(m), c.needed) << "received " << c.received;
  }
}

// Both limits are inclusive: a spread of 0.06 and 30 samples of 50 still pass. The NaN rows matter
// because every ordered comparison with NaN is false, so a test of the form "spread > limit" would
// let such a capture through.
TEST(FitCompute, UsableGazeCapture) {
  struct Case {
    const char* what;
    Measured m;
    bool usable;
  } cases[] = {
      {"steady", gaze(0.1, -0.1, 0.02), true},
      {"spread at the limit", gaze(0, 0, 0.06), true},
      {"spread just over", gaze(0, 0, 0.0601), false},
      {"NaN x", gaze(kNaN, 0), false},
      {"infinite y", gaze(0, std::numeric_limits<double>::infinity()), false},
      {"NaN spread", gaze(0, 0, kNaN), false},
      {"exactly 60 % of 50", gaze(0, 0, 0.01, 30, 50), true},
      {"one sample short", gaze(0, 0, 0.01, 29, 50), false},
      {"nothing received needs 45", gaze(0, 0, 0.01, 44, 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(usable(c.m), c.usable) << c.what;
}

// Each eye is held against its own center reading and must be strictly below 70 % of it: 0.56 for
// the left eye (0.8) and 0.42 for the right (0.6). The right eye's 0.5 would pass the left eye's
// limit but fails its own.
TEST(FitCompute, UsableClosedCapture) {
  const Measured open = lids(0.8, 0.6);
  // The readings of 0.1 stay in place, so the flag alone marks them as missing, both in the closed
  // capture and at the center.
  Measured noOpenness = lids(0.1, 0.1);
  noOpenness.hasOpenness = false;
  struct Case {
    const char* what;
    Measured m;
    Measured open;
    bool usable;
  } cases[] = {
      {"both well closed", lids(0.1, 0.1), open, true},
      {"left exactly at 70 %", lids(0.7 * 0.8, 0.1), open, false},
      {"right exactly at 70 %", lids(0.1, 0.7 * 0.6), open, false},
      {"right not closed", lids(0.1, 0.5), open, false},
      {"no openness in the capture", noOpenness, open, false},
      {"no openness at the center", lids(0.1, 0.1), noOpenness, false},
      {"too few samples", lids(0.1, 0.1, 20, 90), open, false},
  };
  for (const Case& c : cases) EXPECT_EQ(usableClosed(c.m, c.open), c.usable) << c.what;
}

TEST(FitCompute, EyeAngle) {
  // Looking straight ahead at a point 2 m away, each eye turns inward by atan(ipd/2 / 2).
  EXPECT_NEAR(eyeAngle(0, 0, kIpd), 0.0203700946, 1e-9);
  // Positive is to the right, so eye 0 (left) and eye 1 (right) get mirrored values. The unit is
  // 45 degrees: atan(0.032 / 2) is about 0.917 degrees, and 0.917 / 45 is about 0.02037.
  EXPECT_NEAR(eyeAngle(0, 1, kIpd), -0.0203700946, 1e-9);
  // With an eye distance of 0 the inward turn vanishes and the dot's own angle over 45 is left,
  // the same for both eyes.
  EXPECT_NEAR(eyeAngle(20, 0, 0), 20.0 / 45, 1e-12);
  EXPECT_NEAR(eyeAngle(-20, 1, 0), -20.0 / 45, 1e-12);
}

// Offsets are held to -0.5..0.5 and rounded to three decimals, gains to 0.5..2.0 with two
// decimals. One input runs through both, so 0.12345 becomes offset 0.123 but gain 0.5, the lower
// end.
TEST(FitCompute, ClampAndRound) {
  struct Case {
    double in;
    double offset;
    double gain;
  } cases[] = {{0.7, 0.5, 0.7}, {-0.7, -0.5, 0.5}, {3.1, 0.5, 2.0}, {0.12345, 0.123, 0.5},
               {1.0849, 0.5, 1.08}, {1.2351, 0.5, 1.24}, {-0.0126, -0.013, 0.5}, {0.0004, 0.0, 0.5}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(clampOffset(c.in), c.offset) << c.in;
    EXPECT_DOUBLE_EQ(clampGain(c.in), c.gain) << c.in;
  }
}

TEST(FitCompute, FitGazeWorkedExample) {
  Measurements m;
  setGazeExample(m);
  Values v;
  // These fields belong to the per-eye and eyelid fits. Comparing the whole struct afterwards
  // shows that the gaze fit leaves them alone.
  v.eachEye = true;
  v.offsetXLeft = 0.2;
  v.lids = true;
  v.lidOpen[1] = 0.9;
  Values expected = v;
  // The offsets are the center reading. The dots lie 40 degrees apart sideways, 0.889 in gaze
  // units, over a measured 0.42 + 0.4 = 0.82, which gives 1.084 and so 1.08. Up and down each
  // divide 0.333 by 0.33, giving 1.01.
  expected.offsetX = 0.01;
  expected.offsetY = -0.02;
  expected.gainX = 1.08;
  expected.gainUp = 1.01;
  expected.gainDown = 1.01;
  Point failed = Point::Closed;
  ASSERT_TRUE(fitGaze(m, v, failed, nullptr));
  EXPECT_EQ(v, expected);
  EXPECT_EQ(failed, Point::Closed);  // untouched on success
}

// Out-of-range results are clamped, not refused, as long as the eyes moved enough: up moved 0.1,
// which is 4.5 degrees and above the 3.75 needed. The sideways gain uses the distance from left to
// right (1.0 - 0.4), so the clamped center offset does not disturb it.
TEST(FitCompute, FitGazeClampsGainsAndOffsets) {
  Measurements m;
  m[0] = gaze(0.7, 0);
  m[1] = gaze(0.7, 0.1);  // 0.333 / 0.1 = 3.3 -> 2.0
  m[2] = gaze(0.7, -0.9);
  m[3] = gaze(0.4, 0);
  m[4] = gaze(1.0, 0);
  Values v;
  Point failed;
  ASSERT_TRUE(fitGaze(m, v, failed, nullptr));
  EXPECT_DOUBLE_EQ(v.offsetX, 0.5);
  EXPECT_DOUBLE_EQ(v.gainUp, 2.0);
  EXPECT_DOUBLE_EQ(v.gainDown, 0.5);  // 0.333 / 0.9
  EXPECT_DOUBLE_EQ(v.gainX, 1.48);    // 0.889 / 0.6
}

TEST(FitCompute, FitGazeFailsAtFirstPointThatHardlyMoved) {
  struct Case {
    const char* what;
    int index;
    double x, y;
    Point failed;
    double moved, needed;
  } cases[] = {
      {"up moved 0.05", 1, 0.01, 0.03, Point::Up, 2.25, 3.75},
      {"down moved the wrong way", 2, 0.01, 0.0, Point::Down, -0.9, 3.75},
      {"left lost", 3, kNaN, -0.02, Point::Left, kNaN, 5.0},
      {"right just short", 4, 0.11, -0.02, Point::Right, 4.5, 5.0},
  };
  for (const Case& c : cases) {
    Measurements m;
    setGazeExample(m);
    m[c.index] = gaze(c.x, c.y);
    Values v;
    v.gainX = 1.3;
    // The gain of 1.3 differs from what the fit would store, so a partial write before the failing
    // point would show. The "right" case gets past up, down and left before it fails.
    const Values before = v;
    Point failed = Point::Center;
    FailureDetail d;
    EXPECT_FALSE(fitGaze(m, v, failed, &d)) << c.what;
    EXPECT_EQ(failed, c.failed) << c.what;
    EXPECT_EQ(d.eye, -1) << c.what;
    // NaN is not near anything, itself included, so it needs its own check.
    if (std::isnan(c.moved)) {
      EXPECT_TRUE(std::isnan(d.moved)) << c.what;
    } else {
      EXPECT_NEAR(d.moved, c.moved, 1e-9) << c.what;
    }
    EXPECT_NEAR(d.needed, c.needed, 1e-12) << c.what;
    EXPECT_EQ(v, before) << c.what;
  }
}

// Each eye reports the angle it really turns, scaled by `scale` and shifted by `shift`.
void setEyes(Measurements& m, double scale, double shiftLeft, double shiftRight) {
  // Only these three points get per-eye data, which is all the per-eye fit needs.
  const Point points[] = {Point::Center, Point::Left, Point::Right};
  for (Point p : points) {
    Measured& c = m[static_cast<int>(p)];
    c.hasEyes = true;
    c.xLeft = scale * eyeAngle(target(p).right, 0, kIpd) + shiftLeft;
    c.xRight = scale * eyeAngle(target(p).right, 1, kIpd) + shiftRight;
  }
}

TEST(FitCompute, FitEyesGainsAndOffsets) {
  Measurements m;
  setGazeExample(m);
  setEyes(m, 1.0, 0.01, -0.03);
  Values v;
  ASSERT_TRUE(fitEyes(m, kIpd, v, nullptr));
  EXPECT_TRUE(v.eachEye);
  EXPECT_DOUBLE_EQ(v.gainXLeft, 1.0);
  EXPECT_DOUBLE_EQ(v.gainXRight, 1.0);
  EXPECT_DOUBLE_EQ(v.offsetXLeft, 0.01);
  EXPECT_DOUBLE_EQ(v.offsetXRight, -0.03);

  // An eye that reports half its movement gets gain 2; the offset is taken after the gain.
  setEyes(m, 0.5, 0.05, 0.0);
  // The left eye reads 0.5 * 0.02037 + 0.05 at the center. Taking off the true angle divided by
  // the gain, 0.02037 / 2, leaves the shift of 0.05.
  ASSERT_TRUE(fitEyes(m, kIpd, v, nullptr));
  EXPECT_DOUBLE_EQ(v.gainXLeft, 2.0);
  EXPECT_DOUBLE_EQ(v.offsetXLeft, 0.05);
  EXPECT_DOUBLE_EQ(v.offsetXRight, 0.0);
}

TEST(FitCompute, FitEyesWithoutPerEyeDataChangesNothing) {
  Measurements m;
  setGazeExample(m);
  setEyes(m, 1.0, 0, 0);
  // One point without per-eye data is enough to skip the fit. Skipping returns true, because
  // per-eye values are optional and their absence must not fail the whole run.
  m[static_cast<int>(Point::Left)].hasEyes = false;
  Values v;
  v.offsetXLeft = 0.3;
  const Values before = v;
  EXPECT_TRUE(fitEyes(m, kIpd, v, nullptr));
  EXPECT_EQ(v, before);
  EXPECT_FALSE(v.eachEye);
}

// The eyes should sweep 0.88868 * 45 = 39.99 degrees from left to right, so a quarter, 9.998, is
// needed, and a fifth, 7.998, falls short. For eye 1 the left eye has already passed, yet none of
// its results may be stored.
TEST(FitCompute, FitEyesFailureKeepsEveryValue) {
  struct Case {
    int eye;
  } cases[] = {{0}, {1}};
  for (const Case& c : cases) {
    Measurements m;
    setGazeExample(m);
    setEyes(m, 1.0, 0, 0);
    // This eye moves only a fifth of what it should; the other eye is fine.
    for (Point p : {Point::Center, Point::Left, Point::Right}) {
      Measured& x = m[static_cast<int>(p)];
      (c.eye == 0 ? x.xLeft : x.xRight) *= 0.2;
    }
    Values v;
    v.gainXLeft = 1.2;
    v.offsetXRight = -0.1;
    const Values before = v;
    FailureDetail d;
    EXPECT_FALSE(fitEyes(m, kIpd, v, &d));
    EXPECT_EQ(v, before) << "eye " << c.eye;
    EXPECT_EQ(d.eye, c.eye);
    EXPECT_NEAR(d.moved, 0.2 * 0.8886794137838919 * 45, 1e-9);
    EXPECT_NEAR(d.needed, 9.997643405068784, 1e-9);
  }
}

void setLidExample(Measurements& m) {
  setGazeExample(m);
  // Rows follow the points below, columns are left and right eye. 0.8004, 0.8516 and 0.0996 have a
  // fourth decimal so that rounding to three is visible.
  const double open[4][2] = {{0.8004, 0.7}, {0.9, 0.8516}, {0.5, 0.45}, {0.0996, 0.12}};
  const Point points[] = {Point::Center, Point::Up, Point::Down, Point::Closed};
  for (int i = 0; i < 4; ++i) {
    Measured& x = m[static_cast<int>(points[i])];
    x.hasOpenness = true;
    x.opennessLeft = open[i][0];
    x.opennessRight = open[i][1];
  }
}

TEST(FitCompute, FitLidsStoresRoundedReadings) {
  Measurements m;
  setLidExample(m);
  Values v;
  ASSERT_TRUE(fitLids(m, v, nullptr));
  EXPECT_TRUE(v.lids);
  EXPECT_DOUBLE_EQ(v.lidClosed[0], 0.1);
  EXPECT_DOUBLE_EQ(v.lidClosed[1], 0.12);
  EXPECT_DOUBLE_EQ(v.lidUp[0], 0.9);
  EXPECT_DOUBLE_EQ(v.lidUp[1], 0.852);
  EXPECT_DOUBLE_EQ(v.lidOpen[0], 0.8);
  EXPECT_DOUBLE_EQ(v.lidOpen[1], 0.7);
  EXPECT_DOUBLE_EQ(v.lidDown[0], 0.5);
  EXPECT_DOUBLE_EQ(v.lidDown[1], 0.45);
  EXPECT_DOUBLE_EQ(v.gainX, 1.0);  // nothing else touched
}

// An open reading must stand clearly above the closed one of the same eye: 0.17 against 0.12 is
// too close, and so is 0.15 against 0.0996. The detail carries the readings unrounded, and NaN
// where the capture had no openness.
TEST(FitCompute, FitLidsFailures) {
  struct Case {
    const char* what;
    Point point;
    bool dropOpenness;
    int eye;
    double reading;  // set for that eye; NaN keeps the example's
    int failEye;
    double lidOpen;
    double lidClosed;
  } cases[] = {
      {"right eye down barely open", Point::Down, false, 1, 0.12 + 0.05, 1, 0.17, 0.12},
      {"left eye center barely open", Point::Center, false, 0, 0.15, 0, 0.15, 0.0996},
      {"up without openness", Point::Up, true, 0, kNaN, 0, kNaN, 0.0996},
      {"down without openness", Point::Down, true, 0, kNaN, 0, kNaN, 0.0996},
      {"right eye up NaN", Point::Up, false, 1, kNaN, 1, kNaN, 0.12},
  };
  for (const Case& c : cases) {
    Measurements m;
  setLidExample(m);
    Measured& x = m[static_cast<int>(c.point)];
    // The old readings remain in the capture, so the NaN expected in the detail shows that the
    // flag is honoured.
    if (c.dropOpenness) x.hasOpenness = false;
    if (!c.dropOpenness) (c.eye == 0 ? x.opennessLeft : x.opennessRight) = c.reading;
    Values v;
    const Values before = v;
    FailureDetail d;
    EXPECT_FALSE(fitLids(m, v, &d)) << c.what;
    EXPECT_EQ(v, before) << c.what;
    EXPECT_EQ(d.eye, c.failEye) << c.what;
    EXPECT_EQ(d.lidPoint, c.point) << c.what;
    if (std::isnan(c.lidOpen)) {
      EXPECT_TRUE(std::isnan(d.lidOpen)) << c.what;
    } else {
      EXPECT_DOUBLE_EQ(d.lidOpen, c.lidOpen) << c.what;
    }
    EXPECT_DOUBLE_EQ(d.lidClosed, c.lidClosed) << c.what;
  }
}

TEST(FitCompute, FitCenter) {
  Measured center = gaze(0.7, -0.0123);
  center.hasEyes = true;
  center.xLeft = 0.05;
  center.xRight = -0.05;

  Values plain;
  plain.gainX = 1.4;
  plain.lids = true;
  plain.lidDown[0] = 0.4;
  Values expected = plain;
  expected.offsetX = 0.5;
  expected.offsetY = -0.012;
  // Without eachEye the per-eye readings are ignored, although this capture has them; only the two
  // combined offsets change.
  EXPECT_EQ(fitCenter(center, plain, kIpd), expected);

  Values perEye = plain;
  perEye.eachEye = true;
  perEye.gainXLeft = 2.0;
  perEye.gainXRight = 1.0;
  expected = perEye;
  expected.offsetX = 0.5;
  expected.offsetY = -0.012;
  expected.offsetXLeft = round3(0.05 - 0.0203700946 / 2.0);   // 0.040
  expected.offsetXRight = round3(-0.05 + 0.0203700946 / 1.0);  // -0.030
  EXPECT_EQ(fitCenter(center, perEye, kIpd), expected);
  EXPECT_DOUBLE_EQ(expected.offsetXLeft, 0.04);
  EXPECT_DOUBLE_EQ(expected.offsetXRight, -0.03);

  center.hasEyes = false;
  Values noEyes = perEye;
  // With no per-eye data at the center, the stored per-eye offsets stay as they were while the
  // combined ones are still updated.
  noEyes.offsetX = 0.5;
  noEyes.offsetY = -0.012;
  EXPECT_EQ(fitCenter(center, perEye, kIpd), noEyes);
}

}  // namespace
}  // namespace gaze_fit
