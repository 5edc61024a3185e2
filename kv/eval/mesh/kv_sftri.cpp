// kv_sftri.cpp: the span grid mesh of a whole surface.
#include "kv/eval/mesh/kv_sftri.h"

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

double dist2_sftri(const KV_MESHVERTEX* p, const KV_MESHVERTEX* q)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = q->coordinates[k] - p->coordinates[k];
        s += d * d;
    }
    return s;
}

// The edge p -> q with its reversal bit for that direction; null when the
// two are one vertex or not joined.
KV_MESHEDGE* side(KV_MESHVERTEX* p, KV_MESHVERTEX* q, int* rev)
{
    if (p == q) return nullptr;
    KV_MESHEDGE* e = kv_medge_find(p, q);
    // The edge may be stored either way round: one found as q -> p gives rev = 1, so that the face
    // still walks it from p to q.
    if (e) *rev = e->vertex[0] != p;
    return e;
}

// State shared by the grid builders. pole[s] holds the one vertex of a collapsed side, with s = 0
// bottom, 1 right, 2 top and 3 left, and is null for a side that is not collapsed. The labels
// count up from 1.
struct GRID {
    KV_SURFACE* srf;
    KV_MESH* mesh;
    KV_MESHVERTEX* pole[4] = {};
    int vlabel = 0;
    int elabel = 0;
    int flabel = 0;
};

bool add_edge(GRID& g, KV_MESHVERTEX* p, KV_MESHVERTEX* q)
{
    // Neighbours on a collapsed side are one vertex, so there is nothing to join and this is no
    // failure.
    if (p == q) return true;
    KV_MESHEDGE* e = kv_bld_medge(p, q);
    if (!e) return false;
    kv_mesh_add_edge(e, ++g.elabel, g.mesh);
    return true;
}

bool add_face(GRID& g, KV_MESHEDGE* e0, int r0, KV_MESHEDGE* e1, int r1, KV_MESHEDGE* e2, int r2)
{
    KV_MESHFACE* f = kv_bld_mface(e0, r0, e1, r1, e2, r2);
    if (!f) return false;
    kv_mesh_add_face(f, ++g.flabel, g.mesh);
    return true;
}

// The cell a (i-1, j-1), b (i, j-1), c (i, j), d (i-1, j): one triangle when
// a side is collapsed, else two on the shorter diagonal.
bool add_cell(GRID& g, KV_MESHVERTEX* a, KV_MESHVERTEX* b, KV_MESHVERTEX* c, KV_MESHVERTEX* d)
{
    // The four sides must already be in the mesh. The cell is walked a, b, c, d: bottom and right
    // are looked up in walking direction, top and left against it, which is why their bits are
    // negated when a face takes them.
    int rb = 0, rr = 0, rt = 0, rl = 0;
    KV_MESHEDGE* bottom = side(a, b, &rb);
    KV_MESHEDGE* right = side(b, c, &rr);
    KV_MESHEDGE* top = side(d, c, &rt);
    KV_MESHEDGE* left = side(a, d, &rl);
    const int missing = !bottom + !right + !top + !left;
    if (missing > 1) return true;  // a corner where two sides collapse: no area
    if (!left) return add_face(g, bottom, rb, right, rr, top, !rt);
    if (!bottom) return add_face(g, right, rr, top, !rt, left, !rl);
    if (!right) return add_face(g, bottom, rb, top, !rt, left, !rl);
    if (!top) return add_face(g, left, !rl, bottom, rb, right, rr);
    int ac = 1;
    KV_MESHEDGE* diag = kv_quad_diagonal(a, b, c, d, &ac);
    if (!diag) return false;
    // The diagonal joins the mesh before the faces are made, so that a failure after this point
    // leaves it to be deleted with the mesh.
    kv_mesh_add_edge(diag, ++g.elabel, g.mesh);
    if (ac)
        return add_face(g, diag, 0, top, !rt, left, !rl) &&
               add_face(g, diag, 1, bottom, rb, right, rr);
    return add_face(g, diag, 0, left, !rl, bottom, rb) && add_face(g, diag, 1, right, rr, top, !rt);
}

