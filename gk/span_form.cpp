// span_form.cpp - per-thread caches of span basis forms and of curve
// spans in power form.
//
// A basis slot holds, in doubles: the span index (-1 when empty), the
// span's 2p knots, 1 / (b - a), then the form about a and the form about b,
// each order x order coefficients, power k of basis j at [k * order + j].
// A curve slot holds the span index, 1 / (b - a), the 2p knots, the span's
// order CVs (width doubles each), then the curve's coefficients about a and
// about b, power k of coordinate m at [k * width + m].  An entry holds the
// slots of one knot vector, order and width (0 for basis forms), span s in
// slot s mod slots; a thread keeps kEntries entries of each kind, the
// oldest replaced.
#include "gk/span_form.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/gk_types.h"

namespace {

constexpr int kMax = GK_SPAN_FORM_MAX_ORDER;
constexpr int kEntries = GK_FORM_ENTRIES;

std::atomic<long> g_limit{4L << 20};

// Doubles per slot; width 0: a basis slot.
constexpr int stride(int order, int width = 0)
{
    return width ? gk_curve_form_stride(order, width) : 2 + 2 * (order - 1) + 2 * order * order;
}

static_assert(stride(kMax) == GK_SPAN_FORM_SCRATCH);
static_assert(stride(kMax, GK_CURVE_FORM_MAX_WIDTH) + GK_SPAN_FORM_SCRATCH ==
              GK_CURVE_FORM_SCRATCH);

using Entry = GkFormEntry;

// Plain data, so reaching it costs no per-access initialisation check; the
// memory is freed at thread exit by t_release, armed on the first allocation.
struct CacheSpanForm : GkFormCache {
    void clear()
    {
        for (Entry& x : e) {
            std::free(x.mem);
            x = Entry();
        }
    }
};

thread_local CacheSpanForm t_cache[2];  // basis forms, curve forms

struct Release {
    bool armed = false;
    ~Release()
    {
        t_cache[0].clear();
        t_cache[1].clear();
    }
};

thread_local Release t_release;

// The slot of the span, or null when nothing may be kept.
double* slot_of(const double* knot, int order, int width, int spans, int span)
{
    CacheSpanForm& c = t_cache[width ? 1 : 0];
    Entry* e = &c.e[c.last];
    if (e->knot != knot || e->order != order || e->width != width || !e->mem) {
        e = nullptr;
        for (int i = 0; i < kEntries; ++i)
            if (c.e[i].mem && c.e[i].knot == knot && c.e[i].order == order &&
                c.e[i].width == width) {
                e = &c.e[i];
                c.last = i;
                break;
            }
        if (!e) {
            const long per = g_limit.load(std::memory_order_relaxed) / kEntries;
            const long slot_bytes = static_cast<long>(stride(order, width)) * sizeof(double);
            long slots = per / slot_bytes;
            if (slots > spans) slots = spans;
            if (slots < 1) return nullptr;
            t_release.armed = true;
            const int i = c.victim;
            c.victim = (c.victim + 1) % kEntries;
            std::free(c.e[i].mem);
            c.e[i] = Entry();
            auto* mem =
                static_cast<double*>(std::malloc(static_cast<std::size_t>(slots) * slot_bytes));
            if (!mem) return nullptr;
            for (long s = 0; s < slots; ++s) mem[s * stride(order, width)] = -1.0;
            c.e[i] = {knot, order, width, static_cast<int>(slots), mem};
            c.last = i;
            e = &c.e[i];
        }
    }
    const int s = span < e->slots ? span : span % e->slots;
    return e->mem + static_cast<std::size_t>(s) * stride(order, width);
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

// The basis slot of a non-empty span, valid for its current knots: the
// kept one or, when nothing may be kept, scratch.
const double* basis_slot(int order, const double* knot, int span, int spans, double* scratch)
{
    const double* k = knot + span;
    double* slot = slot_of(knot, order, 0, spans, span);
    if (!slot) {
        slot = scratch;
        build(order, k, span, slot);
    } else if (slot[0] != span || !gk_same_bits(slot + 1, k, 2 * (order - 1))) {
        build(order, k, span, slot);
    }
    return slot;
}

// Fills a curve slot from the span's knots k and CVs cv: each end's
// coefficients are its basis form times the CVs.
void build_curve(int order, int width, const double* knot, const double* cv, int span, int spans,
                 double* basis_scratch, double* slot)
{
    const int p = order - 1;
    const double* b = basis_slot(order, knot, span, spans, basis_scratch);
    slot[0] = span;
    slot[1] = b[2 * p + 1];
    std::memcpy(slot + 2, knot + span, 2 * p * sizeof(double));
    std::memcpy(slot + 2 + 2 * p, cv, static_cast<std::size_t>(order) * width * sizeof(double));
    for (int end = 0; end < 2; ++end) {
        const double* F = b + 2 * p + 2 + end * order * order;
        double* C = slot + 2 + 2 * p + (1 + end) * order * width;
        for (int k = 0; k < order; ++k)
            for (int m = 0; m < width; ++m) {
                double sum = F[k * order] * cv[m];
                for (int j = 1; j < order; ++j) sum += F[k * order + j] * cv[j * width + m];
                C[k * width + m] = sum;
            }
    }
}

}  // namespace

bool gk_span_form_at(int order, const double* knot, int span, int spans, double t, double* scratch,
                     GkSpanAt* at)
{
    if (order < 2 || order > kMax) return false;
    const int p = order - 1;
    const double* k = knot + span;
    const double* slot = basis_slot(order, knot, span, spans, scratch);
    const bool far = gk_span_unit(k, p, slot[2 * p + 1], t, &at->x, &at->s);
    at->F = slot + 2 * p + 2 + (far ? order * order : 0);
    return true;
}

bool gk_curve_form_at(int order, int width, const double* knot, const double* cv, int span,
                      int spans, double t, double* scratch, GkCurveAt* at)
{
    if (order < 2 || order > kMax || width < 1 || width > GK_CURVE_FORM_MAX_WIDTH) return false;
    const int p = order - 1;
    const double* k = knot + span;
    double* slot = slot_of(knot, order, width, spans, span);
    if (!slot) {
        slot = scratch + GK_SPAN_FORM_SCRATCH;
        build_curve(order, width, knot, cv, span, spans, scratch, slot);
    } else if (!gk_curve_slot_holds(slot, span, k, p, cv, order * width)) {
        build_curve(order, width, knot, cv, span, spans, scratch, slot);
    }
    const bool far = gk_span_unit(k, p, slot[1], t, &at->x, &at->s);
    at->C = slot + 2 + 2 * p + (far ? 2 : 1) * order * width;
    return true;
}

bool gk_span_form_rows(int order, const double* knot, int span, int spans, double t, int der_count,
                       double* rows)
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

GkFormCache* gk_curve_form_cache()
{
    return &t_cache[1];
}

long gk_span_form_limit(long bytes)
{
    const long old = g_limit.exchange(bytes < 0 ? 0 : bytes);
    t_cache[0].clear();
    t_cache[1].clear();
    return old;
}

std::atomic<bool> gk_curve_forms_on{true};

bool gk_curve_forms(bool on)
{
    return gk_curve_forms_on.exchange(on);
}
