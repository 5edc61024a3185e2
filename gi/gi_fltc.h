// gi_fltc.h - fltc: a circular fillet (or a sharp corner for radius 0)
// between two coplanar curves, the curves trimmed or extended to it, and
// optionally all joined into one curve.
#pragma once

#include "kv/object/kv_types.h"

// One run of fltc.
struct FLTC_WORK {
    KV_OB* curves[2];       // the picked curves (document objects, not changed)
    KV_CURVE* work[2];      // copies: extended, or an arc made its full circle
    KV_CURVE* trimmed[2];   // the parts that stay
    KV_CURVE* arc;          // the fillet (none for a corner)
    double pick[2][3];      // where the curves were picked
    double normal[3];       // the common plane's
    double contact[2][3];   // where the result meets each curve
    double centre[3];       // the fillet circle's
    double mid[3];          // half way along the fillet, or the corner
    double pickparam[2];    // picks on the working copies
    double contactparam[2]; // contacts on the working copies
    int flags[2];           // bit 0 circular arc, bit 1 closed
    double radius;
};

// Handler: 1 done (also when the final join finds nothing to join), 0
// cancelled or failed.
int fltc();

// The working copies and the picks' parameters on them: 0, or -1 with no
// copy left.
int GI_FltcPrepare(FLTC_WORK* w);
// The crossing of the copies nearest both picks: 0, -2 when they do not
// cross, -1 for a bad record.
int GI_FltcCorner(FLTC_WORK* w);
// The fillet of w->radius: centre, contacts and the arc leaving curve 0's
// kept part: 0, or -1.
int GI_FltcFillet(FLTC_WORK* w);
// The kept part of each curve: 0, or -1 (nothing kept).
int GI_FltcTrim(FLTC_WORK* w);
// The part of the working curve between the parameters of points a and b
// (in increasing order): 0 with *out, -1 without a part.
int GI_FltcSubCurve(KV_CURVE* work, const double* a, const double* b, KV_CURVE** out);
// Frees what the record holds (the picked curves excepted).
void GI_FltcFree(FLTC_WORK* w);
