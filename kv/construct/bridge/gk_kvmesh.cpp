// gk_kvmesh.cpp: kernel surfaces, faces and shells through the GK mesher.
#include "kv/construct/bridge/gk_kvmesh.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "gk/arc_length.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/mesh_bnd.h"
#include "gk/mesh_flip.h"
#include "gk/mesh_tree.h"
#include "gk/meshnurb.h"
#include "gk/nurb.h"
#include "gk/nurb_srf.h"
#include "gk/polyline.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv/topology/kv_te_util.h"

namespace {

constexpr double kTenDegrees = 0.17453292519943295;
constexpr double kFiveDegrees = 0.08726646259971647;
constexpr double kCosTenDegrees = 0.98480775301220802;
// Edge records of a face kept on the stack; more go to the heap.
constexpr int kStackEdges = 16;

// One face being meshed.
struct FaceRec {
    int index;  // 1-based
    KV_FACE* face;
    GK_NURBSRF srf;  // owned arrays
    GK_MESH_INPUT* input;
    GK_MESH* mesh;
    double* side[2];  // re-sampled grid parameters, or null
    int steps[2];     // grid steps per direction
};

// One trimmed edge bounding a face being meshed: side 0 the edge, side 1
// its twin.
struct EdgeRec {
    int index;  // 1-based
    FaceRec* fr[2];
    KV_OB* crv;
    KV_TEDGE* te[2];
    GK_POLYLINE pl;
    int closed;
    int bnd[2];  // the mesh boundary made on each side, 0 none
};

double params_angle(const GK_MESH_PARAMS* p)
{
    if (p->angle_unit == 1) return GK_DegreesToRadians(p->angle);
    if (p->angle_unit == 2) return GK_GradiansToRadians(p->angle);
    return p->angle;
}

void free_srf_arrays(GK_NURBSRF* s)
{
    gk_free(s->cv);
    gk_free(s->knot[0]);
    gk_free(s->knot[1]);
    s->cv = s->knot[0] = s->knot[1] = nullptr;
}

// The owner callback of an untrimmed surface's mesh: the heap record.
void FreeNurbSrfArrays(void* owner)
{
    GK_NURBSRF* s = static_cast<GK_NURBSRF*>(owner);
    free_srf_arrays(s);
    gk_free(s);
}

int crv_form(KV_OB* crv)
{
    return kv_type(crv) == KV_CURVE_ID ? static_cast<KV_CURVE*>(crv)->form
                                       : static_cast<KV_SPLINE*>(crv)->form;
}

// The splines of a 3-D curve in ring order: the first, then each next.
KV_SPLINE* first_spline(KV_OB* crv)
{
    return kv_type(crv) == KV_CURVE_ID ? static_cast<KV_CURVE*>(crv)->bs0
                                       : static_cast<KV_SPLINE*>(crv);
}
KV_SPLINE* next_spline(KV_OB* crv, KV_SPLINE* bs)
{
    if (kv_type(crv) != KV_CURVE_ID) return nullptr;
    return bs->next == static_cast<KV_CURVE*>(crv)->bs0 ? nullptr : bs->next;
}

// 1 when te's p-curve box meets the domain dom (u0, v0, u1, v1); a
// p-curve without a box counts as inside.  An edge along the domain's
// edge counts: left out, the holes of a face whose outer loop runs along
// the domain's edge would be the only boundaries and nothing be kept.
int pedge_in_domain(const KV_TEDGE* te, const double* dom)
{
    const KV_BOX* b = te->pedge ? te->pedge->box : nullptr;
    if (!b || !b->min || !b->max) return 1;
    for (int d = 0; d < 2; ++d)
        if (b->max[d] < dom[d] || b->min[d] > dom[2 + d]) return 0;
    return 1;
}

int is_seam(KV_TEDGE* te)
{
    return te->twin && kv_te_face(te->twin) == kv_te_face(te);
}

// Whether a side of an edge asks for a polyline: a twin on another face,
// or, without a twin, a p-curve reaching into its surface's domain.
int side_needs_polyline(KV_TEDGE* te)
{
    if (te->twin) return kv_te_face(te->twin) != kv_te_face(te);
    double dom[4];
    KV_SURFACE* srf = kv_face_srf(kv_te_face(te));
    return srf && kv_domain(srf, dom) == 0 && pedge_in_domain(te, dom);
}

// The larger of the input's u and v cells (extent / steps), 0 without one.
double cell_size(const FaceRec* f)
{
    if (!f || !f->input) return 0.0;
    double c = 0.0;
    for (int d = 0; d < 2; ++d)
        if (f->steps[d] > 0) c = std::max(c, f->input->length[d] / f->steps[d]);
    return c;
}

void free_nurb_arrays(GK_NURB* n)
{
    gk_free(n->cv);
    gk_free(n->knot);
    n->cv = n->knot = nullptr;
}

// Appends the polyline of one spline over its domain (reversed first when
// asked).  0 or a failure.
int spline_polyline(KV_SPLINE* bs, int reverse, int first, double angle, const GK_MESH_PARAMS* p,
                    double length, GK_POLYLINE* pl)
{
    GK_NURB n{};
    int rc = GK_ConvertKV_SPLINEToNurb(bs, &n);
    if (rc == 0 && reverse) rc = GK_ReverseNurb(&n);
    if (rc == 0) {
        // A reversed record runs over its own (whole) domain.
        const double t0 = reverse ? 0.0 : *bs->node0->t, t1 = reverse ? 0.0 : *bs->noden->t;
        rc = GK_NurbToPolyline(&n, t0, t1, first, 0, 0, angle, p->height_ratio, 0.0,
                               p->distance_tol, length, pl);
    }
    free_nurb_arrays(&n);
    return rc;
}

// Flattens the edge's 3-D curve into its polyline.  0 or a failure.
int TessellateMeshEdge(EdgeRec* e, const GK_MESH_PARAMS* p)
{
    if (!side_needs_polyline(e->te[0]) && !(e->te[1] && side_needs_polyline(e->te[1]))) return 0;
    const double angle = MeshEdgeAngle(p);
    double length = 0.0;
    for (int s = 0; s < 2; ++s) {
        const double c = cell_size(e->fr[s]);
        if (c > 0.0 && (length == 0.0 || c < length)) length = c;
    }
    length *= 0.75;
    GK_InitPolyline(3, &e->pl);
    int first = 1;
    for (KV_SPLINE* bs = first_spline(e->crv); bs; bs = next_spline(e->crv, bs)) {
        const int rc = spline_polyline(bs, 0, first, angle, p, length, &e->pl);
        if (rc != 0) return rc;
        first = 0;
    }
    // A polyline starts with room for hundreds of points, and a shell's
    // edges all keep theirs until the meshes are stitched.
    GK_CompactPolyline(&e->pl);
    const GK_POLYLINE& pl = e->pl;
    e->closed = pl.count >= 4 && (crv_form(e->crv) >= 1 ||
                                  GK_IsEqualPoint(3, pl.P, pl.P + 3 * (pl.count - 1)));
    return 0;
}

// The quadrant that evaluates (u, v) from inside the domain.
int inner_quadrant(double u, double v, double u1, double v1)
{
    if (u >= u1) return v >= v1 ? 3 : 2;
    return v >= v1 ? 4 : 1;
}

// The (u, v) on te's p-curve for the polyline point of 3-D parameter t,
// clamped to the domain: the p-curve parameter matching t, or its estimate
// (t, negated for a reversed edge) when the match fails.
void pedge_uv(KV_TEDGE* te, double t, const double* dom, double* uv)
{
    double s = te->revedge == 1 ? -t : t;
    kv_te_pedge_param(te, t, &s, nullptr);
    double pd[2];
    if (kv_domain(te->pedge, pd) == 0) s = std::clamp(s, pd[0], pd[1]);
    if (kv_eval1_0(s, te->pedge, uv) < 0) uv[0] = dom[0], uv[1] = dom[1];
    uv[0] = std::clamp(uv[0], dom[0], dom[2]);
    uv[1] = std::clamp(uv[1], dom[1], dom[3]);
}

// The mesh vertex at (u, v), reused when there is one, else a new one at
// the 3-D point P with the surface normal there.  Its index or a failure.
int boundary_vertex(GK_MESH* mesh, KV_SURFACE* srf, const double* uv, const double* dom,
                    const double* P)
{
    const int found = GK_FindMeshVertex(mesh, uv[0], uv[1]);
    if (found > 0) return found;
    const int point = GK_AddMeshPoint(mesh, P);
    if (point < 0) return point;
    int normal = 0;
    double N[3];
    if (kv_srf_normal(uv[0], uv[1], srf, inner_quadrant(uv[0], uv[1], dom[2], dom[3]), N) >= 0) {
        normal = GK_AddMeshNormal(mesh, N);
        if (normal < 0) return normal;
    }
    return GK_AddMeshVertexInQuad(mesh, point, normal, uv[0], uv[1], nullptr);
}

// The trimming boundary of one side of the edge in its face's mesh.
int add_side_boundary(EdgeRec* e, int side, int* vi)
{
    FaceRec* f = e->fr[side];
    KV_TEDGE* te = e->te[side];
    GK_MESH* mesh = f->mesh;
    KV_SURFACE* srf = kv_face_srf(f->face);
    double dom[4];
    GK_GetMeshDomain(mesh, 0, &dom[0], &dom[2]);
    GK_GetMeshDomain(mesh, 1, &dom[1], &dom[3]);
    const GK_POLYLINE& pl = e->pl;
    const int n = pl.count;
    const int rev = te->revedge == 1;
    int cnt = 0;
    for (int k = 0; k < n; ++k) {
        const int i = rev ? n - 1 - k : k;
        double uv[2];
        if (k == 0 || k == n - 1) {
            // The corners from the p-curve ends, so that neighbouring edges of
            // the loop find the same vertex.
            KV_TEDGE* at = k == 0 ? te->prev : te;
            if (kv_te_crv_end_pt(at->pedge, 1, uv) != 0) pedge_uv(te, pl.t[i], dom, uv);
            uv[0] = std::clamp(uv[0], dom[0], dom[2]);
            uv[1] = std::clamp(uv[1], dom[1], dom[3]);
        } else {
            pedge_uv(te, pl.t[i], dom, uv);
        }
        const int vid = boundary_vertex(mesh, srf, uv, dom, pl.P + 3 * i);
        if (vid < 0) return vid;
        if (cnt == 0 || vi[cnt - 1] != vid) vi[cnt++] = vid;
    }
    const int pedge_closed = te->pedge && te->pedge->form >= 1;
    const int loop = pedge_closed && cnt >= 1 && (e->closed || vi[0] == vi[cnt - 1]);
    if (loop) {
        if (cnt < 4) {
            GK_ERROR("Mesher will ignore degenerate closed boundary");
            return 0;
        }
        if (vi[cnt - 1] != vi[0]) vi[cnt++] = vi[0];
    } else if (e->closed && cnt >= 2) {
        GK_MESH_VERTEX& last = mesh->vertices.a[vi[cnt - 1]];
        const GK_MESH_VERTEX& first = mesh->vertices.a[vi[0]];
        last.point = first.point;
        last.normal = first.normal;
    }
    if (cnt < 2) return 0;
    const int inner = te->owner && te->owner->btype == 1;
    const int before = mesh->boundaries.count;
    const int rc = GK_AddMeshBoundaryRefined(mesh, inner, cnt, vi, nullptr);
    if (rc < 0 && rc != GK_ILLEGAL_INPUT) return rc;
    if (mesh->boundaries.count > before) e->bnd[side] = mesh->boundaries.count - 1;
    return 0;
}

// The edge's polyline as trimming boundaries of the faces on both sides.
int AddMeshTrimBoundary(EdgeRec* e)
{
    if (e->pl.count < 2) return 0;
    int local[64];
    int* vi = e->pl.count + 1 <= 64
                  ? local
                  : static_cast<int*>(gk_alloc(sizeof(int) * (size_t)(e->pl.count + 1)));
    if (!vi) return GK_OUT_OF_MEMORY;
    int rc = 0;
    for (int s = 0; s < 2 && rc == 0; ++s)
        if (e->fr[s] && e->fr[s]->mesh && e->te[s]) rc = add_side_boundary(e, s, vi);
    if (vi != local) gk_free(vi);
    return rc;
}

// Trims, reverses a flipped face and finishes; any failure deletes the mesh.
int trim_flip_finish(GK_MESH** ppMesh, int flip)
{
    int rc = GK_TrimMesh(*ppMesh);
    if (rc >= 0 && flip) GK_FlipMesh(*ppMesh);
    if (rc >= 0) rc = GK_FinishMesh(ppMesh);
    if (rc < 0) GK_DeleteMesh(ppMesh);
    return rc < 0 ? rc : 0;
}

// The grid steps of a prepared face.
void note_steps(FaceRec* f)
{
    for (int d = 0; d < 2; ++d) f->steps[d] = f->input->count[d] - 1;
}

// Polylines, then trimming boundaries, for every edge.
int edges_to_boundaries(EdgeRec* er, int ne, const GK_MESH_PARAMS* p)
{
    for (int k = 0; k < ne; ++k) {
        const int rc = TessellateMeshEdge(&er[k], p);
        if (rc != 0) return rc;
    }
    for (int k = 0; k < ne; ++k) {
        const int rc = AddMeshTrimBoundary(&er[k]);
        if (rc != 0) return rc;
    }
    return 0;
}

void free_edges(EdgeRec* er, int ne)
{
    for (int k = 0; k < ne; ++k) GK_FreePolyline(&er[k].pl);
}

// ------------------------------------------------------------------ shells

// One side of an edge as the mesh holds it after finishing: its boundary
// read in polyline order.
struct SideView {
    GK_MESH* m;
    const GK_MESH_BOUNDARY* b;
    int rev;
    int vcnt;  // vertices along the whole polyline
};

int side_view(const EdgeRec& e, int s, SideView* v)
{
    *v = SideView{};
    const int k = e.bnd[s];
    if (!e.fr[s] || !e.fr[s]->mesh || k <= 0) return 0;
    v->m = e.fr[s]->mesh;
    v->rev = e.te[s]->revedge == 1;
    if (k >= v->m->boundaries.count) return 0;
    const GK_MESH_BOUNDARY& b = v->m->boundaries.a[k];
    if (b.dropped || b.vcnt < 2) return 0;
    v->b = &b;
    v->vcnt = b.vcnt;
    return 1;
}

// The vertex at polyline position k, and the edge from position k to k + 1.
int view_vertex(const SideView& v, int k)
{
    return v.b->vi[v.rev ? v.vcnt - 1 - k : k];
}
int view_edge(const SideView& v, int k)
{
    return v.b->ei[v.rev ? v.vcnt - 2 - k : k];
}

// Whether A and B lie within tol of each other in every coordinate.
bool within_tol(const double* A, const double* B, double tol)
{
    for (int c = 0; c < 3; ++c)
        if (!(std::fabs(A[c] - B[c]) <= tol)) return false;
    return true;
}

// Numbers the points so that equal ones share a number: each point takes
// the number of the first earlier point equal to it, as a pairwise scan
// would.  Equal means within *tol in every coordinate, *tol being the
// largest coordinate of all the points times GK_SQRT_EPSILON: the points'
// own size would make the corner of a shell at the origin split into as
// many points as its edges' ends carry rounding.  Equal points fall into
// the same or neighbouring cells of a grid of that size: the points are
// sorted by cell and each looks only into the 27 cells around its own,
// whatever the layout (a sort by one coordinate alone met every point of a
// row of copies).  0 or GK_OUT_OF_MEMORY.
int number_equal_points(int n, const double* const* P, int* number, int* next_number, double* tol_out)
{
    struct Cell {
        long long c[3];
        int i;
    };
    Cell* cells = static_cast<Cell*>(gk_alloc(sizeof(Cell) * (size_t)(n ? n : 1)));
    if (!cells) return GK_OUT_OF_MEMORY;
    double big = GK_SQRT_EPSILON;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) big = std::max(big, std::fabs(P[i][c]));
    const double tol = big * GK_SQRT_EPSILON;
    *tol_out = tol;
    for (int i = 0; i < n; ++i) {
        cells[i].i = i;
        for (int c = 0; c < 3; ++c) cells[i].c[c] = (long long)std::floor(P[i][c] / tol);
    }
    auto before = [](const Cell& a, const Cell& b) {
        for (int c = 0; c < 3; ++c)
            if (a.c[c] != b.c[c]) return a.c[c] < b.c[c];
        return a.i < b.i;
    };
    std::sort(cells, cells + n, before);
    int* at = static_cast<int*>(gk_alloc(sizeof(int) * (size_t)(n ? n : 1)));
    if (!at) {
        gk_free(cells);
        return GK_OUT_OF_MEMORY;
    }
    for (int r = 0; r < n; ++r) at[cells[r].i] = r;
    // Numbers go out in point order, so each point's first equal earlier
    // point is numbered before it.
    for (int i = 0; i < n; ++i) {
        const Cell& own = cells[at[i]];
        int best = -1;
        for (int d = 0; d < 27; ++d) {
            Cell probe{{own.c[0] + d % 3 - 1, own.c[1] + d / 3 % 3 - 1, own.c[2] + d / 9 - 1}, -1};
            for (const Cell* q = std::lower_bound(cells, cells + n, probe, before);
                 q != cells + n && q->c[0] == probe.c[0] && q->c[1] == probe.c[1] &&
                 q->c[2] == probe.c[2] && q->i < i;
                 ++q)
                if ((best < 0 || q->i < best) && within_tol(P[i], P[q->i], tol)) best = q->i;
        }
        number[i] = best >= 0 ? number[best] : (*next_number)++;
    }
    gk_free(at);
    gk_free(cells);
    return 0;
}

