// kv_prim_entry.cpp: the curve and solid entry points of the commands.
#include "kv/construct/surface/kv_prim_entry.h"

#include <cmath>
#include <cstring>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/kv_frame.h"
#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Validates the arguments of the construction commands, calls the geometry builders and returns an
// object through out with an integer code. The out pointer is nulled as soon as it has been
// checked itself, so an argument refused later leaves null behind. Finished objects pass through
// kv_frame_check, which receives their address and whose result takes part in the code returned.
// The block on a base reuses the four-point surface as a temporary, and splitting a curve works on
// copies, leaving the source as it was.
template <class T> void drop(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
}

// The check works on a local pointer, and *out takes whatever that holds afterwards, even when the
// result is not 0.
template <class T> int finish(T* made, T** out)
{
    KV_OB* ob = made;
    const int result = kv_frame_check(&ob);
    *out = static_cast<T*>(ob);
    return result;
}

// The revolved surface, capped when asked: 0, 1 (capping failed, the
// surface kept) or `fail` when the surface could not be made.
int solid_of_revolution(KV_SURFACE* srf, int st, int capped, int fail, KV_OB** out)
{
    // A builder may report an error and still hand over a surface, so the surface is dropped here
    // too.
    if (!srf || st != 0) {
        drop(&srf);
        return fail;
    }
    int status = 0;
    KV_OB* result = srf;
    if (capped == 1) {
        KV_SHELL* shell = nullptr;
        // Only one object is returned: once the shell exists, the separate surface is given up.
        if (kv_shell_close(srf, &shell) == 0) {
            drop(&srf);
            result = shell;
        } else {
            status = 1;
        }
    }
    const int check = kv_frame_check(&result);
    *out = result;
    // A nonzero frame check outranks the 1 for failed capping.
    return check != 0 ? check : status;
}

// Coincidence within the distance tolerance.
bool same(const double* a, const double* b)
{
    return kv_v_dist(a, b, 3) <= kv_tol_dist;
}

// Corner normal at B of the triangle (A, B, C): unit (A - B) x (C - B).
void corner_normal(const double* A, const double* B, const double* C, double* N)
{
    kv_normal_3pt3(A, B, C, N);
}

// Compares the corner normals at b and d, the corners on either side of the diagonal a-c. For the
// square (0,0), (1,0), (1,1), (0,1) both point to -z and the order passes; with the last two
// points exchanged they oppose each other and it fails.
bool convex_order(const double* a, const double* b, const double* c, const double* d)
{
    double n1[3], n3[3];
    corner_normal(a, b, c, n1);
    corner_normal(c, d, a, n3);
    return kv_v_dot(n1, n3, 3) >= 0;
}

}  // namespace

int kv_conic_rho(const double* P0, const double* P1, const double* P2, double rho,
                 KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P0 || !P1 || !P2) return -2;
    // rho must lie strictly between 0 and 1; each end of the range has its own code.
    if (rho >= 1) return -3;
    if (rho <= 0) return -4;
    KV_SPLINE* bs = kv_bs_conic_rho(P0, P1, P2, rho, 3);
    if (!bs) return -5;
    return finish(bs, out);
}

int kv_conic_pt(const double* P0, const double* P1, const double* P2, const double* Q,
                KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P0 || !P1 || !P2 || !Q) return -2;
    KV_SPLINE* bs = kv_bs_conic_4pt(P0, P1, P2, Q, 3);
    if (!bs) return -3;
    return finish(bs, out);
}

int kv_cylinder(const double* P, const double* Q, double r, int capped, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    uint64_t bits;
    // Shifting out the sign bit makes 0.0 and -0.0 both read as zero. Other radii, negative ones
    // included, go on to the builder.
    std::memcpy(&bits, &r, sizeof bits);
    if (!P || !Q || (bits << 1) == 0) return -2;
    int st = 0;
    KV_SURFACE* srf = kv_srf_cylinder(P, Q, r, &st);
    return solid_of_revolution(srf, st, capped, -3, out);
}

int kv_cone(const double* P, const double* Q, double r0, double r1, int capped, KV_OB** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P || !Q) return -2;
    // Written as a negated comparison so that a NaN radius is refused as well. r1 may be 0, which
    // brings the cone to a point.
    if (!(r0 > kv_tol_dist)) return -3;
    if (r1 < 0) return -4;
    if (kv_v_dist(P, Q, 3) <= kv_tol_dist) return -5;
    int st = 0;
    KV_SURFACE* srf = kv_srf_cone(P, Q, r0, r1, &st);
    return solid_of_revolution(srf, st, capped, -6, out);
}

