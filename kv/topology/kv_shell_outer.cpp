// kv_shell_outer.cpp: the outer value of a shell, points inside shells and
// shells inside shells.
#include "kv/topology/kv_shell_outer.h"

#include <cmath>
#include <new>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_pt_class.h"

namespace {

// 1 when some trimmed edge of the shell is naked, or when a ring of the
// shell is damaged (a shell that cannot be walked cannot be called closed).
bool has_naked_edge(KV_SHELL* shell)
{
    int faces = 0;
    for (KV_FACE* f = shell->face0; f;) {
        if (++faces > KV_MAX_STREAM_COUNT) return true;
        int bnds = 0;
        for (KV_BOUNDARY* b = f->ob; b;) {
            if (++bnds > KV_MAX_STREAM_COUNT) return true;
            int edges = 0;
            for (KV_TEDGE* te = b->te0; te;) {
                if (++edges > KV_MAX_STREAM_COUNT) return true;
                // An edge along a collapsed side has no 3-D curve.
                if (te->edge && !te->twin) return true;
                te = te->next;
                if (!te) return true;
                if (te == b->te0) break;
            }
            b = b->next;
            if (!b) return true;
            if (b == f->ob) break;
        }
        f = f->next;
        if (!f) return true;
        if (f == shell->face0) break;
    }
    return false;
}

// The face whose box centre lies nearest to P (the first on ties).
KV_FACE* nearest_face(KV_SHELL* shell, const double* P)
{
    KV_FACE* best = shell->face0;
    double bd = INFINITY;
    KV_FACE* f = shell->face0;
    do {
        if (f->box && f->box->min && f->box->max) {
            double c[3];
            kv_box_center(f->box, c, 3);
            const double d = kv_v_dist2(c, P, 3);
            if (d < bd) {
                bd = d;
                best = f;
            }
        }
        f = f->next;
    } while (f && f != shell->face0);
    return best;
}

// A point well inside some face, trying the faces in ring order from
// start: the face, or null when none gives one.
KV_FACE* inner_point(KV_SHELL* shell, KV_FACE* start, double* X, double* N)
{
    KV_FACE* f = start;
    do {
        double u = 0, v = 0;
        int flag = 0;
        if (f->srf && kv_face_inner_uv(f, &u, &v, 1e-18, &flag) == 1 &&
            kv_srf_pt_normal(u, v, f->srf, 1, X, N) >= 0)
            return f;
        f = f->next;
    } while (f && f != start);
    (void)shell;
    return nullptr;
}

// How a ray meets one face: its records (kv_x_te_fac at tol), the ray's
// start point skipped on the start face (the ray leaves from there).
// Each record counts as a crossing when its first hit's codes are clean:
// +-1 or +-2 of opposite signs, no boundary edge.  1 when one is not (at an
// end of the ray, an edge or a tangency: the attempt is abandoned, as it
// is when the intersection failed), else 0 with the crossings added to
// *count.
int ray_face_hits(KV_TEDGE* ray, KV_FACE* face, double tol, KV_FACE* start, const double* X,
                  const double* Y, int* count)
{
    // A surface whose box the ray passes farther than tol from has no point
    // near it: most faces of a large shell are passed over here.
    if (const KV_BOX* b = face->srf ? face->srf->box : nullptr; b && b->min && b->max && !(b->max[0] < b->min[0]))
        for (int i = 0; i < 3; ++i)
            if (std::fmin(X[i], Y[i]) > b->max[i] + tol || std::fmax(X[i], Y[i]) < b->min[i] - tol) return 0;
    KV_TEFXD* ring = nullptr;
    int status = 0, err = 0;
    kv_x_te_fac(ray, face, tol, &ring, &status, &err);
    if (status || err) {
        kv_free_tefxd_ring(&ring);
        return 1;
    }
    int touched = 0, n = 0;
    KV_TEFXD* r = ring;
    while (r && !touched) {
        const bool origin = face == start && kv_v_dist2(r->pt, X, 3) <= tol * tol;
        const KV_TEFXD_HIT* h = r->hits;
        if (!origin && h) {
            const int c0 = h->side0, c1 = h->side1;
            if (std::abs(c0) > 2 || std::abs(c1) > 2 || c0 == 0 || c1 == 0 || (c0 > 0) == (c1 > 0) ||
                h->bte)
                touched = 1;
            else
                ++n;
        }
        r = r->next == ring ? nullptr : r->next;
    }
    kv_free_tefxd_ring(&ring);
    if (!touched) *count += n;
    return touched;
}

// The trimmed edge on the segment from A to B, or null.
KV_TEDGE* ray_edge(const double* A, const double* B)
{
    KV_CURVE* line = kv_crv_line(A, B, 3);
    if (!line) return nullptr;
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, line, 0, 0, -1, 0, nullptr, 0, nullptr);
    if (!te) kv_delete(reinterpret_cast<KV_OB**>(&line));
    return te;
}

