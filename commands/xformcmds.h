// xformcmds.h - the commands that move, copy, turn, scale, stretch and
// mirror the selected objects through the transform framework.
//
// Each starts with the selection (GetObjects), answers 0 when that or a
// later prompt is cancelled, and offers "Copy" until it is chosen: from then
// on every completed last input adds mapped copies and the last prompt
// repeats until Enter (1) or Escape (0).  Without it the last input moves
// the objects and the command answers 1.
#pragma once

#include "core/frames.h"

// Parameter records of the maps (the data of their POINTMAPFN).
struct MOVEREC {
    double from[3], to[3];
    double offset[3];  // to - from
};
struct SCALEREC {
    double origin[3], first[3], second[3];
    double factor;
};
struct STRETCHREC {
    double origin[3], first[3], direction[3];
    double factor;  // a typed factor keeps its sign
    int typed;
    PLANEEQN plane;  // through the origin, normal u
    double u[3];     // unit stretch direction
};
struct MIRRORREC {
    CPLANE plane;  // where the points were picked
    double first[3], second[3];
    double normal[3];  // unit normal of the mirror plane
    PLANEEQN mirror;
};

// The maps.
void ScaleMap(const double* p, double* out, void* data);    // SCALEREC
void StretchMap(const double* p, double* out, void* data);  // STRETCHREC
void MirrorMap(const double* p, double* out, void* data);   // MIRRORREC
void RotateMap(const double* p, double* out, void* data);   // CPLANEPAIR

// Derived parameters: 1 when the map can be built.
// Stretch: direction point at least 1e-6 from the origin and, unless the
// factor was typed, the first reference point too (the factor is then the
// ratio of the two distances).
int StretchParams(STRETCHREC* rec);
// Mirror: the plane through first containing first -> second and
// perpendicular to the picking plane.
int MirrorParams(MIRRORREC* rec);

int MoveCommand();
int CopyCommand();
int RotateCommand();
int ScaleCommand();
int StretchCommand();
int MirrorCommand();
int Rotate3DCommand();
