// kv_face.cpp: the KV_FACE class record and its slots.
#include "kv/object/topology/kv_face.h"

#include <algorithm>

#include "kv/construct/face/kv_crv_face_iso.h"
#include "kv/construct/face/kv_topo_copy.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_pob2_draw.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/topology/kv_topo_walk.h"
#include "kv/topology/kv_face_natural.h"

namespace {

// Gives trimmed faces their behaviour in the class table: checking, comparing, copying, streaming,
// measuring, moving, evaluating and drawing. A face joins one surface with a ring of boundaries
// that starts at face->ob; slots that need the loops walk that ring under a count limit, while
// evaluation and spans are passed on to the surface. The 3-D box is cached state: it is filled
// from the surface on demand, counts as stale when max[0] is below min[0], and is refreshed or
// moved along when the geometry changes. face_read and face_write must keep the same field order.
const char* const check_msgs_face[] = {
    "0: 14 (number of valid KV_FACE kv_check() messages)",
    "1: The KV_FACE class record is corrupt",
    "2: The face has a bad boundary component",
    "3: The face has a boundary with a NULL ->prev.",
    "4: The face has a boundary with a NULL ->next.",
    "5: The face has a boundary with bnd->prev->next != bndt",
    "6: The face has a boundary with bnd->next->prev != bnd.",
    "7: The face has a boundary with boundary->owner != face.",
    "8: face->ob->btype != 0 (first boundary is not outer).",
    "9: Tne face has an inner boundary with ->btype != 1.",
    "10: The face has a NULL boundary component.",
    "11: The face has a bad ->srf",
    "12: ->flipnorm < 0 or ->flipnorm > 1",
    "13: ->ftype < 0",
    "14: face is not G1",
};
// Entry 0 opens with the number of messages, so a result code of face_compare is the index of its
// own text. New codes need a new entry at the same index and a new count in entry 0.
const char* const compare_msgs_face[] = {
    "0: 6 (number of valid KV_FACE kv_compare() messages)",
    "1: different ->srf objects",
    "2: different numbers of boundary components",
    "3: different boundaries",
    "4: different ->flipnorm values",
    "5: different ->ftype values",
    "6: different ->box values",
};
const KV_MESSAGES messages_face = {check_msgs_face, compare_msgs_face};

KV_FACE* as_face(KV_OB* ob)
{
    return static_cast<KV_FACE*>(ob);
}

// The boundaries of the ring from ob in order, until the ring closes, breaks
// or passes the stream's count limit; op's non-zero result stops the walk
// and is returned.
template <class Op> int each_bnd(KV_FACE* face, Op op)
{
    KV_BOUNDARY* b = face->ob;
    int n = 0;
    // The limit ends the walk on a damaged ring that loops without coming back to face->ob.
    while (b && n < KV_MAX_STREAM_COUNT) {
        // Read before op runs, so the walk goes on correctly even if op changes the links of the
        // boundary it is given.
        KV_BOUNDARY* next = b->next;
        if (int r = op(b)) return r;
        ++n;
        if (next == face->ob) break;
        b = next;
    }
    return 0;
}

// Returns the number of the first failed test, an index into check_msgs_face, or 0. The tests do
// not run in numeric order: a face that fails kv_is_g1 gives 14 before flipnorm and ftype are
// looked at.
int face_check(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    if (kv_check_class(face->rec, KV_POB2_ID, "KV_FACE", sizeof(KV_FACE))) return 1;
    // Tells the outer boundary, which must have btype 0, from the later ones, which must have
    // btype 1. It is cleared only at the end of the first visit, after both btype tests have used
    // it.
    bool first = true;
    const int r = each_bnd(face, [&](KV_BOUNDARY* b) {
        if (kv_check(b) != 0) return 2;
        // Both links are tested for null before the two tests that follow them to a neighbour.
        if (!b->prev) return 3;
        if (!b->next) return 4;
        if (b->prev->next != b) return 5;
        if (b->next->prev != b) return 6;
        if (b->owner != face) return 7;
        if (first && b->btype != 0) return 8;
        if (!first && b->btype != 1) return 9;
        first = false;
        return 0;
    });
    if (r) return r;
    // An empty ring gets through the walk above with result 0, so it has to be caught on its own.
    if (!face->ob) return 10;
    if (!face->srf || kv_check(face->srf) != 0) return 11;
    if (!kv_is_g1(face)) return 14;
    if (face->flipnorm < 0 || face->flipnorm > 1) return 12;
    if (face->ftype < 0) return 13;
    return 0;
}

// Counts the members each_bnd visits: 0 without boundaries, and for a ring broken by a null next
// the members up to the break.
int face_num_components(KV_OB* ob)
{
    int n = 0;
    each_bnd(as_face(ob), [&](KV_BOUNDARY*) {
        ++n;
        return 0;
    });
    return n;
}

int face_compare(KV_OB* oa, KV_OB* ob)
{
    KV_FACE* a = as_face(oa);
    KV_FACE* b = as_face(ob);
    if (kv_compare(a->srf, b->srf) != 0) return 1;
    // Equal counts are needed before the rings are walked in step, since otherwise the extra
    // boundaries of the longer ring would go unnoticed.
    const int n = face_num_components(a);
    if (n != face_num_components(b)) return 2;
    KV_BOUNDARY* p = a->ob;
    KV_BOUNDARY* q = b->ob;
    for (int i = 0; i < n && p && q; ++i, p = p->next, q = q->next)
        if (kv_compare(p, q) != 0) return 3;
    if (a->flipnorm != b->flipnorm) return 4;
    if (a->ftype != b->ftype) return 5;
    if (kv_box_compare(a->box, b->box, 3) != 0) return 6;
    return 0;
}

KV_OB* face_create()
{
    return kv_alloc_ob(KV_FACE_ID, sizeof(KV_FACE));
}

KV_OB* face_copy(KV_OB* ob)
{
    return kv_face_copy(as_face(ob), 1);
}

// Unlinks the face from its neighbours and owner, then frees its box, properties, surface and
// boundaries, and the face itself last. A failure is kept in the result as -1 but does not stop
// the remaining steps.
int face_delete(KV_OB** pob)
{
    KV_FACE* face = as_face(*pob);
    // A face alone in its ring points at itself. With these links set to null, the neighbour
    // updates are skipped and an owner that starts at this face ends up with a null face0.
    if (face->next == face) face->next = nullptr;
    if (face->prev == face) face->prev = nullptr;
    // Joins the two neighbours. In a ring of A and B, deleting A sets both links of B to B, which
    // leaves a proper ring of one.
    if (face->next && face->next->prev == face) face->next->prev = face->prev;
    if (face->prev && face->prev->next == face) face->prev->next = face->next;
    if (face->owner && face->owner->face0 == face) face->owner->face0 = face->next;
    kv_mmbox_free(&face->box, 3);
    kv_prop_free_all(&face->props);
    int result = 0;
    if (face->srf) {
        KV_OB* s = face->srf;
        if (kv_delete(&s) != 0) result = -1;
        face->srf = nullptr;
    }
    KV_BOUNDARY* b = face->ob;
    face->ob = nullptr;
    // Cuts the ring open behind its first member, so that the loop below meets a null next instead
    // of running round into boundaries already freed.
    if (b && b->prev) b->prev->next = nullptr;
    KV_BOUNDARY* first = b;
    while (b) {
        // Saved before the boundary is freed. The comparison with first covers a ring whose first
        // member had no prev, where the cut above was not made.
        KV_BOUNDARY* next = b->next != first ? b->next : nullptr;
        // The boundary goes to kv_delete detached from its neighbours and from the face, so its
        // deletion cannot follow links to objects being taken down.
        b->next = b->prev = nullptr;
        b->owner = nullptr;
        KV_OB* o = b;
        if (kv_delete(&o) != 0) result = -1;
        b = next;
    }
    kv_free(pob, sizeof(KV_FACE));
    return result;
}

// Level 0 or less prints nothing, level 1 stops after the links, flags and boundary count, and
// higher levels add the box, the boundaries and the surface. Parts get level - 2, so level 3
// prints them at level 1.
int face_print(KV_OB* ob, int level)
{
    KV_FACE* face = as_face(ob);
    if (level <= 0) return 0;
    kv_printf("->owner %p  ->prev %p  ->next %p\n", static_cast<void*>(face->owner),
              static_cast<void*>(face->prev), static_cast<void*>(face->next));
    kv_printf("->flipnorm %d\n", face->flipnorm);
    kv_printf("->ftype %d\n", face->ftype);
    const int n = face_num_components(face);
    kv_printf("Face has %d boundary component%s", n, n == 1 ? ".\n" : "s.\n");
    if (level == 1) return 0;
    kv_box_print(face->box, 3);
    int result = 0;
    int i = 0;
    // The callback returns 0 even after a failed print, so the remaining boundaries still appear;
    // the failure is reported through result.
    each_bnd(face, [&](KV_BOUNDARY* b) {
        ++i;
        kv_printf("\nFace Boundary %d of %d %s", i, n, i == 1 ? "(outer): " : "(inner): ");
        if (kv_print(b, level - 2) != 0) result = -1;
        return 0;
    });
    kv_printf("\nFace Surface: ");
    if (kv_print(face->srf, level - 2) != 0) result = -1;
    return result;
}

// Puts a ring-of-itself boundary at the end of the face's ring.
void append_bnd(KV_FACE* face, KV_BOUNDARY* b)
{
    b->owner = face;
    // The first boundary becomes a ring of one, with both links to itself, which is what gives the
    // code below a valid prev to find the last member.
    if (!face->ob) {
        face->ob = b->next = b->prev = b;
        return;
    }
    // Taken before face->ob->prev is overwritten. Adding C to the ring A, B finds B here, then
    // sets C between B and A.
    KV_BOUNDARY* last = face->ob->prev;
    b->prev = last;
    b->next = face->ob;
    last->next = b;
    face->ob->prev = b;
}

// Twin numbers of a stream body: each number k of the n must lie in 0..n,
// name another edge, and that edge must name this one back.
bool twin_numbers_pair(const int32_t* k, int n)
{
    for (int i = 0; i < n; ++i) {
        // The range test has to come first, because the next line uses k[i] - 1 as an index. For n
        // = 4 the numbers 2, 1, 0, 0 pass; 2, 3, 1, 0 fail, as edge 1 names 2 but edge 2 names 3.
        if (k[i] < 0 || k[i] > n || k[i] == i + 1) return false;
        if (k[i] != 0 && k[k[i] - 1] != i + 1) return false;
    }
    return true;
}

// Reads in the order face_write uses: surface flag and surface, boundaries each led by a 1 and
// closed by a 0, twin numbers, flipnorm, ftype, box. On -1 the parts already read stay attached to
// the face, so deleting the face also frees them.
int face_read(void* stream, KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    // Starts the face as a ring of one, with no neighbours.
    face->next = face->prev = face;
    int32_t flag = 0;
    if (kv_read_i32(stream, &flag) != 0) return -1;
    if (flag != 0) {
        face->srf = static_cast<KV_SURFACE*>(kv_read_as(stream, KV_SURFACE_ID));
        if (!face->srf) return -1;
    }
    for (int bnds = 0;; ++bnds) {
        int32_t marker = 0;
        if (kv_read_i32(stream, &marker) != 0) return -1;
        if (marker == 0) break;
        // Any marker other than 0 or 1 is rejected, and so is a boundary beyond the count limit,
        // which keeps the ring within what each_bnd will walk.
        if (marker != 1 || bnds >= KV_MAX_STREAM_COUNT) return -1;
        KV_OB* b = kv_read_as(stream, KV_BOUNDARY_ID);
        if (!b) return -1;
        append_bnd(face, static_cast<KV_BOUNDARY*>(b));
    }
    // A count of 0 means that no twin numbers follow.
    int32_t n = 0;
    if (kv_read_i32(stream, &n) != 0 || n < 0) return -1;
    if (n > 0) {
        // The count must be that of the edges read before anything is
        // allocated for the numbers.
        if (kv_face_edge_walk(face, nullptr, 0) != n) return -1;
        KV_SCRATCH<128, int32_t> knum(static_cast<size_t>(n));
        KV_SCRATCH<128, KV_TEDGE*> kedges(static_cast<size_t>(n));
        int32_t* k = knum.data();
        KV_TEDGE** edges = kedges.data();
        if (!k || !edges) return -1;
        for (int i = 0; i < n; ++i)
            if (kv_read_i32(stream, &k[i]) != 0) return -1;
        // All numbers are read and checked before any edge is touched, so a bad table leaves no
        // twin links half set.
        if (!twin_numbers_pair(k, n)) return -1;
        kv_face_edge_walk(face, edges, n);
        // The numbers are 1-based places in walk order and 0 means no twin in this face. With 0,
        // 4, 0, 2 the edges at indexes 1 and 3 become each other's twin.
        for (int i = 0; i < n; ++i)
            if (k[i] != 0) edges[i]->twin = edges[k[i] - 1];
    }
    int32_t flipnorm = 0, ftype = 0;
    if (kv_read_i32(stream, &flipnorm) != 0 || kv_read_i32(stream, &ftype) != 0) return -1;
    face->flipnorm = flipnorm;
    face->ftype = ftype;
    return kv_box_read_dim(stream, 3, &face->box);
}

// A face without boundaries or edges is refused before the first byte is written. Later failures
// leave a partly written record in the stream.
int face_write(KV_OB* ob, void* stream)
{
    KV_FACE* face = as_face(ob);
    const int count = kv_face_edge_walk(face, nullptr, 0);
    if (!face->ob || count <= 0) return -1;
    // The edges' places live in tables of their own: the edges are not
    // touched.
    KV_SCRATCH<128, KV_TEDGE*> kedges(static_cast<size_t>(count));
    KV_SCRATCH<128, KV_EDGE_PLACE> kplaces(static_cast<size_t>(count));
    KV_TEDGE** edges = kedges.data();
    KV_EDGE_PLACE* places = kplaces.data();
    if (!edges || !places) return -1;
    kv_face_edge_walk(face, edges, count);
    kv_edge_places(edges, count, places);
    // Looks for an edge whose twin lies in this same face. A twin in another face has no place in
    // the table, gives 0 and is not recorded here.
    bool inner_twins = false;
    for (int i = 0; i < count && !inner_twins; ++i)
        inner_twins = kv_edge_place_of(places, count, edges[i]->twin) != 0;
    if (kv_write_i32(stream, face->srf ? 1 : 0) != 0) return -1;
    if (face->srf && kv_write(face->srf, stream) != 0) return -1;
    if (each_bnd(face, [&](KV_BOUNDARY* b) {
            return kv_write_i32(stream, 1) != 0 || kv_write(b, stream) != 0 ? -1 : 0;
        }) != 0)
        return -1;
    if (kv_write_i32(stream, 0) != 0) return -1;
    // Without inner twins a single 0 replaces the table. For four edges where the second and
    // fourth are twins, the stream gets 4 and then 0, 4, 0, 2.
    if (kv_write_i32(stream, inner_twins ? count : 0) != 0) return -1;
    if (inner_twins)
        for (int i = 0; i < count; ++i)
            if (kv_write_i32(stream, kv_edge_place_of(places, count, edges[i]->twin)) != 0)
                return -1;
    if (kv_write_i32(stream, face->flipnorm) != 0 || kv_write_i32(stream, face->ftype) != 0)
        return -1;
    return kv_box_write(face->box, 3, stream);
}

KV_OB* face_next(KV_OB* ob)
{
    return as_face(ob)->next;
}
KV_OB* face_prev(KV_OB* ob)
{
    return as_face(ob)->prev;
}
KV_OB* face_owner(KV_OB* ob)
{
    return as_face(ob)->owner;
}

// Steps i links forward, or -i links back, from the outer boundary, wrapping round the ring: with
// three boundaries, 4 gives the second and -1 the last. Null for an empty face or a broken ring.
KV_OB* face_component(KV_OB* ob, int i)
{
    KV_BOUNDARY* b = as_face(ob)->ob;
    for (; b && i > 0; --i) b = b->next;
    for (; b && i < 0; ++i) b = b->prev;
    return b;
}

size_t face_mem_size(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    // Includes a box with two 3-D corners at a fixed size, without looking whether face->box has
    // been made.
    size_t size = sizeof(KV_FACE) + sizeof(KV_BOX) + 6 * sizeof(double);
    if (face->srf) size += kv_mem_size(face->srf);
    each_bnd(face, [&](KV_BOUNDARY* b) {
        size += kv_mem_size(b);
        return 0;
    });
    return size;
}

int face_dim(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    return face->srf ? face->srf->dim : -1;
}

// Returns the face's cached box, filling it from the surface when it is missing or stale. It
// bounds the whole surface, so it can be larger than the trimmed part.
KV_BOX* face_box(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    // A face without a surface has dimension -1 and also leaves here, so the code below can use
    // face->srf freely.
    if (face_dim(face) < 2) return nullptr;
    if (face->box && !(face->box->max[0] < face->box->min[0])) return face->box;
    if (!face->box && !(face->box = kv_bld_mmbox(3))) return nullptr;
    double lo[KV_MAX_STREAM_DIM], hi[KV_MAX_STREAM_DIM];
    // The dimension is tested before kv_get_box, since lo and hi hold only KV_MAX_STREAM_DIM
    // values each.
    if (face->srf->dim > KV_MAX_STREAM_DIM || kv_get_box(face->srf, lo, hi) != 0) return nullptr;
    // A 2-D surface sets x and y and leaves the third coordinate as it was; coordinates beyond the
    // third are dropped.
    const int n = std::min(face->srf->dim, 3);
    for (int i = 0; i < n; ++i) face->box->min[i] = lo[i], face->box->max[i] = hi[i];
    return face->box;
}

int face_update_box(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    // Only an existing box is refreshed; a missing one is left for face_box to make when asked.
    // The result is 0 even if the refresh fails.
    if (face->box) {
        kv_box_set_stale(face->box);
        face_box(face);
    }
    return 0;
}

int face_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(face_box(ob), min, max, 3);
}

