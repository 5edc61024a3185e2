// kv_face_crease.cpp: crease splitting of untrimmed faces.
#include "kv/topology/kv_face_crease.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_face.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_split.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_te_util.h"

namespace {

double rel_tol(double len)
{
    return len >= 1 ? 1e-10 * len : 1e-10;
}

void reparam(KV_OB* ob, double a, double b)
{
    kv_te_crv_reparam(ob, a, b);
    kv_set_box(ob);
}

// Splits a p-curve at s: the part before s returned, the rest kept in crv.
KV_CURVE* split_pcrv(KV_CURVE* crv, double s)
{
    KV_CURVE* low = kv_crv_split(crv, s);
    if (!low || low == crv) return nullptr;
    kv_set_box(low);
    kv_set_box(crv);
    return low;
}

bool normals_agree(KV_SURFACE* srf, double u, double v, int qa, int qb)
{
    double Na[3], Nb[3];
    if (kv_srf_normal(u, v, srf, qa, Na) < 0 || kv_srf_normal(u, v, srf, qb, Nb) < 0) return true;
    return kv_v_dot(Na, Nb, 3) >= kv_cos_angle_tol;
}

// The first crease among the interior breaks of one direction: its value,
// or NaN.  brk are the breaks of the tested direction, other those of the
// other direction; along_u: the tested lines are u = const.
double first_crease(KV_SURFACE* srf, const std::vector<double>& brk,
                    const std::vector<double>& other, bool along_u)
{
    for (size_t i = 1; i + 1 < brk.size(); ++i) {
        const double c = brk[i];
        bool crease = false;
        for (size_t k = 0; k + 1 < other.size() && !crease; ++k) {
            const double m = 0.5 * (other[k] + other[k + 1]);
            crease = along_u ? !normals_agree(srf, c, m, 2, 1) : !normals_agree(srf, m, c, 4, 1);
        }
        for (size_t k = 1; k + 1 < other.size() && !crease; ++k) {
            const double m = other[k];
            crease = along_u ? !normals_agree(srf, c, m, 2, 1) || !normals_agree(srf, c, m, 3, 4)
                             : !normals_agree(srf, m, c, 4, 1) || !normals_agree(srf, m, c, 3, 2);
        }
        if (crease) return c;
    }
    return NAN;
}

double pdom_at(KV_TEDGE* te, double frac)
{
    double d[2] = {0, 0};
    kv_crv_domain(te->pedge, d);
    return d[0] + frac * (d[1] - d[0]);
}

// Splits the edge at the fraction frac of its p-curve's domain.
int split_edge_frac(KV_TEDGE* te, double frac)
{
    const double s = pdom_at(te, frac);
    return kv_te_split_at(s, te->revedge == 1 ? -s : s, -s, te);
}

}  // namespace

