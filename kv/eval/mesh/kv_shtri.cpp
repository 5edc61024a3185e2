// kv_shtri.cpp: faces, shells, parts and assemblies to kernel meshes: the
// boundary polygon and trimmed-edge subdivision, interior points, the
// parameter plane, the advancing front's driver and the joins.
#include "kv/eval/mesh/kv_shtri.h"

#include <algorithm>
#include <cmath>

#include "kv/eval/mesh/kv_mfill.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"

namespace {

// Relative chord deviation that halves a refined end span, and the dot
// product of unit normals below which a shared edge is a crease.
const double end_span_tol = 0.05;
// A dot product of 0.999 is an angle of about 2.6 degrees between the normals.
const double crease_limit = 0.999;

// The flatness tolerances are fractions of the chord: 0.05 lets a curve stray from its chord by 5
// percent of the chord's length. End spans are held to a tighter limit than inner ones, and
// coarsen_tol is tighter than both, so parameters are merged only where the curve is clearly flat.
constexpr double first_last_tol = 0.05;
constexpr double inner_span_tol = 0.1;
constexpr double coarsen_tol = 0.025;
constexpr double hole_growth = 0.250203;
constexpr double hole_margin = 0.001;
constexpr double param_tol = 1e-10;
constexpr double front_tol = 0.0001;
constexpr int max_bnds = 32;
// With at most 63 spans, the break lists and the lines added to them stay within max_breaks.
// pole_spans is lower to leave room for the lines added beside poles.
constexpr int max_spans = 63;
constexpr int pole_spans = 60;
constexpr int max_breaks = 128;
constexpr int tick_owner = 600;
// Parameters of a trimmed edge kept on the stack: 3n + 3 of them while 3n
// stays below the break-list size.
constexpr int stack_params = max_breaks + 3;

KV_MESH* new_mesh()
{
    return static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
}

void drop_mesh(KV_MESH** mesh)
{
    KV_OB* ob = *mesh;
    if (ob) kv_delete(&ob);
    *mesh = nullptr;
}

KV_FACE* face_of(KV_TEDGE* te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

// The two Euclidean end points of a curve's first member in the plane.
bool first_bs_ends(KV_CURVE* pc, double* S, double* T)
{
    if (!pc || !pc->bs0) return false;
    double d[2];
    KV_OB* bs = pc->bs0;
    // The end is evaluated from the left so that the point belongs to this member's last span.
    return kv_domain(bs, d) == 0 && kv_eval1_0(d[0], bs, S) >= 0 && kv_eval1_0_left(d[1], bs, T) >= 0;
}

// 1 when the p-curve needs a third inner point for a two-interval edge:
// more than one member, curved, or straight but neither horizontal nor
// vertical.
bool pcurve_bent(KV_TEDGE* te)
{
    KV_CURVE* pc = te ? te->pedge : nullptr;
    if (!pc || !pc->bs0) return false;
    if (pc->nbs > 1 || pc->bs0->m > 1) return true;
    double S[2], T[2];
    if (!first_bs_ends(pc, S, T)) return false;
    return S[0] != T[0] && S[1] != T[1];
}

// m counts intervals, so t[m] is the last value and t must have room for one more. With t = {0, 1,
// 2}, m = 2, at = 1 and value 0.5, the result is {0, 0.5, 1, 2} with m = 3.
void insert_at(double* t, int& m, int at, double value)
{
    for (int k = m + 1; k > at; --k) t[k] = t[k - 1];
    t[at] = value;
    ++m;
}

// Five-point (or three-point) flatness of [b, c] at tolerance x.
bool flat_between(KV_OB* crv, double b, double c, int parts, double x)
{
    // The probes are a copy, as kv_params_drop_flat shortens the list it is given. Its result
    // above 0 means that the inner probes could be dropped, so the piece is flat. A failed
    // evaluation or coinciding ends give 0 and count as not flat.
    double probe[5];
    for (int k = 0; k <= parts; ++k) probe[k] = b + (c - b) * k / parts;
    probe[0] = b;
    probe[parts] = c;
    if (parts == 4) {
        probe[1] = (2 * b + c) / 3;
        probe[2] = (b + c) / 2;
        probe[3] = (b + 2 * c) / 3;
    } else {
        probe[1] = (b + c) / 2;
    }
    return kv_params_drop_flat(x, 0, parts, parts, probe, crv) > 0;
}

// One coarsening pass over groups cut at cuts[0 .. groups]; true when some
// group lost parameters.  Later cuts follow each removal down.
bool coarsen_groups(KV_OB* crv, double* t, int& m, int* cuts, int groups)
{
    // Cuts are indices into t, so they must move with it: if the first group of cuts {0, 2, 4}
    // loses one parameter, they become {0, 1, 3}.
    bool lost = false;
    for (int g = 0; g < groups; ++g) {
        const int removed = kv_params_drop_flat(coarsen_tol, cuts[g], cuts[g + 1], m, t, crv);
        if (removed > 0) {
            lost = true;
            m -= removed;
            for (int k = g + 1; k <= groups; ++k) cuts[k] -= removed;
        }
    }
    return lost;
}

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit surface normal of the face at its p-curve's parameter s.
bool face_normal_at(KV_TEDGE* te, double s, double* N)
{
    // The normal is the surface's own and leaves out the face's flipnorm, which kv_te_crease
    // brings in as a sign.
    KV_FACE* f = face_of(te);
    double uv[2];
    if (!f || !f->srf || kv_eval1_0(s, te->pedge, uv) < 0) return false;
    return kv_srf_normal(uv[0], uv[1], f->srf, 1, N) >= 0;
}

// Seam and crease marks of a trimmed edge.
struct Marks {
    int seam = 0;
    int crease = 0;
};

Marks marks_of(KV_TEDGE* te, KV_FACE* face, int shell_mode)
{
    Marks m;
    m.seam = kv_te_on_seam(te, face, shell_mode);
    m.crease = kv_te_crease(te);
    return m;
}

// The subdivided parameters of one trimmed edge in `params` (stack or
// heap); m, or -1.
struct Params {
    // t points at local or at heap, so the object has to be passed by reference: a copy's t would
    // still point into the first object. The destructor needs cap to hand the right size back to
    // kv_free.
    double local[stack_params];
    double* heap = nullptr;
    size_t cap = 0;
    double* t = local;
    ~Params()
    {
        if (heap) kv_free(&heap, cap * sizeof(double));
    }
};

int edge_params(KV_TEDGE* te, Params& p)
{
    const int n = kv_span_count(te);
    if (n < 1) return -1;
    // The worst case of kv_te_tri_params: thirds turn n spans into 3n, and halving both end spans
    // adds two, which makes 3n + 2 intervals or 3n + 3 values. For n = 42 the 129 values fit on
    // the stack, while n = 43 goes to the heap.
    const size_t need = 3 * static_cast<size_t>(n) + 3;
    if (3 * n >= max_breaks) {
        p.heap = static_cast<double*>(kv_alloc_array(need, sizeof(double)));
        if (!p.heap) return -1;
        p.cap = need;
        p.t = p.heap;
    }
    if (kv_span_breaks(te, p.t) != n + 1) return -1;
    return kv_te_tri_params(te, p.t, n);
}

bool add_boundary_edge(KV_MESH* mesh, KV_MESHVERTEX* a, KV_MESHVERTEX* b, int& ec, int crease,
                       int end0, int end1)
{
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    if (!e) return false;
    // A set flag puts the edge on the front for kv_tri_face_fill. The end marks, 1 for a start in
    // at_end0 and 2 for an end in at_end1, say where the edge touches an end of its trimmed edge,
    // and kv_te_mesh_tangents relies on these values.
    e->flag = 1;
    e->on_tedge = 1;
    e->crease = crease ? 1 : 0;
    e->at_end0 = end0 ? 1u : 0u;
    e->at_end1 = end1 ? 2u : 0u;
    kv_mesh_add_edge(e, ++ec, mesh);
    return true;
}

// The polygon of one boundary appended to the mesh; false when a vertex or
// an edge cannot be made.
bool boundary_polygon(KV_MESH* mesh, KV_BOUNDARY* bnd, KV_FACE* face, int shell_mode, int& vc,
                      int& ec)
{
    KV_TEDGE* first = bnd->te0;
    const int count = kv_ring_count(bnd->te0);
    // The walk begins at an edge that is not collapsed, because collapsed ones give no vertices of
    // their own. The count bounds the search when all of them are collapsed.
    for (int k = 0; first && k < count && kv_te_is_degen(first); ++k) first = first->next;
    if (!first || kv_te_is_degen(first)) return true;  // collapsed edges only
    KV_MESHVERTEX* start = nullptr;
    KV_MESHVERTEX* last = nullptr;
    Marks mark;
    KV_TEDGE* E = first;
    for (int k = 0; k < count; ++k, E = E->next) {
        if (k > 0 && E == first) break;
        if (kv_te_is_degen(E)) continue;
        const Marks before = marks_of(E->prev, face, shell_mode);
        mark = marks_of(E, face, shell_mode);
        Params p;
        const int m = edge_params(E, p);
        if (m < 1) return false;
        // After a collapsed edge, the first vertex is placed on that edge at the middle of its
        // domain and keeps the side number in `singular`. So the whole collapsed side becomes one
        // vertex with a parameter halfway along it.
        const int side = kv_te_degen_side(E->prev);
        // The last parameter t[m] is left out: it is the same point as the first vertex of the
        // next edge, which would otherwise be made twice.
        for (int i = 0; i < m; ++i) {
            KV_MESHVERTEX* v = nullptr;
            if (i == 0 && side >= 1 && side <= 4) {
                double d[2];
                if (kv_domain(E->prev, d) == 0) v = kv_bld_mvert_crv(E->prev, 0.5 * (d[0] + d[1]));
                if (v) v->singular = static_cast<unsigned>(side);
            } else {
                v = kv_bld_mvert_crv(E, p.t[i]);
            }
            if (!v) return false;
            v->flag = 1;
            // A corner belongs to two trimmed edges and is on the seam when either of them is.
            if (mark.seam || (i == 0 && before.seam)) v->on_seam = 1;
            kv_mesh_add_vertex(v, ++vc, mesh);
            // The mesh edge arriving at vertex 0 is the last piece of the edge before, so it takes
            // that edge's crease and the end mark. The one arriving at vertex 1 is the first piece
            // of E and takes the start mark.
            if (last && !add_boundary_edge(mesh, last, v, ec, i == 0 ? before.crease : mark.crease,
                                           i == 1, i == 0))
                return false;
            if (!start) start = v;
            last = v;
        }
    }
    // Closes the polygon with the last piece of the last trimmed edge. When no vertex was made
    // there is nothing to close.
    return !last || add_boundary_edge(mesh, last, start, ec, mark.crease, 0, 1);
}

// The outer boundary's parameter box: {umin, vmin, umax, vmax}.
bool bnd_box(KV_BOUNDARY* bnd, double* box)
{
    double lo[2], hi[2];
    if (!bnd || kv_get_box(bnd, lo, hi) != 0) return false;
    box[0] = lo[0];
    box[1] = lo[1];
    box[2] = hi[0];
    box[3] = hi[1];
    return box[0] <= box[2] && box[1] <= box[3];
}

bool add_srf_point(KV_MESH* mesh, KV_FACE* face, double u, double v, int label)
{
    KV_MESHVERTEX* vx = kv_bld_mvert_srf(face->srf, u, v);
    if (!vx) return false;  // a failed point is left out
    // The flag marks the point as one the front may still use. kv_tri_face_fill clears it once the
    // vertex is off the front.
    vx->flag = 1;
    kv_mesh_add_vertex(vx, label, mesh);
    return true;
}

bool strictly_outside(const double* box, double u, double v)
{
    // A point exactly on the border of the box does not count as outside.
    return u < box[0] || u > box[2] || v < box[1] || v > box[3];
}

// Lines strictly inside (lo, hi) of a shaped break list.
int inner_lines(const double* x, int n, double lo, double hi, double* out)
{
    int k = 0;
    for (int i = 0; i <= n; ++i)
        if (x[i] > lo && x[i] < hi) out[k++] = x[i];
    return k;
}

// The widest gap between lo, the n inner lines and hi.
double widest_gap(const double* x, int n, double lo, double hi)
{
    double w = 0.0, at = lo;
    for (int i = 0; i <= n; ++i) {
        const double next = i < n ? x[i] : hi;
        w = std::fmax(w, next - at);
        at = next;
    }
    return w;
}

// Cuts every gap between lo, the n inner lines and hi into k equal parts
// (k lowered so that the lines fit max_breaks); the new line count.
int cut_gaps(double* x, int n, double lo, double hi, int k)
{
    // The result has (n + 1) k - 1 lines, so this bound keeps it below max_breaks. One line at 0.5
    // between 0 and 1 with k = 2 gives 0.25, 0.5 and 0.75.
    k = std::min(k, (max_breaks - 1) / (n + 1));
    if (k <= 1) return n;
    double cut[max_breaks];
    int m = 0;
    double at = lo;
    for (int i = 0; i <= n; ++i) {
        const double next = i < n ? x[i] : hi;
        for (int j = 1; j < k; ++j) cut[m++] = at + (next - at) * j / k;
        if (i < n) cut[m++] = next;
        at = next;
    }
    std::copy(cut, cut + m, x);
    return m;
}

// Brings a break list to a moderate number of intervals: one becomes two, two become four, three
// and four stay, and more are reduced to bands. {0, 1, 4} becomes {0, 0.5, 1, 2.5, 4}. The list
// needs room for five values even when it holds two or three.
int shape_breaks(double* x, int n)
{
    if (n == 1) {
        x[2] = x[1];
        x[1] = 0.5 * (x[0] + x[2]);
        return 2;
    }
    if (n == 2) {
        const double a = x[0], b = x[1], c = x[2];
        x[0] = a;
        x[1] = 0.5 * (a + b);
        x[2] = b;
        x[3] = 0.5 * (b + c);
        x[4] = c;
        return 4;
    }
    if (n <= 4) return n;
    return kv_tri_band_breaks(x, n);
}

// Adds a line halfway into the span next to a pole: 1 is the low end, 2 the high end, 3 both. n is
// updated by the first insertion, so the second finds the right last span: {0, 1} with pole 3
// becomes {0, 0.5, 0.75, 1}.
void insert_pole_mids(double* x, int& n, int pole)
{
    if (n < 1) return;
    if (pole == 1 || pole == 3) insert_at(x, n, 1, 0.5 * (x[0] + x[1]));
    if (pole == 2 || pole == 3) insert_at(x, n, n, 0.5 * (x[n - 1] + x[n]));
}

// Scale factors of the surface: the longest control-polygon row (column)
// over the domain's width (height); 1 where that is not positive.
bool srf_scales(KV_SURFACE* srf, double* dom, double* su, double* sv)
{
    if (!srf || kv_domain(srf, dom) != 0 || !srf->node0) return false;
    // Degree plus span count gives the number of control points in each direction, which bounds
    // the walks along the node links.
    const int cu = srf->nu + srf->mu, cv = srf->nv + srf->mv;
    const int rat = srf->ratu != 0 ? srf->ratu : srf->ratv;
    const int d = srf->dim;
    auto point = [&](const KV_SNODE* s, double* P) {
        // Only with form -1 are the stored coordinates divided by the weight, which stands behind
        // them at Pw[d]. A zero weight is replaced by 1 so that nothing is divided by zero.
        const double w = rat == -1 && s->Pw[d] != 0.0 ? s->Pw[d] : 1.0;
        for (int i = 0; i < 3; ++i) P[i] = i < d ? s->Pw[i] / w : 0.0;
    };
    // The control polygon's length from s along u (along v when by_v).
    auto length = [&](const KV_SNODE* s, int count, bool by_v) {
        double len = 0.0, a[3], b[3];
        point(s, a);
        for (int i = 1; i < count && (by_v ? s->vnext : s->unext); ++i) {
            s = by_v ? s->vnext : s->unext;
            point(s, b);
            len += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                             (a[2] - b[2]) * (a[2] - b[2]));
            a[0] = b[0], a[1] = b[1], a[2] = b[2];
        }
        return len;
    };
    double lu = 0.0, lv = 0.0;
    const KV_SNODE* row = srf->node0;
    // The longest row counts, not the first, because a row at a pole may have no length at all. A
    // longest row of 10 over a domain width of 2 gives a scale of 5, so distances in the scaled
    // plane are close to lengths on the surface.
    for (int j = 0; j < cv && row; ++j, row = row->vnext) lu = std::fmax(lu, length(row, cu, false));
    const KV_SNODE* col = srf->node0;
    for (int i = 0; i < cu && col; ++i, col = col->unext) lv = std::fmax(lv, length(col, cv, true));
    const double wu = dom[2] - dom[0], wv = dom[3] - dom[1];
    *su = lu > 0.0 && wu > 0.0 ? lu / wu : 1.0;
    *sv = lv > 0.0 && wv > 0.0 ? lv / wv : 1.0;
    return true;
}

// The vertex ring's head passes to the predecessor of a deleted head.
void delete_vertex(KV_MESH* mesh, KV_MESHVERTEX* v)
{
    if (mesh->vertices == v) mesh->vertices = v->next != v ? v->prev : nullptr;
    KV_OB* ob = v;
    kv_delete(&ob);
}

// Back in 3-D: every vertex on its object, every edge off the front.
void finish_mesh(KV_MESH* mesh, KV_FACE* face)
{
    // The count is taken before anything is deleted and the next vertex is read before its
    // predecessor may go, so the walk survives deletions.
    const int nv = kv_ring_count(mesh->vertices);
    KV_MESHVERTEX* v = mesh->vertices;
    for (int k = 0; k < nv && v; ++k) {
        KV_MESHVERTEX* next = v->next;
        // A vertex without edges is a point that the front never joined, and it has no place in
        // the mesh.
        if (v->edgecnt == 0)
            delete_vertex(mesh, v);
        else if (v->type == 1 || v->type == 2) {
            double P[3];
            // The coordinates hold the scaled plane at this point. The object and parameters were
            // left untouched by the flattening, so the 3-D point is evaluated from them again.
            const int r = v->type == 1 ? kv_eval1_0(v->parameter[0], v->object, P)
                                       : kv_eval2_0(v->parameter[0], v->parameter[1], v->object, P);
            if (r >= 0) kv_mvert_set_pt(P, v);
        }
        v = next;
    }
    kv_ring_each(mesh->edges, [](KV_MESHEDGE* e) {
        e->flag = 0;
        return 0;
    });
    // The fill orients triangles by the parameter plane, that is by the surface normal. A face
    // whose normal is flipped needs them turned over.
    if (face->flipnorm)
        kv_ring_each(mesh->faces, [](KV_MESHFACE* f) { return kv_mface_flip(f); });
}

KV_MESH* face_mesh(KV_FACE* face, int shell_mode)
{
    KV_MESH* mesh = kv_tri_bnd_polygon(face, shell_mode);
    // A fill that leaves edges open does not discard the mesh, as the result is not looked at
    // here.
    if (mesh) kv_tri_face_fill(mesh, face);
    return mesh;
}

}  // namespace

