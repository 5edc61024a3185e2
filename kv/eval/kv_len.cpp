// kv_len.cpp: release of cached spline lengths.
#include "kv/eval/kv_len.h"

#include "kv/object/kv_alloc.h"

void kv_len_prop_free(KV_LEN_PROP** record)
{
    if (!record || !*record) return;
    KV_LEN_SPAN* first = (*record)->spans;
    if (first) {
        // Cut the ring once, then free along next.
        if (first->prev) first->prev->next = nullptr;
        KV_LEN_SPAN* s = first;
        while (s) {
            KV_LEN_SPAN* next = s->next;
            kv_free(&s, sizeof(KV_LEN_SPAN));
            s = next;
        }
    }
    kv_free(record, sizeof(KV_LEN_PROP));
}
