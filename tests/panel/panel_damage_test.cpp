// A status-only redraw draws just the live parts that changed, and the picture it leaves is the
// one a whole render of the same model draws, byte for byte, on every tab and layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "panel/rgba.h"
#include "panel_test_support.h"
#include "settings/update_status.h"
#include "support/process.h"

namespace {

using panel_test::fonts;
using panel_test::runningStatus;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The premultiplied pixels exactly as cairo left them.
std::vector<unsigned char> surfaceBytes(const EyePanel& panel) {
  cairo_surface_t* surface = panel.cairoSurface();
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * EyePanel::kHeight;
  return std::vector<unsigned char>(data, data + size);
}

// Where two pictures differ: the box around every differing pixel, or "none".
std::string differences(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a == b) return "none";
  const std::size_t stride = a.size() / EyePanel::kHeight;
  int x0 = EyePanel::kWidth, y0 = EyePanel::kHeight, x1 = -1, y1 = -1;
  for (int y = 0; y < EyePanel::kHeight; ++y)
    for (int x = 0; x < EyePanel::kWidth; ++x)
      if (std::memcmp(&a[y * stride + 4 * x], &b[y * stride + 4 * x], 4) != 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < 0) return "none";
  return "x " + std::to_string(x0) + ".." + std::to_string(x1) + ", y " + std::to_string(y0) + ".." +
         std::to_string(y1);
}

bool sameButtons(const EyePanel& a, const EyePanel& b) {
  if (a.buttons.size() != b.buttons.size()) return false;
  for (std::size_t i = 0; i < a.buttons.size(); ++i) {
    const EyePanel::Button &x = a.buttons[i], &y = b.buttons[i];
    if (!(x.hit == y.hit) || x.x != y.x || x.y != y.y || x.w != y.w || x.h != y.h || x.enabled != y.enabled)
      return false;
  }
  return true;
}

// Random live values: small steps as a live sender makes them (a dot that moves over where it
// was), jumps, values just at the clamps and thresholds, and now and then an outside value at its
// worst (not a number, infinite, huge); now and then a change outside the live parts.
class StatusShaker {
 public:
  explicit StatusShaker(unsigned seed) : random_(seed) {}

