// The panel's surface, fixed layout, shared controls and pointer handling. The tabs, the status
// column and the modal layers each draw in their own file.
#include "panel/eye_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "panel/host_entry.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/panel_model.h"
#include "panel/rgba.h"
#include "panel/text_fit.h"
#include "settings/settings_catalogue.h"

namespace {

bool hovered(PointerState state) { return state != PointerState::Normal; }

// Where the pieces of a render can ink: the status column (its card, shadow and texts end left of
// x 400), the tab pills with the current tab's notch, and the content card with the tab in it.
constexpr PixelRect kWholePanel{0, 0, EyePanel::kWidth, EyePanel::kHeight};
constexpr PixelRect kStatusArea{0, 0, 400, EyePanel::kHeight};
constexpr PixelRect kTabsArea{412, 0, EyePanel::kWidth - 412, 96};
constexpr PixelRect kContentArea{412, 90, EyePanel::kWidth - 412, EyePanel::kHeight - 90};

// A label at its fitted size, shortened with "…" when even that size is too wide: texts from
// outside (a typed host, a release version) may be of any length and must not leave their box.
std::string fitted(const Pen& pen, const std::string& text, double size, bool bold, double room) {
  if (pen.measure(text, size, bold) <= room) return text;
  return ellipsize(pen, text, size, bold, room, false);
}

// Draws the − or + sign of a stepper button centred on (cx, cy).
void drawSign(cairo_t* cr, double cx, double cy, bool plus, Color color) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, 3.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_move_to(cr, cx - 8, cy);
  cairo_line_to(cr, cx + 8, cy);
  if (plus) {
    cairo_move_to(cr, cx, cy - 8);
    cairo_line_to(cr, cx, cy + 8);
  }
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void vline(cairo_t* cr, double x, double y0, double y1, Color color) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, 1);
  cairo_new_path(cr);
  cairo_move_to(cr, x, y0);
  cairo_line_to(cr, x, y1);
  cairo_stroke(cr);
}

}  // namespace

bool PanelHit::operator==(const PanelHit& other) const {
  if (action != other.action || arg != other.arg) return false;
  if (key == other.key) return true;
  return key != nullptr && other.key != nullptr && std::strcmp(key, other.key) == 0;
}

EyePanel::EyePanel(const FontSet& fonts) : fonts_(&fonts) { createSurface(); }

void EyePanel::createSurface() {
  if (external_)
    surface_.reset(cairo_image_surface_create_for_data(external_, CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4));
  else
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
  createContext();
}

void EyePanel::drawInto(std::uint8_t* pixels) {
  if (pixels == external_) return;
  // Whatever the new memory holds is not this panel's last picture.
  releasePicture();
  external_ = pixels;
}

void EyePanel::convertDrawn(const std::vector<PixelRect>& rects) {
  if (!external_ || !surface_) return;
  cairo_surface_flush(surface_.get());
  // Row by row over the union of the rectangles: a pixel converted twice would be wrong.
  int top = kHeight, bottom = 0;
  for (const PixelRect& r : rects) {
    top = std::min(top, std::max(r.y, 0));
    bottom = std::max(bottom, std::min(r.y + r.h, kHeight));
  }
  std::vector<std::pair<int, int>> spans;
  for (int y = top; y < bottom; ++y) {
    spans.clear();
    for (const PixelRect& r : rects) {
      const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, kWidth);
      if (y >= r.y && y < r.y + r.h && x1 > x0) spans.emplace_back(x0, x1);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size();) {
      int x0 = spans[i].first, x1 = spans[i].second;
      for (++i; i < spans.size() && spans[i].first <= x1; ++i) x1 = std::max(x1, spans[i].second);
      surfaceRectToRgba(surface_.get(), x0, y, x1 - x0, 1, external_, kWidth * 4);
    }
  }
}

void EyePanel::releasePicture() {
  cr_.reset();
  surface_.reset();
  gazeFrames_ = GazeFrames();
  rgba_ = std::vector<std::uint8_t>();
  damage_.clear();
  haveDrawn_ = false;
}

void EyePanel::createContext() {
  cr_.reset(cairo_create(surface_.get()));
  liveInks_.clear();
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_set_font_options(cr_.get(), options);
  cairo_font_options_destroy(options);
}

