// giprompts.h - what the kernel commands ask the user: points, points on
// objects, distances, numbers, directions, options, yes or no, and picks of
// kernel objects.
//
// Results: 0 an answer, 1 Enter where it is allowed, 3 one of the offered
// option words (the caller's option text is overwritten with that word
// alone), -2 cancelled, -1 bad arguments or a failure.
//
// Default modes: 1 the caller's value is a default kept by a bare Enter,
// -1 a bare Enter is allowed and answers 1, 0 no default and no Enter.
// Bound kinds: lower 1 ">=", 2 ">"; upper 1 "<=", 2 "<"; 0 none.
#pragma once

#include "kv/object/kv_types.h"

// A point; with a base a rubber line runs from it.  When object is given
// and a snap landed on a curve or face, that object and its parameter (t,
// or u and v) come back; null otherwise.
int GI_GetPoint(const char* prompt, const double* base, int mode, double* point, KV_OB** object,
                double* params);
// Points until Enter: 0 with a new array of count points (free()); -2 when
// cancelled or for Enter before the first point.
int GI_GetPoints(const char* prompt, int* count, double** points);
// A point on a curve, trimmed edge or face (single-member assemblies,
// parts and shells unwrapped).  The edge's parameter is negated when the
// edge runs against its curve.  Enter answers 1 and a cancel -2 on every
// kind.  Another kind gets a message box and -1.
int GI_GetPointOnObject(const char* prompt, KV_OB* ob, double* param, char* options,
                        double* point);
int GI_GetPointOnObjectNoOpt(const char* prompt, KV_OB* ob, double* param, double* point);
// A distance within the bounds, asked again until valid; non-zero refuses 0.
int GI_GetDistanceOpt(const char* prompt, const double* base, int lowkind, double low,
                      int upkind, double up, int nonzero, int mode, char* options,
                      double* value);
int GI_GetDistance(const char* prompt, const double* base, int lowkind, double low, int upkind,
                   double up, int nonzero, int mode, double* value);
// A typed number within the bounds, asked again until valid; an integer
// is stored as floor(v + 0.125).
int GI_GetNumber(const char* prompt, int lowkind, double low, int upkind, double up, int nonzero,
                 int integer, int has_default, double* value);
// A unit direction from the base to a picked point.
int GI_GetDirection(const double* base, int mode, double* direction);
// One of count words: 0 with its index (kept by Enter in mode 1), 1 with
// index -1 for Enter in mode -1.
int GI_GetOption(const char* prompt, int count, const char* const* words, int mode, int* index);
// Yes and No (and Cancel in mode -1): 0 with answer 1 or 0, -2 Cancel.
int GI_AskYesNo(const char* text, int mode, int* answer);
// The text becomes its n-th word (from 0), at most 63 characters; empty
// and -1 when it has no such word.
int GI_NthWord(char* text, int n);

// 1 to 1000 kernel objects of the kinds in the filter: 0 with a new array
// (free()), -2 cancelled.
int GI_GetObjects(const char* prompt, int filter, int* count, KV_OB*** objects);
// Told of an object about to be replaced; nothing to do.
int GI_NotifyPick(KV_OB* ob, const double* pickpoint);
