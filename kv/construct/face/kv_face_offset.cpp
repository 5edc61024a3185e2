// kv_face_offset.cpp: offset faces, trimmed by the images of the base
// face's loops on the offset surface.
#include "kv/construct/face/kv_face_offset.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_copy.h"
#include "kv/construct/surface/kv_pcrv_srf3d.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_offset.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv/topology/kv_pt_class.h"

namespace {

void store(int* p, int v)
{
    if (p) *p = v;
}

template <class T> void release(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
    *ob = nullptr;
}

// Moves the members of part to the end of crv (chained); part is deleted.
void take_members(KV_CURVE* crv, KV_CURVE** part)
{
    KV_SPLINE* first = (*part)->bs0;
    (*part)->bs0 = (*part)->bs = nullptr;
    (*part)->nbs = 0;
    release(part);
    if (first) kv_crv_add_bs(crv, first);
}

// The offset's side curve, running the way the edge's p-curve does (from
// the image of its start).  Null for a collapsed side.
KV_CURVE* side_image(KV_SURFACE* off, int side, KV_CURVE* pcrv)
{
    KV_CURVE* c = kv_srf_side_crv(off, side);
    if (!c) return nullptr;
    double uv[3] = {0, 0, 0}, S[3], P0[3], P1[3];
    if (kv_crv_end_pt(pcrv, 0, uv) == 0 && kv_eval2_0(uv[0], uv[1], off, S) == 0 &&
        kv_crv_end_pt(c, 0, P0) == 0 && kv_crv_end_pt(c, 1, P1) == 0 &&
        kv_v_dist(S, P1, 3) < kv_v_dist(S, P0, 3))
        kv_crv_reverse(c);
    return c;
}

// A fitted offset approximates the exact one only in distance: the point
// of off at a base edge's parameters may lie beside the base edge's offset.
// The image of pc is therefore traced on off through the feet of the exact
// offset points S(u, v) + h n.
//
// The fit asks again for points it already had (each span's ends, and the
// root its plane search settled on), and every foot costs a Newton solve:
// the feet found are kept by their exact t and handed out again.
struct FOOT_SAMPLE {
    double t;
    bool ok;
    double P[3], T[3], ab[2], dab[2];
};

struct FOOT_MEMO {
    std::vector<FOOT_SAMPLE> kept;
    std::vector<int32_t> slot;  // open addressing into kept (-1 free), a power of two long
    int shift = 64;

