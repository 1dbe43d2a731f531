// The fit session driven turn by turn against a scripted sender that answers capture requests
// in status.json, checking the actions the loop would carry out.
#include "fit/fit_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fit/fit_compute.h"
#include "settings/status_file.h"

namespace gaze_fit {
namespace {

// The same distance goes into the scripted per-eye angles and into Session::start; if they
// differed, the expected gains and offsets would no longer come out.
constexpr double kIpd = 0.064;

// One answer of the sender to a capture request.
struct Answer {
  bool hasGaze = true;
  double x = 0, y = 0, spread = 0.01;
  bool hasEyes = false;
  double xLeft = 0, xRight = 0;
  bool hasOpenness = true;
  double openLeft = 0.8, openRight = 0.8;
  // These counts pass the quality check, since 90 received need 45, so an answer is usable unless
  // a test spoils it.
  int samples = 80, received = 90;
  double rate = 90;
};

// Sets gaze and eyelids and leaves the rest at the defaults: a steady spread, enough samples and
// no per-eye data.
Answer at(double x, double y, double openLeft, double openRight) {
  Answer a;
  a.x = x;
  a.y = y;
  a.openLeft = openLeft;
  a.openRight = openRight;
  return a;
}

// Per-eye sideways values as each eye really turns toward the dot, shifted by `shift`.
Answer withEyes(Answer a, Point p, double shift) {
  a.hasEyes = true;
  a.xLeft = eyeAngle(target(p).right, 0, kIpd) + shift;
  a.xRight = eyeAngle(target(p).right, 1, kIpd) + shift;
  return a;
}

// A complete set of good answers, by target name.
std::map<std::string, Answer> goodAnswers() {
  // The gaze values match the worked example in the compute tests, so a full fit gives gains of
  // 1.08 and 1.01. Per-eye data is present just at center, left and right, the points that fit
  // reads. The closed readings are well under 70 % of the center's 0.8 and 0.7.
  return {
      {"center", withEyes(at(0.01, -0.02, 0.8, 0.7), Point::Center, 0.01)},
      {"up", at(0.01, 0.31, 0.9, 0.85)},
      {"down", at(0.01, -0.35, 0.5, 0.45)},
      {"left", withEyes(at(-0.4, -0.02, 0.8, 0.7), Point::Left, 0.01)},
      {"right", withEyes(at(0.42, -0.02, 0.8, 0.7), Point::Right, 0.01)},
      {"closed", at(0, 0, 0.1, 0.12)},
  };
}

// A capture the session asked for, with the id it was given and the time it was written.
struct Request {
  std::string target;
  double seconds;
  double skip;
  std::int64_t id;
  double time;
};

// Plays the resident loop and the sender: ticks at 100 per second, writes capture requests
// (ids from 1), and answers each one a little after its capture time has passed.
struct FitRun {
  Session session;
  EyeStatus status;
  // Time is derived from this whole number instead of being summed up, so no rounding error builds
  // up and equal turns give exactly equal times.
  long turn = 0;
  bool dashboardOpen = false;
  bool requestWriteFails = false;
  double answerDelay = 0.25;
  std::map<std::string, std::deque<Answer>> script;  // the last answer of a target repeats
  std::vector<Request> requests;
  std::vector<Values> writes;
  std::vector<std::string> messages;
  std::vector<std::pair<double, Actions>> shown;  // turns with the target up
  // The request still waiting for its answer. A test can reset it to make the sender fall silent.
  std::optional<Request> pending;
  // Starts at 1 because the session holds id 0 while no request has been sent.
  std::int64_t nextId = 1;

  // A session fails on its first tick if the status does not say the sender is running.
  FitRun() { status.parsed = status.running = true; }

  double now() const { return turn * 0.01; }

  // Refills the script for every target, so a test must put its own answers in after this call.
  // The status, the recorded requests and the clock carry over from an earlier run.
  void start(Mode mode, const Values& values = Values{}) {
    session.start(mode, values, now(), kIpd);
    for (auto& [name, answer] : goodAnswers()) script[name] = {answer};
  }