const std::vector<std::uint8_t>& EyePanel::toRgba() {
  if (surface_ && external_) rgba_.assign(external_, external_ + static_cast<std::size_t>(kWidth) * kHeight * 4);
  else if (surface_) surfaceToRgba(surface_.get(), rgba_);
  else rgba_.clear();
  return rgba_;
}

bool EyePanel::writePng(const std::string& path) const {
  if (!surface_) return false;
  cairo_surface_flush(surface_.get());
  if (!external_) return cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
  // The memory holds straight RGBA; cairo writes PNGs from premultiplied native-endian pixels.
  SurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return false;
  unsigned char* data = cairo_image_surface_get_data(copy.get());
  const int stride = cairo_image_surface_get_stride(copy.get());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = external_ + (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const std::uint32_t a = p[3];
      auto premultiplied = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      const std::uint32_t word = a << 24 | premultiplied(p[0]) << 16 | premultiplied(p[1]) << 8 | premultiplied(p[2]);
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, &word, 4);
    }
  cairo_surface_mark_dirty(copy.get());
  return cairo_surface_write_to_png(copy.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void EyePanel::render(const PanelModel& model) {
  if (!surface_) createSurface();
  // A context in an error state draws nothing ever again; start over on a fresh one so that
  // one bad drawing call costs at most one picture.
  cairo_status_t status = cairo_status(cr_.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "[draw] cairo: %s; drawing on a fresh context\n", cairo_status_to_string(status));
    createContext();
  }
  cairo_t* cr = cr_.get();
  const UiText& ui = uiText(model.language);
  Pen pen{cr, fonts_};
  buttons.clear();

  cairo_save(cr);
  drawAll(pen, ui, model, kWholePanel);
  cairo_restore(cr);

  // A layout change must not leave a highlight on a button that is gone or cannot be pressed.
  bool hoverShown = false;
  for (const Button& button : buttons)
    if (button.enabled && button.hit == hover) hoverShown = true;
  if (!hoverShown) hover = PanelHit{};
  cairo_surface_flush(surface_.get());
  convertDrawn({kWholePanel});
  damage_.assign(1, kWholePanel);
  rememberDrawn(model);
}

void EyePanel::renderStatus(const PanelModel& model) {
  const UiText& ui = uiText(model.language);
  // The layers cover the whole panel (and a status-only change never opens or closes one).
  const bool layerOpen = !prompt.empty() || !updatePromptVersion.empty() || hostEntryOpen;
  if (!haveDrawn_ || layerOpen || cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS ||
      !(drawnState(model) == drawn_) || !sameOutsideLiveParts(model.status, drawnStatus_, ui)) {
    render(model);
    return;
  }
  Pen pen{cr_.get(), fonts_};
  std::vector<LivePart> parts = liveParts(Pen{cr_.get(), fonts_, &liveInks_}, ui, model, tab);
  if (parts.size() != drawnParts_.size()) {
    render(model);
    return;
  }
  std::vector<PixelRect> changed;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].inputs == drawnParts_[i].inputs && parts[i].area == drawnParts_[i].area) continue;
    for (const PixelRect* area : {&drawnParts_[i].area, &parts[i].area})
      if (area->w > 0 && area->h > 0) changed.push_back(*area);
  }
  // Overlapping areas become the one rectangle around them: a clip rectangle that cuts through a
  // shape (a dot, a ring) leaves its edge pixels not quite as a whole render does, and each area
  // holds its own shapes whole but may cut those of another.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < changed.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < changed.size() && !merged; ++j)
        if (changed[i].intersects(changed[j])) {
          changed[i] = joined(changed[i], changed[j]);
          changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
  }
  PixelRect bounds;
  for (const PixelRect& area : changed) bounds = joined(bounds, area);
  drawnParts_ = std::move(parts);
  if (changed.empty()) return;
  addDamage(changed);

  // Everything that overlaps the changed areas is drawn again in the usual order, clipped to
  // them: whole pixels, so each one inside ends exactly as a whole render leaves it.
  cairo_t* cr = cr_.get();
  cairo_save(cr);
  cairo_new_path(cr);
  for (const PixelRect& r : changed) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  drawAll(pen, ui, model, bounds);
  cairo_restore(cr);
  cairo_surface_flush(surface_.get());
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    render(model);
    return;
  }
  convertDrawn(changed);
}