const double* vertex_normal(const GK_MESH* m, int v)
{
    const int k = m->vertices.a[v].normal;
    return k > 0 ? m->normals.a[k] : nullptr;
}

// 1 when the two sides' normals at polyline position k differ by more
// than 10 degrees.
int crease_at(const SideView* v, int k)
{
    const double* n0 = vertex_normal(v[0].m, view_vertex(v[0], k));
    const double* n1 = vertex_normal(v[1].m, view_vertex(v[1], k));
    if (!n0 || !n1) return 0;
    return n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2] < kCosTenDegrees;
}

// The point of mesh vertex v moved to P when it lies within the point
// tolerance of P.  A boundary vertex that met a grid vertex at the same
// (u, v) took the grid's surface point, which misses the edge's point by
// the surface's rounding: the faces on either side would then give the
// same corner two points, and a file that matches corners by coordinates
// would find the edge open.
void snap_vertex_point(GK_MESH* m, int v, const double* P, double tol)
{
    double* at = m->points.a[m->vertices.a[v].point];
    if (at != P && within_tol(at, P, tol)) std::copy(P, P + 3, at);
}

// Ties the face meshes together along the edges: weld numbers on the
// vertices of every polyline's ends and, along edges meshed on both sides
// with the same vertex count, on their interior vertices, partners on the
// boundary edges there and the crease bit.  Welded vertices get one point:
// the first polyline end of their number, or the first side's point along
// an edge.  0 or GK_OUT_OF_MEMORY.
int StitchShellMeshes(EdgeRec* er, int ne)
{
    const double** P = static_cast<const double**>(gk_alloc(sizeof(double*) * (size_t)(2 * ne)));
    int* number = static_cast<int*>(gk_alloc(sizeof(int) * (size_t)(2 * ne)));
    int* owner = static_cast<int*>(gk_alloc(sizeof(int) * (size_t)(2 * ne)));
    if (!P || !number || !owner) {
        gk_free(P);
        gk_free(number);
        gk_free(owner);
        return GK_OUT_OF_MEMORY;
    }
    int n = 0;
    for (int k = 0; k < ne; ++k) {
        const GK_POLYLINE& pl = er[k].pl;
        if (pl.count < 2) continue;
        owner[n] = k, P[n++] = pl.P;
        owner[n] = k, P[n++] = pl.P + 3 * (pl.count - 1);
    }
    int next_id = 1;
    double tol = 0.0;
    int rc = number_equal_points(n, P, number, &next_id, &tol);
    // The point each end number stands for: its first end.
    const double** canon =
        rc == 0 ? static_cast<const double**>(gk_alloc_zero((size_t)next_id, sizeof(double*)))
                : nullptr;
    if (rc == 0 && !canon) rc = GK_OUT_OF_MEMORY;
    for (int q = 0; rc == 0 && q < n; ++q)
        if (!canon[number[q]]) canon[number[q]] = P[q];
    for (int q = 0; rc == 0 && q < n; q += 2) {
        const EdgeRec& e = er[owner[q]];
        SideView v[2];
        const int has[2] = {side_view(e, 0, &v[0]), side_view(e, 1, &v[1])};
        for (int s = 0; s < 2; ++s) {
            if (!has[s]) continue;
            const int first = view_vertex(v[s], 0), last = view_vertex(v[s], v[s].vcnt - 1);
            v[s].m->vertices.a[first].weld_id = number[q];
            v[s].m->vertices.a[last].weld_id = number[q + 1];
            snap_vertex_point(v[s].m, first, canon[number[q]], tol);
            snap_vertex_point(v[s].m, last, canon[number[q + 1]], tol);
        }
        if (!has[0] || !has[1] || v[0].vcnt != v[1].vcnt) continue;
        const int vcnt = v[0].vcnt;
        for (int k = 1; k < vcnt - 1; ++k) {
            const int id = next_id++;
            for (int s = 0; s < 2; ++s) v[s].m->vertices.a[view_vertex(v[s], k)].weld_id = id;
            const int v0 = view_vertex(v[0], k);
            snap_vertex_point(v[1].m, view_vertex(v[1], k),
                              v[0].m->points.a[v[0].m->vertices.a[v0].point], tol);
        }
        const int crease = crease_at(v, 0) || crease_at(v, vcnt - 1);
        for (int k = 0; k < vcnt - 1; ++k) {
            const int ed[2] = {view_edge(v[0], k), view_edge(v[1], k)};
            for (int s = 0; s < 2; ++s) {
                GK_MESH_EDGE& me = v[s].m->edges.a[ed[s]];
                me.partner_mesh = v[1 - s].m->id;
                me.partner_edge = ed[1 - s];
                if (crease) mesh_set_edge_flag(&me, GK_MESH_EDGE_CREASE, 1);
            }
        }
    }
    gk_free(canon);
    gk_free(P);
    gk_free(number);
    gk_free(owner);
    return rc;
}

