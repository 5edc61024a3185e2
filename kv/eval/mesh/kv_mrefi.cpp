// kv_mrefi.cpp: level-wise mesh refinement to chord heights and an edge
// length.
#include "kv/eval/mesh/kv_mrefi.h"

#include <cmath>

#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/mesh/kv_mesh_impl.h"
#include "kv/object/base/kv_ob.h"

namespace {

constexpr int kTickOwner = 601;
constexpr double kOff = 1e15;

// Links a free member into its ring just before `at`.
template <class T> void insert_before(T* m, T* at)
{
    T* prev = at->prev ? at->prev : at;
    m->prev = prev;
    m->next = at;
    prev->next = m;
    at->prev = m;
}

// Deletes every member, clearing the cross references first: after a
// failed face split an edge may list a face that does not name it.
void empty_mesh(KV_MESH* mesh)
{
    auto each = [](auto* first, auto op) {
        auto* m = first;
        if (m) do {
                auto* next = m->next;
                op(m);
                m = next;
            } while (m && m != first);
    };
    each(mesh->edges, [](KV_MESHEDGE* e) {
        kv_free(&e->face, kv_mesh_capacity(e->facecnt, 2) * sizeof(KV_MESHFACE*));
        e->facecnt = 0;
        e->vertex[0] = e->vertex[1] = nullptr;
    });
    each(mesh->faces, [](KV_MESHFACE* f) { f->edge[0] = f->edge[1] = f->edge[2] = nullptr; });
    each(mesh->vertices, [](KV_MESHVERTEX* v) {
        kv_free(&v->edge, kv_mesh_capacity(v->edgecnt, 8) * sizeof(KV_MESHEDGE*));
        v->edgecnt = 0;
    });
    auto drop = [](auto** ring) {
        while (*ring) {
            KV_OB* ob = *ring;
            *ring = (*ring)->next != *ring ? (*ring)->next : nullptr;
            kv_delete(&ob);
        }
    };
    drop(&mesh->faces);
    drop(&mesh->edges);
    drop(&mesh->vertices);
}

// A new vertex at the midpoint found on ob (kind 0 free, 1 curve, 2 surface).
KV_MESHVERTEX* mid_vertex(int kind, KV_OB* ob, const double* params, const double* Q)
{
    if (kind == 1) return kv_bld_mvert_crv(ob, params[0]);
    if (kind == 2) return kv_bld_mvert_srf(ob, params[0], params[1]);
    return kv_bld_mvert(Q);
}

bool seam_or_singular(const KV_MESHVERTEX* v)
{
    return v->on_seam || v->singular;
}

// Splits e at the new vertex M: the first half is a new edge before e.
int split_edge(KV_MESHEDGE* e, KV_MESHVERTEX* M)
{
    KV_MESHVERTEX* P0 = e->vertex[0];
    KV_MESHEDGE* e2 = static_cast<KV_MESHEDGE*>(kv_new(KV_MESHEDGE_ID));
    KV_MESHEDGE** vedges = kv_medge_array(8);
    KV_MESHFACE** faces = e->facecnt ? kv_mface_array(kv_mesh_capacity(e->facecnt, 2)) : nullptr;
    if (!e2 || !vedges || (e->facecnt && !faces)) {
        KV_OB* ob = e2;
        if (ob) kv_delete(&ob);
        kv_free(&vedges, 8 * sizeof(KV_MESHEDGE*));
        kv_free(&faces, sizeof(KV_MESHFACE*));
        return -1;
    }
    for (unsigned i = 0; i < e->facecnt; ++i) faces[i] = e->face[i];
    e2->face = faces;
    e2->facecnt = e->facecnt;
    e2->vertex[0] = P0;
    e2->vertex[1] = M;
    e2->on_tedge = e->on_tedge;
    e2->crease = e->crease;
    e2->at_end0 = e->at_end0;
    e2->flag = 1;
    e->at_end0 = 0;
    e->flag = 1;
    e->vertex[0] = M;
    M->edge = vedges;
    M->edge[0] = e2;
    M->edge[1] = e;
    M->edgecnt = 2;
    for (unsigned i = 0; i < P0->edgecnt; ++i)
        if (P0->edge[i] == e) {
            P0->edge[i] = e2;
            break;
        }
    insert_before(e2, e);
    insert_before(M, P0);
    return 1;
}


struct Tests {
    int on_height, on_ratio, on_length;
    double height2, ratio2, length2;
};

// The edge's midpoint on its object, as kv_medge_midpoint finds it.
struct Mid {
    int kind = -1;
    KV_OB* ob = nullptr;
    double params[2] = {0, 0};
    double Q[3] = {0, 0, 0};
};

bool find_mid(KV_MESHEDGE* e, Mid* mid)
{
    mid->kind = kv_medge_midpoint(e, mid->Q, &mid->ob, mid->params);
    return mid->kind >= 0;
}

// 1 when the edge fails a test (mid then holds its midpoint), 0 when it
// passes, -1 when it has no midpoint.
int chord_test(KV_MESHEDGE* e, const Tests& t, Mid* mid)
{
    const double* P0 = e->vertex[0]->coordinates;
    const double* P1 = e->vertex[1]->coordinates;
    double L2 = 0;
    for (int k = 0; k < 3; ++k) L2 += (P1[k] - P0[k]) * (P1[k] - P0[k]);
    const bool long_edge = t.on_length && L2 > t.length2;
    if (!t.on_height && !t.on_ratio && !long_edge) return 0;
    if (e->vertex[0] == e->vertex[1]) return 0;
    if (!find_mid(e, mid)) return -1;
    if (long_edge) return 1;
    double h[3], d[3];
    double h2 = 0;
    for (int k = 0; k < 3; ++k) {
        h[k] = 0.5 * (P0[k] + P1[k]) - mid->Q[k];
        d[k] = P0[k] - P1[k];
        h2 += h[k] * h[k];
    }
    double dev = h2;
    if (4 * h2 < L2) {
        const double c[3] = {d[1] * h[2] - d[2] * h[1], d[2] * h[0] - d[0] * h[2],
                             d[0] * h[1] - d[1] * h[0]};
        dev = (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / L2;
    }
    return (t.on_height && dev > t.height2) || (t.on_ratio && dev > L2 * t.ratio2);
}

// Splits e at its midpoint: 1, or -2 when memory fails (e kept).
int split_at(KV_MESHEDGE* e, const Mid& mid)
{
    KV_MESHVERTEX* M = mid_vertex(mid.kind, mid.ob, mid.params, mid.Q);
    if (!M) return -2;
    const bool seam_rule =
        (mid.kind == 1 && e->on_tedge) || (mid.kind == 2 && mid.ob->rec == KV_SURFACE_ID);
    const KV_MESHVERTEX* a = e->vertex[0];
    const KV_MESHVERTEX* b = e->vertex[1];
    if (seam_rule && seam_or_singular(a) && seam_or_singular(b) && (a->on_seam || b->on_seam))
        M->on_seam = 1;
    if (split_edge(e, M) != 1) {
        KV_OB* ob_m = M;
        kv_delete(&ob_m);
        return -2;
    }
    return 1;
}

// One side of a face in the face's direction: an edge and its reversal bit.
struct SIDE {
    KV_MESHEDGE* e;
    int rev;
};

// The halves of a split side, start -> M and M -> end; false when the
// first half cannot be found.
bool halves(SIDE s, SIDE* first, SIDE* second, KV_MESHVERTEX** M, KV_MESHFACE* f)
{
    KV_MESHVERTEX* m = s.e->vertex[0];
    KV_MESHEDGE* e2 = nullptr;
    for (unsigned i = 0; i < m->edgecnt && !e2; ++i) {
        KV_MESHEDGE* c = m->edge[i];
        if (c == s.e || c->vertex[1] != m) continue;
        for (unsigned k = 0; k < c->facecnt; ++k)
            if (c->face[k] == f) e2 = c;
    }
    if (!e2) return false;
    *M = m;
    *first = s.rev ? SIDE{s.e, 1} : SIDE{e2, 0};
    *second = s.rev ? SIDE{e2, 1} : SIDE{s.e, 0};
    return true;
}

double dist2(const KV_MESHVERTEX* a, const KV_MESHVERTEX* b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k)
        s += (a->coordinates[k] - b->coordinates[k]) * (a->coordinates[k] - b->coordinates[k]);
    return s;
}


// The whole of a face's side k from corner to corner, split or not.
bool side_ends(KV_MESHFACE* f, int k, KV_MESHVERTEX** from, KV_MESHVERTEX** to, KV_MESHVERTEX** M)
{
    const SIDE s{f->edge[k], static_cast<int>(kv_mface_rev(f, k))};
    *M = nullptr;
    if (!s.e->flag) {
        *from = s.e->vertex[s.rev];
        *to = s.e->vertex[1 - s.rev];
        return true;
    }
    SIDE a, b;
    if (!halves(s, &a, &b, M, f)) return false;
    *from = a.e->vertex[a.rev];
    *to = b.e->vertex[1 - b.rev];
    return true;
}

// A face that lost some sides but keeps a longer one whole is cut from a
// split side's midpoint across to the far corner (or along the diagonal of
// the quad left by two).  Where that cut fails the test while the longer
// side passed it, as on a sliver whose long side runs through an
// inflection, the next level splits the cut, cuts across again, and never
// ends: the long side is split here instead.  1 when it was, 0 when not,
// -2 without memory.
int close_face(KV_MESHFACE* f, const Tests& t)
{
    int split[3], n = 0;
    for (int k = 0; k < 3; ++k) n += split[k] = f->edge[k]->flag;
    if (n == 0 || n == 3) return 0;
    KV_MESHVERTEX *from[3], *to[3], *M[3];
    double len[3];
    for (int k = 0; k < 3; ++k) {
        if (!side_ends(f, k, &from[k], &to[k], &M[k])) return 0;
        len[k] = dist2(from[k], to[k]);
    }
    // The longest whole side, which must be longer than every split one.
    int whole = -1;
    for (int k = 0; k < 3; ++k)
        if (!split[k] && (whole < 0 || len[k] > len[whole])) whole = k;
    for (int k = 0; k < 3; ++k)
        if (split[k] && len[k] >= len[whole]) return 0;
    // The cut the face pass would make, tested as the next level would.
    KV_MESHEDGE cut{};
    if (n == 1) {
        const int s = split[0] ? 0 : split[1] ? 1 : 2;
        cut.vertex[0] = M[s];
        cut.vertex[1] = from[(s + 2) % 3];
    } else {
        const int a = (whole + 1) % 3, b = (whole + 2) % 3;
        KV_MESHVERTEX* X = from[a];
        KV_MESHVERTEX* Z = from[whole];
        if (dist2(X, M[b]) < dist2(Z, M[a]))
            cut.vertex[0] = M[b], cut.vertex[1] = X;
        else
            cut.vertex[0] = M[a], cut.vertex[1] = Z;
    }
    Mid mid;
    if (chord_test(&cut, t, &mid) != 1) return 0;
    KV_MESHEDGE* e = f->edge[whole];
    return find_mid(e, &mid) ? split_at(e, mid) : 0;
}

}  // namespace