  // Takes the next scripted answer and keeps the last one for repeats. The target must have an
  // entry, which start() provides, since front() on an empty deque is undefined. Missing gaze or
  // openness is written as zeros, so the session has to go by the flags.
  void answer(const Request& r) {
    std::deque<Answer>& queue = script[r.target];
    const Answer a = queue.front();
    if (queue.size() > 1) queue.pop_front();
    status.hasCapture = true;
    status.captureId = r.id;
    status.captureTarget = r.target;
    status.captureDone = true;
    status.captureHasGaze = a.hasGaze;
    status.captureX = a.hasGaze ? a.x : 0;
    status.captureY = a.hasGaze ? a.y : 0;
    status.captureSpread = a.hasGaze ? a.spread : 0;
    status.captureHasEyes = a.hasEyes;
    status.captureXLeft = a.xLeft;
    status.captureXRight = a.xRight;
    status.captureHasOpenness = a.hasOpenness;
    status.captureOpenness = a.hasOpenness ? Pair{a.openLeft, a.openRight} : Pair{0, 0};
    status.captureSamples = a.samples;
    status.captureReceived = a.received;
    status.captureRate = a.rate;
  }

  // One turn of the loop: advance the clock, tick the session, then carry out its actions. The
  // answer is placed in the status after the tick, so the session first sees it one turn, 0.01 s,
  // later.
  Actions step() {
    ++turn;
    const double t = now();
    Actions a = session.tick(t, dashboardOpen, status);
    if (!a.message.empty()) messages.push_back(a.message);
    if (a.requestCapture) {
      // A failed write is reported in place of captureSent, and no id is used up.
      if (requestWriteFails) {
        session.writeFailed();
      } else {
        Request r{a.captureTarget, a.captureSeconds, a.captureSkip, nextId++, t};
        requests.push_back(r);
        session.captureSent(r.id, t);
        pending = r;
      }
    }
    if (a.writeValues) writes.push_back(a.values);
    if (a.showTarget) shown.emplace_back(t, a);
    if (pending && t >= pending->time + pending->seconds + answerDelay) {
      answer(*pending);
      pending.reset();
    }
    return a;
  }

  // Runs until the session is no longer active or the limit of turns is reached.
  void finish(long maxTurns = 20000) {
    // 20000 turns are 200 s, well beyond the 60 s dashboard wait and a full run, so the limit only
    // stops a session that hangs.
    for (long i = 0; i < maxTurns && session.active(); ++i) step();
  }

