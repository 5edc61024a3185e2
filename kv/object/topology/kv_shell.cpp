// kv_shell.cpp: the KV_SHELL class record and its slots.
#include "kv/object/topology/kv_shell.h"

#include <cmath>

#include "kv/construct/face/kv_topo_copy.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/topology/kv_tedge_chk.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/topology/kv_topo_walk.h"
#include "kv/topology/kv_shell_outer.h"

namespace {

// Supplies the class slots of a shell: a ring of faces hung from face0, a cached box in 3
// coordinates and an outer flag. The slots are reached through the class record that
// kv_register_shell enters in the table. Work on the faces goes through the ring walkers, and in
// the geometric slots a failing face turns the result to -1 without stopping the walk. Those slots
// move the faces first and then bring the box and the outer flag into line. Reading and writing
// share one stream order: faces, twin numbers that restore the links between edges, outer flag,
// box.
const char* const check_msgs_shell[] = {
    "0: 17 (number of valid KV_SHELL kv_check() messages)",
    "1: The KV_SHELL object class record is corrupt.",
    "2: The shell has a bad face.",
    "3: The shell has a face with a NULL ->prev.",
    "4: The shell has a face with a NULL ->next.",
    "5: The shell has a face with face->prev->next != face.",
    "6: The shell has a face with face->next->prev != face.",
    "7: The shell has a face with face->owner != shell.",
    "8: The shell's ->outer flag is < -1.",
    "9: The shell's ->outer flag is > 1",
    "10: The ->outer flag is > 0 and there are unpaired tedges.",
    "11: The ->outer flag is < 0 and there are unpaired tedges.",
    "12: The ->outer flag is 0 but there are no unpaired tedges.",
    "13: The shell's bounding box may be incorrectly set.",
    "14: The shell's faces have inconsistant normals.",
    "15: The shell has a face with a bad boundary.",
    "16: The shell has a boundary with a bad tedge.",
    "17: The shell has a bad face, but the problem is subtle.",
};
const char* const compare_msgs_shell[] = {
    "0: 4 (number of valid KV_SHELL kv_compare() messages)",
    "1: Shells have different ->outer flags",
    "2: Shells have different numbers of faces",
    "3: Shells have different faces",
    "4: Shells have different bounding boxes",
};
// The value returned by shell_check or shell_compare is the index into its list; entry 0 holds the
// count, so a new code needs its text at the same index and a new count.
const KV_MESSAGES messages_shell = {check_msgs_shell, compare_msgs_shell};

KV_SHELL* as_shell(KV_OB* ob)
{
    // The cast itself tests nothing: the object must already be a KV_SHELL. shell_check looks at
    // rec right after it.
    return static_cast<KV_SHELL*>(ob);
}

// Why a face's check failed with its message 2 (a bad boundary): 14 an edge
// running the same way as its twin, 15 a boundary bad for another reason
// than its edges, 16 another bad edge, 17 nothing more specific found.
int classify_bad_face(KV_FACE* face)
{
    // Both walks stop at the first non-zero value, so the first fault in ring order decides. A
    // boundary result of 2 leads on to its edges; if they all pass, the inner walk gives 0 and the
    // next boundary is tried, which is how 17 can be reached.
    int result = 0;
    kv_ring_each(face->ob, [&](KV_BOUNDARY* b) {
        const int rb = kv_check(b);
        if (rb == 0) return 0;
        if (rb != 2) return result = 15;
        return result = kv_ring_each(b->te0, [&](KV_TEDGE* te) {
                   const int rt = kv_check(te);
                   return rt == 0 ? 0 : rt == 9 ? 14 : 16;
               });
    });
    return result ? result : 17;
}

// 1 when some edge of the face has its own 3-D curve and no twin.
bool face_has_unpaired(KV_FACE* face)
{
    // An edge with neither curve nor twin, such as a singular edge at a pole, does not count as
    // unpaired, so a closed shell with poles still counts as closed.
    return kv_ring_each(face->ob, [](KV_BOUNDARY* b) {
               return kv_ring_each(b->te0, [](KV_TEDGE* te) { return te->edge && !te->twin; });
           }) != 0;
}

int shell_check(KV_OB* ob)
{
    KV_SHELL* sh = as_shell(ob);
    if (kv_check_class(sh->rec, KV_GOB_ID, "KV_SHELL", sizeof(KV_SHELL))) return 1;
    // The check changes nothing: each edge curve's verdict serves both its
    // edges.
    const KV_TE_CHECK_SCOPE scope;
    // The count ends at a null link, so the loop below stays bounded on a broken ring and reaches
    // the face whose link is missing, where 3 or 4 is returned.
    const int n = kv_ring_count(sh->face0);
    bool unpaired = false;
    KV_OB* f = sh->face0;
    for (int i = 0; i < n && f; ++i, f = kv_next(f)) {
        KV_FACE* face = static_cast<KV_FACE*>(f);
        // The face itself is checked before its links. Its result 2 is refined to 14 .. 17; other
        // failures become 2.
        if (const int r = kv_check(f)) return r == 2 ? classify_bad_face(face) : 2;
        // The null tests must come before the two tests that follow the links.
        if (!kv_prev(f)) return 3;
        if (!kv_next(f)) return 4;
        if (kv_next(kv_prev(f)) != f) return 5;
        if (kv_prev(kv_next(f)) != f) return 6;
        if (kv_owner(f) != sh) return 7;
        if (!unpaired) unpaired = face_has_unpaired(face);
    }
    if (sh->outer < -1) return 8;
    if (sh->outer > 1) return 9;
    // By now outer is within -1 .. 1. An open shell must carry 0 and a closed one 1 or -1, so a
    // closed shell whose flag is still 0 gives 12.
    if (unpaired && sh->outer > 0) return 10;
    if (unpaired && sh->outer < 0) return 11;
    if (!unpaired && sh->outer == 0) return 12;
    if (kv_box_check(sh->box, 3) != 0) return 13;
    return 0;
}

int shell_compare(KV_OB* oa, KV_OB* ob)
{
    KV_SHELL* a = as_shell(oa);
    KV_SHELL* b = as_shell(ob);
    if (a->outer != b->outer) return 1;
    // Faces are paired by position from face0. Two shells with the same faces but a different
    // starting face are therefore compared out of step.
    const int n = kv_ring_count(a->face0);
    if (n != kv_ring_count(b->face0)) return 2;
    KV_FACE* p = a->face0;
    KV_FACE* q = b->face0;
    for (int i = 0; i < n && p && q; ++i, p = p->next, q = q->next)
        if (kv_compare(p, q) != 0) return 3;
    if (kv_box_compare(a->box, b->box, 3) != 0) return 4;
    return 0;
}

KV_OB* shell_create()
{
    return kv_alloc_ob(KV_SHELL_ID, sizeof(KV_SHELL));
}

KV_OB* shell_copy(KV_OB* ob)
{
    return kv_shell_copy(as_shell(ob));
}

int shell_delete(KV_OB** pob)
{
    KV_SHELL* sh = as_shell(*pob);
    kv_mmbox_free(&sh->box, 3);
    // The shell leaves its part before it is freed. A lone shell empties the part's oshell;
    // otherwise the neighbours are joined and oshell moves on to the next shell if it named this
    // one.
    KV_PART* part = sh->owner;
    if (!sh->next || sh->next == sh) {
        if (part && part->oshell == sh) part->oshell = nullptr;
    } else {
        if (sh->next->prev == sh) sh->next->prev = sh->prev;
        if (sh->prev && sh->prev->next == sh) sh->prev->next = sh->next;
        if (part && part->oshell == sh) part->oshell = sh->next;
    }
    sh->next = sh->prev = nullptr;
    KV_FACE* f = sh->face0;
    // face0 is cleared before the faces go, so the shell no longer refers to them while they are
    // deleted. A failed face delete is reported, but the shell is freed all the same.
    sh->face0 = nullptr;
    const int result = kv_ring_delete(f);
    kv_free(pob, sizeof(KV_SHELL));
    return result;
}

int shell_print(KV_OB* ob, int level)
{
    KV_SHELL* sh = as_shell(ob);
    if (level <= 0) return 0;
    kv_printf("->owner %p  ->prev %p  ->next %p\n", static_cast<void*>(sh->owner),
              static_cast<void*>(sh->prev), static_cast<void*>(sh->next));
    kv_printf("->outer %d\n", sh->outer);
    const int n = kv_ring_count(sh->face0);
    kv_printf("Shell has %d face%s", n, n == 1 ? ".\n" : "s.\n");
    // Level 1 ends after the face count. Faces are printed two levels lower, so level 3 shows them
    // at level 1.
    if (level == 1) return 0;
    kv_box_print(sh->box, 3);
    int result = 0;
    int i = 0;
    kv_ring_each(sh->face0, [&](KV_FACE* f) {
        kv_printf("\nShell Face %d of %d: ", ++i, n);
        if (kv_print(f, level - 2) != 0) result = -1;
        return 0;
    });
    return result;
}

// Twin numbers of the shell's edges: each in 0..n, never the edge itself,
// and the partner names the edge back.
bool twins_pair(const int32_t* k, int n)
{
    // The numbers are 1-based, with 0 for no twin. {2, 1, 0} passes: edges 1 and 2 name each other
    // and edge 3 is free. {2, 3, 1} fails at the first edge, since edge 2 names 3 and not 1. The
    // range test comes first because k[i] - 1 is then used as an index.
    for (int i = 0; i < n; ++i) {
        if (k[i] < 0 || k[i] > n || k[i] == i + 1) return false;
        if (k[i] != 0 && k[k[i] - 1] != i + 1) return false;
    }
    return true;
}

int shell_read(void* stream, KV_OB* ob)
{
    KV_SHELL* sh = as_shell(ob);
    sh->next = sh->prev = sh;
    int32_t marker = 0;
    // The first marker must be 1, so a shell without faces is refused. After each face another
    // marker follows: 1 for one more face, 0 for the end.
    if (kv_read_i32(stream, &marker) != 0 || marker != 1) return -1;
    for (int faces = 0; marker == 1; ++faces) {
        if (faces >= KV_MAX_STREAM_COUNT) return -1;
        KV_OB* f = kv_read_as(stream, KV_FACE_ID);
        if (!f) return -1;
        // The face joins the shell at once, so a later failure leaves it in the shell's ring and
        // not loose.
        kv_ring_append(&sh->face0, static_cast<KV_FACE*>(f), sh);
        if (kv_read_i32(stream, &marker) != 0) return -1;
    }
    if (marker != 0) return -1;
    int32_t t = 0;
    if (kv_read_i32(stream, &t) != 0 || t <= 0) return -1;
    // The count must be that of the edges read before anything is
    // allocated for the numbers.
    if (kv_shell_edge_walk(sh, nullptr, 0) != t) return -1;
    KV_SCRATCH<128, int32_t> knum(static_cast<size_t>(t));
    KV_SCRATCH<128, KV_TEDGE*> kedges(static_cast<size_t>(t));
    int32_t* k = knum.data();
    KV_TEDGE** edges = kedges.data();
    if (!k || !edges) return -1;
    for (int i = 0; i < t; ++i)
        if (kv_read_i32(stream, &k[i]) != 0) return -1;
    if (!twins_pair(k, t)) return -1;
    // This walk must give the edges in the order used when they were written, because the twin
    // numbers are positions in it.
    kv_shell_edge_walk(sh, edges, t);
    // The numbers hold every twin inside the shell, the faces' own
    // included: an edge numbered 0 has none.
    for (int i = 0; i < t; ++i) edges[i]->twin = k[i] ? edges[k[i] - 1] : nullptr;
    int32_t outer = 0;
    if (kv_read_i32(stream, &outer) != 0 || outer < -1 || outer > 1) return -1;
    sh->outer = outer;
    return kv_box_read_dim(stream, 3, &sh->box);
}

int shell_write(KV_OB* ob, void* stream)
{
    KV_SHELL* sh = as_shell(ob);
    // The places of the edges live in tables of their own: the shell is
    // left as it was, whatever happens on the way.
    const int t = kv_shell_edge_walk(sh, nullptr, 0);
    // The reader refuses an edge count below 1, so such a shell fails here, before anything has
    // gone into the stream.
    if (t <= 0) return -1;
    KV_SCRATCH<128, KV_TEDGE*> kedges(static_cast<size_t>(t));
    KV_SCRATCH<128, KV_EDGE_PLACE> kplaces(static_cast<size_t>(t));
    KV_TEDGE** edges = kedges.data();
    KV_EDGE_PLACE* places = kplaces.data();
    if (!edges || !places) return -1;
    kv_shell_edge_walk(sh, edges, t);
    kv_edge_places(edges, t, places);
    if (kv_ring_each(sh->face0, [&](KV_FACE* f) {
            return kv_write_i32(stream, 1) != 0 || kv_write(f, stream) != 0 ? -1 : 0;
        }) != 0)
        return -1;
    if (kv_write_i32(stream, 0) != 0 || kv_write_i32(stream, t) != 0) return -1;
    // One number per edge in walk order, which shell_read passes to twins_pair before it links the
    // twins.
    for (int i = 0; i < t; ++i)
        if (kv_write_i32(stream, kv_edge_place_of(places, t, edges[i]->twin)) != 0) return -1;
    // 2 (the ray test found no decision) is stored as 0, not decided: the
    // reader accepts -1 .. 1 only, and the next request decides again.
    if (kv_write_i32(stream, sh->outer == 2 ? 0 : sh->outer) != 0) return -1;
    return kv_box_write(sh->box, 3, stream);
}

KV_OB* shell_next(KV_OB* ob)
{
    return as_shell(ob)->next;
}
KV_OB* shell_prev(KV_OB* ob)
{
    return as_shell(ob)->prev;
}
KV_OB* shell_owner(KV_OB* ob)
{
    return as_shell(ob)->owner;
}
KV_OB* shell_component(KV_OB* ob, int i)
{
    return kv_ring_member(as_shell(ob)->face0, i);
}
int shell_num_components(KV_OB* ob)
{
    return kv_ring_count(as_shell(ob)->face0);
}

size_t shell_mem_size(KV_OB* ob)
{
    KV_SHELL* sh = as_shell(ob);
    // The six doubles are the two corners of a box in 3 coordinates. The box is counted even if it
    // has not been made yet.
    size_t size = sizeof(KV_SHELL) + sizeof(KV_BOX) + 6 * sizeof(double);
    kv_ring_each(sh->face0, [&](KV_FACE* f) {
        size += kv_mem_size(f);
        return 0;
    });
    return size;
}

int shell_draw(KV_OB* ob)
{
    return kv_ring_draw(as_shell(ob)->face0);
}

KV_BOX* shell_box(KV_OB* ob)
{
    KV_SHELL* sh = as_shell(ob);
    if (!sh->box && !(sh->box = kv_bld_mmbox(3))) return nullptr;
    KV_BOX* box = sh->box;
    // max below min in the first coordinate marks a stale box; a box not so marked is returned
    // without visiting the faces.
    if (!(box->max[0] < box->min[0])) return box;
    bool any = false;
    kv_ring_each(sh->face0, [&](KV_FACE* f) {
        // The first face box is copied over the stale corners and later ones are merged in, so the
        // stale values never enter the union. Faces without a box are skipped; if none has one,
        // the result is null.
        KV_BOX* fb = kv_obj_box(f);
        if (fb) {
            if (any)
                kv_box_union(box, fb, box, 3);
            else
                kv_box_copy(fb, box, 3);
            any = true;
        }
        return 0;
    });
    return any ? box : nullptr;
}

int shell_update_box(KV_OB* ob)
{
    KV_SHELL* sh = as_shell(ob);
    // Without the stale mark shell_box would return the old corners.
    kv_box_set_stale(sh->box);
    shell_box(sh);
    return 0;
}

int shell_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(shell_box(ob), min, max, 3);
}

