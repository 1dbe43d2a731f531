// The panel's renders: the whole picture in its fixed layout, and the status-only render that
// draws again only the live parts that changed, over the last picture, and records the damage.
// The tabs, the status column and the modal layers each draw in their own file.
#include "panel/eye_panel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/panel_model.h"

namespace {

// Where the pieces of a render can ink: the status column (its card, shadow and texts end left of
// x 400), the tab pills with the current tab's notch, and the content card with the tab in it.
constexpr PixelRect kWholePanel{0, 0, EyePanel::kWidth, EyePanel::kHeight};
constexpr PixelRect kStatusArea{0, 0, 400, EyePanel::kHeight};
constexpr PixelRect kTabsArea{412, 0, EyePanel::kWidth - 412, 96};
constexpr PixelRect kContentArea{412, 90, EyePanel::kWidth - 412, EyePanel::kHeight - 90};

}  // namespace

// Only the address of the fonts is kept, so the FontSet must outlive the panel.
EyePanel::EyePanel(const FontSet& fonts) : fonts_(&fonts) { createSurface(); }

// Draws the whole panel, registers all its buttons anew and marks everything as damaged. It is
// also what renderStatus falls back on whenever a partial redraw will not do.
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
  // This comes after the hover reset above, so the state that the next renderStatus compares with
  // includes that reset.
  rememberDrawn(model);
}

void EyePanel::renderStatus(const PanelModel& model) {
  const UiText& ui = uiText(model.language);
  // The layers cover the whole panel (and a status-only change never opens or closes one).
  const bool layerOpen = !prompt.empty() || !updatePromptVersion.empty() || hostEntryOpen;
  if (!haveDrawn_ || layerOpen || cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS ||
      !(interaction() == drawn_) || model.language != drawnLanguage_ ||
      !(static_cast<const StatusClock&>(model.status) == drawnClock_) ||
      !(static_cast<const StatusFacts&>(model.status) == drawnFacts_)) {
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

void EyePanel::rememberDrawn(const PanelModel& model) {
  haveDrawn_ = cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS;
  drawn_ = interaction();
  drawnLanguage_ = model.language;
  drawnClock_ = model.status;
  drawnFacts_ = model.status;
  drawnParts_ = liveParts(Pen{cr_.get(), fonts_, &liveInks_}, uiText(model.language), model, tab);
}
