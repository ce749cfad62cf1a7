#pragma once

// The DPI scale and the sizes derived from it: each is the 96-dpi value times
// the scale, plus 0.5, truncated. They hold the 96-dpi values until initDPI.
namespace geom {

struct Sizes {
  double scale = 1.0;
  int barW = 780;
  int barH = 480;
  int ballCircle = 52;
  int ballDiameter = 56;
  int frameInset = 8;
  int frameRadius = 8;
  int captionStrip = 32;
};

Sizes sizesFor(double scale);
int scaled(int at96, double scale);

// Fixed once at start, read everywhere.
const Sizes& sizes();

// Makes the process DPI-aware, reads the system DPI, fixes the sizes and logs
// "dpi: scale=%.2f bar=%dx%d".
void initDPI();

// Platform part: set DPI awareness and return the system DPI (96 when unknown).
int systemDpi();

}  // namespace geom