int face_put_box(KV_OB* ob, const double* min, const double* max)
{
    return kv_box_from_corners(&as_face(ob)->box, min, max, 3);
}

// The surface, then the boundaries from the one after ob round to ob, each
// through op; the first failure stops and gives -1.
template <class Op> int transform_parts(KV_FACE* face, Op op)
{
    // The surface changes first, and nothing is rolled back: when a later boundary fails, the
    // surface and the boundaries before it stay changed.
    if (!face->srf || op(face->srf) != 0) return -1;
    KV_BOUNDARY* start = face->ob;
    if (!start) return 0;
    KV_BOUNDARY* b = start;
    for (int n = 0; n < KV_MAX_STREAM_COUNT; ++n) {
        // Stepping before op makes the starting boundary the last one handled, so meeting it means
        // the ring has closed and each member was done once. In a ring of one, the first step
        // already lands on it.
        b = b->next;
        if (!b || op(b) != 0) return -1;
        if (b == start) return 0;
    }
    return -1;
}

int face_mirror(KV_OB* ob, const double* p, const double* n)
{
    const int r = transform_parts(as_face(ob), [&](KV_OB* m) { return kv_mirror(m, p, n); });
    // The box is worked out anew rather than mirrored, and this happens on failure too, as some of
    // the parts may already have changed.
    kv_update_box(ob);
    return r;
}