  void shake(EyeStatus& st) {
    auto number = [&](double now, double lo, double hi, double edge0, double edge1) {
      const int kind = pick(16);
      switch (kind) {
        case 0: return kNaN;
        case 1: return 1e300;
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return edge0;
        case 4: return edge1;
        default: break;
      }
      if (kind < 10 && std::isfinite(now) && now > lo && now < hi)
        return now + std::uniform_real_distribution<double>(-0.04, 0.04)(random_) * (hi - lo);
      return std::uniform_real_distribution<double>(lo, hi)(random_);
    };
    auto lids = [&](Pair& p) { p = Pair{number(p.x, -0.1, 1.3, 0, 1), number(p.y, -0.1, 1.3, 0, 1)}; };
    auto gaze = [&](Pair& p) { p = Pair{number(p.x, -1.3, 1.3, -1, 1), number(p.y, -1.3, 1.3, -1, 1)}; };
    // Each group now and then alone, so that the redraws differ in what they clip to.
    if (pick(2) == 0) lids(st.rawOpennessScaled);
    if (pick(2) == 0) lids(st.sentLids);
    if (pick(2) == 0) {
      gaze(st.rawGaze);
      gaze(st.sentGaze);
    }
    if (pick(2) == 0) {
      gaze(st.rawGazeLeft);
      gaze(st.sentGazeLeft);
    }
    if (pick(2) == 0) {
      gaze(st.rawGazeRight);
      gaze(st.sentGazeRight);
    }
    // The eye data rate is shown as too low below 60.
    if (pick(3) == 0) st.rate = number(st.rate, 10, 95, 60, 59.99);
    if (pick(3) == 0) st.trackerRate = number(st.trackerRate, 10, 95, 60, 59.99);
    if (pick(8) == 0) st.tracking = !st.tracking;
    if (pick(8) == 0) st.sending = !st.sending;
    if (pick(8) == 0) st.hasRaw = !st.hasRaw;
    if (pick(8) == 0) st.hasSent = !st.hasSent;
    st.time += 0.1;
    // Outside the live parts: each means a whole render.
    switch (pick(16)) {
      case 0: st.running = !st.running; break;
      case 1: st.target = st.target.empty() ? "192.168.0.60:9000" : ""; break;
      case 2: st.time += 60; break;  // the uptime on the Advanced tab
      case 3:                        // the sender's command line fixes one eye box per eye
        st.locked = st.locked.empty() ? std::vector<std::string>{"independent_eyes"} : std::vector<std::string>{};
        st.effective = JsonValue();
        st.effective.set("independent_eyes", JsonValue::makeBool(true));
        break;
      default: break;
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::mt19937 random_;
};

TEST(PanelDamage, AfterManyRandomStatusChangesTheDamagedPictureEqualsAFullRender) {
  EyePanel damaged(fonts());
  EyePanel whole(fonts());
  int partial = 0, steps = 0;
  // Every tab with one gaze box and with one per eye, under each kind of notice at the foot of
  // the column, each in both languages.
  for (int layout = 0; layout < 6 * panel_tab::kCount; ++layout) {
    const int tab = layout % panel_tab::kCount;
    const bool eachEye = layout / panel_tab::kCount % 2 == 1;
    const int notice = layout / (2 * panel_tab::kCount);
    SCOPED_TRACE("tab " + std::to_string(tab) + (eachEye ? ", one box per eye" : ", one box") + ", notice " +
                 std::to_string(notice));
    PanelModel model;
    model.language = (tab + eachEye + notice) % 2 == 0 ? Language::en : Language::ja;
    model.config.root.set("independent_eyes", JsonValue::makeBool(eachEye));
    if (notice < 2) {
      // A release notice of two lines, which moves down to clear the per-eye values (and lifts
      // them when it cannot), or of one.
      model.update.state = tarn_updater::UpdateState::Available;
      model.update.latest = notice == 0 ? "v2.4.0-release-candidate-2026-12-21" : "v2.4.1";
    } else {
      model.writeError = "disk full";  // an error notice instead
    }
    model.status = runningStatus();
    for (EyePanel* panel : {&damaged, &whole}) {
      panel->tab = tab;
      panel->hover = PanelHit{panel_action::Tab, nullptr, (tab + 1) % panel_tab::kCount};
      panel->render(model);
    }
    StatusShaker shaker(1000 + static_cast<unsigned>(layout));
    for (int step = 0; step < 16; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      shaker.shake(model.status);
      damaged.clearDamage();
      damaged.renderStatus(model);
      whole.render(model);
      const std::vector<PixelRect>& damage = damaged.damage();
      ++steps;
      if (!(damage.size() == 1 && damage[0] == PixelRect{0, 0, 1200, 700})) ++partial;
      ASSERT_EQ(differences(surfaceBytes(damaged), surfaceBytes(whole)), "none");
      ASSERT_TRUE(sameButtons(damaged, whole));
      ASSERT_TRUE(damaged.hover == whole.hover);
    }
  }
  // Most changes were live values only, drawn as such.
  EXPECT_GT(partial, steps / 2);
}

// What makes a status-only redraw a whole one, and what it draws when it is not.
TEST(PanelDamage, OnlyTheChangedLivePartsAreDrawnUnlessSomethingElseChanged) {
  const PixelRect wholePanel{0, 0, 1200, 700};
  struct Case {
    const char* name;
    std::function<void(EyePanel&, PanelModel&)> change;
    bool whole;
    long maxArea;  // what the damage may cover: about the pixels the changed values can move
  };
  const Case cases[] = {
      {"nothing", [](EyePanel&, PanelModel&) {}, false, 0},
      // The dot and ring where they were and are (one area, as they overlap), and the value's text.
      {"the sent gaze", [](EyePanel&, PanelModel& m) { m.status.sentGaze.x = 0.5; }, false, 9000},
      {"the gaze, a small step", [](EyePanel&, PanelModel& m) { m.status.rawGaze.y += 0.02; }, false, 6000},
      // The bar's track and the number.
      {"the raw eyelid", [](EyePanel&, PanelModel& m) { m.status.rawOpennessScaled.y = 0.2; }, false, 4000},
      {"the send rate", [](EyePanel&, PanelModel& m) { m.status.rate = 30; }, false, 2500},
      {"the send rate, shown alike", [](EyePanel&, PanelModel& m) { m.status.rate = 89.8; }, false, 0},
      {"the tab", [](EyePanel& p, PanelModel&) { p.tab = panel_tab::Gaze; }, true, 0},
      {"the language", [](EyePanel&, PanelModel& m) { m.language = Language::ja; }, true, 0},
      {"a press", [](EyePanel& p, PanelModel&) { p.pressed = PanelHit{panel_action::Tab, nullptr, 1}; }, true, 0},
      {"the hover", [](EyePanel& p, PanelModel&) { p.hover = PanelHit{panel_action::Tab, nullptr, 2}; }, true, 0},
      {"an open question", [](EyePanel& p, PanelModel&) { p.showPrompt("etvr"); }, true, 0},
      {"the sender stopped", [](EyePanel&, PanelModel& m) { m.status.running = false; }, true, 0},
      {"the target", [](EyePanel&, PanelModel& m) { m.status.target = "10.0.0.2:9000"; }, true, 0},
      {"a locked key", [](EyePanel&, PanelModel& m) { m.status.locked = {"port"}; }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EyePanel panel(fonts());
    PanelModel model;
    model.language = Language::en;
    model.status = runningStatus();
    panel.render(model);
    EXPECT_EQ(panel.damage(), std::vector<PixelRect>{wholePanel});
    const std::vector<unsigned char> before = surfaceBytes(panel);
    panel.clearDamage();
    c.change(panel, model);
    panel.renderStatus(model);
    if (c.whole) {
      EXPECT_EQ(panel.damage(), std::vector<PixelRect>{wholePanel});
      continue;
    }
    // Every pixel that changed lies in the damage, which is a small part of the panel.
    const std::vector<unsigned char> after = surfaceBytes(panel);
    const int stride = cairo_image_surface_get_stride(panel.cairoSurface());
    long area = 0;
    for (const PixelRect& r : panel.damage()) area += static_cast<long>(r.w) * r.h;
    EXPECT_LE(area, c.maxArea);
    bool changedOutside = false;
    for (int y = 0; y < EyePanel::kHeight && !changedOutside; ++y)
      for (int x = 0; x < EyePanel::kWidth; ++x) {
        bool inside = false;
        for (const PixelRect& r : panel.damage()) inside = inside || r.intersects(PixelRect{x, y, 1, 1});
        if (!inside && std::memcmp(&before[y * stride + 4 * x], &after[y * stride + 4 * x], 4) != 0) {
          changedOutside = true;
          break;
        }
      }
    EXPECT_FALSE(changedOutside);
    EXPECT_EQ(panel.damage().empty(), c.maxArea == 0);
  }
}

TEST(PanelDamage, DamageGathersOverRendersUntilCleared) {
  EyePanel panel(fonts());
  PanelModel model;
  model.status = runningStatus();
  panel.render(model);
  model.status.sentGaze.x = 0.6;
  panel.renderStatus(model);
  EXPECT_EQ(panel.damage(), (std::vector<PixelRect>{PixelRect{0, 0, 1200, 700}}));
  panel.clearDamage();
  panel.renderStatus(model);
  EXPECT_TRUE(panel.damage().empty());
  model.status.sentGaze.x = 0.7;
  panel.renderStatus(model);
  const std::vector<PixelRect> gaze = panel.damage();
  ASSERT_FALSE(gaze.empty());
  model.status.rate = 12;
  panel.renderStatus(model);
  ASSERT_EQ(panel.damage().size(), gaze.size() + 1);
  EXPECT_TRUE(std::equal(gaze.begin(), gaze.end(), panel.damage().begin()));
  panel.clearDamage();
  EXPECT_TRUE(panel.damage().empty());
}

// While the dashboard is closed the panel gives its picture back: nothing is left to convert,
// the buttons stay for hit tests, and the next picture, status-only or not, is drawn whole.
TEST(PanelDamage, AfterThePictureIsReleasedTheNextOneIsDrawnWhole) {
  const PixelRect wholePanel{0, 0, 1200, 700};
  EyePanel released(fonts());
  EyePanel kept(fonts());
  PanelModel model;
  model.status = runningStatus();
  for (EyePanel* panel : {&released, &kept}) {
    panel->tab = panel_tab::Lids;
    panel->render(model);
    panel->clearDamage();
  }
  model.status.sentGaze.x = 0.5;
  released.renderStatus(model);
  released.releasePicture();
  EXPECT_EQ(released.cairoSurface(), nullptr);
  EXPECT_TRUE(released.damage().empty());
  EXPECT_TRUE(released.toRgba().empty());
  std::vector<std::uint8_t> untouched(1200 * 700 * 4, 0xAB);
  released.writeRgba(untouched.data(), {wholePanel});
  EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 0xAB), static_cast<std::ptrdiff_t>(untouched.size()));
  EXPECT_TRUE(released.hitTest(488, 52) == kept.hitTest(488, 52));
  ASSERT_FALSE(released.hitTest(488, 52).none());

  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "status-only render" : "whole render");
    model.status.rawOpennessScaled.x = 0.3 + 0.2 * step;
    released.releasePicture();
    if (step == 0) released.renderStatus(model);
    else released.render(model);
    kept.render(model);
    EXPECT_EQ(released.damage(), std::vector<PixelRect>{wholePanel});
    ASSERT_NE(released.cairoSurface(), nullptr);
    ASSERT_TRUE(surfaceBytes(released) == surfaceBytes(kept));
    ASSERT_TRUE(sameButtons(released, kept));
  }
  // And status-only redraws go on from the fresh picture.
  released.clearDamage();
  model.status.rate = 31;
  released.renderStatus(model);
  kept.render(model);
  ASSERT_FALSE(released.damage().empty());
  EXPECT_FALSE(released.damage()[0] == wholePanel);
  EXPECT_TRUE(surfaceBytes(released) == surfaceBytes(kept));
}