// Whether a lies in b, asked of points of a: its sample point, then a
// point well inside each face in ring order.  A point on b's boundary (a
// vertex or a face lying on b's faces) cannot tell; the first that can
// answers: 1 inside, else 0 (also when none can).
int sample_in_shell(KV_SHELL* a, KV_SHELL* b, double tol)
{
    double P[3], N[3];
    if (kv_shell_sample_pt(a, P)) {
        const int in = kv_pt_in_shell(P, b, tol);
        if (in != -1) return in;
    }
    int faces = 0;
    KV_FACE* f = a->face0;
    while (f && ++faces <= KV_MAX_STREAM_COUNT) {
        double u = 0, v = 0;
        int flag = 0;
        if (f->srf && kv_face_inner_uv(f, &u, &v, 1e-18, &flag) == 1 &&
            kv_srf_pt_normal(u, v, f->srf, 1, P, N) >= 0) {
            const int in = kv_pt_in_shell(P, b, tol);
            if (in != -1) return in;
        }
        f = f->next;
        if (f == a->face0) break;
    }
    return 0;
}

}  // namespace

int kv_shell_set_outer(KV_SHELL* shell)
{
    if (!shell) return 0;
    if (!shell->face0 || has_naked_edge(shell)) {
        shell->outer = 0;
        return 0;
    }
    // A decided orientation stays; 2 (no decision last time) is tried again.
    if (shell->outer == 1 || shell->outer == -1) return shell->outer;
    shell->outer = 0;
    if (!shell->box || !shell->box->min || !shell->box->max) return 0;
    const double diag = kv_v_dist(shell->box->min, shell->box->max, 3);
    KV_FACE* start = nearest_face(shell, shell->box->max);
    for (int attempt = 0; attempt <= 20; ++attempt) {
        double X[3], N[3];
        KV_FACE* f = inner_point(shell, start, X, N);
        if (!f) return 0;
        const double L = (f->flipnorm == 1 ? -1.2 : 1.2) * diag;
        double Y[3];
        kv_v_add_scaled(X, L, N, Y, 3);
        KV_TEDGE* ray = ray_edge(X, Y);
        if (!ray) return 0;
        int count = 0;
        KV_FACE* failed = nullptr;
        KV_FACE* g = shell->face0;
        do {
            if (ray_face_hits(ray, g, 10 * 1e-6, f, X, Y, &count)) {
                failed = g;
                break;
            }
            g = g->next;
        } while (g && g != shell->face0);
        kv_delete(reinterpret_cast<KV_OB**>(&ray));
        if (!failed) {
            // The start face's own hit at the ray's origin is not counted:
            // an outward ray crosses an even number of further faces.
            shell->outer = count % 2 ? -1 : 1;
            return shell->outer;
        }
        start = failed == f ? failed->next : failed;
    }
    shell->outer = 2;
    return 2;
}

int kv_shell_probe_read(KV_SHELL* shell, KV_SHELL_PROBE* probe)
{
    if (!probe) return 0;
    *probe = KV_SHELL_PROBE{};
    probe->shell = shell;
    if (!shell || !shell->face0 || !shell->box) return 0;
    probe->naked = has_naked_edge(shell);
    if (probe->naked) return 0;
    KV_FACE* f = shell->face0;
    do {
        KV_SHELL_PROBE::Face e{};
        e.face = f;
        // A face without a box is never nearest; a surface without one is
        // never passed over.
        if (f->box && f->box->min && f->box->max) {
            kv_box_center(f->box, e.centre, 3);
            e.has_centre = true;
        }
        if (const KV_BOX* b = f->srf ? f->srf->box : nullptr; b && b->min && b->max)
            for (int i = 0; i < 3; ++i) e.lo[i] = b->min[i], e.hi[i] = b->max[i];
        else
            for (int i = 0; i < 3; ++i) e.lo[i] = -INFINITY, e.hi[i] = INFINITY;
        probe->faces.push_back(e);
        f = f->next;
    } while (f && f != shell->face0);
    return 1;
}

