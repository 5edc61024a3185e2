// kvdraw.h - what a wrapped kernel object does on screen and under the
// transform commands: its display lists per viewport built from the nodes'
// Bezier spans, drawn normal or highlighted, boxed, hit-tested and window
// selected; its drag preview; point maps applied to its control points; its
// box, plane and cached render mesh.
#pragma once

#include "core/frames.h"
#include "document/object.h"
#include "document/kvobject.h"
#include "view/draw.h"

#include <vector>

struct OBJCLASS;

// Fills the drawing, picking, transform, box, plane and mesh slots of the
// kernel-object class.
void FillKvDrawSlots(OBJCLASS* c);

// The display lists of the node, its children and its siblings rebuilt for
// the viewport (flatness 0.5 pixel, the interrupt poll asked every 100
// spans): 1, or 0 when a list cannot be allocated (with a console line).
int RegenNodeDlists(DISPLAYOBJ* node, VIEWPORT* vp);
// Flattening ahead: the chords of kernel objects made on worker threads
// while the regeneration's own thread puts those of earlier objects into
// their lists and draws them.  The workers read only the objects' display
// trees and spans (which no regeneration changes) and a copy of the view,
// and write only arrays of their own.
// One node's chords: chords[first .. first + count) of its KVFLATTENED,
// and their box (DlineBounds; zero when there are none).
struct KVFLATNODE {
    const DISPLAYOBJ* node;
    size_t first;
    int count;
    SRECT rect;
};
struct KVFLATTENED {
    std::vector<DLINE> chords;
    std::vector<KVFLATNODE> nodes;
};
// Appends a record, in the order the regeneration visits them, for every
// node of the object's tree whose spans are fewer than a poll's worth (the
// regeneration flattens the others itself, asking for interrupts), whether
// or not the regeneration will need them (shown, its lines not kept).
void FlattenKvAhead(HEADER* h, const SCREENVIEW& view, KVFLATTENED* out);
// The object's display lists regenerated as RegenNodeDlists does, taking
// the chords of from.nodes[first .. first + count) for the nodes they were
// made for where they have to be flattened (a node without a record is
// flattened as usual): the same lists.  *used: the records taken.
int RegenKvDlistAhead(HEADER* h, VIEWPORT* vp, const KVFLATTENED& from, size_t first,
                      size_t count, int* used);
// Whether the class's clear, regenerate and both draw slots are the kernel
// objects' own (then RegenDrawKv may stand for the first three, and the
// highlighted drawing is nothing while no node is highlighted).
bool KvDrawSlotsStandard(const OBJCLASS* c);
// The object's lists emptied, made again (from the chords flattened ahead
// when from is given, as RegenKvDlistAhead) and drawn: what the class's
// clear, regenerate and draw slots do one after the other, in one pass
// over a lone root node.  Answers as the draw slot.
int RegenDrawKv(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt, const KVFLATTENED* from,
                size_t first, size_t count, int* used);
// As ReadKvDrawAhead, for a worker flattening ahead: the header, the root
// node and its first spans, not the display lists the regeneration changes.
void ReadKvSpansAhead(HEADER* const* headers, const int16_t* classes, size_t count, size_t n,
                      int kv);
// A regeneration of the viewport begins (vp null: it ends) with the view
// stamp it looked up: RegenNodeDlists takes that stamp for the viewport
// instead of looking it up per object.  The walk this one replaces, if any,
// is returned through was_vp and was_stamp, for a nested regeneration to
// put back when it ends.  A stamp gone stale while the walk runs (the view
// changed under it) names lines that are never taken again.
void SetKvRegenWalk(const VIEWPORT* vp, uint32_t stamp, const VIEWPORT** was_vp,
                    uint32_t* was_stamp);
// A regeneration's walk over the objects (headers[0 .. count) in list
// order with their classes) has come to object n: asks the memory for what
// regenerating and drawing the kernel objects (class kv) further on will
// read first.  Their reads form a chain (header, root node, first display
// list); each link is asked for some objects before the next one needs it,
// and only once the link before it was asked for.  What the lists lead to
// (the chords and the spans) lies in pool blocks in the order the objects
// were built or regenerated, where the memory's own read-ahead finds it.
// Nothing changes: a worker flattening ahead may ask too.
void ReadKvDrawAhead(HEADER* const* headers, const int16_t* classes, size_t count, size_t n,
                     int kv);
// Draws the tree's nodes (siblings, then children, then the node) whose
// highlight is zero (state 0) or set (state 1): 1, or the first 0.
int DrawDisplayTree(DISPLAYOBJ* node, VIEWPORT* vp, INTERRUPTFN interrupt, int state);
// One node's list into the viewport's back buffer in its layer colour, or in
// the highlight index when highlighted; 0 when it has no list there or the
// interrupt test (every 500 segments) fired.
int DrawDisplayNode(DISPLAYOBJ* node, VIEWPORT* vp, INTERRUPTFN interrupt);
// The node's spans (then its children's and its siblings') drawn on the
// window through the map: 1, or 0 when interrupted.
int DrawBezlistsTransformed(DISPLAYOBJ* node, VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map,
                            void* data);

// One 3-D control point through the map in place; a homogeneous one (its
// weight after the three coordinates) is divided by its weight first and
// multiplied by it again after.
void MapControlPoint(double* Pw, bool homogeneous, POINTMAPFN map, void* data);
// After control points of a surface moved: its cached evaluation data
// dropped, its poles, closed forms and box recomputed.
void RefreshMovedSurface(KV_SURFACE* srf);

// Every control point of the kernel object through the map, weights kept,
// then its derived data brought up to date (2-D parameter curves untouched).
void MapKvObjectPoints(KV_OB* kvobj, POINTMAPFN map, void* data);
// The object carried from one frame (origin, x axis, y axis) to another.
void MoveKvObjectToFrame(KV_OB* kvobj, const CPLANE* from, const CPLANE* to);

// Pick on a curve node's curve: 1 when a spline of it passes within radius
// of the back-buffer pixel, with its parameter and 3-D point there (the
// nearest spline on screen; ties keep the first).
int PickCurvePoint(DISPLAYOBJ* node, VIEWPORT* vp, const double* point, double radius,
                   double* parameter, double* point3d);
// The same for one record: 1 with the parameter and the screen distance.
int PickNurbPoint(const GK_NURB* nurb, VIEWPORT* vp, const double* point, double radius,
                  double* parameter, double* distance);
// The parameter of the record under the pick point on a given screen
// segment of its flattening: 1, or 0 when no span made that segment.
int NurbPickParameter(const GK_NURB* nurb, VIEWPORT* vp, const DLINE* line, const double* point,
                      double* parameter);
