// kv_face_tedls_chain.cpp: per-face records of a shell's face pairs and the
// chaining of their pieces.
#include "kv/intersect/face/kv_face_tedls_chain.h"

#include <cstdint>

#include "kv/object/base/kv_alloc.h"

namespace {

KV_TEDL_CHAIN* new_chain_ftc(KV_TEDL* first, KV_TEDL* last)
{
    auto* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
    if (!c) return nullptr;
    c->first = first;
    c->last = last;
    return c;
}

// a then b, both as entries and as trimmed edges.
void link_ftc(KV_TEDL* a, KV_TEDL* b)
{
    a->next = b;
    b->prev = a;
    if (a->te && b->te) {
        a->te->next = b->te;
        b->te->prev = a->te;
    }
}

// Ends meeting vertex v, E's own ends left out.
int ends_at_ftc(int v, KV_TEDL_CHAIN* chains, KV_TEDL* pending)
{
    int k = 0;
    for (KV_TEDL_CHAIN* c = chains; c; c = c->next) {
        if (c->first && c->first->V_id0 == v) ++k;
        if (c->last && c->last->V_id1 == v) ++k;
    }
    for (KV_TEDL* p = pending; p; p = p->next) {
        if (p->V_id0 == v) ++k;
        if (p->V_id1 == v) ++k;
    }
    return k;
}

}  // namespace

KV_FACE_TEDLS* kv_face_tedls_get(KV_FACE_TEDLS** ring, KV_FACE* face)
{
    if (!ring || !face) return nullptr;
    KV_FACE_TEDLS* head = *ring;
    if (head) {
        KV_FACE_TEDLS* r = head;
        do {
            if (r->face == face) return r;
            r = r->next;
        } while (r && r != head);
    }
    auto* rec = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
    if (!rec) return nullptr;
    rec->face = face;
    if (!head) {
        rec->next = rec->prev = rec;
        *ring = rec;
        return rec;
    }
    // Before the first record of higher address, else at the end.
    const auto key = reinterpret_cast<uintptr_t>(rec);
    KV_FACE_TEDLS* at = head;
    do {
        if (reinterpret_cast<uintptr_t>(at) > key) break;
        at = at->next;
    } while (at != head);
    rec->next = at;
    rec->prev = at->prev;
    at->prev->next = rec;
    at->prev = rec;
    if (reinterpret_cast<uintptr_t>(head) > key) *ring = rec;
    return rec;
}

int kv_face_tedls_collect(KV_FACE_TEDLS* rec, KV_TEDL* ring)
{
    if (!rec) return -1;
    if (!ring) return 0;
    KV_TEDL_CHAIN* pend = rec->chains;
    if (!pend) {
        pend = new_chain_ftc(nullptr, nullptr);
        if (!pend) return -1;
        rec->chains = pend;
    }
    KV_TEDL* e = ring;
    if (e->prev) e->prev->next = nullptr;  // open the ring
    while (e) {
        KV_TEDL* next = e->next == ring ? nullptr : e->next;
        e->next = e->prev = nullptr;
        if (e->te) e->te->next = e->te->prev = nullptr;
        e->next = pend->first;
        if (pend->first) pend->first->prev = e;
        pend->first = e;
        if (!pend->last) pend->last = e;
        e = next;
    }
    return 0;
}

int kv_tedl_end_unique(KV_TEDL* e, int end, KV_TEDL_CHAIN* chains, KV_TEDL* pending)
{
    if (!e) return 0;
    const int v = end ? e->V_id1 : e->V_id0;
    const int own = e->V_id0 == e->V_id1 ? 1 : 0;
    return own + ends_at_ftc(v, chains, pending) <= 1 ? 1 : 0;
}

int kv_face_tedls_chain_all(KV_FACE_TEDLS* rec)
{
    if (!rec || !rec->chains) return 0;
    // The pending record is kept as the holder of the entries still to be
    // chained until the end, so a failed allocation loses none of them.
    KV_TEDL_CHAIN* pend = rec->chains;
    rec->chains = nullptr;
    pend->next = pend->prev = nullptr;
    while (KV_TEDL* E = pend->first) {
        pend->first = E->next;
        if (pend->first) {
            pend->first->prev = nullptr;
        } else {
            pend->last = nullptr;
        }
        E->next = E->prev = nullptr;
        KV_TEDL_CHAIN* head = rec->chains;
        const bool closed = E->V_id0 == E->V_id1;
        const int u0 = kv_tedl_end_unique(E, 0, head, pend->first);
        const int u1 = kv_tedl_end_unique(E, 1, head, pend->first);
        KV_TEDL_CHAIN* follow = nullptr;
        KV_TEDL_CHAIN* precede = nullptr;
        if (head && !(closed && u0 && u1)) {
            for (KV_TEDL_CHAIN* c = head; c; c = c->next) {
                if (u0 && !follow && c->last->V_id1 == E->V_id0 && !E->ote0 && !c->last->ote1)
                    follow = c;
                if (u1 && !precede && c->first->V_id0 == E->V_id1 && !E->ote1 && !c->first->ote0)
                    precede = c;
            }
        }
        if (follow) {
            link_ftc(follow->last, E);
            follow->last = E;
            if (precede && precede != follow) {
                // E bridges two runs: the second is appended, its record goes.
                link_ftc(E, precede->first);
                follow->last = precede->last;
                if (precede->prev) precede->prev->next = precede->next;
                if (precede->next) precede->next->prev = precede->prev;
                if (rec->chains == precede) rec->chains = precede->next;
                kv_free(&precede, sizeof(KV_TEDL_CHAIN));
            }
            // precede == follow: the run closed on E; it stays open between
            // E and its first entry, E its last.
            continue;
        }
        if (precede) {
            link_ftc(E, precede->first);
            precede->first = E;
            continue;
        }
        KV_TEDL_CHAIN* c = new_chain_ftc(E, E);
        if (!c) {
            // Put E back and leave the rest as one record after the chains.
            E->next = pend->first;
            if (pend->first) {
                pend->first->prev = E;
            } else {
                pend->last = E;
            }
            pend->first = E;
            if (!head) {
                rec->chains = pend;
            } else {
                KV_TEDL_CHAIN* t = head;
                while (t->next) t = t->next;
                t->next = pend;
                pend->prev = t;
            }
            return -1;
        }
        if (!head) {
            rec->chains = c;
        } else {
            c->prev = head;
            c->next = head->next;
            if (head->next) head->next->prev = c;
            head->next = c;
        }
    }
    kv_free(&pend, sizeof(KV_TEDL_CHAIN));
    return 0;
}
