// kv_shell.cpp: the KV_SHELL and KV_PART class records and their slots.
#include "kv/object/kv_shell.h"

#include "kv/construct/kv_topo_copy.h"
#include "kv/eval/kv_mmbox.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_ob.h"

namespace {

// Supplies the class records for shells and parts, two levels of the same ownership tree: a part
// holds a ring of shells and a shell a ring of faces. Both levels share the ring templates for
// deleting, indexing and counting. A delete slot first takes its object out of its own ring and
// its owner, then passes the ring it holds to delete_ring, whose kv_delete calls carry the work
// down to the next level. The registration functions put the records in the class table.
KV_SHELL* as_shell(KV_OB* ob)
{
    return static_cast<KV_SHELL*>(ob);
}
KV_PART* as_part(KV_OB* ob)
{
    return static_cast<KV_PART*>(ob);
}

// Deletes a ring of members from `first`: the ring is broken first, then
// each member is unlinked, loses its owner and is deleted.
template <class T> int delete_ring(T* first)
{
    int result = 0;
    if (first && first->prev) first->prev->next = nullptr;
    T* m = first;
    while (m) {
        // The successor is read before the member is cleared and freed. The comparison with first
        // also ends a ring that could not be opened because first had no prev.
        T* next = m->next != first ? m->next : nullptr;
        m->next = m->prev = nullptr;
        // Without an owner or links, the delete slots of faces and shells skip their own
        // unlinking, so they touch neither the parent's head pointer nor a sibling.
        m->owner = nullptr;
        KV_OB* o = m;
        if (kv_delete(&o) != 0) result = -1;
        m = next;
    }
    return result;
}

template <class T> T* ring_component(T* first, int i)
{
    // The index is not reduced, so the walk goes round a closed ring as often as needed: in a ring
    // of 3, 4 gives the second member and -1 the last. A null link on the way gives null.
    for (; first && i > 0; --i) first = first->next;
    for (; first && i < 0; ++i) first = first->prev;
    return first;
}

template <class T> int ring_count(T* first)
{
    int n = 0;
    // Counting stops at a null link, on return to the first member, or at the limit, so a ring
    // that never closes cannot hang it.
    for (T* m = first; m && n < KV_MAX_STREAM_COUNT;) {
        ++n;
        m = m->next;
        if (m == first) break;
    }
    return n;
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
    KV_PART* part = sh->owner;
    // A lone shell leaves its part without shells. Otherwise the neighbours are joined and, if
    // this shell was the part's head, the head moves to the next one.
    if (!sh->next || sh->next == sh) {
        if (part && part->oshell == sh) part->oshell = nullptr;
    } else {
        if (sh->next->prev == sh) sh->next->prev = sh->prev;
        if (sh->prev && sh->prev->next == sh) sh->prev->next = sh->next;
        if (part && part->oshell == sh) part->oshell = sh->next;
    }
    sh->next = sh->prev = nullptr;
    KV_FACE* f = sh->face0;
    // The ring is detached before its faces go, so the shell does not point at freed faces in the
    // meantime.
    sh->face0 = nullptr;
    const int result = delete_ring(f);
    kv_free(pob, sizeof(KV_SHELL));
    return result;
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
    return ring_component(as_shell(ob)->face0, i);
}
int shell_num_components(KV_OB* ob)
{
    return ring_count(as_shell(ob)->face0);
}

size_t shell_mem_size(KV_OB* ob)
{
    KV_SHELL* sh = as_shell(ob);
    // The box is counted at full size, as two corners of 3 coordinates, even when none has been
    // built.
    size_t size = sizeof(KV_SHELL) + sizeof(KV_BOX) + 6 * sizeof(double);
    const int n = ring_count(sh->face0);
    KV_FACE* f = sh->face0;
    for (int i = 0; i < n && f; ++i, f = f->next) size += kv_mem_size(f);
    return size;
}

KV_OB* part_create()
{
    return kv_alloc_ob(KV_PART_ID, sizeof(KV_PART));
}

int part_delete(KV_OB** pob)
{
    KV_PART* part = as_part(*pob);
    KV_ASSEMBLY* as = part->owner;
    // The assembly's head must move on while part->next is still set. Deleting the first of three
    // parts makes the second the head; deleting a lone part, linked to itself, leaves null.
    if (as && as->part0 == part) as->part0 = part->next != part ? part->next : nullptr;
    if (part->next && part->next != part && part->next->prev == part) part->next->prev = part->prev;
    if (part->prev && part->prev != part && part->prev->next == part) part->prev->next = part->next;
    part->next = part->prev = nullptr;
    KV_SHELL* s = part->oshell;
    part->oshell = nullptr;
    const int result = delete_ring(s);
    kv_free(pob, sizeof(KV_PART));
    return result;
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
    return ring_component(as_part(ob)->oshell, i);
}
int part_num_components(KV_OB* ob)
{
    return ring_count(as_part(ob)->oshell);
}

size_t part_mem_size(KV_OB* ob)
{
    KV_PART* part = as_part(ob);
    size_t size = sizeof(KV_PART);
    const int n = ring_count(part->oshell);
    KV_SHELL* s = part->oshell;
    for (int i = 0; i < n && s; ++i, s = s->next) size += kv_mem_size(s);
    return size;
}

KV_CLASS shell_class = {
    .parent = 0,
    .name = "KV_SHELL",
    .reserved = 0,
    .size = sizeof(KV_SHELL),
    .copy = shell_copy,
    .create = shell_create,
    .del = shell_delete,
    .next = shell_next,
    .prev = shell_prev,
    .owner = shell_owner,
    .component = shell_component,
    .num_components = shell_num_components,
    .mem_size = shell_mem_size,
};

KV_CLASS part_class = {
    .parent = 0,
    .name = "KV_PART",
    .reserved = 0,
    .size = sizeof(KV_PART),
    .create = part_create,
    .del = part_delete,
    .next = part_next,
    .prev = part_prev,
    .owner = part_owner,
    .component = part_component,
    .num_components = part_num_components,
    .mem_size = part_mem_size,
};

}  // namespace

KV_CLASS** kv_register_shell(KV_CLASS** table)
{
    // The table receives a pointer to the single static record, so it must have room for this
    // type's index, and every shell shares the record.
    shell_class.parent = KV_GOB_ID;
    table[KV_SHELL_ID] = &shell_class;
    return table;
}

KV_CLASS** kv_register_part(KV_CLASS** table)
{
    part_class.parent = KV_GOB_ID;
    table[KV_PART_ID] = &part_class;
    return table;
}