  // Runs until the session asks for a capture of `name` (or stops).
  void untilRequest(const std::string& name) {
    for (long i = 0; i < 20000 && session.active(); ++i) {
      step();
      // Only a request made in this very turn counts, so calling this again for the same name runs
      // on to the retry. Comparing doubles exactly works because both come from the same turn
      // number.
      if (!requests.empty() && requests.back().target == name && requests.back().time == now()) return;
    }
  }
};

// The starting values differ from the results (offsetY 0.2, gainX 1.3, gainXLeft 1.7), which shows
// that a full fit works from the raw captures and replaces the old values instead of building on
// them.
TEST(FitSession, FullFitRequestsEveryPointAndWritesOnce) {
  Values start;
  start.gainX = 1.3;
  start.offsetY = 0.2;
  start.eachEye = true;
  start.gainXLeft = 1.7;
  FitRun run;
  run.start(Mode::Full, start);
  run.finish();

  const View v = run.session.view();
  EXPECT_EQ(v.phase, Phase::Done);
  EXPECT_EQ(v.failure, Failure::None);
  EXPECT_EQ(v.pointCount, 6);

  const char* names[] = {"center", "up", "down", "left", "right", "closed"};
  ASSERT_EQ(run.requests.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const Request& r = run.requests[i];
    EXPECT_EQ(r.target, names[i]);
    EXPECT_EQ(r.id, i + 1);
    EXPECT_DOUBLE_EQ(r.seconds, i == 5 ? 3.0 : 2.0);
    EXPECT_DOUBLE_EQ(r.skip, i == 5 ? 0.5 : 0.3);
  }
  // The first lead-in takes 0.5 s from the turn the dashboard was seen closed.
  EXPECT_NEAR(run.requests[0].time, 0.01 + 0.5, 1e-9);
  // The eyes-closed lead-in is 3 s long.
  EXPECT_NEAR(run.requests[5].time - (run.requests[4].time + 2.0 + 0.25), 3.0, 0.011);

  Values expected = start;
  // The gaze values follow from the scripted captures, for example 0.889 / 0.82 = 1.08. The
  // per-eye gains are 1.0 because those answers turn by the true angle, and the offsets are the
  // 0.01 they were shifted by.
  expected.offsetX = 0.01;
  expected.offsetY = -0.02;
  expected.gainX = 1.08;
  expected.gainUp = 1.01;
  expected.gainDown = 1.01;
  expected.eachEye = true;
  expected.gainXLeft = 1.0;
  expected.gainXRight = 1.0;
  expected.offsetXLeft = 0.01;
  expected.offsetXRight = 0.01;
  expected.lids = true;
  expected.lidClosed[0] = 0.1;
  expected.lidClosed[1] = 0.12;
  expected.lidUp[0] = 0.9;
  expected.lidUp[1] = 0.85;
  expected.lidOpen[0] = 0.8;
  expected.lidOpen[1] = 0.7;
  expected.lidDown[0] = 0.5;
  expected.lidDown[1] = 0.45;
  ASSERT_EQ(run.writes.size(), 1u);
  EXPECT_EQ(run.writes[0], expected);
  EXPECT_EQ(v.values, expected);

  // One message per capture, as every point succeeds on its first try. Spreads are shown in
  // degrees: 0.01 * 45 = 0.45 prints as 0.5, and the limit 0.06 * 45 is 2.7.
  ASSERT_EQ(run.messages.size(), 6u);
  EXPECT_EQ(run.messages[1], "up try 1: 80 of 90 samples usable at 90 Hz (needs 45), spread 0.5° (max 2.7°) -> ok");
  // The limits for closed eyes are 70 % of the center openness: 0.7 * 0.8 = 0.560 and 0.7 * 0.7 =
  // 0.490.
  EXPECT_EQ(run.messages[5],
            "closed try 1: 80 of 90 samples usable at 90 Hz (needs 45), openness L 0.100 R 0.120 "
            "(below 0.560 / 0.490) -> ok");

  // The results come 1.5 s after the eyes-closed answer, with the "open" target until then.
  const Actions& last = run.shown.back().second;
  EXPECT_EQ(last.style, TargetStyle::Open);
  EXPECT_EQ(last.ring, 0);
  EXPECT_EQ(last.countdown, 0);

  // Nothing more happens once done.
  const Actions after = run.step();
  EXPECT_FALSE(after.showTarget || after.writeValues || after.requestCapture);
}

TEST(FitSession, RecenterChangesOnlyTheOffsets) {
  Values start;
  start.gainX = 1.3;
  start.eachEye = true;
  start.gainXLeft = 2.0;
  start.gainXRight = 1.0;
  start.lids = true;
  start.lidOpen[0] = 0.77;
  FitRun run;
  run.start(Mode::Recenter, start);
  Answer center = at(0.7, -0.0123, 0.8, 0.8);
  center.hasEyes = true;
  center.xLeft = 0.05;
  center.xRight = -0.05;
  run.script["center"] = {center};
  run.finish();

  EXPECT_EQ(run.session.view().phase, Phase::Done);
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].target, "center");
  Values expected = start;
  expected.offsetX = 0.5;
  expected.offsetY = -0.012;
  expected.offsetXLeft = 0.04;
  expected.offsetXRight = -0.03;
  ASSERT_EQ(run.writes.size(), 1u);
  EXPECT_EQ(run.writes[0], expected);
  EXPECT_EQ(run.session.view().pointCount, 1);
}