KV_MESHEDGE* kv_bld_medge_flagged(KV_MESHVERTEX* first, KV_MESHVERTEX* second)
{
    KV_MESHEDGE* e = kv_bld_medge(first, second);
    if (e) e->flag = 1;
    return e;
}

int kv_medge_refine(KV_MESHEDGE* e, int on_height, int on_ratio, int on_length, double height2,
                    double ratio2, double length2)
{
    if (!e || !e->vertex[0] || !e->vertex[1]) return -1;
    e->flag = 0;
    const Tests t{on_height, on_ratio, on_length, height2, ratio2, length2};
    Mid mid;
    const int r = chord_test(e, t, &mid);
    if (r <= 0) return r;
    return split_at(e, mid);
}

int kv_mface_count_split(KV_MESHFACE* f)
{
    if (!f) return 0;
    int split[3];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        split[k] = f->edge[k] && f->edge[k]->flag;
        n += split[k];
    }
    // The first side of the run of split sides (cyclically).
    int first = 0;
    if (n == 1) first = split[0] ? 0 : split[1] ? 1 : 2;
    if (n == 2) first = !split[0] ? 1 : !split[1] ? 2 : 0;
    if (first) {
        KV_MESHEDGE* e[3];
        unsigned r[3];
        for (int k = 0; k < 3; ++k) {
            e[k] = f->edge[(k + first) % 3];
            r[k] = kv_mface_rev(f, (k + first) % 3);
        }
        for (int k = 0; k < 3; ++k) f->edge[k] = e[k];
        f->reverse0 = r[0];
        f->reverse1 = r[1];
        f->reverse2 = r[2];
    }
    return n;
}

