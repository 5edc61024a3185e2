// colormodel.cpp - the colour picker's conversions between HSV and RGB.
#include "render/colormodel.h"

#include <algorithm>
#include <cmath>

// Converts colours between RGB and HSV, each direction undoing the other apart from rounding.
// RGBToHSV builds the hue from the largest component and the difference of the other two; HSVToRGB
// splits it again into a sextant and a fraction. A grey gets hue 0, and its hue is ignored on the
// way back.
void RGBToHSV(double r, double g, double b, double* h, double* s, double* v)
{
    const double top = std::max(r, std::max(g, b));
    const double low = std::min(r, std::min(g, b));
    *v = top;
    *s = top > 1e-6 ? (top - low) / top : 0.0;
    if (*s == 0.0) {
        *h = 0.0;
        return;
    }
    const double d = top - low;
    double x;
    if (r == top)
        x = (g - b) / d;
    else if (g == top)
        x = 2.0 + (b - r) / d;
    else
        x = 4.0 + (r - g) / d;
    x *= M_PI / 3.0;
    // A red maximum with blue above green gives a negative angle.
    if (x < 0.0) x += 2.0 * M_PI;
    *h = x;
}

void HSVToRGB(double h, double s, double v, double* r, double* g, double* b)
{
    if (s < 1e-6) {
        *r = *g = *b = v;
        return;
    }
    // RGB 0.2, 0.4, 0.6 has hue 3.665: x is 3.5, so i is 3 and f 0.5; p gives 0.2 and q 0.4.
    double x = 3.0 * h / M_PI;
    double fi = std::floor(x);
    // NaN fails both tests as well and lands in the first sextant.
    if (!(fi >= 0.0 && fi <= 5.0)) fi = 0.0, x = 0.0;
    const int i = (int)fi;
    const double f = x - fi;
    const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    switch (i) {
    case 0: *r = v, *g = t, *b = p; break;
    case 1: *r = q, *g = v, *b = p; break;
    case 2: *r = p, *g = v, *b = t; break;
    case 3: *r = p, *g = q, *b = v; break;
    case 4: *r = t, *g = p, *b = v; break;
    default: *r = v, *g = p, *b = q; break;
    }
}

namespace {

double ClampUnitCm(double x)
{
    return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
}

}  // namespace

void HSVToRGBBytes(double h, double s, double v, int* r, int* g, int* b)
{
    double rr, gg, bb;
    HSVToRGB(h, ClampUnitCm(s), ClampUnitCm(v), &rr, &gg, &bb);
    *r = (int)(ClampUnitCm(rr) * 255.0);
    *g = (int)(ClampUnitCm(gg) * 255.0);
    *b = (int)(ClampUnitCm(bb) * 255.0);
}