TEST(PanelDamage, WriteRgbaConvertsOnlyTheGivenRectanglesAsToRgbaDoes) {
  EyePanel panel(fonts());
  PanelModel model;
  model.status = runningStatus();
  panel.render(model);
  const std::vector<std::uint8_t> full = panel.toRgba();
  std::vector<std::uint8_t> out(full.size(), 0xAB);
  const std::vector<PixelRect> rects = {
      {40, 440, 344, 172}, {0, 201, 384, 39}, {1190, 690, 30, 30}, {-5, -5, 3, 3}};
  panel.writeRgba(out.data(), rects);
  for (int y = 0; y < EyePanel::kHeight; ++y)
    for (int x = 0; x < EyePanel::kWidth; ++x) {
      bool inside = false;
      for (const PixelRect& r : rects) inside = inside || r.intersects(PixelRect{x, y, 1, 1});
      const std::size_t at = (static_cast<std::size_t>(y) * EyePanel::kWidth + x) * 4;
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(out[at + c], inside ? full[at + c] : 0xAB) << "pixel " << x << "," << y;
    }
}

// Drawn straight into outside memory (the panel texture's staging memory in the resident loop),
// every picture is there as the straight RGBA a panel on its own surface converts, also when the
// live parts' old and new areas overlap, and after the memory changes hands.
TEST(PanelDamage, DrawnIntoOutsideMemoryEachPictureEqualsTheConvertedWholeRender) {
  const PixelRect wholePanel{0, 0, 1200, 700};
  const std::size_t bytes = static_cast<std::size_t>(EyePanel::kWidth) * EyePanel::kHeight * 4;
  std::vector<std::uint8_t> memory(bytes, 0xCD), other(bytes, 0x5A);
  EyePanel outside(fonts());
  EyePanel own(fonts());
  outside.drawInto(memory.data());
  EXPECT_EQ(outside.cairoSurface(), nullptr);
  int partial = 0;
  for (int tab = 0; tab < panel_tab::kCount; ++tab) {
    SCOPED_TRACE("tab " + std::to_string(tab));
    PanelModel model;
    model.language = tab % 2 == 0 ? Language::en : Language::ja;
    model.status = runningStatus();
    for (EyePanel* panel : {&outside, &own}) {
      panel->tab = tab;
      panel->render(model);
    }
    ASSERT_TRUE(memory == own.toRgba());
    StatusShaker shaker(2000 + static_cast<unsigned>(tab));
    for (int step = 0; step < 16; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      shaker.shake(model.status);
      outside.clearDamage();
      outside.renderStatus(model);
      own.render(model);
      const std::vector<PixelRect>& damage = outside.damage();
      if (!damage.empty() && !(damage.size() == 1 && damage[0] == wholePanel)) ++partial;
      ASSERT_TRUE(memory == own.toRgba());
      ASSERT_TRUE(sameButtons(outside, own));
    }
  }
  EXPECT_GT(partial, 40);

  // The memory itself needs nothing written; other memory gets the rectangles copied.
  const std::vector<std::uint8_t> picture = memory;
  outside.writeRgba(memory.data(), {wholePanel});
  EXPECT_TRUE(memory == picture);
  EXPECT_TRUE(outside.toRgba() == picture);
  std::vector<std::uint8_t> copy(bytes, 0xAB);
  outside.writeRgba(copy.data(), {{40, 440, 344, 172}, {1190, 690, 30, 30}});
  for (int y = 0; y < EyePanel::kHeight; ++y)
    for (int x = 0; x < EyePanel::kWidth; ++x) {
      const bool inside = (x >= 40 && x < 384 && y >= 440 && y < 612) || (x >= 1190 && y >= 690);
      const std::size_t at = (static_cast<std::size_t>(y) * EyePanel::kWidth + x) * 4;
      ASSERT_EQ(copy[at], inside ? picture[at] : 0xAB) << "pixel " << x << "," << y;
    }

  // New memory holds nothing of the panel's: the next picture is drawn into it whole.
  PanelModel model;
  model.status = runningStatus();
  model.status.rate = 47;
  outside.drawInto(other.data());
  outside.clearDamage();
  outside.renderStatus(model);
  own.render(model);
  EXPECT_EQ(outside.damage(), std::vector<PixelRect>{wholePanel});
  EXPECT_TRUE(other == own.toRgba());
  // Its PNG is the picture cairo writes of its own surface (translucent corner pixels, turned
  // back into premultiplied ones, within one step).
  const test_support::TempDir dir;  // its own: another run of the suites may write the same names
  ASSERT_TRUE(outside.writePng(dir / "outside.png"));
  ASSERT_TRUE(own.writePng(dir / "own.png"));
  std::vector<std::uint8_t> pngs[2];
  for (int k = 0; k < 2; ++k) {
    cairo_surface_t* read = cairo_image_surface_create_from_png((dir / (k == 0 ? "outside.png" : "own.png")).c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    surfaceToRgba(read, pngs[k]);
    cairo_surface_destroy(read);
  }
  ASSERT_EQ(pngs[0].size(), bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    ASSERT_LE(std::abs(int{pngs[0][i]} - int{pngs[1][i]}), pngs[1][i | 3] == 255 ? 0 : 1) << "byte " << i;

  // And back on a surface of its own, the panel converts as before.
  outside.drawInto(nullptr);
  outside.render(model);
  EXPECT_TRUE(outside.toRgba() == own.toRgba());
}

}  // namespace
