// kv_tess.cpp: the crude tessellation entry, curve polylines and lists.
#include "kv/eval/mesh/kv_tess.h"

#include "kv/construct/kv_vtol.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/mesh/kv_sftri.h"
#include "kv/eval/mesh/kv_shtri.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// Builds the first coarse mesh of a kernel object by dispatching on its class: one-parameter
// objects become polylines through their span breaks, lists are meshed member by member and
// joined, and surfaces, faces and larger bodies go to the kv_tri routines. The list routine and
// the dispatcher call each other, so nested lists recurse. A mesh handed out belongs to the caller
// and may be partial when the returned code is negative.
void drop(KV_MESH** mesh)
{
    KV_OB* ob = *mesh;
    if (ob) kv_delete(&ob);
    *mesh = nullptr;
}

void drop_vertex(KV_MESHVERTEX* v)
{
    KV_OB* ob = v;
    kv_delete(&ob);
}

// An edge a -> b with its label; null (nothing kept) when either end is
// missing or the edge cannot be made.
KV_MESHEDGE* add_edge_tess(KV_MESH* mesh, KV_MESHVERTEX* a, KV_MESHVERTEX* b, int label)
{
    if (!a || !b) return nullptr;
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    if (e) kv_mesh_add_edge(e, label, mesh);
    return e;
}

}  // namespace

int kv_tess_crv(KV_OB* ob, KV_MESH** out)
{
    if (!out) return -1;
    *out = nullptr;
    const int n = ob ? kv_span_count(ob) : -1;
    if (n < 1) return -1;
    KV_SCRATCH<128> breaks(static_cast<size_t>(n) + 1);
    double* t = breaks.data();
    if (!t || kv_span_breaks(ob, t) != n + 1) return -1;
    KV_MESH* mesh = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    if (!mesh) return -1;
    int failed = 0;
    KV_MESHVERTEX* first = nullptr;
    KV_MESHVERTEX* prev = nullptr;
    KV_MESHEDGE* first_edge = nullptr;
    for (int i = 0; i < n; ++i) {
        KV_MESHVERTEX* v = kv_bld_mvert_crv(ob, t[i]);
        if (v) {
            // Labels follow the break index, not the number of successes, so a failed point leaves
            // a gap. Three open spans give vertices 1 to 4 and edges 1 to 3.
            kv_mesh_add_vertex(v, i + 1, mesh);
        } else {
            ++failed;
        }
        if (i == 0) {
            first = v;
        } else {
            KV_MESHEDGE* e = add_edge_tess(mesh, prev, v, i);
            if (!e) ++failed;
            if (i == 1) first_edge = e;
        }
        prev = v;
    }
    KV_MESHVERTEX* last = kv_bld_mvert_crv(ob, t[n]);
    if (!last) {
        ++failed;
    } else if (first && kv_v_same_rel(first->coordinates, last->coordinates, 3)) {
        // The duplicate end point was never added to the mesh, so it is deleted here; the closing
        // edge then runs from prev back to first.
        drop_vertex(last);
        last = first;
    } else {
        kv_mesh_add_vertex(last, n + 1, mesh);
    }
    KV_MESHEDGE* last_edge = add_edge_tess(mesh, prev, last, n);
    if (!last_edge) ++failed;
    // With a single span the loop never reaches i == 1, so the one edge is both first and last and
    // gets both end marks.
    if (n == 1) first_edge = last_edge;
    if (first_edge) first_edge->at_end0 = 1;
    if (last_edge) last_edge->at_end1 = 2;
    *out = mesh;
    // One bad inner point counts three times: with n = 3 and no vertex at t[1], the point and
    // edges 1 and 2 fail, giving -3.
    return -failed;
}

KV_MESH* kv_tess_list(KV_LIST* list, int* first_failed)
{
    if (first_failed) *first_failed = 0;
    if (!list || !list->link0 || list->length < 1) return nullptr;
    KV_MESH* result = nullptr;
    KV_LIST_LINK* link = list->link0;
    for (int k = 0; k < list->length; ++k, link = link->next) {
        KV_MESH* m = nullptr;
        const int r = kv_tess_crude(link->ob, &m);
        if (k == 0) {
            result = m;
            if (r != 0) {
                if (first_failed) *first_failed = 1;
                return result;
            }
            continue;
        }
        if (r != 0 || !m) {
            // A later curve with any failed point arrives here with a partial mesh, which must be
            // deleted because nothing else owns it.
            drop(&m);
            continue;
        }
        if (!result) {
            result = m;
        } else {
            kv_mesh_join(result, &m);
        }
    }
    return result;
}

int kv_tess_crude(KV_OB* ob, KV_MESH** out)
{
    if (!out) return -3;
    if (!ob) return -4;
    *out = nullptr;
    const int type = kv_type(ob);
    if (kv_is_a(type, KV_POB1_ID)) {
        const int r = kv_tess_crv(ob, out);
        return r == 0 && *out ? 0 : -1;
    }
    int failed = 0;
    switch (type) {
    case KV_LIST_ID: *out = kv_tess_list(static_cast<KV_LIST*>(ob), &failed); break;
    case KV_SURFACE_ID: *out = kv_tri_srf(static_cast<KV_SURFACE*>(ob)); break;
    case KV_FACE_ID: *out = kv_tri_face(static_cast<KV_FACE*>(ob)); break;
    case KV_SHELL_ID: *out = kv_tri_shell(static_cast<KV_SHELL*>(ob)); break;
    case KV_PART_ID: *out = kv_tri_part(static_cast<KV_PART*>(ob)); break;
    case KV_ASSEMBLY_ID: *out = kv_tri_assembly(static_cast<KV_ASSEMBLY*>(ob)); break;
    default: return -2;
    }
    return failed || !*out ? -1 : 0;
}
