// kv_part.cpp: the KV_PART and KV_ASSEMBLY class records and their slots.
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/base/kv_stream.h"

namespace {

// Gives parts and assemblies their behaviour in the class table: an assembly owns a ring of parts,
// and a part owns a ring of shells. Both work by passing each operation down the ring, with shared
// templates for comparing, reading and writing members. A part stores no box and works out its
// extent from its shells when asked, while an assembly caches one that must be refreshed or moved
// whenever its parts move. Deletion runs from the owner down, with the owner's ring pointer
// cleared before its members go.
const char* const part_check_msgs[] = {
    "0: 3 (number of valid KV_PART kv_check() messages)",
    "1: The KV_PART class record is corrupt",
    "2: The KV_PART has a bad shell",
    "3: The KV_PART has a shell with shell->owner != part",
};
// Entry 0 opens with the number of messages, so the codes returned by part_compare index this
// table directly; the other three tables follow the same scheme.
const char* const part_compare_msgs[] = {
    "0: 2 (number of valid KV_PART kv_compare() messages)",
    "1: Parts have different numbers of shells",
    "2: Parts have different shells",
};
const KV_MESSAGES part_messages = {part_check_msgs, part_compare_msgs};

const char* const asm_check_msgs[] = {
    "0: 3 (number of valid KV_ASSEMBLY kv_check() messages)",
    "1: The KV_ASSEMBLY object class record is corrupt.",
    "2: The KV_ASSEMBLY contains a bad part.",
    "3: The KV_ASSEMBLY has a bad bounding box.",
};
const char* const asm_compare_msgs[] = {
    "0: 3 (number of valid KV_ASSEMBLY kv_compare() messages)",
    "1: The KV_ASSEMBLYs have different numbers of parts",
    "2: The KV_ASSEMBLYs have different parts",
    "3: The KV_ASSEMBLYs have different bounding boxes.",
};
const KV_MESSAGES asm_messages = {asm_check_msgs, asm_compare_msgs};

KV_PART* as_part(KV_OB* ob)
{
    return static_cast<KV_PART*>(ob);
}
KV_ASSEMBLY* as_asm(KV_OB* ob)
{
    return static_cast<KV_ASSEMBLY*>(ob);
}

// The first failing pair of members of two rings walked in step (1 when
// kv_compare finds them different), after equal counts.
template <class T> int ring_pairs_differ(T* a, T* b, int n)
{
    // Members are matched by position from each ring's start, so the order of the members matters.
    // The null tests stop the walk on a broken ring.
    for (int i = 0; i < n && a && b; ++i, a = a->next, b = b->next)
        if (kv_compare(a, b) != 0) return 1;
    return 0;
}

// Reads n member objects of class `type` into the ring *first with the
// owner; -1 on a failed read.
template <class T, class O> int read_members(void* stream, int type, T** first, O* owner)
{
    int32_t n = 0;
    // The count comes from the stream, so it is limited before it drives the loop. Zero is valid
    // and leaves the ring empty.
    if (kv_read_i32(stream, &n) != 0 || n < 0 || n > KV_MAX_STREAM_COUNT) return -1;
    for (int32_t i = 0; i < n; ++i) {
        KV_OB* m = kv_read_as(stream, type);
        if (!m) return -1;
        // Each member is linked to its owner as soon as it is read. After a later failure the
        // earlier ones are therefore freed along with the owner.
        kv_ring_append(first, static_cast<T*>(m), owner);
    }
    return 0;
}

// Writes the count and the members of the ring from first.
template <class T> int write_members(T* first, void* stream)
{
    // Tested before anything is written, because the count goes out first and must agree with the
    // number of members that follow it.
    if (!kv_ring_closes(first)) return -1;
    const int n = kv_ring_count(first);
    if (kv_write_i32(stream, n) != 0) return -1;
    return kv_ring_each(first, [&](T* m) { return kv_write(m, stream) != 0 ? -1 : 0; });
}

// ---------------------------------------------------------------------------
// KV_PART

int part_check(KV_OB* ob)
{
    KV_PART* part = as_part(ob);
    if (kv_check_class(part->rec, KV_GOB_ID, "KV_PART", sizeof(KV_PART))) return 1;
    // The callback's non-zero value becomes the check result: 2 for a bad shell, 3 for a shell
    // with another owner.
    return kv_ring_each(part->oshell, [&](KV_SHELL* s) {
        if (kv_check(s) != 0) return 2;
        if (kv_owner(s) != part) return 3;
        return 0;
    });
}

int part_compare(KV_OB* oa, KV_OB* ob)
{
    KV_PART* a = as_part(oa);
    KV_PART* b = as_part(ob);
    // The counts are compared first, as ring_pairs_differ relies on rings of equal length and
    // would not notice extra members.
    const int n = kv_ring_count(a->oshell);
    if (n != kv_ring_count(b->oshell)) return 1;
    return ring_pairs_differ(a->oshell, b->oshell, n) ? 2 : 0;
}

KV_OB* part_create()
{
    return kv_alloc_ob(KV_PART_ID, sizeof(KV_PART));
}

// Builds a deep copy, shell by shell in ring order. The new part stands alone in a ring of its own
// and is not linked into the source's assembly.
KV_OB* part_copy(KV_OB* ob)
{
    KV_PART* src = as_part(ob);
    KV_PART* copy = as_part(kv_new(KV_PART_ID));
    if (!copy) return nullptr;
    copy->next = copy->prev = copy;
    const int r = kv_ring_each(src->oshell, [&](KV_SHELL* s) {
        KV_OB* c = kv_copy(s);
        if (!c) return -1;
        KV_SHELL* cs = static_cast<KV_SHELL*>(c);
        // Clears whatever links the copied shell came with, so that kv_ring_append alone sets its
        // place in the new ring.
        cs->next = cs->prev = nullptr;
        kv_ring_append(&copy->oshell, cs, copy);
        return 0;
    });
    // Shells copied so far already hang on the new part, so deleting the part frees them as well.
    if (r != 0) {
        KV_OB* c = copy;
        kv_delete(&c);
        return nullptr;
    }
    return copy;
}

// Takes the part out of its assembly and ring, then deletes its shells and frees it. A failure
// among the shells is returned, but the part is freed all the same.
int part_delete(KV_OB** pob)
{
    KV_PART* part = as_part(*pob);
    KV_ASSEMBLY* as = part->owner;
    // Must come before the part's links are cleared, as it needs part->next. An assembly that
    // starts at this part moves on to the next one, or gets null when this was its only part.
    if (as && as->part0 == part) as->part0 = part->next != part ? part->next : nullptr;
    // The neighbours are joined only if they really point back at this part. Removing B from A, B,
    // C gives A the next C and C the prev A.
    if (part->next && part->next != part && part->next->prev == part) part->next->prev = part->prev;
    if (part->prev && part->prev != part && part->prev->next == part) part->prev->next = part->next;
    part->next = part->prev = nullptr;
    KV_SHELL* s = part->oshell;
    // Detached before the shells are deleted, so that code run during their deletion cannot reach
    // them through the part.
    part->oshell = nullptr;
    const int result = kv_ring_delete(s);
    kv_free(pob, sizeof(KV_PART));
    return result;
}

int part_print(KV_OB* ob, int level)
{
    KV_PART* part = as_part(ob);
    if (level <= 0) return 0;
    kv_printf("part pointer: %p\n", static_cast<void*>(part));
    kv_printf("->next        %p\n", static_cast<void*>(part->next));
    kv_printf("->prev        %p\n", static_cast<void*>(part->prev));
    kv_printf("->owner       %p\n", static_cast<void*>(part->owner));
    kv_printf("->oshell      %p\n", static_cast<void*>(part->oshell));
    const int n = kv_ring_count(part->oshell);
    kv_printf("Part has %d shell(s)\n", n);
    // Level 1 stops after the pointers and the shell count. Above that the shells get level - 2,
    // so level 2 hands them 0 and level 3 hands them 1.
    if (level == 1 || n == 0) return 0;
    int result = 0;
    kv_ring_each(part->oshell, [&](KV_SHELL* s) {
        // A failed print is remembered, and the walk goes on to the next shell.
        if (kv_print(s, level - 2) != 0) result = -1;
        return 0;
    });
    return result;
}

int part_read(void* stream, KV_OB* ob)
{
    KV_PART* part = as_part(ob);
    // The part starts as a ring of one; read_members of an assembly links it to its neighbours
    // afterwards.
    part->next = part->prev = part;
    return read_members(stream, KV_SHELL_ID, &part->oshell, part);
}

int part_write(KV_OB* ob, void* stream)
{
    return write_members(as_part(ob)->oshell, stream);
}

KV_OB* part_next(KV_OB* ob)
{
    return as_part(ob)->next;
}
KV_OB* part_prev(KV_OB* ob)
{
    return as_part(ob)->prev;
}
KV_OB* part_owner(KV_OB* ob)
{
    return as_part(ob)->owner;
}
KV_OB* part_component(KV_OB* ob, int i)
{
    return kv_ring_member(as_part(ob)->oshell, i);
}
int part_num_components(KV_OB* ob)
{
    return kv_ring_count(as_part(ob)->oshell);
}

size_t part_mem_size(KV_OB* ob)
{
    // Counts no box, in contrast to the assembly, since a part does not store one.
    size_t size = sizeof(KV_PART);
    kv_ring_each(as_part(ob)->oshell, [&](KV_SHELL* s) {
        size += kv_mem_size(s);
        return 0;
    });
    return size;
}

int part_draw(KV_OB* ob)
{
    return kv_ring_draw(as_part(ob)->oshell);
}

// A part keeps no box of its own, so this slot gives null and the update and put slots give -1.
// Its extent comes from part_get_box.
KV_BOX* part_box(KV_OB*)
{
    return nullptr;
}
int part_update_box(KV_OB*)
{
    return -1;
}
int part_put_box(KV_OB*, const double*, const double*)
{
    return -1;
}

int part_get_box(KV_OB* ob, double* min, double* max)
{
    KV_PART* part = as_part(ob);
    // An empty part counts as success and leaves min and max unwritten.
    if (!part->oshell) return 0;
    // The first shell's box goes straight into the caller's arrays and is the starting value for
    // the widening below.
    if (kv_get_box(part->oshell, min, max) != 0) return -1;
    if (!min || !max) return 0;
    // This box only wraps the caller's min and max, so each union writes its result directly into
    // them. It owns neither array and must not be freed.
    KV_BOX widened = {min, max};
    kv_ring_each(part->oshell, [&](KV_SHELL* s) {
        // The first shell is skipped because its box is already in the arrays. With x from 0 to 2
        // there and 1 to 5 in the second shell, the result is 0 to 5.
        if (s != part->oshell) kv_box_union(&widened, kv_obj_box(s), &widened, 3);
        return 0;
    });
    return 0;
}

// The first shell speaks for the whole part; each_shell is where shells of another dimension are
// turned away. A part without shells gives -1.
int part_dim(KV_OB* ob)
{
    KV_PART* part = as_part(ob);
    return part->oshell ? kv_dim(part->oshell) : -1;
}

// op on every shell of the part; the arguments are sized for the first
// shell's dimension, so a shell of another dimension counts as failed.
template <class Op> int each_shell(KV_PART* part, Op op)
{
    // The 0 for an empty part is never compared with anything, as there is no shell to visit.
    const int dim = part->oshell ? kv_dim(part->oshell) : 0;
    return kv_ring_apply(part->oshell, [&](KV_SHELL* s) { return kv_dim(s) != dim ? -1 : op(s); });
}

// Like the other three moves, this needs no box upkeep, because a part's extent is computed from
// its shells on request.
int part_mirror(KV_OB* ob, const double* p, const double* n)
{
    return each_shell(as_part(ob), [&](KV_SHELL* s) { return kv_mirror(s, p, n); });
}
int part_scale(KV_OB* ob, const double* p, double f)
{
    return each_shell(as_part(ob), [&](KV_SHELL* s) { return kv_scale(s, p, f); });
}
int part_transform(KV_OB* ob, double** rows)
{
    return each_shell(as_part(ob), [&](KV_SHELL* s) { return kv_transform(s, rows); });
}
int part_translate(KV_OB* ob, const double* v)
{
    return each_shell(as_part(ob), [&](KV_SHELL* s) { return kv_translate(s, v); });
}

// The domain, evaluation and span slots are left out and so are null: a part is a container
// without parameters of its own.
KV_CLASS part_class = {
    .parent = 0,
    .name = "KV_PART",
    .reserved = 0,
    .size = sizeof(KV_PART),
    .messages = &part_messages,
    .check = part_check,
    .compare = part_compare,
    .copy = part_copy,
    .create = part_create,
    .del = part_delete,
    .print = part_print,
    .read = part_read,
    .write = part_write,
    .next = part_next,
    .prev = part_prev,
    .owner = part_owner,
    .component = part_component,
    .num_components = part_num_components,
    .mem_size = part_mem_size,
    .draw = part_draw,
    .box = part_box,
    .update_box = part_update_box,
    .get_box = part_get_box,
    .put_box = part_put_box,
    .dim = part_dim,
    .mirror = part_mirror,
    .scale = part_scale,
    .transform = part_transform,
    .translate = part_translate,
};

// ---------------------------------------------------------------------------
// KV_ASSEMBLY

int asm_check(KV_OB* ob)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    if (kv_check_class(asy->rec, KV_GOB_ID, "KV_ASSEMBLY", sizeof(KV_ASSEMBLY))) return 1;
    // The count bounds the loop, and the null test stops it early if a next link is missing.
    const int n = kv_ring_count(asy->part0);
    KV_PART* p = asy->part0;
    for (int i = 0; i < n && p; ++i, p = p->next)
        if (kv_check(p) != 0) return 2;
    if (kv_box_check(asy->box, 3) != 0) return 3;
    return 0;
}

