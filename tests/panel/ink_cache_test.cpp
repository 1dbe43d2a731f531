// InkCache: a text measured through the cache reads as a fresh measurement does, for every size,
// weight and pair of faces, and the live parts found through it are the ones found without it.
#include "panel/ink_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "panel/draw_fixture.h"
#include "panel/eye_panel.h"
#include "panel/live_parts.h"
#include "panel/panel_model.h"
#include "panel_test_support.h"
#include "texts/ui_text.h"

namespace {

using test_draw::Canvas;

void expectSameInk(const TextInk& got, const TextInk& fresh, const std::string& what) {
  EXPECT_EQ(got.advance, fresh.advance) << what;
  EXPECT_EQ(got.xBearing, fresh.xBearing) << what;
  EXPECT_EQ(got.yBearing, fresh.yBearing) << what;
  EXPECT_EQ(got.width, fresh.width) << what;
  EXPECT_EQ(got.height, fresh.height) << what;
}

TEST(InkCache, EachTextSizeAndWeightIsKeptApartAndReadsAsMeasured) {
  Canvas canvas(10, 10);
  InkCache cache;
  const Pen cached{canvas.cr.get(), canvas.pen.fonts, &cache};
  struct Case {
    std::string text;
    double size;
    bool bold;
  };
  // The same text at other sizes and weights, texts that are prefixes of each other, no ink,
  // and a text that is not valid UTF-8.
  const std::vector<Case> cases = {{"0.84", 14, false}, {"0.84", 16, true}, {"0.84", 16, false},
                                   {"0.84", 15.5, false}, {"0.8", 14, false}, {"0.84 ", 14, false},
                                   {"", 17, true},        {" ", 17, true},    {"\xff""ab", 17, true},
                                   {"89.6 Hz", 17, true}};
  for (int pass = 0; pass < 2; ++pass)  // the second pass reads every one from the cache
    for (const Case& c : cases) {
      const std::string what = "\"" + c.text + "\" " + std::to_string(c.size) + (c.bold ? " bold" : "");
      expectSameInk(cached.ink(c.text, c.size, c.bold), canvas.pen.ink(c.text, c.size, c.bold), what);
      EXPECT_EQ(cached.measure(c.text, c.size, c.bold), canvas.pen.measure(c.text, c.size, c.bold)) << what;
    }
  EXPECT_EQ(cache.size(), cases.size());
}

TEST(InkCache, NewFacesAreMeasuredAgainAndAFullCacheStartsOver) {
  const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const char* serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  if (access(sans, R_OK) != 0 || access(serif, R_OK) != 0) GTEST_SKIP() << "no DejaVu fonts on this machine";
  FontSet fonts;
  fonts.load(sans, sans);
  Canvas canvas(10, 10);
  InkCache cache;
  const Pen cached{canvas.cr.get(), &fonts, &cache};
  const Pen fresh{canvas.cr.get(), &fonts};
  const double sansAdvance = cached.measure("Waiting", 20, false);
  fonts.load(serif, serif);
  const double serifAdvance = fresh.measure("Waiting", 20, false);
  ASSERT_NE(serifAdvance, sansAdvance);
  EXPECT_EQ(cached.measure("Waiting", 20, false), serifAdvance);

  for (std::size_t i = 0; i < InkCache::kMaxEntries + 10; ++i) cached.measure(std::to_string(i), 20, false);
  EXPECT_LE(cache.size(), InkCache::kMaxEntries);
  EXPECT_EQ(cached.measure("Waiting", 20, false), serifAdvance);
}

void expectSameParts(const std::vector<LivePart>& got, const std::vector<LivePart>& fresh, const std::string& what) {
  ASSERT_EQ(got.size(), fresh.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].inputs, fresh[i].inputs) << what << ", part " << i;
    EXPECT_EQ(got[i].area, fresh[i].area) << what << ", part " << i;
  }
}

// One cache carried through languages, tabs, both gaze layouts and values that fit at other
// sizes: every area found through it is the one a fresh measurement finds.
TEST(InkCache, LivePartsThroughOneCacheEqualFreshOnesAcrossLanguagesTabsAndLayouts) {
  Canvas canvas(10, 10);
  InkCache cache;
  const Pen cached{canvas.cr.get(), canvas.pen.fonts, &cache};
  std::vector<EyeStatus> statuses;
  statuses.push_back(panel_test::runningStatus());
  EyeStatus wide = panel_test::runningStatus();  // values that fit only at smaller sizes
  wide.rawGaze = {-0.999999, 1e300};
  wide.sentGaze = {-123456.5, -0.5};
  wide.sentGazeLeft = {-123456.5, -0.5};
  wide.sentLids = {1e300, -1e300};
  wide.trackerRate = 59.99;
  statuses.push_back(wide);
  EyeStatus idle = panel_test::runningStatus();
  idle.tracking = false;
  idle.hasRaw = false;
  statuses.push_back(idle);
  for (int independent = 0; independent < 2; ++independent)
    for (Language language : {Language::ja, Language::en, Language::ja})
      for (int tab = 0; tab < panel_tab::kCount; ++tab)
        for (EyeStatus st : statuses) {
          if (independent) {
            st.locked = {"independent_eyes"};
            st.effective.set("independent_eyes", JsonValue::makeBool(true));
          }
          PanelModel model;
          model.language = language;
          model.status = st;
          const UiText& ui = uiText(language);
          const std::string what = "language " + std::to_string(static_cast<int>(language)) + ", tab " +
                                   std::to_string(tab) + (independent ? ", one box per eye" : "");
          expectSameParts(liveParts(cached, ui, model, tab), liveParts(canvas.pen, ui, model, tab), what);
        }
  EXPECT_GT(cache.size(), 0u);
}

}  // namespace
