// kv_srf_bcub.cpp: surface copies of objects and bicubic approximation.
#include "kv/construct/surface/kv_srf_bcub.h"

#include "kv/construct/fit/kv_hermite.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

#include <cstring>
#include <vector>

namespace {

// The first component of a container, or null.
KV_OB* first_component(KV_OB* obj)
{
    // Only the first component is ever looked at: if it leads to no surface, later ones are not
    // tried.
    switch (kv_type(obj)) {
    case KV_LIST_ID: {
        auto* l = static_cast<KV_LIST*>(obj);
        return l->link0 ? l->link0->ob : nullptr;
    }
    case KV_SRFS_LIST_ID: {
        auto* l = static_cast<KV_SRFS_LIST*>(obj);
        return l->srfs0 ? l->srfs0->srf : nullptr;
    }
    case KV_SHELL_ID:
        return static_cast<KV_SHELL*>(obj)->face0;
    case KV_PART_ID:
        return static_cast<KV_PART*>(obj)->oshell;
    case KV_ASSEMBLY_ID:
        return static_cast<KV_ASSEMBLY*>(obj)->part0;
    default:
        return nullptr;
    }
}

// The bare copy, or null.
KV_SURFACE* srf_copy(KV_OB* obj, int depth)
{
    // The depth limit ends the descent through nested containers, even one that contains itself;
    // the null test ends it at an empty one.
    if (!obj || depth > 16) return nullptr;
    const int type = kv_type(obj);
    if (type == KV_SURFACE_ID) return static_cast<KV_SURFACE*>(kv_copy(obj));
    if (type == KV_FACE_ID) {
        auto* f = static_cast<KV_FACE*>(obj);
        if (!f->srf) return nullptr;
        auto* s = static_cast<KV_SURFACE*>(kv_copy(f->srf));
        // Swapping u and v exchanges the two partials, so their cross product changes sign. The
        // copy is transposed, never the face's own surface.
        if (s && f->flipnorm) kv_srf_transpose(s);
        return s;
    }
    return srf_copy(first_component(obj), depth + 1);
}

// Walks j links along v and then i along u from the first point, giving null when the grid is
// missing or ends early. Each lookup costs i + j steps.
KV_SPOINT* node_at(KV_SP_ARRAY* a, int i, int j)
{
    KV_SPOINT* p = a ? a->sp1 : nullptr;
    for (int k = 0; p && k < j; ++k) p = p->vnext;
    for (int k = 0; p && k < i; ++k) p = p->unext;
    return p;
}

// A Hermite cubic through n sites: value and first derivative at site i
// from vals[i], ders[i] (dim doubles each).  Null on failure, *heap set
// when the data grid could not be had.
KV_SPLINE* hermite(int n, int dim, const double* t, const std::vector<const double*>& vals,
                   const std::vector<const double*>& ders, bool* heap)
{
    // Two points across and n down: each site's first point holds the value and its u neighbour
    // the derivative.
    KV_SP_ARRAY* data = kv_sp_array_new(2, n, dim);
    if (!data) {
        *heap = true;
        return nullptr;
    }
    KV_SPOINT* site = data->sp1;
    for (int i = 0; i < n && site; ++i, site = site->vnext) {
        memcpy(site->P, vals[i], static_cast<size_t>(dim) * sizeof(double));
        memcpy(site->unext->P, ders[i], static_cast<size_t>(dim) * sizeof(double));
    }
    KV_SPLINE* bs = kv_bs_hermite(n, 1, dim, t, data);
    kv_sp_array_free(&data);
    return bs;
}

// Control points of bs from node0 on, n + m of them.
std::vector<const double*> ctrl_of(KV_SPLINE* bs)
{
    // These are pointers into the spline's nodes, not copies, so the spline must outlive them. A
    // chain that ends early gives a shorter list, which kv_srf_bcub_grid detects by its size.
    std::vector<const double*> out;
    KV_NODE* nd = bs->node0;
    for (int i = 0; nd && i < bs->n + bs->m; ++i, nd = nd->next) out.push_back(nd->Pw);
    return out;
}

std::vector<double> knots_of(KV_SPLINE* bs)
{
    // Room for n + 2m - 1 knots, with the call given the address of entry m - 1. For n = 5 and m =
    // 3 that is 10 values and the address of k[2], leaving two slots in front of it.
    std::vector<double> k(static_cast<size_t>(bs->n + 2 * bs->m - 1));
    kv_bs_get_knots(bs, k.data() + bs->m - 1);
    return k;
}

void free_all(std::vector<KV_SPLINE*>* v)
{
    // Null entries are expected: kv_srf_bcub_grid stores each result before testing it.
    for (KV_SPLINE*& bs : *v)
        if (bs) {
            KV_OB* o = bs;
            kv_delete(&o);
            bs = nullptr;
        }
}

}  // namespace