// Assemblies with equal parts still differ when their boxes do, so a box that is stale on one side
// only can be enough for result 3.
int asm_compare(KV_OB* oa, KV_OB* ob)
{
    KV_ASSEMBLY* a = as_asm(oa);
    KV_ASSEMBLY* b = as_asm(ob);
    const int n = kv_ring_count(a->part0);
    if (n != kv_ring_count(b->part0)) return 1;
    if (ring_pairs_differ(a->part0, b->part0, n)) return 2;
    if (kv_box_compare(a->box, b->box, 3) != 0) return 3;
    return 0;
}

KV_OB* asm_create()
{
    return kv_alloc_ob(KV_ASSEMBLY_ID, sizeof(KV_ASSEMBLY));
}

// Copies the box first and then the parts. Either failure leads to the same clean-up, which
// deletes the half-built assembly together with the parts already linked to it.
KV_OB* asm_copy(KV_OB* ob)
{
    KV_ASSEMBLY* src = as_asm(ob);
    KV_ASSEMBLY* copy = as_asm(kv_new(KV_ASSEMBLY_ID));
    if (!copy) return nullptr;
    bool ok = true;
    // A source without a box gives a copy without one; asm_box makes it when it is first needed.
    if (src->box) {
        copy->box = kv_bld_mmbox(3);
        ok = copy->box != nullptr;
        if (ok) kv_box_copy(src->box, copy->box, 3);
    }
    if (ok)
        ok = kv_ring_each(src->part0, [&](KV_PART* p) {
                 KV_OB* c = kv_copy(p);
                 if (!c) return -1;
                 KV_PART* cp = static_cast<KV_PART*>(c);
                 // The copied part arrives as a ring of itself, set up by part_copy, and has to be
                 // loose before it is appended.
                 cp->next = cp->prev = nullptr;
                 kv_ring_append(&copy->part0, cp, copy);
                 return 0;
             }) == 0;
    if (!ok) {
        KV_OB* c = copy;
        kv_delete(&c);
        return nullptr;
    }
    return copy;
}