// The top-grid limit of a face: half the tree limit, 100000 when unset.
int top_grid_limit(const GK_MESH_PARAMS* p)
{
    const int lim = p->max_quads / 2;
    return lim >= 1 ? lim : 100000;
}

int resample(FaceRec* f, int dir, int n)
{
    gk_free(f->side[dir]);
    f->side[dir] = nullptr;
    int count = 0;
    const int rc = SetMeshSideSamples(&f->srf, f->input, dir, n, &f->side[dir], &count);
    if (rc != 0) return rc;
    f->input->count[dir] = count;
    f->input->param[dir] = f->side[dir];
    f->steps[dir] = count - 1;
    return 0;
}

double cell(const FaceRec* f, int d, const int* steps)
{
    return f->input->length[d] / steps[d];
}

// Uniform size: every face's cells no larger than twice the smallest
// face's, each grid capped at the top-grid limit.
int uniform_size(FaceRec* fr, int nf, const GK_MESH_PARAMS* p)
{
    double c = 0.0;
    for (int i = 0; i < nf; ++i) {
        const double s = cell_size(&fr[i]);
        if (s > 0.0 && (c == 0.0 || s < c)) c = s;
    }
    c *= 2.0;
    if (c <= 0.0) return 0;
    const int lim = top_grid_limit(p);
    for (int i = 0; i < nf; ++i)
        for (int d = 0; d < 2; ++d) {
            FaceRec* f = &fr[i];
            if (cell(f, d, f->steps) <= c) continue;
            const double want = std::ceil(f->input->length[d] / c);
            const int cap = std::max(1, lim / std::max(1, f->steps[1 - d]));
            const int n = (int)std::min<double>(want, cap);
            if (n == f->steps[d]) continue;
            const int rc = resample(f, d, n);
            if (rc != 0) return rc;
        }
    return 0;
}