namespace {

// The entry nearest P by its face box's centre (the first on ties), as
// nearest_face.
size_t probe_nearest(const KV_SHELL_PROBE& pr, const double* P)
{
    size_t best = 0;
    double bd = INFINITY;
    for (size_t k = 0; k < pr.faces.size(); ++k) {
        if (!pr.faces[k].has_centre) continue;
        const double d = kv_v_dist2(pr.faces[k].centre, P, 3);
        if (d < bd) {
            bd = d;
            best = k;
        }
    }
    return best;
}

// inner_point over the probe's entries from start, each face's point
// found once and kept.
size_t probe_inner(KV_SHELL_PROBE& pr, size_t start, double* X)
{
    const size_t n = pr.faces.size();
    for (size_t i = 0; i < n; ++i) {
        KV_SHELL_PROBE::Face& e = pr.faces[(start + i) % n];
        if (e.inner == 0) {
            double u = 0, v = 0, N[3];
            int flag = 0;
            e.inner = e.face->srf && kv_face_inner_uv(e.face, &u, &v, 1e-18, &flag) == 1 &&
                              kv_srf_pt_normal(u, v, e.face->srf, 1, e.X, N) >= 0
                          ? 1
                          : -1;
        }
        if (e.inner == 1) {
            kv_v_copy(e.X, X, 3);
            return (start + i) % n;
        }
    }
    return n;
}

// Whether the segment from P to E keeps farther than m from the box.
bool probe_apart(const KV_SHELL_PROBE::Face& e, const double* P, const double* E, double m)
{
    for (int i = 0; i < 3; ++i)
        if (std::fmin(P[i], E[i]) > e.hi[i] + m || std::fmax(P[i], E[i]) < e.lo[i] - m) return true;
    return false;
}

}  // namespace

int kv_pt_in_probe(const double* P, KV_SHELL_PROBE* probe, double tol)
{
    KV_SHELL* shell = probe ? probe->shell : nullptr;
    if (!P || !shell || !shell->face0 || !shell->box) return 0;
    if (!kv_box_pt_in(P, shell->box, 3) || probe->naked) return 0;
    const size_t n = probe->faces.size();
    // A face whose surface's box the segment keeps clear of has no point
    // within the intersection's reach of it (a few tolerances at most).
    const double reach = 4 * tol + 1e-5;
    size_t start = probe_nearest(*probe, P);
    for (int attempt = 0; attempt <= 20; ++attempt) {
        double X[3];
        const size_t fi = probe_inner(*probe, start, X);
        if (fi == n) return 0;
        KV_TEDGE* seg = ray_edge(P, X);
        if (!seg) return 0;
        double E[3];  // the segment's far end
        kv_v_copy(X, E, 3);
        double r = kv_v_dist2(P, X, 3) + 2 * tol;
        int answer = 0;
        size_t failed = n;
        for (size_t k = 0; k < n; ++k) {
            if (probe_apart(probe->faces[k], P, E, reach)) continue;
            KV_FACE* g = probe->faces[k].face;
            KV_TEFXD* ring = nullptr;
            int status = 0, err = 0;
            kv_x_te_fac(seg, g, tol, &ring, &status, &err);
            // A failed intersection may hide a crossing: try another ray.
            if (status || err) failed = k;
            double H[3];
            bool nearer = false;
            for (KV_TEFXD* x = ring; x && failed == n; x = x->next == ring ? nullptr : x->next) {
                const double d2 = kv_v_dist2(x->pt, P, 3);
                if (d2 < 1e-12) {
                    kv_free_tefxd_ring(&ring);
                    kv_delete(reinterpret_cast<KV_OB**>(&seg));
                    return -1;
                }
                if (!(d2 < r) || !x->hits) continue;
                const int c = x->hits->side0;
                if (c > 2) {
                    failed = k;
                    break;
                }
                r = d2;
                if (c == 1 || c == 2) answer = 0;
                if (c < 0) answer = 1;
                kv_v_copy(x->pt, H, 3);
                nearer = true;
            }
            kv_free_tefxd_ring(&ring);
            if (failed != n) break;
            // The segment now ends at the nearest crossing: farther faces
            // cannot decide.  A crossing found at the segment's own end
            // (the start face's, snapped onto it) leaves it as it is.
            if (nearer && r > 1e-12 && !(H[0] == E[0] && H[1] == E[1] && H[2] == E[2])) {
                KV_TEDGE* shorter = ray_edge(P, H);
                if (shorter) {
                    kv_delete(reinterpret_cast<KV_OB**>(&seg));
                    seg = shorter;
                    kv_v_copy(H, E, 3);
                }
            }
        }
        kv_delete(reinterpret_cast<KV_OB**>(&seg));
        if (failed == n) return shell->outer < 0 ? 1 - answer : answer;
        start = failed == fi ? (failed + 1) % n : failed;
    }
    return 0;
}

int kv_pt_in_shell(const double* P, KV_SHELL* shell, double tol)
{
    if (!P || !shell || !shell->face0 || !shell->box) return 0;
    if (!kv_box_pt_in(P, shell->box, 3)) return 0;
    try {
        KV_SHELL_PROBE probe;
        kv_shell_probe_read(shell, &probe);
        return kv_pt_in_probe(P, &probe, tol);
    } catch (const std::bad_alloc&) {
        return 0;  // undecided
    }
}

int kv_shell_in_shell(KV_SHELL* a, KV_SHELL* b, double tol)
{
    if (!a || !b || !a->box || !b->box) return 0;
    if (!kv_box_overlap(a->box, b->box, 0, 3)) return 0;
    if (sample_in_shell(a, b, tol) == 1) return 2;
    if (sample_in_shell(b, a, tol) == 1) return 1;
    return 0;
}
