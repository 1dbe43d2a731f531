// The 1200 x 700 panel: its cairo surface, the fixed layout, the controls every tab shares, the
// buttons of the last picture and the little interaction state that belongs to the panel.
#pragma once

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "panel/cairo_handles.h"
#include "panel/font_set.h"
#include "panel/gaze_frame.h"
#include "panel/live_parts.h"
#include "panel/pen.h"
#include "settings/status_file.h"
#include "texts/ui_text.h"

struct PanelModel;
struct FitInConfig;
class SettingsView;
namespace tarn_updater {
struct UpdateStatus;
}

// What each press asks for; applyHit carries out the ones the panel does not consume itself.
namespace panel_action {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t Tab = 1;
inline constexpr std::int32_t SetFlag = 2;
inline constexpr std::int32_t Step = 3;
inline constexpr std::int32_t HostAuto = 4;
inline constexpr std::int32_t HostFixCurrent = 5;
inline constexpr std::int32_t PortDefault = 6;
inline constexpr std::int32_t Output = 7;
inline constexpr std::int32_t ActiveType = 8;
inline constexpr std::int32_t SetGazePreset = 9;
inline constexpr std::int32_t NumberOn = 10;
inline constexpr std::int32_t NumberOff = 11;
inline constexpr std::int32_t ResetCalibration = 12;
inline constexpr std::int32_t LidScalesAuto = 13;
inline constexpr std::int32_t LidScalesKeep = 14;
inline constexpr std::int32_t PrefixFt = 15;
inline constexpr std::int32_t PrefixNone = 16;
inline constexpr std::int32_t SetLanguage = 17;
inline constexpr std::int32_t AutostartOn = 18;
inline constexpr std::int32_t AutostartOff = 19;
inline constexpr std::int32_t RecommendedYes = 20;
inline constexpr std::int32_t RecommendedNo = 21;
inline constexpr std::int32_t ResetAll = 22;
inline constexpr std::int32_t Quit = 23;
inline constexpr std::int32_t UpdateCheck = 24;
inline constexpr std::int32_t UpdateOffer = 25;
inline constexpr std::int32_t UpdateInstall = 26;
inline constexpr std::int32_t UpdateDecline = 27;
inline constexpr std::int32_t UpdateDismiss = 28;
inline constexpr std::int32_t FitStart = 29;
inline constexpr std::int32_t FitRecenter = 30;
inline constexpr std::int32_t FitStop = 31;
inline constexpr std::int32_t FitForget = 32;
inline constexpr std::int32_t FineTune = 33;
inline constexpr std::int32_t FineTunePage = 34;
inline constexpr std::int32_t HostEntryOpen = 35;
inline constexpr std::int32_t KeypadKey = 36;
inline constexpr std::int32_t HostEntryOk = 37;
inline constexpr std::int32_t HostEntryCancel = 38;
inline constexpr std::int32_t kCount = 39;
}  // namespace panel_action

// The identity of a button and the result of a press. action 0, no key, arg 0 is no hit.
struct PanelHit {
  std::int32_t action = panel_action::None;
  const char* key = nullptr;  // a setting key (a constant of the program) or null
  std::int32_t arg = 0;

  bool operator==(const PanelHit& other) const;
  bool none() const { return action == panel_action::None && key == nullptr && arg == 0; }
};

// The tabs, in the order of their pills.
namespace panel_tab {
inline constexpr int Basic = 0;
inline constexpr int Gaze = 1;
inline constexpr int EyeFit = 2;
inline constexpr int Lids = 3;
inline constexpr int Advanced = 4;
inline constexpr int kCount = 5;
}  // namespace panel_tab

// The key of the release notice in the status column: it opens the Advanced tab like that tab's
// pill, but is a button of its own so that hovering one never highlights the other.
inline constexpr const char* kNoticeKey = "notice";

enum class PointerState : int { Normal = 0, Hovered = 1, Pressed = 2 };

// The panel's own state, all of it drawn: a render keeps a copy, and a status-only render draws
// only the live parts while the state equals that copy. Offline rendering sets tab, showDetails
// and detailsPage directly; applyHit writes hostError.
struct PanelInteraction {
  PanelHit hover;
  PanelHit pressed;
  int tab = panel_tab::Basic;
  bool showDetails = false;
  int detailsPage = 0;
  bool quitArmed = false;
  bool resetArmed = false;
  std::string prompt;               // the output word the recommended-settings question is for
  std::string updatePromptVersion;  // the version the update question offers
  bool hostEntryOpen = false;
  std::string hostText;
  std::string hostError;