    size_t home(double t) const
    {
        uint64_t b = 0;
        std::memcpy(&b, &t, sizeof b);
        return static_cast<size_t>((b * 0x9E3779B97F4A7C15ull) >> shift);
    }
    // The sample kept for t (bit for bit), or null.
    const FOOT_SAMPLE* find(double t) const
    {
        if (slot.empty()) return nullptr;
        const size_t mask = slot.size() - 1;
        for (size_t i = home(t);; i = (i + 1) & mask) {
            if (slot[i] < 0) return nullptr;
            const FOOT_SAMPLE& x = kept[static_cast<size_t>(slot[i])];
            if (std::memcmp(&x.t, &t, sizeof t) == 0) return &x;
        }
    }
    void link(size_t k)
    {
        const size_t mask = slot.size() - 1;
        size_t i = home(kept[k].t);
        while (slot[i] >= 0) i = (i + 1) & mask;
        slot[i] = static_cast<int32_t>(k);
    }
    // s kept (t not kept yet); the reference stays good until the next put.
    const FOOT_SAMPLE& put(const FOOT_SAMPLE& s)
    {
        kept.push_back(s);
        if (2 * kept.size() > slot.size()) {
            const size_t n = slot.empty() ? 512 : 2 * slot.size();
            shift = 64;
            for (size_t m = n; m > 1; m >>= 1) --shift;
            slot.assign(n, -1);
            for (size_t k = 0; k < kept.size(); ++k) link(k);
        } else {
            link(kept.size() - 1);
        }
        return kept.back();
    }
};

struct FOOT_IMAGE {
    KV_SPLINE* pc;
    KV_SURFACE* base;
    KV_SURFACE* off;
    double h;
    bool ok;
    double drift[2];  // the last foot's (u, v) less its p-curve point: the next foot's start
    FOOT_MEMO memo;
};

// The foot on off of the exact offset point E over pc(t), and the feet's
// tangent there: the foot conditions (E - O) . Ou = (E - O) . Ov = 0
// differentiated along t.
bool foot_image_at(FOOT_IMAGE* c, double t, double* P, double* T, double* ab = nullptr,
                   double* dab = nullptr)
{
    double uv[4] = {0, 0, 0, 0}, duv[4] = {0, 0, 0, 0};
    if (kv_eval_crv_d1(t, c->pc, uv, duv) < 0) return false;
    double E[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (kv_eval2_2(uv[0], uv[1], c->base, E, Su, Sv, Suu, Suv, Svv) != 0) return false;
    double N[3], Nu[3], Nv[3], x[3], y[3], dE[3];
    kv_v_cross(Su, Sv, N);
    kv_v_cross(Suu, Sv, x);
    kv_v_cross(Su, Suv, y);
    for (int k = 0; k < 3; ++k) Nu[k] = x[k] + y[k];
    kv_v_cross(Suv, Sv, x);
    kv_v_cross(Su, Svv, y);
    for (int k = 0; k < 3; ++k) Nv[k] = x[k] + y[k];
    const double n2 = kv_v_dot(N, N, 3), n = std::sqrt(n2);
    for (int k = 0; k < 3; ++k) dE[k] = Su[k] * duv[0] + Sv[k] * duv[1];
    if (n > 2.2e-16) {
        const double n3 = n2 * n, fu = kv_v_dot(N, Nu, 3), fv = kv_v_dot(N, Nv, 3);
        for (int k = 0; k < 3; ++k) {
            E[k] += c->h * N[k] / n;
            dE[k] += c->h * ((n2 * Nu[k] - fu * N[k]) * duv[0] + (n2 * Nv[k] - fv * N[k]) * duv[1]) / n3;
        }
    }
    double dom[4];
    if (kv_domain(c->off, dom) != 0) return false;
    double a = std::fmin(std::fmax(uv[0] + c->drift[0], dom[0]), dom[2]);
    double b = std::fmin(std::fmax(uv[1] + c->drift[1], dom[1]), dom[3]);
    // A point on a side of the base has its foot on the same side of the
    // offset (the fit keeps the sides), so that images of edges meeting
    // there still meet.
    const double eu = 1e-10 * std::fmax(1.0, dom[2] - dom[0]), ev = 1e-10 * std::fmax(1.0, dom[3] - dom[1]);
    const bool pin_u = std::fabs(uv[0] - dom[0]) < eu || std::fabs(uv[0] - dom[2]) < eu;
    const bool pin_v = std::fabs(uv[1] - dom[1]) < ev || std::fabs(uv[1] - dom[3]) < ev;
    if (pin_u) a = uv[0];
    if (pin_v) b = uv[1];
    double O[3], Ou[3], Ov[3], Ouu[3], Ouv[3], Ovv[3], r[3];
    for (int it = 0; it < 8 && !(pin_u && pin_v); ++it) {
        if (kv_eval2_1(a, b, c->off, O, Ou, Ov) != 0) return false;
        kv_v_diff(E, O, r, 3);
        const double A = kv_v_dot(Ou, Ou, 3), B = kv_v_dot(Ou, Ov, 3), C = kv_v_dot(Ov, Ov, 3);
        const double det = A * C - B * B;
        if (!(std::fabs(det) > 1e-300)) break;
        const double r0 = kv_v_dot(r, Ou, 3), r1 = kv_v_dot(r, Ov, 3);
        double da = (C * r0 - B * r1) / det, db = (A * r1 - B * r0) / det;
        if (pin_u) da = 0, db = r1 / C;
        if (pin_v) db = 0, da = r0 / A;
        a = std::fmin(std::fmax(a + da, dom[0]), dom[2]);
        b = std::fmin(std::fmax(b + db, dom[1]), dom[3]);
        // the steps shrink quadratically: one this small leaves nothing to take
        if (std::fabs(da) + std::fabs(db) < 1e-9 * (1 + std::fabs(a) + std::fabs(b))) break;
    }
    c->drift[0] = a - uv[0];
    c->drift[1] = b - uv[1];
    if (kv_eval2_2(a, b, c->off, O, Ou, Ov, Ouu, Ouv, Ovv) != 0) return false;
    kv_v_copy(O, P, 3);
    kv_v_diff(E, O, r, 3);
    const double A = kv_v_dot(Ou, Ou, 3) - kv_v_dot(r, Ouu, 3), B = kv_v_dot(Ou, Ov, 3) - kv_v_dot(r, Ouv, 3);
    const double C = kv_v_dot(Ov, Ov, 3) - kv_v_dot(r, Ovv, 3), det = A * C - B * B;
    double da = duv[0], db = duv[1];
    if (std::fabs(det) > 1e-300) {
        const double r0 = kv_v_dot(dE, Ou, 3), r1 = kv_v_dot(dE, Ov, 3);
        da = (C * r0 - B * r1) / det;
        db = (A * r1 - B * r0) / det;
    }
    if (ab) ab[0] = a, ab[1] = b;
    if (dab) dab[0] = da, dab[1] = db;
    for (int k = 0; k < 3; ++k) T[k] = Ou[k] * da + Ov[k] * db;
    const double l = kv_v_len(T, 3);
    if (l > 1e-6)
        for (int k = 0; k < 3; ++k) T[k] /= l;
    return true;
}

// The foot over pc(t) as foot_image_at finds it, once per t.
const FOOT_SAMPLE& foot_sample(FOOT_IMAGE* c, double t)
{
    if (const FOOT_SAMPLE* x = c->memo.find(t)) return *x;
    FOOT_SAMPLE s{};
    s.t = t;
    s.ok = foot_image_at(c, t, s.P, s.T, s.ab, s.dab);
    return c->memo.put(s);
}

void foot_image_fn(double t, void* ctx, double* P, double* T)
{
    auto* c = static_cast<FOOT_IMAGE*>(ctx);
    const FOOT_SAMPLE& s = foot_sample(c, t);
    if (!s.ok) {
        c->ok = false;
        kv_v_zero(P, 3);
        kv_v_zero(T, 3);
        return;
    }
    kv_v_copy(s.P, P, 3);
    kv_v_copy(s.T, T, 3);
}

// The feet's (u, v) and their tangent, as points of the plane z = 0.
void foot_uv_fn(double t, void* ctx, double* P, double* T)
{
    auto* c = static_cast<FOOT_IMAGE*>(ctx);
    const FOOT_SAMPLE& s = foot_sample(c, t);
    if (!s.ok) c->ok = false;
    const double* ab = s.ab;
    const double* dab = s.dab;
    const double l = std::hypot(dab[0], dab[1]);
    P[0] = ab[0], P[1] = ab[1], P[2] = 0;
    T[0] = l > 0 ? dab[0] / l : 0, T[1] = l > 0 ? dab[1] / l : 0, T[2] = 0;
}

// The domain ends of the p-curve member pc and its distinct inner knots,
// in order: the spans an image is fitted over one by one.
std::vector<double> span_breaks(KV_SPLINE* pc, const double* dom)
{
    std::vector<double> brk{dom[0]};
    KV_NODE* x = pc->node0;
    for (int i = 0; x && i <= pc->n; ++i, x = x->next)
        if (x->t && *x->t > dom[0] + 1e-10 && *x->t < dom[1] - 1e-10 && *x->t > brk.back() + 1e-10)
            brk.push_back(*x->t);
    brk.push_back(dom[1]);
    return brk;
}

// The p-curve on off of the feet over the p-curve member pc (see
// FOOT_IMAGE): along a side the line between its ends' feet, else fitted
// span by span of pc within tol (in parameters); over pc's parameters.
// Null when a foot or a fit failed.
KV_SPLINE* foot_pcrv(KV_SPLINE* pc, bool side, KV_SURFACE* base, double h, KV_SURFACE* off, double tol)
{
    double dom[2];
    if (kv_domain(pc, dom) != 0 || !(dom[1] > dom[0])) return nullptr;
    FOOT_IMAGE ctx{pc, base, off, h, true, {0, 0}, {}};
    if (side) {
        double P0[3], P1[3], T[3];
        foot_uv_fn(dom[0], &ctx, P0, T);
        foot_uv_fn(dom[1], &ctx, P1, T);
        return ctx.ok ? kv_bs_line_t(dom[0], dom[1], P0, P1, 2) : nullptr;
    }
    const std::vector<double> brk = span_breaks(pc, dom);
    KV_CURVE* out = kv_crv_new(3);
    if (!out) return nullptr;
    for (size_t i = 0; i + 1 < brk.size(); ++i) {
        int fst = 0;
        kv_pcrv_fit_set_dir(0);
        KV_SPLINE* bs = kv_pcrv_fit_cubic(brk[i], brk[i + 1], foot_uv_fn, &ctx, tol, &fst);
        if (!bs || !ctx.ok || kv_bs_reparam(bs, brk[i], brk[i + 1]) != 0) {
            release(&bs);
            release(&out);
            return nullptr;
        }
        kv_crv_add_bs(out, bs);
    }
    kv_crv_merge_bs(out);
    KV_SPLINE* bs = out->nbs == 1 ? out->bs0 : nullptr;
    if (bs) {
        out->bs0 = out->bs = nullptr;
        out->nbs = 0;
        bs->next = bs->prev = bs;
    }
    release(&out);
    if (bs && kv_bs_drop_dim(bs, 2) != 0) release(&bs);
    if (bs) kv_bs_set_box(bs);
    return bs;
}

// The image of the p-curve member pc on off (see FOOT_IMAGE), fitted span
// by span of pc within tol and running over pc's parameters.  Null when a
// span could not be fitted.
KV_CURVE* foot_image(KV_SPLINE* pc, KV_SURFACE* base, double h, KV_SURFACE* off, double tol)
{
    double dom[2];
    if (kv_domain(pc, dom) != 0 || !(dom[1] > dom[0])) return nullptr;
    const std::vector<double> brk = span_breaks(pc, dom);
    KV_CURVE* out = kv_crv_new(3);
    if (!out) return nullptr;
    for (size_t i = 0; i + 1 < brk.size(); ++i) {
        FOOT_IMAGE ctx{pc, base, off, h, true, {0, 0}, {}};
        int fst = 0;
        kv_pcrv_fit_set_dir(0);
        KV_SPLINE* bs = kv_pcrv_fit_cubic(brk[i], brk[i + 1], foot_image_fn, &ctx, tol, &fst);
        if (!bs || !ctx.ok || kv_bs_reparam(bs, brk[i], brk[i + 1]) != 0) {
            release(&bs);
            release(&out);
            return nullptr;
        }
        kv_crv_add_bs(out, bs);
    }
    kv_crv_merge_bs(out);
    kv_crv_set_form(out);
    kv_set_box(out);
    return out;
}

// The 3-D curve of the loop's offset images, chained in loop order; the
// number of side edges in *sides.  Null when no edge contributed; *inner
// set when an edge lies off the sides (the loop has something to cut),
// *bad when an image could not be made.
KV_CURVE* loop_image(KV_BOUNDARY* b, KV_SURFACE* base, double h, KV_SURFACE* off, const double* dom,
                     double stol, double s, int* sides, bool* inner, bool* bad)
{
    *sides = 0;
    *inner = false;
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) {
        *bad = true;
        return nullptr;
    }
    crv->form = 0;
    const double tolu = 1e-10 * std::fmax(1.0, dom[2] - dom[0]);
    const double tolv = 1e-10 * std::fmax(1.0, dom[3] - dom[1]);
    KV_TEDGE* te = b->te0;
    for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
        if (kv_te_edge(te) && te->pedge) {
            const int on = kv_pcrv_on_side(te->pedge, dom[0], dom[2], dom[1], dom[3], tolu, tolv);
            if (on > 0) {
                ++*sides;
                KV_CURVE* c = side_image(off, on - 1, te->pedge);
                if (c) take_members(crv, &c);
            } else {
                *inner = true;
                KV_SPLINE* bs = te->pedge->bs0;
                for (int k = 0; bs && k < te->pedge->nbs; ++k, bs = bs->next) {
                    // The image leaves most of stol to the offset surface's own error.
                    KV_CURVE* c = foot_image(bs, base, h, off, std::fmin(0.1 * stol, s));
                    if (!c) {
                        *bad = true;
                        continue;
                    }
                    take_members(crv, &c);
                }
            }
        }
        te = te->next;
        if (te == b->te0) break;
    }
    if (crv->nbs == 0) {
        release(&crv);
        return nullptr;
    }
    kv_crv_set_form(crv);
    kv_set_box(crv);
    return crv;
}

