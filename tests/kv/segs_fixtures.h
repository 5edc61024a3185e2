// segs_fixtures.h - what the segment-building tests share: a point
// projected onto a face and classified, and the pipeline the face-face
// driver runs before it intersects the pairs (edge/face pass both ways,
// sorting along the edges, segments per face pair).
#pragma once

#include <cmath>

#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/object/kv_types.h"
#include "kv/topology/kv_pt_class.h"

namespace segs_fixtures {

inline double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The point projected onto the face's surface: its gap and class (1
// inside, 0 outside, -1 on the boundary).
struct Proj {
    double gap = 1e300;
    int cls = 0;
    double uv[2] = {0, 0};
};

inline Proj project(KV_FACE* f, const double* P)
{
    Proj p;
    int err = 0;
    if (!kv_srf_closest_pt(f->srf, P, p.uv, &err)) return p;
    double S[3];
    if (kv_eval_srf_pt(p.uv[0], p.uv[1], f->srf, S) < 0) return p;
    p.gap = dist3(S, P);
    int flag = 0;
    p.cls = kv_face_pt_class(f, p.uv[0], p.uv[1], &flag);
    return p;
}

struct Built {
    KV_TEFXD_HEAD* h1 = nullptr;
    KV_TEFXD_HEAD* h2 = nullptr;
    KV_FPSEG_SET** sets = nullptr;
    int counter = 0;
    int status1 = 0, status2 = 0, result = -7;
    ~Built()
    {
        kv_free_tefxd(&h1);
        kv_free_tefxd(&h2);
        kv_free_fpsegs(&sets);
    }
};

inline void build(KV_OB* A, KV_OB* B, Built& b)
{
    b.h1 = kv_bld_tefxd_head(nullptr);
    b.h2 = kv_bld_tefxd_head(nullptr);
    kv_x_te_faces(A, B, 0, 1, b.h1, &b.status1);
    kv_x_te_faces(B, A, 0, 1, b.h2, &b.status2);
    kv_segs_sort_on_edge(b.h1, b.h2);
    b.sets = kv_bld_fpsegs_head(nullptr);
    b.result = kv_segs_build_te(b.h1, b.h2, &b.counter, b.sets, 1);
}

}  // namespace segs_fixtures
