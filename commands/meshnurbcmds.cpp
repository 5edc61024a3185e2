// meshnurbcmds.cpp - MeshToNurb and CurveSeam.
//
// MeshToNurb makes one planar face per triangle and joins neighbouring
// faces through the mesh's side adjacency: each shared side keeps one 3-D
// curve, on the face that runs it from the smaller to the larger point
// index; the other face's trimmed edge runs against it as its twin.
//
// The adjacency arrays come from the GK heap (gk_alloc, whose blocks free()
// takes), so the allocation-failure sweep reaches them.
#include "commands/meshnurbcmds.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/attribute.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/base/kv_vec.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/giobjects.h"
#include "view/viewport.h"

namespace {

// One side run from its start to a larger end index, and the side of
// another triangle that runs it back.
struct SIDEREC {
    int32_t next;  // the start point's next record, or -1
    int32_t other;  // end point
    int32_t face, side;
    int32_t face2, side2;  // -1 until a side runs it back
};

template <typename T> T* GkArray(size_t n)
{
    return static_cast<T*>(gk_alloc(sizeof(T) * (n ? n : 1)));
}

void AppendSide(SIDEREC* recs, int32_t* head, int32_t* tail, int32_t k, int32_t a)
{
    if (tail[a] < 0)
        head[a] = k;
    else
        recs[tail[a]].next = k;
    tail[a] = k;
}

// kv_face_triangle refuses corners within the coarse tolerance of each
// other and corners on one line (their parallelogram is no convex quad):
// such a triangle has no face.  Any other refusal is a failure.
bool TriangleHasNoFace(const double* p0, const double* p1, const double* p2)
{
    const double c2 = kv_tol_coarse * kv_tol_coarse;
    if (kv_v_dist2(p1, p0, 3) < c2 || kv_v_dist2(p2, p1, 3) < c2 || kv_v_dist2(p0, p2, 3) < c2)
        return true;
    double p3[3];
    for (int c = 0; c < 3; ++c) p3[c] = p0[c] + p2[c] - p1[c];
    return !kv_quad_convex(p0, p1, p2, p3);
}

KV_TEDGE* NthEdge(KV_FACE* f, int n)
{
    KV_TEDGE* te = f->ob ? f->ob->te0 : nullptr;
    for (int k = 0; k < n && te; ++k) te = te->next;
    return te;
}

}  // namespace

int BuildMeshAdjacency(const MESHOBJ* mesh, int* nedges, int32_t** edges, int32_t** face_edges,
                       int32_t** edge_faces)
{
    *nedges = 0;
    *edges = *face_edges = *edge_faces = nullptr;
    const size_t nf = mesh->nfaces > 0 ? (size_t)mesh->nfaces : 0;
    const size_t np = mesh->npoints > 0 ? (size_t)mesh->npoints : 0;
    const size_t sides = 3 * nf;
    if (sides > INT32_MAX) return 0;
    const int32_t* tri = mesh->faces;
    int32_t* head = GkArray<int32_t>(np);
    int32_t* tail = GkArray<int32_t>(np);
    SIDEREC* recs = GkArray<SIDEREC>(sides);
    int ok = 0;
    if (head && tail && recs) {
        for (size_t i = 0; i < np; ++i) head[i] = tail[i] = -1;
        int32_t count = 0;
        for (size_t f = 0; f < nf; ++f)
            for (int s = 0; s < 3; ++s) {
                const int32_t a = tri[3 * f + s], b = tri[3 * f + (s + 1) % 3];
                if (a >= b) continue;
                recs[count] = {-1, b, (int32_t)f, s, -1, -1};
                AppendSide(recs, head, tail, count++, a);
            }
        for (size_t f = 0; f < nf; ++f)
            for (int s = 0; s < 3; ++s) {
                const int32_t a = tri[3 * f + s], b = tri[3 * f + (s + 1) % 3];
                if (b >= a) continue;
                for (int32_t k = head[b]; k >= 0; k = recs[k].next)
                    if (recs[k].other == a && recs[k].face2 < 0) {
                        recs[k].face2 = (int32_t)f;
                        recs[k].side2 = s;
                    }
            }
        int32_t* e = GkArray<int32_t>(2 * (size_t)count);
        int32_t* ef = GkArray<int32_t>(2 * (size_t)count);
        int32_t* fe = GkArray<int32_t>(sides);
        if (e && ef && fe) {
            for (size_t i = 0; i < sides; ++i) fe[i] = -1;
            int32_t n = 0;
            for (size_t v = 0; v < np; ++v)
                for (int32_t k = head[v]; k >= 0; k = recs[k].next, ++n) {
                    const SIDEREC& r = recs[k];
                    e[2 * n] = (int32_t)v;
                    e[2 * n + 1] = r.other;
                    ef[2 * n] = r.face;
                    ef[2 * n + 1] = r.face2;
                    fe[3 * r.face + r.side] = n;
                    if (r.face2 >= 0) fe[3 * r.face2 + r.side2] = n;
                }
            *nedges = n;
            *edges = e;
            *face_edges = fe;
            *edge_faces = ef;
            ok = 1;
        } else {
            free(e);
            free(ef);
            free(fe);
        }
    }
    free(head);
    free(tail);
    free(recs);
    return ok;
}