int asm_delete(KV_OB** pob)
{
    KV_ASSEMBLY* asy = as_asm(*pob);
    KV_PART* p = asy->part0;
    // Cleared before the parts go: part_delete moves its owner's part0 along when it points at the
    // part being deleted, and with null here it leaves the assembly alone.
    asy->part0 = nullptr;
    const int result = kv_ring_delete(p);
    kv_mmbox_free(&asy->box, 3);
    // The assembly is freed after its parts, since part_delete looks into the owner.
    kv_free(pob, sizeof(KV_ASSEMBLY));
    return result;
}

int asm_print(KV_OB* ob, int level)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    if (level <= 0) return 0;
    kv_printf("assembly pointer: %p\n", static_cast<void*>(asy));
    kv_printf("->part0           %p\n", static_cast<void*>(asy->part0));
    kv_printf("->box             %p\n", static_cast<void*>(asy->box));
    // Level 1 prints the pointers only. Level 2 adds the box and the number of parts but hands the
    // parts level 0, at which part_print writes nothing.
    if (level == 1) return 0;
    kv_box_print(asy->box, 3);
    const int n = kv_ring_count(asy->part0);
    kv_printf("Assembly has %d parts.\n", n);
    int result = 0;
    kv_ring_each(asy->part0, [&](KV_PART* p) {
        if (kv_print(p, level - 2) != 0) result = -1;
        return 0;
    });
    return result;
}

