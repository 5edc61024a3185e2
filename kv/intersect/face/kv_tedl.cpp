// kv_tedl.cpp: release of trimmed-edge list records.
#include "kv/intersect/face/kv_tedl.h"

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"

int kv_free_tedl(KV_TEDL** node)
{
    if (!node || !*node) return 0;
    KV_TEDL* n = *node;
    if (n->prev && n->prev != n) n->prev->next = n->next;
    if (n->next && n->next != n) n->next->prev = n->prev;
    KV_OB* te = n->te;
    kv_delete(&te);
    kv_free(node, sizeof(KV_TEDL));
    return 0;
}

void kv_free_tedl_list(KV_TEDL** head)
{
    if (!head) return;
    KV_TEDL* n = *head;
    while (n) {
        KV_TEDL* next = n->next != n ? n->next : nullptr;
        kv_free_tedl(&n);
        n = next;
    }
}
