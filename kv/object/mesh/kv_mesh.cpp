// kv_mesh.cpp: the KV_MESH class (type 15, parent KV_GOB): the container of
// the vertex, edge and face rings, its deep copy and its statistics dump.
#include "kv/object/mesh/kv_mesh.h"

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/mesh/kv_mesh_impl.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_stream.h"

namespace {

// Codes 2 to 4 tell which ring is at fault, but not which member or what its own kv_check() code
// was.
const char* const check_msgs_mesh[] = {
    "0: 4 (number of valid KV_MESH kv_check() messages)",
    "1: The KV_MESH object class record is corrupt.",
    "2: mesh contains a bad vertex",
    "3: mesh contains a bad edge",
    "4: mesh contains a bad face",
};
const char* const compare_msgs_mesh[] = {
    "0: 6 (number of valid KV_MESH kv_compare() messages)",
    "1: vertices differ",
    "2: edges differ",
    "3: faces differ",
    "4: different number of vertices",
    "5: different number of edges",
    "6: different number of faces",
};
const KV_MESSAGES messages_mesh = {check_msgs_mesh, compare_msgs_mesh};

KV_MESH* as_mesh(KV_OB* ob)
{
    return static_cast<KV_MESH*>(ob);
}

// The members of a ring checked in order; a member is checked before the
// walk follows its links, so a ring whose members all pass closes.
template <class T> bool ring_valid(T* first)
{
    return kv_ring_each(first, [](T* m) { return kv_check(m) != 0 ? 1 : 0; }) == 0;
}

int mesh_check(KV_OB* ob)
{
    KV_MESH* m = as_mesh(ob);
    if (kv_check_class(m->rec, KV_GOB_ID, "KV_MESH", static_cast<int>(sizeof(KV_MESH)))) return 1;
    if (!ring_valid(m->vertices)) return 2;
    if (!ring_valid(m->edges)) return 3;
    if (!ring_valid(m->faces)) return 4;
    return 0;
}

// 0 equal, 1 a member differs, 2 the rings have different lengths.
template <class T> int compare_rings(T* a, T* b)
{
    // Walks both rings in step, turning a pointer NULL once its next link returns to the head. For
    // rings of three and two members that match so far, the third round finds x set and y NULL, so
    // the result is 2. The cap on n bounds the walk if a ring never returns to its head.
    T* x = a;
    T* y = b;
    for (int n = 0; n < KV_MAX_STREAM_COUNT; ++n) {
        if (!x || !y) return x || y ? 2 : 0;
        if (kv_compare(x, y) != 0) return 1;
        x = x->next == a ? nullptr : x->next;
        y = y->next == b ? nullptr : y->next;
    }
    return 0;
}

// A length difference shows only if the shorter ring matches the start of the longer one; a
// differing pair met earlier gives 1 to 3 instead of 4 to 6.
int mesh_compare(KV_OB* oa, KV_OB* ob)
{
    KV_MESH* a = as_mesh(oa);
    KV_MESH* b = as_mesh(ob);
    if (int r = compare_rings(a->vertices, b->vertices)) return r == 1 ? 1 : 4;
    if (int r = compare_rings(a->edges, b->edges)) return r == 1 ? 2 : 5;
    if (int r = compare_rings(a->faces, b->faces)) return r == 1 ? 3 : 6;
    return 0;
}

KV_OB* mesh_create()
{
    return kv_alloc_ob(KV_MESH_ID, sizeof(KV_MESH));
}

// Label -> copy: on the stack up to 1024 entries, on the heap above.
template <class T> class LabelTable {
public:
    // The default member initialisers have run before the body, so p_ points at local_ unless n
    // exceeds kLocal. If the heap allocation fails, p_ becomes NULL, which is what ok() reports.
    explicit LabelTable(int n) : n_(n)
    {
        if (n > kLocal) p_ = heap_ = static_cast<T**>(kv_alloc_zero(static_cast<size_t>(n), sizeof(T*)));
    }
    ~LabelTable() { kv_free(&heap_, sizeof(T*)); }
    // A copied table would hold a p_ into the other object's local_, or share a heap_ that both
    // destructors free.
    LabelTable(const LabelTable&) = delete;
    LabelTable& operator=(const LabelTable&) = delete;
    bool ok() const { return p_ != nullptr; }
    void put(int label, T* copy)
    {
        // Labels start at 1, so label 1 goes to index 0; one outside 1..n_ is ignored.
        if (label >= 1 && label <= n_) p_[label - 1] = copy;
    }
    // The copy of a source member, through its label.
    template <class S> T* of(const S* src) const
    {
        // The result is NULL for a NULL source, a label outside the table or a slot not filled
        // yet.
        return src && src->label >= 1 && src->label <= n_ ? p_[src->label - 1] : nullptr;
    }

private:
    static constexpr int kLocal = 1024;
    int n_;
    T* local_[kLocal] = {};
    T** heap_ = nullptr;
    T** p_ = local_;
};

// Copies the members of a ring into the new mesh's ring; the copies are
// entered in the table by label.
template <class T, class Add> bool copy_ring(T* first, LabelTable<T>& table, KV_MESH* to, Add add)
{
    return kv_ring_each(first, [&](T* m) {
               // A failed copy returns 1, which ends the walk and makes copy_ring false. Copies
               // made so far are already in the new mesh, so mesh_copy disposes of them by
               // deleting that mesh.
               T* c = static_cast<T*>(kv_copy(m));
               if (!c) return 1;
               add(c, 0, to);
               table.put(m->label, c);
               return 0;
           }) == 0;
}

// Members are first copied with their links open, then each link is rebuilt by looking up the
// label of the source's neighbour. Vertices and edges are joined to each other before the faces
// are copied and joined to the edges.
KV_OB* mesh_copy(KV_OB* ob)
{
    KV_MESH* src = as_mesh(ob);
    // Must come before the tables are filled: copies are found by label, so within each ring the
    // labels have to be distinct and run from 1 to the count.
    kv_mesh_label(src, "vef");
    LabelTable<KV_MESHVERTEX> vt(kv_mesh_count(src, 0));
    LabelTable<KV_MESHEDGE> et(kv_mesh_count(src, 1));
    LabelTable<KV_MESHFACE> ft(kv_mesh_count(src, 2));
    if (!vt.ok() || !et.ok() || !ft.ok()) return nullptr;
    KV_MESH* m = as_mesh(kv_new(KV_MESH_ID));
    if (!m) return nullptr;
    bool ok = copy_ring(src->vertices, vt, m, kv_mesh_add_vertex);
    ok = ok && copy_ring(src->edges, et, m, kv_mesh_add_edge);
    if (ok) {
        kv_ring_each(src->edges, [&](KV_MESHEDGE* e) {
            KV_MESHEDGE* c = et.of(e);
            // Goes through the table so that the copied edge refers to the new mesh's vertices and
            // not to the source's.
            for (int k = 0; k < 2; ++k) c->vertex[k] = vt.of(e->vertex[k]);
            return 0;
        });
        kv_ring_each(src->vertices, [&](KV_MESHVERTEX* v) {
            KV_MESHVERTEX* c = vt.of(v);
            // Entry i of the copy stands for entry i of the source, so the vertex keeps the order
            // of its edges.
            for (unsigned i = 0; c->edge && v->edge && i < v->edgecnt; ++i)
                c->edge[i] = et.of(v->edge[i]);
            return 0;
        });
    }
    ok = ok && copy_ring(src->faces, ft, m, kv_mesh_add_face);
    if (ok) {
        kv_ring_each(src->faces, [&](KV_MESHFACE* f) {
            KV_MESHFACE* c = ft.of(f);
            for (int k = 0; k < 3; ++k) c->edge[k] = et.of(f->edge[k]);
            return 0;
        });
        // Runs after all the faces have been copied, since an edge may list any face of the ring;
        // earlier, ft.of would give NULL for those still to come.
        kv_ring_each(src->edges, [&](KV_MESHEDGE* e) {
            KV_MESHEDGE* c = et.of(e);
            for (unsigned i = 0; c->face && e->face && i < e->facecnt; ++i)
                c->face[i] = ft.of(e->face[i]);
            return 0;
        });
    }
    if (!ok) {
        KV_OB* dead = m;
        kv_delete(&dead);
        return nullptr;
    }
    return m;
}

// Deletes the members of a ring from its head on.
template <class T> int delete_ring(T** first)
{
    int result = 0;
    while (*first) {
        // The head moves on before the delete, while m's links are still readable. A member whose
        // next is itself is the last one, so the head becomes NULL and the loop ends.
        T* m = *first;
        *first = m->next && m->next != m ? m->next : nullptr;
        KV_OB* ob = m;
        if (kv_delete(&ob) != 0) result = -1;
    }
    return result;
}

// Faces and edges go first, so that members no vertex reaches are freed
// too; each delete takes its member out of the arrays that list it.
int mesh_delete(KV_OB** pob)
{
    KV_MESH* m = as_mesh(*pob);
    kv_mmbox_free(&m->box, 3);
    // medge_delete also deletes the faces an edge still lists, so the faces ring is emptied before
    // any edge goes.
    int result = delete_ring(&m->faces);
    if (delete_ring(&m->edges) != 0) result = -1;
    if (delete_ring(&m->vertices) != 0) result = -1;
    kv_free(pob, sizeof(KV_MESH));
    return result;
}

// The order fixes the indices: mesh_print counts by these values and prints lines[k] for each, so
// both enums must match the order of its tables. NV and NE are the table sizes.
enum VertexKind { ISOLATED, START, END, BAD1, MID_FWD, MID_OUT, MID_IN, BAD2, THREE, MORE, NV };
enum EdgeKind { BAD_FACE, WIRE, BOUNDARY, ORIENTED, UNORIENTED, THREE_F, MORE_F, NE };

// Sorts a vertex by its edge count and, for one or two edges, by direction. Two edges that both
// have v as vertex[0] give MID_OUT; one arriving and one leaving give MID_FWD. BAD1 and BAD2 mean
// that an edge is missing or has v at neither end.
int vertex_kind(const KV_MESHVERTEX* v)
{
    const auto starts = [v](const KV_MESHEDGE* e) { return e && e->vertex[0] == v; };
    const auto ends = [v](const KV_MESHEDGE* e) { return e && e->vertex[1] == v; };
    switch (v->edgecnt) {
    case 0: return ISOLATED;
    case 1: {
        const KV_MESHEDGE* e = v->edge ? v->edge[0] : nullptr;
        return starts(e) ? START : ends(e) ? END : BAD1;
    }
    case 2: {
        const KV_MESHEDGE* e0 = v->edge ? v->edge[0] : nullptr;
        const KV_MESHEDGE* e1 = v->edge ? v->edge[1] : nullptr;
        if ((starts(e0) && ends(e1)) || (ends(e0) && starts(e1))) return MID_FWD;
        if (starts(e0) && starts(e1)) return MID_OUT;
        if (ends(e0) && ends(e1)) return MID_IN;
        return BAD2;
    }
    case 3: return THREE;
    default: return MORE;
    }
}

// The reversal bit a face keeps for the edge, or -1 when it does not hold it.
int bit_for(const KV_MESHFACE* f, const KV_MESHEDGE* e)
{
    if (!f) return -1;
    for (int k = 0; k < 3; ++k)
        if (f->edge[k] == e) return static_cast<int>(kv_mface_rev(f, k));
    return -1;
}

int edge_kind(const KV_MESHEDGE* e)
{
    switch (e->facecnt) {
    case 0: return WIRE;
    case 1: return BOUNDARY;
    case 2: {
        if (!e->face) return BAD_FACE;
        const int a = bit_for(e->face[0], e), b = bit_for(e->face[1], e);
        if (a < 0 || b < 0) return BAD_FACE;
        // Two faces agree in orientation when they run along their shared edge in opposite
        // directions, so bits 0 and 1 give ORIENTED and equal bits give UNORIENTED.
        return a == b ? UNORIENTED : ORIENTED;
    }
    case 3: return THREE_F;
    default: return MORE_F;
    }
}

template <class T> void print_members(T* first, const char* announce, int level)
{
    int n = 0;
    kv_ring_each(first, [&](T* m) {
        kv_printf(announce, ++n);
        kv_print(m, level);
        return 0;
    });
}

int mesh_print(KV_OB* ob, int level)
{
    KV_MESH* m = as_mesh(ob);
    if (level <= 0) return 0;
    kv_printf("mesh pointer: %p\n", static_cast<void*>(m));
    kv_box_print(m->box, 3);
    const int nv = kv_mesh_count(m, 0), ne = kv_mesh_count(m, 1), nf = kv_mesh_count(m, 2);
    kv_printf("%u vertices\n", static_cast<unsigned>(nv));
    if (nv > 0) {
        int count[NV] = {};
        kv_ring_each(m->vertices, [&](KV_MESHVERTEX* v) {
            ++count[vertex_kind(v)];
            return 0;
        });
        static const char* const lines[NV] = {
            "  %3d isolated   *\n",
            "  %3d start  *--->---\n",
            "  %3d end    --->---*\n",
            "  %3d bad vertices with edgecnt = 1\n",
            "  %3d middle --->---*--->---\n",
            "  %3d middle ---<---*--->---\n",
            "  %3d middle --->---*---<---\n",
            "  %3d bad vertices with edgecnt = 2\n",
            "  %3d vertices with three edges.\n",
            "  %3d vertices with four or more edges.\n",
        };
        for (int k = 0; k < NV; ++k)
            if (count[k]) kv_printf(lines[k], count[k]);
    }
    kv_printf("%u edges\n", static_cast<unsigned>(ne));
    if (ne > 0) {
        int count[NE] = {};
        kv_ring_each(m->edges, [&](KV_MESHEDGE* e) {
            ++count[edge_kind(e)];
            return 0;
        });
        static const char* const lines[NE] = {
            "  %3d edges with a bad face attached.\n",
            "  %3d wire edges.\n",
            "  %3d manifold boundary edges (one face)\n",
            "  %3d oriented manifold interior edges (two faces)\n",
            "  %3d non-oriented manifold interior edges (two faces)\n",
            "  %3d edges with three faces.\n",
            "  %3d edges with four or more faces.\n",
        };
        for (int k = 0; k < NE; ++k)
            if (count[k]) kv_printf(lines[k], count[k]);
    }
    // The Euler number is vertices minus edges plus faces; a closed tetrahedron has 4 - 6 + 4 = 2.
    kv_printf("%u faces\nEuler Number: %d\n", static_cast<unsigned>(nf), nv - ne + nf);
    // Members are printed two levels down, so at level 2 an edge shows only its numbered heading,
    // because medge_print does nothing at level 0.
    if (level >= 2) {
        print_members(m->vertices, "Mesh Vertex #%3d ", level - 2);
        print_members(m->edges, "Mesh Edge #%3d ", level - 2);
        print_members(m->faces, "Mesh Face #%3d ", level - 2);
    }
    return 0;
}

// Fails without touching the stream: a mesh can't be read through its class record, and mesh_write
// refuses in the same way.
int mesh_read(void*, KV_OB*)
{
    return -1;
}
int mesh_write(KV_OB*, void*)
{
    return -1;
}
KV_OB* mesh_none(KV_OB*)
{
    return nullptr;
}

// Gives the head of a ring, or NULL if that ring is empty. Unlike medge_component, an index
// outside 0..2 isn't wrapped but yields NULL.
KV_OB* mesh_component(KV_OB* ob, int i)
{
    KV_MESH* m = as_mesh(ob);
    switch (i) {
    case 0: return m->vertices;
    case 1: return m->edges;
    case 2: return m->faces;
    default: return nullptr;
    }
}

int mesh_num_components(KV_OB*)
{
    return 3;
}

size_t mesh_mem_size(KV_OB* ob)
{
    KV_MESH* m = as_mesh(ob);
    size_t size = sizeof(KV_MESH);
    const auto add = [&size](KV_OB* member) {
        size += kv_mem_size(member);
        return 0;
    };
    kv_ring_each(m->vertices, add);
    kv_ring_each(m->edges, add);
    kv_ring_each(m->faces, add);
    return size;
}

// Only isolated vertices are drawn, since the others lie at the ends of edges. A failure is noted
// in result while the callbacks keep returning 0, so the remaining members are still drawn.
int mesh_draw(KV_OB* ob)
{
    KV_MESH* m = as_mesh(ob);
    int result = 0;
    kv_ring_each(m->edges, [&result](KV_MESHEDGE* e) {
        if (kv_draw(e) != 0) result = -1;
        return 0;
    });
    kv_ring_each(m->vertices, [&result](KV_MESHVERTEX* v) {
        if (v->edgecnt == 0 && kv_draw(v) != 0) result = -1;
        return 0;
    });
    return result;
}

// Computed on demand and kept in m->box, which the mesh owns. Without vertices the result is NULL
// even if a box is stored.
KV_BOX* mesh_box(KV_OB* ob)
{
    KV_MESH* m = as_mesh(ob);
    if (!m->vertices) return nullptr;
    // A box whose x range is inverted counts as out of date and is rebuilt; otherwise the stored
    // one is returned without looking at the vertices.
    if (m->box && !(m->box->max[0] < m->box->min[0])) return m->box;
    const double* P = m->vertices->coordinates;
    // Starts from the first vertex as both corners, so the box covers nothing but the mesh's own
    // points.
    if (kv_box_from_corners(&m->box, P, P, 3) != 0) return nullptr;
    kv_ring_each(m->vertices, [m](KV_MESHVERTEX* v) {
        kv_box_add_pt(m->box, v->coordinates, m->box, 3);
        return 0;
    });
    return m->box;
}

int mesh_update_box(KV_OB* ob)
{
    kv_box_set_stale(as_mesh(ob)->box);
    return 0;
}

int mesh_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(mesh_box(ob), min, max, 3);
}