bool build(GRID& g, const double* u, int nu, const double* v, int nv, KV_MESHVERTEX** rows)
{
    KV_SURFACE* srf = g.srf;
    const double mid_u = 0.5 * (u[0] + u[nu - 1]);
    const double mid_v = 0.5 * (v[0] + v[nv - 1]);
    // One parameter point per side, in the order bottom, right, top, left. Both the side number
    // passed to the singular test and the stored `singular` value depend on this order.
    const double at[4][2] = {{mid_u, v[0]}, {u[nu - 1], mid_v}, {mid_u, v[nv - 1]}, {u[0], mid_v}};
    for (int s = 0; s < 4; ++s) {
        if (!kv_srf_edge_singular(srf, s)) continue;
        KV_MESHVERTEX* p = kv_bld_mvert_srf(srf, at[s][0], at[s][1]);
        if (!p) return false;
        p->singular = static_cast<uint32_t>(s + 1);
        kv_mesh_add_vertex(p, ++g.vlabel, g.mesh);
        g.pole[s] = p;
    }
    // Two rows of vertices are enough, because a cell reaches back one row. The pointers swap
    // after each row, so rows needs room for 2 nu entries.
    KV_MESHVERTEX** prev = rows;
    KV_MESHVERTEX** cur = rows + nu;
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            KV_MESHVERTEX* p = nullptr;
            // Where two collapsed sides meet in a corner, the left or right vertex is taken before
            // the bottom or top one.
            if (i == 0 && g.pole[3])
                p = g.pole[3];
            else if (i == nu - 1 && g.pole[1])
                p = g.pole[1];
            else if (j == 0 && g.pole[0])
                p = g.pole[0];
            else if (j == nv - 1 && g.pole[2])
                p = g.pole[2];
            if (!p) {
                p = kv_bld_mvert_srf(srf, u[i], v[j]);
                if (!p) return false;
                if ((srf->formu != 0 && (i == 0 || i == nu - 1)) ||
                    (srf->formv != 0 && (j == 0 || j == nv - 1)))
                    p->on_seam = 1;
                kv_mesh_add_vertex(p, ++g.vlabel, g.mesh);
            }
            cur[i] = p;
            if (j > 0 && !add_edge(g, prev[i], p)) return false;
            if (i > 0 && !add_edge(g, cur[i - 1], p)) return false;
        }
        // Cells wait until their whole row is joined up, since add_cell finds its sides by looking
        // for edges that exist.
        if (j > 0) {
            for (int i = 1; i < nu; ++i) {
                if (!add_cell(g, prev[i - 1], prev[i], cur[i], cur[i - 1])) return false;
            }
        }
        KV_MESHVERTEX** t = prev;
        prev = cur;
        cur = t;
    }
    return true;
}

}  // namespace

int kv_params_subdivide(double* t, int n, int parts)
{
    if (!t || n < 1) return n;
    if (parts < 2) return n;
    // Works from the last interval back so that no break is overwritten before it is read. With t
    // = {0, 1, 3}, n = 2 and parts = 2, the interval 1..3 first gives t[4] = 3 and t[3] = 2, then
    // 0..1 gives t[2] = 1 and t[1] = 0.5, so t ends as {0, 0.5, 1, 2, 3} and 4 is returned.
    for (int i = n; i >= 1; --i) {
        const double a = t[i - 1];
        const double step = (t[i] - a) / parts;
        t[i * parts] = t[i];
        for (int k = parts - 1; k >= 1; --k) t[(i - 1) * parts + k] = a + k * step;
    }
    return n * parts;
}

KV_MESHEDGE* kv_quad_diagonal(KV_MESHVERTEX* a, KV_MESHVERTEX* b, KV_MESHVERTEX* c,
                              KV_MESHVERTEX* d, int* ac)
{
    if (!a || !b || !c || !d) return nullptr;
    const bool use_ac = dist2_sftri(a, c) <= dist2_sftri(b, d);
    if (ac) *ac = use_ac;
    return use_ac ? kv_bld_medge(a, c) : kv_bld_medge(b, d);
}

KV_MESH* kv_tri_srf(KV_SURFACE* srf)
{
    if (!srf) return nullptr;
    int su = 0, sv = 0;
    if (kv_q_spans2(srf, &su, &sv) < 0 || su < 1 || sv < 1) return nullptr;
    // A degree below 1 counts as 1. Degree 3 in u over 2 spans gives 6 intervals, so nu = 7 grid
    // lines.
    const int mu = srf->mu > 1 ? srf->mu : 1;
    const int mv = srf->mv > 1 ? srf->mv : 1;
    const int nu = mu * su + 1;
    const int nv = mv * sv + 1;
    // The subdivided lists are never shorter than the raw breaks.
    const size_t uroom = static_cast<size_t>(nu);
    // One buffer holds both parameter lists, u in the first nu places and v behind them.
    KV_SCRATCH<256> params(uroom + static_cast<size_t>(nv));
    KV_SCRATCH<256, KV_MESHVERTEX*> rowbuf(2 * static_cast<size_t>(nu));
    double* u = params.data();
    KV_MESHVERTEX** rows = rowbuf.data();
    if (!u || !rows) return nullptr;
    double* v = u + uroom;
    if (kv_q_breaks2(srf, u, v) < 0) return nullptr;
    kv_params_subdivide(u, su, mu);
    kv_params_subdivide(v, sv, mv);
    GRID g{srf, static_cast<KV_MESH*>(kv_new(KV_MESH_ID))};
    if (!g.mesh) return nullptr;
    // The mesh owns what was added so far, so deleting it clears up a grid that stopped halfway.
    if (!build(g, u, nu, v, nv, rows)) {
        KV_OB* ob = g.mesh;
        kv_delete(&ob);
        return nullptr;
    }
    return g.mesh;
}
