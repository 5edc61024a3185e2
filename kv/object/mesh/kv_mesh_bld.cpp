// kv_mesh_bld.cpp: building mesh vertices, edges and faces, linking them
// into a mesh's rings, and the queries on them.
#include <cmath>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/mesh/kv_mesh_impl.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_te_pedge.h"

namespace {

// The p-curve parameter of a trimmed edge matching t on its 3-D curve; t
// when that cannot be had.
double pedge_param(KV_OB* ob, double t)
{
    // The cast is unchecked, so a caller must first have seen KV_TEDGE_ID in the object's `rec`.
    KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
    double own = t;
    // With `revedge` 1 the lookup is given -t, so t = 0.25 is asked for as -0.25. The fallback
    // hands back t with its sign as it came in.
    if (kv_te_pedge_param(te, te->revedge == 1 ? -t : t, &own, nullptr) != 0) return t;
    return own;
}

// Shared by the curve and surface builders, which have already evaluated P and so never pass null
// for it. The vertex keeps the pointer to its source object and does not copy the object.
KV_MESHVERTEX* long_vertex(const double* P, KV_OB* ob, int type, double p0, double p1)
{
    KV_MESHVERTEX* v =
        static_cast<KV_MESHVERTEX*>(kv_alloc_ob(KV_MESHVERTEX_ID, sizeof(KV_MESHVERTEX)));
    if (!v) return nullptr;
    // The vertex starts as a ring of one, linked to itself in both directions. The links are set
    // by hand because this path does not go through kv_new.
    v->next = v->prev = v;
    v->ksm_hanger = nullptr;
    for (int i = 0; i < 3; ++i) v->coordinates[i] = P[i];
    v->type = static_cast<unsigned>(type);
    v->object = ob;
    v->parameter[0] = p0;
    v->parameter[1] = p1;
    return v;
}

// The face whose boundary holds the trimmed edge, or null.
KV_FACE* face_of(KV_OB* te)
{
    KV_BOUNDARY* bnd = static_cast<KV_TEDGE*>(te)->owner;
    return bnd ? bnd->owner : nullptr;
}

// (u, v) on the owning face of a trimmed-edge vertex: its p-curve at the
// vertex's second parameter.
bool pcurve_uv(KV_OB* te, double s, double* uv)
{
    // Component 1 is taken as the p-curve. Its dimension must be 2 because `uv` has room for two
    // values only.
    KV_OB* pc = kv_get_component(te, 1);
    if (!pc || kv_dim(pc) != 2) return false;
    return kv_eval1_0(s, pc, uv) >= 0;
}

// Array growth for the builders.  A new array holds `capacity` entries, the
// old ones copied in; null when the heap fails.
template <class T> T** grown(T** old, size_t count, size_t capacity)
{
    // The old array is neither changed nor freed here, which lets a builder back out if a later
    // allocation fails. With count 0 nothing is read, so `old` may then be null.
    T** a = static_cast<T**>(kv_alloc_zero(capacity, sizeof(T*)));
    if (a)
        for (size_t i = 0; i < count; ++i) a[i] = old[i];
    return a;
}

// Squared distance in the parameter plane: two components, not three.
double dist2(const double* a, const double* b)
{
    double s = 0.0;
    for (int i = 0; i < 2; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertices.

KV_MESHVERTEX* kv_bld_mvert(const double* P)
{
    KV_MESHVERTEX* v = static_cast<KV_MESHVERTEX*>(kv_new(KV_MESHVERTEX_ID));
    if (v && P)
        for (int i = 0; i < 3; ++i) v->coordinates[i] = P[i];
    return v;
}

KV_MESHVERTEX* kv_bld_mvert_crv(KV_OB* ob, double t)
{
    double P[3] = {0.0, 0.0, 0.0};
    // The dimension is tested before the evaluation because P holds exactly three values.
    if (!ob || kv_dim(ob) != 3 || kv_eval1_0(t, ob, P) < 0) return nullptr;
    const double second = ob->rec == KV_TEDGE_ID ? pedge_param(ob, t) : t;
    return long_vertex(P, ob, 1, t, second);
}

KV_MESHVERTEX* kv_bld_mvert_srf(KV_OB* ob, double u, double v)
{
    double P[3] = {0.0, 0.0, 0.0};
    if (!ob || kv_dim(ob) != 3 || kv_eval2_0(u, v, ob, P) < 0) return nullptr;
    return long_vertex(P, ob, 2, u, v);
}

int kv_mvert_get_param(KV_MESHVERTEX* v, KV_OB** ob, double* params)
{
    // On -1 neither output has been touched, so a caller that needs defined values must set them
    // beforehand.
    if (!v || (v->type != 1 && v->type != 2)) return -1;
    if (ob) *ob = v->object;
    if (params) {
        params[0] = v->parameter[0];
        params[1] = v->parameter[1];
    }
    return 0;
}

int kv_mvert_set_param(KV_OB* ob, const double* params, KV_MESHVERTEX* v)
{
    if (!ob || !params || !v || (v->type != 1 && v->type != 2)) return -1;
    // The test goes by class ancestry, so a vertex can change from a curve vertex to a surface
    // vertex or back. The object is stored only after one branch has accepted it, which leaves the
    // vertex unchanged when the object is not parametric.
    if (kv_is_a(ob->rec, KV_POB1_ID)) {
        v->type = 1;
        v->parameter[0] = params[0];
        v->parameter[1] = ob->rec == KV_TEDGE_ID ? pedge_param(ob, params[0]) : params[0];
    } else if (kv_is_a(ob->rec, KV_POB2_ID)) {
        v->type = 2;
        v->parameter[0] = params[0];
        v->parameter[1] = params[1];
    } else {
        return -1;
    }
    v->object = ob;
    return 0;
}

int kv_mvert_set_pt(const double* P, KV_MESHVERTEX* v)
{
    if (!v) return -1;
    for (int i = 0; i < 3; ++i) v->coordinates[i] = P ? P[i] : 0.0;
    // The source object and parameters are left as they were, so they may no longer evaluate to
    // the new coordinates.
    if (v->type == 1 || v->type == 2) v->flag = 1;
    return 0;
}

int kv_mvert_get_pt(KV_MESHVERTEX* v, double* P)
{
    if (!v || !P) return -1;
    for (int i = 0; i < 3; ++i) P[i] = v->coordinates[i];
    return 0;
}

void kv_mvert_singular_param(int singular, double* uv, const double* other)
{
    if (!uv || !other) return;
    // With singular 1, uv (0.2, 0) and other (0.7, 0.4) give (0.7, 0): the coordinate that has no
    // meaning at the collapsed point is borrowed and the other one is kept.
    if (singular == 1 || singular == 3) uv[0] = other[0];
    if (singular == 2 || singular == 4) uv[1] = other[1];
}

// ---------------------------------------------------------------------------
// Edges.

KV_MESHEDGE* kv_bld_medge(KV_MESHVERTEX* first, KV_MESHVERTEX* second)
{
    if (!first || !second) return nullptr;
    KV_MESHVERTEX* ends[2] = {first, second};
    // A loop edge has one distinct vertex that needs two slots, an ordinary edge two vertices that
    // need one each. Treating the loop as two vertices would grow and free the same array twice.
    const int count = first == second ? 1 : 2;  // distinct vertices
    const unsigned adds = first == second ? 2 : 1;
    KV_MESHEDGE** arrays[2] = {nullptr, nullptr};
    // A vertex with 65534 entries still takes an ordinary edge but not a loop edge. A positive
    // count without an array is refused too, since growing it would copy from null.
    for (int k = 0; k < count; ++k)
        if (ends[k]->edgecnt + adds > KV_MESH_MAX_COUNT || (ends[k]->edgecnt > 0 && !ends[k]->edge))
            return nullptr;
    // Every allocation first, so that a failure changes nothing.
    bool ok = true;
    // A new array is needed only when the append crosses a block boundary: going from 7 to 8
    // entries stays in place, going from 8 to 9 moves to an array of 16. `arrays[k]` stays null
    // where the present array is large enough.
    for (int k = 0; k < count && ok; ++k) {
        const size_t n = ends[k]->edgecnt;
        const size_t cap = kv_mesh_capacity(n + adds, 8);
        if (cap > kv_mesh_capacity(n, 8) || !ends[k]->edge)
            ok = (arrays[k] = grown(ends[k]->edge, n, cap)) != nullptr;
    }
    KV_MESHEDGE* e = ok ? static_cast<KV_MESHEDGE*>(kv_new(KV_MESHEDGE_ID)) : nullptr;
    // Up to here the vertices still hold their old arrays and counts, so dropping the new arrays
    // is all the undoing there is.
    if (!e) {
        for (auto& a : arrays) kv_free(&a, sizeof(KV_MESHEDGE*));
        return nullptr;
    }
    for (int k = 0; k < count; ++k) {
        KV_MESHVERTEX* v = ends[k];
        if (arrays[k]) {
            // The size of the old array is worked out from the old count, so this must come before
            // `edgecnt` is raised. The vertex then owns the new array.
            kv_free(&v->edge, kv_mesh_capacity(v->edgecnt, 8) * sizeof(KV_MESHEDGE*));
            v->edge = arrays[k];
        }
        for (unsigned i = 0; i < adds; ++i) v->edge[v->edgecnt + i] = e;
        v->edgecnt = v->edgecnt + adds;
    }
    e->vertex[0] = first;
    e->vertex[1] = second;
    return e;
}

KV_MESHEDGE* kv_medge_find(KV_MESHVERTEX* first, KV_MESHVERTEX* second)
{
    if (!first || !second || !first->edge) return nullptr;
    // Counting down finds the edge appended last when several join the same two vertices.
    // Searching the first vertex alone is enough because kv_bld_medge enters an edge at both ends.
    // For first == second only a loop edge matches.
    for (unsigned i = first->edgecnt; i-- > 0;) {
        KV_MESHEDGE* e = first->edge[i];
        if (e && ((e->vertex[0] == first && e->vertex[1] == second) ||
                  (e->vertex[0] == second && e->vertex[1] == first)))
            return e;
    }
    return nullptr;
}

int kv_medge_vertices(KV_MESHEDGE* e, KV_MESHVERTEX** first, KV_MESHVERTEX** second)
{
    if (!e) return -1;
    if (first) *first = e->vertex[0];
    if (second) *second = e->vertex[1];
    // The outputs are written before this test, so a call that returns -1 may have stored a null
    // vertex. An end that was not asked for is not checked.
    if ((first && !e->vertex[0]) || (second && !e->vertex[1])) return -1;
    return 0;
}

int kv_medge_end_pts(KV_MESHEDGE* e, double* P0, double* P1)
{
    // Both ends must exist even when only one point is wanted.
    if (!e || !e->vertex[0] || !e->vertex[1]) return -1;
    for (int i = 0; i < 3; ++i) {
        if (P0) P0[i] = e->vertex[0]->coordinates[i];
        if (P1) P1[i] = e->vertex[1]->coordinates[i];
    }
    return 0;
}

int kv_medge_params(KV_MESHEDGE* e, KV_OB** ob0, double* params0, KV_OB** ob1, double* params1)
{
    if (!e) return -1;
    // The ends are done in order: if the second one fails, the outputs for the first have already
    // been written.
    if (kv_mvert_get_param(e->vertex[0], ob0, params0) != 0) return -1;
    return kv_mvert_get_param(e->vertex[1], ob1, params1);
}

int kv_medge_tangents(KV_MESHEDGE* e, double* T0, double* T1)
{
    if (!e) return -1;
    // The vertices are needed only for the chord, so an edge with stored tangents at the requested
    // ends passes without them.
    if ((T0 && !e->tangent0) || (T1 && !e->tangent1)) {
        if (!e->vertex[0] || !e->vertex[1]) return -1;
    }
    // Each tangent points from its own end into the edge, so the two chord values are opposite.
    // From (0, 0, 0) to (3, 0, 0), T0 is (1, 0, 0) and T1 is (-1, 0, 0). kv_get_meshface_normal
    // relies on this direction.
    for (int i = 0; i < 3; ++i) {
        if (T0) {
            T0[i] = e->tangent0 ? e->tangent[0][i]
                                : (e->vertex[1]->coordinates[i] - e->vertex[0]->coordinates[i]) / 3.0;
        }
        if (T1) {
            T1[i] = e->tangent1 ? e->tangent[1][i]
                                : (e->vertex[0]->coordinates[i] - e->vertex[1]->coordinates[i]) / 3.0;
        }
    }
    return 0;
}

namespace {

// One end of an edge as the midpoint sees it.
struct End {
    KV_MESHVERTEX* v;
    int type;  // 1 curve, 2 surface or face
    KV_OB* ob;
    // (u, v) for type 2. For type 1, p[0] is the curve parameter and p[1] the p-curve parameter of
    // a trimmed edge.
    double p[2];
};

// Puts a trimmed-edge end onto its face: (u, v) from the p-curve.
bool onto_face(End& end)
{
    KV_FACE* face = face_of(end.ob);
    double uv[2];
    // The p-curve is evaluated at p[1], not at the 3-D parameter p[0]. The end is rewritten only
    // after this succeeds; afterwards p holds (u, v).
    if (!face || !pcurve_uv(end.ob, end.p[1], uv)) return false;
    end.ob = face;
    end.type = 2;
    end.p[0] = uv[0];
    end.p[1] = uv[1];
    return true;
}

// Both ends on one two-parameter object: each end fixed from the other at a
// singular point, the point at the mean.
int surface_mid(End* ends, double* P, KV_OB** ob, double* params)
{
    // The objects are compared by pointer, so the caller must already have brought a surface and a
    // face lying on it to the same object.
    if (ends[0].ob != ends[1].ob) return -1;
    double a[2] = {ends[0].p[0], ends[0].p[1]};
    double b[2] = {ends[1].p[0], ends[1].p[1]};
    // Both corrections read the uncorrected ends, so their order does not matter. If end 0 has
    // singular 1 at (0, 0) and end 1 lies at (0.6, 0.8), a becomes (0.6, 0) and the mean is (0.6,
    // 0.4) instead of (0.3, 0.4).
    kv_mvert_singular_param(static_cast<int>(ends[0].v->singular), a, ends[1].p);
    kv_mvert_singular_param(static_cast<int>(ends[1].v->singular), b, ends[0].p);
    const double uv[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
    if (params) {
        params[0] = uv[0];
        params[1] = uv[1];
    }
    *ob = ends[0].ob;
    // `params` has been filled by now and keeps its values on failure; only the object is reset.
    if (kv_eval2_0(uv[0], uv[1], ends[0].ob, P) < 0) {
        *ob = nullptr;
        return -1;
    }
    return 2;
}

// Expects two type 1 ends with objects. Ends on one curve give the mean parameter directly, two
// trimmed edges not marked `on_tedge` go through their common face, and ends on different curves
// need an end mark to choose the curve.
int curve_mid(KV_MESHEDGE* e, End* ends, double* P, KV_OB** ob, double* params)
{
    const bool tedges = ends[0].ob->rec == KV_TEDGE_ID && ends[1].ob->rec == KV_TEDGE_ID;
    // Two ends on the same trimmed edge still count as lying across the face unless `on_tedge` is
    // set, because the mesh edge may cut through the interior instead of following the boundary.
    if (ends[0].ob != ends[1].ob || (ends[0].ob->rec == KV_TEDGE_ID && !e->on_tedge)) {
        if (tedges && !e->on_tedge) {
            // Across a face: both ends on the face the two trimmed edges bound.
            KV_FACE* face = face_of(ends[0].ob);
            if (!face || face != face_of(ends[1].ob)) return -1;
            if (!onto_face(ends[0]) || !onto_face(ends[1])) return -1;
            return surface_mid(ends, P, ob, params);
        }
        // Exactly one end lies at an end of its curve: it moves onto the
        // other end's curve.
        if ((e->at_end0 != 0) == (e->at_end1 != 0)) return -1;
        // The moved end still carries a parameter of its old curve. The block below replaces it
        // with a domain end of the new curve before the mean is taken.
        if (e->at_end0)
            ends[0].ob = ends[1].ob;
        else
            ends[1].ob = ends[0].ob;
    }
    KV_OB* crv = ends[0].ob;
    // This also applies when both ends share a curve, where it settles which end of the domain is
    // meant. On a closed curve over [0, 1], an end stored at 0 but marked 2 becomes 1, so with the
    // other end at 0.8 the midpoint is 0.9 and not 0.4.
    if (e->at_end0 || e->at_end1) {
        if (e->at_end0 && e->at_end1) return -1;
        const unsigned at = e->at_end0 ? e->at_end0 : e->at_end1;
        double dom[2];
        // Mark 1 selects the start of the domain and 2 its end; larger values are refused.
        if (at > 2 || kv_domain(crv, dom) != 0) return -1;
        ends[e->at_end0 ? 0 : 1].p[0] = at == 1 ? dom[0] : dom[1];
    }
    const double t = 0.5 * (ends[0].p[0] + ends[1].p[0]);
    // The second parameter is looked up afresh at t. Averaging those of the two ends would be
    // wrong where the p-curve runs at a different pace from the 3-D curve.
    if (params) {
        params[0] = t;
        params[1] = crv->rec == KV_TEDGE_ID ? pedge_param(crv, t) : t;
    }
    *ob = crv;
    if (kv_eval1_0(t, crv, P) < 0) {
        *ob = nullptr;
        return -1;
    }
    return 1;
}

}  // namespace

int kv_medge_midpoint(KV_MESHEDGE* e, double* P, KV_OB** ob, double* params)
{
    KV_MESHVERTEX* a = nullptr;
    KV_MESHVERTEX* b = nullptr;
    // Asking for both vertices makes this fail if either is missing, so a and b can be used
    // without further tests.
    if (!P || kv_medge_vertices(e, &a, &b) != 0) return -1;
    // A null `ob` asks for the chord's midpoint whatever the ends lie on. On this path `ob` and
    // `params` are not written.
    if (!ob || a->type == 0 || b->type == 0 || a->type == 3 || b->type == 3) {
        for (int i = 0; i < 3; ++i) P[i] = 0.5 * (a->coordinates[i] + b->coordinates[i]);
        return 0;
    }
    // Working copies: the steps below change object, type and parameters here and leave the mesh
    // vertices alone.
    End ends[2] = {{a, static_cast<int>(a->type), nullptr, {0, 0}},
                   {b, static_cast<int>(b->type), nullptr, {0, 0}}};
    if (kv_medge_params(e, &ends[0].ob, ends[0].p, &ends[1].ob, ends[1].p) != 0 || !ends[0].ob ||
        !ends[1].ob)
        return -1;
    // The face triangulation puts interior points on the face's surface and
    // boundary points on the face or its trimmed edges: a surface end
    // beside such an end is taken as on that face.
    for (int k = 0; k < 2; ++k) {
        KV_OB* other = ends[1 - k].ob;
        KV_FACE* face = other->rec == KV_FACE_ID    ? static_cast<KV_FACE*>(other)
                        : other->rec == KV_TEDGE_ID ? face_of(other)
                                                    : nullptr;
        if (ends[k].type == 2 && face && ends[k].ob == face->srf) ends[k].ob = face;
    }
    // A trimmed-edge end next to an end on that edge's face joins the face.
    for (int k = 0; k < 2; ++k) {
        End& te = ends[k];
        End& other = ends[1 - k];
        // This depends on the loop before it, which has already replaced a matching surface by its
        // face.
        if (te.type == 1 && other.type == 2 && te.ob->rec == KV_TEDGE_ID &&
            other.ob->rec == KV_FACE_ID && face_of(te.ob) == static_cast<KV_FACE*>(other.ob)) {
            if (!onto_face(te)) return -1;
            // Must follow onto_face, since only then is te.p a (u, v) pair comparable with the
            // other end's.
            kv_mvert_singular_param(static_cast<int>(te.v->singular), te.p, other.p);
        }
    }
    // What is still mixed here has no common geometry to halve, for instance a curve end beside a
    // surface that is not tied to it.
    if (ends[0].type != ends[1].type) return -1;
    if (ends[0].type == 2) return surface_mid(ends, P, ob, params);
    return curve_mid(e, ends, P, ob, params);
}

// ---------------------------------------------------------------------------
// Faces.

KV_MESHFACE* kv_bld_mface(KV_MESHEDGE* e0, int r0, KV_MESHEDGE* e1, int r1, KV_MESHEDGE* e2,
                          int r2)
{
    KV_MESHEDGE* edges[3] = {e0, e1, e2};
    for (KV_MESHEDGE* e : edges)
        if (!e) return nullptr;
    // Appends per distinct edge (a face may name one edge more than once).
    unsigned adds[3] = {0, 0, 0};
    // The appends are charged to the first place where an edge occurs: edges A, B, A give adds {2,
    // 1, 0}. The inner search stops at k at the latest.
    for (int k = 0; k < 3; ++k) {
        int first = 0;
        while (edges[first] != edges[k]) ++first;
        ++adds[first];
    }
    // The count check covers all the appends to an edge together, so a face that names an edge
    // twice needs two free places.
    for (int k = 0; k < 3; ++k)
        if (edges[k]->facecnt + adds[k] > KV_MESH_MAX_COUNT || (edges[k]->facecnt > 0 && !edges[k]->face))
            return nullptr;
    KV_MESHFACE** arrays[3] = {nullptr, nullptr, nullptr};
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
        // A repeated edge was handled at its first place; without this skip its array could be
        // replaced twice.
        if (!adds[k]) continue;
        const size_t n = edges[k]->facecnt;
        const size_t cap = kv_mesh_capacity(n + adds[k], 2);
        // With blocks of 2, a third face on an edge moves its array from 2 entries to 4, while the
        // second face fits in place.
        if (cap > kv_mesh_capacity(n, 2) || !edges[k]->face)
            ok = (arrays[k] = grown(edges[k]->face, n, cap)) != nullptr;
    }
    KV_MESHFACE* f = ok ? static_cast<KV_MESHFACE*>(kv_new(KV_MESHFACE_ID)) : nullptr;
    // As in kv_bld_medge, no edge has been altered yet, so releasing the new arrays restores the
    // starting state.
    if (!f) {
        for (auto& a : arrays) kv_free(&a, sizeof(KV_MESHFACE*));
        return nullptr;
    }
    for (int k = 0; k < 3; ++k) {
        if (!adds[k]) continue;
        KV_MESHEDGE* e = edges[k];
        if (arrays[k]) {
            // Uses the old `facecnt` for the size, so the count may be raised only afterwards.
            kv_free(&e->face, kv_mesh_capacity(e->facecnt, 2) * sizeof(KV_MESHFACE*));
            e->face = arrays[k];
        }
        for (unsigned i = 0; i < adds[k]; ++i) e->face[e->facecnt + i] = f;
        e->facecnt = e->facecnt + adds[k];
    }
    // Nothing checks that the sides join up. The caller must pass edges and reversals that run
    // head to tail, or the three corners will not describe a triangle.
    for (int k = 0; k < 3; ++k) f->edge[k] = edges[k];
    f->reverse0 = r0 != 0;
    f->reverse1 = r1 != 0;
    f->reverse2 = r2 != 0;
    return f;
}

int kv_mface_vertices(KV_MESHFACE* f, KV_MESHVERTEX** k0, KV_MESHVERTEX** k1, KV_MESHVERTEX** k2)
{
    if (!f || !f->edge[0]) return -1;
    // `edge[0]` is always required, the other two only for the corner that starts on them. A
    // return of 0 does not promise non-null corners, since an edge may lack a vertex.
    if ((k0 && !f->edge[2]) || (k2 && !f->edge[1])) return -1;
    if (k0) *k0 = kv_mface_start(f, 2);
    if (k1) *k1 = kv_mface_start(f, 0);
    if (k2) *k2 = kv_mface_start(f, 1);
    return 0;
}

int kv_mface_points(KV_MESHFACE* f, double* P0, double* P1, double* P2)
{
    KV_MESHVERTEX* k[3] = {nullptr, nullptr, nullptr};
    // All three corners are requested, so every side must exist even if the caller wants one
    // point. The points are then written in order, and those before a missing corner remain
    // written.
    if (kv_mface_vertices(f, &k[0], &k[1], &k[2]) != 0) return -1;
    double* out[3] = {P0, P1, P2};
    for (int c = 0; c < 3; ++c) {
        if (!out[c]) continue;
        if (kv_mvert_get_pt(k[c], out[c]) != 0) return -1;
    }
    return 0;
}

int kv_mface_labels(KV_MESHFACE* f, int* l0, int* l1, int* l2)
{
    int* out[3] = {l0, l1, l2};
    for (int* o : out)
        if (o) *o = 0;
    KV_MESHVERTEX* k[3] = {nullptr, nullptr, nullptr};
    if (kv_mface_vertices(f, &k[0], &k[1], &k[2]) != 0 || !k[0] || !k[1] || !k[2]) return -4;
    // The side that starts at each corner: `edge[2]` at K0, `edge[0]` at K1, `edge[1]` at K2.
    static const int leaving[3] = {2, 0, 1};
    int label[3];
    for (int c = 0; c < 3; ++c) {
        label[c] = k[c]->label;
        // A corner labelled 7 whose leaving edge has two faces is reported as -7; with a single
        // face it stays 7.
        if (f->edge[leaving[c]]->facecnt > 1) label[c] = -label[c];
        if (out[c]) *out[c] = label[c];
    }
    // The labels have all been stored by now, so they are usable with -1 to -3 as well. If K2 and
    // K0 are both zero the result is -3, and K0 goes unreported.
    if (label[2] == 0) return -3;
    if (label[1] == 0) return -2;
    if (label[0] == 0) return -1;
    return 0;
}

namespace {

void cross3(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

int kv_get_meshface_normal(KV_MESHFACE* f, double* N0, double* N1, double* N2)
{
    if (!f || !f->edge[0] || !f->edge[1] || !f->edge[2]) return -1;
    // Per edge the tangents at its start and at its end within the face,
    // each pointing into the edge.
    double at_start[3][3], at_end[3][3];
    for (int k = 0; k < 3; ++k) {
        double T[2][3];
        if (kv_medge_tangents(f->edge[k], T[0], T[1]) != 0) return -1;
        // For a reversed edge the face starts at `vertex[1]`, so the two tangents swap places.
        // They need no change of sign, as each already points into the edge from its own end.
        const int s = kv_mface_rev(f, k) ? 1 : 0;
        for (int i = 0; i < 3; ++i) {
            at_start[k][i] = T[s][i];
            at_end[k][i] = T[1 - s][i];
        }
    }
    // Corner c: the edge leaving it and the edge arriving at it.
    static const int leaving[3] = {2, 0, 1}, arriving[3] = {1, 2, 0};
    // A corner may be null when the tangents are stored; the sign test below is then skipped and
    // the cross product stands as it is.
    KV_MESHVERTEX* K[3] = {kv_mface_start(f, 2), kv_mface_start(f, 0), kv_mface_start(f, 1)};
    double* out[3] = {N0, N1, N2};
    for (int c = 0; c < 3; ++c) {
        if (!out[c]) continue;
        const double* a = at_start[leaving[c]];
        const double* b = at_end[arriving[c]];
        double N[3];
        // The first tangent heads for the next corner and the second for the previous one. For K0
        // (0, 0, 0), K1 (1, 0, 0), K2 (0, 1, 0) without stored tangents, corner 0 gives (1/3, 0,
        // 0) x (0, 1/3, 0) = (0, 0, 1/9).
        cross3(a, b, N);
        // Both tangents lie in the surface's tangent plane, so their cross
        // product is the normal up to its sign; the sign is that of the
        // corner's chords unless a curved edge's tangent swings past the
        // other edge, as on a thin triangle along a trimmed edge's arc.
        // The chords decide, and stand in where the tangents are parallel.
        if (K[0] && K[1] && K[2]) {
            const double* P = K[c]->coordinates;
            const double* next = K[(c + 1) % 3]->coordinates;
            const double* prev = K[(c + 2) % 3]->coordinates;
            double u[3], w[3], F[3];
            for (int i = 0; i < 3; ++i) u[i] = next[i] - P[i], w[i] = prev[i] - P[i];
            cross3(u, w, F);
            const double nn = dot3(N, N), ff = dot3(F, F);
            // The squared cross product equals the squared lengths times the squared sine of the
            // angle, so the tangents count as parallel at a sine of about 1e-12, whatever the size
            // of the mesh. A zero tangent also ends up here.
            if (nn <= 1e-24 * dot3(a, a) * dot3(b, b)) {
                // If the chords are degenerate as well, the tiny or zero N is kept, so a caller
                // that normalises must be ready for zero length.
                for (int i = 0; i < 3; ++i) N[i] = ff > 0.0 ? F[i] : N[i];
            } else if (dot3(N, F) < 0.0) {
                for (double& x : N) x = -x;
            }
        }
        for (int i = 0; i < 3; ++i) out[c][i] = N[i];
    }
    return 0;
}

int ksm_get_meshface_uv(KV_MESHFACE* f, KV_SURFACE** srf, int* flip, double* uv0, double* uv1,
                        double* uv2)
{
    // Cleared before the arguments are checked, so after any failure the caller finds a null
    // surface and no flip.
    if (srf) *srf = nullptr;
    if (flip) *flip = 0;
    if (!srf || !flip || !f) return -1;
    KV_MESHVERTEX* k[3] = {nullptr, nullptr, nullptr};
    if (kv_mface_vertices(f, &k[0], &k[1], &k[2]) != 0 || !k[0] || !k[1] || !k[2]) return -8;
    KV_OB* ob[3];
    double uv[3][2];
    for (int c = 0; c < 3; ++c) {
        double p[2];
        // Gives -1, -2 or -3 for corners 0, 1, 2. A failed p-curve below gives -4, -5 or -6, which
        // keeps the two causes apart.
        if (kv_mvert_get_param(k[c], &ob[c], p) != 0 || !ob[c]) return -1 - c;
        if (ob[c]->rec == KV_TEDGE_ID) {
            // A trimmed-edge corner is replaced by its owning face, so that it can match corners
            // placed on the face itself.
            KV_FACE* face = face_of(ob[c]);
            if (!face) return -1 - c;
            if (!pcurve_uv(ob[c], p[1], uv[c])) return -c - 4;
            ob[c] = face;
        } else {
            uv[c][0] = p[0];
            uv[c][1] = p[1];
        }
    }
    if (ob[0] != ob[1] || ob[1] != ob[2]) return -7;
    // A corner at a collapsed side takes the free coordinate from the
    // other two corners.
    double fixed[3][2];
    // The means are taken from `uv`, never from `fixed`, so one corrected corner does not affect
    // the next. A corner with singular 2 between corners at v 0.2 and 0.6 gets v = 0.4.
    for (int c = 0; c < 3; ++c) {
        fixed[c][0] = uv[c][0];
        fixed[c][1] = uv[c][1];
        const unsigned s = k[c]->singular;
        const double* a = uv[(c + 1) % 3];
        const double* b = uv[(c + 2) % 3];
        if ((s == 2 || s == 4) && a[1] != b[1]) fixed[c][1] = 0.5 * (a[1] + b[1]);
        if ((s == 1 || s == 3) && a[0] != b[0]) fixed[c][0] = 0.5 * (a[0] + b[0]);
    }
    // The parameters are delivered before the surface is determined, so they are filled in even if
    // the object turns out to have no surface and the result is -1.
    double* out[3] = {uv0, uv1, uv2};
    for (int c = 0; c < 3; ++c)
        if (out[c]) {
            out[c][0] = fixed[c][0];
            out[c][1] = fixed[c][1];
        }
    if (ob[0]->rec == KV_SURFACE_ID) {
        *srf = static_cast<KV_SURFACE*>(ob[0]);
    } else if (ob[0]->rec == KV_FACE_ID) {
        KV_FACE* face = static_cast<KV_FACE*>(ob[0]);
        *srf = face->srf;
        if (face->flipnorm) *flip = 1;
    }
    // An object that is neither a surface nor a face leaves the pointer null and ends here with
    // -1.
    return *srf ? 0 : -1;
}

int kv_mface_uv_orient(KV_MESHFACE* f)
{
    KV_SURFACE* srf = nullptr;
    int flip = 0;
    double uv[3][2];
    const int r = ksm_get_meshface_uv(f, &srf, &flip, uv[0], uv[1], uv[2]);
    if (r < 0) return r;
    double shortest = 0.0, longest = 0.0, area = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double* a = uv[i];
        const double* b = uv[(i + 1) % 3];
        const double len = std::sqrt(dist2(a, b));
        // The first side sets both extremes, so the zero starting values never take part in the
        // comparison.
        if (i == 0 || len < shortest) shortest = len;
        if (i == 0 || len > longest) longest = len;
        // The sum is twice the signed area, positive for counter-clockwise corners: (0, 0), (1,
        // 0), (0, 1) add 0 + 1 + 0 = 1 for an area of 0.5.
        area += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // Tested before the sign because two coincident corners leave no orientation. Three distinct
    // corners in a line have area 0 and return 0.
    if (shortest == 0.0) return 2;
    // A face with its normal flipped is judged from the other side, which turns the sense round.
    if (flip) area = -area;
    if (area < 0.0) return longest > 50.0 * shortest ? 3 : 1;
    return 0;
}

int kv_mface_flip(KV_MESHFACE* f)
{
    if (!f) return -1;
    // Both bits are saved first because they are written back crosswise, each with its own edge.
    const unsigned r1 = f->reverse1, r2 = f->reverse2;
    // Reversing all sides and swapping the last two keeps the loop head to tail the other way
    // round: K0 stays, K1 and K2 change places. The edges' face arrays need no update, as the face
    // keeps the same three edges. A second flip restores the face.
    f->reverse0 = !f->reverse0;
    KV_MESHEDGE* e1 = f->edge[1];
    f->edge[1] = f->edge[2];
    f->edge[2] = e1;
    f->reverse1 = !r2;
    f->reverse2 = !r1;
    return 0;
}

// ---------------------------------------------------------------------------
// Mesh rings.

namespace {

template <class T> int add_member(T* m, int label, T** ring)
{
    if (!m) return -1;
    // A label of 0 leaves the member's present label in place, so 0 cannot be used to clear one.
    if (label != 0) m->label = label;
    // The ring is passed by address so that the push can update the mesh's own pointer, which is
    // how the first member gets into an empty mesh.
    kv_ring_push(ring, m);
    return 0;
}

// Numbers in ring order from 1 and overwrites earlier labels, including those given when the
// members were added.
template <class T> void number_ring(T* first)
{
    int n = 0;
    kv_ring_each(first, [&n](T* m) {
        m->label = ++n;
        return 0;
    });
}

}  // namespace

int kv_mesh_add_vertex(KV_MESHVERTEX* v, int label, KV_MESH* mesh)
{
    return mesh ? add_member(v, label, &mesh->vertices) : -1;
}

int kv_mesh_add_edge(KV_MESHEDGE* e, int label, KV_MESH* mesh)
{
    return mesh ? add_member(e, label, &mesh->edges) : -1;
}

int kv_mesh_add_face(KV_MESHFACE* f, int label, KV_MESH* mesh)
{
    return mesh ? add_member(f, label, &mesh->faces) : -1;
}

int kv_mesh_count(KV_MESH* mesh, int ring)
{
    // Ring 3 passes this check and counts 0 in the switch, unlike an out-of-range ring.
    if (!mesh || ring < 0 || ring > 3) return -1;
    switch (ring) {
    case 0: return kv_ring_count(mesh->vertices);
    case 1: return kv_ring_count(mesh->edges);
    case 2: return kv_ring_count(mesh->faces);
    default: return 0;
    }
}

int kv_mesh_label(KV_MESH* mesh, const char* letters)
{
    if (!mesh) return -1;
    if (!letters) letters = "vefr";
    bool done[3] = {false, false, false};
    int result = 0;
    // An unknown or repeated letter does not stop the scan, so the remaining rings are still
    // numbered. The result tells of the last such letter: "vvxe" numbers vertices and edges and
    // returns 2, while "xvv" returns 1.
    for (const char* c = letters; *c; ++c) {
        const int ring = *c == 'v' ? 0 : *c == 'e' ? 1 : *c == 'f' ? 2 : -1;
        if (ring < 0) {
            result = 2;
            continue;
        }
        if (done[ring]) {
            result = 1;
            continue;
        }
        done[ring] = true;
        if (ring == 0) number_ring(mesh->vertices);
        if (ring == 1) number_ring(mesh->edges);
        if (ring == 2) number_ring(mesh->faces);
    }
    return result;
}

int kv_round_up(int n, int block)
{
    // A block of zero or less returns n and avoids dividing by zero. Otherwise 9 with block 8
    // leaves 1 and becomes 9 + 7 = 16, while 16 stays 16.
    if (block <= 0) return n;
    const int r = n % block;
    return r == 0 ? n : n + (block - r);
}
