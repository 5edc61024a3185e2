// kv_srf_prc.cpp: procedural-surface records.
#include "kv/eval/surface/kv_srf_prc.h"

#include "kv/eval/curve/kv_prc_ring.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"

// Manages the record that ties a surface to its evaluating procedure, which is found through the
// surface's property list. Evaluation and copying look the record up there and forward to its
// method table where a routine is set. Copies share one data block through a ring of records, so
// the data is released when the last record leaves the ring, while every record has its own method
// table.
int kv_srf_is_prc(KV_SURFACE* srf)
{
    return srf && kv_prop_get(&srf->props, KV_PROP_SRF_PRC) ? 1 : 0;
}

void kv_srf_prc_free(KV_SRF_PRC** record)
{
    if (!record || !*record) return;
    KV_SRF_PRC* r = *record;
    // Leaving the ring stands first in the test because it must happen even for a record without a
    // free routine; a nonzero result means that no other record uses the data.
    if (kv_prc_ring_leave(r) && r->methods && r->methods->free) {
        // The procedure's own routine receives the address; it releases the
        // data only and must leave the record to us.
        KV_SRF_PRC* self = r;
        r->methods->free(&self);
    }
    kv_free(&r->methods, sizeof(KV_SRF_PRC_METHODS));
    kv_free(record, sizeof(KV_SRF_PRC));
}

int kv_srf_prc_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    KV_SRF_PRC* r =
        srf ? static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC)) : nullptr;
    if (!r || !r->methods || !r->methods->eval) return 0;
    return r->methods->eval(u, v, nu, nv, srf, out);
}

int kv_srf_prc_copy(KV_SURFACE* src, KV_SURFACE* dst, int flag)
{
    KV_SRF_PRC* r =
        src ? static_cast<KV_SRF_PRC*>(kv_prop_get(&src->props, KV_PROP_SRF_PRC)) : nullptr;
    if (!r) return 1;
    if (!dst) return -1;
    if (dst == src) return 0;  // freeing dst's list would free the record itself
    // From here on dst has lost its old properties, even if the copy then fails.
    kv_prop_free_all(&dst->props);
    if (r->methods && r->methods->copy) return r->methods->copy(src, dst, flag);
    KV_SRF_PRC* c = static_cast<KV_SRF_PRC*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC)));
    KV_SRF_PRC_METHODS* m =
        static_cast<KV_SRF_PRC_METHODS*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC_METHODS)));
    if (!c || !m) {
        kv_free(&c, sizeof(KV_SRF_PRC));
        kv_free(&m, sizeof(KV_SRF_PRC_METHODS));
        return -1;
    }
    if (r->methods) *m = *r->methods;
    c->owner = dst;
    c->param = r->param;
    c->option = r->option;
    c->master = r->master;  // the data stays its master's
    c->data = r->data;
    c->methods = m;
    kv_prc_ring_join(r, c);
    if (!kv_prop_set(&dst->props, c, KV_PROP_SRF_PRC, static_cast<int>(sizeof(KV_SRF_PRC)), 1)) {
        // The new record is already in the ring with r, so this takes it out again and leaves the
        // shared data to r.
        kv_srf_prc_free(&c);
        return -1;
    }
    return 0;
}

void kv_srf_prc_share(KV_SRF_PRC* holder, KV_SRF_PRC* record)
{
    if (holder && record && holder != record && !record->share) kv_prc_ring_join(holder, record);
}