int face_transform(KV_OB* ob, double** rows)
{
    const int r = transform_parts(as_face(ob), [&](KV_OB* m) { return kv_transform(m, rows); });
    kv_update_box(ob);
    return r;
}

int face_scale(KV_OB* ob, const double* p, double s)
{
    KV_FACE* face = as_face(ob);
    int r = transform_parts(face, [&](KV_OB* m) { return kv_scale(m, p, s); });
    // Scaling keeps the box parallel to the axes, so an existing box is scaled directly instead of
    // being recomputed from the surface.
    if (face->box && kv_box_scale(face->box, p, s, std::min(face_dim(face), 3)) != 0) r = -1;
    return r;
}

int face_translate(KV_OB* ob, const double* v)
{
    KV_FACE* face = as_face(ob);
    int r = transform_parts(face, [&](KV_OB* m) { return kv_translate(m, v); });
    // As with scaling, the box can simply move along: x from 0 to 2 shifted by 5 becomes 5 to 7.
    if (face->box && kv_box_translate(face->box, v, std::min(face_dim(face), 3)) != 0) r = -1;
    return r;
}

int face_closest(KV_OB*, const double*, double*)
{
    return -1;
}

// Writes the parameter range as min u, min v, max u, max v. An outer loop with u in 0.2..0.8 and v
// in 0..0.5 gives 0.2, 0, 0.8, 0.5; without a usable box on that loop, the surface's full domain
// is given.
int face_domain(KV_OB* ob, double* out)
{
    KV_FACE* face = as_face(ob);
    KV_BOUNDARY* outer = face->ob;
    KV_BOX* box = outer ? outer->box : nullptr;
    if (box && box->min && box->max && !(box->max[0] < box->min[0])) {
        out[0] = box->min[0], out[1] = box->min[1];
        out[2] = box->max[0], out[3] = box->max[1];
        return 0;
    }
    return face->srf ? kv_domain(face->srf, out) : -1;
}

