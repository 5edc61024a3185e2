// kv_ssi_ring.h: ring operations of the intersection records (trace points,
// psegs and any record whose first two words are next and prev).  A ring is
// held by a pointer to its first node, null when empty; a lone node is a
// ring of one.
//
// kv_ring_append here takes (address of a head, ring): it puts a whole ring
// of intersection records at the end of another.  The topology walk of
// kv/object/topology/kv_ring.h has its own kv_ring_append(first, member, owner) with
// three arguments, which sets a member's owner; the argument count keeps the
// two apart and either header may be included beside the other.
#pragma once

// Cuts the chain from .. to (along next) out of the ring *head; the chain
// and the rest each close into a ring.  When *head lay in the chain it
// becomes the node after the chain, or null when the chain was the whole
// ring.  head may be null when the caller keeps no head.
template <class T> void kv_ring_splice(T** head, T* from, T* to)
{
    T* before = from->prev;
    T* after = to->next;
    const bool whole = after == from;
    if (head && *head) {
        bool inside = false;
        for (T* n = from;; n = n->next) {
            if (n == *head) inside = true;
            if (n == to) break;
        }
        if (inside) *head = whole ? nullptr : after;
    }
    if (!whole) {
        before->next = after;
        after->prev = before;
    }
    to->next = from;
    from->prev = to;
}

// Puts the whole ring at the end of *head's ring (before its first node);
// an empty *head takes the ring.  A null ring changes nothing.
template <class T> void kv_ring_append(T** head, T* ring)
{
    if (!ring) return;
    if (!*head) {
        *head = ring;
        return;
    }
    T* last = (*head)->prev;
    T* tail = ring->prev;
    last->next = ring;
    ring->prev = last;
    tail->next = *head;
    (*head)->prev = tail;
}

// Takes node out of the ring *head: the head moves on when it was the node,
// an emptied ring becomes null; node becomes a ring of one.
template <class T> void kv_ring_unlink(T* node, T** head)
{
    if (node->next == node) {
        if (*head == node) *head = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (*head == node) *head = node->next;
    }
    node->next = node->prev = node;
}

// Appends a single node at the end of the ring *head (it becomes the ring
// when *head is empty).
template <class T> void kv_ring_add_node(T* node, T** head)
{
    node->next = node->prev = node;
    kv_ring_append(head, node);
}
