// Fitting texts into widths: ellipsis, word wrapping, the fitted size and vertical centring.
#pragma once

#include <string>
#include <vector>

#include "panel/pen.h"

// The text shortened with "…" to fit maxWidth, keeping its start (or its end, for paths).
std::string ellipsize(const Pen& pen, const std::string& text, double size, bool bold, double maxWidth,
                      bool keepEnd);
// Lines of at most maxWidth, breaking where LineBreaks allows (after spaces and around wide
// characters, by the Japanese rules in Japanese text);
// the last allowed line ends in "…" when text is left over. maxLines <= 0 means no limit.
std::vector<std::string> wrapText(const Pen& pen, const std::string& text, double size, bool bold,
                                  double maxWidth, int maxLines);
// Size S fitted to W, not below M: from S down in steps of 1 while the text is wider than W and
// the size is above M.
double fittedSize(const Pen& pen, const std::string& text, double size, double maxWidth, double minSize,
                  bool bold);
// What a fitted size came to, for checking that the panel's own texts fit their places: while
// a FittedSizeLog is alive, fittedSize and the segments' labels record every text they fit.
struct FittedSizeRecord {
  std::string text;
  double designSize = 0;
  double size = 0;  // the size used
  double maxWidth = 0;
};
class FittedSizeLog {
 public:
  FittedSizeLog();
  ~FittedSizeLog();
  FittedSizeLog(const FittedSizeLog&) = delete;
  FittedSizeLog& operator=(const FittedSizeLog&) = delete;
  const std::vector<FittedSizeRecord>& records() const { return records_; }
  static bool active();
  // Called by the fitting code; does nothing while no log is alive.
  static void record(const std::string& text, double designSize, double size, double maxWidth);

 private:
  std::vector<FittedSizeRecord> records_;
};

// The baseline of text of this size centred vertically on a line at height c.
inline double centredBaseline(double c, double size) { return c + 0.36 * size; }