int kv_te_split_at(double s, double t, double t2, KV_TEDGE* te)
{
    if (!te || !te->pedge) return -1;
    double d[2];
    if (kv_crv_domain(te->pedge, d) != 0) return -1;
    const double a = d[0], b = d[1];
    const double tol = rel_tol(b - a);
    if (std::fabs(s - a) <= tol) return 1;
    if (std::fabs(s - b) <= tol) return 2;
    KV_OB* E = kv_te_edge(te);
    KV_TEDGE* tw = te->twin;
    const bool rev = te->revedge == 1;
    if (E) {
        const double x = rev ? -t : t;
        if (!(x > a + tol && x < b - tol)) return -2;
    }
    if (tw && tw->pedge && !(-t2 > a + tol && -t2 < b - tol)) return -3;
    // Everything that can fail before anything is changed.
    KV_CURVE* low = split_pcrv(te->pedge, s);
    if (!low) return -1;
    KV_CURVE* high = te->pedge;
    te->pedge = low;
    KV_TEDGE* nte = kv_bld_tedge(te->next, te, te->owner, nullptr, te->e_tol, te->revedge, te->gcon,
                                 te->mono, high, te->pe_tol, nullptr);
    if (!nte) {
        // Put the curve back together.
        kv_crv_append(low, high);
        kv_delete(reinterpret_cast<KV_OB**>(&high));
        kv_set_box(low);
        return -1;
    }
    if (!E && !tw) {
        const int side = kv_q_te_sing(te, 0, nullptr);
        if (side == 3 || side == 4) {
            kv_crv_reparam(te->pedge, b - s + a, b);
            kv_crv_reparam(nte->pedge, a, b - s + a);
        }
    }
    if (E) {
        KV_OB* lowE = kv_pob1_split(E, t);
        if (!lowE || lowE == E) return -2;
        kv_set_box(lowE);
        kv_set_box(E);
        // te's piece [a, s] and the new edge's [s, b] in 3-D parameters.
        KV_OB* forte = rev ? E : lowE;
        KV_OB* fornew = rev ? lowE : E;
        reparam(forte, rev ? -s : a, rev ? -a : s);
        reparam(fornew, rev ? -b : s, rev ? -s : b);
        if (te->edge) {
            te->edge = forte;
            nte->edge = fornew;
        } else {
            tw->edge = forte;
            // the new twin takes fornew below
            nte->edge = nullptr;
            if (tw->pedge) {
                KV_CURVE* tlow = split_pcrv(tw->pedge, t2);
                if (!tlow) return -3;
                KV_TEDGE* ntw =
                    kv_bld_tedge(tw, tw->prev, tw->owner, fornew, tw->e_tol, tw->revedge, tw->gcon,
                                 tw->mono, tlow, tw->pe_tol, nte);
                if (!ntw) {
                    kv_delete(&fornew);
                    kv_delete(reinterpret_cast<KV_OB**>(&tlow));
                    return -3;
                }
                if (tw->owner && tw->owner->te0 == tw) tw->owner->te0 = ntw;
            }
            return 0;
        }
    }
    if (tw && tw->pedge) {
        KV_CURVE* tlow = split_pcrv(tw->pedge, t2);
        if (!tlow) return -3;
        KV_TEDGE* ntw = kv_bld_tedge(tw, tw->prev, tw->owner, nullptr, tw->e_tol, tw->revedge,
                                     tw->gcon, tw->mono, tlow, tw->pe_tol, nte);
        if (!ntw) {
            kv_delete(reinterpret_cast<KV_OB**>(&tlow));
            return -3;
        }
        if (tw->owner && tw->owner->te0 == tw) tw->owner->te0 = ntw;
    }
    return 0;
}

