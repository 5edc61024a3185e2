// gi_contour.h - curves derived from faces and shells: plane sections at
// even heights (contour), one section along a line drawn in the view
// (sect), reflection lines of line lights (refl), silhouettes (horizon),
// the curves of naked edges (cob) and curves projected onto a face along
// the construction plane normal (proj); and the pieces they share with the
// slice export: the box extents along a direction and the chaining of a
// kernel result list.
#pragma once

#include "kv/object/kv_types.h"

#include <vector>

// The growable array of cob's collector.
struct GI_CURVE_ARRAY {
    int count;
    int capacity;
    KV_OB** curves;  // malloc'd, owned with its curves
};

// Smallest and largest (corner - P).V over the box's eight corners.
void GI_BoxExtentsAlongVector(const double* min, const double* max, const double* P,
                              const double* V, double* low, double* high);

// Moves the list's members out (the list is deleted and *list cleared)
// and chains the curves among them with kv_crvs_chain (gap, end to start
// only when end_to_start is set); members that are no curves follow
// unchained.  The survivors in order, owned by the caller; *chained, when
// given, tells whether the chaining ran (when it failed every curve is
// handed back as it came).
std::vector<KV_OB*> GI_ChainListCurves(KV_LIST** list, double gap, int end_to_start,
                                       bool* chained = nullptr);

// Chains the list's curves in any orientation at gap and adds them to the
// document; the list is deleted.  The number of objects added.
int GI_AddChainedList(KV_LIST** list, double gap);

// Appends copies of the 3-D curves of every trimmed edge without a twin
// found in ob (boundaries, faces, shells, parts and assemblies, member by
// member) to the array, which starts at 50 entries and doubles when full.
// 0; -1 when a copy or the array could not be made (what was appended
// stays the array's).
int GI_CollectNakedEdgeCurves(GI_CURVE_ARRAY* array, KV_OB* ob);
// Deletes the curves and the array, and clears the record.
void GI_FreeCurveArray(GI_CURVE_ARRAY* array);

// Projects the spline onto the face along N: the spline flattened onto a
// plane below the face's box, extruded through the box, and the extrusion
// face intersected with the face.  The spline is consumed (*spline
// cleared).  Each intersection edge's 3-D curve (or its twin's) is appended
// to *array (count and capacity in and out; the array grows by 100
// entries, malloc'd).  The number of curves appended; -1 when the
// extrusion, the intersection (nothing appended) or the array failed.
int GI_ProjectCurveToFace(KV_FACE* face, const double* N, KV_SPLINE** spline, int* count,
                          int* capacity, KV_OB*** array);

// The handlers: 1 done, 0 cancelled or failed.
int contour();
int sect();
int refl();
int horizon();
int cob();
int proj();
