// kv_face_tools.cpp: triangle faces, prism sides, wedge shells, common
// sides and closure.
#include "kv/construct/face/kv_face_tools.h"

#include <cmath>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_shell_outer.h"

namespace {

// Up to this many prism sides, the surface pointers stay in a local array; beyond it they go to
// the heap.
constexpr int kLocalFaces = 16;
constexpr int kSideSamples = 9;

// The pointer comes in by value, so the caller's own copy is not cleared. Failure paths also pass
// null through here.
void drop_face_tools(KV_OB* ob)
{
    kv_delete(&ob);
}

// Sets the last knot of direction dir (0 u, 1 v) to value, keeping the
// surface's shape (a linear change of parameter on a clamped degree-1 or
// Bezier direction: every node of the last knot gets it).
void set_end_knot(KV_SURFACE* srf, int dir, double value)
{
    // The old end value is read before the loop, because the loop overwrites the very knot it
    // comes from. Knots are matched by exact equality, which reaches each repeat of the end knot
    // and leaves the others alone.
    const double old = dir == 0 ? *srf->noden->u : *srf->noden->v;
    for (KV_SNODE* row = srf->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            double* k = dir == 0 ? x->u : x->v;
            if (k && *k == old) *k = value;
        }
    kv_prop_free_all(&srf->props);
}

// The parallelogram q0, q1, q2, q0 + q2 - q1.
KV_SURFACE* parallelogram(const double* q0, const double* q1, const double* q2)
{
    // Points (0,0,0), (1,0,0), (1,1,0) give (0,1,0) as the fourth corner. With this corner the
    // surface is an affine map, so the diagonal of the parameter rectangle becomes the straight
    // edge q2 to q0 of a triangle.
    double q3[3];
    for (int c = 0; c < 3; ++c) q3[c] = q0[c] + q2[c] - q1[c];
    return kv_srf_bilinear_4pt(q0, q1, q2, q3);
}

// The count starts at 1 with te0. On a natural boundary 1 to 4 are the sides v0, u1, v1 and u0, as
// the prism and cap code relies on. The ring must hold edges, as nothing is checked.
KV_TEDGE* nth_edge(KV_FACE* f, int i)
{
    KV_TEDGE* te = f->ob->te0;
    for (int k = 1; k < i; ++k) te = te->next;
    return te;
}

KV_CURVE* pline(const double* a, const double* b, double t0, double t1)
{
    return kv_crv_line_t(t0, t1, a, b, 2);
}

// Three times the volume the wedge's faces enclose as oriented: the caps
// cover half their parameter rectangles, over which S . N is constant.
bool wedge_volume3(KV_SHELL* sh, double* vol)
{
    *vol = 0;
    KV_FACE* f = sh->face0;
    // The ring order matters: three sides first, then the two caps that add_cap appended. For base
    // (0,0,0), (1,0,0), (1,1,0) and a top one unit higher, the side on x = 1 gives 1, the top cap
    // half of 1 and the rest 0. That makes 1.5, three times the volume 0.5.
    for (int i = 0; i < 5; ++i, f = f->next) {
        double v = 0;
        if (kv_face_volume3(f, &v) != 0) return false;
        *vol += i < 3 ? v : 0.5 * v;
    }
    return true;
}

// The cap on q[0..2] twinned with side edge `side_edge` (1 or 3) of the
// shell's three sides; k 0 bottom (flipped), 1 top.  Appended to the shell.
bool add_cap(KV_SHELL* sh, const double* const* q, int k)
{
    // The shell's ring must begin with the three prism sides; caps added later stand behind them.
    KV_FACE* side[3] = {sh->face0, sh->face0->next, sh->face0->next->next};
    KV_SURFACE* cap = parallelogram(q[0], q[1], q[2]);
    if (!cap) return false;
    // Cap edge 0 runs along u beside side 0, and edge 1 along v beside side 1, so the cap's two
    // domains take their end values from the u ends of those sides.
    set_end_knot(cap, 0, *side[0]->srf->noden->u);
    set_end_knot(cap, 1, *side[1]->srf->noden->u);
    KV_BOUNDARY* bnd = kv_bnd_triangle_uv(cap);
    if (!bnd) {
        drop_face_tools(cap);
        return false;
    }
    KV_TEDGE* te = bnd->te0;
    KV_TEDGE* tw[3];
    bool ok = true;
    for (int j = 0; j < 3 && ok; ++j, te = te->next) {
        tw[j] = nth_edge(side[j], k == 0 ? 1 : 3);
        double d[2];
        // The cap's edges get no 3-D curve of their own, so the side's edge must have one, and its
        // domain fixes that of the p-curve.
        ok = tw[j]->edge && kv_domain(tw[j]->edge, d) == 0;
        if (!ok) break;
        // A bottom edge runs the same way as the side's curve and shares its domain. A top edge
        // runs against it: for a curve on [0, 2] the p-curve gets [-2, 0] with revedge 1, and its
        // parameter s stands for -s on the curve.
        if (k == 0)
            kv_crv_reparam(te->pedge, d[0], d[1]);
        else
            kv_crv_reparam(te->pedge, -d[1], -d[0]);
        te->revedge = k;
    }
    KV_FACE* f = ok ? kv_bld_face(sh->face0, sh->face0->prev, sh, cap, 1 - k, 0, bnd) : nullptr;
    if (!f) {
        kv_free_bld_ring(reinterpret_cast<KV_OB**>(&bnd->te0));
        drop_face_tools(bnd);
        drop_face_tools(cap);
        return false;
    }
    // Twins are set only once the face exists, so a cap that fails leaves no side edge pointing at
    // a freed one.
    te = bnd->te0;
    for (int j = 0; j < 3; ++j, te = te->next) {
        te->twin = tw[j];
        tw[j]->twin = te;
    }
    return true;
}

// A sphere's face passes, with its seam twinned inside the face and its poles lacking 3-D curves.
// A cylinder's side face fails at its end circles, which have a curve but no twin.
bool face_closed(KV_FACE* f)
{
    KV_BOUNDARY* b = f->ob;
    if (!b) return false;
    do {
        KV_TEDGE* te = b->te0;
        if (te) {
            do {
                if (te->twin) {
                    // The twin's owner is its boundary, and that boundary's owner is the face the
                    // twin lies on.
                    if (!te->twin->owner || te->twin->owner->owner != f) return false;
                } else if (te->edge) {
                    return false;
                }
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != f->ob);
    return true;
}

}  // namespace

KV_BOUNDARY* kv_bnd_triangle_uv(KV_SURFACE* srf)
{
    if (!srf || !srf->node0 || !srf->noden) return nullptr;
    const double a[2] = {*srf->node0->u, *srf->node0->v};
    const double c[2] = {*srf->noden->u, *srf->noden->v};
    const double b[2] = {c[0], a[1]};
    const double diag = std::hypot(c[0] - a[0], c[1] - a[1]);
    // The first two p-curves use the running coordinate itself as parameter, the diagonal its
    // length in the parameter plane. A domain of [0, 3] by [0, 4] gives edge domains [0, 3], [0,
    // 4] and [0, 5].
    KV_CURVE* p[3] = {pline(a, b, a[0], c[0]), pline(b, c, a[1], c[1]), pline(c, a, 0, diag)};
    KV_TEDGE* te[3] = {};
    bool ok = p[0] && p[1] && p[2];
    for (int i = 0; i < 3 && ok; ++i) {
        te[i] = kv_bld_tedge(i ? te[0] : nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, p[i],
                             0.0, nullptr);
        // The edge now owns its p-curve. Clearing the slot keeps the cleanup below from freeing
        // that curve a second time.
        if (te[i]) p[i] = nullptr;
        ok = te[i] != nullptr;
    }
    KV_BOUNDARY* bnd = ok ? kv_bld_boundary(nullptr, nullptr, nullptr, 0, te[0]) : nullptr;
    if (!bnd) {
        for (KV_CURVE* x : p) drop_face_tools(x);
        KV_OB* first = te[0];
        kv_free_bld_ring(&first);
        return nullptr;
    }
    kv_bnd_box2d(bnd);
    return bnd;
}

KV_FACE* kv_face_triangle(const double* p0, const double* p1, const double* p2)
{
    if (!p0 || !p1 || !p2) return nullptr;
    // The distances are compared squared, so the tolerance is squared too.
    const double c2 = kv_tol_coarse * kv_tol_coarse;
    if (kv_v_dist2(p1, p0, 3) < c2 || kv_v_dist2(p2, p1, 3) < c2 || kv_v_dist2(p0, p2, 3) < c2)
        return nullptr;
    KV_SURFACE* srf = parallelogram(p0, p1, p2);
    if (!srf) return nullptr;
    KV_BOUNDARY* bnd = kv_bnd_triangle_uv(srf);
    bool ok = bnd != nullptr;
    // p0 is repeated at the end so that the third edge closes the triangle without a special case.
    const double* pts[4] = {p0, p1, p2, p0};
    KV_TEDGE* te = ok ? bnd->te0 : nullptr;
    for (int i = 0; i < 3 && ok; ++i, te = te->next) {
        double d[2];
        KV_CURVE* line = kv_crv_line_t(0, 1, pts[i], pts[i + 1], 3);
        ok = line && kv_domain(te->pedge, d) == 0;
        if (ok) {
            // The 3-D line takes over the p-curve's domain. Both are linear and so is the surface,
            // so equal parameters give the same point on the curve and on the surface.
            kv_crv_reparam(line, d[0], d[1]);
            te->edge = line;
        } else {
            drop_face_tools(line);
        }
    }
    KV_FACE* face = ok ? kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd) : nullptr;
    // The surface was made here, so it is freed on failure too, after the boundary and its edges.
    // Lines already attached belong to those edges.
    if (!face) {
        if (bnd) {
            kv_free_bld_ring(reinterpret_cast<KV_OB**>(&bnd->te0));
            drop_face_tools(bnd);
        }
        drop_face_tools(srf);
    }
    return face;
}

KV_SHELL* kv_shell_prism_sides(int n, const double* const* base, const double* const* top)
{
    if (n < 2 || !base || !top) return nullptr;
    for (int i = 0; i < n; ++i)
        if (!base[i] || !top[i]) return nullptr;
    KV_SURFACE* local[kLocalFaces] = {};
    KV_SURFACE** srf = local;
    if (n > kLocalFaces) {
        srf = static_cast<KV_SURFACE**>(kv_alloc_zero(static_cast<size_t>(n), sizeof(KV_SURFACE*)));
        if (!srf) return nullptr;
    }
    bool ok = true;
    double h = 0;
    for (int i = 0; i < n && ok; ++i) {
        // The last side wraps to the first point: for n = 3 the sides join points 0-1, 1-2 and
        // 2-0.
        const int j = (i + 1) % n;
        srf[i] = kv_srf_bilinear_4pt(base[i], base[j], top[j], top[i]);
        ok = srf[i] != nullptr;
        // h ends up as the largest v end among the sides, and the next loop gives that end to them
        // all.
        if (ok) h = std::fmax(h, *srf[i]->noden->v);
    }
    // One v domain for all, so that neighbouring sides share parameters.
    for (int i = 0; i < n && ok; ++i) set_end_knot(srf[i], 1, h);
    KV_FACE* first = nullptr;
    for (int i = 0; i < n && ok; ++i) {
        KV_FACE* f = kv_face_from_srf(srf[i]);
        ok = f != nullptr;
        if (!ok) break;
        // The face owns the surface from here on, so the cleanup below must no longer find it in
        // the array.
        srf[i] = nullptr;
        if (first) {
            // Inserting before the first face appends at the end of the ring, which keeps face i
            // on base edge i.
            f->prev = first->prev;
            f->next = first;
            first->prev->next = f;
            first->prev = f;
        } else {
            first = f;
        }
    }
    KV_SHELL* sh = ok ? kv_bld_shell(nullptr, nullptr, nullptr, 0, first) : nullptr;
    if (!sh) {
        for (int i = 0; i < n; ++i) drop_face_tools(srf[i]);
        KV_OB* f = first;
        kv_free_bld_ring(&f);
    } else {
        KV_FACE* f = first;
        // The next of the last face is the first, so the same step also joins the closing pair.
        for (int i = 0; i < n; ++i, f = f->next) {
            KV_TEDGE* right = nth_edge(f, 2);
            KV_TEDGE* left = nth_edge(f->next, 4);
            // Both edges lie on the same line in space, so the pair keeps one 3-D curve, the right
            // edge's.
            drop_face_tools(left->edge);
            left->edge = nullptr;
            // The left edge runs down where the right one runs up, so it is marked reversed and
            // its domain negated. With h = 2 its p-curve covers [-2, 0], and -0.5 there matches
            // 0.5 on the curve.
            left->revedge = 1;
            kv_crv_reparam(left->pedge, -h, 0);
            right->twin = left;
            left->twin = right;
        }
        kv_update_box(sh);
    }
    // This releases the array of pointers alone; the surfaces belong to the faces by now or have
    // been deleted.
    if (srf != local) kv_release(srf);
    return sh;
}

KV_SHELL* kv_shell_wedge(const double* const* pts)
{
    if (!pts) return nullptr;
    for (int i = 0; i < 6; ++i)
        if (!pts[i]) return nullptr;
    KV_SHELL* sh = kv_shell_prism_sides(3, pts, pts + 3);
    if (!sh) return nullptr;
    double vol = 0;
    // The order is fixed: the volume needs all five faces in the ring, and each step runs only if
    // the one before it succeeded.
    if (!add_cap(sh, pts, 0) || !add_cap(sh, pts + 3, 1) || !wedge_volume3(sh, &vol)) {
        drop_face_tools(sh);
        return nullptr;
    }
    kv_update_box(sh);
    sh->outer = vol > 0 ? 1 : vol < 0 ? -1 : 0;
    return sh;
}

int kv_srf_side_pts(KV_SURFACE* srf, int side, int n, double* out)
{
    if (!srf || !out || n < 2 || side < 1 || side > 4 || !srf->node0 || !srf->noden) return -1;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    const bool along_u = side == 1 || side == 3;
    const double a = along_u ? u0 : v0, b = along_u ? u1 : v1;
    const double fixed = side == 1 ? v0 : side == 2 ? u1 : side == 3 ? v1 : u0;
    const double step = (b - a) / (n - 1);
    for (int i = 0; i < n; ++i) {
        // The two ends use the domain limits themselves, so rounding in a + i * step cannot carry
        // the last sample past b.
        const double r = i == 0 ? a : i == n - 1 ? b : a + i * step;
        const double u = along_u ? r : fixed, v = along_u ? fixed : r;
        if (kv_eval2_0(u, v, srf, out + static_cast<size_t>(i) * srf->dim) < 0) return -1;
    }
    return 0;
}

int kv_srf_common_side(KV_SURFACE* A, KV_SURFACE* B, double tol, int* side_a, int* side_b,
                       int* orient)
{
    if (side_a) *side_a = 0;
    if (side_b) *side_b = 0;
    if (orient) *orient = 0;
    // The sample buffers have room for four values per point, which is why a larger dim is
    // refused.
    if (!A || !B || !side_a || !side_b || !orient || tol < 0 || A->dim != B->dim || A->dim > 4)
        return -1;
    const int dim = A->dim;
    const double x2 = tol * tol;
    double pa[kSideSamples * 4], pb[kSideSamples * 4];
    for (int a = 1; a <= 4; ++a) {
        if (kv_srf_side_pts(A, a, kSideSamples, pa) != 0) return -1;
        for (int b = 1; b <= 4; ++b) {
            if (kv_srf_side_pts(B, b, kSideSamples, pb) != 0) return -1;
            for (int dir = 1; dir >= -1; dir -= 2) {
                bool all = true;
                // Samples sit at equal parameter steps, so sides match only if they pass through
                // the same points at the same fractions of their domains. Direction +1 is tried
                // first and wins when both would fit, as on a side collapsed to a point.
                for (int k = 0; k < kSideSamples && all; ++k) {
                    // In the opposite direction sample 0 of B is paired with sample 8 of A, 1 with
                    // 7, and so on.
                    const int ka = dir == 1 ? k : kSideSamples - 1 - k;
                    all = kv_v_dist2(pa + ka * dim, pb + k * dim, dim) <= x2;
                }
                if (all) {
                    *side_a = a;
                    *side_b = b;
                    *orient = dir;
                    return 1;
                }
            }
        }
    }
    return 0;
}

int kv_ob_is_closed(KV_OB* ob)
{
    if (!ob) return 0;
    if (ob->rec == KV_FACE_ID) return face_closed(static_cast<KV_FACE*>(ob)) ? 1 : 0;
    if (ob->rec == KV_SHELL_ID) {
        auto* sh = static_cast<KV_SHELL*>(ob);
        sh->outer = 0;
        // Normals pointing in or out both count as closed, so any non-zero outer gives 1.
        return kv_shell_set_outer(sh) != 0 ? 1 : 0;
    }
    return 0;
}
