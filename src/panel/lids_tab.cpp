// The Eyelids tab: automatic calibration, eye scales, the four eyelid marks, sync, blinks, smoothing.
#include "app/panel_model.h"
#include "panel/eye_panel.h"

// Its rows are not drawn yet: the tab shows its empty content card.
void EyePanel::drawLids(const Pen&, const UiText&, const PanelModel&) {}