TEST(FitSession, AnswerWithoutGazeAverageIsUnusable) {
  // An answer that carries samples and eyelids but no gaze average must not be read as a
  // perfect look at (0, 0): the re-center would then store zero offsets.
  FitRun run;
  run.start(Mode::Recenter);
  Answer noGaze = at(0, 0, 0.8, 0.8);
  noGaze.hasGaze = false;
  run.script["center"] = {noGaze};
  run.finish();
  const View v = run.session.view();
  EXPECT_EQ(v.phase, Phase::Failed);
  EXPECT_EQ(v.failure, Failure::Unsteady);
  EXPECT_TRUE(run.writes.empty());
  // An unusable capture is tried three times before the session gives up, with one message for
  // each try.
  ASSERT_EQ(run.messages.size(), 3u);
  EXPECT_EQ(run.messages[0], "center try 1: 80 of 90 samples usable at 90 Hz (needs 45), no gaze average -> again");
  // NaN stands for the missing average, in place of the zeros in the status, and so the capture
  // cannot pass as usable.
  EXPECT_TRUE(std::isnan(v.detail.measured.x));
  EXPECT_TRUE(std::isnan(v.detail.measured.spread));
}

// For a gaze point the ring runs down over lead-in and capture together, 0.5 + 2.0 = 2.5 s. After
// 0.25 s it is at 1 - 0.25 / 2.5 = 0.9, and the capture starts at 2.0 / 2.5 = 0.8.
TEST(FitSession, LeadInAndCaptureRingAndCountdown) {
  FitRun run;
  run.start(Mode::Full);
  Session& s = run.session;
  EyeStatus st = run.status;
  // Seen closed at 10.0: the lead-in of the center starts.
  Actions a = s.tick(10.0, false, st);
  EXPECT_EQ(s.phase, Phase::LeadIn);
  EXPECT_TRUE(a.showTarget);
  EXPECT_DOUBLE_EQ(a.ring, 1.0);
  EXPECT_EQ(a.countdown, 0);
  EXPECT_TRUE(a.targetSettled);  // no glide from center to center
  a = s.tick(10.25, false, st);
  EXPECT_DOUBLE_EQ(a.ring, 0.9);
  EXPECT_FALSE(a.requestCapture);
  a = s.tick(10.5, false, st);
  EXPECT_TRUE(a.requestCapture);
  EXPECT_STREQ(a.captureTarget, "center");
  EXPECT_EQ(a.countdown, 2);
  EXPECT_DOUBLE_EQ(a.ring, 0.8);
  // The capture clock starts here, not at the request: at 10.6 the ring still stands at 0.8. At
  // 12.6 it is empty, and ring and countdown then hold at 0 and 1 while the answer is awaited.
  s.captureSent(7, 10.6);

  struct Case {
    double t;
    int countdown;
    double ring;
  } cases[] = {{10.6, 2, 0.8}, {11.59, 2, 0.404}, {11.6, 1, 0.4}, {12.1, 1, 0.2}, {12.6, 1, 0.0}, {18.0, 1, 0.0}};
  for (const Case& c : cases) {
    a = s.tick(c.t, false, st);
    EXPECT_EQ(s.phase, Phase::Capturing) << c.t;
    EXPECT_EQ(a.countdown, c.countdown) << c.t;
    EXPECT_NEAR(a.ring, c.ring, 1e-9) << c.t;
    EXPECT_EQ(a.style, TargetStyle::Dot);
    EXPECT_TRUE(a.targetSettled);
  }
}

TEST(FitSession, DotGlidesToTheNextPoint) {
  FitRun run;
  run.start(Mode::Full);
  run.untilRequest("center");
  while (run.session.phase != Phase::LeadIn) run.step();
  // The lead-in of the up point, 15 degrees above the center, starts at this time.
  const double t0 = run.session.phaseTime;
  struct Case {
    double dt;
    double up;
    bool settled;
  } cases[] = {{0, 0, false}, {0.175, 7.5, false}, {0.0875, 15 * (3 - 0.5) * 0.0625, false}, {0.35, 15, true}, {0.4, 15, true}};
  for (const Case& c : cases) {
    // Each case ticks a copy, so the cases do not affect each other and their times need not rise.
    Session copy = run.session;
    const Actions a = copy.tick(t0 + c.dt, false, run.status);
    EXPECT_NEAR(a.targetUp, c.up, 1e-9) << c.dt;
    EXPECT_DOUBLE_EQ(a.targetRight, 0) << c.dt;
    EXPECT_EQ(a.targetSettled, c.settled) << c.dt;
  }
}

