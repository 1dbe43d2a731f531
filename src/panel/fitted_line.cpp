// Fitted, ellipsized single lines for the tabs' labels and values.
#include "panel/fitted_line.h"

#include "panel/text_fit.h"

// Settles the size first and shortens second: ellipsize works at the size and weight that
// fittedSize was asked about, and the line is drawn with the same two, so the checked width holds
// for what appears.
double drawFittedLine(const Pen& pen, double x, double y, const std::string& text, double size,
                      double maxWidth, double minSize, Color color, bool bold, bool keepEnd,
                      bool alignRight) {
  double s = fittedSize(pen, text, size, maxWidth, minSize, bold);
  return pen.text(x, y, ellipsize(pen, text, s, bold, maxWidth, keepEnd), s, color, bold, alignRight);
}

double drawFittedCentred(const Pen& pen, double cx, double y, const std::string& text, double size,
                         double maxWidth, double minSize, Color color, bool bold) {
  double s = fittedSize(pen, text, size, maxWidth, minSize, bold);
  std::string shown = ellipsize(pen, text, s, bold, maxWidth, false);
  // The shortened text is measured, not the original, so the visible line is centred: 80 wide
  // around cx 600 starts at 560.
  double w = pen.measure(shown, s, bold);
  return pen.text(cx - w / 2, y, shown, s, color, bold);
}
