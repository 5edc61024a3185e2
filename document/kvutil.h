// kvutil.h - small operations on kernel objects that live in the
// document: ownership of kernel lists, re-linking a display tree after a
// file was read, the back link from a trimmed edge's 3-D curve to its
// edge, curve queries, tidying parameter and point lists, copying render
// attributes between wrapped objects, and the CreatePCurves command.
#pragma once

#include "kv/object/kv_types.h"

struct HEADER;
struct LIST;

// The segment from line[0..2] to line[3..5]: a degree-1 spline of one span
// parametrised by length, or null when shorter than the kernel's distance
// tolerance.
KV_SPLINE* MakeKvLine(const double* line);
// Every link's owned flag of a KV_LIST cleared (deleting the list then
// leaves its members); anything else is refused with a console line.
void clear_list_ownership(KV_OB* list);
// Every link's owned flag of a KV_LIST set; anything else unchanged.
void SetListOwnership(KV_OB* list);
// After reading: the display nodes' links rebuilt from the kernel
// structure (header, parent, siblings, first child, twins), then the Bezier
// lists.  1, or 0 when the object has no node or the node no header.
int RelinkDisplayTree(KV_OB* kvobj);
// 1 when the object has a display node without parent.
int IsRootKvObject(KV_OB* kvobj);
// 1 for a curve of one spline of circle type.
int IsKvCircleCurve(KV_OB* kvobj);
int IsKvCurveClosed(KV_OB* kvobj);
// The full circle through the curve's start, domain middle and end; null
// when it cannot be made.
KV_CURVE* KvCurveCircle(KV_OB* curve);
// 1 when the point lies within the kernel's distance tolerance of the curve.
int IsPointOnKvCurve(const double* point, KV_OB* curve);
double KvDomainStart(KV_OB* kvobj);
double KvDomainEnd(KV_OB* kvobj);
// Ascending order of two doubles (for qsort): -1, 0 or 1.
int CompareDoubles(const void* a, const void* b);
// Tidies a sorted LIST of doubles on the curve: values within 1e-10 of
// the one kept before are dropped, ends snap to the domain.
void CleanParameterList(LIST* list, KV_OB* curve);
// The owner of every trimmed edge's 3-D curve (recursively through
// boundaries, faces and shells) becomes the edge.
void LinkTedgeCurves(KV_OB* kvobj);
// Runs of equal 2-D points (within 1e-4) cut to one; the list always ends
// with the input's last point.
void DropRepeated2dPoints(double* points, int* count);
// The shown points mode (CopyKvPointsMode), layer, texture and bump names,
// transparency, colour and shine of the source's document object given to
// the target's.
void CopyKvObjectAttributes(KV_OB* source, KV_OB* target);
HEADER* KvObjectHeader(KV_OB* kvobj);
// The wrapped kernel object of a kernel-object header, else null.
KV_OB* GetObjectKvObject(HEADER* header);

// CreatePCurves: the parameter-space curves of a picked face's trimmed
// edges added as curves.
int CreatePCurvesCommand();