int shell_dim(KV_OB* ob)
{
    KV_SHELL* sh = as_shell(ob);
    return sh->face0 ? kv_dim(sh->face0) : -1;
}

int shell_put_box(KV_OB* ob, const double* min, const double* max)
{
    return kv_box_from_corners(&as_shell(ob)->box, min, max, 3);
}

// op on every face; 0 for a shell without faces, -1 when a face failed.
// The arguments are sized for the first face's dimension: a face of
// another dimension is not handed them and counts as failed.
template <class Op> int each_face(KV_SHELL* sh, Op op)
{
    const int dim = sh->face0 ? kv_dim(sh->face0) : 0;
    int result = 0;
    kv_ring_each(sh->face0, [&](KV_FACE* f) {
        // Failure does not undo anything: faces already handled stay changed, and the walk goes on
        // to the rest.
        if (kv_dim(f) != dim || op(f) != 0) result = -1;
        return 0;
    });
    return result;
}

int shell_mirror(KV_OB* ob, const double* p, const double* n)
{
    KV_SHELL* sh = as_shell(ob);
    const int r = each_face(sh, [&](KV_FACE* f) { return kv_mirror(f, p, n); });
    kv_update_box(sh);
    // A mirror reverses space, so 1 and -1 change places and 0 stays 0.
    sh->outer = -sh->outer;
    return r;
}

