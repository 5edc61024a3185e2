// kv_sew_gen.h: the generator of sewing cases shared by the randomized
// sewing test and its fuzz target.  A closed fixture (a box of six plane
// faces, or a cylinder whose seam is twinned inside its side face, with two
// plane caps trimmed by circles of quarter arcs) is built as separate faces
// with naked edges; a random stream then
// splits some edges on one side of their seam, bends some 3-D curves within
// a fraction of the join tolerance, flips and shuffles the faces, and the
// faces are sewn back one by one (kv_shell_add_face, in retry passes) or
// pairwise as shells (kv_sh_join_sh).  The invariants of the records are
// checked after every call; the first fault found is reported as text.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv/topology/kv_sh_join.h"

namespace sewgen {

// Bytes first, then a splitmix stream seeded from them.
struct Rng {
    const uint8_t* data = nullptr;
    size_t size = 0, pos = 0;
    uint64_t state = 0x9e3779b97f4a7c15ull;

    Rng(const uint8_t* d, size_t n) : data(d), size(n)
    {
        for (size_t i = 0; i < n; ++i) state = state * 1099511628211ull + d[i];
    }
    explicit Rng(uint64_t seed) : state(seed) {}
    uint32_t next()
    {
        if (pos < size) return data[pos++];
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return static_cast<uint32_t>(z ^ (z >> 31));
    }
    int below(int n) { return n > 0 ? static_cast<int>(next() % static_cast<uint32_t>(n)) : 0; }
    double uni() { return (next() & 0xffff) / 65536.0; }
};

struct Case {
    std::vector<KV_FACE*> faces;  // every face of the case, loose or sewn
    std::vector<KV_SHELL*> shells;
    double centre[3] = {0, 0, 0};  // inside the fixture, which is convex
    KV_FACE* duplicate = nullptr;  // a copy of a face, to be left out
};

inline std::vector<KV_TEDGE*> face_edges(KV_FACE* f)
{
    std::vector<KV_TEDGE*> v;
    KV_BOUNDARY* b = f->ob;
    for (int nb = 0; b && nb < 100; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < 1000; ++ne) {
            v.push_back(te);
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == f->ob) break;
    }
    return v;
}

inline std::vector<KV_FACE*> ring_faces(KV_SHELL* sh)
{
    std::vector<KV_FACE*> v;
    KV_FACE* f = sh ? sh->face0 : nullptr;
    for (int n = 0; f && n < 10000; ++n) {
        v.push_back(f);
        f = f->next;
        if (f == sh->face0) break;
    }
    return v;
}

// A plane face on O + u U + v V over [0, a] x [0, b] with its natural
// boundary and 3-D edges; its surface normal U x V.
inline KV_FACE* plane_face(const double* O, const double* U, const double* V, double a, double b)
{
    double pts[12];
    for (int k = 0; k < 3; ++k) {
        pts[k] = O[k];
        pts[3 + k] = O[k] + a * U[k];
        pts[6 + k] = O[k] + b * V[k];
        pts[9 + k] = O[k] + a * U[k] + b * V[k];
    }
    const double ku[2] = {0, a}, kvv[2] = {0, b};
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 1, ku, 1, 1, kvv, 0, 0, pts, 3, 0, &status);
    if (!srf) return nullptr;
    KV_FACE* f = kv_face_from_srf(srf);
    if (!f) {
        KV_OB* o = srf;
        kv_delete(&o);
        return nullptr;
    }
    kv_update_box(f);
    return f;
}

// The box [0, sx] x [0, sy] x [0, sz] as six faces with outward normals.
inline std::vector<KV_FACE*> box_faces(double sx, double sy, double sz)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    const double o0[3] = {0, 0, 0}, ox[3] = {sx, 0, 0}, oy[3] = {0, sy, 0}, oz[3] = {0, 0, sz};
    return {plane_face(o0, Y, X, sy, sx), plane_face(oz, X, Y, sx, sy),
            plane_face(o0, X, Z, sx, sz), plane_face(oy, Z, X, sz, sx),
            plane_face(o0, Z, Y, sz, sy), plane_face(ox, Y, Z, sy, sz)};
}