// The point is tested against the surface alone; the boundaries are not consulted.
int face_pt_on(KV_OB* ob, const double* p, double tol, double* uv)
{
    KV_FACE* face = as_face(ob);
    return face->srf ? kv_pt_on_pob(face->srf, p, tol, uv) : -1;
}

int face_param_position(KV_OB*, double)
{
    return -1;
}

int face_eval(double u, double v, KV_OB* ob, int quadrant, int n, double** P)
{
    KV_FACE* face = as_face(ob);
    return face->srf ? kv_eval2(u, v, face->srf, quadrant, n, P) : -1;
}

int face_span_count(KV_OB* ob, int* nu, int* nv)
{
    KV_FACE* face = as_face(ob);
    return face->srf ? kv_q_spans2(face->srf, nu, nv) : -1;
}

int face_span_breaks(KV_OB* ob, double* ub, double* vb)
{
    KV_FACE* face = as_face(ob);
    return face->srf ? kv_q_breaks2(face->srf, ub, vb) : -1;
}

// The iso-curve of a natural face is its surface's; a trimmed face's is
// the surface's cut to the face's loops (null where the line misses it or
// on failure).
KV_OB* face_iso(KV_OB* ob, double t, int index)
{
    KV_FACE* face = as_face(ob);
    if (!face->srf) return nullptr;
    // Any index other than 1 is passed on as 2, which matches the choice between the two trimmed
    // variants below.
    if (kv_face_is_natural(face) != 0) return kv_iso_crv(face->srf, t, index == 1 ? 1 : 2);
    int status = 0;
    KV_CURVE* crv = index == 1 ? kv_crv_uface(t, face->srf, face->ob, &status)
                               : kv_crv_vface(t, face->srf, face->ob, &status);
    // A curve that comes back together with an error status is freed here, so the caller gets
    // either a finished curve or null.
    if (status != 0 && crv) {
        KV_OB* dead = crv;
        kv_delete(&dead);
        return nullptr;
    }
    return crv;
}

