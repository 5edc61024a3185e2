// kv_loop_tree.h: the loop containment tree with which the boundary loops
// of a cut face are sorted into outer loops and their holes, and the
// rebuilding of faces from it: one face per outer loop.
//
// Containment is kv_bnd_inside_bnd's (box inside, then a point of the loop
// inside by ray crossings).  Its failures set the status word and stop the
// tree operations at once; a heap failure sets it to -1.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// A new node between the neighbours (a missing one taken from the other;
// a ring of one when both are null); null when the heap fails.
KV_LOOP_NODE* kv_bld_loop_node(KV_LOOP_NODE* next, KV_LOOP_NODE* prev, int outer,
                               KV_BOUNDARY* bnd, KV_LOOP_NODE* children);
// Inserts the free node x into the subtree of holder h by containment:
// children of h that lie inside x move under x, x descends into a child
// that holds it, else it becomes h's first child.
void kv_loop_tree_insert(KV_LOOP_NODE* x, KV_LOOP_NODE* h, int* status);
// The deepest node of the subtree whose loop holds the boundary, or null.
KV_LOOP_NODE* kv_loop_tree_find(KV_BOUNDARY* bnd, KV_LOOP_NODE* node, int* status);
// Files each hole (btype 1) of the boundary ring under the outer loop of the
// roots that holds it deepest.  A hole inside no outer loop, or deepest
// inside another hole, is discarded: its edge ring goes to *disc_edges
// (the boundary's te0 cleared) and the boundary to *disc_bnds.
void kv_loop_tree_add_holes(KV_BOUNDARY* ring, KV_LOOP_NODE* roots, KV_ITEM_NODE** disc_bnds,
                            KV_ITEM_NODE** disc_edges, int* status);
// When the top node's first child is an outer loop the top node goes: its
// boundary to *disc_bnds, its edge ring to *disc_edges unless keep is set,
// the node freed, its children the roots.  The roots (top itself when it
// stays, or when the lists cannot grow).
KV_LOOP_NODE* kv_loop_tree_drop_top(KV_LOOP_NODE* top, int keep, KV_ITEM_NODE** disc_bnds,
                                    KV_ITEM_NODE** disc_edges);
// The root after the one whose loop box covers the most spans of the
// surface (the first on equal counts), so that the chosen one is visited
// last.
KV_LOOP_NODE* kv_loop_tree_pick(KV_LOOP_NODE* roots, KV_SURFACE* srf);
// One face per outer loop of the roots, walked in ring order from roots;
// each keeps its holes (later children first after the outer loop) and
// outer loops inside holes become faces of their own.  At level 0 the last
// root (the one kv_loop_tree_pick chose) goes to the given face, whose
// surface is cut to the loop's window in place; every other root gets a new
// face right after the given face (its owner and flipnorm, ftype 0, a copy
// of the surface over the window).  The tree's nodes are freed.  Returns
// null.  The tree is checked whole before anything changes and the new
// faces are made before any is linked: error 6024 (sub-code 1 a root that
// is not outer, 2 a child that is not a hole, 3 a node that is its own
// child list, 4 a face could not be made) leaves faces, loops and tree as
// they were.
KV_FACE* kv_face_rebuild(KV_FACE* face, KV_LOOP_NODE* roots, int level, int* status);
