// kv_cap.cpp: naked-edge loops and their planar caps.
#include "kv/construct/face/kv_cap.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap2.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv/topology/kv_shell_outer.h"

namespace {

void set(int* p, int v)
{
    if (p) *p = v;
}

template <class T> void drop(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
}

// Copies of the member(s) of the edge's 3-D curve appended to crv, the
// copies reversed (domains negated) when the edge runs against its curve:
// the shell itself is left as it was.
bool append_copy(KV_CURVE* crv, KV_TEDGE* te)
{
    KV_OB* edge = te->edge;
    const bool rev = te->revedge == 1;
    KV_SPLINE* copy = nullptr;
    if (kv_type(edge) == KV_SPLINE_ID) {
        copy = kv_bs_ring_copy(static_cast<KV_SPLINE*>(edge));
        if (copy && rev) kv_bs_reverse(copy);
    } else if (kv_type(edge) == KV_CURVE_ID && static_cast<KV_CURVE*>(edge)->bs0) {
        KV_CURVE* c = kv_crv_copy(static_cast<KV_CURVE*>(edge), nullptr);
        if (!c) return false;
        if (rev) kv_crv_reverse_ring(c);
        copy = c->bs0;
        c->bs0 = c->bs = nullptr;
        c->nbs = 0;
        drop(&c);
    }
    if (!copy) return false;
    kv_crv_add_bs(crv, copy);
    return true;
}

// Three times the signed volume a plane face contributes: its constant
// S . (Su x Sv) times the area of its loops in the parameter plane (from
// the p-curves' control polygons: enough for a sign).
bool plane_volume3(KV_FACE* f, double* out)
{
    double d[4], P[3], Pu[3], Pv[3];
    if (kv_domain(f->srf, d) != 0 || kv_eval2_1(d[0], d[1], f->srf, P, Pu, Pv) != 0) return false;
    double area = 0;
    KV_BOUNDARY* b = f->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < KV_MAX_STREAM_COUNT; ++ne) {
            double a = 0;
            if (kv_pcrv_area(te->pedge, &a) != 0) return false;
            area += a;
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == f->ob) break;
    }
    const double v = kv_v_trip(P, Pu, Pv) * area;
    *out = f->flipnorm == 1 ? -v : v;
    return true;
}

// The outer value of a capped shell the ray test left undecided: the sign
// of the volume its faces enclose, when every face is a plane or untrimmed
// and no naked edge is left; otherwise the shell keeps its value.
void decide_outer(KV_SHELL* shell)
{
    if (shell->outer == 1 || shell->outer == -1 || kv_shell_naked_edges(shell, 1)) return;
    double vol = 0;
    KV_FACE* f = shell->face0;
    for (int n = 0; f && n < KV_MAX_STREAM_COUNT; ++n) {
        double v = 0;
        const bool plane = f->srf && f->srf->stype == 1;
        const bool whole = f->ob && f->ob->next == f->ob && kv_bnd_natural_sense(f->ob) > 0;
        if (!(plane ? plane_volume3(f, &v) : whole && kv_face_volume3(f, &v) == 0)) return;
        vol += v;
        f = f->next;
        if (f == shell->face0) break;
    }
    double diag = 1;
    if (shell->box && shell->box->min && shell->box->max)
        diag = kv_v_dist(shell->box->min, shell->box->max, 3);
    if (std::fabs(vol) > 1e-12 * diag * diag * diag) shell->outer = vol > 0 ? 1 : -1;
}

}  // namespace

int kv_plane_frame(const double* N, double* U, double* V)
{
    int a = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(N[k]) > std::fabs(N[a])) a = k;
    int i = a == 0 ? 1 : 0;
    for (int k = 0; k < 3; ++k)
        if (k != a && std::fabs(N[k]) > std::fabs(N[i])) i = k;
    if (N[a] == 0) return -1;
    kv_v_zero(U, 3);
    U[a] = -N[i];
    U[i] = N[a];
    kv_v_unit(U, 3);
    kv_v_cross(N, U, V);
    return kv_v_unit(V, 3) ? 0 : -1;
}

KV_CRVS_LIST* kv_shell_naked_crvl(KV_SHELL* shell)
{
    if (!shell || !shell->face0) return nullptr;
    KV_CURVE* work = nullptr;
    bool ok = true;
    KV_FACE* f = shell->face0;
    for (int nf = 0; f && ok && nf < KV_MAX_STREAM_COUNT; ++nf) {
        KV_BOUNDARY* b = f->ob;
        for (int nb = 0; b && ok && nb < KV_MAX_STREAM_COUNT; ++nb) {
            KV_TEDGE* te = b->te0;
            for (int ne = 0; te && ok && ne < KV_MAX_STREAM_COUNT; ++ne) {
                if (te->edge && !te->twin && !kv_q_te_sing(te, 0, nullptr)) {
                    if (!work) {
                        work = kv_crv_new(3);
                        if (work) work->form = -1;
                    }
                    ok = work && append_copy(work, te);
                }
                te = te->next;
                if (te == b->te0) break;
            }
            b = b->next;
            if (b == f->ob) break;
        }
        f = f->next;
        if (f == shell->face0) break;
    }
    if (!ok || !work) {
        drop(&work);
        return nullptr;
    }
    kv_crv_set_form(work);
    kv_set_box(work);
    const int members = work->nbs;
    KV_CRVS_LIST* list = nullptr;
    if (!kv_crv_to_crvl(0.0, work, 0, &list) && list) kv_crvl_free(&list);
    drop(&work);
    // A chain the list failed to take would leave a loop uncapped.
    int held = 0;
    for (KV_CRVS* c = list ? list->crvs0 : nullptr; c; c = c->next) held += c->crv ? c->crv->nbs : 0;
    if (list && (list->n == 0 || held != members)) kv_crvl_free(&list);
    return list;
}