int kv_srf_of_ob(KV_OB* obj, KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!obj) return -2;
    KV_SURFACE* s = srf_copy(obj, 0);
    if (!s) return -3;
    kv_srf_set_box(s);
    int rc = 0;
    // Outside check mode the copy is not examined, so a return of 0 then says nothing about its
    // continuity.
    if (kv_check_mode()) {
        const int msg = kv_check(s);
        if (msg == 55) {
            rc = 1;
        } else if (msg != 0) {
            KV_OB* o = s;
            kv_delete(&o);
            return -99;
        }
    }
    *out = s;
    return rc;
}

int kv_srf_bcub_sample(KV_SURFACE* srf, int nu, int nv, double* u, double* v, KV_SP_ARRAY* P,
                       KV_SP_ARRAY* Su, KV_SP_ARRAY* Sv, KV_SP_ARRAY* Suv)
{
    if (!srf || !srf->node0 || !srf->noden || !u || !v || !P || !Su || !Sv || !Suv || nu < 2 ||
        nv < 2)
        return 1;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    // At least two samples are needed, or the division would be by zero. From 2 to 4 with nu = 5
    // the parameters are 2, 2.5, 3, 3.5 and 4.
    for (int i = 0; i < nu; ++i) u[i] = u0 + (static_cast<double>(i) / (nu - 1)) * (u1 - u0);
    for (int j = 0; j < nv; ++j) v[j] = v0 + (static_cast<double>(j) / (nv - 1)) * (v1 - v0);
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            KV_SPOINT* p = node_at(P, i, j);
            KV_SPOINT* pu = node_at(Su, i, j);
            KV_SPOINT* pv = node_at(Sv, i, j);
            KV_SPOINT* puv = node_at(Suv, i, j);
            if (!p || !pu || !pv || !puv) return 1;
            // The evaluator also delivers the pure second partials; they are dropped, as Hermite
            // data needs only the mixed one.
            double Puu[3], Pvv[3];
            if (kv_eval_srf_d2(u[i], v[j], srf, p->P, pu->P, pv->P, Puu, puv->P, Pvv) < 0) return 1;
        }
    return 0;
}