int shell_scale(KV_OB* ob, const double* p, double s)
{
    KV_SHELL* sh = as_shell(ob);
    const int r = each_face(sh, [&](KV_FACE* f) { return kv_scale(f, p, s); });
    // The stored box is scaled directly instead of being rebuilt from the faces; a missing box is
    // not created.
    if (sh->box) kv_box_scale(sh->box, p, s, 3);
    // A negative factor turns the shell inside out.
    if (s < 0) sh->outer = -sh->outer;
    return r;
}

// The determinant of the leading n x n block of rows (n <= 16), by
// elimination with partial pivoting.
double leading_det(double** rows, int n)
{
    // Elimination runs on a copy, so the caller's matrix is unchanged. The array size sets the
    // limit of 16.
    double a[16][16];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = rows[i][j];
    double det = 1.0;
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int i = c + 1; i < n; ++i)
            if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
        // p holds the largest entry left in the column, so a zero here means the block is
        // singular.
        if (a[p][c] == 0.0) return 0.0;
        // A row swap changes the sign. For rows {0, 2} and {3, 4} the swap makes det -1, the pivot
        // 3 gives -3 and the pivot 2 gives -6, which equals 0 * 4 - 2 * 3.
        if (p != c) {
            for (int j = 0; j < n; ++j) std::swap(a[p][j], a[c][j]);
            det = -det;
        }
        det *= a[c][c];
        for (int i = c + 1; i < n; ++i) {
            const double f = a[i][c] / a[c][c];
            for (int j = c; j < n; ++j) a[i][j] -= f * a[c][j];
        }
    }
    return det;
}

