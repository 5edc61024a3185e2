// tedl_link_fixtures.h: faces on the plane (u, v, 0) over [0, 1]^2 bounded
// by polygons, straight intersection pieces (KV_TEDL) between parameter
// points, chains of them and per-face records, for the end-linking and
// chaining tests and their allocation sweep rows.
#pragma once

#include <cmath>
#include <vector>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/base/kv_alloc.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace tedl_link_fixtures {

// A face on (u, v, 0) over [0, 1]^2 bounded by the polygon uv.
inline KV_FACE* poly_face(const std::vector<double>& uv, int flip)
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(0, 1, 0, 1), flip, 0,
                             nullptr);
    kvtest::polygon_bnd(uv, 0, f);
    return f;
}

// The square with its sides halved: edge i runs from point i to point i+1.
inline const std::vector<double>& halved_square()
{
    static const std::vector<double> p = {0, 0, 0.5, 0, 1, 0, 1, 0.5, 1, 1, 0.5, 1, 0, 1, 0, 0.5};
    return p;
}

// A piece from a to b, vertex ids v0 -> v1, its trimmed edge unlinked.
inline KV_TEDL* piece(const double* a, const double* b, int v0, int v1)
{
    KV_TEDGE* te = kvtest::line_edge(a, b, nullptr);
    te->next = te->prev = nullptr;
    KV_TEDL* d = kv_bld_tedl_empty();
    d->next = d->prev = nullptr;
    d->V_id0 = v0;
    d->V_id1 = v1;
    d->te = te;
    d->lhs = 1;
    d->rhs = -1;
    return d;
}

// A piece from P at angle deg (start end, v at P) or into P from there
// (end end), length r; the far end gets id far.
inline KV_TEDL* spoke(const double* P, double deg, int end, int v, int far, double r = 0.3)
{
    const double a = deg * M_PI / 180;
    const double Q[2] = {P[0] + r * std::cos(a), P[1] + r * std::sin(a)};
    return end ? piece(Q, P, far, v) : piece(P, Q, v, far);
}

// The pieces linked first to last into a new chain record.
inline KV_TEDL_CHAIN* chain_of(const std::vector<KV_TEDL*>& ps)
{
    auto* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
    for (size_t i = 0; i + 1 < ps.size(); ++i) {
        ps[i]->next = ps[i + 1];
        ps[i + 1]->prev = ps[i];
        ps[i]->te->next = ps[i + 1]->te;
        ps[i + 1]->te->prev = ps[i]->te;
    }
    c->first = ps.front();
    c->last = ps.back();
    return c;
}

// A record of face (a ring of one) holding the chains in this order.
inline KV_FACE_TEDLS* record_of(KV_FACE* face, const std::vector<KV_TEDL_CHAIN*>& cs)
{
    auto* r = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
    r->next = r->prev = r;
    r->face = face;
    for (size_t i = 0; i < cs.size(); ++i) {
        cs[i]->prev = i ? cs[i - 1] : nullptr;
        cs[i]->next = i + 1 < cs.size() ? cs[i + 1] : nullptr;
    }
    r->chains = cs.empty() ? nullptr : cs.front();
    return r;
}

inline int chain_count(KV_FACE_TEDLS* r)
{
    int k = 0;
    for (KV_TEDL_CHAIN* c = r->chains; c; c = c->next) ++k;
    return k;
}

// The edge of face's first boundary number i.
inline KV_TEDGE* edge_at(KV_FACE* f, int i)
{
    KV_TEDGE* te = f->ob->te0;
    for (int k = 0; k < i; ++k) te = te->next;
    return te;
}

}  // namespace tedl_link_fixtures
