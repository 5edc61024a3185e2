// kv_srf_prc.cpp: procedural-surface records.
#include "kv/eval/kv_srf_prc.h"

#include "kv/eval/kv_prop.h"
#include "kv/object/kv_alloc.h"

int kv_srf_is_prc(KV_SURFACE* srf)
{
    return srf && kv_prop_get(&srf->props, KV_PROP_SRF_PRC) ? 1 : 0;
}

void kv_srf_prc_free(KV_SRF_PRC** record)
{
    if (!record || !*record) return;
    KV_SRF_PRC* r = *record;
    if (r->master == r && r->methods && r->methods->free) {
        // The procedure's own routine receives the address; it releases the
        // data only and must leave the record to us.
        KV_SRF_PRC* self = r;
        r->methods->free(&self);
    }
    kv_free(&r->methods, sizeof(KV_SRF_PRC_METHODS));
    kv_free(record, sizeof(KV_SRF_PRC));
}
