// span_form.cpp - per-thread cache of span basis forms.
//
// A slot holds, in doubles: the span index (-1 when empty), the span's
// 2p knots, 1 / (b - a), then the form about a and the form about b, each
// order x order coefficients, power k of basis j at [k * order + j].  An
// entry holds the slots of one knot vector and order, span s in slot
// s mod slots; a thread keeps kEntries entries, the oldest replaced.
#include "gk/span_form.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/gk_types.h"

namespace {

constexpr int kMax = GK_SPAN_FORM_MAX_ORDER;
constexpr int kEntries = 8;

std::atomic<long> g_limit{4L << 20};

constexpr int stride(int order)
{
    return 2 + 2 * (order - 1) + 2 * order * order;
}

static_assert(stride(kMax) == GK_SPAN_FORM_SCRATCH);

struct Entry {
    const double* knot = nullptr;
    int order = 0;
    int slots = 0;
    double* mem = nullptr;
};

struct Cache {
    Entry e[kEntries];
    int last = 0, victim = 0;
    void clear()
    {
        for (Entry& x : e) {
            std::free(x.mem);
            x = Entry();
        }
    }
    ~Cache() { clear(); }
};

thread_local Cache t_cache;

// The slot of the span, or null when nothing may be kept.
double* slot_of(const double* knot, int order, int spans, int span)
{
    Cache& c = t_cache;
    Entry* e = &c.e[c.last];
    if (e->knot != knot || e->order != order || !e->mem) {
        e = nullptr;
        for (int i = 0; i < kEntries; ++i)
            if (c.e[i].mem && c.e[i].knot == knot && c.e[i].order == order) {
                e = &c.e[i];
                c.last = i;
                break;
            }
        if (!e) {
            const long per = g_limit.load(std::memory_order_relaxed) / kEntries;
            const long slot_bytes = static_cast<long>(stride(order)) * sizeof(double);
            long slots = per / slot_bytes;
            if (slots > spans) slots = spans;
            if (slots < 1) return nullptr;
            const int i = c.victim;
            c.victim = (c.victim + 1) % kEntries;
            std::free(c.e[i].mem);
            c.e[i] = Entry();
            auto* mem = static_cast<double*>(std::malloc(static_cast<std::size_t>(slots) * slot_bytes));
            if (!mem) return nullptr;
            for (long s = 0; s < slots; ++s) mem[s * stride(order)] = -1.0;
            c.e[i] = {knot, order, static_cast<int>(slots), mem};
            c.last = i;
            e = &c.e[i];
        }
    }
    const int s = span < e->slots ? span : span % e->slots;
    return e->mem + static_cast<std::size_t>(s) * stride(order);
}

inline bool same_bits(const double* x, const double* y, int n)
{
    std::uint64_t diff = 0;
    for (int i = 0; i < n; ++i) {
        std::uint64_t a, b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, y + i, sizeof b);
        diff |= a ^ b;
    }
    return diff == 0;
}

// Fills a slot from the span's knots k (2p of them).
void build(int order, const double* k, int span, double* slot)
{
    const int p = order - 1;
    slot[0] = span;
    std::memcpy(slot + 1, k, 2 * p * sizeof(double));
    const double a = k[p - 1], b = k[p], h = b - a;
    slot[2 * p + 1] = 1.0 / h;
    double rows[kMax * kMax];
    for (int end = 0; end < 2; ++end) {
        double* F = slot + 2 * p + 2 + end * order * order;
        gk_ev_basis_rows(order, k, end ? b : a, p, rows);
        // The Taylor coefficients in the unit parameter from that end.
        double f = 1.0;
        for (int d = 0; d <= p; ++d) {
            for (int j = 0; j < order; ++j) F[d * order + j] = rows[d * order + j] * f;
            f *= (end ? -h : h) / (d + 1);
        }
        // A clamped end interpolates its CV: exact values there.
        bool clamped = true;
        for (int i = 0; i < p && clamped; ++i) clamped = end ? k[p + i] == b : k[i] == a;
        if (clamped)
            for (int j = 0; j < order; ++j) F[j] = (j == (end ? p : 0)) ? 1.0 : 0.0;
    }
}

}  // namespace

bool gk_span_form_at(int order, const double* knot, int span, int spans, double t,
                     double* scratch, GkSpanAt* at)
{
    if (order < 2 || order > kMax) return false;
    const int p = order - 1;
    const double* k = knot + span;
    double* slot = slot_of(knot, order, spans, span);
    if (!slot) {
        slot = scratch;
        build(order, k, span, slot);
    } else if (slot[0] != span || !same_bits(slot + 1, k, 2 * p)) {
        build(order, k, span, slot);
    }
    const double inv = slot[2 * p + 1];
    at->F = slot + 2 * p + 2;
    at->x = (t - k[p - 1]) * inv;
    at->s = inv;
    if (!(at->x <= 0.5)) {
        at->x = (k[p] - t) * inv;
        at->F += order * order;
        at->s = -inv;
    }
    return true;
}

bool gk_span_form_rows(int order, const double* knot, int span, int spans, double t,
                       int der_count, double* rows)
{
    double scratch[GK_SPAN_FORM_SCRATCH];
    GkSpanAt at;
    if (!gk_span_form_at(order, knot, span, spans, t, scratch, &at)) return false;
    switch (order) {
    case 2: gk_span_form_rows<2>(at, der_count, rows); break;
    case 3: gk_span_form_rows<3>(at, der_count, rows); break;
    case 4: gk_span_form_rows<4>(at, der_count, rows); break;
    case 5: gk_span_form_rows<5>(at, der_count, rows); break;
    case 6: gk_span_form_rows<6>(at, der_count, rows); break;
    case 7: gk_span_form_rows<7>(at, der_count, rows); break;
    default: gk_span_form_rows<8>(at, der_count, rows); break;
    }
    return true;
}

long gk_span_form_limit(long bytes)
{
    const long old = g_limit.exchange(bytes < 0 ? 0 : bytes);
    t_cache.clear();
    return old;
}