// ---------------------------------------------------------------------------
// Trimmed-edge questions.

int kv_te_is_degen(KV_TEDGE* te)
{
    return te && !te->edge && !te->twin ? 1 : 0;
}

int kv_te_degen_side(KV_TEDGE* te)
{
    if (!kv_te_is_degen(te) || !te->owner) return 0;
    double S[2], T[2], lo[2], hi[2];
    if (!first_bs_ends(te->pedge, S, T) || kv_get_box(te->owner, lo, hi) != 0) return 0;
    const double mu = 0.5 * (lo[0] + hi[0]), mv = 0.5 * (lo[1] + hi[1]);
    // A p-curve that runs more along u than v is a bottom or top side, otherwise a left or right
    // one, and the middle of the boundary's box decides which. In a unit box, (1, 1) to (0, 1)
    // runs along u with v = 1, not below 0.5, so it is side 3.
    if (std::fabs(T[1] - S[1]) <= std::fabs(T[0] - S[0])) return T[1] < mv ? 1 : 3;
    return S[0] < mu ? 4 : 2;
}

int kv_te_on_seam(KV_TEDGE* te, KV_FACE* face, int shell_mode)
{
    if (!te || !te->twin) return 0;
    // In shell mode any twin makes the edge a seam, as the neighbouring face meets it there. For a
    // single face the twin must lie on the same face, as on a closed surface.
    if (shell_mode) return 1;
    return te->twin->owner && te->twin->owner->owner == face ? 1 : 0;
}