void EyePanel::addDamage(const std::vector<PixelRect>& rects) {
  if (damage_.size() == 1 && damage_[0] == kWholePanel) return;
  for (const PixelRect& r : rects)
    if (std::find(damage_.begin(), damage_.end(), r) == damage_.end()) damage_.push_back(r);
}

void EyePanel::drawAll(const Pen& pen, const UiText& ui, const PanelModel& model, const PixelRect& within) {
  cairo_t* cr = pen.cr;
  cairo_new_path(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  fillRounded(pen, 0, 0, kWidth, kHeight, 24, kPanelBackground);

  // A piece that is drawn registers its buttons anew; one that is skipped keeps those it had.
  std::vector<Button> before;
  before.swap(buttons);
  std::size_t from = 0;
  auto piece = [&](int index, const PixelRect& area, auto draw) {
    if (within.intersects(area))
      draw();
    else
      buttons.insert(buttons.end(), before.begin() + static_cast<std::ptrdiff_t>(from),
                     before.begin() + static_cast<std::ptrdiff_t>(pieceEnds_[index]));
    from = pieceEnds_[index];
    pieceEnds_[index] = buttons.size();
  };
  piece(0, kStatusArea, [&] { drawStatus(pen, ui, model); });
  piece(1, kTabsArea, [&] { drawTabs(pen, ui); });
  piece(2, kContentArea, [&] {
    drawCard(pen, 416, 96, 760, 580, 20, kCard, kCardBorder, 1);
    switch (tab) {
      case panel_tab::Basic: drawBasic(pen, ui, model); break;
      case panel_tab::Gaze: drawGaze(pen, ui, model); break;
      case panel_tab::EyeFit: drawEyeFit(pen, ui, model); break;
      case panel_tab::Lids: drawLids(pen, ui, model); break;
      case panel_tab::Advanced: drawAdvanced(pen, ui, model); break;
      default: break;
    }
  });
  // The layers dim the whole panel and take its buttons.
  if (!prompt.empty() || !updatePromptVersion.empty()) drawPrompt(pen, ui);
  if (hostEntryOpen) drawHostEntry(pen, ui);
}

EyePanel::Drawn EyePanel::drawnState(const PanelModel& model) const {
  return Drawn{tab,         hover,      pressed,  showDetails, detailsPage, quitArmed, resetArmed,
               prompt,      updatePromptVersion,  hostEntryOpen,          hostText,  hostError,
               static_cast<int>(model.language)};
}

void EyePanel::rememberDrawn(const PanelModel& model) {
  haveDrawn_ = cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS;
  drawn_ = drawnState(model);
  drawnStatus_ = model.status;
  drawnParts_ = liveParts(Pen{cr_.get(), fonts_, &liveInks_}, uiText(model.language), model, tab);
}

void EyePanel::writeRgba(std::uint8_t* rgba, const std::vector<PixelRect>& rects) const {
  if (!surface_ || rgba == external_) return;
  for (const PixelRect& r : rects) {
    // Clamped to the panel, so a caller's rectangle never writes outside the picture.
    const int x0 = std::clamp(r.x, 0, kWidth), y0 = std::clamp(r.y, 0, kHeight);
    const int x1 = std::clamp(r.x + r.w, 0, kWidth), y1 = std::clamp(r.y + r.h, 0, kHeight);
    if (x1 <= x0 || y1 <= y0) continue;
    if (!external_) {
      surfaceRectToRgba(surface_.get(), x0, y0, x1 - x0, y1 - y0, rgba, kWidth * 4);
      continue;
    }
    for (int y = y0; y < y1; ++y) {
      const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x0) * 4;
      std::memcpy(rgba + at, external_ + at, static_cast<std::size_t>(x1 - x0) * 4);
    }
  }
}

