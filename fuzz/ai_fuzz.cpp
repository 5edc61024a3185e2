// Fuzz target: an Illustrator stream's paths staged.  Whatever comes in,
// each staged object is an unlinked kernel curve whose ends evaluate to
// finite points in the x-y plane, and nothing is left allocated once the
// stage is discarded.
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "files/aifile.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_param.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterKvObjectClass();
    if (!ready) abort();
    if (size == 0 || size > (1u << 20)) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    IMPORTSTAGE stage{};
    const int rc = ReadAiPaths(file, AddAiCurve, &stage);
    fclose(file);
    if (rc != 0 && rc != -1) abort();
    for (int i = 0; i < stage.count; ++i) {
        HEADER* h = stage.headers[i];
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob || h->next || h->prev || FirstHeader) abort();
        double d[2], p[3];
        if (kv_domain(ob, d) != 0) abort();
        for (double t : {d[0], d[1]}) {
            if (kv_eval_crv_pt(t, ob, p) < 0) abort();  // 1 marks a break: a corner
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || p[2] != 0) abort();
        }
    }
    DiscardStage(&stage);
    return 0;
}
