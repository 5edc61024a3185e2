// gi_vrb.h - what the variable-radius blends share: the run's VRB mode and
// debug words with the commands that set them (vrbmode, vrbdebug), and the
// radius law: (parameter, radius) points collected along a curve and the
// one-dimensional C1 spline r(t) through them.
#pragma once

#include "kv/object/kv_types.h"

#include <cstdint>

// ------------------------------------------------------------ settings

// Mode word bits.  The low four bits hold the sweep's cross-section shape
// mode (0, 1 or 2).
enum : uint32_t {
    GI_VRB_SHAPE = 0xF,
    GI_VRB_MAKE_SURFACE = 0x10,
    GI_VRB_MAKE_RAILS = 0x20,
    GI_VRB_MAKE_SHAPES = 0x40,
    GI_VRB_EXTEND_RAILS = 0x80,
    GI_VRB_TRIM_RAILS = 0x100,
    GI_VRB_TRIM_FACES = 0x200,
};

// Debug word bits: the blend core adds the object named to the document.
enum : uint32_t {
    GI_VRB_SHOW_TUBE_A = 1,
    GI_VRB_SHOW_TUBE_B = 2,
    GI_VRB_SHOW_RAIL_A = 4,
    GI_VRB_SHOW_RAIL_B = 8,
};

// The run's words, 0 at start and never saved.  The mode word changes only
// through GI_AskVrbMode, the debug word only through vrbdebug.
extern uint32_t GI_VrbModeWord;
extern uint32_t GI_VrbDebugWord;
// 1 until the first mode question loads the defaults (surface, extend and
// trim rails on; shape 0; the rest off).
extern int GI_VrbDefaultsPending;

// The mode questions: "VRB Mode: " (0..2; a cancel keeps the shape and goes
// on), then yes/no for surface, rails, shapes, extend rails, trim rails
// (set unasked while extend is on) and trim faces, each offered with its
// bit.  0 answered; -2 a yes/no question cancelled (the earlier answers
// kept).
int GI_AskVrbMode();
// Commands: 1 answered, 0 cancelled ("*Cancel*").
int vrbmode();
int vrbdebug();

// ------------------------------------------------------------ radius laws

// One radius given along a curve.
struct GI_RADIUSPT {
    double t;  // curve parameter
    double r;  // radius there
};

// Most points a dialogue collects (ends included) and a law keeps.
enum { GI_VRB_ASKED_POINTS = 31, GI_VRB_LAW_POINTS = 32 };

// Heap-sort order by parameter: -1, 0, 1.
int GI_CompareRadiusPoints(const void* a, const void* b);

// The law through n points sorted by distinct increasing t: null for n < 2
// (a null array counts as none); beyond 32 points the last replaces the
// 32nd.  Two points give the straight degree-1 segment, more the C1 cubic
// (knots t0 x3, inner x2, t(n-1) x3) through each r with slopes that stay
// flat at plateaus and extremes; when that fails, the straight segment
// from the first to the last point.  Closed: the end slopes are made
// equal.  A new dimension-1 spline; its box is the caller's to refresh.
KV_SPLINE* GI_BuildRadiusLaw(int closed, int n, GI_RADIUSPT* points);

// One radius along curve: when pick is set a point on the curve first
// ("Point on edge  ", its parameter into *t), then the distance from the
// curve point at *t (*r offered when above 0).  0 answered, 1 Enter at the
// pick, -2 cancelled, or the prompts' other codes.
int GI_AskRadiusAt(const char* prompt, KV_OB* curve, int pick, double* t, double* r);

// The radius dialogue along curve (a trimmed edge or a 3-D curve): the end
// radii (one question for a closed curve), up to 29 picked points between
// until Enter, then the law over the curve's parameters with its box set.
// 0 with *law (the caller's); -1 when no law could be built ("Unable to
// create a radius function."); otherwise the cancelled prompt's result.
// *law is null on every way but 0.
int GI_AskRadiusLaw(KV_OB* curve, KV_SPLINE** law);
