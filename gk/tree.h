// tree.h - Bezier trees: binary trees of bounding boxes over the Bezier
// spans of a NURBS curve, or over equal-parameter segments of one Bezier,
// that the closest-point search walks (records in gk_types.h).
//
// Leaves stay in parameter order from left to right, every inner node has
// two children and its box is the union of theirs.  Boxes are 3-D (curves
// of dimension 1 to 3; missing coordinates are 0).
#pragma once

#include "gk/gk_types.h"

// The tree of a curve's non-empty spans.  *ppNurbTree is set to null first.
// 0, GK_OUT_OF_MEMORY or GK_ILLEGAL_INPUT.  The caller keeps the curve
// alive while the tree is used and frees it with GK_FreeNurbTree.
int GK_NewNurbTree(const GK_NURB* pNurb, GK_NURB_TREE** ppNurbTree);
// The tree of one Bezier cut into 2^depth segments (depth < 1: chosen by
// the order).  Freed with one free() of *ppBezierTree.
int GK_NewBezierTree(int dim, int is_rat, int order, const double* cv, int depth,
                     GK_BEZIER_TREE** ppBezierTree);
// Frees the data searches attached to the leaves, then the block; sets the
// caller's pointer to null.
void GK_FreeNurbTree(GK_NURB_TREE** ppNurbTree);
