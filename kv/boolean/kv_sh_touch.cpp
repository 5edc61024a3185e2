// kv_sh_touch.cpp: contact of a shell inside another with its boundary
// (see kv_sh_touch.h).
#include "kv/boolean/kv_sh_touch.h"

#include <algorithm>
#include <vector>

#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr int kGrid = 16;  // grid steps across the inner face's domain
constexpr int kStarts = 3;

bool touch_in_face(KV_FACE* f, double u, double v)
{
    int flag = 0;
    return kv_face_pt_class(f, u, v, &flag) != 0;
}

// The distance from f's surface at (u, v) to g's surface, its foot's
// (s, t) in st and f's point in P; -1 when either cannot be had.
double touch_dist(KV_FACE* f, KV_FACE* g, double u, double v, double* st, double* P)
{
    double S[3];
    int err = 0;
    if (kv_eval2_0(u, v, (KV_OB*)f->srf, P) < 0 || kv_srf_closest_pt(g->srf, P, st, &err) != 1 || err ||
        kv_eval2_0(st[0], st[1], (KV_OB*)g->srf, S) < 0)
        return -1;
    return kv_v_dist(P, S, 3);
}

struct TouchStart {
    double d, u, v;
};

// A pattern search from a start: the four neighbours a step away along u
// and v, the nearest taken while it comes nearer, else the steps halved.
// True when the distance falls within tol with both points in their faces.
bool touch_descend(KV_FACE* f, KV_FACE* g, const double* dom, TouchStart s, double tol, double* P)
{
    double hu = (dom[2] - dom[0]) / kGrid, hv = (dom[3] - dom[1]) / kGrid;
    const double end_u = 1e-7 * (dom[2] - dom[0]), end_v = 1e-7 * (dom[3] - dom[1]);
    double st[2], X[3];
    if (touch_dist(f, g, s.u, s.v, st, X) < 0) return false;
    for (int it = 0; it < 400; ++it) {
        if (s.d <= tol) {
            if (!touch_in_face(f, s.u, s.v) || !touch_in_face(g, st[0], st[1])) return false;
            if (P) kv_v_copy(X, P, 3);
            return true;
        }
        if (hu < end_u && hv < end_v) return false;
        const double steps[4][2] = {{hu, 0}, {-hu, 0}, {0, hv}, {0, -hv}};
        TouchStart best = s;
        double best_st[2] = {st[0], st[1]}, best_X[3] = {X[0], X[1], X[2]};
        for (const auto& h : steps) {
            const double u = std::clamp(s.u + h[0], dom[0], dom[2]), v = std::clamp(s.v + h[1], dom[1], dom[3]);
            double nst[2], nX[3];
            const double d = touch_dist(f, g, u, v, nst, nX);
            if (d >= 0 && d < best.d) {
                best = {d, u, v};
                best_st[0] = nst[0], best_st[1] = nst[1];
                kv_v_copy(nX, best_X, 3);
            }
        }
        if (best.d < s.d) {
            s = best;
            st[0] = best_st[0], st[1] = best_st[1];
            kv_v_copy(best_X, X, 3);
        } else {
            hu *= 0.5, hv *= 0.5;
        }
    }
    return false;
}

bool touch_faces(KV_FACE* f, KV_FACE* g, double tol, double* P)
{
    double dom[4];
    if (kv_domain((KV_OB*)f->srf, dom) != 0 || !(dom[2] > dom[0]) || !(dom[3] > dom[1])) return false;
    std::vector<TouchStart> starts;
    for (int i = 0; i <= kGrid; ++i)
        for (int j = 0; j <= kGrid; ++j) {
            const double u = dom[0] + (dom[2] - dom[0]) * i / kGrid, v = dom[1] + (dom[3] - dom[1]) * j / kGrid;
            double st[2], X[3];
            if (!touch_in_face(f, u, v)) continue;
            const double d = touch_dist(f, g, u, v, st, X);
            if (d < 0 || !touch_in_face(g, st[0], st[1])) continue;
            if (d <= tol) {
                if (P) kv_v_copy(X, P, 3);
                return true;
            }
            starts.push_back({d, u, v});
        }
    const size_t n = std::min<size_t>(kStarts, starts.size());
    std::partial_sort(starts.begin(), starts.begin() + static_cast<long>(n), starts.end(),
                      [](const TouchStart& a, const TouchStart& b) { return a.d < b.d; });
    for (size_t k = 0; k < n; ++k)
        if (touch_descend(f, g, dom, starts[k], tol, P)) return true;
    return false;
}

}  // namespace

int kv_shell_touches(KV_SHELL* inner, KV_SHELL* outer, double tol, double* P)
{
    if (!inner || !outer || !inner->face0 || !outer->face0) return 0;
    for (KV_FACE* f = inner->face0; f; f = f->next == inner->face0 ? nullptr : f->next) {
        KV_BOX* fb = kv_obj_box((KV_OB*)f);
        if (!f->srf || !fb) continue;
        for (KV_FACE* g = outer->face0; g; g = g->next == outer->face0 ? nullptr : g->next) {
            KV_BOX* gb = kv_obj_box((KV_OB*)g);
            if (!g->srf || !gb || !kv_box_overlap(fb, gb, tol, 3)) continue;
            if (touch_faces(f, g, tol, P)) return 1;
        }
    }
    return 0;
}
