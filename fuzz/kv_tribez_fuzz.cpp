// Fuzz target for the triangular patch's stream body.
//
// The input is the body after the class name, read from a file through the
// default big-endian callbacks.  A patch that reads is checked, copied,
// compared, printed, boxed, evaluated over the triangle, cut into
// iso-curves, drawn and written back; none of it may crash, hang, leak or
// trip a sanitizer.  Patches above degree 40 skip the iso-curves and the
// draw, whose cost grows with the cube of the degree.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/surface/kv_tribez.h"

namespace {

int discard(const char*)
{
    return 0;
}

int no_span(int, double*)
{
    return 0;
}

void exercise(KV_TRIBEZIER* t)
{
    kv_check(t);
    kv_mem_size(t);
    kv_print(t, 2);
    KV_OB* copy = kv_copy(t);
    kv_compare(t, copy);
    kv_delete(&copy);
    double lo[3], hi[3];
    kv_get_box(t, lo, hi);
    static double store[6][16];
    double* P[6] = {store[0], store[1], store[2], store[3], store[4], store[5]};
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; i + j <= 3; ++j) kv_eval2(i / 3.0, j / 3.0, t, 1, 2, P);
    if (t->degree <= 40) {
        for (int dir = 0; dir <= 2; ++dir)
            for (double s : {0.0, 0.5}) {
                KV_SPLINE* c = kv_tribez_iso(t, s, dir);
                if (c) {
                    double dom[2];
                    if (kv_domain(c, dom) == 0) kv_eval1(0.5 * (dom[0] + dom[1]), c, 1, 0, P);
                    KV_OB* ob = c;
                    kv_delete(&ob);
                }
            }
        kv_draw(t);
    }
    KV_MEMBUF* buf = kv_write_to_buf(t);
    if (buf) {
        KV_OB* again = kv_read_from_buf(buf);
        kv_compare(t, again);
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
        kv_set_bezier_cb(no_span);
        kv_check_mode_off();
        kv_set_iso_density(2);
        return true;
    }();
    (void)started;
    if (size > (1u << 20)) return 0;
    static const char name[] = "KV_TRIBEZIER";
    std::vector<unsigned char> stream(name, name + sizeof name);
    stream.insert(stream.end(), data, data + size);
    FILE* f = fmemopen(stream.data(), stream.size(), "rb");
    if (!f) return 0;
    KV_OB* ob = kv_read(f);
    std::fclose(f);
    if (ob) {
        exercise(static_cast<KV_TRIBEZIER*>(ob));
        kv_delete(&ob);
    }
    return 0;
}
