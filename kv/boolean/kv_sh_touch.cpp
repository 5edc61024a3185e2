// kv_sh_touch.cpp: contact of a shell inside another with its boundary
// (see kv_sh_touch.h).
#include "kv/boolean/kv_sh_touch.h"

#include <algorithm>
#include <vector>

#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr int kGrid = 16;  // grid steps across the inner face's domain
constexpr int kEdge = 32;  // steps along each edge
// A sample's neighbourhood (the cells about it) lies within this many times
// the largest distance to a neighbouring sample: the slack for the cells'
// bulge on curved surfaces.
constexpr double kReach = 1.5;

bool touch_in_face(KV_FACE* f, double u, double v)
{
    int flag = 0;
    return kv_face_pt_class(f, u, v, &flag) != 0;
}

// The distance from X to g's surface, its foot's (s, t) in st; -1 when the
// foot cannot be had or lies off the face g.
double touch_foot(KV_FACE* g, const double* X, double* st)
{
    double S[3];
    int err = 0;
    if (kv_srf_closest_pt(g->srf, X, st, &err) != 1 || err || kv_eval2_0(st[0], st[1], (KV_OB*)g->srf, S) < 0 ||
        !touch_in_face(g, st[0], st[1]))
        return -1;
    return kv_v_dist(X, S, 3);
}

// The distance from f's surface at (u, v) to the face g, f's point in X;
// -1 when (u, v) is off the face f (when in_f) or as touch_foot.
double touch_dist(KV_FACE* f, KV_FACE* g, double u, double v, bool in_f, double* X)
{
    double st[2];
    if (kv_eval2_0(u, v, (KV_OB*)f->srf, X) < 0 || (in_f && !touch_in_face(f, u, v))) return -1;
    return touch_foot(g, X, st);
}

// A descent from a sample: the neighbours a step away (four along u and v
// on a face, two along an edge), the nearest taken while it comes nearer,
// else the steps halved.  A neighbour off either face is not taken, so
// the search stays on the faces; a minimum on a face's boundary is the
// edges' to find.  True with f's point in P when the distance falls within
// tol.
struct Descent {
    KV_FACE* f;
    KV_FACE* g;
    KV_OB* pcurve;  // the edge's curve in f's parameters, or null for f itself
    double lo[2], hi[2];
    double tol;
};

bool touch_descend(const Descent& s, double* x, double d, double* h, double* P)
{
    const int dims = s.pcurve ? 1 : 2;
    const double end[2] = {1e-9 * (s.hi[0] - s.lo[0]), 1e-9 * (s.hi[1] - s.lo[1])};
    double X[3] = {0, 0, 0};
    for (int it = 0; it < 400 && d > s.tol; ++it) {
        if (h[0] < end[0] && (dims == 1 || h[1] < end[1])) return false;
        double best = d, bx[2] = {x[0], x[1]}, bX[3];
        for (int k = 0; k < 2 * dims; ++k) {
            double y[2] = {x[0], x[1]};
            const int i = k / 2;
            y[i] = std::clamp(y[i] + (k % 2 ? -h[i] : h[i]), s.lo[i], s.hi[i]);
            double e = -1, Y[3];
            if (s.pcurve) {
                double uv[2];
                if (kv_eval1_0(y[0], s.pcurve, uv) >= 0) e = touch_dist(s.f, s.g, uv[0], uv[1], false, Y);
            } else {
                e = touch_dist(s.f, s.g, y[0], y[1], true, Y);
            }
            if (e >= 0 && e < best) {
                best = e;
                bx[0] = y[0], bx[1] = y[1];
                kv_v_copy(Y, bX, 3);
            }
        }
        if (best < d) {
            d = best;
            x[0] = bx[0], x[1] = bx[1];
            kv_v_copy(bX, X, 3);
        } else {
            h[0] *= 0.5, h[1] *= 0.5;
        }
    }
    if (d > s.tol) return false;
    if (P) kv_v_copy(X, P, 3);
    return true;
}

struct Sample {
    double d;      // distance to g, -1 where not had
    double X[3];   // f's surface point
    double reach;  // to the neighbouring samples' points
    int i;
};

