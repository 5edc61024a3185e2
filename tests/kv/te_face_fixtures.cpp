// te_face_fixtures.cpp: face pairs along twinned trimmed edges.
#include "te_face_fixtures.h"

#include <array>
#include <cmath>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_te_twin.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_topo_util.h"

namespace kvtest {

namespace {

// The three coordinate differences are summed, not squared, so points match when that sum stays
// under 1e-9; an offset of 4e-10 on every axis already fails.
bool fixture_same(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) < 1e-9;
}

// Fills p with the start, parameter middle and end, in the curve's own direction; p must have room
// for three points.
void fixture_ends(KV_OB* crv, double (*p)[3])
{
    double dom[2];
    kv_domain(crv, dom);
    kv_eval_crv_pt(dom[0], crv, p[0]);
    kv_eval_crv_pt(0.5 * (dom[0] + dom[1]), crv, p[1]);
    kv_eval_crv_pt(dom[1], crv, p[2]);
}

// Sweeps a half circle (y >= 0) along u as two rational quadratic quarter arcs, and joins ring
// (r0, z0) to ring (r1, z1) linearly along v. Equal radii give a cylinder, equal heights a flat
// annulus, anything else a cone. Poles are plain coordinates with the weight kept apart: the
// corner pole is (r, r) with weight sqrt(0.5).
SrfData half_of(double r0, double z0, double r1, double z1)
{
    const double s = std::sqrt(0.5);
    const double cx[5] = {1, 1, 0, -1, -1};
    const double cy[5] = {0, 1, 1, 1, 0};
    const double cw[5] = {1, s, 1, s, 1};
    SrfData d;
    d.mu = 2;
    d.mv = 1;
    // Pole count less degree: 5 - 2 = 3 along u, 2 - 1 = 1 along v. The knot vectors hold poles +
    // degree - 1 values, here 6 and 2.
    d.nu = 3;
    d.nv = 1;
    d.ku = {0, 0, 1, 1, 2, 2};
    d.kv = {0, 1};
    d.rat = 1;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i) {
            const double r = j ? r1 : r0;
            d.pts.insert(d.pts.end(), {r * cx[i], r * cy[i], j ? z1 : z0, cw[i]});
        }
    return d;
}

}  // namespace

// Needs at least one surface, since the face loops step through first before testing it. Edges are
// paired by geometry alone, so surfaces that should join must share an edge curve with the same
// ends and middle.
KV_SHELL* twinned_shell(const std::vector<KV_SURFACE*>& srfs)
{
    KV_FACE* first = nullptr;
    KV_FACE* last = nullptr;
    for (KV_SURFACE* s : srfs) {
        KV_BOUNDARY* bnd = kv_srf_natural_bnd(s, 1);
        last = kv_bld_face(nullptr, last, nullptr, s, 0, 0, bnd);
        if (!first) first = last;
    }
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, first);
    std::vector<std::pair<KV_FACE*, KV_TEDGE*>> es;
    KV_FACE* f = first;
    do {
        for (KV_BOUNDARY* b : bnds_of(f))
            for (KV_TEDGE* e : edges_of(b)) es.push_back({f, e});
        f = f->next;
    } while (f != first);
    for (size_t i = 0; i < es.size(); ++i)
        for (size_t k = i + 1; k < es.size(); ++k) {
            KV_TEDGE* a = es[i].second;
            KV_TEDGE* b = es[k].second;
            // The twin test is repeated for each pair because an earlier pass may have joined
            // either edge.
            if (es[i].first == es[k].first || a->twin || b->twin || !a->edge || !b->edge) continue;
            double pa[3][3], pb[3][3];
            fixture_ends(a->edge, pa);
            fixture_ends(b->edge, pb);
            // Equal ends are not enough: a half circle and its diameter share both ends and differ
            // only in the middle.
            if (!fixture_same(pa[1], pb[1])) continue;
            // The ends may match straight or crossed, as the two curves can run in opposite
            // directions.
            if (!(fixture_same(pa[0], pb[0]) && fixture_same(pa[2], pb[2])) &&
                !(fixture_same(pa[0], pb[2]) && fixture_same(pa[2], pb[0])))
                continue;
            int32_t st = 0;
            kv_te_make_twins(a, b, 0.0, &st);
        }
    f = first;
    do {
        kv_update_box((KV_OB*)f);
        f = f->next;
    } while (f != first);
    return sh;
}

KV_SURFACE* half_cylinder_srf()
{
    return make_srf(half_of(2, 0, 2, 3));
}

// The first ring stays at radius 2, z = 0, which is the cylinder's bottom circle, so the two can
// be twinned there.
KV_SURFACE* half_cone_srf(double r1, double z1)
{
    return make_srf(half_of(2, 0, r1, z1));
}