int kv_te_crease(KV_TEDGE* te)
{
    // An edge without a twin has no second normal to compare, and one marked with gcon of 1 or
    // more on either side is taken as smooth without evaluating anything.
    if (!te || !te->twin || te->gcon >= 1 || te->twin->gcon >= 1) return 0;
    KV_TEDGE* tw = te->twin;
    KV_FACE* f0 = face_of(te);
    KV_FACE* f1 = face_of(tw);
    double d0[2], d1[2];
    if (!f0 || !f1 || !te->pedge || !tw->pedge || kv_domain(te->pedge, d0) != 0 ||
        kv_domain(tw->pedge, d1) != 0)
        return 0;
    // With equal revedge both p-curves run the same way along the shared edge, so start matches
    // start. Otherwise the start of one is compared with the end of the other.
    const bool same = te->revedge == tw->revedge;
    // When just one of the faces is flipped, smooth neighbours have opposite surface normals. The
    // sign turns a dot product of -1 into 1, which is no crease.
    const double sign = (f0->flipnorm != 0) != (f1->flipnorm != 0) ? -1.0 : 1.0;
    for (int end = 0; end < 2; ++end) {
        const double s0 = d0[end];
        const double s1 = d1[same ? end : 1 - end];
        double N0[3], N1[3];
        // An end where a normal cannot be formed, such as a degenerate point, says nothing and is
        // passed over. The other end can still decide.
        if (!face_normal_at(te, s0, N0) || !face_normal_at(tw, s1, N1)) continue;
        if (sign * dot3(N0, N1) < crease_limit) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Trimmed-edge subdivision.

int kv_params_drop_flat(double x, int i, int j, int n, double* t, KV_OB* curve)
{
    // n is the index of the last value in t, and i and j are indices with at least one value
    // between them. On success the values strictly between them go; on any failure t is left as it
    // was, because nothing moves until all of them have passed.
    if (!t || !curve || j - i <= 1 || i < 0 || j > n) return 0;
    double Pi[3] = {0, 0, 0}, Pj[3] = {0, 0, 0};
    if (kv_eval1_0(t[i], curve, Pi) < 0 || kv_eval1_0(t[j], curve, Pj) < 0) return 0;
    double C[3], M[3];
    for (int c = 0; c < 3; ++c) {
        C[c] = Pj[c] - Pi[c];
        M[c] = 0.5 * (Pi[c] + Pj[c]);
    }
    const double L = dot3(C, C);
    // Coinciding ends, as on a closed curve, give no chord to measure against, so the points are
    // kept.
    if (L <= 0.0) return 0;
    for (int k = i + 1; k < j; ++k) {
        double P[3] = {0, 0, 0};
        if (kv_eval1_0(t[k], curve, P) < 0) return 0;
        const double d[3] = {P[0] - M[0], P[1] - M[1], P[2] - M[2]};
        // The point must lie inside the sphere that has the chord as diameter. Without this, a
        // curve that runs past its end and comes back along the chord's line would pass the
        // distance test below. Written as a negation, it also rejects a NaN.
        if (!(4.0 * dot3(d, d) < L)) return 0;
        const double x3[3] = {d[1] * C[2] - d[2] * C[1], d[2] * C[0] - d[0] * C[2],
                              d[0] * C[1] - d[1] * C[0]};
        // The length of the cross product is the distance from the chord's line times the chord's
        // length, so this tests distance > x times chord without a root. For a chord of length 2
        // and a point 0.15 off, 0.09 is above 0.04 at x = 0.05, but below 0.16 at x = 0.1.
        if (dot3(x3, x3) > x * x * L * L) return 0;
    }
    const int removed = j - i - 1;
    // Moves the tail down over the dropped values. With i = 0, j = 4 and n = 6, t[4..6] land in
    // t[1..3] and 3 is returned.
    for (int k = j; k <= n; ++k) t[k - removed] = t[k];
    return removed;
}

int kv_te_tri_params(KV_TEDGE* te, double* t, int n)
{
    if (!te || !t || n < 1) return -1;
    int m = n;
    // Refine: thirds of every span that is not flat.
    bool first_split = false, last_split = false;
    // Goes from the last span to the first, so that insertions do not shift the spans still to be
    // tested.
    for (int k = n - 1; k >= 0; --k) {
        const double b = t[k], c = t[k + 1];
        const double x = k == 0 || k == n - 1 ? first_last_tol : inner_span_tol;
        if (flat_between(te, b, c, 4, x)) continue;
        insert_at(t, m, k + 1, (2 * b + c) / 3);
        insert_at(t, m, k + 2, (b + 2 * c) / 3);
        if (k == 0) first_split = true;
        if (k == n - 1) last_split = true;
    }
    // Ends: a refined end span may be halved once more.
    if (first_split && !flat_between(te, t[0], t[1], 2, end_span_tol))
        insert_at(t, m, 1, 0.5 * (t[0] + t[1]));
    if (last_split && !flat_between(te, t[m - 1], t[m], 2, end_span_tol))
        insert_at(t, m, m, 0.5 * (t[m - 1] + t[m]));
    // Coarsen in groups that a reversed twin cuts alike.
    auto mid_of = [te](int mm) { return te->revedge == 1 ? mm - mm / 2 : mm / 2; };
    bool lost = false;
    // Six groups for long lists. With m = 13 the cuts are 0, 2, 4, 6, 8, 11, 13, and on a reversed
    // twin 0, 2, 5, 7, 9, 11, 13, which are the same cuts counted from the other end.
    if (m >= 12) {
        const int g = m / 6, mid = mid_of(m);
        int cuts[7] = {0, g, mid - g, mid, mid + g, m - g, m};
        lost = coarsen_groups(te, t, m, cuts, 6);
    }
    // A pass that removed something is followed by one with fewer, wider groups, from six to four
    // to two, as the curve may be flat over a longer stretch too. A pass that removed nothing ends
    // the coarsening.
    if (m < 12 || lost) {
        lost = false;
        if (m >= 8) {
            const int mid = mid_of(m);
            int cuts[5] = {0, m / 4, mid, m - m / 4, m};
            lost = coarsen_groups(te, t, m, cuts, 4);
        }
        if ((m < 8 || lost) && m >= 4) {
            int cuts[3] = {0, mid_of(m), m};
            coarsen_groups(te, t, m, cuts, 2);
        }
    }
    // Minimum: two intervals, four parameters for a bent or diagonal p-curve.
    if (m == 1) insert_at(t, m, 1, 0.5 * (t[0] + t[1]));
    // Both p-curves are asked, so the two faces sharing the edge get the same number of points
    // even when it is bent in just one of their planes.
    if (m == 2 && (pcurve_bent(te) || pcurve_bent(te->twin))) {
        const double t0 = t[0], t1 = t[1], t2 = t[2];
        const double a = (2 * t0 + t2) / 3, b = (t0 + 2 * t2) / 3;
        // The middle parameter stays if it lies in an outer third, and the third on the far side
        // is added: {0, 0.2, 1} becomes {0, 0.2, 2/3, 1}. If it lies in the middle third, it gives
        // way to the two thirds. t must have room for four values.
        if (t1 <= a) {
            t[2] = b;
        } else if (t1 >= b) {
            t[1] = a;
            t[2] = t1;
        } else {
            t[1] = a;
            t[2] = b;
        }
        t[3] = t2;
        m = 3;
    }
    return m;
}

// ---------------------------------------------------------------------------
// Boundary polygon.

KV_MESH* kv_tri_bnd_polygon(KV_FACE* face, int shell_mode)
{
    if (!face || !face->ob) return nullptr;
    KV_MESH* mesh = new_mesh();
    if (!mesh) return nullptr;
    // The label counters run on from one boundary to the next, so labels do not repeat within the
    // face. One boundary that fails drops the whole mesh, since a missing hole would be filled
    // over.
    int vc = 0, ec = 0;
    const int nb = kv_ring_count(face->ob);
    KV_BOUNDARY* bnd = face->ob;
    for (int k = 0; k < nb && bnd; ++k, bnd = bnd->next)
        if (!boundary_polygon(mesh, bnd, face, shell_mode, vc, ec)) {
            drop_mesh(&mesh);
            return nullptr;
        }
    return mesh;
}

// ---------------------------------------------------------------------------
// Interior points.

int kv_tri_clip_breaks(double* x, int n, double lo, double hi)
{
    if (!x || n < 0) return 0;
    int i = 0;
    while (i <= n && x[i] < lo - param_tol) ++i;
    if (i > n) return 0;
    // Steps back to the break below lo, so the interval that contains lo is cut there rather than
    // lost. {0, 1, 2, 3} clipped to 0.5..2.5 becomes {0.5, 1, 2, 2.5} and 3 is returned. Zero
    // means that no interval is left.
    if (i > 0 && x[i] > lo + param_tol) --i;
    int j = i + 1;
    while (j < n && x[j] < hi - param_tol) ++j;
    if (j > n) return 0;
    x[i] = lo;
    x[j] = hi;
    // Copying upwards is right here because the target index is never above the source.
    for (int k = i; k <= j; ++k) x[k - i] = x[k];
    return j - i;
}

int kv_tri_band_breaks(double* x, int n)
{
    if (!x || n <= 4) return n;
    const double x0 = x[0], xe = x[n], w = xe - x0;
    static const double at[5] = {0.125, 0.25, 0.5, 0.75, 0.875};
    // Each band that holds an inner break gives one line at a fixed fraction of the range, and an
    // empty band gives none. Eight equal spans fill all five bands and become 0, 1/8, 1/4, 1/2,
    // 3/4, 7/8, 1, so 6 is returned. The new list is never longer than the old one, so it fits in
    // place.
    bool used[5] = {false, false, false, false, false};
    for (int i = 1; i < n; ++i) {
        const double f = w > 0.0 ? (x[i] - x0) / w : 0.0;
        const int band = f <= 0.125 ? 0 : f <= 0.375 ? 1 : f < 0.625 ? 2 : f < 0.875 ? 3 : 4;
        used[band] = true;
    }
    int k = 1;
    for (int b = 0; b < 5; ++b)
        if (used[b]) x[k++] = x0 + at[b] * w;
    x[k] = xe;
    return k;
}

int kv_tri_interior_pts(KV_MESH* mesh, KV_FACE* face, int label)
{
    if (!mesh || !face || !face->ob || !face->srf) return -1;
    const int k = kv_ring_count(face->ob);
    if (k < 1) return -1;
    // With more boundaries than the hole table holds, the face gets no interior points at all, and
    // that is reported as success.
    if (k > max_bnds) return 0;
    double outer[4], holes[max_bnds][4];
    if (!bnd_box(face->ob, outer)) return -1;
    // The first boundary in the ring is the outer one and those after it are holes, so holes[0]
    // stays unused.
    KV_BOUNDARY* b = face->ob->next;
    for (int h = 1; h < k; ++h, b = b->next) {
        double* g = holes[h];
        if (!bnd_box(b, g)) return -1;
        // Each hole's box grows by a quarter of its size and a little more on every side. The
        // points set on its border surround the hole at some distance from its polygon.
        const double gw = hole_growth * (g[2] - g[0]), gh = hole_growth * (g[3] - g[1]);
        g[0] -= gw, g[2] += gw, g[1] -= gh, g[3] += gh;
    }
    // Points around every hole, clear of the other holes' grown boxes.
    for (int h = 1; h < k; ++h) {
        const double* g = holes[h];
        const double mu = hole_margin * (g[2] - g[0]) + param_tol;
        const double mv = hole_margin * (g[3] - g[1]) + param_tol;
        const double us[3] = {g[0], 0.5 * (g[0] + g[2]), g[2]};
        const double vs[3] = {g[1], 0.5 * (g[1] + g[3]), g[3]};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (i == 1 && j == 1) continue;
                const double u = us[i], v = vs[j];
                if (u < outer[0] || u > outer[2] || v < outer[1] || v > outer[3]) continue;
                bool clear = true;
                for (int o = 1; o < k && clear; ++o) {
                    if (o == h) continue;
                    const double* c = holes[o];
                    // The point, widened by the margin, has to miss the other hole's box in at
                    // least one direction. That also drops points that just touch a neighbour's
                    // box and would fall close to its own ring of points.
                    clear = u + mu < c[0] || u - mu > c[2] || v + mv < c[1] || v - mv > c[3];
                }
                if (clear) add_srf_point(mesh, face, u, v, label);
            }
    }
    KV_SURFACE* srf = face->srf;
    // A face without holes, with at most four edges and a surface of degree 1 both ways, is filled
    // from its boundary alone.
    if (k == 1 && kv_ring_count(face->ob->te0) <= 4 && srf->mu <= 1 && srf->mv <= 1) return 0;
    // The grid of the surface's span breaks.
    int nu = 0, nv = 0;
    if (kv_q_spans2(srf, &nu, &nv) != 0 || nu < 1 || nu > max_spans || nv < 1 || nv > max_spans)
        return -1;
    double ub[max_breaks], vb[max_breaks];
    if (kv_q_breaks2(srf, ub, vb) < 0) return -1;
    // The mid lines go in before clipping, while the first and last spans are still those at the
    // surface's poles.
    if (nu < pole_spans && nv < pole_spans) {
        insert_pole_mids(ub, nu, srf->poleu);
        insert_pole_mids(vb, nv, srf->polev);
    }
    nu = shape_breaks(ub, kv_tri_clip_breaks(ub, nu, outer[0], outer[2]));
    nv = shape_breaks(vb, kv_tri_clip_breaks(vb, nv, outer[1], outer[3]));
    double us[max_breaks], vs[max_breaks];
    int lu = inner_lines(ub, nu, outer[0], outer[2], us);
    int lv = inner_lines(vb, nv, outer[1], outer[3], vs);
    // Cells much longer one way than the other in the scaled plane leave
    // the front long thin triangles across the short way; on a thin tube
    // such a triangle spans half the circumference and folds onto the
    // triangles on the other side.  The longer way is cut until the cells
    // are at most twice as long as wide.
    double dom[4], su = 1.0, sv = 1.0;
    if (srf_scales(srf, dom, &su, &sv)) {
        const double wu = widest_gap(us, lu, outer[0], outer[2]) * su;
        const double wv = widest_gap(vs, lv, outer[1], outer[3]) * sv;
        // With wu = 10 and wv = 2 the gaps are cut into ceil(10 / 4) = 3 parts of at most 3.34,
        // within twice wv. Only one direction is ever cut, and a zero gap is excluded to avoid
        // dividing by it.
        if (wu > 2 * wv && wv > 0.0)
            lu = cut_gaps(us, lu, outer[0], outer[2], (int)std::ceil(wu / (2 * wv)));
        else if (wv > 2 * wu && wu > 0.0)
            lv = cut_gaps(vs, lv, outer[1], outer[3], (int)std::ceil(wv / (2 * wu)));
    }
    for (int j = 0; j < lv; ++j)
        for (int i = 0; i < lu; ++i) {
            bool outside = true;
            // Grid points inside or on a hole's grown box are left out: the hole's own ring of
            // points already covers that zone, and points within the hole must not be meshed.
            for (int h = 1; h < k && outside; ++h) outside = strictly_outside(holes[h], us[i], vs[j]);
            if (outside) add_srf_point(mesh, face, us[i], vs[j], label);
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Parameter plane.

int kv_mesh_to_uv(KV_MESH* mesh)
{
    if (!mesh) return -1;
    kv_ring_each(mesh->vertices, [](KV_MESHVERTEX* v) {
        if ((v->type != 1 && v->type != 2) || !v->object) return 0;
        // A surface vertex keeps (u, v) in its parameters. One on a trimmed edge keeps the curve
        // parameter first and the p-curve parameter second, so its (u, v) comes from evaluating
        // the p-curve. Just the coordinates change, which lets finish_mesh return to 3-D. A vertex
        // that cannot be evaluated stays where it was.
        double P[3] = {v->parameter[0], v->type == 2 ? v->parameter[1] : 0.0, 0.0};
        if (v->object->rec == KV_TEDGE_ID) {
            KV_CURVE* pc = static_cast<KV_TEDGE*>(v->object)->pedge;
            double uv[2];
            if (!pc || kv_eval1_0(v->parameter[1], pc, uv) < 0) return 0;
            P[0] = uv[0];
            P[1] = uv[1];
        }
        kv_mvert_set_pt(P, v);
        return 0;
    });
    return 0;
}

int kv_tri_scale_uv(KV_FACE* face, KV_MESH* mesh)
{
    double dom[4], su = 1.0, sv = 1.0;
    if (!face || !mesh || !srf_scales(face->srf, dom, &su, &sv)) return -1;
    kv_ring_each(mesh->vertices, [&](KV_MESHVERTEX* v) {
        // Expects plain (u, v) in the coordinates, so it belongs after kv_mesh_to_uv and must run
        // once: a second call would scale the values again.
        v->coordinates[0] = (v->coordinates[0] - dom[0]) * su;
        v->coordinates[1] = (v->coordinates[1] - dom[1]) * sv;
        return 0;
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Advancing front.

int kv_tri_face_fill(KV_MESH* mesh, KV_FACE* face)
{
    if (!mesh) return -1;
    if (!mesh->edges || !face) return 0;
    // The order matters: interior points are built as surface points in 3-D, then all vertices are
    // flattened together, and then scaled. The result of the point step is not needed, as the
    // front can also work from the boundary alone.
    kv_tri_interior_pts(mesh, face, 0);
    kv_mesh_to_uv(mesh);
    // The front tolerance lives in the scaled plane, where it is compared.
    double dom[4], su = 1.0, sv = 1.0, box[4];
    const bool scaled = srf_scales(face->srf, dom, &su, &sv);
    kv_tri_scale_uv(face, mesh);
    double side = 0.0;
    // The tolerance follows the shorter side of the face in the scaled plane. If the scales or the
    // box cannot be had, the extent of the vertices stands in for it.
    if (scaled && bnd_box(face->ob, box)) {
        side = std::fmin((box[2] - box[0]) * su, (box[3] - box[1]) * sv);
    } else {
        double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        kv_ring_each(mesh->vertices, [&](KV_MESHVERTEX* v) {
            for (int c = 0; c < 2; ++c) {
                lo[c] = std::fmin(lo[c], v->coordinates[c]);
                hi[c] = std::fmax(hi[c], v->coordinates[c]);
            }
            return 0;
        });
        side = std::fmin(hi[0] - lo[0], hi[1] - lo[1]);
    }
    const double tol = front_tol * side;

    int open = 0;
    KV_MESHEDGE* q = mesh->edges;
    // Splits the vertex ring for the search: vertices that leave the front are moved to just
    // before r. It starts at the vertex after the first edge's end.
    KV_MESHVERTEX* r = q->vertex[1]->next;
    // An edge with its flag set is on the front and still lacks a triangle on its inner side. The
    // walk stops at the first edge that is not flagged, which is where the finished ones begin.
    while (q && q->flag) {
        KV_MESHVERTEX* A = q->vertex[0];
        KV_MESHVERTEX* B = q->vertex[1];
        KV_MESHVERTEX* S = kv_mfill_vertex(q, A, B, r, tol);
        // No vertex can complete a triangle on this edge, so it leaves the front unfilled and is
        // counted as open.
        if (!S) {
            q->flag = 0;
            ++open;
            q = q->next;
            continue;
        }
        KV_MESHEDGE* sb = kv_medge_find(S, B);
        KV_MESHEDGE* as = kv_medge_find(A, S);
        const bool sb_used = sb != nullptr, as_used = as != nullptr;
        // The triangle runs A, B, S, so it needs these sides as B -> S and S -> A. An existing
        // edge gets the bit that turns it that way. New ones are built as S -> B and A -> S and
        // taken reversed here, which leaves their forward side free for the next triangle, just as
        // q is used forward now.
        const int rsb = sb ? (sb->vertex[1] != S) : 1;
        const int ras = as ? (as->vertex[0] != S) : 1;
        KV_MESHEDGE* nsb = sb ? nullptr : kv_bld_medge(S, B);
        KV_MESHEDGE* nas = as ? nullptr : kv_bld_medge(A, S);
        KV_MESHFACE* f = nullptr;
        if ((sb || nsb) && (as || nas)) f = kv_bld_mface(q, 0, sb ? sb : nsb, rsb, as ? as : nas, ras);
        if (!f) {  // the heap failed: the edge stays open
            // New edges are not in the mesh yet, so they have to be deleted here or they would be
            // lost. The mesh is still unchanged at this point.
            KV_OB* o = nsb;
            if (o) kv_delete(&o);
            o = nas;
            if (o) kv_delete(&o);
            q->flag = 0;
            ++open;
            q = q->next;
            continue;
        }
        // An edge that existed already now has its triangle on the inner side as well. It is moved
        // behind the walk, and its flag is cleared below, so it is not taken up again.
        if (sb_used) kv_ring_move_before(&mesh->edges, sb, q);
        if (as_used) kv_ring_move_before(&mesh->edges, as, q);
        if (nsb) kv_mesh_add_edge(nsb, 0, mesh);
        if (nas) kv_mesh_add_edge(nas, 0, mesh);
        kv_mesh_add_face(f, 0, mesh);
        q->flag = 0;
        if (nsb) nsb->flag = 1;
        if (nas) nas->flag = 1;
        if (sb) sb->flag = 0;
        if (as) as->flag = 0;
        // A vertex can leave the front only where an existing edge was closed and no new one
        // begins: B when S-B existed, A when A-S existed, and S when both did.
        KV_MESHVERTEX* tests[3] = {sb_used ? B : nullptr, sb_used && as_used ? S : nullptr,
                                   as_used ? A : nullptr};
        for (KV_MESHVERTEX* v : tests) {
            if (!v || !v->flag || !kv_mvert_off_front(v)) continue;
            v->flag = 0;
            // If r itself leaves the front, it need not move: stepping r on puts the vertex on the
            // finished side.
            if (v == r)
                r = r->next;
            else
                kv_ring_move_before(&mesh->vertices, v, r);
        }
        q = q->next;
    }
    finish_mesh(mesh, face);
    return open;
}

// ---------------------------------------------------------------------------
// Entries.

KV_MESH* kv_tri_face(KV_FACE* face)
{
    return face_mesh(face, 0);
}

KV_MESH* kv_tri_shell(KV_SHELL* shell)
{
    if (!shell || !shell->face0) return nullptr;
    const int nf = kv_ring_count(shell->face0);
    // Progress is counted in faces. The tick is asked before each face but the first, and a stop
    // discards the faces meshed so far, so the caller gets a whole mesh or none.
    kv_tick_begin(tick_owner, nf);
    KV_MESH* result = nullptr;
    KV_FACE* f = shell->face0;
    for (int k = 0; k < nf && f; ++k, f = f->next) {
        if (k > 0 && !kv_tick(tick_owner)) {
            kv_tick_end(tick_owner);
            drop_mesh(&result);
            return nullptr;
        }
        KV_MESH* m = face_mesh(f, 1);
        if (!m) continue;  // no polygon: the face is skipped
        if (!result)
            result = m;
        else
            kv_mesh_join(result, &m);
    }
    kv_tick_end(tick_owner);
    return result;
}

KV_MESH* kv_tri_part(KV_PART* part)
{
    if (!part || !part->oshell) return nullptr;
    KV_MESH* result = nullptr;
    const int ns = kv_ring_count(part->oshell);
    KV_SHELL* s = part->oshell;
    for (int k = 0; k < ns && s; ++k, s = s->next) {
        KV_MESH* m = kv_tri_shell(s);
        // A shell without a mesh, or one that was stopped, makes the whole part fail, so a part is
        // not returned with a shell left out.
        if (!m) {
            drop_mesh(&result);
            return nullptr;
        }
        if (!result)
            result = m;
        else
            kv_mesh_join(result, &m);
    }
    return result;
}

KV_MESH* kv_tri_assembly(KV_ASSEMBLY* assembly)
{
    if (!assembly || !assembly->part0) return nullptr;
    KV_MESH* result = nullptr;
    const int np = kv_ring_count(assembly->part0);
    KV_PART* p = assembly->part0;
    for (int k = 0; k < np && p; ++k, p = p->next) {
        KV_MESH* m = kv_tri_part(p);
        // Unlike a shell within a part, a part that gives no mesh is passed over. The result is
        // null only when none gives one.
        if (!m) continue;
        if (!result)
            result = m;
        else
            kv_mesh_join(result, &m);
    }
    return result;
}

void kv_mesh_join(KV_MESH* into, KV_MESH** from)
{
    KV_MESH* m = *from;
    // Links two circular rings in constant time by joining the tail of each to the head of the
    // other. The source head is set to null, so the members then belong to `into` alone. Vertices
    // at the same place are not merged and labels are not renumbered, so labels may repeat after a
    // join.
    auto splice = [](auto** a, auto** b) {
        if (!*b) return;
        if (!*a) {
            *a = *b;
        } else {
            auto* alast = (*a)->prev;
            auto* blast = (*b)->prev;
            alast->next = *b;
            (*b)->prev = alast;
            blast->next = *a;
            (*a)->prev = blast;
        }
        *b = nullptr;
    };
    splice(&into->vertices, &m->vertices);
    splice(&into->edges, &m->edges);
    splice(&into->faces, &m->faces);
    // The emptied mesh goes last, once its three rings have been handed over, and the caller's
    // pointer becomes null.
    drop_mesh(from);
}