// Searches a sampled line or grid: a sample within tol answers at once;
// every other one no farther than any neighbour that has one, and whose
// neighbourhood can come within tol (its distance less its reach), starts
// a descent, the nearest first.  A level neighbourhood (no neighbour
// farther) starts none: its contact would lie within tol at the sample.
bool touch_search(const Descent& s, std::vector<Sample>& pts, int nu, int nv, const double* step, double* P)
{
    std::vector<Sample*> starts;
    for (Sample& p : pts) {
        if (p.d < 0) continue;
        if (p.d <= s.tol) {
            if (P) kv_v_copy(p.X, P, 3);
            return true;
        }
        const int iu = p.i / nv, iv = p.i % nv;
        bool lowest = true, level = true;
        for (int a = std::max(iu - 1, 0); a <= std::min(iu + 1, nu - 1); ++a)
            for (int b = std::max(iv - 1, 0); b <= std::min(iv + 1, nv - 1); ++b) {
                const Sample& q = pts[static_cast<size_t>(a * nv + b)];
                if (&q == &p || q.d < 0) continue;
                if (q.d < p.d) lowest = false;
                if (q.d > p.d * (1 + 1e-12)) level = false;
            }
        if (lowest && !level && p.d - kReach * p.reach <= s.tol) starts.push_back(&p);
    }
    std::sort(starts.begin(), starts.end(), [](const Sample* a, const Sample* b) { return a->d < b->d; });
    for (const Sample* p : starts) {
        double x[2] = {s.lo[0] + step[0] * (p->i / nv), s.lo[1] + step[1] * (p->i % nv)};
        double h[2] = {step[0], step[1]};
        if (touch_descend(s, x, p->d, h, P)) return true;
    }
    return false;
}

// Each sample's reach: the largest distance from its point to those of
// the samples about it (every one, on the faces or off).
void touch_reach(std::vector<Sample>& pts, int nu, int nv)
{
    for (Sample& p : pts) {
        const int iu = p.i / nv, iv = p.i % nv;
        p.reach = 0;
        for (int a = std::max(iu - 1, 0); a <= std::min(iu + 1, nu - 1); ++a)
            for (int b = std::max(iv - 1, 0); b <= std::min(iv + 1, nv - 1); ++b)
                p.reach = std::max(p.reach, kv_v_dist(p.X, pts[static_cast<size_t>(a * nv + b)].X, 3));
    }
}

// The part of f's surface's domain (u0, v0, u1, v1) its outer loop spans:
// a face trimmed to a small part of its surface keeps a grid's samples.
// The whole domain for a face without loops or whose curves' boxes cannot
// be had.
bool touch_domain(KV_FACE* f, double* dom)
{
    if (kv_domain((KV_OB*)f->srf, dom) != 0 || !(dom[2] > dom[0]) || !(dom[3] > dom[1])) return false;
    if (!f->ob || !f->ob->te0) return true;
    double lo[2] = {dom[2], dom[3]}, hi[2] = {dom[0], dom[1]};
    KV_TEDGE* te0 = f->ob->te0;
    for (KV_TEDGE* te = te0; te; te = te->next == te0 ? nullptr : te->next) {
        KV_BOX* b = te->pedge ? kv_obj_box((KV_OB*)te->pedge) : nullptr;
        double bmin[2], bmax[2];
        if (!b || kv_box_to_corners(b, bmin, bmax, 2) != 0) return true;
        for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], bmin[i]), hi[i] = std::max(hi[i], bmax[i]);
    }
    for (int i = 0; i < 2; ++i) {
        const double a = std::max(dom[i], lo[i]), b = std::min(dom[i + 2], hi[i]);
        if (a < b) dom[i] = a, dom[i + 2] = b;
    }
    return true;
}