double total_quads(const FaceRec* fr, int nf)
{
    double q = 0;
    for (int i = 0; i < nf; ++i) q += (double)fr[i].steps[0] * fr[i].steps[1];
    return q;
}

// Grows (grow 1) or shrinks one face's grid to the target quad count, a
// step at a time, then re-samples the changed directions.
int balance_face(FaceRec* f, double target, int grow)
{
    int st[2] = {f->steps[0], f->steps[1]};
    for (;;) {
        const double quads = (double)st[0] * st[1];
        if (grow ? quads >= target : quads <= target) break;
        const double cu = cell(f, 0, st), cv = cell(f, 1, st);
        if (grow) {
            if (cv > cu || (cv == cu && st[0] >= st[1]))
                ++st[1];
            else
                ++st[0];
            continue;
        }
        const int u_ok = st[0] > 1 && (cu > cv || st[0] >= st[1]);
        if ((st[1] == 1 || cv <= cu) && u_ok)
            --st[0];
        else if (st[1] > 1)
            --st[1];
        else
            break;
    }
    for (int d = 0; d < 2; ++d) {
        if (st[d] == f->steps[d]) continue;
        const int rc = resample(f, d, st[d]);
        if (rc != 0) return rc;
    }
    return 0;
}

// The quad budget of a shell: grids grow to the minimum quad count and
// shrink to the shell's maximum.
int quad_budget(FaceRec* fr, int nf, const GK_MESH_PARAMS* p)
{
    const double lo = p->min_quads, hi = p->max_grid_quads;
    if (!(nf * 10.0 < lo || nf * 10.0 < hi)) return 0;
    double Q = total_quads(fr, nf);
    if (Q > 0 && Q < lo) {
        for (int i = 0; i < nf; ++i) {
            const double want = std::ceil((double)fr[i].steps[0] * fr[i].steps[1] * lo / Q);
            const int rc = balance_face(&fr[i], want, 1);
            if (rc != 0) return rc;
        }
        Q = total_quads(fr, nf);
    }
    if (nf * 10.0 < hi && hi < Q) {
        for (int i = 0; i < nf; ++i) {
            const double want =
                std::max(1.0, std::ceil((double)fr[i].steps[0] * fr[i].steps[1] * hi / Q));
            const int rc = balance_face(&fr[i], want, 0);
            if (rc != 0) return rc;
        }
    }
    return 0;
}

