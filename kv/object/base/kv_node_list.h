// kv_node_list.h: the node lists of the geometric container classes (the
// curve, surface and point-list lists, the object list, the point list): a
// count n and nodes chained along next, of which only the first n count.
//
// Walks over the first n nodes, the class record filled from a struct of
// slot functions, and the slots shared by the lists that own one member per
// node.  A class keeps its own check, messages and what its record adds.
#pragma once

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/kv_types.h"

// op on each of the first n nodes from first (fewer when a link is null);
// -1 when op answered non-zero for one of them (the others are still done).
template <class N, class Op> int kv_nodes_each(N* first, int n, Op op)
{
    int result = 0;
    N* node = first;
    for (int i = 0; i < n && node; ++i, node = node->next)
        if (op(node) != 0) result = -1;
    return result;
}

// The first n nodes of two chains side by side: the first non-zero answer
// of op; short_a or short_b when that chain ends first; else 0.
template <class N, class Op> int kv_nodes_pair(N* a, N* b, int n, int short_a, int short_b, Op op)
{
    for (int i = 0; i < n; ++i, a = a->next, b = b->next) {
        if (!a) return short_a;
        if (!b) return short_b;
        if (int r = op(a, b)) return r;
    }
    return 0;
}

// Node i modulo n (a negative remainder taken into 0 .. n - 1) from first;
// null when n <= 0 or the chain ends early.
template <class N> N* kv_nodes_at(N* first, int n, int i)
{
    if (n <= 0) return nullptr;
    int k = i % n;
    if (k < 0) k += n;
    for (; first && k > 0; --k) first = first->next;
    return first;
}

// The last of the first n nodes (the chain's end when shorter).
template <class N> N* kv_nodes_last(N* first, int n)
{
    N* last = first;
    for (int i = 1; last && last->next && i < n; ++i) last = last->next;
    return last;
}

// free_one on each node along next from *first, until the chain ends, comes
// back to the first node or reaches a node linked to itself; the pointer is
// cleared.
template <class N, class Free> void kv_nodes_free(N** first, Free free_one)
{
    if (!first || !*first) return;
    N* head = *first;
    N* cur = head;
    while (cur) {
        N* next = cur->next;
        const bool last = next == cur || next == head;
        free_one(cur);
        if (last) break;
        cur = next;
    }
    *first = nullptr;
}

// Slots every container has alike.
struct KvGobSlots {
    static KV_OB* next(KV_OB*) { return nullptr; }
    static KV_OB* prev(KV_OB*) { return nullptr; }
    static KV_OB* owner(KV_OB*) { return nullptr; }
};

// The box slots of a container L whose box has its dim coordinates and is
// made or refilled by S::box.
template <class S, class L> struct KvDimBoxSlots {
    static int update_box(KV_OB* ob)
    {
        kv_box_set_stale(static_cast<L*>(ob)->box);
        S::box(ob);
        return 0;
    }

    static int get_box(KV_OB* ob, double* min, double* max)
    {
        return kv_box_to_corners(S::box(ob), min, max, static_cast<L*>(ob)->dim);
    }

    static int put_box(KV_OB* ob, const double* min, const double* max)
    {
        L* l = static_cast<L*>(ob);
        return kv_box_from_corners(&l->box, min, max, l->dim);
    }
};

// The record of a class whose slots 0 to 14 are the static functions of S.
template <class S>
constexpr KV_CLASS kv_ob_class(const char* name, int32_t size, const KV_MESSAGES* messages)
{
    KV_CLASS c;
    c.name = name;
    c.size = size;
    c.messages = messages;
    c.check = S::check;
    c.compare = S::compare;
    c.copy = S::copy;
    c.create = S::create;
    c.del = S::del;
    c.print = S::print;
    c.read = S::read;
    c.write = S::write;
    c.next = S::next;
    c.prev = S::prev;
    c.owner = S::owner;
    c.component = S::component;
    c.num_components = S::num_components;
    c.mem_size = S::mem_size;
    c.draw = S::draw;
    return c;
}

// The record of a geometric class whose slots 0 to 25 are the static
// functions of S.
template <class S>
constexpr KV_CLASS kv_gob_class(const char* name, int32_t size, const KV_MESSAGES* messages)
{
    KV_CLASS c = kv_ob_class<S>(name, size, messages);
    c.box = S::box;
    c.update_box = S::update_box;
    c.get_box = S::get_box;
    c.put_box = S::put_box;
    c.dim = S::dim;
    c.mirror = S::mirror;
    c.scale = S::scale;
    c.transform = S::transform;
    c.translate = S::translate;
    return c;
}

// A zeroed node of N linked between next and prev (either may be null);
// null when the heap fails.
template <class N> N* kv_nodes_new(N* next, N* prev)
{
    N* node = static_cast<N*>(kv_alloc_zero(1, sizeof(N)));
    if (!node) return nullptr;
    node->next = next;
    node->prev = prev;
    if (next) next->prev = node;
    if (prev) prev->next = node;
    return node;
}