int kv_face_split_creases(KV_FACE* face)
{
    if (!face || !face->srf || !face->ob) return 0;
    KV_SURFACE* srf = face->srf;
    int nu = 0, nv = 0;
    if (kv_q_spans2(srf, &nu, &nv) < 0 || nu < 1 || nv < 1) return -1;
    if (nu < 2 && nv < 2) return 0;
    std::vector<double> ub(static_cast<size_t>(nu) + 1), vb(static_cast<size_t>(nv) + 1);
    if (kv_q_breaks2(srf, ub.data(), vb.data()) < 0) return -1;
    KV_BOUNDARY* bnd = face->ob;
    KV_TEDGE* B = bnd->te0;
    if (bnd->next != bnd || !B || !B->next || !B->next->next || !B->next->next->next ||
        B->next->next->next->next != B)
        return 0;
    KV_TEDGE* R = B->next;
    KV_TEDGE* T = R->next;
    const double u0 = ub.front(), u1 = ub.back(), v0 = vb.front(), v1 = vb.back();
    double c = first_crease(srf, ub, vb, true);
    const bool in_u = !std::isnan(c);
    if (!in_u) c = first_crease(srf, vb, ub, false);
    if (std::isnan(c)) return 0;
    // Split the two crossed sides.
    KV_TEDGE* lo_side = in_u ? B : R;        // runs up the parameter
    KV_TEDGE* hi_side = in_u ? T : T->next;  // runs down
    const double f = in_u ? (c - u0) / (u1 - u0) : (c - v0) / (v1 - v0);
    int r = split_edge_frac(lo_side, f);
    if (r != 0) return r < 0 ? r : -2;
    // A seam partner was split with its twin.
    if (hi_side != lo_side->twin) {
        r = split_edge_frac(hi_side, 1 - f);
        if (r != 0) return r < 0 ? r : -2;
    }
    // The ring now runs B, B2, R, Tr, Tl, L (u) or B, R, R2, T, Lu, Ll (v).
    KV_TEDGE* e[6];
    e[0] = B;
    for (int i = 1; i < 6; ++i) e[i] = e[i - 1]->next;
    if (e[5]->next != B) return -2;
    KV_TEDGE* lo2 = in_u ? e[1] : e[2];  // second part of the up-running side
    KV_TEDGE* hi2 = in_u ? e[4] : e[5];  // second part of the down-running side
    KV_TEDGE* hi1 = in_u ? e[3] : e[4];  // its first part
    // The iso-curve and the two new edges.
    KV_CURVE* iso = in_u ? kv_srf_iso_crv_u(c, srf, nullptr) : kv_srf_iso_crv_v(c, srf, nullptr);
    if (!iso) return -1;
    double id[2];
    kv_crv_domain(iso, id);
    const double ia = id[0], ib = id[1];
    const double P0[2] = {in_u ? c : u0, in_u ? v0 : c};
    const double P1[2] = {in_u ? c : u1, in_u ? v1 : c};
    KV_CURVE* up_p = kv_crv_line_t(ia, ib, P0, P1, 2);
    KV_CURVE* dn_p = kv_crv_line_t(-ib, -ia, P1, P0, 2);
    if (!up_p || !dn_p) {
        KV_OB* x[3] = {iso, up_p, dn_p};
        for (KV_OB* o : x) kv_delete(&o);
        return -1;
    }
    kv_set_box(up_p);
    kv_set_box(dn_p);
    // u crease: the old (left) loop gets the upward edge with the iso-curve.
    // v crease: the new (upper) loop's bottom runs with the iso-curve and
    // the old (lower) loop gets its reversed twin.
    KV_TEDGE* carrier = kv_bld_tedge(nullptr, nullptr, nullptr, iso, 0, 0, -1, 1, up_p, 0, nullptr);
    KV_TEDGE* partner =
        carrier ? kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 1, -1, 1, dn_p, 0, carrier)
                : nullptr;
    KV_BOUNDARY* nb = partner ? kv_bld_boundary(nullptr, nullptr, nullptr, 0, nullptr) : nullptr;
    KV_FACE* nf =
        nb ? kv_bld_face(nullptr, nullptr, face->owner, nullptr, face->flipnorm, face->ftype, nb)
           : nullptr;
    KV_SURFACE* upper = nullptr;
    KV_SURFACE* keep = srf;
    if (!nf || kv_srf_split(c, in_u ? 1 : 2, &keep, &upper) != 0 || !keep || !upper) {
        // The edge splits stay: they keep the loop's shape.
        if (nf)
            kv_delete(reinterpret_cast<KV_OB**>(&nf));
        else if (nb)
            kv_delete(reinterpret_cast<KV_OB**>(&nb));
        if (carrier) {
            KV_OB* x = carrier;
            if (partner) {
                carrier->twin = nullptr;
                partner->twin = nullptr;
                KV_OB* y = partner;
                kv_delete(&y);
            } else {
                kv_delete(reinterpret_cast<KV_OB**>(&dn_p));
            }
            kv_delete(&x);
        } else {
            KV_OB* y[3] = {iso, up_p, dn_p};
            for (KV_OB* o : y) kv_delete(&o);
        }
        if (upper == srf) upper = nullptr;  // nothing was cut off
        if (upper) kv_delete(reinterpret_cast<KV_OB**>(&upper));
        return -1;
    }
    face->srf = keep;
    nf->srf = upper;
    // Relink: old loop and new loop.
    KV_TEDGE* old_in = in_u ? carrier : partner;  // the new edge of the old loop
    KV_TEDGE* new_in = in_u ? partner : carrier;
    KV_TEDGE *o_before, *o_after, *n_first, *n_before, *n_after;
    if (in_u) {
        // Ring B, B2, R, T, T2, L: old = B, up, T2, L; new = B2, R, T, down.
        o_before = B;
        o_after = hi2;
        n_first = lo2;
        n_before = hi1;
        n_after = lo2;
    } else {
        // Ring B, R, R2, T, L, L2: old = B, R, down, L2; new = up, R2, T, L.
        o_before = R;
        o_after = hi2;
        n_first = new_in;
        n_before = hi1;
        n_after = lo2;
    }
    o_before->next = old_in;
    old_in->prev = o_before;
    old_in->next = o_after;
    o_after->prev = old_in;
    n_before->next = new_in;
    new_in->prev = n_before;
    new_in->next = n_after;
    n_after->prev = new_in;
    bnd->te0 = B;
    nb->te0 = n_first;
    // The new face follows the old one in its ring.
    nf->next = face->next;
    nf->prev = face;
    face->next->prev = nf;
    face->next = nf;
    kv_bnd_box2d(bnd);
    kv_bnd_box2d(nb);
    kv_face_box_from_srf(face);
    kv_face_box_from_srf(nf);
    const int rr = kv_face_split_creases(face);
    if (rr != 0) return rr;
    return kv_face_split_creases(nf);
}