int kv_srf_4pt(const double* P0, const double* P1, const double* P2, const double* P3,
               KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P0 || !P1 || !P2 || !P3) return -2;
    // Refuses input in which three of the four points coincide. A single coinciding pair passes,
    // so a quadrilateral may shrink to a triangle.
    if (same(P0, P1) ? same(P0, P2) || same(P0, P3)
                     : (same(P0, P2) && same(P0, P3)) || (same(P1, P2) && same(P1, P3)))
        return -3;
    KV_SURFACE* srf = nullptr;
    // Four points have three distinct cyclic orders, tried in turn. The corners (0,0), (1,0),
    // (0,1), (1,1) cross themselves as given and are accepted in the second order, P0, P1, P3, P2.
    if (convex_order(P0, P1, P2, P3)) {
        srf = kv_srf_bilinear_4pt(P0, P1, P2, P3);
    } else if (convex_order(P0, P1, P3, P2)) {
        srf = kv_srf_bilinear_4pt(P0, P1, P3, P2);
    } else if (convex_order(P0, P2, P1, P3)) {
        srf = kv_srf_bilinear_4pt(P0, P2, P1, P3);
        // Exchanging u and v also reverses the direction of Su x Sv.
        if (srf) kv_srf_transpose(srf);
    } else {
        return -4;
    }
    if (!srf) return -5;
    return finish(srf, out);
}

int kv_block_base_height(const double* B0, const double* B1, const double* B2, const double* B3,
                         const double* H, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!B0 || !B1 || !B2 || !B3 || !H) return -2;
    // Only an exactly zero height is caught here; the length is not compared with the distance
    // tolerance.
    if (kv_v_len2(H, 3) == 0) return -3;
    KV_SURFACE* base = nullptr;
    if (kv_srf_4pt(B0, B1, B2, B3, &base) != 0) return -4;
    const int r = kv_extrude_face(base, H, out);
    drop(&base);
    // The code -99 is passed through unchanged, while other failures of the extrusion are folded
    // into -5.
    if (r == -99) return -99;
    return r == 0 ? 0 : -5;
}

int kv_block_corner_diag(const double* P, const double* D, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!P || !D) return -2;
    if (!(kv_v_len(D, 3) > kv_tol_dist)) return -3;
    // Components are tested from z down to x, giving -4, -5 and -6: D = (1, 0, 1) returns -5.
    // Their sign does not matter, only their size.
    for (int k = 2; k >= 0; --k)
        if (!(std::fabs(D[k]) > kv_tol_dist)) return -6 + k;
    KV_SHELL* shell = kv_bld_box_shell(P, D);
    if (!shell) return -7;
    return finish(shell, out);
}

int kv_crv_break_list(KV_OB* ob, KV_LIST** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!ob) return -2;
    if (kv_type(ob) != KV_CURVE_ID) return -3;
    KV_CURVE* crv = static_cast<KV_CURVE*>(ob);
    if (crv->form != -1 || crv->nbs < 2 || !crv->bs0) return -3;
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!list) return -4;
    auto fail = [&]() {
        KV_OB* l = list;
        kv_delete(&l);
        return -4;
    };
    KV_SPLINE* run = crv->bs0;  // first member of the current run
    int len = 0;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        ++len;
        double a[3], b[3];
        const bool open = kv_ob_start_pt(bs, a) != 0 || kv_ob_end_pt(bs, b) != 0 ||
                          !kv_v_same_dist2(a, b, kv_tol_fine, crv->dim);
        if (!open && i < crv->nbs - 1) continue;
        KV_OB* piece = nullptr;
        // A run of one member is returned as a plain spline; a longer run is wrapped in a new
        // curve whose form is decided after its copies are in.
        if (len == 1) {
            piece = kv_copy(run);
        } else {
            KV_CURVE* c = kv_crv_new(crv->dim);
            if (c) {
                c->form = -1;
                KV_SPLINE* m = run;
                for (int k = 0; k < len && c; ++k, m = m->next) {
                    KV_SPLINE* copy = static_cast<KV_SPLINE*>(kv_copy(m));
                    if (!copy) drop(&c);
                    else kv_crv_add_bs(c, copy);
                }
                if (c) kv_crv_set_form(c);
            }
            piece = c;
        }
        if (!piece) return fail();
        kv_list_add(list, piece, 1);
        // The next run starts at the following member. Since the last member closes its run in any
        // case, none is left over when the loop ends.
        run = bs->next;
        len = 0;
    }
    return finish(list, out);
}
