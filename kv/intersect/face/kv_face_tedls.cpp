// kv_face_tedls.cpp: per-face TEDL records of the shell operations.
#include "kv/intersect/face/kv_face_tedls.h"

#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/object/base/kv_alloc.h"

void kv_free_tedl_chain(KV_TEDL_CHAIN** chain, int del)
{
    if (!chain || !*chain) return;
    KV_TEDL_CHAIN* c = *chain;
    if (c->prev) c->prev->next = c->next;
    if (c->next) c->next->prev = c->prev;
    KV_TEDL* first = c->first;
    KV_TEDL* last = c->last ? c->last : first;
    // Cutting the closing link lets the loop below end at last instead of coming round to freed
    // entries.
    if (first && last->next == first) {
        last->next = nullptr;
        first->prev = nullptr;
    }
    for (KV_TEDL* n = first; n;) {
        // The successor is read before the entry is freed; last, or an entry linked to itself,
        // ends the run.
        KV_TEDL* next = n == last || n->next == n ? nullptr : n->next;
        // Detaching the trimmed edge first keeps it out of reach of the entry's release, since it
        // may already belong to a face.
        if (!del) n->te = nullptr;
        kv_free_tedl(&n);
        n = next;
    }
    kv_free(chain, sizeof(KV_TEDL_CHAIN));
}

void kv_free_face_tedls(KV_FACE_TEDLS** ring, int del)
{
    kv_ring_free(ring, [del](KV_FACE_TEDLS* rec) {
        for (KV_TEDL_CHAIN* c = rec->chains; c;) {
            KV_TEDL_CHAIN* next = c->next;
            kv_free_tedl_chain(&c, del);
            c = next;
        }
        kv_free(&rec, sizeof(KV_FACE_TEDLS));
    });
}