TEST(FitSession, EyesClosedCountdownAndKeepClosed) {
  FitRun run;
  run.start(Mode::Full);
  run.untilRequest("right");
  while (run.session.phase != Phase::LeadIn) run.step();
  ASSERT_EQ(run.session.view().point, Point::Closed);
  const double t0 = run.session.phaseTime;
  struct Case {
    double dt;
    int countdown;
    double ring;
  } cases[] = {{0, 3, 1.0}, {0.99, 3, 0.67}, {1.0, 2, 2.0 / 3}, {1.5, 2, 0.5}, {2.0, 1, 1.0 / 3}, {2.99, 1, 0.01 / 3}};
  for (const Case& c : cases) {
    Session copy = run.session;
    const Actions a = copy.tick(t0 + c.dt, false, run.status);
    EXPECT_EQ(a.style, TargetStyle::Close) << c.dt;
    EXPECT_EQ(a.countdown, c.countdown) << c.dt;
    EXPECT_NEAR(a.ring, c.ring, 1e-9) << c.dt;
    EXPECT_FALSE(a.requestCapture) << c.dt;
  }
  Session copy = run.session;
  Actions a = copy.tick(t0 + 3.0, false, run.status);
  EXPECT_TRUE(a.requestCapture);
  EXPECT_EQ(a.style, TargetStyle::Keep);
  EXPECT_EQ(a.countdown, 0);
  // The ring fills up again for the capture, which lasts 3 s, so 1.5 s after sending it is at
  // half.
  EXPECT_DOUBLE_EQ(a.ring, 1.0);
  copy.captureSent(99, t0 + 3.0);
  a = copy.tick(t0 + 4.5, false, run.status);
  EXPECT_EQ(a.style, TargetStyle::Keep);
  EXPECT_NEAR(a.ring, 0.5, 1e-9);
}

// The wait lasts 60 s from the start. Closing the dashboard at 59.9 s still begins the lead-in;
// having it open at 60.0 s fails.
TEST(FitSession, DashboardWait) {
  struct Case {
    double closesAt;
    Phase phase;
    Failure failure;
  } cases[] = {{59.9, Phase::LeadIn, Failure::None}, {60.0, Phase::Failed, Failure::DashboardTimeout}};
  for (const Case& c : cases) {
    Session s;
    EyeStatus st;
    st.running = true;
    s.start(Mode::Full, Values{}, 0.0, kIpd);
    for (double t = 0; t < c.closesAt - 0.05; t += 1.0) EXPECT_FALSE(s.tick(t, true, st).showTarget);
    EXPECT_EQ(s.phase, Phase::WaitingForDashboard);
    s.tick(c.closesAt, c.phase == Phase::Failed, st);
    // A tick with the dashboard closed must not revive a session that has already timed out.
    s.tick(c.closesAt, false, st);
    EXPECT_EQ(s.phase, c.phase) << c.closesAt;
    EXPECT_EQ(s.failure, c.failure) << c.closesAt;
  }
}

// The sender is checked before the dashboard. Otherwise the user would sit through the dashboard
// wait before learning that nothing is running.
TEST(FitSession, NotRunningFailsEvenWithTheDashboardOpen) {
  Session s;
  EyeStatus st;  // not running
  s.start(Mode::Full, Values{}, 5.0, kIpd);
  EXPECT_TRUE(s.active());
  EXPECT_FALSE(s.tick(5.0, true, st).showTarget);
  EXPECT_EQ(s.view().phase, Phase::Failed);
  EXPECT_EQ(s.view().failure, Failure::NotRunning);
  EXPECT_FALSE(s.active());
}

TEST(FitSession, SenderGoneDuringCapture) {
  FitRun run;
  run.start(Mode::Full);
  run.untilRequest("up");
  // The session fails on the very next turn instead of waiting for the answer to time out, and it
  // keeps the point it had reached.
  run.status.running = false;
  const Actions a = run.step();
  EXPECT_FALSE(a.showTarget);
  EXPECT_EQ(run.session.view().failure, Failure::NotRunning);
  EXPECT_EQ(run.session.view().point, Point::Up);
}

