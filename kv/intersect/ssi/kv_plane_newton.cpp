// kv_plane_newton.cpp: the shared tangent-plane Newton iteration and its two
// entries.
#include "kv/intersect/ssi/kv_plane_newton.h"

#include <cmath>
#include <initializer_list>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr int kIters = 17;

// One surface's state within an iteration.
struct Side {
    KV_SURFACE* srf;
    double* uv;
    double* box[2];  // corners for kv_srf_uv_step, or null
    double lo[2], hi[2];
    double P[3], Su[3], Sv[3], N[3];
};

enum Step { kMoved = 0, kDegenerate = 1, kParallel = 2, kInPlane = 3, kNoStep = 4 };

// The loop runs several times for every point of a fitted intersection:
// its three-vector sums are written out here, each summed as the shared
// vector routines sum it (long double, rounded once) so every answer keeps
// its last bit.
inline double dot3_pn(const double* a, const double* b)
{
    long double s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<long double>(a[i]) * b[i];
    return static_cast<double>(s);
}

inline double dist2_pn(const double* a, const double* b)
{
    long double s = 0;
    for (int i = 0; i < 3; ++i) {
        const long double d = static_cast<long double>(a[i]) - b[i];
        s += d * d;
    }
    return static_cast<double>(s);
}

inline void cross_pn(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// a scaled to unit length in place; false (a zeroed) below eps.
inline bool unit_pn(double* a)
{
    const double l2 = dot3_pn(a, a);
    if (!(l2 >= kv_eps_sq)) {
        a[0] = a[1] = a[2] = 0.0;
        return false;
    }
    const double f = 1.0 / std::sqrt(l2);
    for (int i = 0; i < 3; ++i) a[i] *= f;
    return true;
}

// Evaluates s at its uv; false when the evaluation fails or Su x Sv is
// shorter than 10 machine epsilons.
bool eval_side(Side* s)
{
    if (kv_eval_srf_d1(s->uv[0], s->uv[1], s->srf, s->P, s->Su, s->Sv) < 0) return false;
    cross_pn(s->Su, s->Sv, s->N);
    const double len = std::sqrt(dot3_pn(s->N, s->N));
    if (!(len >= kv_eps10)) return false;
    const double f = 1.0 / len;
    for (int i = 0; i < 3; ++i) s->N[i] *= f;
    return true;
}

// The point R on the line of both tangent planes and in the plane (M, n),
// with the unit direction D of that line.  kParallel when the normals'
// cross product is below sqrt(eps); kInPlane when |D . n| is.
int plane_point(const Side& a, const Side& b, const double* M, const double* n, double* R, double* D)
{
    double W[3], X[3], T[3];
    cross_pn(b.N, a.N, D);
    const double dl = std::sqrt(dot3_pn(D, D));
    if (!(dl > kv_sqrt_eps)) return kParallel;
    const double f = 1.0 / dl;
    for (int i = 0; i < 3; ++i) D[i] *= f;
    cross_pn(D, a.N, W);
    if (!unit_pn(W)) return kDegenerate;
    const double G = dot3_pn(W, b.N);
    if (!(std::fabs(G) >= kv_sqrt_eps)) return kParallel;
    for (int i = 0; i < 3; ++i) T[i] = b.P[i] - a.P[i];
    const double g = dot3_pn(T, b.N) / G;
    for (int i = 0; i < 3; ++i) X[i] = a.P[i] + g * W[i];
    const double I = dot3_pn(D, n);
    if (!(std::fabs(I) > kv_sqrt_eps)) return kInPlane;
    for (int i = 0; i < 3; ++i) T[i] = M[i] - X[i];
    const double h = dot3_pn(T, n) / I;
    for (int i = 0; i < 3; ++i) R[i] = X[i] + h * D[i];
    return kMoved;
}

// Moves s's uv by the least-squares tangent-plane coordinates of R - P.
bool step_side(Side* s, const double* R)
{
    double ab[2];
    if (!kv_plane_coords(R, s->P, s->Su, s->Sv, ab)) return false;
    kv_srf_uv_step(s->uv, ab, s->box[0] ? s->box : nullptr, s->srf);
    return true;
}

void set_box(Side* s, const double* box)
{
    s->box[0] = s->box[1] = nullptr;
    if (!box) return;
    s->lo[0] = box[0];
    s->lo[1] = box[1];
    s->hi[0] = box[2];
    s->hi[1] = box[3];
    s->box[0] = s->lo;
    s->box[1] = s->hi;
}

// The shared loop.  Returns the converged iteration, 0 when none did, or a
// negative Step code.  eval_fail is what an evaluation failure answers.
int iterate(Side* a, Side* b, const double* M, const double* n, double tol2, double* R, double* D,
            int eval_fail)
{
    for (int it = 1; it <= kIters; ++it) {
        if (!eval_side(a) || !eval_side(b)) return eval_fail;
        const int r = plane_point(*a, *b, M, n, R, D);
        if (r != kMoved) return -r;
        if (dist2_pn(R, a->P) <= tol2 && dist2_pn(R, b->P) <= tol2) return it;
        if (it == kIters) break;
        if (!step_side(a, R) || !step_side(b, R)) return -kNoStep;
    }
    return 0;
}

}  // namespace