// Builds the surface as a tensor product in two stages. Each grid row gives two cubics in u, one
// through the positions and one through the v-derivatives. Hermite interpolation is linear in its
// data, so the control points of the second are the v-derivatives of those of the first. Cubics in
// v through matching control points then give the final net. A nonzero st skips the remaining
// stages and leads to the common clean-up.
KV_SURFACE* kv_srf_bcub_grid(KV_SP_ARRAY* P, KV_SP_ARRAY* Su, KV_SP_ARRAY* Sv, KV_SP_ARRAY* Suv,
                             const double* u, const double* v, int nu, int nv, int dim,
                             int* status)
{
    int st = 0;
    KV_SURFACE* srf = nullptr;
    if (!P || !Su || !Sv || !Suv || !u || !v || nu < 2 || nv < 2 || dim < 1) st = 1;
    std::vector<KV_SPLINE*> pos, der, col;
    bool heap = false;
    // Rows: positions with their u-derivatives, v-derivatives with twists.
    for (int j = 0; st == 0 && j < nv; ++j) {
        std::vector<const double*> pv, suv, svv, twv;
        for (int i = 0; i < nu; ++i) {
            KV_SPOINT* a = node_at(P, i, j);
            KV_SPOINT* b = node_at(Su, i, j);
            KV_SPOINT* c = node_at(Sv, i, j);
            KV_SPOINT* d = node_at(Suv, i, j);
            if (!a || !b || !c || !d || !a->P || !b->P || !c->P || !d->P) {
                st = 1;
                break;
            }
            pv.push_back(a->P);
            suv.push_back(b->P);
            svv.push_back(c->P);
            twv.push_back(d->P);
        }
        if (st) break;
        pos.push_back(hermite(nu, dim, u, pv, suv, &heap));
        der.push_back(hermite(nu, dim, u, svv, twv, &heap));
        // Both splines are stored before this test, so free_all also reaches the one that
        // succeeded when its partner failed.
        if (!pos.back() || !der.back()) st = heap ? 3 : 2;
    }
    // Columns: the i-th control points of the rows with the v-derivative
    // rows' as their derivatives.
    const int m = st == 0 ? pos[0]->n + pos[0]->m : 0;
    std::vector<std::vector<const double*>> pc, dc;
    for (int j = 0; st == 0 && j < nv; ++j) {
        pc.push_back(ctrl_of(pos[j]));
        dc.push_back(ctrl_of(der[j]));
        // Every row must have the same number of control points, or the columns could not pair
        // them.
        if (static_cast<int>(pc.back().size()) != m || static_cast<int>(dc.back().size()) != m)
            st = 2;
    }
    for (int i = 0; st == 0 && i < m; ++i) {
        std::vector<const double*> vals, ders;
        for (int j = 0; j < nv; ++j) {
            vals.push_back(pc[j][i]);
            ders.push_back(dc[j][i]);
        }
        col.push_back(hermite(nv, dim, v, vals, ders, &heap));
        if (!col.back()) st = heap ? 3 : 2;
    }
    if (st == 0) {
        // With nu = 4 and nv = 3 the cubics have 8 and 6 control points, two per site, so the net
        // holds 48 points. The u index runs fastest: for i = 2, k = 1 and dim = 3 the point starts
        // at (1 * 8 + 2) * 3 = 30.
        const int mc = col[0]->n + col[0]->m;
        std::vector<double> pts(static_cast<size_t>(m) * mc * dim);
        for (int i = 0; i < m; ++i) {
            std::vector<const double*> c = ctrl_of(col[i]);
            for (int k = 0; k < mc; ++k)
                memcpy(&pts[(static_cast<size_t>(k) * m + i) * dim], c[k],
                       static_cast<size_t>(dim) * sizeof(double));
        }
        // One spline per direction is enough for the knots, since all rows share the sites u and
        // all columns the sites v.
        const std::vector<double> ku = knots_of(pos[0]);
        const std::vector<double> kv = knots_of(col[0]);
        int bst = 0;
        srf = kv_bld_srf_data(pos[0]->m, pos[0]->n, ku.data(), col[0]->m, col[0]->n, kv.data(), 0,
                              0, pts.data(), dim, 0, &bst);
        if (!srf) {
            // Of the builder's statuses only -8 is passed on as a heap failure.
            st = bst == -8 ? 3 : 2;
        } else {
            kv_srf_set_poles(srf);
            kv_srf_set_forms(srf);
            kv_srf_set_box(srf);
        }
    }
    // Done last because pc and dc point into the row splines, and the net is copied from the
    // column splines.
    free_all(&pos);
    free_all(&der);
    free_all(&col);
    if (status) *status = st;
    return srf;
}

KV_SURFACE* kv_srf_bcub(KV_SURFACE* srf, int nu, int nv)
{
    if (!srf || nu < 2 || nv < 2) return nullptr;
    // Three coordinates, to match the 3-D points that kv_srf_bcub_sample writes.
    const int dim = 3;
    KV_SP_ARRAY* g[4] = {kv_sp_array_new(nu, nv, dim), kv_sp_array_new(nu, nv, dim),
                         kv_sp_array_new(nu, nv, dim), kv_sp_array_new(nu, nv, dim)};
    std::vector<double> u(static_cast<size_t>(nu)), v(static_cast<size_t>(nv));
    KV_SURFACE* out = nullptr;
    // A failed sample leaves zeros behind: no surface is built on them.
    if (g[0] && g[1] && g[2] && g[3] &&
        kv_srf_bcub_sample(srf, nu, nv, u.data(), v.data(), g[0], g[1], g[2], g[3]) == 0) {
        int st = 0;
        // The status stays here: callers of this function see any failure only as null.
        out = kv_srf_bcub_grid(g[0], g[1], g[2], g[3], u.data(), v.data(), nu, nv, dim, &st);
    }
    for (KV_SP_ARRAY*& a : g) kv_sp_array_free(&a);
    return out;
}