  bool operator==(const PanelInteraction&) const = default;
};

class EyePanel : public PanelInteraction {
 public:
  struct Button {
    PanelHit hit;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool enabled = true;
  };

  struct Option {
    std::string label;
    PanelHit hit;
    bool enabled = true;
    // A shorter label shown instead when `label` would have to be cut (empty: none).
    std::string shortLabel = {};
  };

  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 700;
  // How long a first press on "Reset all" or "Quit app" waits for the second one, in seconds.
  static constexpr double kConfirmSeconds = 3.0;

  explicit EyePanel(const FontSet& fonts);
  ~EyePanel() = default;
  EyePanel(const EyePanel&) = delete;
  EyePanel& operator=(const EyePanel&) = delete;

  const PanelInteraction& interaction() const { return *this; }
  int width() const { return kWidth; }
  int height() const { return kHeight; }
  // The last render as straight-alpha RGBA, rows top to bottom.
  const std::vector<std::uint8_t>& toRgba();
  // Draws from the next render on straight into `pixels` (width x height x 4 bytes, rows of
  // width x 4 bytes, such as an overlay texture's mapped staging memory), which after every render
  // holds the whole picture as straight-alpha RGBA: one copy of the picture instead of a surface and
  // its conversion. Null goes back to a surface of the panel's own. A new memory is drawn whole.
  void drawInto(std::uint8_t* pixels);
  // The memory given to drawInto, or null.
  const std::uint8_t* externalPixels() const { return external_; }
  bool writePng(const std::string& path) const;
  // Null between releasePicture and the next render. Over the memory of drawInto its pixels are
  // already straight-alpha RGBA once a render has returned.
  cairo_surface_t* cairoSurface() const { return surface_.get(); }
  cairo_t* cairoContext() const { return cr_.get(); }
  // Gives the picture's memory back while nobody looks at it (the dashboard keeps what was
  // handed over); the next render draws whole on a fresh surface. The buttons stay as drawn.
  void releasePicture();

  // Draws the whole picture from the model and the panel's own state.
  void render(const PanelModel& model);
  // Draws the picture again after a change of the sender's status alone (the caller vouches that
  // nothing else in the model changed since the last render): when the panel's own state and
  // everything the status shows outside the live parts are unchanged, only the live parts that
  // changed are drawn, over the last picture and byte for byte as render would; otherwise render.
  void renderStatus(const PanelModel& model);
  // What the renders since the last clearDamage changed: the whole panel once render ran, else
  // the areas of the live parts that renderStatus drew (none when nothing changed).
  const std::vector<PixelRect>& damage() const { return damage_; }
  // The picture has been taken as it is now (for example uploaded).
  void clearDamage() { damage_.clear(); }
  // Converts the rectangles `rects` of the last picture into `rgba` (straight-alpha RGBA of the
  // whole panel, width x 4 bytes a row), leaving the bytes outside them as they are. Nothing to do
  // when `rgba` is the memory the panel draws into.
  void writeRgba(std::uint8_t* rgba, const std::vector<PixelRect>& rects) const;

  // State changes used by the actions and the offline modes.
  void showPrompt(const std::string& output);
  void showUpdatePrompt(const std::string& version);
  void openHostEntry(const std::string& text);
  void closeHostEntry();
  void armQuitForPreview();
  void armResetForPreview();

  // Pointer input in panel pixels; `now` is the caller's monotonic clock in seconds. A true
  // result means the panel must be drawn again.
  PanelHit hitTest(double x, double y) const;
  bool pointerMove(double x, double y);
  PanelHit pointerDown(double x, double y, double now);
  bool pointerUp();
  bool pointerLeave();
  bool tick(double now);
  PointerState pointerState(const PanelHit& hit) const;

  // Controls shared by the tabs; each registers its buttons.
  void addButton(const PanelHit& hit, double x, double y, double w, double h, bool enabled);
  void drawButton(const Pen& pen, double x, double y, double w, double h, const std::string& label,
                  const PanelHit& hit, bool enabled, bool primary);
  void drawSegmented(const Pen& pen, double x, double y, double w, double h,
                     const std::vector<Option>& options, int selected, double fontSize, bool locked);
  // The label a segment shows in `room` px (beside a check mark of `markRoom` px, or 0) and the
  // size it is drawn at.
  static std::string segmentLabel(const Pen& pen, const Option& option, double room, double markRoom,
                                  double fontSize, bool bold, double& size);
  void drawStepper(const Pen& pen, double x, double y, double w, double h, const char* key, double value,
                   const std::string& valueText, bool enabled, bool locked, double min, double max);
  void drawRowLabel(const Pen& pen, const UiText& ui, double rowTop, double rowHeight,
                    const std::string& title, const std::string& subtitle, bool locked);
  // Where drawRowLabel puts the title's baseline (with a second line under it, or alone), so that
  // a value beside the label can stand on it; the second line's baseline is rowTop + rowHeight / 2 + 16.
  static double rowTitleBaseline(const Pen& pen, double rowTop, double rowHeight, const std::string& title,
                                 bool twoLines);
  void drawCaption(const Pen& pen, double x, double baseline, const std::string& text, int badge,
                   bool locked);
  void drawTabs(const Pen& pen, const UiText& ui);