// Replaces the cached box. While the mesh has vertices and max[0] isn't below min[0], mesh_box
// then returns it without recomputing.
int mesh_put_box(KV_OB* ob, const double* min, const double* max)
{
    return kv_box_from_corners(&as_mesh(ob)->box, min, max, 3);
}

int mesh_dim(KV_OB*)
{
    return 3;
}

// op on every face, edge and vertex; -1 when any of them failed.
template <class Op> int each_member(KV_MESH* m, Op op)
{
    // The callback returns 0 even when op fails, so one failure doesn't keep the members after it
    // from being processed.
    int result = 0;
    const auto one = [&](KV_OB* member) {
        if (op(member) != 0) result = -1;
        return 0;
    };
    kv_ring_each(m->faces, one);
    kv_ring_each(m->edges, one);
    kv_ring_each(m->vertices, one);
    return result;
}

int mesh_mirror(KV_OB* ob, const double* p, const double* n)
{
    return each_member(as_mesh(ob), [=](KV_OB* x) { return kv_mirror(x, p, n); });
}
int mesh_scale(KV_OB* ob, const double* p, double s)
{
    return each_member(as_mesh(ob), [=](KV_OB* x) { return kv_scale(x, p, s); });
}
int mesh_transform(KV_OB* ob, double** rows)
{
    return each_member(as_mesh(ob), [=](KV_OB* x) { return kv_transform(x, rows); });
}
int mesh_translate(KV_OB* ob, const double* v)
{
    return each_member(as_mesh(ob), [=](KV_OB* x) { return kv_translate(x, v); });
}