int asm_read(void* stream, KV_OB* ob)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    // Parts come first and the box last, the order asm_write uses. Parts read before a failure
    // remain linked to the assembly.
    if (read_members(stream, KV_PART_ID, &asy->part0, asy) != 0) return -1;
    return kv_box_read_dim(stream, 3, &asy->box);
}

int asm_write(KV_OB* ob, void* stream)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    if (write_members(asy->part0, stream) != 0) return -1;
    return kv_box_write(asy->box, 3, stream);
}

KV_OB* asm_component(KV_OB* ob, int i)
{
    return kv_ring_member(as_asm(ob)->part0, i);
}
int asm_num_components(KV_OB* ob)
{
    return kv_ring_count(as_asm(ob)->part0);
}

size_t asm_mem_size(KV_OB* ob)
{
    // A 3-D box is included at a fixed size, whether or not the assembly has made one yet.
    size_t size = sizeof(KV_ASSEMBLY) + sizeof(KV_BOX) + 6 * sizeof(double);
    kv_ring_each(as_asm(ob)->part0, [&](KV_PART* p) {
        size += kv_mem_size(p);
        return 0;
    });
    return size;
}

int asm_draw(KV_OB* ob)
{
    return kv_ring_draw(as_asm(ob)->part0);
}

KV_BOX* asm_box(KV_OB* ob)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    // A new box holds no usable bounds yet, so it is filled at once.
    if (!asy->box) {
        if (!(asy->box = kv_bld_mmbox(3))) return nullptr;
        kv_asm_box(asy);
    } else if (!(asy->box->max[0] > asy->box->min[0])) {
        kv_asm_box(asy);
    }
    return asy->box;
}

