// kv_pob2_draw.cpp: iso-curve drawing of two-parameter objects.
#include "kv/object/base/kv_pob2_draw.h"

#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/topology/kv_face_natural.h"

namespace {

int draw_iso(KV_OB* ob, double t, int index)
{
    // A curve that cannot be made is one that is not drawn; on a trimmed
    // face a line may simply miss the face.
    KV_OB* crv = kv_iso_crv(ob, t, index);
    if (!crv) return ob->rec == KV_FACE_ID ? 0 : -1;
    const int r = kv_draw(crv);
    kv_delete(&crv);
    return r < 0 ? -1 : 0;
}

}  // namespace

int kv_draw_isos(KV_OB* ob)
{
    // A face that is just its surface's rectangle draws as the surface.
    while (ob && ob->rec == KV_FACE_ID && kv_face_is_natural(static_cast<KV_FACE*>(ob)) != 0)
        ob = static_cast<KV_FACE*>(ob)->srf;
    const int density = kv_get_iso_density();
    if (density < 0) return 0;
    int spans[2] = {0, 0};
    if (kv_q_spans2(ob, &spans[0], &spans[1]) < 0) return -1;
    for (int dir = 1; dir <= 2; ++dir) {
        const int k = spans[dir - 1];
        if (k < 1 || (density == 0 && k == 1)) continue;
        KV_SCRATCH<128> bbuf(static_cast<size_t>(k) + 1);
        KV_SCRATCH<2> other(static_cast<size_t>(spans[2 - dir]) + 1);
        double* b = bbuf.data();
        double* o = other.data();
        if (!b || !o) return -1;
        if (kv_q_breaks2(ob, dir == 1 ? b : o, dir == 1 ? o : b) < 0) return -1;
        int c = density;
        if (density == 0) c = 1;
        if (density == 1) c = k == 1 ? 2 : 1;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < c; ++j) {
                if (i == 0 && j == 0) continue;
                if (draw_iso(ob, b[i] + j * (b[i + 1] - b[i]) / c, dir) < 0) return -1;
            }
    }
    return 0;
}

int kv_pob2_draw_bounds(KV_OB* ob)
{
    const int first = kv_draw_isos(ob);
    double d[4];
    if (kv_domain(ob, d) != 0) return -1;
    if (draw_iso(ob, d[0], 1) < 0 || draw_iso(ob, d[1], 2) < 0 || draw_iso(ob, d[2], 1) < 0 ||
        draw_iso(ob, d[3], 2) < 0)
        return -1;
    return first;
}
