// kv_srf_net.cpp: surfaces to arrays and back.
#include "kv/construct/surface/kv_srf_net.h"

#include <utility>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

// Turns a surface's linked grid into flat knot and point arrays, builds a new surface from such
// arrays, and moves a finished result into an existing surface object. The two readers return an
// empty vector instead of a partial one when a node is missing. Points run along u first, then v,
// and kv_srf_from_net expects that same order.
int kv_srf_point_size(const KV_SURFACE* srf)
{
    return srf->dim + (srf->ratu || srf->ratv ? 1 : 0);
}

std::vector<double> kv_srf_knot_array(KV_SURFACE* srf, bool in_u)
{
    std::vector<double> k;
    KV_SNODE* x = kv_srf_corner_node(srf, 0, 0);
    if (!x) return k;
    // Border knots are included but not the repeated outermost ones: degree 3 with 2 spans gives 7
    // values.
    const int count = in_u ? srf->nu + 2 * srf->mu - 1 : srf->nv + 2 * srf->mv - 1;
    k.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i, x = in_u ? x->unext : x->vnext) {
        const double* cell = x ? (in_u ? x->u : x->v) : nullptr;
        if (!cell) return {};
        k.push_back(*cell);
    }
    return k;
}

std::vector<double> kv_srf_net_array(KV_SURFACE* srf)
{
    std::vector<double> net;
    if (!srf || !srf->node0) return net;
    const int np = kv_srf_point_size(srf);
    net.reserve(static_cast<size_t>(srf->nu + srf->mu) * (srf->nv + srf->mv) * np);
    // Starts at node0 because the border nodes before it carry no points. Point (i, j) begins at
    // (j * (nu + mu) + i) * np.
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < srf->nv + srf->mv; ++j, row = row->vnext) {
        if (!row) return {};
        KV_SNODE* x = row;
        for (int i = 0; i < srf->nu + srf->mu; ++i, x = x->unext) {
            if (!x || !x->Pw) return {};
            net.insert(net.end(), x->Pw, x->Pw + np);
        }
    }
    return net;
}

KV_SURFACE* kv_srf_from_net(const KV_SURFACE* like, int mu, int nu, const double* ku, int mv,
                            int nv, const double* kv, const double* net)
{
    const int rat = like->ratu || like->ratv ? 1 : 0;
    int st = 0;
    KV_SURFACE* out =
        kv_bld_srf_data(mu, nu, ku, mv, nv, kv, 0, 0, nullptr, like->dim, rat, &st);
    if (!out) return nullptr;
    // The builder is told only that weights exist; the exact kinds come from like, so net must
    // hold its values in that storage form.
    out->ratu = like->ratu;
    out->ratv = like->ratv;
    const int np = like->dim + rat;
    const double* p = net;
    for (KV_SNODE* row = out->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext, p += np)
            for (int c = 0; c < np; ++c) x->Pw[c] = p[c];
    // Box, poles and forms are set only now because the surface was built without points.
    kv_srf_set_box(out);
    kv_srf_set_poles(out);
    kv_srf_set_forms(out);
    out->node = out->node0;
    return out;
}

void kv_srf_take_content(KV_SURFACE* dst, KV_SURFACE** src)
{
    if (!dst || !src || !*src || dst == *src) return;
    KV_SURFACE* s = *src;
    // The swap exchanges the object headers too, so both are saved first and put back. dst keeps
    // its identity, and s ends up with dst's old content, which is deleted with it.
    const KV_OB dh = *static_cast<KV_OB*>(dst);
    const KV_OB sh = *static_cast<KV_OB*>(s);
    std::swap(*dst, *s);
    *static_cast<KV_OB*>(dst) = dh;
    *static_cast<KV_OB*>(s) = sh;
    KV_OB* ob = s;
    kv_delete(&ob);
    *src = nullptr;
}

void kv_srf_check_unit_type(KV_SURFACE* srf)
{
    if (!srf || (srf->stype != KV_BS_POWER01 && srf->stype != KV_BS_BEZIER01)) return;
    double u[2] = {0, 0}, v[2] = {0, 0};
    kv_srf_domain_uv(srf, u, v);
    // The comparison is exact, so a domain off by rounding also loses its type.
    if (u[0] != 0.0 || u[1] != 1.0 || v[0] != 0.0 || v[1] != 1.0) srf->stype = 0;
}
