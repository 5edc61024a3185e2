// square_hole.h - a square hole cut into a face lying in the plane z = 0
// with u = x and v = y.
#pragma once

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_ob.h"

// The hole [a, b]^2 of four straight edges, clockwise.
inline void AddSquareHole(KV_FACE* face, double a, double b)
{
    const double uv[4][2] = {{a, a}, {a, b}, {b, b}, {b, a}};
    KV_TEDGE* first = nullptr;
    for (int i = 0; i < 4; ++i) {
        const double* p = uv[i];
        const double* q = uv[(i + 1) % 4];
        const double P[3] = {p[0], p[1], 0}, Q[3] = {q[0], q[1], 0};
        KV_CURVE* pe = kv_crv_line(p, q, 2);
        KV_CURVE* e = kv_crv_line(P, Q, 3);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, 0, -1, 1, pe, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* hole = kv_bld_boundary(face->ob, nullptr, face, 1, first);
    kv_update_box(hole);
}