void free_faces(FaceRec* fr, int nf)
{
    for (int i = 0; i < nf; ++i) {
        GK_DeleteMesh(&fr[i].mesh);
        gk_free(fr[i].input);
        fr[i].input = nullptr;
        free_srf_arrays(&fr[i].srf);
        gk_free(fr[i].side[0]);
        gk_free(fr[i].side[1]);
        fr[i].side[0] = fr[i].side[1] = nullptr;
    }
}

template <class F> void for_each_tedge(KV_FACE* face, F f)
{
    KV_BOUNDARY* b = face->ob;
    if (b) do {
            KV_TEDGE* te = b->te0;
            if (te) do {
                    f(b, te);
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != face->ob);
}

int shell_edge_usable(KV_BOUNDARY* b, KV_TEDGE* te)
{
    return (b->btype == 0 || b->btype == 1) && MeshEdgeCurve(te) != nullptr;
}

// An address with the index it stands for.
struct Keyed {
    const void* key;
    int index;
};

bool by_key(const Keyed& a, const Keyed& b)
{
    return std::less<const void*>()(a.key, b.key);
}

// The entry of the sorted array with the key; null for none (or a null key).
const Keyed* find_key(const Keyed* a, int n, const void* key)
{
    if (!key) return nullptr;
    const Keyed* at = std::lower_bound(a, a + n, Keyed{key, 0}, by_key);
    return at != a + n && at->key == key ? at : nullptr;
}

int count_faces(KV_SHELL* shell)
{
    int n = 0;
    KV_FACE* f = shell->face0;
    if (f) do {
            ++n;
            f = f->next;
        } while (f && f != shell->face0);
    return n;
}

// A one-pointer mesh array for a single mesh; the mesh is deleted when the
// array cannot be had.
int one_mesh_array(int rc, GK_MESH* mesh, int* pCount, GK_MESH*** pppMesh)
{
    if (rc != 0) return rc;
    GK_MESH** a = static_cast<GK_MESH**>(gk_alloc(sizeof(GK_MESH*)));
    if (!a) {
        GK_DeleteMesh(&mesh);
        return GK_OUT_OF_MEMORY;
    }
    a[0] = mesh;
    *pCount = 1;
    *pppMesh = a;
    return 0;
}

// The shell's meshes once every face record is prepared.
int mesh_shell_faces(FaceRec* fr, int nf, EdgeRec* er, int ne, const GK_MESH_PARAMS* p)
{
    int rc = 0;
    if (p->uniform_size) rc = uniform_size(fr, nf, p);
    if (rc == 0) rc = quad_budget(fr, nf, p);
    for (int i = 0; rc == 0 && i < nf; ++i) {
        rc = GK_NewMesh(fr[i].input, &fr[i].mesh);
        if (rc == 0) fr[i].mesh->id = fr[i].index;
    }
    if (rc == 0) rc = edges_to_boundaries(er, ne, p);
    for (int i = 0; rc == 0 && i < nf; ++i)
        rc = trim_flip_finish(&fr[i].mesh, fr[i].face->flipnorm == 1);
    if (rc == 0) rc = StitchShellMeshes(er, ne);
    return rc;
}

}  // namespace

