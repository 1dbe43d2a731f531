// An opaque drawing colour: red, green and blue in 0..1. Translucent fills give their alpha apart.
#pragma once

struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
};

// A colour from its 8-bit sRGB channels.
constexpr Color rgb8(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0}; }

// (1 - t) * from + t * to, channel by channel.
constexpr Color blend(Color from, Color to, double t) {
  return Color{(1 - t) * from.r + t * to.r, (1 - t) * from.g + t * to.g, (1 - t) * from.b + t * to.b};
}