int asm_update_box(KV_OB* ob)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    // Without a box there is nothing to refresh, and none is made. Marking the existing one stale
    // is what makes asm_box recompute it.
    if (asy->box) {
        kv_box_set_stale(asy->box);
        asm_box(asy);
    }
    return 0;
}

int asm_get_box(KV_OB* ob, double* min, double* max)
{
    // Going through asm_box means a missing or stale box is brought up to date before its corners
    // are handed out.
    return kv_box_to_corners(asm_box(ob), min, max, 3);
}

int asm_put_box(KV_OB* ob, const double* min, const double* max)
{
    return kv_box_from_corners(&as_asm(ob)->box, min, max, 3) == 0 ? 0 : -1;
}

int asm_dim(KV_OB*)
{
    // Fixed at 3 even for an empty assembly, which matches the 3-D box and the test in each_part.
    return 3;
}

// op on every part; the arguments are 3-D, so a part of another
// dimension counts as failed.
template <class Op> int each_part(KV_ASSEMBLY* asy, Op op)
{
    // A part without shells has dimension -1 in part_dim, so it fails this test as well.
    return kv_ring_apply(asy->part0, [&](KV_PART* m) { return kv_dim(m) != 3 ? -1 : op(m); });
}

int asm_mirror(KV_OB* ob, const double* p, const double* n)
{
    const int r = each_part(as_asm(ob), [&](KV_PART* m) { return kv_mirror(m, p, n); });
    // Recomputed from the moved parts, since a mirrored corner pair need not stay in min and max
    // order. It also runs after a failure, when some parts may have moved.
    kv_update_box(ob);
    return r;
}
int asm_transform(KV_OB* ob, double** rows)
{
    const int r = each_part(as_asm(ob), [&](KV_PART* m) { return kv_transform(m, rows); });
    // A box turned by the matrix would no longer lie along the axes, so its bounds are gathered
    // again from the parts.
    kv_update_box(ob);
    return r;
}
int asm_scale(KV_OB* ob, const double* p, double s)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    const int r = each_part(asy, [&](KV_PART* m) { return kv_scale(m, p, s); });
    // The box is scaled with the same centre and factor as the parts, which saves a walk through
    // them.
    if (asy->box) kv_box_scale(asy->box, p, s, 3);
    return r;
}
int asm_translate(KV_OB* ob, const double* v)
{
    KV_ASSEMBLY* asy = as_asm(ob);
    const int r = each_part(asy, [&](KV_PART* m) { return kv_translate(m, v); });
    // A shift changes both corners by v, so the cached box can follow without being recomputed.
    if (asy->box) kv_box_translate(asy->box, v, 3);
    return r;
}