TEST(FitSession, DashboardOpenedDuringEyesClosedCountdown) {
  FitRun run;
  run.start(Mode::Full);
  run.untilRequest("right");
  while (run.session.phase != Phase::LeadIn) run.step();
  run.step();
  // An open dashboard is waited for only before the first lead-in. Once the run is under way,
  // opening it cancels the run and nothing is written.
  run.dashboardOpen = true;
  const Actions a = run.step();
  EXPECT_FALSE(a.showTarget);
  const View v = run.session.view();
  EXPECT_EQ(v.phase, Phase::Failed);
  EXPECT_EQ(v.failure, Failure::Cancelled);
  EXPECT_EQ(v.point, Point::Closed);
  EXPECT_TRUE(run.writes.empty());
}

TEST(FitSession, NoAnswerCountsFromTheWrittenRequestAndIgnoresOldAnswers) {
  FitRun run;
  run.start(Mode::Full);
  run.untilRequest("up");
  // The status still holds the answer to the center capture (id 1); the up request is id 2.
  ASSERT_EQ(run.status.captureId, 1);
  run.pending.reset();  // the sender never answers
  const double sent = run.requests.back().time;
  Session& s = run.session;
  // The limit is 8 s from the written request. The finished center answer in the status has id 1,
  // not 2, so it does not count as the answer.
  EXPECT_EQ(s.tick(sent + 7.99, false, run.status).countdown, 1);
  EXPECT_EQ(s.phase, Phase::Capturing);
  s.tick(sent + 8.0, false, run.status);
  EXPECT_EQ(s.view().failure, Failure::NoAnswer);
  EXPECT_EQ(s.view().point, Point::Up);
}

// captureSent is never called here. The 8 s limit counts from that call, so even at 100 s the
// session goes on waiting with the target shown.
TEST(FitSession, NoTimeLimitBeforeTheRequestIsWritten) {
  Session s;
  EyeStatus st;
  st.running = true;
  s.start(Mode::Recenter, Values{}, 0, kIpd);
  s.tick(0, false, st);
  ASSERT_TRUE(s.tick(0.5, false, st).requestCapture);
  // An answer with id 0 must not be taken for this request either.
  st.hasCapture = st.captureDone = st.captureHasGaze = true;
  st.captureSamples = 80;
  const Actions a = s.tick(100.0, false, st);
  EXPECT_TRUE(a.showTarget);
  EXPECT_TRUE(a.message.empty());
  EXPECT_EQ(s.phase, Phase::Capturing);
}

TEST(FitSession, ThreeUnsteadyTriesAtUp) {
  FitRun run;
  run.start(Mode::Full);
  Answer shaky = at(0.01, 0.31, 0.9, 0.85);
  // 0.08 * 45 is 3.6 degrees, above the limit of 2.7.
  shaky.spread = 0.08;
  Answer last = shaky;
  // The last try also lacks samples, 21 where 50 received need 30. This tells it apart, so the
  // view can be seen to report the last try and not the first.
  last.samples = 21;
  last.received = 50;
  run.script["up"] = {shaky, shaky, last};
  run.finish();

  const View v = run.session.view();
  EXPECT_EQ(v.phase, Phase::Failed);
  EXPECT_EQ(v.failure, Failure::Unsteady);
  EXPECT_EQ(v.point, Point::Up);
  EXPECT_EQ(v.attempt, 3);
  EXPECT_EQ(v.detail.tries, 3);
  EXPECT_EQ(v.detail.measured.samples, 21);
  EXPECT_DOUBLE_EQ(v.detail.measured.spread, 0.08);
  ASSERT_EQ(run.messages.size(), 4u);
  EXPECT_EQ(run.messages[1], "up try 1: 80 of 90 samples usable at 90 Hz (needs 45), spread 3.6° (max 2.7°) -> again");
  EXPECT_EQ(run.messages[2], "up try 2: 80 of 90 samples usable at 90 Hz (needs 45), spread 3.6° (max 2.7°) -> again");
  EXPECT_EQ(run.messages[3], "up try 3: 21 of 50 samples usable at 90 Hz (needs 30), spread 3.6° (max 2.7°) -> failed");
  std::vector<std::string> targets;
  for (const Request& r : run.requests) targets.push_back(r.target);
  // A retry repeats the failed point alone and does not go back to the center.
  EXPECT_EQ(targets, (std::vector<std::string>{"center", "up", "up", "up"}));
  EXPECT_TRUE(run.writes.empty());
}