void EyePanel::showPrompt(const std::string& output) {
  prompt = output;
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::showUpdatePrompt(const std::string& version) {
  std::string bare = version;
  if (!bare.empty() && (bare[0] == 'v' || bare[0] == 'V')) bare.erase(0, 1);
  updatePromptVersion = bare;
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::openHostEntry(const std::string& text) {
  hostEntryOpen = true;
  hostText = text;
  hostError.clear();
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::closeHostEntry() {
  hostEntryOpen = false;
  hostError.clear();
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::armQuitForPreview() {
  quitArmed = true;
  quitDeadline = 1e300;
}

void EyePanel::armResetForPreview() {
  resetArmed = true;
  resetDeadline = 1e300;
}

PanelHit EyePanel::hitTest(double x, double y) const {
  for (const Button& b : buttons)
    if (b.enabled && x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) return b.hit;
  return PanelHit{};
}

bool EyePanel::pointerMove(double x, double y) {
  PanelHit next = hitTest(x, y);
  if (next == hover) return false;
  hover = next;
  return true;
}

PanelHit EyePanel::pointerDown(double x, double y, double now) {
  PanelHit hit = hitTest(x, y);
  if (hit.none()) {
    pressed = PanelHit{};
    hover = PanelHit{};
    quitArmed = false;
    resetArmed = false;
    return PanelHit{};
  }
  pressed = hit;
  hover = hit;
  if (hit.action == panel_action::Quit) {
    resetArmed = false;
    if (quitArmed && now <= quitDeadline) return hit;
    quitArmed = true;
    quitDeadline = now + kConfirmSeconds;
    return PanelHit{};
  }
  quitArmed = false;
  if (hit.action == panel_action::ResetAll) {
    if (resetArmed && now <= resetDeadline) {
      resetArmed = false;
      return hit;
    }
    resetArmed = true;
    resetDeadline = now + kConfirmSeconds;
    return PanelHit{};
  }
  resetArmed = false;
  switch (hit.action) {
    case panel_action::Tab: tab = hit.arg; return PanelHit{};
    case panel_action::RecommendedYes:
    case panel_action::RecommendedNo: prompt.clear(); return hit;
    case panel_action::UpdateInstall:
    case panel_action::UpdateDecline: updatePromptVersion.clear(); return hit;
    case panel_action::FineTune: showDetails = !showDetails; return PanelHit{};
    case panel_action::FineTunePage: detailsPage = hit.arg; return PanelHit{};
    case panel_action::KeypadKey:
      hostText = host_entry::keypadInput(hostText, hit.arg);
      hostError.clear();
      return PanelHit{};
    case panel_action::HostEntryCancel: closeHostEntry(); return PanelHit{};
    default: return hit;
  }
}

bool EyePanel::pointerUp() {
  if (pressed.none()) return false;
  pressed = PanelHit{};
  return true;
}

bool EyePanel::pointerLeave() {
  bool was = !hover.none() || !pressed.none();
  hover = PanelHit{};
  pressed = PanelHit{};
  return was;
}

bool EyePanel::tick(double now) {
  bool expired = false;
  if (quitArmed && quitDeadline < now) {
    quitArmed = false;
    expired = true;
  }
  if (resetArmed && resetDeadline < now) {
    resetArmed = false;
    expired = true;
  }
  return expired;
}

PointerState EyePanel::pointerState(const PanelHit& hit) const {
  if (hit == pressed) return PointerState::Pressed;
  if (hit == hover) return PointerState::Hovered;
  return PointerState::Normal;
}

void EyePanel::addButton(const PanelHit& hit, double x, double y, double w, double h, bool enabled) {
  buttons.push_back(Button{hit, x, y, w, h, enabled});
}

void EyePanel::drawButton(const Pen& pen, double x, double y, double w, double h, const std::string& label,
                          const PanelHit& hit, bool enabled, bool primary) {
  PointerState state = pointerState(hit);
  Color labelColor = kText;
  if (!enabled) {
    fillRounded(pen, x, y, w, h, h / 2, kControl);
    strokeRounded(pen, x, y, w, h, h / 2, kCardBorder);
    labelColor = kTextDisabled;
  } else if (primary) {
    fillRounded(pen, x, y, w, h, h / 2, state == PointerState::Pressed ? kAccentPressed : kAccent);
    labelColor = kOnAccent;
  } else {
    fillRounded(pen, x, y, w, h, h / 2, hovered(state) ? kControlHover : kControl);
    strokeRounded(pen, x, y, w, h, h / 2, kOutline);
  }
  double size = fittedSize(pen, label, 19, w - 24, 12, true);
  std::string shown = fitted(pen, label, size, true, w - 24);
  double width = pen.measure(shown, size, true);
  pen.text(x + (w - width) / 2, centredBaseline(y + h / 2, size), shown, size, labelColor, true);
  addButton(hit, x, y, w, h, enabled);
}

void EyePanel::drawSegmented(const Pen& pen, double x, double y, double w, double h,
                             const std::vector<Option>& options, int selected, double fontSize, bool locked) {
  fillRounded(pen, x, y, w, h, h / 2, kControl);
  bool anyEnabled = false;
  for (const Option& option : options) anyEnabled = anyEnabled || option.enabled;
  if (anyEnabled && !locked) strokeRounded(pen, x, y, w, h, h / 2, kOutline);
  if (options.empty()) return;

  double g = (w - 10) / static_cast<double>(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Option& option = options[i];
    double sx = x + 5 + static_cast<double>(i) * g;
    double sy = y + 5;
    double sh = h - 10;
    bool active = option.enabled && !locked;
    bool isSelected = static_cast<int>(i) == selected;
    PointerState state = active ? pointerState(option.hit) : PointerState::Normal;

    Color labelColor = kTextDisabled;
    bool bold = false;
    bool mark = false;
    if (isSelected && locked) {
      strokeRounded(pen, sx, sy, g, sh, sh / 2, kOutline);
      labelColor = kTextMuted;
      bold = true;
      mark = true;
    } else if (isSelected) {
      // Selected but not pressable while not locked looks like the active selection.
      fillRounded(pen, sx, sy, g, sh, sh / 2, state == PointerState::Pressed ? kAccentPressed : kAccent);
      labelColor = kOnAccent;
      bold = true;
      mark = true;
    } else if (active) {
      if (hovered(state)) fillRounded(pen, sx, sy, g, sh, sh / 2, kControlHover);
      labelColor = kText;
    }

    double slot = mark ? 0.9 * fontSize : 0;
    double room = g - 20 - slot;
    double size = fontSize;
    double labelWidth = pen.measure(option.label, size, bold);
    while (labelWidth > room && size > 0.65 * fontSize) {
      size -= 1;
      labelWidth = pen.measure(option.label, size, bold);
    }
    std::string label = fitted(pen, option.label, size, bold, room);
    if (label.size() != option.label.size()) labelWidth = pen.measure(label, size, bold);
    double groupLeft = sx + (g - (labelWidth + slot)) / 2;
    double cy = y + h / 2;
    if (mark) drawCheck(pen.cr, groupLeft + 0.36 * fontSize, cy, 0.72 * fontSize, labelColor);
    pen.text(groupLeft + slot, centredBaseline(cy, size), label, size, labelColor, bold);
    addButton(option.hit, sx, y, g, h, active);
  }
}

void EyePanel::drawStepper(const Pen& pen, double x, double y, double w, double h, const char* key,
                           double value, const std::string& valueText, bool enabled, bool locked, double min,
                           double max) {
  if (const SettingRow* setting = findSetting(key ? key : "")) {
    min = std::max(min, setting->min);
    max = std::min(max, setting->max);
  }
  double b = std::min(std::max(0.28 * w, 40.0), h);
  PanelHit minus{panel_action::Step, key, -1};
  PanelHit plus{panel_action::Step, key, +1};
  bool active = enabled && !locked;
  fillRounded(pen, x, y, w, h, h / 2, kControl);

  auto side = [&](double bx, const PanelHit& hit, bool canPress, bool isPlus) {
    Color sign = kTextDisabled;
    if (active && canPress) {
      PointerState state = pointerState(hit);
      if (state == PointerState::Pressed) {
        fillRounded(pen, bx + 4, y + 4, b - 8, h - 8, (h - 8) / 2, kAccentPressed);
        sign = kOnAccent;
      } else if (state == PointerState::Hovered) {
        fillRounded(pen, bx + 4, y + 4, b - 8, h - 8, (h - 8) / 2, kControlHover);
        sign = kText;
      } else {
        sign = kText;
      }
    }
    drawSign(pen.cr, bx + b / 2, y + h / 2, isPlus, sign);
    addButton(hit, bx, y, b, h, active && canPress);
  };

  if (active) strokeRounded(pen, x, y, w, h, h / 2, kOutline);
  // A value that is not a number (an unset setting) can be stepped either way.
  bool finite = std::isfinite(value);
  side(x, minus, !finite || value > min + 1e-9, false);
  side(x + w - b, plus, !finite || value < max - 1e-9, true);
  vline(pen.cr, x + b + 0.5, y + 10, y + h - 10, kCardBorder);
  vline(pen.cr, x + w - b - 0.5, y + 10, y + h - 10, kCardBorder);

  double size = fittedSize(pen, valueText, 20, w - 2 * b - 12, 12, true);
  std::string shown = fitted(pen, valueText, size, true, w - 2 * b - 12);
  double width = pen.measure(shown, size, true);
  Color color = locked ? kTextMuted : (enabled ? kText : kTextDisabled);
  pen.text(x + w / 2 - width / 2, centredBaseline(y + h / 2, size), shown, size, color, true);
}

void EyePanel::drawRowLabel(const Pen& pen, const UiText& ui, double rowTop, double rowHeight,
                            const std::string& title, const std::string& subtitle, bool locked) {
  double c = rowTop + rowHeight / 2;
  double size = fittedSize(pen, title, 20, 206, 14, true);
  std::string shownTitle = fitted(pen, title, size, true, 206);
  if (subtitle.empty() && !locked) {
    pen.text(438, centredBaseline(c, size), shownTitle, size, kText, true);
    return;
  }
  pen.text(438, c - 3, shownTitle, size, kText, true);
  if (locked) {
    drawLock(pen, 438, c + 16, 16);
    double lockSize = fittedSize(pen, ui.lockedByCommandLine, 15, 186, 11, false);
    pen.text(458, c + 16, fitted(pen, ui.lockedByCommandLine, lockSize, false, 186), lockSize, kTextMuted,
             false);
  } else {
    double subSize = fittedSize(pen, subtitle, 15, 206, 11, false);
    pen.text(438, c + 16, fitted(pen, subtitle, subSize, false, 206), subSize, kTextMuted, false);
  }
}

void EyePanel::drawCaption(const Pen& pen, double x, double baseline, const std::string& text, int badge,
                           bool locked) {
  double textX = x;
  if (badge > 0) {
    drawNumberBadge(pen, x + 10, baseline - 5, badge);
    textX = x + 26;
  }
  double advance = pen.text(textX, baseline, text, 15, kText, false);
  if (locked) drawLock(pen, textX + advance + 8, baseline + 1, 15);
}

void EyePanel::drawTabs(const Pen& pen, const UiText& ui) {
  const char* labels[panel_tab::kCount] = {ui.tabBasic, ui.tabGaze, ui.tabEyeFit, ui.tabLids, ui.tabAdvanced};
  cairo_t* cr = pen.cr;
  for (int i = 0; i < panel_tab::kCount; ++i) {
    double x = 416 + 154.0 * i;
    PanelHit hit{panel_action::Tab, nullptr, i};
    bool current = i == tab;
    double size = fittedSize(pen, labels[i], 21, 120, 14, current);
    double width = pen.measure(labels[i], size, current);
    double baseline = 52 + 0.36 * size;
    if (current) {
      fillRounded(pen, x, 24, 144, 56, 28, kAccent);
      cairo_set_source_rgb(cr, kAccent.r, kAccent.g, kAccent.b);
      cairo_new_path(cr);
      cairo_move_to(cr, x + 61, 79);
      cairo_line_to(cr, x + 83, 79);
      cairo_line_to(cr, x + 72, 91);
      cairo_close_path(cr);
      cairo_fill(cr);
      pen.text(x + 72 - width / 2, baseline, labels[i], size, kOnAccent, true);
    } else {
      fillRounded(pen, x, 24, 144, 56, 28, hovered(pointerState(hit)) ? kControlHover : kControl);
      strokeRounded(pen, x, 24, 144, 56, 28, kOutline);
      pen.text(x + 72 - width / 2, baseline, labels[i], size, kText, false);
    }
    addButton(hit, x, 24, 144, 56, !current);
  }
}
