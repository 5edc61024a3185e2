// gi_util.h - what every kernel command is written against: the message
// routine, the validity report, ordinal words, the skeleton's cancel and
// debug messages, the copy-and-replace of a sub-object, the direction
// arrows, and the hooks for temporary display and special input.
#pragma once

#include "kv/object/kv_types.h"

// Prints one message of at most 1022 characters and a line end; 0, or -1
// (nothing printed) for a null format or a longer message.
int GI_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The check report of the object and its faulty members, indented by
// `indent` (clamped at 40) below the first level: 0 valid, 1 invalid.
int GI_ReportCheck(KV_OB* ob, int indent, const char* label, int index);
// 0 valid, -1 invalid (after the report).
int GI_CheckObject(KV_OB* ob);

// "First" .. "Tenth", "Next" for index 0 .. 10 (clamped).
const char* GI_OrdinalWord(int i);
// Whether helix and c2view ask for their fitting tolerance (1).
int GI_AskFitTolerance();
// Unhighlights the objects, last first: 0, -1 for n < 1 or no array.
int GI_UnhighlightObjects(int n, KV_OB** objects);

// Picks a face, then a point on it ("Point on face"): 0 with the point and
// its surface parameters (both optional), -1 without a face or a point,
// -2 when the face output is missing.  *face receives the face or null.
int GI_PickPointOnFace(const char* prompt, int unused, double* point, KV_OB** face, double* uv);
// Arrows along the curves of the object (count per curve): 0; -1 for null,
// count < 1, surfaces and faces.
int GI_ShowDirection(KV_OB* ob, int reverse, int count);

// The skeleton's way out without a result: "*Cancel*", the action
// closed, 0.
int GI_Cancel();
// "\nDebug Info: %s=%d (%s line %d)" of a failed kernel call.
void GI_DebugInfo(const char* call, int result, const char* source, int line);
// Changes a sub-object (boundary, trimmed edge, face) on a copy of its
// top-level object and replaces the document object by the copy.  change
// gets the copy's sub-object and answers 0 on success.  0 replaced; -1
// when the path, the copy, the change or the add failed (document
// untouched).
int GI_ReplaceSubObject(KV_OB* sub, int (*change)(KV_OB* sub_in_copy, void* data), void* data);

// Hooks.  The three draw hooks keep temporary feedback on the viewport
// windows: EraseDynamicDraw takes it off the windows until the next draw
// or point input, and GI_EndAction drops it.

// A point, or one of the option words (blank separated, null or empty for
// none), with a rubber band from base when given; Enter ends it when
// enter_mode is -1.  0 point, 1 Enter, 3 option (the chosen word copied
// over options), -1 cancelled.
int GI_GetPointOpt(const char* prompt, char* options, const double* base, int enter_mode,
                   double* point, int, int);
// mode -1 shows the segment p0 p1, 0 takes the latest one with those ends
// back.  0.
int GI_DrawSegment(const double* p0, const double* p1, int mode, int);
// An arrow from point (null: the origin) along the direction, reversed
// when asked: 0, -1 when the direction is null or cannot be normalised.
int GI_DrawArrow(const double* point, const double* direction, int reverse);
// A contour curve (a kernel object, alive until taken back or the action
// ends): mode -1 shows it, 0 takes it back.  0.
int GI_DrawPolyline(void* points, int mode, int);
// One of the candidates with the object chooser: 0 with chosen[i] set to
// candidate i (the others null), -1 cancelled or without candidates.
int GI_ChooseFromList(int count, int, int, KV_OB** candidates, KV_OB** chosen);
// A picked trimmed edge: 0 with it, -2 and null when cancelled.
int GI_ChooseEdge(KV_TEDGE** out);
// Marks a sample of the patch fitter (kind 2 a fit point, 3 an exact
// point) on every viewport; the marks stay after the action until the
// next drawing over the viewports.  -1 without a point.
int GI_ShowSample(int kind, const double* point);
int GI_Flush();