int kv_mface_refine(KV_MESHFACE* f)
{
    if (!f) return 0;
    const int n = kv_mface_count_split(f);
    if (n == 0) return 0;
    SIDE side[3];
    for (int k = 0; k < 3; ++k) side[k] = {f->edge[k], static_cast<int>(kv_mface_rev(f, k))};
    SIDE a[3], b[3];  // halves: start -> M, M -> end
    KV_MESHVERTEX* M[3] = {};
    for (int k = 0; k < n; ++k)
        if (!halves(side[k], &a[k], &b[k], &M[k], f)) return -n;
    // A split side's edge now starts at its midpoint: X from the first half.
    KV_MESHVERTEX* X = a[0].e->vertex[a[0].rev];
    KV_MESHVERTEX* Z = kv_mface_start(f, 2);
    // New edges, then the pieces, each as three sides in the face's turn.
    KV_MESHEDGE* ne[3] = {};
    SIDE piece[4][3];
    int pieces = n + 1;
    bool ok = true;
    auto edge = [&ok](KV_MESHVERTEX* p, KV_MESHVERTEX* q) {
        KV_MESHEDGE* e = ok ? kv_bld_medge_flagged(p, q) : nullptr;
        ok = e != nullptr;
        return e;
    };
    if (n == 1) {
        ne[0] = edge(M[0], Z);
        piece[0][0] = a[0], piece[0][1] = {ne[0], 0}, piece[0][2] = side[2];
        piece[1][0] = b[0], piece[1][1] = side[1], piece[1][2] = {ne[0], 1};
    } else if (n == 2) {
        ne[0] = edge(M[0], M[1]);
        piece[0][0] = b[0], piece[0][1] = a[1], piece[0][2] = {ne[0], 1};
        if (dist2(X, M[1]) < dist2(Z, M[0])) {
            ne[1] = edge(M[1], X);
            piece[1][0] = a[0], piece[1][1] = {ne[0], 0}, piece[1][2] = {ne[1], 0};
            piece[2][0] = {ne[1], 1}, piece[2][1] = b[1], piece[2][2] = side[2];
        } else {
            ne[1] = edge(M[0], Z);
            piece[1][0] = a[0], piece[1][1] = {ne[1], 0}, piece[1][2] = side[2];
            piece[2][0] = {ne[0], 0}, piece[2][1] = b[1], piece[2][2] = {ne[1], 1};
        }
    } else {
        ne[0] = edge(M[0], M[1]);
        ne[1] = edge(M[1], M[2]);
        ne[2] = edge(M[2], M[0]);
        piece[0][0] = a[0], piece[0][1] = {ne[2], 1}, piece[0][2] = b[2];
        piece[1][0] = b[0], piece[1][1] = a[1], piece[1][2] = {ne[0], 1};
        piece[2][0] = b[1], piece[2][1] = a[2], piece[2][2] = {ne[1], 1};
        piece[3][0] = {ne[0], 0}, piece[3][1] = {ne[1], 0}, piece[3][2] = {ne[2], 0};
    }
    KV_MESHFACE* made[4] = {};
    for (int p = 0; p < pieces && ok; ++p) {
        const SIDE* s = piece[p];
        made[p] = kv_bld_mface(s[0].e, s[0].rev, s[1].e, s[1].rev, s[2].e, s[2].rev);
        ok = made[p] != nullptr;
    }
    if (!ok) {
        for (KV_OB* ob : made)
            if (ob) kv_delete(&ob);
        for (KV_OB* ob : ne)
            if (ob) kv_delete(&ob);
        return -n;
    }
    // The face becomes the first piece: out of every array that lists it,
    // then in place of the piece in the piece's edges.
    for (int k = 0; k < 3; ++k) kv_medge_leave_face(side[k].e, f);
    for (int k = 0; k < n; ++k) kv_medge_leave_face(side[k].rev ? b[k].e : a[k].e, f);
    KV_MESHFACE* first = made[0];
    for (int k = 0; k < 3; ++k) {
        KV_MESHEDGE* e = first->edge[k];
        for (unsigned i = 0; i < e->facecnt; ++i)
            if (e->face[i] == first) e->face[i] = f;
        f->edge[k] = e;
        first->edge[k] = nullptr;
    }
    f->reverse0 = first->reverse0;
    f->reverse1 = first->reverse1;
    f->reverse2 = first->reverse2;
    KV_OB* gone = first;
    kv_delete(&gone);
    for (int p = 1; p < pieces; ++p) insert_before(made[p], f);
    for (int k = 0; k < n; ++k) insert_before(ne[k], side[0].e);
    return n;
}