KV_FACE* kv_cap_face(KV_CURVE* crv, int* status_out, int* status)
{
    set(status_out, 0);
    set(status, 0);
    if (kv_type(crv) != KV_CURVE_ID || crv->nbs < 1 || !crv->bs0 || crv->dim != 3) {
        set(status_out, 6);
        return nullptr;
    }
    double n[3], N[3], P[3], U[3], V[3];
    if (kv_crv_plane_normal(crv, n) != 1) {
        set(status_out, 7);
        return nullptr;
    }
    kv_v_neg(n, N, 3);
    if (kv_crv_end_pt(crv, 0, P) != 0 || kv_plane_frame(N, U, V) != 0) return nullptr;
    KV_CURVE* copy = kv_crv_copy(crv, nullptr);
    if (!copy) {
        set(status, 1);
        return nullptr;
    }
    if (copy->nbs == 1) {
        KV_SPLINE* bs = copy->bs0;
        double d[2];
        if (kv_domain(bs, d) == 0) kv_bs_trim(d[0], d[1], bs);
        if (bs->form == 2) bs->form = 1;
        copy->form = 1;
    }
    kv_project_to_plane(copy, P, N);
    kv_crv_split_kinks(copy);
    KV_FACE* face = kv_bld_planar_face(&copy, P, N, U, V);
    if (!face) set(status, 1);
    drop(&copy);
    return face;
}

namespace {

// Adds a cap with status out 0 to the shell: 1 when it twinned an edge, 0
// when not (a cap the shell did not take is deleted), -1 with *status set
// when the add raised one.
int add_cap_face(KV_SHELL* shell, KV_FACE* face, double t1, int* status)
{
    int st = 0;
    const int k = kv_shell_add_face(shell, face, t1, &st);
    if (st != 0) {
        if (!face->owner) drop(&face);
        set(status, st);
        return -1;
    }
    if (k > 0) return 1;
    if (!face->owner) drop(&face);
    return 0;
}

// Two coplanar naked curves that nest, or an open first one, get one cap:
// kv_cap_face2 both ways round.  Null when neither order gives a face with
// status out 0; -1 in *st when the heap failed.
KV_FACE* cap_pair(KV_CURVE* a, KV_CURVE* b, double t1, double t2, int* st)
{
    *st = 0;
    KV_CURVE* order[2][2] = {{a, b}, {b, a}};
    for (auto& o : order) {
        int so = 0, s2 = 0;
        KV_FACE* face = kv_cap_face2(o[0], o[1], t1, t2, &so, &s2);
        if (s2 != 0) {
            drop(&face);
            *st = s2;
            return nullptr;
        }
        if (face && so == 0) return face;
        drop(&face);
    }
    return nullptr;
}

}  // namespace

int kv_shell_cap_holes(KV_SHELL* shell, double t1, double t2, int* status)
{
    set(status, 0);
    KV_CRVS_LIST* list = kv_shell_naked_crvl(shell);
    if (!list) return 0;
    int count = 0;
    double n[3];
    KV_CURVE* a = list->crvs0 ? list->crvs0->crv : nullptr;
    KV_CURVE* b = a && list->crvs0->next ? list->crvs0->next->crv : nullptr;
    // Two loops side by side in one plane are capped each on its own.
    if (list->n == 2 && a && b && kv_crvs_coplanar(a, b, n) &&
        (!kv_crv_is_closed(a) || (kv_crv_is_closed(b) && kv_crvs_nested(a, b, n)))) {
        int st = 0;
        KV_FACE* face = cap_pair(a, b, t1, t2, &st);
        kv_crvl_free(&list);
        if (st != 0) {
            set(status, st);
            return -1;
        }
        if (face) {
            count = add_cap_face(shell, face, t1, status);
            if (count < 0) return -1;
        }
    } else {
        for (KV_CRVS* c = list->crvs0; c; c = c->next) {
            int so = 0, st = 0;
            KV_FACE* face = kv_cap_face(c->crv, &so, &st);
            if (st != 0) {
                kv_crvl_free(&list);
                set(status, st);
                return -1;
            }
            if (!face) continue;
            if (so != 0) {
                drop(&face);
                continue;
            }
            const int k = add_cap_face(shell, face, t1, status);
            if (k < 0) {
                kv_crvl_free(&list);
                return -1;
            }
            count += k;
        }
        kv_crvl_free(&list);
    }
    if (count > 0) {
        kv_shell_box(shell);
        kv_shell_set_outer(shell);
        decide_outer(shell);
    }
    return count;
}

int kv_shell_close(KV_OB* ob, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!ob) return -2;
    KV_SHELL* shell = nullptr;
    if (kv_convert_to_shell(ob, &shell) != 0 || !shell) {
        drop(&shell);
        return -3;
    }
    int st = 0;
    if (kv_shell_cap_holes(shell, kv_tol_coarse, kv_tol_coarse, &st) <= 0) {
        drop(&shell);
        return -4;
    }
    if (kv_check_mode() == 1 && kv_check(shell) != 0) {
        drop(&shell);
        return -99;
    }
    *out = shell;
    return 0;
}
