// gk_acad.cpp - the AutoCAD colour index and object coordinate system.
#include "gk/gk_acad.h"

#include <cmath>

#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/transfrm.h"

namespace {

// Maps colours to and from the AutoCAD palette and builds the matrices that place extruded objects
// and block inserts. The 256-row table is computed on first use and then shared read-only by both
// colour lookups. The object system matrix takes its x and y columns from the arbitrary-axis rule,
// after bringing the extrusion to unit length. Matrices act on column vectors, with the
// translation in column 3.
struct PaletteAcad {
    unsigned char rgb[256][3];
};

// Rows 1-9 as listed; 10-249 are 24 hues in 15 degree steps from red, each
// with the values 255, 221, 184, 149, 114 at full and then half
// saturation (HSV, components truncated); 250-255 greys.
PaletteAcad make_palette_acad()
{
    PaletteAcad p{};
    static const unsigned char kFirst[10][3] = {{0, 0, 0},       {255, 0, 0},   {255, 255, 0},
                                                {0, 255, 0},     {0, 255, 255}, {0, 0, 255},
                                                {255, 0, 255},   {255, 255, 255},
                                                {128, 128, 128}, {220, 220, 220}};
    for (int i = 0; i < 10; ++i)
        for (int a = 0; a < 3; ++a) p.rgb[i][a] = kFirst[i][a];
    static const double kValue[5] = {255, 221, 184, 149, 114};
    for (int i = 10; i < 250; ++i) {
        // Even steps are fully saturated, odd ones half. Index 31 gives group 2, step 1, so v =
        // 255, s = 0.5, h = 0.5; t is 191.25 and pv 127.5, stored as (255, 191, 127).
        const int group = (i - 10) / 10, step = (i - 10) % 10;
        const double v = kValue[step / 2], s = step % 2 ? 0.5 : 1.0;
        const double h = group * 15.0 / 60.0;
        const int sector = static_cast<int>(h);
        const double f = h - sector;
        const double pv = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        double r = 0, g = 0, b = 0;
        switch (sector) {
        case 0: r = v, g = t, b = pv; break;
        case 1: r = q, g = v, b = pv; break;
        case 2: r = pv, g = v, b = t; break;
        case 3: r = pv, g = q, b = v; break;
        case 4: r = t, g = pv, b = v; break;
        default: r = v, g = pv, b = q; break;
        }
        p.rgb[i][0] = static_cast<unsigned char>(r);
        p.rgb[i][1] = static_cast<unsigned char>(g);
        p.rgb[i][2] = static_cast<unsigned char>(b);
    }
    static const unsigned char kGrey[6] = {84, 118, 152, 186, 220, 255};
    for (int i = 0; i < 6; ++i) p.rgb[250 + i][0] = p.rgb[250 + i][1] = p.rgb[250 + i][2] = kGrey[i];
    return p;
}

const PaletteAcad& palette_acad()
{
    static const PaletteAcad p = make_palette_acad();
    return p;
}

int clamp_acad(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// c must not overlap a or b, since c[0] is written before a[0] and b[0] are last read.
void cross_acad(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

int GK_ACAD_GetColorIndex(int red, int green, int blue, int* AutoCADcolor)
{
    if (!AutoCADcolor) return GK_ILLEGAL("!AutoCADcolor");
    const int c[3] = {clamp_acad(red), clamp_acad(green), clamp_acad(blue)};
    const PaletteAcad& p = palette_acad();
    int best = 0;
    // Starts from the distance to black, which is index 0, so the loop can begin at 1. The strict
    // comparison below makes pure red return 1 although index 10 holds the same colour.
    long best_d = long{c[0]} * c[0] + long{c[1]} * c[1] + long{c[2]} * c[2];
    for (int i = 1; i <= 255; ++i) {
        long d = 0;
        for (int a = 0; a < 3; ++a) {
            const long e = c[a] - p.rgb[i][a];
            d += e * e;
        }
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    *AutoCADcolor = best;
    return GK_SUCCESS;
}

void GK_ACAD_GetColorRGB(int index, int* red, int* green, int* blue)
{
    // Stays white when the index is out of range.
    int c[3] = {255, 255, 255};
    if (index >= 0 && index <= 255)
        for (int a = 0; a < 3; ++a) c[a] = palette_acad().rgb[index][a];
    if (red) *red = c[0];
    if (green) *green = c[1];
    if (blue) *blue = c[2];
}

void GK_ACAD_ArbitraryAxis(const double* N, double* Ax, double* Ay)
{
    double x[3], y[3];
    // Near the z axis the cross product of world z and N almost vanishes, so world y is crossed
    // with N instead. N = (0, 0, -1) gives x = (-1, 0, 0) and y = (0, 1, 0).
    if (std::fabs(N[0]) < 1.0 / 64 && std::fabs(N[1]) < 1.0 / 64) {
        x[0] = N[2];
        x[1] = 0.0;
        x[2] = -N[0];
    } else {
        x[0] = -N[1];
        x[1] = N[0];
        x[2] = 0.0;
    }
    GK_UnitVector(3, x, x);
    // N cross x, in this order, makes x, y, N right-handed. N may have any nonzero length, hence
    // the second scaling.
    cross_acad(N, x, y);
    GK_UnitVector(3, y, y);
    if (Ax)
        for (int a = 0; a < 3; ++a) Ax[a] = x[a];
    if (Ay)
        for (int a = 0; a < 3; ++a) Ay[a] = y[a];
}

void GK_ACAD_GetOCSXform(const double* N, GK_XFORM xform)
{
    GK_IdentityXform(xform);
    double n[3] = {N[0], N[1], N[2]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // An extrusion with no usable direction leaves the identity.
    if (length <= 1e-10) return;
    // A nearly unit extrusion keeps its components exactly as given.
    if (std::fabs(length - 1.0) > GK_SQRT_EPSILON)
        for (double& v : n) v /= length;
    // Along +z the object system is the world system, so the identity stays free of rounding; -z
    // must go on, as it flips x and z.
    if (std::fabs(n[0]) <= 1e-10 && std::fabs(n[1]) <= 1e-10 && n[2] > 0.0) return;
    double x[3], y[3];
    GK_ACAD_ArbitraryAxis(n, x, y);
    for (int r = 0; r < 3; ++r) {
        xform[r][0] = x[r];
        xform[r][1] = y[r];
        xform[r][2] = n[r];
    }
}

void GK_ACAD_GetInsertXform(const double* point, const double* scale, double angle,
                            GK_XFORM xform)
{
    GK_IdentityXform(xform);
    if (scale)
        for (int a = 0; a < 3; ++a) xform[a][a] = scale[a];
    // The angle is in radians.
    if (angle != 0.0) {
        GK_XFORM R, product;
        GK_IdentityXform(R);
        R[0][0] = std::cos(angle);
        R[0][1] = -std::sin(angle);
        R[1][0] = std::sin(angle);
        R[1][1] = std::cos(angle);
        GK_MultiplyXform(R, xform, product);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) xform[r][c] = product[r][c];
    }
    if (point) {
        GK_XFORM T, product;
        GK_IdentityXform(T);
        for (int a = 0; a < 3; ++a) T[a][3] = point[a];
        // Multiplying on the left applies the move last, so point is not scaled or turned. With
        // scale 2, a quarter turn and point (5, 0, 0), (1, 0, 0) goes to (2, 0, 0), (0, 2, 0) and
        // then (5, 2, 0).
        GK_MultiplyXform(T, xform, product);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) xform[r][c] = product[r][c];
    }
}