TEST(FitSession, RetryKeepsTheDotStillAndSecondTryCanSucceed) {
  FitRun run;
  run.start(Mode::Full);
  Answer shaky = at(0.01, 0.31, 0.9, 0.85);
  shaky.spread = 0.08;
  run.script["up"] = {shaky, at(0.01, 0.31, 0.9, 0.85)};
  run.untilRequest("up");
  // The second call runs on to the retry's request, because the first one was made in an earlier
  // turn.
  run.untilRequest("up");
  // The retry's lead-in started from the up dot itself: no glide.
  bool anyGlide = false;
  for (auto& [t, a] : run.shown)
    if (t > run.requests[1].time && !a.targetSettled) anyGlide = true;
  EXPECT_FALSE(anyGlide);
  EXPECT_EQ(run.session.view().attempt, 2);
  run.finish();
  EXPECT_EQ(run.session.view().phase, Phase::Done);
  EXPECT_EQ(run.writes.size(), 1u);
}

TEST(FitSession, GazePointWithoutEyelidsIsUnusable) {
  FitRun run;
  run.start(Mode::Full);
  Answer noLids = at(0.01, -0.35, 0.5, 0.45);
  // Gaze and spread are good, but the eyelid fit needs the openness at down, so the full fit
  // treats the capture as unusable at once.
  noLids.hasOpenness = false;
  run.script["down"] = {noLids};
  run.finish();
  EXPECT_EQ(run.session.view().failure, Failure::Unsteady);
  EXPECT_EQ(run.session.view().point, Point::Down);
}

TEST(FitSession, EyesNotClosed) {
  FitRun run;
  run.start(Mode::Full);
  run.script["closed"] = {at(0, 0, 0.6, 0.38)};  // the left eye stays above 0.7 x 0.8
  run.finish();
  const View v = run.session.view();
  EXPECT_EQ(v.failure, Failure::NotClosed);
  EXPECT_EQ(v.point, Point::Closed);
  EXPECT_EQ(v.detail.tries, 3);
  // The limits are reported with the failure, one per eye. The right eye's 0.38 is below its 0.49,
  // so the left eye alone fails the step.
  EXPECT_DOUBLE_EQ(v.detail.closedBelow[0], 0.7 * 0.8);
  EXPECT_DOUBLE_EQ(v.detail.closedBelow[1], 0.7 * 0.7);
  EXPECT_DOUBLE_EQ(v.detail.measured.opennessLeft, 0.6);
  // Five gaze points with one request each, then three tries with the eyes closed.
  EXPECT_EQ(run.requests.size(), 8u);
  EXPECT_TRUE(run.writes.empty());
}

// Gaze and per-eye fits run once the right dot is captured. In the first case the gaze moved 0.06,
// or 2.7 degrees, where 5 are needed.
TEST(FitSession, NoMovementStopsBeforeTheEyesClosedStep) {
  struct Case {
    const char* what;
    const char* target;
    Answer answer;
    Point point;
    int eye;
  } cases[] = {
      {"gaze did not go left", "left", withEyes(at(-0.05, -0.02, 0.8, 0.7), Point::Left, 0.01), Point::Left, -1},
      {"right eye stuck", "right",
       [] {
         // The combined gaze is good, so only the per-eye fit can fail. The right eye moved 0.05 *
         // 45 = 2.25 degrees from left to right, where about 10 are needed.
         Answer a = withEyes(at(0.42, -0.02, 0.8, 0.7), Point::Right, 0.01);
         a.xRight = eyeAngle(-20, 1, kIpd) + 0.01 + 0.05;  // barely moved from the left dot
         return a;
       }(),
       Point::Right, 1},
  };
  for (const Case& c : cases) {
    FitRun run;
    run.start(Mode::Full);
    run.script[c.target] = {c.answer};
    run.finish();
    const View v = run.session.view();
    EXPECT_EQ(v.failure, Failure::NoMovement) << c.what;
    EXPECT_EQ(v.point, c.point) << c.what;
    EXPECT_EQ(v.pointIndex, static_cast<int>(c.point)) << c.what;
    EXPECT_EQ(v.detail.eye, c.eye) << c.what;
    EXPECT_TRUE(std::isfinite(v.detail.moved)) << c.what;
    EXPECT_EQ(run.requests.size(), 5u) << c.what;  // never asked to close the eyes
    EXPECT_TRUE(run.writes.empty()) << c.what;
  }
}