// A cap of the cylinder: the plane z = z0 (surface normal +z, flipnorm as
// given) trimmed by the circle of radius r as four quarter-arc edges run
// counter-clockwise, each over [k, k + 1] like the cylinder's own circle.
inline KV_FACE* cap_face(double r, double z0, int flipnorm)
{
    const double a = 1.5 * r;
    const double pts[12] = {-a, -a, z0, a, -a, z0, -a, a, z0, a, a, z0};
    const double ku[2] = {-a, a}, kvv[2] = {-a, a};
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 1, ku, 1, 1, kvv, 0, 0, pts, 3, 0, &status);
    if (!srf) return nullptr;
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    KV_TEDGE* first = nullptr;
    KV_TEDGE* last = nullptr;
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) {
        const double t0 = k, t1 = k + 1;
        double P[3][3], Q[3][2];
        for (int j = 0; j < 3; ++j) {
            P[j][0] = Q[j][0] = r * cx[2 * k + j];
            P[j][1] = Q[j][1] = r * cy[2 * k + j];
            P[j][2] = z0;
        }
        KV_SPLINE* e3 = kv_bs_conic_arc(P[0], P[1], P[2], std::sqrt(0.5), &t0, &t1, 3, -1);
        KV_SPLINE* e2 = kv_bs_conic_arc(Q[0], Q[1], Q[2], std::sqrt(0.5), &t0, &t1, 2, -1);
        KV_CURVE* c3 = e3 ? kv_crv_from_bs(e3) : nullptr;
        KV_CURVE* c2 = e2 ? kv_crv_from_bs(e2) : nullptr;
        ok = c3 && c2;
        if (ok) {
            kv_update_box(c3);
            kv_update_box(c2);
            KV_TEDGE* te = kv_bld_tedge(nullptr, last, nullptr, c3, 0, 0, -1, 1, c2, 0, nullptr);
            ok = te != nullptr;
            if (ok) {
                if (!first) first = te;
                last = te;
            }
        }
    }
    KV_BOUNDARY* bnd = ok ? kv_bld_boundary(nullptr, nullptr, nullptr, 0, first) : nullptr;
    KV_FACE* f = bnd ? kv_bld_face(nullptr, nullptr, nullptr, srf, flipnorm, 0, bnd) : nullptr;
    if (!f) return nullptr;
    kv_update_box(bnd);
    kv_update_box(f);
    return f;
}

// The closed cylinder of radius r and height h about the z axis: the side
// face (its seam twinned inside it) and the two caps, normals outward.
inline std::vector<KV_FACE*> cylinder_faces(double r, double h)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i) {
            pts.push_back(r * cx[i]);
            pts.push_back(r * cy[i]);
            pts.push_back(h * j);
            pts.push_back(cw[i]);
        }
    const double ku[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, kvv[2] = {0, 1};
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(2, 7, ku, 1, 1, kvv, 0, 0, pts.data(), 3, 1, &status);
    KV_FACE* side = nullptr;
    if (srf) {
        kv_srf_set_poles(srf);
        kv_srf_set_forms(srf);
        side = kv_face_from_srf(srf);
        if (side) kv_update_box(side);
    }
    return {side, cap_face(r, 0, 1), cap_face(r, h, 0)};
}

// Splits a naked edge (own 3-D curve, revedge 0) at the fraction f of its
// domain: the edge keeps the first part, a new edge after it the second.
inline bool split_edge(KV_TEDGE* te, double f)
{
    if (!te->edge || te->twin || te->revedge != 0) return false;
    double d[2];
    if (kv_domain(te->pedge, d) != 0) return false;
    const double t = (1 - f) * d[0] + f * d[1];
    KV_OB* p = kv_pob1_split(te->pedge, t);
    if (!p || p == te->pedge) return false;
    KV_OB* e = kv_pob1_split(te->edge, t);
    if (!e || e == te->edge) {
        // Put the p-curve back together.
        KV_OB* whole = te->pedge;
        te->pedge = static_cast<KV_CURVE*>(p);
        kv_crv_append(te->pedge, static_cast<KV_CURVE*>(whole));
        kv_delete(&whole);
        return false;
    }
    // p and e hold [d0, t]; the edge keeps them, the rest goes to a new edge.
    KV_CURVE* rest_p = te->pedge;
    KV_OB* rest_e = te->edge;
    te->pedge = static_cast<KV_CURVE*>(p);
    te->edge = e;
    for (KV_OB* o : {p, e, static_cast<KV_OB*>(rest_p), rest_e}) kv_update_box(o);
    KV_TEDGE* n = kv_bld_tedge(te->next, te, te->owner, rest_e, te->e_tol, 0, -1, te->mono, rest_p,
                               te->pe_tol, nullptr);
    return n != nullptr;
}

