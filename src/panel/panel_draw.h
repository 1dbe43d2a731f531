// The small shapes the panel's drawing code uses over and over: rounded boxes, cards, dots,
// check marks, number badges and the padlock glyph.
#pragma once

#include <cairo.h>

#include "panel/color.h"
#include "panel/pen.h"

// Opaque filled rounded box; the radius is held to half the shorter side.
void fillRounded(const Pen& pen, double x, double y, double w, double h, double r, Color color);
// 2-px outline that stays inside the box.
void strokeRounded(const Pen& pen, double x, double y, double w, double h, double r, Color color);
// Card with its two shadows, face, optional border and top highlight.
void drawCard(const Pen& pen, double x, double y, double w, double h, double r, Color fill, Color border,
              double borderWidth);
// Opaque filled circle on a fresh sub-path.
void drawDot(cairo_t* cr, double x, double y, double r, Color color);
// Check mark of size s centred near (cx, cy).
void drawCheck(cairo_t* cr, double cx, double cy, double s, Color color);
// Accent disc of radius 10 with the number n centred on it.
void drawNumberBadge(const Pen& pen, double cx, double cy, int n);
// Padlock of size s with its left edge at x and its body's bottom at `bottom`.
// Darkens the whole panel (rounded like its face) under a question or keypad card.
void dimBehindLayer(const Pen& pen, double width, double height);

void drawLock(const Pen& pen, double x, double bottom, double s);
