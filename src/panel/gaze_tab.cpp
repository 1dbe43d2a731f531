// The Gaze tab: smoothing, presets, filter values, dead zone, blink hold, separate eyes, glitch removal.
#include "app/panel_model.h"
#include "panel/eye_panel.h"

// Its rows are not drawn yet: the tab shows its empty content card.
void EyePanel::drawGaze(const Pen&, const UiText&, const PanelModel&) {}