// Serves the next, prev and owner slots alike: an assembly is the top of the ownership tree and
// stands in no ring.
KV_OB* asm_link(KV_OB*)
{
    return nullptr;
}

// The three link slots share asm_link. As for a part, the slots for parameters and evaluation stay
// null.
KV_CLASS asm_class = {
    .parent = 0,
    .name = "KV_ASSEMBLY",
    .reserved = 0,
    .size = sizeof(KV_ASSEMBLY),
    .messages = &asm_messages,
    .check = asm_check,
    .compare = asm_compare,
    .copy = asm_copy,
    .create = asm_create,
    .del = asm_delete,
    .print = asm_print,
    .read = asm_read,
    .write = asm_write,
    .next = asm_link,
    .prev = asm_link,
    .owner = asm_link,
    .component = asm_component,
    .num_components = asm_num_components,
    .mem_size = asm_mem_size,
    .draw = asm_draw,
    .box = asm_box,
    .update_box = asm_update_box,
    .get_box = asm_get_box,
    .put_box = asm_put_box,
    .dim = asm_dim,
    .mirror = asm_mirror,
    .scale = asm_scale,
    .transform = asm_transform,
    .translate = asm_translate,
};

}  // namespace

// The parent is set just before the static record is entered in the table, which keeps only its
// address.
KV_CLASS** kv_register_part(KV_CLASS** table)
{
    part_class.parent = KV_GOB_ID;
    table[KV_PART_ID] = &part_class;
    return table;
}

KV_CLASS** kv_register_assembly(KV_CLASS** table)
{
    asm_class.parent = KV_GOB_ID;
    table[KV_ASSEMBLY_ID] = &asm_class;
    return table;
}

// Rebuilds the box from the parts, making it when missing. If no part yields a box, for instance
// in an empty assembly, the old values stay as they are.
void kv_asm_box(KV_ASSEMBLY* asy)
{
    if (!asy) return;
    if (!asy->box && !(asy->box = kv_bld_mmbox(3))) return;
    // The first box found is copied and only later ones are joined, because the old contents must
    // not count. With x from 0 to 10 before and parts at 1 to 2 and 4 to 5, the result is 1 to 5;
    // joining from the start would have kept 0 to 10.
    bool any = false;
    kv_ring_each(asy->part0, [&](KV_PART* p) {
        // The box is taken from the shell because part_box gives null for a part. A part without
        // shells is passed over.
        KV_BOX* b = p->oshell ? kv_obj_box(p->oshell) : nullptr;
        if (b) {
            if (any)
                kv_box_union(asy->box, b, asy->box, 3);
            else
                kv_box_copy(b, asy->box, 3);
            any = true;
        }
        return 0;
    });
}
