// kv_ring_owner.h: scope ownership of a ring (or a tree root) while it is
// being built, so that every failure path frees what was built; release()
// hands the result over.  Also the plain ring release the intersection
// records share.
#pragma once

#include "kv/object/kv_types.h"

// Frees every node of the circular ring *head with free_node (which must not
// follow the links) and clears *head.  A broken ring is freed up to the
// break.
template <class T, class F> void kv_ring_free(T** head, F free_node)
{
    if (!head || !*head) return;
    T* first = *head;
    *head = nullptr;
    if (first->prev) first->prev->next = nullptr;
    for (T* n = first; n;) {
        T* next = n->next != first ? n->next : nullptr;
        free_node(n);
        n = next;
    }
}

// Owns *what until released; Free(&p) releases a whole ring or tree.
template <class T, void (*Free)(T**)> class KvOwned {
public:
    explicit KvOwned(T* p = nullptr) noexcept : p_(p) {}
    ~KvOwned()
    {
        if (p_) Free(&p_);
    }
    KvOwned(const KvOwned&) = delete;
    KvOwned& operator=(const KvOwned&) = delete;

    T* get() const noexcept { return p_; }
    // The held pointer itself, for routines that take the head's address.
    T*& ref() noexcept { return p_; }
    T* release() noexcept
    {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_;
};
