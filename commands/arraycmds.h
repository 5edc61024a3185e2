// arraycmds.h - Align (a source segment onto a target segment, scaled
// unless NoScale) and the arrays: copies on a rectangular grid (Array),
// around an axis (ArrayPolar) and along a path curve (ArrayCurve).
//
// Align uses the transform framework as the other transforms do; the
// arrays walk the selection themselves and make each copy through its
// class with a similarity map.  Their counts and the fill angle are
// remembered for the run (never written to the settings file).
#pragma once

#include "core/frames.h"
#include "gk/gk_types.h"

struct ALIGNREC {
    double s1[3], s2[3];  // source points
    double t1[3], t2[3];  // target points
    int noscale;
    double shift[3];  // t1 - s1
    double k;         // scale factor
    CPLANEPAIR pair;  // the turn about the axis through t1
};
// The map of ArrayCurve: from the reference frame to one target frame.
struct ARRAYCURVEREC {
    PLANEEQN p1, p2, p3;  // through the reference point, its axes as normals
    double e1[3], e2[3], e3[3];
    double o[3];
};

// Align's derived parameters: 0 when a segment has no length (1e-10 per
// coordinate).  normal is the axis used when the segments are parallel.
int AlignParams(ALIGNREC* rec, const double* normal);
void AlignMap(const double* p, double* out, void* data);  // ALIGNREC
// The record carrying frame `from` onto frame `to`.
void ArrayCurveRecord(const GK_RAIL_FRAME* from, const GK_RAIL_FRAME* to, ARRAYCURVEREC* rec);
void ArrayCurveMap(const double* p, double* out, void* data);  // ARRAYCURVEREC

// Remembered settings (initial values 1, 1, 1; 1 and 360; 1).
extern int ArrayCounts[3];
extern int ArrayPolarCount;
extern double ArrayPolarAngle;
extern int ArrayCurveCount;
void InitArraySettings();

int AlignCommand();
int ArrayCommand();
int ArrayPolarCommand();
int ArrayCurveCommand();