int shell_transform(KV_OB* ob, double** rows)
{
    KV_SHELL* sh = as_shell(ob);
    const int dim = shell_dim(sh);
    const int r = each_face(sh, [&](KV_FACE* f) { return kv_transform(f, rows); });
    // Without faces shell_dim gave -1 and there is no box or outer flag to bring up to date.
    if (!sh->face0) return r;
    kv_update_box(sh);
    // An affine map keeps the shell closed or open; it turns the faces'
    // orientation over exactly when it reverses space.  Only a projective
    // map needs the outer test again.
    bool affine = rows && dim >= 1 && dim <= 16;
    for (int j = 0; affine && j < dim; ++j) affine = rows[dim][j] == 0.0;
    // Affine here means a last row of zeros ending in exactly 1. For diag(-1, 1, 1, 1) the leading
    // determinant is -1 and outer changes sign. Other matrices, and dimensions above 16, take the
    // branch that decides outer anew.
    if (affine && rows[dim][dim] == 1.0) {
        if (leading_det(rows, dim) < 0.0) sh->outer = -sh->outer;
    } else {
        sh->outer = 0;
        kv_shell_set_outer(sh);
    }
    return r;
}

int shell_translate(KV_OB* ob, const double* v)
{
    KV_SHELL* sh = as_shell(ob);
    const int r = each_face(sh, [&](KV_FACE* f) { return kv_translate(f, v); });
    if (sh->box) kv_box_translate(sh->box, v, 3);
    return r;
}