int JoinTriangleEdges(KV_FACE* const* faces, const int32_t* face_edges, const int32_t* edge_faces,
                      int i, int s)
{
    const int32_t e = face_edges[3 * i + s];
    if (e < 0) return 0;
    const int32_t j = edge_faces[2 * e] == i ? edge_faces[2 * e + 1] : edge_faces[2 * e];
    if (j < 0 || j == i || !faces[i] || !faces[j]) return 0;
    int r = 0;
    while (r < 3 && face_edges[3 * j + r] != e) ++r;
    if (r == 3) return 0;
    KV_TEDGE* first = NthEdge(faces[i], s);
    KV_TEDGE* second = NthEdge(faces[j], r);
    double d[2];
    if (!first || !second || !first->edge || kv_domain(first->edge, d) != 0) return 0;
    KV_OB* own = second->edge;
    kv_delete(&own);
    second->edge = nullptr;
    second->twin = first;
    second->revedge = 1;
    kv_crv_reparam(second->pedge, -d[1], -d[0]);
    first->twin = second;
    return 1;
}

KV_SHELL* MeshToKvShell(const MESHOBJ* mesh)
{
    int nedges = 0;
    int32_t *edges = nullptr, *face_edges = nullptr, *edge_faces = nullptr;
    if (!BuildMeshAdjacency(mesh, &nedges, &edges, &face_edges, &edge_faces)) return nullptr;
    const int nf = mesh->nfaces;
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
    auto** faces = static_cast<KV_FACE**>(kv_alloc_zero((size_t)nf, sizeof(KV_FACE*)));
    bool ok = shell && faces;
    int made = 0, joins = 0;
    double volume6 = 0;  // six times the volume the faces enclose as oriented
    for (int i = 0; i < nf && ok; ++i) {
        const int32_t* t = mesh->faces + 3 * i;
        const double* p[3] = {mesh->points + 3 * (size_t)t[0], mesh->points + 3 * (size_t)t[1],
                              mesh->points + 3 * (size_t)t[2]};
        KV_FACE* f = kv_face_triangle(p[0], p[1], p[2]);
        if (!f) {
            ok = TriangleHasNoFace(p[0], p[1], p[2]);
            continue;
        }
        f->owner = shell;
        KV_OB* first = shell->face0;
        kv_ring_insert(f, &first);
        shell->face0 = static_cast<KV_FACE*>(first);
        faces[i] = f;
        ++made;
        // About the first point, so that far from the origin the sum does
        // not cancel away.
        double q[3][3], n[3];
        for (int k = 0; k < 3; ++k) kv_v_diff(p[k], mesh->points, q[k], 3);
        kv_v_cross(q[1], q[2], n);
        volume6 += kv_v_dot(q[0], n, 3);
    }
    if (ok && !made) ok = false;
    for (int i = 0; i < nf && ok; ++i)
        for (int s = 0; s < 3; ++s) {
            const int32_t* t = mesh->faces + 3 * i;
            if (t[s] < t[(s + 1) % 3]) joins += JoinTriangleEdges(faces, face_edges, edge_faces, i, s);
        }
    if (ok) {
        kv_shell_box(shell);
        // Every trimmed edge twinned: the shell is closed, and the faces
        // (normals by the triangles' corner order) point out of the volume
        // they enclose when it is positive.
        if (2 * joins == 3 * made) shell->outer = volume6 > 0 ? 1 : volume6 < 0 ? -1 : 0;
    }
    kv_release(faces);
    free(edges);
    free(face_edges);
    free(edge_faces);
    if (!ok && shell) {
        KV_OB* gone = shell;
        kv_delete(&gone);
        shell = nullptr;
    }
    return shell;
}