// A list whose nodes {next, prev, member} each hold one owned member of
// class MemberId (the list's fields: n, the first node, a cursor node).
template <class L, class N, class M, N* L::*First, N* L::*Cursor, M* N::*Member, int Id,
          int MemberId>
struct KvHeldNodes {
    using List = L;
    using Node = N;
    static constexpr int id = Id;
    static constexpr int member_id = MemberId;
    static constexpr size_t node_bytes = sizeof(N);
    static N*& first(L* l) { return l->*First; }
    static KV_OB* member(N* node) { return node->*Member; }

    static N* bld_node(N* next, N* prev, M* m)
    {
        N* node = kv_nodes_new(next, prev);
        if (node) node->*Member = m;
        return node;
    }

    // A node holding m after the last node; n grows; the first node and the
    // cursor are set when the list was empty.  Nothing when either is null
    // or the heap fails.
    static void append(L* l, M* m)
    {
        if (!l || !m) return;
        N* node = bld_node(nullptr, l->n >= 1 ? kv_nodes_last(l->*First, l->n) : nullptr, m);
        if (!node) return;
        ++l->n;
        if (!(l->*First)) l->*First = l->*Cursor = node;
    }

    static bool add(L* l, KV_OB* m)
    {
        const int before = l->n;
        append(l, static_cast<M*>(m));
        return l->n != before;
    }

    static void free_node(N* node)
    {
        KV_OB* m = node->*Member;
        kv_delete(&m);
        kv_free(&node, sizeof(N));
    }

    // The check of such a list (the record named name), first failure
    // deciding.
    static int check(L* l, const char* name)
    {
        if (kv_check_class(l->rec, KV_GOB_ID, name, sizeof(L))) return 1;
        if (l->n < 0) return 2;
        N* const cursor = l->*Cursor;
        if (l->n == 0) {
            if (l->*First) return 3;
            return cursor ? 4 : 0;
        }
        if (l->*First && (l->*First)->prev) return 7;
        bool found = !cursor;
        N* node = l->*First;
        N* last = nullptr;
        for (int i = 0; i < l->n; ++i) {
            if (!node) return 5;
            if (!(node->*Member) || kv_check(node->*Member) != 0) return 6;
            if (node == cursor) found = true;
            last = node;
            node = node->next;
        }
        if (last->next) return 8;
        return found ? 0 : 9;
    }

    // The dump lines: the list's address, n, the first node, the cursor.
    static void print_head(L* l, const char* const lines[4])
    {
        kv_printf(lines[0], static_cast<void*>(l));
        kv_printf(lines[1], l->n);
        kv_printf(lines[2], static_cast<void*>(l->*First));
        kv_printf(lines[3], static_cast<void*>(l->*Cursor));
    }
};

// Registers a geometric class record c as type id.
inline KV_CLASS** kv_register_gob(KV_CLASS** table, int id, KV_CLASS* c)
{
    c->parent = KV_GOB_ID;
    table[id] = c;
    return table;
}

