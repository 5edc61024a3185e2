// deformcmds.h - the deformations of the selected objects: Bend, Twist,
// Taper and Sculpt (free-form, map kind 0: shells and spotlights stay as
// they are) and Shear (affine, kind 2).
//
// Each maps the control points as they are, so a smooth result needs a
// dense enough net.  The prompt protocol, copy mode and previews are those
// of the other transform commands (xformshare.h); Sculpt has no copy mode.
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"

// Parameter records of the maps (the data of their POINTMAPFN).
struct BENDREC {
    double start[3], end[3];  // the spine S, E
    CPLANE plane;             // where the spine was picked
    double through[3];        // T
    double origin[3];         // S again
    double u[3], v[3], n[3];  // spine, side and plane normal, unit
    PLANEEQN pu, pv, pn;      // through S
    double length;            // L = |E - S|
    double arclength;         // s_T, along the arc to T
    double shift[3];          // T - o, the straight end's translation
    double centre[3];         // C = S + R v
    double xaxis[3], yaxis[3];  // -v and u: the arc's frame
    double radius;            // R, signed (negative bends toward -v)
    double sweep;             // L / R
    CPLANEPAIR pair;          // the straight end's rotation about o
    int straight;             // the part beyond T continues straight
};
struct TWISTREC {
    double a[3], b[3];          // the axis A -> B
    double first[3], second[3]; // reference points
    CPLANE plane;               // at A, the axis as normal
    double length;              // L
    double angle;               // the whole twist, acting at A
    PLANEEQN pd;                // through A, normal d
    double qx[3], qy[3];        // quadrant frame
    int quadrant;               // last quadrant + 1, 0 before the first sample
    int direction;              // +1 or -1
    int turns;                  // whole turns wound
};
struct TAPERREC {
    double a[3], b[3];  // the axis
    double p1[3], p2[3];
    double r1, r2;
    double length;
    CPLANE plane;  // at A, the axis as normal
    double d[3];   // unit axis
    PLANEEQN px, py, pd;
};
struct SHEARREC {
    double origin[3], first[3], second[3];
    double o[3];              // O again
    double v[3], u[3], n[3];  // shear, reference and plane normal, unit
    PLANEEQN pv, pu, pn;
    int side;                 // +1, or -1 when the cursor was below the plane of v
    double angle;
};
struct SCULPTREC {
    double p0[3], p1[3];  // grab and target points
    KV_CURVE* tool;       // the planar tool curve
};

// The maps.
void BendMap(const double* p, double* out, void* data);    // BENDREC
void TwistMap(const double* p, double* out, void* data);   // TWISTREC
void TaperMap(const double* p, double* out, void* data);   // TAPERREC (TaperMapPoint)
void ShearMap(const double* p, double* out, void* data);   // SHEARREC
void SculptMap(const double* p, double* out, void* data);  // SCULPTREC

// Bend's derived parameters from S, E, the picking plane and T: 0 when T
// lies on the spine line (|dv| < 1e-6) or the spine has no length.
int BendParams(BENDREC* rec);
// Twist's second stage at a cursor point: the quadrant of the point in the
// quadrant frame tracked (the first sample sets the winding direction,
// crossings between quadrants 0 and 3 wind or unwind whole turns; the
// quadrant is returned), and the angle from the first reference point
// with the turns and direction applied (0 when the angle fails).
int TwistQuadrant(TWISTREC* rec, const double* cursor);
int TwistAngleFromPoint(TWISTREC* rec, const double* cursor);
// Taper's end ratio r2 / r1: 0 for r1 below 1e-6, as for r1 = 0 (a tiny
// typed r1 would otherwise blow the end up by its reciprocal).
double TaperRatio(const TAPERREC* rec);

// The program-wide straight-end flag of Bend (0 at start).
extern int BendStraightEnd;
void InitDeformSettings();

int BendCommand();
int TwistCommand();
int TaperCommand();
int ShearCommand();
int SculptCommand();
