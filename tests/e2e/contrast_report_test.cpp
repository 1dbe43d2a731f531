// --contrast-report through the binary: every pair, the lowest ratio, the count and the status.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/process.h"

namespace {

using test_support::run;

TEST(ContrastReportMode, PrintsEveryPairAndPasses) {
  auto r = run(VELTRUN_PANEL_BIN, {"--contrast-report"});
  EXPECT_EQ(r.status, 0);
  // `rfind` with position 0 matches only at the very start, so this pins the header and the first
  // pair.
  EXPECT_EQ(r.out.rfind("result fg      bg       ratio  need  where\n"
                        "pass   #e6edf3 #0d1117  16.02   4.5  body text (panel background) (text)\n",
                        0),
            0u)
      << r.out;
  const std::string tail =
      "lowest ratio: 3.31 (locked choice outline (pill): #6e7681 / #21262d)\n0 of 49 pairs fail\n";
  // This has to stop the test: with a shorter output the unsigned subtraction below would wrap
  // round and `substr` would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // One header, 49 pairs and the two closing lines make 52 newlines.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 49 + 2);
}

}  // namespace