  // The status column on the left, shown with every tab (status_column.cpp).
  void drawStatus(const Pen& pen, const UiText& ui, const PanelModel& model);
  // The new-release notice at the foot of the status column (update_notice.cpp). `above` is the
  // lowest ink of what is drawn above it; the pill moves down to clear it as far as it can while
  // keeping 4 px inside the card. Returns the pill's top (kHeight when nothing is drawn), which
  // what is above must stay clear of.
  double drawUpdateNotice(const Pen& pen, const UiText& ui, const tarn_updater::UpdateStatus& status, double x,
                        double right, double above = 0);
  // The content of each tab inside the content card, one file each.
  void drawBasic(const Pen& pen, const UiText& ui, const PanelModel& model);
  void drawGaze(const Pen& pen, const UiText& ui, const PanelModel& model);
  void drawEyeFit(const Pen& pen, const UiText& ui, const PanelModel& model);
  void drawLids(const Pen& pen, const UiText& ui, const PanelModel& model);
  void drawAdvanced(const Pen& pen, const UiText& ui, const PanelModel& model);
  // The Eye fit tab's two fine-tune pages, with their top at `top` (eye_fit_tab.cpp).
  void drawEyeFitGaze(const Pen& pen, const UiText& ui, const SettingsView& view, const FitInConfig& fit,
                      bool fitting, double top);
  void drawEyeFitLids(const Pen& pen, const UiText& ui, const SettingsView& view, const FitInConfig& fit,
                      bool fitting, double top);
  // The Advanced tab's version and update row, height 104 (update_row.cpp); `now` dates the last
  // check as today or an earlier day.
  void drawUpdateRow(const Pen& pen, const UiText& ui, const tarn_updater::UpdateStatus& status, double top,
                     std::time_t now = std::time(nullptr));
  // The two modal layers drawn over everything (prompt_layer.cpp, host_entry_layer.cpp).
  void drawPrompt(const Pen& pen, const UiText& ui);
  void drawHostEntry(const Pen& pen, const UiText& ui);

  std::vector<Button> buttons;  // the buttons of the last render, in drawing order
  // When an armed "Quit app" or "Reset all" falls back (drawn only through quitArmed, resetArmed).
  double quitDeadline = 0;
  double resetDeadline = 0;

 private:
  // A fresh, empty surface at the panel's size (over the memory of drawInto, if any), and a context
  // on it.
  void createSurface();
  // Over the memory of drawInto: turns what cairo drew inside `rects` (each pixel once, however the
  // rectangles overlap) into straight-alpha RGBA in place.
  void convertDrawn(const std::vector<PixelRect>& rects);
  // A fresh context on the surface with the panel's font options.
  void createContext();
  // Everything of a render in its usual order, each piece skipped when it cannot reach `within`.
  void drawAll(const Pen& pen, const UiText& ui, const PanelModel& model, const PixelRect& within);
  void addDamage(const std::vector<PixelRect>& rects);
  // After a successful render: what it was drawn from, for the next status-only render.
  void rememberDrawn(const PanelModel& model);

  const FontSet* fonts_;
  std::uint8_t* external_ = nullptr;  // the memory of drawInto, not owned
  SurfacePtr surface_;
  CairoPtr cr_;
  GazeFrames gazeFrames_;  // the status column's gaze box frames, kept from picture to picture
  std::vector<std::uint8_t> rgba_;
  std::vector<PixelRect> damage_;
  // Where the buttons of the status column, the tabs and the content end in `buttons`.
  std::array<std::size_t, 3> pieceEnds_{};
  // The last picture is complete and was drawn from these.
  bool haveDrawn_ = false;
  PanelInteraction drawn_;
  Language drawnLanguage_ = Language::ja;
  StatusClock drawnClock_;
  StatusFacts drawnFacts_;
  std::vector<LivePart> drawnParts_;
  // The texts the live parts measured on this context (a new context starts it again).
  InkCache liveInks_;
};