int kv_srf_srf_newton_pt(KV_SRF_EVAL* A, KV_SRF_EVAL* B, const double* P, const double* Q, double* R,
                         double tol)
{
    if (!A || !B || !A->srf || !B->srf || !A->uv || !B->uv || !P || !Q || !R) return 0;
    Side a{}, b{};
    a.srf = A->srf;
    a.uv = A->uv;
    b.srf = B->srf;
    b.uv = B->uv;
    set_box(&a, A->uvbox);
    set_box(&b, B->uvbox);
    double D[3] = {0.0, 0.0, 0.0};
    int r = iterate(&a, &b, P, Q, tol * tol, R, D, 0);
    switch (r) {
    case -kDegenerate: r = 0; break;
    case -kParallel: r = -1; break;
    case -kInPlane: r = -2; break;
    case -kNoStep: r = -3; break;
    default: break;
    }
    const Side* s[2] = {&a, &b};
    KV_SRF_EVAL* e[2] = {A, B};
    for (int i = 0; i < 2; ++i) {
        if (e[i]->pt) kv_v_copy(s[i]->P, e[i]->pt, 3);
        if (e[i]->su) kv_v_copy(s[i]->Su, e[i]->su, 3);
        if (e[i]->sv) kv_v_copy(s[i]->Sv, e[i]->sv, 3);
        if (e[i]->nrm) kv_v_copy(s[i]->N, e[i]->nrm, 3);
    }
    return r;
}

int kv_ssx_plane_newton(KV_SURFACE* srfA, KV_SURFACE* srfB, const double* domA, const double* domB,
                        double* uvA, double* uvB, double* SA, double* SB, const double* M,
                        const double* n, double* X, double* D, double tol2)
{
    return kv_ssx_plane_newton_d1(srfA, srfB, domA, domB, uvA, uvB, SA, SB, M, n, X, D, tol2,
                                  nullptr);
}

int kv_ssx_plane_newton_d1(KV_SURFACE* srfA, KV_SURFACE* srfB, const double* domA,
                           const double* domB, double* uvA, double* uvB, double* SA, double* SB,
                           const double* M, const double* n, double* X, double* D, double tol2,
                           double* partials)
{
    if (!srfA || !srfB || !domA || !domB || !uvA || !uvB || !M || !n) return -1;
    Side a{}, b{};
    a.srf = srfA;
    a.uv = uvA;
    b.srf = srfB;
    b.uv = uvB;
    set_box(&a, domA);
    set_box(&b, domB);
    for (Side* s : {&a, &b}) {
        s->uv[0] = std::fmin(std::fmax(s->uv[0], s->lo[0]), s->hi[0]);
        s->uv[1] = std::fmin(std::fmax(s->uv[1], s->lo[1]), s->hi[1]);
    }
    double R[3] = {0.0, 0.0, 0.0}, Dir[3] = {0.0, 0.0, 0.0};
    int r = iterate(&a, &b, M, n, tol2, R, Dir, -1);
    switch (r) {
    case -kDegenerate:
    case -kParallel: r = -1; break;
    case -kInPlane: r = -2; break;
    case -kNoStep: r = -3; break;
    default: break;
    }
    if (SA) kv_v_copy(a.P, SA, 3);
    if (SB) kv_v_copy(b.P, SB, 3);
    if (X) kv_v_copy(R, X, 3);
    if (D) kv_v_copy(Dir, D, 3);
    if (partials) {
        kv_v_copy(a.Su, partials, 3);
        kv_v_copy(a.Sv, partials + 3, 3);
        kv_v_copy(b.Su, partials + 6, 3);
        kv_v_copy(b.Sv, partials + 9, 3);
    }
    return r;
}
