// The Eye fit tab: starting the fit, its progress and result, and the fine-tune pages.
#include "app/panel_model.h"
#include "panel/eye_panel.h"

// Its rows are not drawn yet: the tab shows its empty content card.
void EyePanel::drawEyeFit(const Pen&, const UiText&, const PanelModel&) {}
