// kv_prop.cpp: property lists.
#include "kv/eval/curve/kv_prop.h"

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_alloc.h"

void* kv_prop_get(KV_PROP** head, int key)
{
    if (!head) return nullptr;
    for (KV_PROP* e = *head; e; e = e->next)
        if (e->key == key) return e->data;
    // An entry whose data is null gives the same answer as a missing key.
    return nullptr;
}

void* kv_prop_take(KV_PROP** head, int key)
{
    if (!head) return nullptr;
    // Walking the links instead of the entries lets the head and an inner entry be unlinked by the
    // same assignment.
    for (KV_PROP** link = head; *link; link = &(*link)->next) {
        KV_PROP* e = *link;
        if (e->key == key) {
            void* data = e->data;
            *link = e->next;
            // Only the list entry is freed; the record now belongs to the caller.
            kv_free(&e, sizeof(KV_PROP));
            return data;
        }
    }
    return nullptr;
}

int kv_prop_set(KV_PROP** head, void* data, int key, int size, int mode)
{
    if (!head) return 0;
    KV_PROP* existing = nullptr;
    // From mode 3 on, duplicates of a key can pile up. Lookups then see the newest, since entries
    // are pushed at the front.
    if (mode < 3)
        for (KV_PROP* e = *head; e; e = e->next)
            if (e->key == key) {
                existing = e;
                break;
            }
    if (mode == 1 && existing) return 0;
    // Allocate before releasing anything, so a failure changes nothing.
    KV_PROP* entry = static_cast<KV_PROP*>(kv_alloc(sizeof(KV_PROP)));
    if (!entry) return 0;
    // The old entry stays in the list with null data, hidden behind the new one, until
    // kv_prop_take or kv_prop_free_all removes it. In modes 0 and 2 data must not be the record
    // already stored under the key, as that is released here.
    if (existing) kv_prop_free_data(&existing->data, existing->key, existing->size);
    entry->key = key;
    entry->size = size;
    entry->data = data;
    entry->next = *head;
    *head = entry;
    return 1;
}

void kv_prop_free_data(void** data, int key, int size)
{
    // The pointer is cleared after a release, so a second call on the same entry does nothing.
    if (!data || !*data) return;
    switch (key) {
    case KV_PROP_LENGTH: {
        KV_LEN_PROP* rec = static_cast<KV_LEN_PROP*>(*data);
        kv_len_prop_free(&rec);
        break;
    }
    case KV_PROP_BS_PRC: {
        KV_BS_PRC* rec = static_cast<KV_BS_PRC*>(*data);
        kv_bs_prc_free(&rec);
        break;
    }
    case KV_PROP_SRF_PRC: {
        KV_SRF_PRC* rec = static_cast<KV_SRF_PRC*>(*data);
        kv_srf_prc_free(&rec);
        break;
    }
    case KV_PROP_REVOLVE:
        // The revolution record owns the node arrays of its two lines.
        kv_rev_prop_release(static_cast<KV_REV_PROP*>(*data));
        // Comes after the release of the arrays, which are reached through this record. A negative
        // size counts as 0, because the cast would turn it into a huge one.
        kv_free(data, static_cast<size_t>(size > 0 ? size : 0));
        break;
    default:
        // Records without arrays of their own (the other analytic surface
        // forms among them) are freed plainly.
        kv_free(data, static_cast<size_t>(size > 0 ? size : 0));
        break;
    }
    *data = nullptr;
}

void kv_prop_free_all(KV_PROP** head)
{
    if (!head) return;
    KV_PROP* e = *head;
    *head = nullptr;
    while (e) {
        // The successor is read first, since the entry is gone after kv_free.
        KV_PROP* next = e->next;
        kv_prop_free_data(&e->data, e->key, e->size);
        kv_free(&e, sizeof(KV_PROP));
        e = next;
    }
}