// Bends the 3-D curve of a naked edge: each member raised to degree 2 at
// least and the inner control points of its Bezier segments moved by at
// most delta; e_tol covers the move.
inline void bend_edge(KV_TEDGE* te, double delta, Rng& rng)
{
    if (!te->edge || te->twin) return;
    KV_CURVE* crv = kv_type(te->edge) == KV_CURVE_ID ? static_cast<KV_CURVE*>(te->edge) : nullptr;
    KV_SPLINE* bs = crv ? crv->bs0 : static_cast<KV_SPLINE*>(te->edge);
    const int nbs = crv ? crv->nbs : 1;
    for (int i = 0; bs && i < nbs; ++i, bs = bs->next) {
        if (bs->m < 2 && kv_bs_raise_degree(bs, 2) != 0) continue;
        kv_bs_set_ctype(bs);
        const int ncp = bs->n + bs->m;
        KV_NODE* nd = bs->node0;
        for (int k = 0; nd && k < ncp; ++k, nd = nd->next) {
            // Only the inner points of each Bezier segment move: the curve
            // keeps its segment ends, so its vertices stay where they are.
            if (k == 0 || k == ncp - 1 || k % bs->m == 0) continue;
            const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
            for (int c = 0; c < 3; ++c) nd->Pw[c] += (2 * rng.uni() - 1) * delta / 2 * w;
        }
        kv_update_box(bs);
    }
    kv_update_box(te->edge);
    te->e_tol = std::max(te->e_tol, delta);
}

inline bool face_ok(KV_FACE* f)
{
    return kv_check(f) == 0;
}

// The invariants of the records: each face once, in a shell or loose; rings
// and owners consistent; twins symmetric with one 3-D curve per pair.
inline std::string invariants(Case& c)
{
    std::set<KV_FACE*> seen;
    for (KV_SHELL* sh : c.shells) {
        for (KV_FACE* f : ring_faces(sh)) {
            if (f->owner != sh) return "face owner differs from its shell";
            if (f->next->prev != f || f->prev->next != f) return "face ring broken";
            if (!seen.insert(f).second) return "face held twice";
        }
    }
    for (KV_FACE* f : c.faces) {
        if (!f->owner) {
            if (f->next != f || f->prev != f) return "loose face linked";
            if (!seen.insert(f).second) return "loose face held twice";
        }
    }
    for (KV_FACE* f : seen)
        if (std::find(c.faces.begin(), c.faces.end(), f) == c.faces.end()) return "stray face";
    if (seen.size() != c.faces.size()) return "face lost";
    for (KV_FACE* f : c.faces) {
        KV_BOUNDARY* b = f->ob;
        for (int nb = 0; b && nb < 100; ++nb) {
            if (b->owner != f) return "boundary owner differs";
            if (b->next->prev != b) return "boundary ring broken";
            b = b->next;
            if (b == f->ob) break;
        }
        for (KV_TEDGE* te : face_edges(f)) {
            if (!te->owner || te->owner->owner != f) return "edge owner differs";
            if (te->next->prev != te || te->prev->next != te) return "edge ring broken";
            if (te->twin) {
                if (te->twin->twin != te) return "twin not symmetric";
                if (!te->edge == !te->twin->edge) return "pair without exactly one 3-D curve";
                if (seen.find(kv_te_face(te->twin)) == seen.end()) return "twin on an unknown face";
            } else if (!te->edge && !kv_q_te_sing(te, 0, nullptr)) {
                return "naked edge without 3-D curve";
            }
        }
    }
    return "";
}

// The squared distance from S to the curve at t.
inline double crv_d2(KV_OB* crv, double t, const double* S)
{
    double C[3];
    kv_eval1_0(t, crv, C);
    return (C[0] - S[0]) * (C[0] - S[0]) + (C[1] - S[1]) * (C[1] - S[1]) +
           (C[2] - S[2]) * (C[2] - S[2]);
}

// The largest seam gap found by sampling each twin's p-curve image against
// the shared 3-D curve (dense samples, then a ternary refinement round the
// best), as a multiple of the edge's e_tol + pe_tol: above 1 is a fault.
inline double seam_gap_ratio(const std::vector<KV_FACE*>& faces)
{
    double worst = 0.0;
    for (KV_FACE* f : faces)
        for (KV_TEDGE* te : face_edges(f)) {
            KV_OB* crv = kv_te_edge(te);
            if (!te->twin || !crv) continue;
            double pd[2], cd[2];
            kv_domain(te->pedge, pd);
            kv_domain(crv, cd);
            const int N = 200;
            for (int i = 0; i <= 16; ++i) {
                const double t = pd[0] + (pd[1] - pd[0]) * i / 16.0;
                double uv[2], S[3];
                kv_eval1_0(t, te->pedge, uv);
                kv_eval2_0(uv[0], uv[1], f->srf, S);
                int best = 0;
                double bd = 1e300;
                for (int k = 0; k <= N; ++k) {
                    const double d = crv_d2(crv, cd[0] + (cd[1] - cd[0]) * k / N, S);
                    if (d < bd) bd = d, best = k;
                }
                double lo = cd[0] + (cd[1] - cd[0]) * std::max(best - 1, 0) / N;
                double hi = cd[0] + (cd[1] - cd[0]) * std::min(best + 1, N) / N;
                for (int it = 0; it < 80; ++it) {
                    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                    if (crv_d2(crv, m1, S) < crv_d2(crv, m2, S))
                        hi = m2;
                    else
                        lo = m1;
                }
                bd = std::min(bd, crv_d2(crv, 0.5 * (lo + hi), S));
                const double etol = te->e_tol + te->pe_tol;
                worst = std::max(worst, std::sqrt(bd) / (etol > 0.0 ? etol : kv_tol_dist));
            }
        }
    return worst;
}

