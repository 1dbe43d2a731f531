// The Advanced tab: parameter prefix, version and updates, debug dots and the read-only facts.
#include "app/panel_model.h"
#include "panel/eye_panel.h"

// Its rows are not drawn yet: the tab shows its empty content card.
void EyePanel::drawAdvanced(const Pen&, const UiText&, const PanelModel&) {}