double MeshEdgeAngle(const GK_MESH_PARAMS* pParams)
{
    const double a = params_angle(pParams);
    if (a >= kTenDegrees) return 0.5 * a;
    if (a > kFiveDegrees) return kFiveDegrees;
    return a;
}

KV_OB* MeshEdgeCurve(KV_TEDGE* te)
{
    if (!te || !te->edge || is_seam(te)) return nullptr;
    return te->edge;
}

int SetMeshSideSamples(const GK_NURBSRF* pSrf, const GK_MESH_INPUT* pInput, int dir, int n,
                       double** pSamples, int* pCount)
{
    *pSamples = nullptr;
    *pCount = 0;
    n = std::max(n, 1);
    const double t0 = pInput->param[dir][0], t1 = pInput->param[dir][pInput->count[dir] - 1];
    double* s = static_cast<double*>(gk_alloc(sizeof(double) * (size_t)(n + 1)));
    if (!s) return GK_OUT_OF_MEMORY;
    for (int i = 0; i <= n; ++i) s[i] = (double)i / n;
    GK_NURB iso{};
    iso.dim = pSrf->dim;
    iso.is_rat = pSrf->is_rat;
    iso.order = pSrf->order[dir];
    iso.cv_count = pSrf->cv_count[dir];
    iso.cv = pInput->iso_cv[dir];
    iso.knot = pSrf->knot[dir];
    const double tol = std::clamp(0.05 / (n + 1), 0.00001, 0.01);
    const int rc = GK_ArcLengthPointsOnNurb(&iso, t0, t1, n + 1, s, tol, s, nullptr);
    if (rc < 0) {
        gk_free(s);
        return rc;
    }
    s[0] = t0;
    s[n] = t1;
    // Equal (or crossed) neighbours merged; the last stays exactly t1.
    int m = 1;
    for (int i = 1; i < n; ++i)
        if (s[i] > s[m - 1] && s[i] < t1) s[m++] = s[i];
    s[m++] = t1;
    *pSamples = s;
    *pCount = m;
    return 0;
}

int PrepareKvFaceMeshInput(KV_FACE* face, const GK_MESH_PARAMS* pParams, GK_NURBSRF* pSrf,
                           GK_MESH_INPUT** ppInput)
{
    *ppInput = nullptr;
    *pSrf = GK_NURBSRF{};
    if (!face->srf || GK_ConvertKV_SURFACEToNurbSrf(face->srf, pSrf) != 0) return -1;
    double lo[2], hi[2];
    GK_GetNurbSrfDomain(pSrf, 0, &lo[0], &hi[0]);
    GK_GetNurbSrfDomain(pSrf, 1, &lo[1], &hi[1]);
    const KV_BOX* box = face->ob ? face->ob->box : nullptr;
    if (box && box->min && box->max) {
        for (int d = 0; d < 2; ++d) {
            const double margin = (hi[d] - lo[d]) / 64.0;
            if (!(box->max[d] - box->min[d] > 0.0)) continue;
            const double a = box->min[d], b = box->max[d];
            if (a > lo[d] + margin) lo[d] = a;
            if (b < hi[d] - margin) hi[d] = b;
        }
    }
    GK_MESH_PARAMS p = *pParams;
    if (p.min_quads < 100) {
        int S = 0, nb = 0;
        KV_BOUNDARY* b = face->ob;
        if (b) do {
                ++nb;
                b = b->next;
            } while (b && b != face->ob);
        for_each_tedge(face, [&](KV_BOUNDARY*, KV_TEDGE* te) {
            if (S >= 200 || !te->pedge) return;
            KV_SPLINE* bs = te->pedge->bs0;
            if (bs) do {
                    S += bs->m + bs->n;
                    bs = bs->next;
                } while (S < 200 && bs && bs != te->pedge->bs0);
        });
        int g = S >= 200 ? 10 : S >= 100 ? 8 : S > 49 ? 7 : S > 24 ? 4 : 0;
        if (nb > 2) g = 10;
        if (nb == 2) g = std::max(g, 7);
        if (p.min_quads < g * g) {
            const int half = p.max_quads / 2;
            p.min_quads = (p.max_quads > 1 && half < g * g) ? half : g * g;
        }
    }
    if (GK_PrepareMeshInput(pSrf, lo[0], hi[0], lo[1], hi[1], &p, ppInput) != 0) {
        free_srf_arrays(pSrf);
        return -2;
    }
    return 0;
}