inline void free_case(Case& c)
{
    for (KV_FACE* f : c.faces)
        if (!f->owner) {
            KV_OB* o = f;
            kv_delete(&o);
        }
    for (KV_SHELL* sh : c.shells) {
        KV_OB* o = sh;
        kv_delete(&o);
    }
    if (c.duplicate && !c.duplicate->owner) {
        KV_OB* o = c.duplicate;
        kv_delete(&o);
    }
    c = Case();
}

// +1 when the face's normal (reversed by flipnorm) points away from the
// fixture's centre at the middle of its surface, else -1.
inline int outward(KV_FACE* f, const double* centre)
{
    double d[4], P[3], N[3];
    kv_domain(f->srf, d);
    if (kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 1, P, N) < 0) return 0;
    double dot = 0;
    for (int k = 0; k < 3; ++k) dot += N[k] * (P[k] - centre[k]);
    if (f->flipnorm) dot = -dot;
    return dot > 0 ? 1 : -1;
}

// The final state of a complete sewing: one shell with every face, every
// edge twinned (singular ones aside), the faces oriented alike, every face
// and (with outer set from the fixture's orientation) the shell passing
// their checks, and the seam gaps within the edge tolerances.
inline std::string final_state(Case& c)
{
    if (c.shells.size() != 1) return "faces left in more than one shell";
    KV_SHELL* sh = c.shells[0];
    const std::vector<KV_FACE*> fs = ring_faces(sh);
    if (fs.size() != c.faces.size()) return "a face was left out";
    for (KV_FACE* f : fs) {
        for (KV_TEDGE* te : face_edges(f))
            if (!te->twin && !kv_q_te_sing(te, 0, nullptr)) return "an edge stayed naked";
        if (outward(f, c.centre) != outward(fs[0], c.centre))
            return "faces disagree in orientation";
        if (kv_check(f) != 0) return "a sewn face fails its check";
    }
    if (kv_shell_naked_edges(sh, 0) != 0) return "the shell counts naked edges";
    sh->outer = outward(fs[0], c.centre);
    if (kv_check(sh) != 0) return "the shell fails its check";
    if (seam_gap_ratio(fs) > 1.0) return "a seam gap exceeds the edge tolerances";
    return "";
}

