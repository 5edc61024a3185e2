// colormodel.h - hue, saturation and value against red, green and blue.
//
// Hue is in radians in [0, 2 pi), saturation and value in [0, 1]; red,
// green and blue are doubles in [0, 1] unless the name says bytes.
#pragma once

void RGBToHSV(double r, double g, double b, double* h, double* s, double* v);
// A hue whose sextant falls outside 0..5 (2 pi or more, negative) is taken
// as the start of the first sextant: red for full saturation and value.
void HSVToRGB(double h, double s, double v, double* r, double* g, double* b);
// Saturation, value and the results clamped to [0, 1], then x 255 truncated.
void HSVToRGBBytes(double h, double s, double v, int* r, int* g, int* b);