int MeshKvSurface(KV_SURFACE* srf, const GK_MESH_PARAMS* pParams, GK_MESH** ppMesh)
{
    *ppMesh = nullptr;
    GK_NURBSRF* s = static_cast<GK_NURBSRF*>(gk_alloc_zero(1, sizeof(GK_NURBSRF)));
    if (!s) return -1;
    if (GK_ConvertKV_SURFACEToNurbSrf(srf, s) != 0) {
        FreeNurbSrfArrays(s);
        return -1;
    }
    double u0, u1, v0, v1;
    GK_GetNurbSrfDomain(s, 0, &u0, &u1);
    GK_GetNurbSrfDomain(s, 1, &v0, &v1);
    GK_MESH_INPUT* input = nullptr;
    if (GK_PrepareMeshInput(s, u0, u1, v0, v1, pParams, &input) != 0) {
        FreeNurbSrfArrays(s);
        return -2;
    }
    input->free_owner = FreeNurbSrfArrays;
    const int rc = GK_NewMesh(input, ppMesh);
    gk_free(input);
    if (rc != 0) {
        FreeNurbSrfArrays(s);
        return rc;
    }
    (*ppMesh)->id = 1;
    return trim_flip_finish(ppMesh, 0);
}

int MeshKvFace(KV_FACE* face, const GK_MESH_PARAMS* pParams, GK_MESH** ppMesh)
{
    *ppMesh = nullptr;
    FaceRec f{};
    f.index = 1;
    f.face = face;
    int rc = PrepareKvFaceMeshInput(face, pParams, &f.srf, &f.input);
    if (rc != 0) return rc;
    note_steps(&f);
    double dom[4];
    GK_GetNurbSrfDomain(&f.srf, 0, &dom[0], &dom[2]);
    GK_GetNurbSrfDomain(&f.srf, 1, &dom[1], &dom[3]);
    auto usable = [&](KV_TEDGE* te) {
        return !is_seam(te) && kv_te_edge(te) && pedge_in_domain(te, dom);
    };
    int ne = 0;
    for_each_tedge(face, [&](KV_BOUNDARY*, KV_TEDGE* te) { ne += usable(te) ? 1 : 0; });
    EdgeRec local[kStackEdges];
    EdgeRec* er = ne <= kStackEdges ? local
                                    : static_cast<EdgeRec*>(gk_alloc(sizeof(EdgeRec) * (size_t)ne));
    if (!er) {
        free_faces(&f, 1);
        return GK_OUT_OF_MEMORY;
    }
    int k = 0;
    for_each_tedge(face, [&](KV_BOUNDARY*, KV_TEDGE* te) {
        if (!usable(te)) return;
        EdgeRec& e = er[k] = EdgeRec{};
        e.index = ++k;
        e.fr[0] = &f;
        e.crv = kv_te_edge(te);
        e.te[0] = te;
        e.te[1] = te->twin;
    });
    rc = GK_NewMesh(f.input, &f.mesh);
    if (rc == 0) f.mesh->id = f.index;
    if (rc == 0) rc = edges_to_boundaries(er, ne, pParams);
    if (rc == 0) rc = trim_flip_finish(&f.mesh, face->flipnorm == 1);
    if (rc == 0) *ppMesh = f.mesh, f.mesh = nullptr;
    free_edges(er, ne);
    if (er != local) gk_free(er);
    free_faces(&f, 1);
    return rc;
}

