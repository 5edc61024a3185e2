// colorwheel.h - the colour wheel control: a hue ring around a
// saturation/value square, each with a marker the mouse drags.
//
// The ring costs a square root and an arc cosine per pixel, so the painted
// ring of the last control size is cached as a .bmp, "bront1.dat" in the
// per-user cache folder ($XDG_CACHE_HOME/bront/, by default
// ~/.cache/bront/).  A cache file is trusted only when its header gives the
// control's size at 24 bits, it reads whole and sampled ring pixels agree
// with the ring's formula; otherwise the ring is painted afresh and the
// file rewritten (a failed write is silent: the cache is an optimisation).
#pragma once

#include "platform/win.h"
#include "render/dib.h"

typedef void (*COLORWHEELPROC)(double h, double s, double v);

// The record of one wheel window (zero-filled at creation; its window data
// points at it).
struct COLORWHEEL {
    HWND window;
    COLORWHEELPROC on_change;  // after every mouse-driven change; may be null
    double hue;                // radians
    double saturation, value;  // 0..1
    DIB* wheel;                // 24-bit image of the whole control
    DIB* dithered;             // 8-bit copy on the cube palette (8-bit displays only)
    uint8_t** wheel_rows;
    uint8_t** dithered_rows;
    int hide_hue_marker;
    int hide_square_marker;
};

// The geometry of a control of w x h pixels: centre, outer and inner ring
// radii, the square's half side, and the square's integer rectangle (the
// same numbers as image rows and window rows; the square is centred).
struct WHEELGEOMETRY {
    double cx, cy, outer, inner, half;
    int left, top, right, bottom;
};
void ColorWheelGeometry(int width, int height, WHEELGEOMETRY* g);

// Both paint only a 24-bit image; the ring leaves pixels outside the
// annulus alone.
void DrawHueRing(DIB* wheel);
void DrawSVSquare(DIB* wheel, double hue);

// The cache file's path ("" when no folder can be named) and the ring image
// of that size, from the cache or freshly painted; null when out of memory.
const char* ColorWheelCachePath();
DIB* LoadColorWheelDIB(int width, int height);

// The window class "Bront Color %d Class" (start-up and shutdown).
const char* ColorWheelClassName();
int RegisterColorWheelClass();
void UnregisterColorWheelClass();
LRESULT CALLBACK ColorWheelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The control over (left, top)-(right, bottom) of the parent's client area,
// showing the colour `rgb` (three doubles in [0, 1]); null on failure.
HWND CreateColorWheel(HWND parent, int left, int top, int right, int bottom, COLORWHEELPROC on_change,
                      const double* rgb);
// Sets the colour and repaints; the change callback is not called.
void SetColorWheelHSV(HWND wheel, double h, double s, double v);
void GetColorWheelHSV(HWND wheel, double* h, double* s, double* v);
COLORWHEEL* GetColorWheel(HWND wheel);
// 1 the square (or near its marker), 2 the ring, 0 elsewhere; window pixels.
int ColorWheelPart(HWND wheel, int x, int y);
// The hue of a window point seen from the centre (y grows downwards); the
// centre itself gives 0.
double ColorWheelHueAt(const WHEELGEOMETRY& g, double x, double y);
// A press at (x, y): the drag that follows runs in its own loop until the
// button is released.
void ColorWheelMouseDown(HWND wheel, int x, int y);
