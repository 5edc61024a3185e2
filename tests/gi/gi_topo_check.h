// gi_topo_check.h - what the topology command tests measure on their own:
// the faces and loops of an object, a flat face's area by the shoelace sum
// of its loops sampled in 3-D (so the p-curves and the surface are both
// exercised), and the document's kernel objects.
#pragma once

#include "commands/cmd_fixture.h"
#include "document/kvutil.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/split/kv_split_ob.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace topocheck {

// The components of a ring owner (boundaries of a face, faces of a shell,
// edges of a boundary), a face alone for a face asked for its faces.
inline std::vector<KV_OB*> Members(KV_OB* ob)
{
    std::vector<KV_OB*> out;
    const int n = kv_num_components(ob);
    KV_OB* m = n > 0 ? kv_get_component(ob, 0) : nullptr;
    for (int i = 0; i < n && m; ++i, m = kv_next(m)) out.push_back(m);
    return out;
}

inline std::vector<KV_FACE*> FacesOf(KV_OB* ob)
{
    std::vector<KV_FACE*> out;
    if (kv_type(ob) == KV_FACE_ID) out.push_back((KV_FACE*)ob);
    if (kv_type(ob) == KV_SHELL_ID)
        for (KV_OB* f : Members(ob)) out.push_back((KV_FACE*)f);
    return out;
}

// The area in the xy plane enclosed by the face's loops: each edge's
// p-curve sampled 300 times, mapped through the surface, summed by the
// shoelace rule.  Holes run the other way and subtract.
inline double FlatArea(KV_FACE* f)
{
    double twice = 0;
    for (KV_OB* b : Members(f))
        for (KV_OB* e : Members(b)) {
            KV_CURVE* pc = ((KV_TEDGE*)e)->pedge;
            double d[2];
            EXPECT_EQ(kv_domain(pc, d), 0);
            double last[3] = {};
            for (int k = 0; k <= 300; ++k) {
                double uv[2], P[3];
                EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 300.0, pc, uv), 0);
                EXPECT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
                if (k > 0) twice += last[0] * P[1] - P[0] * last[1];
                for (int c = 0; c < 3; ++c) last[c] = P[c];
            }
        }
    return 0.5 * twice;
}

inline double SumArea(KV_OB* ob)
{
    double a = 0;
    for (KV_FACE* f : FacesOf(ob)) a += FlatArea(f);
    return a;
}

// The document's kernel objects, newest first.
inline std::vector<KV_OB*> DocObjects()
{
    std::vector<KV_OB*> out;
    for (HEADER* h = FirstHeader; h; h = h->next) out.push_back(GetObjectKvObject(h));
    return out;
}

inline std::vector<KV_OB*> DocObjectsOf(int type)
{
    std::vector<KV_OB*> out;
    for (KV_OB* ob : DocObjects())
        if (kv_type(ob) == type) out.push_back(ob);
    return out;
}

// The 2n x 4 rectangle at the origin in the xy plane cut at x = 2, 4, ...
// into a shell of n 2 x 4 faces sharing their seams.
inline KV_OB* StripShell(int n)
{
    const double a[3] = {0, 0, 0}, b[3] = {2.0 * n, 0, 0}, c[3] = {0, 4, 0};
    KV_FACE* face = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
    KV_OB* shell = face ? kv_shell_from_faces(face) : nullptr;
    for (int i = 1; shell && i < n; ++i) {
        const double p[3] = {2.0 * i, -1, 0}, q[3] = {2.0 * i, 5, 0};
        KV_OB* line = kv_bs_line(p, q, 3);
        EXPECT_GE(kv_split_ob_in_place(line, &shell), 0);
        kv_delete(&line);
    }
    EXPECT_EQ(kv_num_components(shell), n);
    return shell;
}

// Runs `run` (one command, its answer) with the k-th kernel allocation
// failing for k = 1, 2, ... until a run makes fewer than k.  A run that
// answers 1 is checked and undone by `done(k)`; after every run the
// document holds the objects it held before.  The number of runs that did
// not answer 1.
template <class RUN, class DONE> int SweepKernelAllocations(RUN run, DONE done)
{
    int failed = 0;
    for (long k = 1; k < 100000; ++k) {
        std::vector<KV_OB*> before = DocObjects();
        std::sort(before.begin(), before.end());
        kv_alloc_fail_at(k);
        const int rc = run();
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (rc == 1)
            done(k);
        else
            ++failed;
        std::vector<KV_OB*> after = DocObjects();
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << k;
        if (after != before || made < k) break;
    }
    return failed;
}

// Takes out of the shell the first face lying wholly above z (a box's lid)
// and gives it back, now free; null when there is none.
inline KV_FACE* TakeFaceAbove(KV_SHELL* sh, double z)
{
    KV_FACE* f = sh->face0;
    do {
        double lo[3], hi[3];
        if (kv_get_box(f, lo, hi) == 0 && lo[2] > z)
            return kv_shell_remove_face(sh, f) == 1 ? f : nullptr;
        f = f->next;
    } while (f && f != sh->face0);
    return nullptr;
}

}  // namespace topocheck
