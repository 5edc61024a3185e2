// Fuzz target for the kernel's object stream reader.
//
// The first byte picks the stream: even for a memory buffer (native byte
// order, one object), odd for a file read through the default big-endian
// callbacks (objects until the reader stops).  Every object read is then
// checked, copied, compared, printed, boxed, moved, written back and read
// again, and deleted; valid curves are also evaluated, measured and cut.  None
// of it may crash, hang, leak or trip a sanitizer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"

namespace {

int discard(const char*)
{
    return 0;
}

void exercise(KV_OB* ob)
{
    kv_check(ob);
    kv_mem_size(ob);
    // Members by index, negative ones counted from the end (mesh members'
    // back-reference arrays come back from a stream with null entries).
    if (kv_num_components(ob) > 0)
        for (int i = -1; i <= 1; ++i) kv_get_component(ob, i);
    kv_print(ob, 3);
    KV_OB* copy = kv_copy(ob);
    kv_compare(ob, copy);
    kv_delete(&copy);
    if (kv_obj_box(ob)) {
        double lo[KV_MAX_STREAM_DIM], hi[KV_MAX_STREAM_DIM];
        kv_get_box(ob, lo, hi);
    }
    kv_update_box(ob);
    // Vectors as long as any object's dimension may be.
    static double v[KV_MAX_STREAM_DIM];
    for (int i = 0; i < KV_MAX_STREAM_DIM; ++i) v[i] = 0.5 * i - 1.0;
    kv_translate(ob, v);
    kv_scale(ob, v, -0.5);
    const double m[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    kv_transform_4x4(ob, m);
    // Valid one-parameter objects are evaluated, measured and cut.
    double dom[2];
    if (kv_is_a(kv_type(ob), KV_POB1_ID) && kv_check(ob) == 0 && kv_domain(ob, dom) == 0) {
        const int dim = kv_dim(ob);
        if (dim >= 1 && dim <= KV_MAX_STREAM_DIM) {
            static double store[4][KV_MAX_STREAM_DIM];
            double* P[4] = {store[0], store[1], store[2], store[3]};
            for (int i = 0; i <= 4; ++i)
                for (int side : {1, -1})
                    kv_eval1(dom[0] + (dom[1] - dom[0]) * i / 4, ob, side, 3, P);
            kv_eval1_tan_curv(0.5 * (dom[0] + dom[1]), ob, 1, store[0], store[1], store[2]);
            const int spans = kv_span_count(ob);
            if (spans >= 0 && spans < (1 << 16)) {
                std::vector<double> breaks(static_cast<size_t>(spans) + 1);
                kv_span_breaks(ob, breaks.data());
            }
            kv_is_g1(ob);
            KV_OB* sub =
                kv_pob1_sub(ob, dom[0] + 0.3 * (dom[1] - dom[0]), dom[0] + 0.6 * (dom[1] - dom[0]));
            kv_delete(&sub);
        }
    }
    // Valid two-parameter objects are evaluated from every quadrant, their
    // spans counted and listed.
    double dom2[4];
    if (kv_is_a(kv_type(ob), KV_POB2_ID) && kv_check(ob) == 0 && kv_domain(ob, dom2) == 0) {
        const int dim = kv_dim(ob);
        if (dim >= 1 && dim <= KV_MAX_STREAM_DIM) {
            static double store[6][KV_MAX_STREAM_DIM];
            double* P[6] = {store[0], store[1], store[2], store[3], store[4], store[5]};
            for (int i = 0; i <= 2; ++i)
                for (int q = 1; q <= 4; ++q)
                    kv_eval2(dom2[0] + (dom2[2] - dom2[0]) * i / 2,
                             dom2[1] + (dom2[3] - dom2[1]) * (2 - i) / 2, ob, q, 2, P);
            int nu = 0, nv = 0;
            if (kv_q_spans2(ob, &nu, &nv) == 0 && nu >= 0 && nv >= 0 && nu < (1 << 16) &&
                nv < (1 << 16)) {
                std::vector<double> ub(static_cast<size_t>(nu) + 1),
                    vb(static_cast<size_t>(nv) + 1);
                kv_q_breaks2(ob, ub.data(), vb.data());
            }
        }
    }
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    if (buf) {
        KV_OB* again = kv_read_from_buf(buf);
        kv_compare(ob, again);
        kv_delete(&again);
        kv_buf_free(&buf);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        kv_init();
        kv_set_print_fn(discard);
        kv_check_mode_off();
        return true;
    }();
    (void)started;
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<unsigned char> body(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        if (body.empty()) return 0;
        KV_MEMBUF buf{static_cast<int32_t>(body.size()), body.data()};
        KV_OB* ob = kv_read_from_buf(&buf);
        if (ob) {
            exercise(ob);
            kv_delete(&ob);
        }
        return 0;
    }
    FILE* f = body.empty() ? nullptr : fmemopen(body.data(), body.size(), "rb");
    if (!f) return 0;
    for (int i = 0; i < 64; ++i) {
        KV_OB* ob = kv_read(f);
        if (!ob) break;
        exercise(ob);
        kv_delete(&ob);
    }
    std::fclose(f);
    return 0;
}