TEST(FitSession, LidRangeFailsAfterReopening) {
  FitRun run;
  run.start(Mode::Full);
  // Down readings that sit just above the closed ones: the eyes-closed step passes, the
  // eyelid fit does not.
  run.script["down"] = {at(0.01, -0.35, 0.15, 0.45)};
  run.finish();
  const View v = run.session.view();
  // The closed reading of 0.1 is far below the 0.56 limit, which is taken from the center. The
  // down reading of 0.15 is too close to it, and this comes out only when the eyelids are fitted.
  EXPECT_EQ(v.failure, Failure::LidRange);
  EXPECT_EQ(v.point, Point::Closed);
  EXPECT_EQ(v.detail.eye, 0);
  EXPECT_EQ(v.detail.lidPoint, Point::Down);
  EXPECT_DOUBLE_EQ(v.detail.lidOpen, 0.15);
  EXPECT_DOUBLE_EQ(v.detail.lidClosed, 0.1);
  EXPECT_EQ(run.requests.size(), 6u);
  EXPECT_TRUE(run.writes.empty());
  // It failed 1.5 s after the eyes-closed answer arrived.
  const double answered = run.requests.back().time + 3.0 + 0.25;
  // The extra 0.01 is the turn after which the session first sees the answer.
  EXPECT_NEAR(run.now() - answered, 1.5 + 0.01, 0.011);
}

TEST(FitSession, WriteFailures) {
  // The capture request could not be written.
  FitRun run;
  run.start(Mode::Full);
  run.requestWriteFails = true;
  run.finish();
  EXPECT_EQ(run.session.view().failure, Failure::WriteFailed);
  EXPECT_EQ(run.session.view().point, Point::Center);

  // The results could not be written after the fit was done.
  FitRun done;
  done.start(Mode::Recenter);
  done.finish();
  ASSERT_EQ(done.session.view().phase, Phase::Done);
  // The caller writes the results after the session has already reported Done, so a failed write
  // must still be able to turn Done into Failed.
  done.session.writeFailed();
  EXPECT_EQ(done.session.view().phase, Phase::Failed);
  EXPECT_EQ(done.session.view().failure, Failure::WriteFailed);

  // Once failed, a late write failure changes nothing.
  done.session.writeFailed();
  done.session.cancel();
  EXPECT_EQ(done.session.view().failure, Failure::WriteFailed);
}

TEST(FitSession, StopAndIdle) {
  Session s;
  const View idle = s.view();
  EXPECT_EQ(idle.phase, Phase::Idle);
  EXPECT_EQ(idle.mode, Mode::Full);
  EXPECT_EQ(idle.pointCount, 6);  // the session's view counts the points of its mode
  EXPECT_EQ(View{}.pointCount, 1);
  EXPECT_EQ(View{}.attempt, 1);
  // Neither call may turn an idle session into a failed one.
  s.cancel();
  s.writeFailed();
  EXPECT_EQ(s.view().phase, Phase::Idle);

  FitRun run;
  run.start(Mode::Full);
  run.untilRequest("down");
  run.session.cancel();
  EXPECT_EQ(run.session.view().failure, Failure::Cancelled);
  EXPECT_EQ(run.session.view().point, Point::Down);
  EXPECT_FALSE(run.step().showTarget);

  // A new start resets everything.
  run.start(Mode::Recenter);
  const View v = run.session.view();
  EXPECT_EQ(v.phase, Phase::WaitingForDashboard);
  EXPECT_EQ(v.failure, Failure::None);
  EXPECT_EQ(v.pointIndex, 0);
  EXPECT_EQ(v.pointCount, 1);
  // The status still holds an answer from the run before. With the id back at 0, it cannot be
  // taken for one of the new run's.
  EXPECT_EQ(run.session.captureId, 0);
  // The up point was captured in the earlier run, so a count of 0 shows that its measurements are
  // gone.
  EXPECT_EQ(run.session.measured[1].samples, 0);
}

}  // namespace
}  // namespace gaze_fit
