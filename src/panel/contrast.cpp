// The palette's contrast pairs, the WCAG 2 formulas and the report.
#include "panel/contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panel/palette.h"

namespace {

using K = ContrastKind;

// Each row names a foreground, the background it is drawn on and the kind that sets its minimum
// ratio. The same two colours may appear more than once, because the description and the kind
// belong to the place on screen. The report keeps this order. A new colour combination in the
// drawing code is checked only once it has a row here.
constexpr ContrastPair kContrastPairs[] = {
    {"body text (panel background)", kText, kPanelBackground, K::Text},
    {"titles, values, captions (card)", kText, kCard, K::Text},
    {"hints, headings, legends (card)", kTextMuted, kCard, K::Text},
    {"\"no eye data\" (bar and gaze box track)", kTextMuted, kPanelBackground, K::Text},
    {"button text", kText, kControl, K::Text},
    {"button text (hovered / pressed)", kText, kControlHover, K::Text},
    {"selected text (accent fill)", kOnAccent, kAccent, K::Text},
    {"selected text (pressed)", kOnAccent, kAccentPressed, K::Text},
    {"locked value, waiting / paused badge (pill)", kTextMuted, kControl, K::Text},
    {"text of buttons that can't be pressed", kTextDisabled, kControl, K::Disabled},
    {"quit / reset button text", kText, kQuitFill, K::Text},
    {"quit / reset confirmation text (red fill)", kOnAccent, kDanger, K::Text},
    {"\"Sending\" badge", kSuccess, kSuccessTint, K::Text},
    {"\"not running\" badge", kText, kDangerTint, K::Text},
    {"error line (card)", kDanger, kCard, K::Text},
    {"new release notice text (accent tint)", kText, kAccentTint, K::Text},
    {"control outlines, bar tracks (card)", kOutline, kCard, K::Ui},
    {"locked choice outline (pill)", kOutline, kControl, K::Ui},
    {"selected choice fill (pill)", kAccent, kControl, K::Ui},
    {"selected tab fill and notch (panel background)", kAccent, kPanelBackground, K::Ui},
    {"learning dot, tab notch (card)", kAccent, kCard, K::Ui},
    {"new release notice outline and dot (accent tint)", kAccent, kAccentTint, K::Ui},
    {"quit / reset outline (card)", kDanger, kCard, K::Ui},
    {"- / + signs", kText, kControl, K::Ui},
    {"- / + signs (hovered)", kText, kControlHover, K::Ui},
    {"- / + signs (pressed)", kOnAccent, kAccentPressed, K::Ui},
    {"- / + signs that can't be pressed", kTextDisabled, kControl, K::Disabled},
    {"badge dot (\"Sending\")", kSuccess, kSuccessTint, K::Ui},
    {"badge cross (\"not running\")", kDanger, kDangerTint, K::Ui},
    {"badge ring / pause bars", kTextMuted, kControl, K::Ui},
    {"sent eyelid bar, raw openness bar (track)", kAccent, kPanelBackground, K::Ui},
    {"raw eyelid bar (track)", kTextMuted, kPanelBackground, K::Ui},
    {"raw gaze ring, lid mark lines (track)", kText, kPanelBackground, K::Ui},
    {"sent gaze dot (gaze box)", kAccent, kPanelBackground, K::Ui},
    {"lid mark line edges (accent fill)", kPanelBackground, kAccent, K::Ui},
    {"lid mark lines between the bars (card)", kText, kCard, K::Ui},
    {"numbered mark circles (card)", kAccent, kCard, K::Ui},
    {"eye fit done check mark (card)", kSuccess, kCard, K::Ui},
    {"target dot (disc)", kText, kOnAccent, K::Ui},
    {"target ring (disc)", kAccent, kOnAccent, K::Ui},
    {"target seconds (disc)", kTextMuted, kOnAccent, K::Text},
    {"target words (disc)", kText, kOnAccent, K::Text},
    {"target countdown (disc)", kAccent, kOnAccent, K::Text},
    {"debug gaze dot, combined (dark edge)", kText, kOnAccent, K::Ui},
    {"debug gaze dot, left eye (dark edge)", kLeftEye, kOnAccent, K::Ui},
    {"debug gaze dot, right eye (dark edge)", kRightEye, kOnAccent, K::Ui},
    {"left eye's sent gaze dot (gaze pad)", kLeftEye, kPanelBackground, K::Ui},
    {"right eye's sent gaze dot (gaze pad)", kRightEye, kPanelBackground, K::Ui},
    {"eye colors in the gaze legend (card)", kRightEye, kCard, K::Ui},
};
// Adding or removing a row stops the build until this number is changed too, so the table can't
// shrink unnoticed.
static_assert(sizeof(kContrastPairs) / sizeof(kContrastPairs[0]) == 49);

// Undoes the sRGB transfer curve, because luminance must be summed in linear light. Dark channels
// up to 0.04045 use the straight part of the curve, the others the power part; 0 stays 0 and 1
// stays 1.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

void appendf(std::string& text, const char* fmt, auto... args) {
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
  // snprintf returns the length the full text would have had, which can exceed the buffer. Taking
  // the smaller number appends at most the 511 characters really written; a negative result, an
  // encoding error, appends nothing.
  if (n > 0) text.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

}  // namespace

double relativeLuminance(Color color) {
  // The weights add up to 1, so black gives 0 and white gives 1.
  return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b);
}

