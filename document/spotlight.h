// spotlight.h - the spotlight class: a cone of light for the renderer, a
// base circle in a frame and an apex above it, with a hotspot value.  In
// the viewports it is a wire cone of 34 segments kept in display lists,
// one per viewport.
//
// The cone is a CYLINDERREC: the frame's origin is the base centre, the
// radius runs along the frame's axes and the height along its normal
// unit(x axis x y axis); the apex is centre + height normal.  A spotlight's
// height is never negative.  Only similarities (transform kind 1) map it.
#pragma once

#include "core/frames.h"
#include "document/object.h"

#include <cstdint>

constexpr int kSpotlightSegments = 34;
// The scene chunk: the 88-byte cone record, then the hotspot; eleven and
// one IEEE doubles, little-endian.
constexpr int kSpotlightChunkSize = 96;

struct SPOTLIGHTOBJ {
    HEADER header;
    DLIST* dlists;
    CYLINDERREC cone;
    double hotspot;
    double (*segments)[6];  // kSpotlightSegments line segments
    int32_t nsegments;
};

extern int SpotlightClassIndex;  // -1 until the class registers

// Takes the next class index (SpotlightClassIndex) and fills the class
// record; 0 when the table is missing, full, or the name cannot be copied.
int RegisterSpotlightClass();
// A new unlinked spotlight of that cone on the current layer, white, hotspot
// 0.5.  A negative height is made positive with the x axis negated, so the
// apex stays where it was.  Null without memory (nothing left allocated).
HEADER* NewSpotlightObject(const CYLINDERREC* cone);
// The spotlight record of a header, null for another class.
SPOTLIGHTOBJ* SpotlightOf(HEADER* h);
// Segments 0-29: the base circle; 30-33: from the quadrant points c + r x,
// c + r y, c - r x, c - r y to the apex.
void SpotlightSegments(const CYLINDERREC* cone, double (*segments)[6]);
