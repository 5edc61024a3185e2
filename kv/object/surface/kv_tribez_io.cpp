// kv_tribez_io.cpp: dump and stream body of KV_TRIBEZIER.
//
// The control net moves as 32-bit items, two per double, low-order half
// first, so that a file keeps each double as two big-endian words whatever
// the machine's byte order.  The block is exactly the net: 2 N items.
#include "kv/object/surface/kv_tribez_io.h"

#include <cstdint>
#include <cstring>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/surface/kv_tribez.h"

namespace {

// Doubles moved per call of the item callback.
constexpr size_t kChunk = 128;

// Saves, restores and prints a triangular patch for its class slots. Writer and reader mirror each
// other: four int32 header values, then the net, passed through a small stack buffer in blocks.
// The length of the net is not stored; both sides work it out from the header with
// kv_tribez_count, so a change to the header order or to that count must be made on both. The
// reader fills in the patch only once the whole net has arrived.
KV_TRIBEZIER* tb_rec(KV_OB* ob)
{
    return static_cast<KV_TRIBEZIER*>(ob);
}

int tb_write_block(void* stream, const double* P, size_t n)
{
    uint32_t items[2 * kChunk];
    for (size_t done = 0; done < n;) {
        // The last block takes what is left: 300 doubles go as 128, 128 and 44.
        const size_t k = n - done < kChunk ? n - done : kChunk;
        for (size_t i = 0; i < k; ++i) {
            uint64_t bits;
            std::memcpy(&bits, P + done + i, sizeof bits);
            items[2 * i] = static_cast<uint32_t>(bits);
            items[2 * i + 1] = static_cast<uint32_t>(bits >> 32);
        }
        // The callback is tested before it is called, so an unset one fails like a short write.
        // Blocks already sent stay in the stream.
        if (!kv_write_items || kv_write_items(items, 4, 2 * k, stream) != 2 * k) return -1;
        done += k;
    }
    return 0;
}

int tb_read_block(void* stream, double* P, size_t n)
{
    uint32_t items[2 * kChunk];
    for (size_t done = 0; done < n;) {
        const size_t k = n - done < kChunk ? n - done : kChunk;
        if (!kv_read_items || kv_read_items(items, 4, 2 * k, stream) != 2 * k) return -1;
        for (size_t i = 0; i < k; ++i) {
            // Both halves are widened to 64 bits before the shift; shifting a 32-bit value by 32
            // would be undefined.
            const uint64_t bits = static_cast<uint64_t>(items[2 * i]) |
                                  static_cast<uint64_t>(items[2 * i + 1]) << 32;
            std::memcpy(P + done + i, &bits, sizeof bits);
        }
        done += k;
    }
    return 0;
}

}  // namespace

int kv_tribez_read(void* stream, KV_OB* ob)
{
    KV_TRIBEZIER* t = tb_rec(ob);
    int32_t dim = 0, degree = 0, rat = 0, type = 0;
    if (kv_read_i32(stream, &dim) != 0 || kv_read_i32(stream, &degree) != 0 ||
        kv_read_i32(stream, &rat) != 0 || kv_read_i32(stream, &type) != 0)
        return -1;
    // The packed fields hold 4 and 8 bits: a value they cannot hold is damage.
    if (dim < 1 || dim > 15 || degree < 1 || degree > 255 || (rat != 0 && rat != 1) || type < 0 ||
        type > 255)
        return -1;
    // A scratch patch carries the header to kv_tribez_count, so the real one stays untouched until
    // nothing can fail. With dim 3, degree 2 and rat 1 the net has 4 * 3 * 4 / 2 = 24 doubles.
    KV_TRIBEZIER shape{};
    shape.dim = static_cast<uint32_t>(dim);
    shape.degree = static_cast<uint32_t>(degree);
    shape.rat = static_cast<uint32_t>(rat);
    const size_t n = kv_tribez_count(&shape);
    double* P = static_cast<double*>(kv_alloc_array(n, sizeof(double)));
    if (!P) return -1;
    if (tb_read_block(stream, P, n) != 0) {
        kv_free(&P, n * sizeof(double));
        return -1;
    }
    // The patch owns the array from here on. P is simply overwritten, so the patch must come in
    // without a net.
    t->P = P;
    t->dim = shape.dim;
    t->degree = shape.degree;
    t->rat = shape.rat;
    t->type = static_cast<uint32_t>(type);
    return 0;
}

int kv_tribez_write(KV_OB* ob, void* stream)
{
    KV_TRIBEZIER* t = tb_rec(ob);
    if (t->dim == 0 || t->degree == 0 || !t->P) return -1;
    if (kv_write_i32(stream, static_cast<int32_t>(t->dim)) != 0 ||
        kv_write_i32(stream, static_cast<int32_t>(t->degree)) != 0 ||
        kv_write_i32(stream, static_cast<int32_t>(t->rat)) != 0 ||
        kv_write_i32(stream, static_cast<int32_t>(t->type)) != 0)
        return -1;
    return tb_write_block(stream, t->P, kv_tribez_count(t));
}

int kv_tribez_print(KV_OB* ob, int level)
{
    KV_TRIBEZIER* t = tb_rec(ob);
    if (level <= 0) return 0;
    kv_printf("triangle pointer: %p\n", static_cast<void*>(t));
    kv_printf("->dim             %u\n", static_cast<unsigned>(t->dim));
    kv_printf("->type            %u\n", static_cast<unsigned>(t->type));
    kv_printf("->degree          %u\n", static_cast<unsigned>(t->degree));
    kv_printf("->rat             %u%s", static_cast<unsigned>(t->rat),
              t->rat ? "  (homogeneous rational)\n" : "  (not rational)\n");
    kv_printf("->P              %p\n", static_cast<void*>(t->P));
    if (level < 2 || !t->P) return 0;
    const int c = static_cast<int>(t->dim + t->rat);
    const double* p = t->P;
    for (int m = 0; m <= static_cast<int>(t->degree); ++m) {
        // p passes through the net once in storage order; row m has m + 1 points, so degree 2
        // prints rows of 1, 2 and 3 points.
        for (int i = 0; i <= m; ++i, p += c) {
            kv_printf("[");
            for (int x = 0; x < c; ++x) kv_printf(" %g", p[x]);
            kv_printf(" ]");
        }
        kv_printf("\n");
    }
    return 0;
}
