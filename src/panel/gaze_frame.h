// The frame of a gaze box: its face, the cross and circle it shows while there are values, and its
// outline. The status column redraws its boxes with every move of the gaze, so the frames come
// from small pictures made once per size instead of building and stroking their paths each time.
#pragma once

#include <vector>

#include "panel/cairo_handles.h"
#include "panel/color.h"
#include "panel/pen.h"

// Draws the frame of the box of side s at (x, y).
void drawGazeFrame(const Pen& pen, double x, double y, double s, bool cross);

class GazeFrames {
 public:
  // Puts the frame of the box of whole side s at whole (x, y), which stands on an opaque face of
  // colour `under` (the status card's): the very pixels drawGazeFrame leaves there, painted from
  // the picture kept for that side. Draws it directly where no picture can be made.
  void paint(const Pen& pen, int x, int y, int s, bool cross, Color under);

 private:
  struct Frame {
    int s = 0;
    bool cross = false;
    Color under;
    SurfacePtr picture;
  };
  std::vector<Frame> frames_;
};