// 1 when the offset by h would shrink the radius of a cylinder, sphere or
// torus tube to nothing (the radii the exact offsets refuse): its fitted
// stand-in would collapse onto the axis, centre or spine circle.
bool collapses(KV_SURFACE* srf, double h)
{
    int st = 0;
    if (srf->stype != 2 && srf->stype != 4 && srf->stype != 5) return false;
    void* rec = kv_srf_form_rec(srf, &st);
    if (!rec) return false;
    if (srf->stype == 2) {
        const auto* r = static_cast<KV_CYL_PROP*>(rec);
        return r->radius + r->orient * h < 1e-8;
    }
    if (srf->stype == 4) {
        const auto* r = static_cast<KV_SPH_PROP*>(rec);
        return r->radius + r->orient * h < 1e-8;
    }
    const auto* r = static_cast<KV_TOR_PROP*>(rec);
    return r->r + r->orient * h < 1e-6;
}

// The number of side edges of the last loop and whether any loop has an
// edge with a 3-D curve off the sides: what the splits below would cut
// along.  *wide when a loop with such an edge also has four side edges or
// more: the splits pass it over, so its cut would be lost.
void loop_sides(KV_FACE* F, const double* dom, int* last_sides, bool* cuts, bool* wide)
{
    *last_sides = 0;
    *cuts = false;
    *wide = false;
    const double tolu = 1e-10 * std::fmax(1.0, dom[2] - dom[0]);
    const double tolv = 1e-10 * std::fmax(1.0, dom[3] - dom[1]);
    KV_BOUNDARY* b = F->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        *last_sides = 0;
        bool cut = false;
        KV_TEDGE* te = b->te0;
        for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
            if (kv_te_edge(te) && te->pedge) {
                if (kv_pcrv_on_side(te->pedge, dom[0], dom[2], dom[1], dom[3], tolu, tolv) > 0)
                    ++*last_sides;
                else
                    cut = true;
            }
            te = te->next;
            if (te == b->te0) break;
        }
        if (cut) *cuts = true;
        if (cut && *last_sides >= 4) *wide = true;
        b = b->next;
        if (b == F->ob) break;
    }
}