int kv_refine_pass(KV_MESH* mesh, int level, int max_levels, int max_faces, int edges, int faces,
                   int on_height, int on_ratio, int on_length, double height2, double ratio2,
                   double length2)
{
    if (!mesh) return 0;
    for (;; ++level) {
        if (level > max_levels || (max_faces > 0 && faces >= max_faces) || !kv_tick(kTickOwner))
            return 1;
        int splits = 0;
        KV_MESHEDGE* e = mesh->edges;
        for (int i = 0; i < edges && e; ++i) {
            KV_MESHEDGE* next = e->next;
            const int r = e->flag ? kv_medge_refine(e, on_height, on_ratio, on_length, height2,
                                                    ratio2, length2)
                                  : 0;
            // An edge left unsplit for want of memory would pass as refined.
            if (r == -2 || (r == 1 && ++splits % 256 == 0 && !kv_tick(kTickOwner))) {
                empty_mesh(mesh);
                return -1;
            }
            e = next;
        }
        if (splits == 0) return 0;
        const Tests t{on_height, on_ratio, on_length, height2, ratio2, length2};
        for (bool again = true; again;) {
            again = false;
            KV_MESHFACE* g = mesh->faces;
            for (int i = 0; i < faces && g; ++i, g = g->next) {
                const int r = close_face(g, t);
                if (r == -2 || (r == 1 && ++splits % 256 == 0 && !kv_tick(kTickOwner))) {
                    empty_mesh(mesh);
                    return -1;
                }
                again |= r == 1;
            }
        }
        edges += splits;
        KV_MESHFACE* f = mesh->faces;
        for (int i = 0, n = faces; i < n && f; ++i) {
            KV_MESHFACE* next = f->next;
            const int r = kv_mface_refine(f);
            if (r < 0) {
                empty_mesh(mesh);
                return -1;
            }
            edges += r;
            faces += r;
            f = next;
        }
    }
}