int MeshToNurbCommand()
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!(h->flags & kHeaderSelected)) continue;
        const MESHOBJ* m = AsMesh(h);
        if (!m) continue;
        KV_SHELL* shell = MeshToKvShell(m);
        if (shell) GI_AddObject(shell);
    }
    UpdateViewports();
    return 1;
}

KV_CURVE* MoveCurveSeam(KV_CURVE* curve, double t)
{
    KV_CURVE* b = static_cast<KV_CURVE*>(kv_copy(curve));
    if (!b) return nullptr;
    double d[2];
    if (kv_domain(b, d) != 0) return b;
    KV_CURVE* a = kv_crv_split(b, t);
    if (!a || a == b) {
        // Nothing split off: t at an end or outside the domain.  Inside it
        // the split itself failed.
        const double tol = kv_tol_rel * (1 + std::fabs(d[1] - d[0]));
        if (a || t <= d[0] + tol || t >= d[1] - tol) return b;
        KV_OB* gone = b;
        kv_delete(&gone);
        return nullptr;
    }
    kv_crv_reverse(a);
    kv_crv_reverse(b);
    KV_CURVE* joined = kv_crv_join_ends(&a, &b);
    KV_OB* left[2] = {a, b};
    for (KV_OB* x : left) kv_delete(&x);
    return joined;
}

namespace {

// What the user gave the object it replaces: name, layer, colour and
// shine, transparency, texture and bump files and the named attributes.
// A copy that finds no memory is left out.
void KeepObjectLook(const HEADER* from, HEADER* to)
{
    auto dup = [](const char* text) { return text ? strdup(text) : nullptr; };
    to->string = dup(from->string);
    to->texture = dup(from->texture);
    to->bump = dup(from->bump);
    to->transparency = from->transparency;
    to->layer = from->layer;
    to->red = from->red, to->green = from->green, to->blue = from->blue;
    to->shine = from->shine;
    // Oldest first, so that the copies keep the chain's order.
    std::vector<const ATTRIBUTE*> chain;
    for (const ATTRIBUTE* a = from->attributes; a; a = a->next) chain.push_back(a);
    for (auto a = chain.rbegin(); a != chain.rend(); ++a) {
        ATTRIBUTE* c = AddAttribute(to, (*a)->name);
        if (!c || (*a)->size <= 0 || !(*a)->value) continue;
        if (void* v = std::malloc((size_t)(*a)->size)) {
            std::memcpy(v, (*a)->value, (size_t)(*a)->size);
            std::free(c->value);
            c->value = v;
            c->size = (*a)->size;
        }
    }
}

}  // namespace

int CurveSeamCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a closed curve";
    go.typefilter = kGoCurve;
    go.subfilter = 1;  // closed
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_CURVE_ID) return 0;
    auto* curve = static_cast<KV_CURVE*>(go.object);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Choose new seam point";
    gp.mode = kGpObject;
    gp.object = curve;
    if (GetPoint(&gp) != 0) {
        UnhighlightAllObjects();
        UpdateViewports();
        return 0;
    }
    // The picked curve is drawn, so its node names its document object.
    DISPLAYOBJ* node = KvObjectNode(curve);
    KV_CURVE* moved = node ? MoveCurveSeam(curve, gp.curveparam) : nullptr;
    UnhighlightAllObjects();
    HEADER* h = moved ? NewKvObject(moved) : nullptr;  // deletes the curve on failure
    if (!h) {
        UpdateViewports();
        return 0;
    }
    KeepObjectLook(node->header, h);
    DeleteHeader(node->header);
    CreateHeader(h);
    RegenObject(h);
    RepaintAllViewportBuffers();
    UpdateViewports();
    return 1;
}