// F's copy on the offset surface off, which is F's surface carried by the
// affine map rows: the loops keep their p-curves, the 3-D curves go
// through the map (so they stay on the offset at the same parameters) and
// their tolerances grow with its stretch.  Null, with off not taken, when
// the heap fails.
KV_FACE* carried_face(KV_FACE* F, KV_SURFACE* off, double rows[3][4], double stretch)
{
    KV_FACE* G = kv_face_copy(F, 1);
    if (!G) return nullptr;
    double last[4] = {0, 0, 0, 1};
    double* m[4] = {rows[0], rows[1], rows[2], last};
    KV_BOUNDARY* b = G->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
            if (te->edge && kv_transform(te->edge, m) != 0) {
                release(&G);
                return nullptr;
            }
            te->e_tol *= std::fmax(1.0, stretch);
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == G->ob) break;
    }
    release(&G->srf);
    G->srf = off;
    kv_update_box(G);
    return G;
}

// F's copy on the offset surface off, which shares F's parametrisation
// only in distance when fitted: each p-curve becomes that of the feet on
// off of the exact offset points over it (see FOOT_IMAGE; a side edge the
// line between its ends' feet), each 3-D curve that p-curve's image on off
// (within stol, running the way the old curve ran) and its tolerance at
// least stol.  Null, with off not taken, when an image cannot be made.
KV_FACE* carried_images(KV_FACE* F, KV_SURFACE* off, double h, const double* dom, double stol)
{
    KV_FACE* G = kv_face_copy(F, 1);
    if (!G) return nullptr;
    const double tolu = 1e-10 * std::fmax(1.0, dom[2] - dom[0]);
    const double tolv = 1e-10 * std::fmax(1.0, dom[3] - dom[1]);
    // the feet's fit tolerance in parameters: stol over the largest speed
    // of the offset's net across its domain
    double speed = 1;
    if (off->box && kv_v_dist(off->box->min, off->box->max, 3) > 0)
        speed = std::fmax(1e-12, kv_v_dist(off->box->min, off->box->max, 3) / std::hypot(dom[2] - dom[0], dom[3] - dom[1]));
    const double ptol = 0.1 * stol / speed;
    KV_BOUNDARY* b = G->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
            if (te->edge && te->pedge) {
                const bool side = kv_pcrv_on_side(te->pedge, dom[0], dom[2], dom[1], dom[3], tolu, tolv) > 0;
                KV_CURVE* pc = kv_crv_new(2);
                KV_CURVE* img = pc ? kv_crv_new(3) : nullptr;
                KV_SPLINE* bs = img ? te->pedge->bs0 : nullptr;
                for (int k = 0; bs && k < te->pedge->nbs; ++k, bs = bs->next) {
                    KV_SPLINE* p = foot_pcrv(bs, side, F->srf, h, off, ptol);
                    KV_CURVE* c = p ? foot_image(bs, F->srf, h, off, 0.1 * stol) : nullptr;
                    if (!c) {
                        release(&p);
                        release(&c);
                        release(&img);
                        break;
                    }
                    kv_crv_add_bs(pc, p);
                    take_members(img, &c);
                }
                if (!img || img->nbs == 0) {
                    release(&pc);
                    release(&img);
                    release(&G);
                    return nullptr;
                }
                pc->form = 0;
                kv_crv_set_form(pc);
                kv_set_box(pc);
                release(&te->pedge);
                te->pedge = pc;
                img->form = 0;
                kv_crv_set_form(img);
                // a reversed curve runs over the negated parameters
                if (te->revedge) kv_crv_reverse_ring(img);
                kv_set_box(img);
                release(&te->edge);
                te->edge = img;
                te->e_tol = std::fmax(te->e_tol, stol);
            }
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == G->ob) break;
    }
    release(&G->srf);
    G->srf = off;
    kv_update_box(G);
    return G;
}

}  // namespace