// The inside of f: a grid over the part of its surface's domain its loop
// spans, the samples off f or with feet off g having none.
bool touch_inside(KV_FACE* f, KV_FACE* g, double tol, double* P)
{
    Descent s = {f, g, nullptr, {0, 0}, {0, 0}, tol};
    double dom[4];
    if (!touch_domain(f, dom)) return false;
    s.lo[0] = dom[0], s.lo[1] = dom[1], s.hi[0] = dom[2], s.hi[1] = dom[3];
    const double step[2] = {(dom[2] - dom[0]) / kGrid, (dom[3] - dom[1]) / kGrid};
    std::vector<Sample> pts((kGrid + 1) * (kGrid + 1));
    for (int i = 0; i <= kGrid; ++i)
        for (int j = 0; j <= kGrid; ++j) {
            Sample& p = pts[static_cast<size_t>(i * (kGrid + 1) + j)];
            p.i = i * (kGrid + 1) + j;
            const double u = i == kGrid ? dom[2] : dom[0] + step[0] * i, v = j == kGrid ? dom[3] : dom[1] + step[1] * j;
            p.d = touch_dist(f, g, u, v, true, p.X);
            if (p.d < 0 && kv_eval2_0(u, v, (KV_OB*)f->srf, p.X) < 0) return false;
        }
    touch_reach(pts, kGrid + 1, kGrid + 1);
    return touch_search(s, pts, kGrid + 1, kGrid + 1, step, P);
}

// The loops of f: each edge's curve in f's parameters sampled along its
// domain.  Its points lie on f (and on the face beyond the edge).
bool touch_edges(KV_FACE* f, KV_FACE* g, double tol, double* P)
{
    for (KV_BOUNDARY* b = f->ob; b; b = b->next == f->ob ? nullptr : b->next)
        for (KV_TEDGE* te = b->te0; te; te = te->next == b->te0 ? nullptr : te->next) {
            double dom[2];
            if (!te->pedge || kv_domain((KV_OB*)te->pedge, dom) != 0 || !(dom[1] > dom[0])) continue;
            Descent s = {f, g, (KV_OB*)te->pedge, {dom[0], 0}, {dom[1], 0}, tol};
            const double step[2] = {(dom[1] - dom[0]) / kEdge, 0};
            std::vector<Sample> pts(kEdge + 1);
            bool had = true;
            for (int i = 0; i <= kEdge && had; ++i) {
                Sample& p = pts[static_cast<size_t>(i)];
                p.i = i;
                double uv[2];
                had = kv_eval1_0(i == kEdge ? dom[1] : dom[0] + step[0] * i, s.pcurve, uv) >= 0;
                p.d = had ? touch_dist(f, g, uv[0], uv[1], false, p.X) : -1;
                if (had && p.d < 0) had = kv_eval2_0(uv[0], uv[1], (KV_OB*)f->srf, p.X) >= 0;
            }
            if (!had) continue;
            touch_reach(pts, kEdge + 1, 1);
            if (touch_search(s, pts, kEdge + 1, 1, step, P)) return true;
        }
    return false;
}

// A point of f within tol of a point of g, both on their faces: inside
// both faces, on f's loops against g, or on g's loops against f (P then
// the foot on f).
bool touch_faces(KV_FACE* f, KV_FACE* g, double tol, double* P)
{
    if (touch_inside(f, g, tol, P) || touch_edges(f, g, tol, P)) return true;
    double Q[3];
    if (!touch_edges(g, f, tol, P ? Q : nullptr)) return false;
    if (P) {
        double st[2], S[3];
        int err = 0;
        if (kv_srf_closest_pt(f->srf, Q, st, &err) == 1 && !err && kv_eval2_0(st[0], st[1], (KV_OB*)f->srf, S) >= 0)
            kv_v_copy(S, P, 3);
        else
            kv_v_copy(Q, P, 3);
    }
    return true;
}

}  // namespace

int kv_shell_touches(KV_SHELL* inner, KV_SHELL* outer, double tol, double* P)
{
    if (!inner || !outer || !inner->face0 || !outer->face0) return 0;
    for (KV_FACE* f = inner->face0; f; f = f->next == inner->face0 ? nullptr : f->next) {
        KV_BOX* fb = kv_obj_box((KV_OB*)f);
        if (!f->srf || !fb) continue;
        for (KV_FACE* g = outer->face0; g; g = g->next == outer->face0 ? nullptr : g->next) {
            KV_BOX* gb = kv_obj_box((KV_OB*)g);
            if (!g->srf || !gb || !kv_box_overlap(fb, gb, tol, 3)) continue;
            if (touch_faces(f, g, tol, P)) return 1;
        }
    }
    return 0;
}
