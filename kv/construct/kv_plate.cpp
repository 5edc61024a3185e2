// kv_plate.cpp: the KV_PLATE class record, its slots and companions.
#include "kv/construct/kv_plate.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/numeric/kv_mat.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_node_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/curve/kv_crv_ring.h"

namespace {

// Implements a flat plate bounded by loops of lines and arcs. P00, P10 and P01 span a reference
// plane with normal (P10 - P00) x (P01 - P00); loop points are lengths along its two unit axes,
// and the body reaches from shift to shift + thickness against the normal. PlateSlots supplies the
// class operations, which kv_register_plate enters in the class table. Transforms keep frame, loop
// lengths, shift and nurbs_representation in step, and kv_plate_bnd_crv turns a loop into a 3-D
// curve, which draw uses when there is no representation.
const char* const check_msgs_plate[] = {
    "0: 7 (number of valid KV_PLATE kv_check() messages)",
    "1: The KV_PLATE object class record is corrupt.",
    "2: (->P10 - ->P00) and (->P01 - ->P00) are not orthoganal",
    "3: ->thickness <= 0.0",
    "4: ->boundary_count <= 0",
    "5: ->boundary[] array has a NULL boundary",
    "6: ->boundary[] array has a bad boundary component",
    "7: ->nurbs_representation is bad",
};
// The value compare returns is the index into this array, and entry 0 holds the count, so the
// texts must keep the order of the return codes.
const char* const compare_msgs_plate[] = {
    "0: 8 (number of valid KV_PLATE kv_compare() messages)",
    "1: Different P00",
    "2: Different P01",
    "3: Different P10",
    "4: Different thickness",
    "5: Different boundary_count",
    "6: Unable to compare boundaries",
    "7: Different boundary components",
    "8: Different shift",
};
const KV_MESSAGES messages_plate = {check_msgs_plate, compare_msgs_plate};

KV_PLATE* as_plate(KV_OB* ob)
{
    return static_cast<KV_PLATE*>(ob);
}

double dot_plate(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void sub_plate(const double* a, const double* b, double* out)
{
    for (int c = 0; c < 3; ++c) out[c] = a[c] - b[c];
}

void cross_plate(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The loop's point count from its codes (a final 0 adds one point).
int codes_npts(int nseg, const unsigned char* code)
{
    if (nseg < 1 || !code) return 0;
    // A code is the number of points its segment contributes: 1 for a line (its start), 2 for an
    // arc (start and centre). Codes 1, 1, 2 need 4 points, the last segment ending at point 0.
    // Codes 1, 1, 0 describe an open run and need 1 + 1 + 0 + 1 = 3.
    int n = 0;
    for (int i = 0; i < nseg; ++i) n += code[i];
    return code[nseg - 1] == 0 ? n + 1 : n;
}

// Accepts closed loops only, because a final 0 fails the code test. More points than the codes
// need are allowed, fewer are not.
bool bnd_ok_plate(const KV_PLATE_BND* b)
{
    if (!b || b->nseg < 2 || !b->code || !b->pt || b->npts < 1) return false;
    for (int i = 0; i < b->nseg; ++i)
        if (b->code[i] != 1 && b->code[i] != 2) return false;
    return b->npts >= codes_npts(b->nseg, b->code);
}

// Allocates a zeroed loop record with room for nseg codes and npts points. When one of the arrays
// fails, kv_plate_bnd_free must leave b null, since b is returned in either case.
KV_PLATE_BND* bnd_alloc_plate(int nseg, int npts)
{
    KV_PLATE_BND* b = static_cast<KV_PLATE_BND*>(kv_alloc_zero(1, sizeof(KV_PLATE_BND)));
    if (!b) return nullptr;
    b->nseg = nseg;
    b->npts = npts;
    b->code = static_cast<unsigned char*>(kv_alloc_zero(static_cast<size_t>(nseg), 1));
    b->pt = npts > 0 ? static_cast<double*>(kv_alloc_zero(2 * static_cast<size_t>(npts), sizeof(double)))
                     : nullptr;
    if (!b->code || (npts > 0 && !b->pt)) kv_plate_bnd_free(&b);
    return b;
}

// Deep copy with the source's counts, including points beyond those the codes use. Null means a
// null source or a failed allocation, so callers test the source first.
KV_PLATE_BND* bnd_copy_plate(const KV_PLATE_BND* s)
{
    if (!s) return nullptr;
    KV_PLATE_BND* b = bnd_alloc_plate(s->nseg, s->npts);
    if (!b) return nullptr;
    if (s->code) std::memcpy(b->code, s->code, static_cast<size_t>(s->nseg));
    if (s->pt && s->npts > 0) std::memcpy(b->pt, s->pt, 2 * sizeof(double) * static_cast<size_t>(s->npts));
    return b;
}

void free_loops_plate(KV_PLATE* p)
{
    if (p->boundary) {
        // The loops must go before the array that holds their addresses; null entries are accepted
        // by kv_plate_bnd_free.
        for (int i = p->boundary_count - 1; i >= 0; --i) kv_plate_bnd_free(&p->boundary[i]);
        kv_free(&p->boundary, 0);
    }
}

// The loop point (x, y) in 3-D: on the reference plane, moved by -shift n.
void map_pt_plate(const KV_PLATE* p, const double* n, const double* xy, double* X)
{
    // U and V are divided by their lengths, so the size of the frame does not scale the loop. With
    // P00 at the origin, P10 (4,0,0), P01 (0,2,0) and shift 1, the loop point (3,1) maps to
    // (3,1,-1). The caller passes the unit normal, and U and V must not be zero.
    double U[3], V[3];
    sub_plate(p->P10, p->P00, U);
    sub_plate(p->P01, p->P00, V);
    const double lu = std::sqrt(dot_plate(U, U)), lv = std::sqrt(dot_plate(V, V));
    for (int c = 0; c < 3; ++c) X[c] = p->P00[c] + xy[0] * U[c] / lu + xy[1] * V[c] / lv;
    if (p->shift != 0)
        for (int c = 0; c < 3; ++c) X[c] -= p->shift * n[c];
}

// Brings shift to 0 without moving the plate, before a transform.
int zero_shift_plate(KV_PLATE* p)
{
    // Afterwards the reference plane lies on the face of the body that was at distance shift, so
    // the body occupies 0 to thickness against the normal. A degenerate frame gives -1 and changes
    // nothing.
    return p->shift != 0 ? kv_plate_move_ref(-p->shift, p) : 0;
}

// Loop points and thickness scaled by f (> 0).
void scale_lengths_plate(KV_PLATE* p, double f)
{
    p->thickness *= f;
    // Every stored point is scaled, two doubles each, including arc centres; loops without points
    // are passed over.
    for (int i = 0; i < p->boundary_count && p->boundary; ++i) {
        KV_PLATE_BND* b = p->boundary[i];
        if (!b || !b->pt) continue;
        for (int k = 0; k < 2 * b->npts; ++k) b->pt[k] *= f;
    }
}

int rep_result(int rc)
{
    return rc;
}

struct PlateSlots {
    // Returns the index of the first failing text in check_msgs_plate, or 0. Later tests rely on
    // earlier ones: the loops are read only after the count and the array are known to be there.
    static int check(KV_OB* ob)
    {
        KV_PLATE* p = as_plate(ob);
        if (kv_check_class(p->rec, KV_GOB_ID, "KV_PLATE", sizeof(KV_PLATE))) return 1;
        double U[3], V[3];
        sub_plate(p->P10, p->P00, U);
        sub_plate(p->P01, p->P00, V);
        // uv * uv / (uu * vv) is the squared cosine of the angle between the axes, which equals
        // the squared sine of its departure from a right angle, hence the comparison with
        // kv_sin2_angle_tol. The length tests come first and keep the division from a zero
        // denominator.
        const double uu = dot_plate(U, U), vv = dot_plate(V, V), uv = dot_plate(U, V);
        double n[3];
        if (uu <= kv_tol_tiny || vv <= kv_tol_tiny || kv_plate_normal(p, n) != 0 ||
            uv * uv / (uu * vv) > kv_sin2_angle_tol)
            return 2;
        // Written as a negation so that a NaN thickness is refused too.
        if (!(p->thickness > 0.0)) return 3;
        if (p->boundary_count < 1) return 4;
        if (!p->boundary) return 5;
        // A separate pass over all entries, so a null loop anywhere is reported as 5 before any
        // bad loop is reported as 6.
        for (int i = 0; i < p->boundary_count; ++i)
            if (!p->boundary[i]) return 5;
        for (int i = 0; i < p->boundary_count; ++i)
            if (!bnd_ok_plate(p->boundary[i])) return 6;
        if (p->nurbs_representation && kv_check(p->nurbs_representation) != 0) return 7;
        return 0;
    }

    // Compares the stored values, not the shape: equal bodies described with different reference
    // planes or shifts differ, as do equal loops that start at another point. nurbs_representation
    // takes no part.
    static int compare(KV_OB* a, KV_OB* b)
    {
        KV_PLATE* p = as_plate(a);
        KV_PLATE* q = as_plate(b);
        if (!kv_v_same_rel(p->P00, q->P00, 3)) return 1;
        if (!kv_v_same_rel(p->P01, q->P01, 3)) return 2;
        if (!kv_v_same_rel(p->P10, q->P10, 3)) return 3;
        if (!kv_v_same_rel(&p->thickness, &q->thickness, 1)) return 4;
        if (p->boundary_count != q->boundary_count) return 5;
        if (p->boundary_count < 1 || !p->boundary || !q->boundary) return 6;
        // Both plates' loops are validated before any is compared, so the pass below can read
        // codes and points without tests, and 6 takes precedence over 7.
        for (int i = 0; i < p->boundary_count; ++i)
            for (const KV_PLATE_BND* l : {p->boundary[i], q->boundary[i]})
                if (!l || l->nseg < 2 || !l->code || !l->pt || l->npts < 3) return 6;
        for (int i = p->boundary_count - 1; i >= 0; --i) {
            const KV_PLATE_BND* l = p->boundary[i];
            const KV_PLATE_BND* m = q->boundary[i];
            // The counts must agree first, because they bound the reads from both loops below.
            if (l->nseg != m->nseg || l->npts != m->npts) return 7;
            if (std::memcmp(l->code, m->code, static_cast<size_t>(l->nseg)) != 0) return 7;
            for (int k = 0; k < l->npts; ++k)
                if (!kv_v_same_rel(l->pt + 2 * k, m->pt + 2 * k, 2)) return 7;
        }
        if (!kv_v_same_rel(&p->shift, &q->shift, 1)) return 8;
        return 0;
    }

    // Deep copy of frame, sizes and loops; nurbs_representation is not carried over. Null when an
    // allocation fails, with the partial copy deleted.
    static KV_OB* copy(KV_OB* ob)
    {
        KV_PLATE* s = as_plate(ob);
        KV_PLATE* p = as_plate(create());
        if (!p) return nullptr;
        std::memcpy(p->P00, s->P00, sizeof p->P00);
        std::memcpy(p->P10, s->P10, sizeof p->P10);
        std::memcpy(p->P01, s->P01, sizeof p->P01);
        p->shift = s->shift;
        p->thickness = s->thickness;
        if (s->boundary_count > 0 && s->boundary) {
            p->boundary = static_cast<KV_PLATE_BND**>(
                kv_alloc_zero(static_cast<size_t>(s->boundary_count), sizeof(KV_PLATE_BND*)));
            bool ok = p->boundary != nullptr;
            // The count is set only once the array exists, and the array starts zeroed, so del can
            // release a copy that stopped halfway: entries not reached are null.
            if (ok) p->boundary_count = s->boundary_count;
            for (int i = 0; i < s->boundary_count && ok; ++i) {
                if (!s->boundary[i]) continue;
                p->boundary[i] = bnd_copy_plate(s->boundary[i]);
                ok = p->boundary[i] != nullptr;
            }
            if (!ok) {
                KV_OB* o = p;
                del(&o);
                return nullptr;
            }
        } else {
            // Without an array the count is still copied as it stands, so the copy gives the same
            // check result as the source.
            p->boundary_count = s->boundary_count;
        }
        return p;
    }

    static KV_OB* create() { return kv_alloc_ob(KV_PLATE_ID, sizeof(KV_PLATE)); }

    // Releases what the plate owns, the representation and the loops, before the record itself,
    // since both are reached through it.
    static int del(KV_OB** ob)
    {
        KV_PLATE* p = as_plate(*ob);
        if (p->nurbs_representation) kv_delete(&p->nurbs_representation);
        free_loops_plate(p);
        kv_free(ob, sizeof(KV_PLATE));
        return 0;
    }

    // Level 0 or less prints nothing, level 1 the frame and sizes, and higher levels also the
    // loops. Loop 0 is labelled as the outer boundary and the others as inner ones.
    static int print(KV_OB* ob, int level)
    {
        if (level <= 0) return 0;
        KV_PLATE* p = as_plate(ob);
        kv_printf("  P00            %g %g %g\n", p->P00[0], p->P00[1], p->P00[2]);
        kv_printf("  P10            %g %g %g\n", p->P10[0], p->P10[1], p->P10[2]);
        kv_printf("  P01            %g %g %g\n", p->P01[0], p->P01[1], p->P01[2]);
        kv_printf("  thickness      %g\n", p->thickness);
        kv_printf("  shift          %g\n", p->shift);
        kv_printf("  boundary_count %d\n", p->boundary_count);
        kv_printf("  nurbs_representation: %s\n",
                  p->nurbs_representation ? kv_type_to_name(kv_type(p->nurbs_representation))
                                          : "NULL");
        if (level <= 1 || !p->boundary) return 0;
        for (int i = 0; i < p->boundary_count; ++i) {
            const KV_PLATE_BND* b = p->boundary[i];
            if (i == 0)
                kv_printf("  OUTER PLATE BOUNDARY\n");
            else
                kv_printf("  INNER PLATE BOUNDARY %d\n", i);
            if (!b || !b->code || !b->pt) continue;
            int k = 0;
            for (int s = 0; s < b->nseg && k < b->npts; ++s) {
                kv_printf("    point %d:  %g %g\n", k, b->pt[2 * k], b->pt[2 * k + 1]);
                const int c = b->code[s];
                if (c == 1) {
                    kv_printf("      line segment\n");
                } else if (c == 2 && k + 1 < b->npts) {
                    kv_printf("      arc segment through %g %g\n", b->pt[2 * k + 2], b->pt[2 * k + 3]);
                } else {
                    kv_printf("      unknown segment ( %d )\n", c);
                }
                // Steps to the next segment's start; a code of 0 still advances by one point.
                k += c > 0 ? c : 1;
            }
            kv_printf("    point 0:  %g %g\n", b->pt[0], b->pt[1]);
        }
        return 0;
    }

    // Reads the layout that write produces: frame, thickness, shift and loop count, then for each
    // loop its segment count, codes, number of doubles and points. On -1 the plate may be partly
    // filled, with whatever was attached still reachable by del.
    static int read(void* stream, KV_OB* ob)
    {
        KV_PLATE* p = as_plate(ob);
        int32_t count = 0;
        if (kv_read_f64(stream, p->P00, 3) != 0 || kv_read_f64(stream, p->P10, 3) != 0 ||
            kv_read_f64(stream, p->P01, 3) != 0 || kv_read_f64(stream, &p->thickness, 1) != 0 ||
            kv_read_f64(stream, &p->shift, 1) != 0 || kv_read_i32(stream, &count) != 0)
            return -1;
        // The count is bounded before it is used as an allocation size; a count of 0 leaves the
        // plate without loops.
        if (count < 0 || count > KV_MAX_STREAM_COUNT) return -1;
        if (count == 0) return 0;
        p->boundary = static_cast<KV_PLATE_BND**>(kv_alloc_zero(static_cast<size_t>(count), sizeof(KV_PLATE_BND*)));
        if (!p->boundary) return -1;
        p->boundary_count = count;
        for (int i = 0; i < count; ++i) {
            int32_t k = 0, m = 0;
            if (kv_read_i32(stream, &k) != 0 || k < 0 || k > KV_MAX_STREAM_COUNT) return -1;
            // At least one byte is requested, so a loop with no segments does not depend on what a
            // zero-sized allocation returns.
            unsigned char* code = static_cast<unsigned char*>(kv_alloc_zero(k > 0 ? static_cast<size_t>(k) : 1, 1));
            if (!code) return -1;
            if (k > 0 && kv_read_items(code, 1, static_cast<size_t>(k), stream) != static_cast<size_t>(k)) {
                kv_release(code);
                return -1;
            }
            long sum = 0;
            for (int s = 0; s < k; ++s) sum += code[s];
            // The number of doubles has to match the codes: codes 1, 1, 2 sum to 4 points and
            // demand m = 8. A negative m cannot match, because the sum is never negative.
            if (kv_read_i32(stream, &m) != 0 || m != 2 * sum || m > 2L * KV_MAX_STREAM_COUNT) {
                kv_release(code);
                return -1;
            }
            KV_PLATE_BND* b = static_cast<KV_PLATE_BND*>(kv_alloc_zero(1, sizeof(KV_PLATE_BND)));
            if (!b) {
                kv_release(code);
                return -1;
            }
            b->nseg = k;
            b->code = code;
            b->npts = m / 2;
            // From here the plate owns the loop and its codes, so the failure below returns
            // without releasing them. Before this point code is held only by the local pointer and
            // each failure has to release it.
            p->boundary[i] = b;
            if (m > 0) {
                b->pt = static_cast<double*>(kv_alloc_array(static_cast<size_t>(m), sizeof(double)));
                if (!b->pt || kv_read_f64(stream, b->pt, static_cast<size_t>(m)) != 0) return -1;
            }
        }
        return 0;
    }

    // The loops are checked in a first pass before anything is written, so a refused plate leaves
    // the stream untouched. The representation is not written.
    static int write(KV_OB* ob, void* stream)
    {
        KV_PLATE* p = as_plate(ob);
        if (p->boundary_count < 0 || p->boundary_count > KV_MAX_STREAM_COUNT ||
            (p->boundary_count > 0 && !p->boundary))
            return -1;
        for (int i = 0; i < p->boundary_count; ++i) {
            const KV_PLATE_BND* b = p->boundary[i];
            if (!b || b->nseg < 2 || !b->code) return -1;
            long sum = 0;
            for (int s = 0; s < b->nseg; ++s) sum += b->code[s];
            // The points are written by the sum of the codes, not by npts, so a loop must store at
            // least that many.
            if (sum > b->npts || (sum > 0 && !b->pt)) return -1;
        }
        if (kv_write_f64(stream, p->P00, 3) != 0 || kv_write_f64(stream, p->P10, 3) != 0 ||
            kv_write_f64(stream, p->P01, 3) != 0 || kv_write_f64(stream, &p->thickness, 1) != 0 ||
            kv_write_f64(stream, &p->shift, 1) != 0 || kv_write_i32(stream, p->boundary_count) != 0)
            return -1;
        for (int i = 0; i < p->boundary_count; ++i) {
            const KV_PLATE_BND* b = p->boundary[i];
            int32_t sum = 0;
            for (int s = 0; s < b->nseg; ++s) sum += b->code[s];
            if (kv_write_i32(stream, b->nseg) != 0 ||
                kv_write_items(b->code, 1, static_cast<size_t>(b->nseg), stream) != static_cast<size_t>(b->nseg) ||
                kv_write_i32(stream, 2 * sum) != 0 ||
                (sum > 0 && kv_write_f64(stream, b->pt, 2 * static_cast<size_t>(sum)) != 0))
                return -1;
        }
        return 0;
    }

    // A plate stands alone: it has no neighbours or owner, and its loops are not reported as
    // components but are reached through kv_plate_bnd_get.
    static KV_OB* next(KV_OB*) { return nullptr; }
    static KV_OB* prev(KV_OB*) { return nullptr; }
    static KV_OB* owner(KV_OB*) { return nullptr; }
    static KV_OB* component(KV_OB*, int) { return nullptr; }
    static int num_components(KV_OB*) { return 0; }

    // Adds up the record, the pointer array, each loop's record, points and codes, and the
    // representation. Negative counts add nothing, so a damaged loop cannot wrap the unsigned
    // total.
    static size_t mem_size(KV_OB* ob)
    {
        KV_PLATE* p = as_plate(ob);
        size_t size = sizeof(KV_PLATE);
        if (p->boundary && p->boundary_count > 0) {
            size += sizeof(KV_PLATE_BND*) * static_cast<size_t>(p->boundary_count);
            for (int i = 0; i < p->boundary_count; ++i)
                if (const KV_PLATE_BND* b = p->boundary[i])
                    size += 2 * sizeof(double) * static_cast<size_t>(b->npts > 0 ? b->npts : 0) +
                            static_cast<size_t>(b->nseg > 0 ? b->nseg : 0) + sizeof(KV_PLATE_BND);
        }
        if (p->nurbs_representation) size += kv_mem_size(p->nurbs_representation);
        return size;
    }

    // An existing representation is drawn in place of the loops. Otherwise each loop becomes a
    // temporary curve that is drawn and deleted; a loop that fails makes the result -1 but the
    // rest are still drawn.
    static int draw(KV_OB* ob)
    {
        KV_PLATE* p = as_plate(ob);
        if (p->nurbs_representation) return kv_draw(p->nurbs_representation);
        int result = 0;
        for (int i = 0; i < p->boundary_count; ++i) {
            KV_CURVE* crv = kv_plate_bnd_crv(p, i);
            KV_OB* o = crv;
            if (!crv || kv_draw(o) != 0) result = -1;
            if (o) kv_delete(&o);
        }
        return result;
    }

    // No box is stored: there is none to hand out or refresh, and put_box refuses one. get_box
    // computes the extent on each call.
    static KV_BOX* box(KV_OB*) { return nullptr; }
    static int update_box(KV_OB*) { return 0; }

    static int get_box(KV_OB* ob, double* min, double* max)
    {
        KV_PLATE* p = as_plate(ob);
        double n[3];
        if (kv_plate_normal(p, n) != 0) return -1;
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        double Q[3];
        // The fourth corner of the parallelogram spanned by the frame: P00 (0,0,0), P10 (4,0,0)
        // and P01 (0,2,0) give (4,2,0).
        for (int c = 0; c < 3; ++c) Q[c] = p->P10[c] + p->P01[c] - p->P00[c];
        const double* corner[4] = {p->P00, p->P10, p->P01, Q};
        // The two distances are those of the body's faces, measured against the normal; thickness
        // 2 with shift -2 gives -2 and 0, a body on the normal's side.
        for (const double d : {p->shift, p->shift + p->thickness})
            for (const double* C : corner)
                for (int c = 0; c < 3; ++c) {
                    const double x = C[c] - d * n[c];
                    lo[c] = std::fmin(lo[c], x);
                    hi[c] = std::fmax(hi[c], x);
                }
        if (min) std::memcpy(min, lo, sizeof lo);
        if (max) std::memcpy(max, hi, sizeof hi);
        return 0;
    }

    static int put_box(KV_OB*, const double*, const double*) { return -1; }
    static int dim(KV_OB*) { return 3; }

    // Reflects the three frame points in the plane through point. The normal has to be of unit
    // length, as the formula does not divide by it. Loop points stay as they are, being lengths
    // along the frame's axes.
    static int mirror(KV_OB* ob, const double* point, const double* normal)
    {
        KV_PLATE* p = as_plate(ob);
        if (zero_shift_plate(p) != 0) return -1;
        for (double* s : {p->P00, p->P10, p->P01}) {
            double d[3];
            sub_plate(point, s, d);
            // For a mirror plane z = 0 and a frame point at z = 3, d is -3 along the normal and k
            // is -6, which puts the point at z = -3.
            const double k = 2 * dot_plate(d, normal);
            for (int c = 0; c < 3; ++c) s[c] += k * normal[c];
        }
        // A mirror turns the frame over: the body now lies on the normal's
        // side of the reference plane.
        p->shift = -p->thickness;
        return p->nurbs_representation ? rep_result(kv_mirror(p->nurbs_representation, point, normal)) : 0;
    }

    static int scale(KV_OB* ob, const double* point, double f)
    {
        KV_PLATE* p = as_plate(ob);
        if (zero_shift_plate(p) != 0) return -1;
        // Point stays fixed: with f = 2 and point 1, a coordinate 3 becomes 2 * 3 - 1 = 5, twice
        // as far from 1.
        for (double* s : {p->P00, p->P10, p->P01})
            for (int c = 0; c < 3; ++c) s[c] = f * s[c] + (1 - f) * point[c];
        // Loop points are lengths: they scale with the plate.  A negative
        // factor turns the frame over.
        scale_lengths_plate(p, std::fabs(f));
        // Must follow the scaling of thickness, whose new value it uses: thickness 2 and f = -0.5
        // give thickness 1 and shift -1. Both frame axes change sign, so their cross product, and
        // with it the normal, keeps its direction while the body changes side.
        if (f < 0) p->shift = -p->thickness;
        return p->nurbs_representation ? rep_result(kv_scale(p->nurbs_representation, point, f)) : 0;
    }

    static int transform(KV_OB* ob, double** rows)
    {
        KV_PLATE* p = as_plate(ob);
        double n[3];
        if (kv_plate_normal(p, n) != 0) return -1;
        // The images of the frame and of a point along the normal at the
        // top face, all computed before anything changes.
        double top[3], N0[3], img[4][3];
        // The frame is taken at the face at distance shift, so the images can be stored with shift
        // 0. This works on copies where the other transforms call zero_shift_plate, which leaves
        // the plate as it was when the matrix is refused.
        for (int c = 0; c < 3; ++c) top[c] = p->P00[c] - p->shift * n[c];
        double U[3];
        sub_plate(p->P10, p->P00, U);
        const double lu = std::sqrt(dot_plate(U, U));
        // The probe point stands off by the length of U, so that the stretch along the normal is
        // measured at the same size as the stretch along U.
        for (int c = 0; c < 3; ++c) N0[c] = top[c] + lu * n[c];
        double F[3][3];
        for (int c = 0; c < 3; ++c) {
            F[0][c] = p->P00[c] - p->shift * n[c];
            F[1][c] = p->P10[c] - p->shift * n[c];
            F[2][c] = p->P01[c] - p->shift * n[c];
        }
        const double* src[4] = {F[0], F[1], F[2], N0};
        for (int k = 0; k < 4; ++k)
            if (kv_mat_xform_pt(rows, src[k], img[k], 3, 3) != 0) return -1;
        double U1[3], V1[3], N1[3], V[3];
        sub_plate(img[1], img[0], U1);
        sub_plate(img[2], img[0], V1);
        sub_plate(img[3], img[0], N1);
        sub_plate(p->P01, p->P00, V);
        const double lv = std::sqrt(dot_plate(V, V));
        // The stretch along each of the three axes: image length divided by original length. They
        // have to agree, because one factor su later scales the thickness and both loop
        // coordinates.
        const double su = std::sqrt(dot_plate(U1, U1)) / lu, sv = std::sqrt(dot_plate(V1, V1)) / lv,
                     sn = std::sqrt(dot_plate(N1, N1)) / lu;
        // The tolerance grows with the factors themselves; a uniform scaling by 2 allows
        // differences up to 6e-9.
        const double tol = 1e-9 * (su + sv + sn);
        double X[3];
        cross_plate(U1, V1, X);
        const double lx = std::sqrt(dot_plate(X, X)), ln = std::sqrt(dot_plate(N1, N1));
        // Only a similarity keeps lengths along the axes meaningful.
        if (!(su > 0) || std::fabs(su - sv) > tol || std::fabs(su - sn) > tol || lx == 0 || ln == 0 ||
            std::fabs(std::fabs(dot_plate(X, N1)) - lx * ln) > 1e-9 * lx * ln)
            return -1;
        // The image of the old normal points against the normal of the new frame, so the transform
        // reverses orientation and the body lies on the normal's side.
        const bool turned = dot_plate(X, N1) < 0;
        std::memcpy(p->P00, img[0], sizeof p->P00);
        std::memcpy(p->P10, img[1], sizeof p->P10);
        std::memcpy(p->P01, img[2], sizeof p->P01);
        p->shift = 0;
        scale_lengths_plate(p, su);
        // Follows the scaling so that shift matches the new thickness.
        if (turned) p->shift = -p->thickness;
        return p->nurbs_representation ? rep_result(kv_transform(p->nurbs_representation, rows)) : 0;
    }

    // Only the frame moves, since loop points are relative to it. Any shift is folded into the
    // frame first, so even a zero vector can change the stored P00, P10, P01 and shift, though not
    // the body.
    static int translate(KV_OB* ob, const double* v)
    {
        KV_PLATE* p = as_plate(ob);
        if (zero_shift_plate(p) != 0) return -1;
        for (double* s : {p->P00, p->P10, p->P01})
            for (int c = 0; c < 3; ++c) s[c] += v[c];
        return p->nurbs_representation ? rep_result(kv_translate(p->nurbs_representation, v)) : 0;
    }
};

// constinit has the record built at compile time, so it is ready before any dynamic initialisation
// runs. It is not const, because kv_register_plate sets the parent.
constinit KV_CLASS plate_class = kv_gob_class<PlateSlots>("KV_PLATE", sizeof(KV_PLATE), &messages_plate);

}  // namespace

// Stores the address of the one static class record, so the table must reach up to KV_PLATE_ID.
// The table is returned to its caller.
KV_CLASS** kv_register_plate(KV_CLASS** table)
{
    plate_class.parent = KV_GOB_ID;
    table[KV_PLATE_ID] = &plate_class;
    return table;
}

// Builds a loop from copies of the caller's arrays. pt must hold as many points as the codes need,
// two doubles each; a final code 0 is accepted here and makes an open run.
KV_PLATE_BND* kv_plate_bnd_new(int nseg, const unsigned char* code, const double* pt)
{
    if (nseg < 1 || !code || !pt) return nullptr;
    const int npts = codes_npts(nseg, code);
    KV_PLATE_BND* b = bnd_alloc_plate(nseg, npts);
    if (!b) return nullptr;
    std::memcpy(b->code, code, static_cast<size_t>(nseg));
    if (npts > 0) std::memcpy(b->pt, pt, 2 * sizeof(double) * static_cast<size_t>(npts));
    return b;
}

// The unit normal of the frame, or -1 with n set to zero when the frame has no usable plane.
int kv_plate_normal(const KV_PLATE* plate, double* n)
{
    if (n) n[0] = n[1] = n[2] = 0;
    if (!plate || !n) return -1;
    double U[3], V[3], X[3];
    sub_plate(plate->P10, plate->P00, U);
    sub_plate(plate->P01, plate->P00, V);
    cross_plate(U, V, X);
    const double l = std::sqrt(dot_plate(X, X));
    const double scale = dot_plate(U, U) * dot_plate(V, V);
    // l * l over scale is the squared sine of the angle between the axes, so nearly parallel axes
    // are refused whatever their length. The negated test also catches a NaN, and isfinite an
    // overflow.
    if (!(l > 0) || l * l <= kv_eps * scale || !std::isfinite(l)) return -1;
    for (int c = 0; c < 3; ++c) n[c] = X[c] / l;
    return 0;
}

// Moves the reference plane by a along the normal and leaves the body in place: the points gain a
// * n and shift gains a, which cancel in P00 - shift * n. With shift 1 and a = 2 the points rise
// by 2 and shift becomes 3.
int kv_plate_move_ref(double a, KV_PLATE* plate)
{
    double n[3];
    if (kv_plate_normal(plate, n) != 0) return -1;
    for (double* s : {plate->P00, plate->P10, plate->P01})
        for (int c = 0; c < 3; ++c) s[c] += a * n[c];
    plate->shift += a;
    return 0;
}

// Copies out whichever points are asked for; a null output is passed over.
int kv_plate_get_frame(const KV_PLATE* plate, double* P00, double* P10, double* P01)
{
    if (!plate) return -1;
    if (P00) std::memcpy(P00, plate->P00, sizeof plate->P00);
    if (P10) std::memcpy(P10, plate->P10, sizeof plate->P10);
    if (P01) std::memcpy(P01, plate->P01, sizeof plate->P01);
    return 0;
}

int kv_plate_bnd_count(const KV_PLATE* plate)
{
    return plate ? plate->boundary_count : 0;
}

// Returns the plate's own loop, not a copy, so the caller must not free it. An index out of range
// gives null.
KV_PLATE_BND* kv_plate_bnd_get(const KV_PLATE* plate, int i)
{
    if (!plate || !plate->boundary || i < 0 || i >= plate->boundary_count) return nullptr;
    return plate->boundary[i];
}

// Counts from the codes, so the result can be smaller than the stored npts.
int kv_plate_bnd_npts(const KV_PLATE_BND* bnd)
{
    return bnd ? codes_npts(bnd->nseg, bnd->code) : 0;
}

// Frees the arrays before the record that points to them; a null address or a null loop is
// ignored.
void kv_plate_bnd_free(KV_PLATE_BND** bnd)
{
    if (!bnd || !*bnd) return;
    kv_free(&(*bnd)->pt, 0);
    kv_free(&(*bnd)->code, 0);
    kv_free(bnd, sizeof(KV_PLATE_BND));
}

// Makes a new 3-D curve from loop i, which the caller has to delete. Each line or arc spans one
// parameter unit, following on from the last. Null for a missing or malformed loop, a degenerate
// frame or a piece that cannot be built.
KV_CURVE* kv_plate_bnd_crv(const KV_PLATE* plate, int i)
{
    const KV_PLATE_BND* b = kv_plate_bnd_get(plate, i);
    if (!b || b->nseg < 1 || !b->code || !b->pt || b->npts < 1) return nullptr;
    double n[3];
    if (kv_plate_normal(plate, n) != 0) return nullptr;
    const bool open = b->code[b->nseg - 1] == 0;
    // The final 0 of an open run only marks its last point and makes no segment.
    const int segs = open ? b->nseg - 1 : b->nseg;
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) return nullptr;
    int k = 0;
    double t = 0;
    bool ok = true;
    // A segment's end: point k + c, the last one of a closed loop point 0.
    auto end_index = [&](int s, int c) { return (!open && s == segs - 1) ? 0 : k + c; };
    auto add_line = [&](const double* A, const double* B) {
        double P[3], Q[3];
        map_pt_plate(plate, n, A, P);
        map_pt_plate(plate, n, B, Q);
        KV_SPLINE* bs = kv_bs_line(P, Q, 3);
        if (!bs || kv_bs_reparam(bs, t, t + 1) != 0) {
            if (bs) {
                KV_OB* o = bs;
                kv_delete(&o);
            }
            return false;
        }
        // From here the curve holds the spline, so the failure path at the end deletes only crv.
        kv_crv_add_bs(crv, bs);
        t += 1;
        return true;
    };
    for (int s = 0; s < segs && ok; ++s) {
        const int c = b->code[s];
        const int e = end_index(s, c);
        // The end of a closing segment is point 0, which says nothing about an arc's centre, so k
        // + c - 1 is tested as well.
        if ((c != 1 && c != 2) || e >= b->npts || k + c - 1 >= b->npts) {
            ok = false;
            break;
        }
        const double* A = b->pt + 2 * k;
        const double* B = b->pt + 2 * e;
        if (c == 1) {
            ok = add_line(A, B);
        } else {
            // Q is the arc's centre and r its radius. M is the point at distance r from Q towards
            // the middle of the chord, so the shorter arc is built. A (1,0), Q (0,0) and B (0,1)
            // give w = (1,1) and M near (0.707, 0.707).
            const double* Q = b->pt + 2 * (k + 1);
            const double r = std::hypot(A[0] - Q[0], A[1] - Q[1]);
            const double w[2] = {A[0] + B[0] - 2 * Q[0], A[1] + B[1] - 2 * Q[1]};
            const double lw = std::hypot(w[0], w[1]);
            double M[2] = {Q[0], Q[1]};
            // When Q is the middle of the chord, w has no direction and M stays at Q.
            if (lw > 0) M[0] += r * w[0] / lw, M[1] += r * w[1] / lw;
            double PA[3], PM[3], PB[3];
            map_pt_plate(plate, n, A, PA);
            map_pt_plate(plate, n, M, PM);
            map_pt_plate(plate, n, B, PB);
            int status = 0;
            KV_SPLINE* bs = kv_bs_arc_3pt(PA, PM, PB, 3, &status);
            if (bs && kv_bs_reparam(bs, t, t + 1) == 0) {
                kv_crv_add_bs(crv, bs);
                t += 1;
            } else if (!bs && status == 2) {
                // Collinear (a centre on the chord): two lines through M.
                ok = add_line(A, M) && add_line(M, B);
            } else {
                if (bs) {
                    KV_OB* o = bs;
                    kv_delete(&o);
                }
                ok = false;
            }
        }
        k += c;
    }
    // An open run of a single code 0 has no segments and also ends here, with null.
    if (!ok || crv->nbs == 0) {
        KV_OB* o = crv;
        kv_delete(&o);
        return nullptr;
    }
    crv->form = open ? 0 : 1;
    return crv;
}