// The parent is filled in at registration. Slots not named here are null.
KV_CLASS shell_class = {
    .parent = 0,
    .name = "KV_SHELL",
    .reserved = 0,
    .size = sizeof(KV_SHELL),
    .messages = &messages_shell,
    .check = shell_check,
    .compare = shell_compare,
    .copy = shell_copy,
    .create = shell_create,
    .del = shell_delete,
    .print = shell_print,
    .read = shell_read,
    .write = shell_write,
    .next = shell_next,
    .prev = shell_prev,
    .owner = shell_owner,
    .component = shell_component,
    .num_components = shell_num_components,
    .mem_size = shell_mem_size,
    .draw = shell_draw,
    .box = shell_box,
    .update_box = shell_update_box,
    .get_box = shell_get_box,
    .put_box = shell_put_box,
    .dim = shell_dim,
    .mirror = shell_mirror,
    .scale = shell_scale,
    .transform = shell_transform,
    .translate = shell_translate,
};

}  // namespace

KV_CLASS** kv_register_shell(KV_CLASS** table)
{
    // The table keeps a pointer to the static record, so the record is shared and not copied.
    shell_class.parent = KV_GOB_ID;
    table[KV_SHELL_ID] = &shell_class;
    return table;
}

void kv_shell_box(KV_SHELL* shell)
{
    if (!shell || !shell->face0) return;
    if (!shell->box && !(shell->box = kv_bld_mmbox(3))) return;
    bool any = false;
    kv_ring_each(shell->face0, [&](KV_FACE* f) {
        // Unlike shell_box this recomputes even when the shell's box is not stale, and it takes
        // f->box as it stands. If no face has a box, the shell's box keeps its former corners.
        if (f->box) {
            if (any)
                kv_box_union(shell->box, f->box, shell->box, 3);
            else
                kv_box_copy(f->box, shell->box, 3);
            any = true;
        }
        return 0;
    });
}
