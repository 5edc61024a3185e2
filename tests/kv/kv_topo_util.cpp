// kv_topo_util.cpp: topology fixtures for the kernel tests.
#include "kv_topo_util.h"

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"

namespace kvtest {

// Builds planar test topology and measures it. polygon_bnd strings edges from line_edge into a
// ring and hangs it on a face, and plane_pair_shell does so for two faces. In the other direction,
// edges_of and bnds_of flatten circular links into vectors, which the checks and the area sum
// iterate.
KV_SURFACE* plane_srf(double u0, double u1, double v0, double v1)
{
    SrfData d;
    d.ku = {u0, u1};
    d.kv = {v0, v1};
    d.pts = {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0};
    return make_srf(d);
}

KV_FACE* natural_face(KV_SURFACE* srf, int with_edges)
{
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(srf, with_edges);
    return bnd ? kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd) : nullptr;
}

KV_TEDGE* line_edge(const double* a, const double* b, KV_TEDGE* next, double t0, double t1)
{
    KV_CURVE* p = kv_crv_line_t(t0, t1, a, b, 2);
    const double A[3] = {a[0], a[1], 0}, B[3] = {b[0], b[1], 0};
    KV_CURVE* e = kv_crv_line_t(t0, t1, A, B, 3);
    kv_obj_box(p);
    kv_obj_box(e);
    return kv_bld_tedge(next, nullptr, nullptr, e, 0, 0, -1, 1, p, 0, nullptr);
}

KV_BOUNDARY* polygon_bnd(const std::vector<double>& uv, int btype, KV_FACE* face)
{
    const size_t n = uv.size() / 2;
    KV_TEDGE* first = nullptr;
    for (size_t i = 0; i < n; ++i) {
        // The first call passes null and starts a ring; later edges go in before first, at the
        // ring's end, so ring order follows the points. The modulo closes the loop: with 4 points,
        // i = 3 runs from point 3 to point 0.
        KV_TEDGE* te = line_edge(&uv[2 * i], &uv[2 * ((i + 1) % n)], first);
        if (!first) first = te;
    }
    KV_BOUNDARY* at = face && face->ob ? face->ob : nullptr;
    KV_BOUNDARY* bnd = kv_bld_boundary(at, nullptr, face, btype, first);
    if (face && !face->ob) face->ob = bnd;
    kv_update_box(bnd);
    return bnd;
}

KV_SHELL* plane_pair_shell(const std::vector<double>& uv_a, const std::vector<double>& uv_b,
                           int flip_b)
{
    KV_FACE* fa = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
    KV_FACE* fb =
        kv_bld_face(nullptr, nullptr, nullptr, plane_srf(-10, 10, -10, 10), flip_b, 0, nullptr);
    polygon_bnd(uv_a, 0, fa);
    polygon_bnd(uv_b, 0, fb);
    // In a ring of two, each face is both next and previous of the other.
    fa->next = fa->prev = fb;
    fb->next = fb->prev = fa;
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, fa);
    kv_update_box((KV_OB*)sh);
    return sh;
}

std::vector<KV_TEDGE*> edges_of(KV_BOUNDARY* bnd)
{
    std::vector<KV_TEDGE*> v;
    KV_TEDGE* te = bnd ? bnd->te0 : nullptr;
    // The cap ends the walk on a ring that never returns to te0; a null next ends it too.
    while (te && v.size() < 1000) {
        v.push_back(te);
        te = te->next;
        if (te == bnd->te0) break;
    }
    return v;
}

std::vector<KV_BOUNDARY*> bnds_of(KV_FACE* face)
{
    std::vector<KV_BOUNDARY*> v;
    KV_BOUNDARY* b = face ? face->ob : nullptr;
    while (b && v.size() < 1000) {
        v.push_back(b);
        b = b->next;
        if (b == face->ob) break;
    }
    return v;
}

bool face_checks(KV_FACE* face, std::vector<int>* codes)
{
    bool ok = true;
    for (KV_BOUNDARY* b : bnds_of(face)) {
        const int r = kv_check(b);
        if (codes) codes->push_back(r);
        // No early return on a bad code, so codes receives the result of every boundary and edge
        // visited.
        ok = ok && r == 0;
        for (KV_TEDGE* te : edges_of(b)) {
            const int c = kv_check(te);
            if (codes) codes->push_back(c);
            ok = ok && c == 0;
        }
    }
    return ok;
}

Loop sample_loop(KV_BOUNDARY* b, int n)
{
    Loop pts;
    for (KV_TEDGE* te : edges_of(b)) {
        double d[2];
        kv_domain((KV_OB*)te->pedge, d);
        for (int i = 0; i < n; ++i) {
            double uv[2];
            // i / n stays below 1, so an edge's end point is left to the next edge as its start: n
            // = 4 over [0, 1] gives 0, 0.25, 0.5, 0.75.
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, (KV_OB*)te->pedge, uv);
            pts.push_back({uv[0], uv[1]});
        }
    }
    return pts;
}

double loop_area(const Loop& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& q = p[i];
        const auto& r = p[(i + 1) % p.size()];
        // Shoelace sum, positive for counterclockwise loops: the unit square from (0, 0) adds 0,
        // 0.5, 0.5, 0.
        a += 0.5 * (q[0] * r[1] - r[0] * q[1]);
    }
    return a;
}

bool in_loop(const Loop& p, double u, double v)
{
    bool in = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        // A vertex exactly at v counts as below, so a crossing there is not counted twice, and
        // horizontal edges never reach the division.
        if ((a[1] > v) != (b[1] > v)) {
            const double x = a[0] + (v - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
            if (x > u) in = !in;
        }
    }
    return in;
}

std::vector<KV_FACE*> face_ring(KV_FACE* f)
{
    // f must not be null, as it is stored and followed before any test.
    std::vector<KV_FACE*> v;
    KV_FACE* g = f;
    do {
        v.push_back(g);
        g = g->next;
    } while (g && g != f && v.size() < 50);
    return v;
}

void free_face_ring(KV_FACE* f)
{
    for (KV_FACE* g : face_ring(f)) {
        // The ring was collected beforehand, so each face can be cut loose before deletion without
        // losing the rest.
        g->next = g->prev = g;
        KV_OB* o = g;
        kv_delete(&o);
    }
}

double face_uv_area(KV_FACE* f)
{
    double a = 0;
    // Loops running clockwise, as holes may, subtract from the sum.
    for (KV_BOUNDARY* b : bnds_of(f)) a += loop_area(sample_loop(b));
    return a;
}

}  // namespace kvtest