// The slots of a list owning one member object per node.  T gives:
//   List, Node; id (the list's type) and member_id (its members' class);
//   node_bytes (what a node adds to mem_size beyond its member);
//   first(list) (a reference to the first-node field); member(node) (may be null); add(list, member) (false when
//   the member could not be linked: it stays the caller's); free_node(node)
//   (deletes the member and what holds it).
// The lists keep no box of their own: get_box unites the members' boxes.
template <class T> struct KvMemberListSlots : KvGobSlots {
    using List = typename T::List;
    using Node = typename T::Node;

    static List* as_list(KV_OB* ob) { return static_cast<List*>(ob); }

    template <class Op> static int each_member(List* l, Op op)
    {
        return kv_nodes_each(T::first(l), l->n, [&](Node* node) {
            KV_OB* m = T::member(node);
            return !m || op(m) != 0 ? -1 : 0;
        });
    }

    static int compare(KV_OB* oa, KV_OB* ob)
    {
        List* a = as_list(oa);
        List* b = as_list(ob);
        if (a->n != b->n) return 1;
        return kv_nodes_pair(T::first(a), T::first(b), a->n, 3, 4, [](Node* p, Node* q) {
            return kv_compare(T::member(p), T::member(q)) != 0 ? 2 : 0;
        });
    }

    static KV_OB* create() { return kv_alloc_ob(T::id, sizeof(List)); }

    static void free_nodes(List* l) { kv_nodes_free(&T::first(l), T::free_node); }

    static int del(KV_OB** pob)
    {
        free_nodes(as_list(*pob));
        kv_free(pob, sizeof(List));
        return 0;
    }

    // A member whose copy fails for want of memory fails the whole copy: a
    // shorter list would pass for a good one.
    static KV_OB* copy(KV_OB* ob)
    {
        List* src = as_list(ob);
        KV_OB* copy = kv_new(T::id);
        if (!copy) return nullptr;
        Node* node = T::first(src);
        for (int i = 0; i < src->n && node; ++i, node = node->next) {
            if (!T::member(node)) continue;
            KV_OB* c = kv_copy(T::member(node));
            if (!c || !T::add(as_list(copy), c)) {
                kv_delete(&c);
                kv_delete(&copy);
                return nullptr;
            }
        }
        return copy;
    }

    // The members at level - 2 (the caller printed the list's own lines).
    static int print_members(List* l, int level)
    {
        int result = 0;
        each_member(l, [&](KV_OB* m) {
            if (kv_print(m, level - 2) != 0) result = -1;
            return 0;
        });
        return result;
    }

    // Markers 1, each followed by a member, up to a marker 0.  A member that
    // cannot be read leaves the stream inside its body: the whole list fails
    // (the caller deletes what was read).
    static int read_members(void* stream, List* l)
    {
        for (;;) {
            int32_t marker = 0;
            if (kv_read_i32(stream, &marker) != 0) return -1;
            if (marker == 0) return 0;
            if (marker != 1 || l->n >= KV_MAX_STREAM_COUNT) return -1;
            KV_OB* m = kv_read_as(stream, T::member_id);
            if (!m) return -1;
            if (!T::add(l, m)) {
                kv_delete(&m);
                return -1;
            }
        }
    }

    static int write_members(List* l, void* stream)
    {
        if (l->n < 0) return -1;
        Node* node = T::first(l);
        for (int i = 0; i < l->n && node; ++i, node = node->next)
            if (kv_write_i32(stream, 1) != 0 || !T::member(node) ||
                kv_write(T::member(node), stream) != 0)
                return -1;
        return kv_write_i32(stream, 0);
    }

    static int read(void* stream, KV_OB* ob) { return read_members(stream, as_list(ob)); }
    static int write(KV_OB* ob, void* stream) { return write_members(as_list(ob), stream); }

    static KV_OB* component(KV_OB* ob, int i)
    {
        List* l = as_list(ob);
        Node* node = kv_nodes_at(T::first(l), l->n, i);
        return node ? T::member(node) : nullptr;
    }

    static int num_components(KV_OB* ob) { return as_list(ob)->n; }

    static size_t members_mem_size(List* l)
    {
        size_t size = 0;
        kv_nodes_each(T::first(l), l->n, [&](Node* node) {
            size += T::node_bytes + (T::member(node) ? kv_mem_size(T::member(node)) : 0);
            return 0;
        });
        return size;
    }

    static size_t mem_size(KV_OB* ob) { return sizeof(List) + members_mem_size(as_list(ob)); }

    static int draw(KV_OB* ob)
    {
        return each_member(as_list(ob), [](KV_OB* m) { return kv_draw(m); });
    }

    static KV_BOX* box(KV_OB*) { return nullptr; }
    static int update_box(KV_OB*) { return -1; }
    static int put_box(KV_OB*, const double*, const double*) { return -1; }

    // The union of the members' boxes over the largest dimension met.
    static int get_box(KV_OB* ob, double* min, double* max)
    {
        constexpr int kMaxBoxDim = 16;
        const int count = kv_num_components(ob);
        if (count <= 0 || !min || !max) return -1;
        min[0] = 1.0;
        max[0] = -1.0;
        int seen = 0;
        double lo[kMaxBoxDim], hi[kMaxBoxDim];
        for (int i = 0; i < count; ++i) {
            KV_OB* m = component(ob, i);
            const int d = m ? kv_dim(m) : 0;
            if (d < 1 || d > kMaxBoxDim || kv_get_box(m, lo, hi) != 0) continue;
            for (int c = seen; c < d; ++c) {
                min[c] = lo[c];
                max[c] = hi[c];
            }
            if (d > seen) seen = d;
            for (int c = 0; c < d; ++c) {
                if (lo[c] < min[c]) min[c] = lo[c];
                if (hi[c] > max[c]) max[c] = hi[c];
            }
        }
        return seen > 0 ? 0 : -1;
    }

    static int dim(KV_OB* ob)
    {
        int d = 0;
        each_member(as_list(ob), [&](KV_OB* m) {
            const int k = kv_dim(m);
            if (k > d) d = k;
            return 0;
        });
        return d;
    }

    static int mirror(KV_OB* ob, const double* p, const double* n)
    {
        return each_member(as_list(ob), [&](KV_OB* m) { return kv_mirror(m, p, n); });
    }

    static int scale(KV_OB* ob, const double* p, double s)
    {
        return each_member(as_list(ob), [&](KV_OB* m) { return kv_scale(m, p, s); });
    }

    // The rows are sized for the list's (largest) dimension; a member of
    // another dimension would take the wrong row for its projective part.
    static int transform(KV_OB* ob, double** rows)
    {
        const int d = dim(ob);
        return each_member(as_list(ob),
                           [&](KV_OB* m) { return kv_dim(m) == d ? kv_transform(m, rows) : -1; });
    }

    static int translate(KV_OB* ob, const double* v)
    {
        return each_member(as_list(ob), [&](KV_OB* m) { return kv_translate(m, v); });
    }
};