// Slots not named here are null by the rules of aggregate initialization. The eval and span slots
// use the two-parameter form, in line with num_params = 2.
KV_CLASS face_class = {
    .parent = 0,
    .name = "KV_FACE",
    .reserved = 0,
    .size = sizeof(KV_FACE),
    .messages = &messages_face,
    .check = face_check,
    .compare = face_compare,
    .copy = face_copy,
    .create = face_create,
    .del = face_delete,
    .print = face_print,
    .read = face_read,
    .write = face_write,
    .next = face_next,
    .prev = face_prev,
    .owner = face_owner,
    .component = face_component,
    .num_components = face_num_components,
    .mem_size = face_mem_size,
    .draw = kv_face_draw_default,
    .box = face_box,
    .update_box = face_update_box,
    .get_box = face_get_box,
    .put_box = face_put_box,
    .dim = face_dim,
    .mirror = face_mirror,
    .scale = face_scale,
    .transform = face_transform,
    .translate = face_translate,
    .closest_param = face_closest,
    .domain = face_domain,
    .num_params = 2,
    .pt_on = face_pt_on,
    .param_position = face_param_position,
    .eval = {.two = face_eval},
    .span_count = {.two = face_span_count},
    .span_breaks = {.two = face_span_breaks},
    .iso_curve = face_iso,
};

}  // namespace

// Fills in the parent before the record goes into the table. The table holds a pointer to the one
// static record, not a copy.
KV_CLASS** kv_register_face(KV_CLASS** table)
{
    face_class.parent = KV_POB2_ID;
    table[KV_FACE_ID] = &face_class;
    return table;
}

int kv_face_draw_default(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    int result = 0;
    // The callback returns 0 after a failed draw, so one bad boundary does not keep the others or
    // the iso-curves from being drawn.
    each_bnd(face, [&](KV_BOUNDARY* b) {
        if (kv_draw(b) < 0) result = -1;
        return 0;
    });
    if (kv_draw_isos(face) != 0) result = -1;
    return result;
}

void kv_face_box_from_srf(KV_FACE* face)
{
    if (!face || !face->srf || !face->srf->box) return;
    if (!face->box && !(face->box = kv_bld_mmbox(3))) return;
    // Copies the corners as they stand, without a staleness test. A stale surface box therefore
    // makes the face's box stale too, and face_box recomputes it on the next request.
    const int n = std::min(face->srf->dim, 3);
    for (int i = 0; i < n; ++i) {
        face->box->min[i] = face->srf->box->min[i];
        face->box->max[i] = face->srf->box->max[i];
    }
}
