// kv_bs_prc.cpp: procedural-curve records.  The sampled fall-back bound for
// procedures without a bound operation comes with the procedural-curve
// builders; until then such a bound cannot be made and the routine says so.
#include "kv/eval/kv_bs_prc.h"

#include "kv/eval/kv_prop.h"
#include "kv/object/kv_alloc.h"

int kv_bs_is_prc(KV_SPLINE* bs)
{
    return bs && kv_prop_get(&bs->props, KV_PROP_BS_PRC) ? 1 : 0;
}

void kv_bs_prc_free(KV_BS_PRC** record)
{
    if (!record || !*record)
        return;
    KV_BS_PRC* r = *record;
    if (r->master == r && r->methods && r->methods->free)
        r->methods->free(r);
    kv_free(&r->methods, sizeof(KV_BS_PRC_METHODS));
    kv_free(record, sizeof(KV_BS_PRC));
}

int kv_bs_prc_box(KV_SPLINE* bs, int mode, KV_BOX* box)
{
    if (!bs || !box)
        return 1;
    KV_BS_PRC* r = static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC));
    if (!r || !r->methods || !r->methods->bound)
        return 1;
    return r->methods->bound(bs, mode, box);
}