int MeshKvShell(KV_SHELL* shell, const GK_MESH_PARAMS* pParams, int* pCount, GK_MESH*** pppMesh)
{
    *pCount = 0;
    *pppMesh = nullptr;
    const int nf = count_faces(shell);
    if (nf == 0) return -1;
    if (nf == 1) {
        GK_MESH* mesh = nullptr;
        const int rc = MeshKvFace(shell->face0, pParams, &mesh);
        return one_mesh_array(rc, mesh, pCount, pppMesh);
    }
    int ne = 0;
    KV_FACE* face = shell->face0;
    for (int i = 0; i < nf; ++i, face = face->next)
        for_each_tedge(face, [&](KV_BOUNDARY* b, KV_TEDGE* te) { ne += shell_edge_usable(b, te); });
    if (ne == 0) return -2;
    FaceRec* fr = static_cast<FaceRec*>(gk_alloc_zero((size_t)nf, sizeof(FaceRec)));
    EdgeRec* er = static_cast<EdgeRec*>(gk_alloc_zero((size_t)ne, sizeof(EdgeRec)));
    GK_MESH** out = static_cast<GK_MESH**>(gk_alloc(sizeof(GK_MESH*) * (size_t)nf));
    int rc = fr && er && out ? 0 : GK_OUT_OF_MEMORY;
    const GK_MESH_PARAMS p = *pParams;
    face = shell->face0;
    for (int i = 0; rc == 0 && i < nf; ++i, face = face->next) {
        fr[i].index = i + 1;
        fr[i].face = face;
        rc = PrepareKvFaceMeshInput(face, &p, &fr[i].srf, &fr[i].input);
        if (rc == 0) note_steps(&fr[i]);
    }
    // The faces' records and the usable edges in the order met, each
    // sorted by address so that a twin's face and whether the twin came
    // first are found by bisection: a shell's cost stays linear in its
    // faces.
    Keyed* faces = static_cast<Keyed*>(gk_alloc(sizeof(Keyed) * (size_t)nf));
    Keyed* met = static_cast<Keyed*>(gk_alloc(sizeof(Keyed) * (size_t)ne));
    if (rc == 0 && (!faces || !met)) rc = GK_OUT_OF_MEMORY;
    int k = 0;
    for (int i = 0; rc == 0 && i < nf; ++i) {
        faces[i] = {fr[i].face, i};
        for_each_tedge(fr[i].face, [&](KV_BOUNDARY* b, KV_TEDGE* te) {
            if (shell_edge_usable(b, te) && k < ne) met[k] = {te, k}, ++k;
        });
    }
    if (rc == 0) {
        std::sort(faces, faces + nf, by_key);
        std::sort(met, met + k, by_key);
    }
    const int usable = k;
    k = 0;
    for (int i = 0, order = 0; rc == 0 && i < nf; ++i)
        for_each_tedge(fr[i].face, [&](KV_BOUNDARY* b, KV_TEDGE* te) {
            if (!shell_edge_usable(b, te) || order >= usable) return;
            const int here = order++;
            // Twins that both hold a curve make one record, the first met.
            const Keyed* twin = find_key(met, usable, te->twin);
            if (twin && twin->index < here) return;
            EdgeRec& e = er[k];
            e.index = ++k;
            e.fr[0] = &fr[i];
            e.crv = te->edge;
            e.te[0] = te;
            e.te[1] = te->twin;
            KV_FACE* tf = te->twin ? kv_te_face(te->twin) : nullptr;
            if (const Keyed* f = find_key(faces, nf, tf)) e.fr[1] = &fr[f->index];
        });
    gk_free(faces);
    gk_free(met);
    ne = k;
    if (rc == 0) rc = mesh_shell_faces(fr, nf, er, ne, &p);
    if (rc == 0) {
        for (int i = 0; i < nf; ++i) out[i] = fr[i].mesh, fr[i].mesh = nullptr;
        *pCount = nf;
        *pppMesh = out;
        out = nullptr;
    }
    if (er) free_edges(er, ne);
    if (fr) free_faces(fr, nf);
    gk_free(er);
    gk_free(fr);
    gk_free(out);
    return rc;
}

int GK_MeshKvObject(KV_OB* ob, const GK_MESH_PARAMS* pParams, int* pCount, GK_MESH*** pppMesh)
{
    if (pCount) *pCount = 0;
    if (!pppMesh) return GK_ILLEGAL("!pppMesh");
    *pppMesh = nullptr;
    if (!ob || !pParams) return GK_ILLEGAL("!ob || !pParams");
    if (GK_CheckCancel() != GK_SUCCESS) return GK_CANCEL;
    int count = 0;
    int rc = GK_ILLEGAL_INPUT;
    GK_MESH* mesh = nullptr;
    switch (kv_type(ob)) {
    case KV_SURFACE_ID:
        rc = MeshKvSurface(static_cast<KV_SURFACE*>(ob), pParams, &mesh);
        rc = one_mesh_array(rc, mesh, &count, pppMesh);
        break;
    case KV_FACE_ID:
        rc = MeshKvFace(static_cast<KV_FACE*>(ob), pParams, &mesh);
        rc = one_mesh_array(rc, mesh, &count, pppMesh);
        break;
    case KV_SHELL_ID:
        rc = MeshKvShell(static_cast<KV_SHELL*>(ob), pParams, &count, pppMesh);
        break;
    default:
        return GK_ILLEGAL("kv_type(ob) is not a surface, face or shell");
    }
    if (pCount) *pCount = count;
    return rc;
}

int GK_KvCurveToPolyline(KV_OB* ob, const GK_MESH_PARAMS* pParams, int first,
                         GK_POLYLINE* pPolyline)
{
    if (GK_CheckCancel() != GK_SUCCESS) return GK_CANCEL;
    if (!ob || !pParams || !pPolyline) return GK_ILLEGAL("!ob || !pParams || !pPolyline");
    const double angle = params_angle(pParams);
    int rc = 0;
    auto piece = [&](KV_SPLINE* bs, int reverse) {
        if (rc != 0) return;
        rc = spline_polyline(bs, reverse, first, angle, pParams, 0.0, pPolyline);
        first = 0;
    };
    // A 3-D curve forwards, or backwards from its last spline.
    auto curve = [&](KV_OB* crv, int reverse) {
        if (!reverse) {
            for (KV_SPLINE* bs = first_spline(crv); bs; bs = next_spline(crv, bs)) piece(bs, 0);
            return;
        }
        KV_SPLINE* last = first_spline(crv);
        if (kv_type(crv) == KV_CURVE_ID) last = last->prev;
        for (KV_SPLINE* bs = last;;) {
            piece(bs, 1);
            if (kv_type(crv) != KV_CURVE_ID || bs == first_spline(crv)) break;
            bs = bs->prev;
        }
    };
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
        curve(ob, 0);
        return rc;
    case KV_TEDGE_ID: {
        KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
        KV_OB* crv = kv_te_edge(te);
        if (!crv) return GK_ILLEGAL("!crv");
        curve(crv, te->revedge == 1);
        return rc;
    }
    case KV_BOUNDARY_ID: {
        KV_BOUNDARY* b = static_cast<KV_BOUNDARY*>(ob);
        KV_TEDGE* te = b->te0;
        if (te) do {
                if (KV_OB* crv = kv_te_edge(te)) curve(crv, te->revedge == 1);
                te = te->next;
            } while (rc == 0 && te && te != b->te0);
        return rc;
    }
    default:
        return GK_ILLEGAL("kv_type(ob) is not a curve, trimmed edge or boundary");
    }
}