KV_FACE* kv_face_offset(KV_FACE* F, double h, double stol, double s, int* status_out,
                        int* status)
{
    return kv_face_offset_trim(F, h, stol, s, status_out, status);
}

KV_FACE* kv_face_offset_trim(KV_FACE* F, double h, double stol, double s, int* status_out,
                             int* status)
{
    store(status_out, 0);
    store(status, 0);
    if (kv_type(F) != KV_FACE_ID || !F->srf) {
        store(status, -2);
        return nullptr;
    }
    const double split_tol = 2 * s;
    if (collapses(F->srf, h)) {
        store(status, 4);
        return nullptr;
    }
    int st = 0;
    KV_SURFACE* off = kv_srf_offset(F->srf, h, stol, 0, &st);
    if (!off || st != 0) {
        release(&off);
        store(status, st != 0 ? st : -1);
        return nullptr;
    }
    double dom[4];
    if (kv_domain(off, dom) != 0) {
        release(&off);
        store(status, -1);
        return nullptr;
    }
    // An offset that is the base moved, stretched or scaled as a whole
    // carries the face's trims over unchanged: nothing to split.  Loops
    // that give the splits nothing to cut along keep the untrimmed answer
    // below.
    double map[3][4], stretch = 1;
    int sides = 0;
    bool cuts = false, wide = false;
    if (F->ob) loop_sides(F, dom, &sides, &cuts, &wide);
    if (F->ob && (cuts || sides == 0 || sides > 3) && kv_srf_offset_affine(F->srf, h, map, &stretch)) {
        KV_FACE* G = carried_face(F, off, map, stretch);
        if (!G) {
            release(&off);
            store(status, -1);
        }
        return G;
    }
    // Any other offset keeps the base's parametrisation too; a loop the
    // splits would pass over takes the p-curves' images instead (the
    // splits would leave its cut out: no answer rather than that one).
    if (wide) {
        KV_FACE* G = carried_images(F, off, h, dom, stol);
        if (!G) {
            release(&off);
            store(status, -1);
        }
        return G;
    }
    KV_FACE* G = kv_face_from_srf(off);
    if (!G) {
        release(&off);
        store(status, -1);
        return nullptr;
    }
    G->flipnorm = F->flipnorm;
    bool trimmed = false, lost = false;
    int last_sides = 0;
    KV_BOUNDARY* b = F->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        bool inner = false, bad = false;
        KV_CURVE* crv = loop_image(b, F->srf, h, G->srf, dom, stol, s, &last_sides, &inner, &bad);
        if (last_sides < 4 && (crv || bad)) {
            // A loop with an edge off the sides whose image is broken or
            // that no split could cut along is lost from the answer: the
            // trim has failed, even when the pieces kept look like a face.
            bool cut = false;
            if (!bad) {
                std::vector<KV_FACE*> ring;
                KV_FACE* f = G;
                for (int n = 0; f && n < KV_MAX_STREAM_COUNT; ++n) {
                    ring.push_back(f);
                    f = f->next;
                    if (f == G) break;
                }
                for (KV_FACE* g : ring) {
                    int sst = 0;
                    if (kv_face_split(g, crv, split_tol, split_tol, &sst) > 0) cut = true;
                }
            }
            if (cut) trimmed = true;
            else if (inner || bad) lost = true;
        }
        release(&crv);
        b = b->next;
        if (b == F->ob) break;
    }
    if (!trimmed && (lost || (last_sides != 0 && last_sides <= 3))) {
        store(status_out, 3);
        return G;
    }
    // Pieces of the offset lying outside F go.
    std::vector<KV_FACE*> ring;
    KV_FACE* f = G;
    for (int n = 0; f && n < KV_MAX_STREAM_COUNT; ++n) {
        ring.push_back(f);
        f = f->next;
        if (f == G) break;
    }
    KV_FACE* keep = nullptr;
    for (KV_FACE* g : ring) {
        double u = 0, v = 0;
        int flag = 0;
        const bool found = kv_face_inner_uv(g, &u, &v, 1e-18, &flag) == 1;
        if (found && kv_face_pt_class(F, u, v, &flag) == 0) {
            release(&g);
            continue;
        }
        if (!keep) keep = g;
    }
    if (!keep) store(status, -1);
    else if (lost) store(status_out, 3);
    return keep;
}