// One case from the stream: mode 0 sews face by face, mode 1 pairwise as
// shells.  "" when every check held, else the first fault.
inline std::string run_case(Rng& rng, int mode)
{
    const double tol = 2.0 * kv_tol_coarse;
    Case c;
    // The fixture: a box, or a cylinder whose side face keeps its circles
    // whole (only the caps' arcs are split).
    const bool cylinder = rng.below(2) == 1;
    size_t first_split = 0;
    if (cylinder) {
        const double r = 0.5 + rng.uni(), h = 0.5 + 1.5 * rng.uni();
        c.faces = cylinder_faces(r, h);
        c.centre[2] = 0.5 * h;
        first_split = 1;
    } else {
        const double sx = 0.5 + 1.5 * rng.uni(), sy = 0.5 + 1.5 * rng.uni(),
                     sz = 0.5 + 1.5 * rng.uni();
        c.faces = box_faces(sx, sy, sz);
        c.centre[0] = 0.5 * sx;
        c.centre[1] = 0.5 * sy;
        c.centre[2] = 0.5 * sz;
    }
    bool built = true;
    for (KV_FACE* f : c.faces) built = built && f;
    if (!built) {
        for (KV_FACE*& f : c.faces)
            if (f) {
                KV_OB* o = f;
                kv_delete(&o);
            }
        c.faces.clear();
        return "fixture";
    }
    // Splits on one side of a seam only: the seam is known by its midpoint.
    std::vector<std::array<double, 3>> split_mids;
    for (size_t fi = first_split; fi < c.faces.size(); ++fi)
        for (KV_TEDGE* te : face_edges(c.faces[fi])) {
            if (rng.below(4) != 0 || !te->edge) continue;
            double d[2], M[3];
            kv_domain(te->edge, d);
            kv_eval1_0(0.5 * (d[0] + d[1]), te->edge, M);
            bool known = false;
            for (auto& m : split_mids)
                if (std::fabs(m[0] - M[0]) + std::fabs(m[1] - M[1]) + std::fabs(m[2] - M[2]) < 1e-9)
                    known = true;
            if (known) continue;
            if (split_edge(te, 0.25 + 0.5 * rng.uni())) split_mids.push_back({M[0], M[1], M[2]});
        }
    for (KV_FACE* f : c.faces)
        for (KV_TEDGE* te : face_edges(f))
            if (rng.below(4) == 0) bend_edge(te, 0.05 * tol * rng.uni(), rng);
    for (KV_FACE* f : c.faces)
        if (!face_ok(f)) {
            free_case(c);
            return "an input face fails its check";
        }
    for (KV_FACE* f : c.faces)
        if (rng.below(3) == 0) f->flipnorm = !f->flipnorm;
    for (size_t i = c.faces.size(); i > 1; --i)
        std::swap(c.faces[i - 1], c.faces[static_cast<size_t>(rng.below(static_cast<int>(i)))]);
    const bool with_duplicate = rng.below(4) == 0;
    if (with_duplicate) {
        c.duplicate = static_cast<KV_FACE*>(
            kv_copy(c.faces[static_cast<size_t>(rng.below(static_cast<int>(c.faces.size())))]));
        if (!c.duplicate) {
            free_case(c);
            return "copy";
        }
    }

    std::string fault;
    if (mode == 0) {
        KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
        c.shells.push_back(sh);
        for (int pass = 0; pass < 8 && fault.empty(); ++pass) {
            int added = 0, loose = 0;
            for (KV_FACE* f : c.faces) {
                if (f->owner) continue;
                ++loose;
                int status = 0;
                const int r = kv_shell_add_face(sh, f, tol, &status);
                if (r != 0) ++added;
                if (r == 0 && f->owner) fault = "a face left out has an owner";
                if (r != 0 && f->owner != sh) fault = "an added face has no owner";
                if (fault.empty()) fault = invariants(c);
                if (!fault.empty()) break;
            }
            if (!loose || !added) break;
        }
    } else {
        // A join that closes the shell leaves outer 0 until the ray test
        // decides it, which the check refuses: the joins run unchecked.
        const int checking = kv_check_mode();
        kv_check_mode_off();
        for (KV_FACE* f : c.faces) c.shells.push_back(kv_shell_from_faces(f));
        bool progress = true;
        while (progress && c.shells.size() > 1 && fault.empty()) {
            progress = false;
            for (size_t i = 0; i < c.shells.size() && !progress; ++i)
                for (size_t j = i + 1; j < c.shells.size() && !progress; ++j) {
                    KV_SHELL* out = nullptr;
                    const int r = kv_sh_join_sh(c.shells[i], c.shells[j], &out);
                    if (r == 0) {
                        KV_OB* a = c.shells[i];
                        KV_OB* b = c.shells[j];
                        kv_delete(&a);
                        kv_delete(&b);
                        c.shells.erase(c.shells.begin() + static_cast<long>(j));
                        c.shells[i] = out;
                        c.faces.clear();
                        for (KV_SHELL* sh : c.shells)
                            for (KV_FACE* f : ring_faces(sh)) c.faces.push_back(f);
                        progress = true;
                    } else if (r != -2) {
                        fault = "kv_sh_join_sh failed: " + std::to_string(r);
                    }
                    if (fault.empty()) fault = invariants(c);
                }
        }
        if (checking) kv_check_mode_on();
    }
    if (fault.empty()) fault = final_state(c);
    if (fault.empty() && c.duplicate) {
        KV_SHELL* sh = c.shells[0];
        const size_t before = ring_faces(sh).size();
        int status = 0;
        if (kv_shell_add_face(sh, c.duplicate, tol, &status) != 0)
            fault = "the duplicate face was added";
        if (ring_faces(sh).size() != before || c.duplicate->owner)
            fault = "the duplicate changed the shell";
        if (fault.empty() && kv_check(sh) != 0)
            fault = "the shell fails its check after the duplicate";
    }
    free_case(c);
    return fault;
}

}  // namespace sewgen