int kv_refine_mesh(KV_MESH* mesh, double max_height, double max_height_ratio,
                   double max_edge_length, int max_levels, int max_faces)
{
    if (!mesh || !mesh->edges) return 0;
    const int on_h = max_height > 0, on_r = max_height_ratio > 0, on_l = max_edge_length > 0;
    if (!on_h && !on_r && !on_l) return 0;
    const double h2 = on_h ? max_height * max_height : kOff;
    const double r2 = on_r ? max_height_ratio * max_height_ratio : kOff;
    const double l2 = on_l ? max_edge_length * max_edge_length : kOff;
    int levels = max_levels;
    if (levels < 1) {
        levels = 8;
        if (on_l) {
            levels = 10;
            if (mesh->box && kv_obj_box(mesh)) {
                double d2 = 0;
                for (int k = 0; k < 3; ++k)
                    d2 += (mesh->box->max[k] - mesh->box->min[k]) *
                          (mesh->box->max[k] - mesh->box->min[k]);
                const double n = std::sqrt(d2) / max_edge_length + 1;
                levels = n >= 10 ? 10 : n <= 8 ? 8 : static_cast<int>(n);
                kv_box_set_stale(mesh->box);
            }
        }
    }
    int edges = 0;
    for (KV_MESHEDGE* e = mesh->edges; e && edges < KV_MAX_STREAM_COUNT;) {
        e->flag = 1;
        ++edges;
        e = e->next;
        if (e == mesh->edges) break;
    }
    const int faces = kv_mesh_count(mesh, 2);
    kv_tick_begin(kTickOwner, levels);
    const int r =
        kv_refine_pass(mesh, 1, levels, max_faces, edges, faces, on_h, on_r, on_l, h2, r2, l2);
    kv_tick_end(kTickOwner);
    return r;
}
