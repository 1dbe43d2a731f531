// WCAG 2 contrast of the palette: the foreground/background pairs that meet on screen, the
// ratio formulas, and the --contrast-report text that holds the palette to its targets.
#pragma once

#include <string>
#include <vector>

#include "panel/color.h"

enum class ContrastKind : int { Text = 0, Ui = 1, Disabled = 2 };

struct ContrastPair {
  const char* description;  // where on screen the pair occurs
  Color fg;
  Color bg;
  ContrastKind kind;
};

double relativeLuminance(Color color);
// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter; symmetric, 1 to 21.
double contrastRatio(Color a, Color b);
// 4.5 for text, 3.0 for everything else.
double requiredRatio(ContrastKind kind);
// The report's word for a kind; "" for a value outside the enumeration.
const char* contrastKindWord(ContrastKind kind);
// "#rrggbb", each channel rounded half away from zero.
std::string hexText(Color color);

// Every pair that meets on screen, in a fixed order; built once, read-only.
const std::vector<ContrastPair>& contrastPairs();

// The report of `pairs` into `text`; returns 1 when any pair falls short of its kind's minimum,
// else 0.
int contrastReport(const std::vector<ContrastPair>& pairs, std::string& text);
// The report of contrastPairs() on standard output; returns the exit status.
int printContrastReport();
