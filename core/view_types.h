// view_types.h - the records of the viewports and their display: the
// viewport record, construction planes, display lists and pixel rectangles.
//
// Pixel spaces: back-buffer pixels have y growing upward (row 0 is the
// window's bottom row); window pixels have y growing downward.  The two
// mirror about the viewport's yoff.
#pragma once

#include "platform/win.h"
#include "core/vecmath.h"

#include <cstdint>

struct VIEWPORT;

// A construction plane: unit perpendicular axes; normal = xaxis x yaxis.
struct CPLANE {
    double origin[3];
    double xaxis[3];
    double yaxis[3];
};

// A pixel rectangle, both edges inclusive, in back-buffer pixels.  Empty
// when xmax and ymax are both 0.
struct SRECT {
    int16_t xmin, ymin, xmax, ymax;
    int16_t valid;
};

// A pixel segment; display lists store the end with the smaller y first.
struct DLINE {
    int16_t x1, y1, x2, y2;
};

struct DPOINT {
    int16_t x, y;
};

// The pixel segments and points one display node projects to in one
// viewport.  Lists of one node form a chain, newest at the head, at most one
// per viewport.  Invariants: numlines <= maxlines, numpoints <= maxpoints;
// an array is NULL exactly when its max is 0 after a shrink.
struct DLIST {
    DLIST* prev;
    DLIST* next;
    VIEWPORT* viewptr;
    DLINE* lines;
    int numlines;
    int maxlines;
    DPOINT* points;
    int numpoints;
    int maxpoints;
    SRECT rect;  // bounds of this node's lines and of its children's
    // The lines a regeneration may take again while the view and the source
    // stay: lines[0 .. kept) were made for the view stamp (0: nothing kept;
    // see DlistViewStamp).
    uint32_t stamp;
    int kept;
    // lines is a slot of the shared chord pool (see SetDlistLinesPooled),
    // not an array of its own.
    int pooledlines;
};

// One remembered view (the view stacks, and the first block of a viewport's
// chunk in the model file: 72 bytes there, written field by field).
struct VIEWREC {
    int projection;  // 1 parallel, 2 perspective
    int valid;       // 1 when the entry holds a view
    double target[3];
    double Angle1, Angle2, Angle3;
    double viewplanesize;
    double distance;
};

constexpr int kViewStackSize = 20;

// Where a tracing underlay lies in the world (88 bytes in the model file).
struct TRACEPLACE {
    CPLANE frame;
    double width, height;
};

// A viewport window and everything drawn in it.  Allocated zero-filled and
// linked newest first from FirstViewport.  The window's word 0 holds the
// record's address.
struct VIEWPORT {
    VIEWPORT* prev;  // toward the head (newer)
    VIEWPORT* next;  // toward the tail (older)
    HWND hwnd;
    HDC hdc;          // the window's own DC, kept for its lifetime
    HDC memdc;        // holds the back buffer
    double frame[4];  // left, top, right, bottom: fractions of the frame window's client area
    RECT
        dirtyrect;  // window pixels drawn on the window since the last erase (inclusive); empty: right = bottom = 0
    int disabled;         // hidden behind a maximised sibling: neither drawn nor blitted
    double bufferbox[4];  // 0, 0, Width - 1, Height - 1
    double fwidth, fheight;
    double nearclip;  // clip distance - 1e-6: least depth of a projectable point
    double
        clipbox[4];  // xmin, ymin, xmax, ymax that drawing is clipped to (normally the bufferbox)
    int Width, Height;  // client size when the projection was last set up

    int projection;  // 1 parallel, 2 perspective
    double camera[3];
    double target[3];
    double Angle1, Angle2, Angle3;
    double
        viewplanesize;  // half the visible extent across the smaller side (parallel: world units; perspective: tan of the half angle)
    double distance;    // camera to target
    double othersize;   // viewplanesize of the projection not shown
    VIEWREC* undoviews;
    VIEWREC* redoviews;
    int viewstacksize;

    // The back buffer: an 8-bit DIB section, rows bottom-up.
    HBITMAP bitmap;
    HBITMAP oldbitmap;             // memdc's first bitmap, selected back before it is deleted
    BITMAPINFOHEADER* bitmapinfo;  // private copy of the header and colour table
    uint8_t* bits;
    uint8_t** rows;  // rows[y] = bits + rowbytes * y
    int imagesize;
    int rowbytes;
    uint16_t* zbuffer;  // depth buffer of the quick shaded display
    int zwidth, zheight, zrowbytes;

    // Tracing underlay (set and used by the tracing commands).
    BITMAPINFOHEADER* tracebitmap;
    uint8_t** tracerows;
    TRACEPLACE traceplace;
    int tracetarget[4];
    double tracesource[4];
    int tracedrawn;
    char tracefile[500];  // the bitmap dialogs' paths hold 500 characters

    CPLANE cplane;
    double cplanenormal[3];  // kept by the grid builder
    double gridspacing;
    double snapsize;
    int gridlines;  // on each side of the origin
    int thickfreq;  // every n-th line is thick
    // Grid: 3-D segments (6 doubles each) and their screen lines.
    double (*thinsegs)[6];
    DLINE* thinlines;
    int numthin, visiblethin;
    double (*thicksegs)[6];
    DLINE* thicklines;
    int numthick, visiblethick;
    double xaxisseg[6], yaxisseg[6];
    DLINE xaxisline, yaxisline;
    int visiblexaxis, visibleyaxis;

    double xoff, yoff;                                   // pixel position of the view centre
    double windowsize;                                   // min(xoff, yoff), at least 1e-6
    double scale, invscale;                              // pixels per unit and its reciprocal
    double vorigin[3], vxaxis[3], vzaxis[3], vyaxis[3];  // the view frame
    PLANEEQN PX, PZ, PY;  // planes through the camera with normals X, Z (view direction), Y
    double clipdist;      // near clip of perspective views
    PLANEEQN nearplane;
    double rasterproj[16];  // world to back buffer, row by row
    double windowproj[16];  // the same with y flipped, for the window

    int showgrid, showaxes, showicon;
    int placed;  // set just before the program moves the window
    int shaded;  // the back buffer holds a quick shaded image
    double depthoffset, depthscale;
};