double contrastRatio(Color a, Color b) {
  double la = relativeLuminance(a), lb = relativeLuminance(b);
  // Sorting the two first makes the order of the arguments irrelevant. White and black give 1.05 /
  // 0.05 = 21, and two equal colours give 1.
  double lighter = std::max(la, lb), darker = std::min(la, lb);
  return (lighter + 0.05) / (darker + 0.05);
}

// Disabled pairs share the 3.0 of the Ui kind, and contrastReport counts them as failures in the
// same way when they fall short.
double requiredRatio(ContrastKind kind) { return kind == ContrastKind::Text ? 4.5 : 3.0; }

const char* contrastKindWord(ContrastKind kind) {
  // Without a default case, a compiler can warn when a new kind is added but has no word here.
  switch (kind) {
    case ContrastKind::Text: return "text";
    case ContrastKind::Ui: return "ui";
    case ContrastKind::Disabled: return "disabled (target)";
  }
  return "";
}

std::string hexText(Color color) {
  char buffer[16];
  // Reverses rgb8 exactly, since a channel stored as n / 255 rounds back to n. A channel of 0.5
  // becomes 127.5, rounds to 128 and prints as "80".
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", static_cast<int>(std::lround(color.r * 255)),
                static_cast<int>(std::lround(color.g * 255)), static_cast<int>(std::lround(color.b * 255)));
  return buffer;
}

const std::vector<ContrastPair>& contrastPairs() {
  // Copied from the table on the first call; later calls return the same vector, so references to
  // its elements stay valid while the program runs.
  static const std::vector<ContrastPair> pairs(std::begin(kContrastPairs), std::end(kContrastPairs));
  return pairs;
}

int contrastReport(const std::vector<ContrastPair>& pairs, std::string& text) {
  // The report is added to what `text` already holds. The widths match those of the rows below: a
  // colour such as "#rrggbb" fills its column of 7 exactly.
  appendf(text, "%-6s %-7s %-7s %6s %5s  %s\n", "result", "fg", "bg", "ratio", "need", "where");
  int failures = 0;
  // Above 21, the highest possible ratio, so the first pair always replaces it. With an empty list
  // lowestPair stays null and the "lowest ratio" line is left out.
  double lowest = 100;
  const ContrastPair* lowestPair = nullptr;
  for (const ContrastPair& pair : pairs) {
    const double ratio = contrastRatio(pair.fg, pair.bg);
    const double need = requiredRatio(pair.kind);
    // Compares the unrounded ratio, so a text pair at 4.496 is printed as 4.50 and still fails.
    const bool pass = ratio >= need;
    if (!pass) ++failures;
    // Strictly less, so the earlier of two equally low pairs is the one reported.
    if (ratio < lowest) {
      lowest = ratio;
      lowestPair = &pair;
    }
    appendf(text, "%-6s %s %s %6.2f %5.1f  %s (%s)\n", pass ? "pass" : "FAIL", hexText(pair.fg).c_str(),
            hexText(pair.bg).c_str(), ratio, need, pair.description, contrastKindWord(pair.kind));
  }
  if (lowestPair)
    appendf(text, "lowest ratio: %.2f (%s: %s / %s)\n", lowest, lowestPair->description,
            hexText(lowestPair->fg).c_str(), hexText(lowestPair->bg).c_str());
  appendf(text, "%d of %zu pairs fail\n", failures, pairs.size());
  return failures > 0 ? 1 : 0;
}

int printContrastReport() {
  std::string text;
  int status = contrastReport(contrastPairs(), text);
  std::fputs(text.c_str(), stdout);
  return status;
}
