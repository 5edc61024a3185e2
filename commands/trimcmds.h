// trimcmds.h - cutting and lengthening curves, and cutting faces and
// shells: Split, Trim and Extend, the curve and face splitters they share,
// the console choice among option words, and
// ExtendSrfPt and ExtendSrf, which add a span to a face's surface across
// a picked edge.  Results replace the picked objects, keeping their layer
// and colour.
#pragma once

#include "kv/object/kv_types.h"

// The prompt with its blank-separated options; one typed word matched as
// MatchOption does (clicks ignored).  -1 on cancel, quit, "!" or without
// options; Enter: 0 with the index kept (mode 1), 1 with index -1 (mode
// -1), else asked again; a match: 0 with the index; no match: asked again.
int GetOption(const char* prompt, const char* options, int mode, int* index);

// The curve (KV_CURVE or KV_SPLINE) cut where the cutters (other than the
// curve) cross it, at the curve points nearest the given points and at the
// given parameters: a new list of the parts, or null (not a curve, no
// parameter, a closed curve with one parameter, a failed conversion).  A
// closed curve's part across the seam is one curve starting at 0.
KV_LIST* SplitCurve(KV_OB* curve, KV_OB** cutters, int ncutters, const double* points, int npoints,
                    const double* params, int nparams);

// The face cut by every cutting object of the list (each member of a list
// among them; curves member by member, a degree-1 spline of several spans
// as one straight line per span): the kernel's code (0 success) with
// *result the list of face parts.
int SplitFaceByObjects(KV_OB* face, KV_LIST* cutters, KV_LIST** result);
// The face cut along one cutter: 0 with *result the list of parts, or the
// kernel's negative code.
int SplitFaceByCurve(KV_OB* face, KV_OB* cutter, KV_LIST** result);

int SplitCommand();
int TrimCommand();
int ExtendCommand();
int ExtendSrfPtCommand();
int ExtendSrfCommand();

// The shape Extend starts with (0 line, 1 arc, 2 smooth); kept from run to
// run.
extern int ExtendShape;
