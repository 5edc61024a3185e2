// kv_offset.h: offsets of planar curves by a constant distance in their
// plane.  The offset is made of rational quadratic segments (straight ones
// where the base is straight) that follow the exact offset within a
// tolerance, with circular arcs at the base curve's kinks.  The request is
// an offset description, which also collects a ring of correspondence
// records telling which stretch of the offset comes from which stretch of
// the base and how it lies.
#pragma once

#include "kv/object/kv_types.h"

// Kinds of correspondence records.
enum {
    KV_OFFLAW_SAME = 1,   // the offset runs the way the base does
    KV_OFFLAW_BACK = -1,  // the offset runs against it (part of a loop)
    KV_OFFLAW_ARC = 2,    // corner arc continuing the incoming direction
    KV_OFFLAW_ARC_BACK = -2,  // corner arc turning back against it
};

struct KV_OFFSET_LAW {
    KV_OFFSET_LAW* next;
    KV_OFFSET_LAW* prev;
    int kind;
    KV_SPLINE* base_start;
    KV_SPLINE* off_start;
    double t_base_start, t_off_start;
    KV_SPLINE* base_end;
    KV_SPLINE* off_end;
    double t_base_end, t_off_end;
};

struct KV_OFFSET_DESC {
    double normal[3];  // unit normal of the plane; zeros for a 2-D curve
    int side;          // 0 left of the tangent (normal x tangent), 1 right
    int reserved1;
    double distance;
    double tol;
    KV_OFFSET_LAW* law;  // owned
    int reserved2;
};

// A new description; a null normal is stored as zeros.  The description
// takes over the law ring.  Null when the heap fails (the ring then stays
// the caller's).
KV_OFFSET_DESC* kv_bld_offset_desc(const double* normal, int side, double distance, double tol,
                                   KV_OFFSET_LAW* law);
// Frees the law ring and the description; the pointer becomes null.
void kv_free_offset_desc(KV_OFFSET_DESC** desc);
// A new record linked at the end of the ring, or a ring of one for a null
// ring; null when the heap fails.
KV_OFFSET_LAW* kv_bld_offset_law(KV_OFFSET_LAW* ring, int kind, KV_SPLINE* base_start,
                                 KV_SPLINE* off_start, double t_base_start, double t_off_start,
                                 KV_SPLINE* base_end, KV_SPLINE* off_end, double t_base_end,
                                 double t_off_end);
// Frees a ring of records; the pointer becomes null.
void kv_free_offset_law(KV_OFFSET_LAW** ring);

// The offset of the curve by the description.  *status: 0; 1 a corner
// between two members cannot be filled; 2 a member cannot be offset (also
// a base degree above 3, reported to the error hook as 1263).  Null on
// failure, the law ring then freed and the description's law cleared.  An
// empty curve is returned when every member vanishes (a circle offset
// inward by its radius).  The input is not changed.
KV_CURVE* kv_offset_crv_desc(KV_CURVE* crv, KV_OFFSET_DESC* desc, int* status);
// Replaces the convex corner arcs (records of kind 2 whose arc is a member
// of off) by sharp corners: the number replaced, or -1 when a corner point
// cannot be found.  The records of removed arcs lose their offset splines.
int kv_offset_sharp_corners(KV_CURVE* off, KV_OFFSET_DESC* desc);
