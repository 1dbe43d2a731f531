// The parts of the panel that follow the sender's live values (the state badge, the two rates,
// the eyelid bars and numbers, the gaze boxes with their values, the Eyelids tab's raw bars):
// what each is drawn from and where it can ink, so that a change of those values alone redraws
// only the parts that changed.
#pragma once

#include <string>
#include <vector>

#include "panel/pen.h"
#include "panel/pixel_rect.h"

struct PanelModel;
struct EyeStatus;
struct UiText;

// One live part: `inputs` holds every value it is drawn from, byte for byte; `area` covers
// every pixel those values can change (it may depend on them: a change redraws the old area and
// the new one). An empty area draws nothing.
struct LivePart {
  std::string inputs;
  PixelRect area;
};

// The live parts of the picture of `model` with `tab` in front, in a fixed order for a layout;
// `pen` measures the texts in the faces the panel draws with (on its context, which it leaves
// with another font selected), `ui` is the model's language's.
std::vector<LivePart> liveParts(const Pen& pen, const UiText& ui, const PanelModel& model, int tab);