KV_SHELL* kv_shell_offset_carried(KV_SHELL* shell, double d)
{
    if (!shell || !shell->face0 || d == 0.0) return nullptr;
    double stol = 0;
    kv_get_tol_coarse(&stol);
    // Each face as the face offset takes it (smooth, its offset one affine
    // carry of it, its loops left whole by that carry), all by the same map.
    std::vector<KV_SURFACE*> offs;
    auto give_up = [&offs]() -> KV_SHELL* {
        for (KV_SURFACE*& off : offs) release(&off);
        return nullptr;
    };
    double map[3][4] = {}, stretch = 1;
    KV_FACE* F = shell->face0;
    for (int n = 0; F && n < KV_MAX_STREAM_COUNT; ++n) {
        if (!F->srf || !F->ob || kv_is_g1(F) != 1) return give_up();
        const double h = F->flipnorm ? -d : d;
        double rows[3][4], s = 1;
        if (collapses(F->srf, h) || !kv_srf_offset_affine(F->srf, h, rows, &s)) return give_up();
        for (int i = 0; i < 3 && !offs.empty(); ++i)
            for (int j = 0; j < 4; ++j)
                if (!(std::fabs(rows[i][j] - map[i][j]) <= 1e-12 * (1 + std::fabs(map[i][j])))) return give_up();
        if (offs.empty()) std::memcpy(map, rows, sizeof map), stretch = s;
        int st = 0;
        KV_SURFACE* off = kv_srf_offset(F->srf, h, stol, 0, &st);
        if (off) offs.push_back(off);
        double dom[4];
        int sides = 0;
        bool cuts = false, wide = false;
        if (!off || st != 0 || kv_domain(off, dom) != 0) return give_up();
        loop_sides(F, dom, &sides, &cuts, &wide);
        if (!(cuts || sides == 0 || sides > 3)) return give_up();
        F = F->next;
        if (F == shell->face0) break;
    }
    // The shell's copy keeps its twins; its curves go through the map.
    KV_SHELL* G = kv_shell_copy(shell);
    if (!G) return give_up();
    double last[4] = {0, 0, 0, 1};
    double* m[4] = {map[0], map[1], map[2], last};
    size_t k = 0;
    bool ok = true;
    KV_FACE* g = G->face0;
    for (int n = 0; g && ok && k < offs.size() && n < KV_MAX_STREAM_COUNT; ++n) {
        KV_BOUNDARY* b = g->ob;
        for (int nb = 0; b && ok && nb < KV_MAX_STREAM_COUNT; ++nb) {
            KV_TEDGE* te = b->te0;
            for (int ne = 0; te && ok && ne < KV_MAX_STREAM_COUNT; ++ne) {
                if (te->edge && kv_transform(te->edge, m) != 0) ok = false;
                te->e_tol *= std::fmax(1.0, stretch);
                te = te->next;
                if (te == b->te0) break;
            }
            b = b->next;
            if (b == g->ob) break;
        }
        release(&g->srf);
        g->srf = offs[k];
        offs[k++] = nullptr;
        kv_update_box(g);
        ok = ok && kv_is_g1(g) == 1;
        g = g->next;
        if (g == G->face0) break;
    }
    kv_update_box(G);
    if (!ok || k != offs.size() || (kv_check_mode() && kv_check(G) != 0)) {
        release(&G);
        return give_up();
    }
    return G;
}