KV_CLASS mesh_class = {
    .parent = 0,
    .name = "KV_MESH",
    .reserved = 0,
    .size = static_cast<int32_t>(sizeof(KV_MESH)),
    .messages = &messages_mesh,
    .check = mesh_check,
    .compare = mesh_compare,
    .copy = mesh_copy,
    .create = mesh_create,
    .del = mesh_delete,
    .print = mesh_print,
    .read = mesh_read,
    .write = mesh_write,
    .next = mesh_none,
    .prev = mesh_none,
    .owner = mesh_none,
    .component = mesh_component,
    .num_components = mesh_num_components,
    .mem_size = mesh_mem_size,
    .draw = mesh_draw,
    .box = mesh_box,
    .update_box = mesh_update_box,
    .get_box = mesh_get_box,
    .put_box = mesh_put_box,
    .dim = mesh_dim,
    .mirror = mesh_mirror,
    .scale = mesh_scale,
    .transform = mesh_transform,
    .translate = mesh_translate,
};

}  // namespace

// parent is filled in before the record is published. The table must have a slot at index
// KV_MESH_ID, and the same pointer is handed back.
KV_CLASS** kv_register_mesh(KV_CLASS** table)
{
    mesh_class.parent = KV_GOB_ID;
    table[KV_MESH_ID] = &mesh_class;
    return table;
}