// Kind 2 adds a cone widening to radius 3 at z = -1, joined along the bottom half circle. The
// others join a plane along the line x = 2, y = 0: kind 0 lies in y = 0, square to the cylinder,
// and other nonzero kinds lie in x = 2, tangent to it.
KV_SHELL* cyl_pair_shell(int kind)
{
    KV_SURFACE* other = nullptr;
    if (kind == 2) {
        other = half_cone_srf(3, -1);
    } else {
        const double P00[3] = {kind ? 2.0 : 3.0, kind ? -1.0 : 0.0, 0};
        const double P10[3] = {2, 0, 0}, P11[3] = {2, 0, 3};
        const double P01[3] = {P00[0], P00[1], 3};
        other = kv_srf_bilinear_4pt(P00, P10, P11, P01);
    }
    return twinned_shell({half_cylinder_srf(), other});
}

KV_SHELL* sphere_plane_shell()
{
    // The zone of the sphere of radius 2 about the origin between the
    // equator and 45 degrees north, over the half turn y >= 0, and the half
    // annulus 2 <= r <= 3 of the plane z = 0 on the same half turn.
    const double s = std::sqrt(0.5), c8 = std::cos(M_PI / 8);
    const double cx[5] = {1, 1, 0, -1, -1};
    const double cy[5] = {0, 1, 1, 1, 0};
    const double cw[5] = {1, s, 1, s, 1};
    // The profile is one 45 degree arc: its middle pole is where the end tangents meet, at radius
    // 2 and height 2 tan(22.5°), about 0.828, with weight cos(22.5°).
    const double pr[3] = {2, 2, 2 * s}, pz[3] = {0, 2 * std::tan(M_PI / 8), 2 * s}, pw[3] = {1, c8, 1};
    SrfData d;
    d.mu = 2;
    d.mv = 2;
    d.nu = 3;
    d.nv = 1;
    d.ku = {0, 0, 1, 1, 2, 2};
    d.kv = {0, 0, 1, 1};
    d.rat = 1;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
            d.pts.insert(d.pts.end(), {pr[j] * cx[i], pr[j] * cy[i], pz[j], cw[i] * pw[j]});
    return twinned_shell({make_srf(d), make_srf(half_of(2, 0, 3, 0))});
}

// Returns the edge as seen from the first face, whose twin belongs to a different face, or null
// when there is none.
KV_TEDGE* twinned_edge(KV_SHELL* sh)
{
    for (KV_BOUNDARY* b : bnds_of(sh->face0))
        for (KV_TEDGE* e : edges_of(b))
            if (e->twin && e->twin->owner && e->twin->owner->owner != sh->face0) return e;
    return nullptr;
}

KV_FACE* trimmed_bicubic_face()
{
    KV_SURFACE* srf = make_srf(greville_bicubic(3, 3, [](double x, double y, int i, int j) {
        return std::array<double, 3>{x, y, 0.4 * std::sin(1.3 * i + 0.7 * j)};
    }));
    const double u0 = 0.5, u1 = 2.5, v0 = 0.6, v1 = 2.4;
    struct Side {
        double iso;
        int index;           // 1: u = iso, 2: v = iso
        double a, b;         // its range on the iso-curve
        double pa[2], pb[2];  // p-curve ends in loop order
        int rev;
    };
    // The sides run counterclockwise in (u, v), each starting where the previous one ends.
    const Side sides[4] = {{v0, 2, u0, u1, {u0, v0}, {u1, v0}, 0},
                           {u1, 1, v0, v1, {u1, v0}, {u1, v1}, 0},
                           {v1, 2, u0, u1, {u1, v1}, {u0, v1}, 1},
                           {u0, 1, v0, v1, {u0, v1}, {u0, v0}, 1}};
    KV_TEDGE* first = nullptr;
    for (const Side& s : sides) {
        KV_OB* iso = kv_iso_crv((KV_OB*)srf, s.iso, s.index);
        KV_OB* e = kv_pob1_sub(iso, s.a, s.b);
        kv_delete(&iso);
        kv_obj_box(e);
        // A reversed side negates the parameter so that it still increases along the loop: on v =
        // 2.4 the p-curve runs from -2.5 to -0.5, and its value -2.5 corresponds to u = 2.5 on the
        // iso-curve.
        KV_CURVE* p = s.rev ? kv_crv_line_t(-s.b, -s.a, s.pa, s.pb, 2) : kv_crv_line_t(s.a, s.b, s.pa, s.pb, 2);
        kv_obj_box((KV_OB*)p);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, s.rev, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, first);
    kv_update_box((KV_OB*)bnd);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    kv_update_box((KV_OB*)f);
    return f;
}

// Both twins get the same e_tol, while pe_tol is set per side; without a twin, pe_twin is ignored.
void set_tols(KV_TEDGE* te, double e_tol, double pe_own, double pe_twin)
{
    te->e_tol = e_tol;
    te->pe_tol = pe_own;
    if (te->twin) {
        te->twin->e_tol = e_tol;
        te->twin->pe_tol = pe_twin;
    }
}

}  // namespace kvtest
