// Linking chain ends to face boundaries and chaining a face's pieces.
// Truth: faces on (u, v, 0) with polygon boundaries; the edge each end must
// take is the one whose parameter-space end (or start) is the end's point,
// the order of several ends at one point is their angle sorted here, and a
// loop closed through the linked edges must enclose the area of its polygon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_face_tedls_chain.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_link.h"
#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "tedl_link_fixtures.h"

namespace tedl_link_test {

namespace {

namespace fx = tedl_link_fixtures;

std::vector<double> crv_end(KV_CURVE* c, int end)
{
    double d[2], P[2] = {0, 0};
    kv_domain(c, d);
    kv_eval1_0(end ? d[1] : d[0], c, P);
    return {P[0], P[1]};
}

bool same_pt(const std::vector<double>& a, const std::vector<double>& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1]) < 1e-12;
}

// Every ote0 must end where its entry starts, every ote1 start where its
// entry ends (parameter-space points): the count of those that do not.
int misplaced_otes(KV_FACE_TEDLS* rec)
{
    int bad = 0;
    for (KV_TEDL_CHAIN* c = rec->chains; c; c = c->next)
        for (KV_TEDL* d = c->first; d; d = d == c->last ? nullptr : d->next) {
            if (d->ote0 && !same_pt(crv_end(d->ote0->pedge, 1), crv_end(d->te->pedge, 0))) ++bad;
            if (d->ote1 && !same_pt(crv_end(d->ote1->pedge, 0), crv_end(d->te->pedge, 1))) ++bad;
        }
    return bad;
}

// Errors as (code, sub-code), the default's status word kept.
std::vector<std::pair<int, int>> g_errs;
int record_hook(int code, int detail, int, int, int* status)
{
    g_errs.emplace_back(code, detail);
    if (status) *status = code ? code : 1;
    return code;
}

struct HookScope {
    KV_ERROR_HOOK saved = kv_error_hook;
    HookScope()
    {
        g_errs.clear();
        kv_error_hook = record_hook;
    }
    ~HookScope() { kv_error_hook = saved; }
};

bool has_err(int code, int sub)
{
    return std::find(g_errs.begin(), g_errs.end(), std::make_pair(code, sub)) != g_errs.end();
}

// The signed area of the loop that leaves the boundary at `from` into the
// chain starting with d and comes back along the boundary (next links of
// trimmed edges all the way).
double loop_area(KV_TEDGE* from)
{
    double a = 0;
    KV_TEDGE* te = from;
    for (int i = 0; i < 100; ++i) {
        const auto p = crv_end(te->pedge, 0), q = crv_end(te->pedge, 1);
        a += p[0] * q[1] - q[0] * p[1];
        te = te->next;
        if (te == from) return a / 2;
    }
    return 1e9;
}

}  // namespace

// One chain across the square: each end takes the edges around its point,
// whichever of them the intersection named, on faces of both orientations;
// spliced in, the chain and the boundary close the left half (area 0.5).
TEST(TedlLink, SingleEndsTakeTheEdgesAroundTheirPoints)
{
    struct Row {
        int flip;
        int ote0, t0;  // edge named at the start, its parameter there
        int ote1, t1;
    };
    const Row rows[] = {{0, 0, 1, 4, 1}, {0, 1, 0, 5, 0}, {0, 0, 1, 5, 0}, {1, 0, 1, 4, 1},
                        {1, 1, 0, 5, 0}, {1, 1, 0, 4, 1}};
    for (const Row& r : rows) {
        KV_FACE* f = fx::poly_face(fx::halved_square(), r.flip);
        const double a[2] = {0.5, 0}, b[2] = {0.5, 1};
        KV_TEDL* d = fx::piece(a, b, 1, 2);
        d->ote0 = fx::edge_at(f, r.ote0);
        d->t0 = r.t0;
        d->ote1 = fx::edge_at(f, r.ote1);
        d->t1 = r.t1;
        KV_FACE_TEDLS* rec = fx::record_of(f, {fx::chain_of({d})});
        int unmatched = 0, status = 0;
        EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
        EXPECT_EQ(d->ote0, fx::edge_at(f, 0)) << r.flip << " " << r.ote0;
        EXPECT_EQ(d->ote1, fx::edge_at(f, 5)) << r.flip << " " << r.ote1;
        EXPECT_EQ(misplaced_otes(rec), 0);
        EXPECT_EQ(unmatched, 0);
        // Splice as the face split will: ote0 -> chain -> ote1.
        KV_TEDGE* after0 = d->ote0->next;
        KV_TEDGE* before1 = d->ote1->prev;
        d->ote0->next = d->te;
        d->te->prev = d->ote0;
        d->te->next = d->ote1;
        d->ote1->prev = d->te;
        EXPECT_NEAR(loop_area(d->ote0), 0.5, 1e-12);
        d->ote0->next = after0;
        d->ote1->prev = before1;
        d->te->next = d->te->prev = nullptr;
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
}

// Several chains at one point of the bottom side: the ends are taken
// clockwise from the arriving edge (angle 180 degrees down to 0); the first
// start end takes the arriving edge, the last end end the leaving one, the
// ends between join as (end, start) pairs.  Every input order of the chains
// gives the same links.
TEST(TedlLink, EndsAtABoundaryPointPairInAngularOrder)
{
    struct Spoke {
        double deg;
        int end;
    };
    const std::vector<std::vector<Spoke>> cases = {
        {{150, 0}, {30, 1}},
        {{150, 0}, {110, 1}, {70, 0}, {30, 1}},
        {{120, 1}, {60, 0}},
        {{160, 0}, {120, 1}, {60, 0}},
        {{100, 1}, {80, 0}, {40, 1}},
        {{170, 0}, {135, 1}, {100, 0}, {80, 1}, {45, 0}, {10, 1}},
        {{30, 1}, {60, 0}, {90, 1}, {175, 0}},
    };
    const double V[2] = {0.5, 0};
    for (size_t ci = 0; ci < cases.size(); ++ci) {
        const auto& spokes = cases[ci];
        const int n = static_cast<int>(spokes.size());
        // Clockwise from the arriving edge's direction (180 degrees).
        std::vector<int> cw(n);
        for (int i = 0; i < n; ++i) cw[i] = i;
        std::sort(cw.begin(), cw.end(), [&](int x, int y) { return spokes[x].deg > spokes[y].deg; });
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        std::vector<std::vector<int>> perms;
        do {
            perms.push_back(order);
        } while (std::next_permutation(order.begin(), order.end()) && perms.size() < 120);
        for (const auto& perm : perms) {
            KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
            KV_TEDGE* arr = fx::edge_at(f, 0);
            KV_TEDGE* lev = fx::edge_at(f, 1);
            std::vector<KV_TEDL*> p(n);
            std::vector<KV_TEDL_CHAIN*> cs;
            for (int i = 0; i < n; ++i) {
                p[i] = fx::spoke(V, spokes[i].deg, spokes[i].end, 1, 100 + i);
                // The intersection named one of the two edges through V.
                if (spokes[i].end) {
                    p[i]->ote1 = i % 2 ? arr : lev;
                    p[i]->t1 = i % 2 ? 1 : 0;
                } else {
                    p[i]->ote0 = i % 2 ? lev : arr;
                    p[i]->t0 = i % 2 ? 0 : 1;
                }
            }
            for (int i : perm) cs.push_back(fx::chain_of({p[i]}));
            KV_FACE_TEDLS* rec = fx::record_of(f, cs);
            int unmatched = 1, status = 0;
            EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0) << ci;
            EXPECT_EQ(unmatched, n) << "every far end is off the boundary";
            int lo = 0, hi = n;
            if (spokes[cw[0]].end == 0) {
                EXPECT_EQ(p[cw[0]]->ote0, arr) << ci;
                lo = 1;
            }
            if (spokes[cw[n - 1]].end == 1) {
                EXPECT_EQ(p[cw[n - 1]]->ote1, lev) << ci;
                --hi;
            }
            for (int i = lo; i + 1 < hi; i += 2) {
                KV_TEDL* e = p[cw[i]];
                KV_TEDL* s = p[cw[i + 1]];
                EXPECT_EQ(e->next, s) << ci << " pair " << i;
                EXPECT_EQ(s->prev, e);
                EXPECT_EQ(e->te->next, s->te);
                EXPECT_EQ(s->te->prev, e->te);
                EXPECT_EQ(e->ote1, nullptr);
                EXPECT_EQ(s->ote0, nullptr);
            }
            EXPECT_EQ(fx::chain_count(rec), n - (hi - lo) / 2) << ci;
            EXPECT_EQ(misplaced_otes(rec), 0) << ci;
            kv_free_face_tedls(&rec, 1);
            KV_OB* o = f;
            kv_delete(&o);
        }
    }
}

// Ends at a point inside the face: every end end goes on into the start end
// next to it clockwise; two ends simply join; a chain round a closed curve
// joins itself and nothing is freed.
TEST(TedlLink, EndsInsideTheFaceJoinClockwise)
{
    struct Spoke {
        double deg;
        int end;
    };
    const std::vector<std::vector<Spoke>> cases = {
        {{0, 0}, {90, 1}, {180, 0}, {270, 1}},
        {{45, 1}, {135, 0}, {225, 1}, {315, 0}},
        {{30, 1}, {100, 0}, {200, 1}, {300, 0}},
        {{10, 1}, {200, 0}},
        {{10, 1}, {50, 0}, {60, 1}, {70, 0}, {250, 1}, {260, 0}},
    };
    const double V[2] = {0.5, 0.5};
    for (size_t ci = 0; ci < cases.size(); ++ci) {
        const auto& spokes = cases[ci];
        const int n = static_cast<int>(spokes.size());
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        int perms = 0;
        do {
            KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
            std::vector<KV_TEDL*> p(n);
            std::vector<KV_TEDL_CHAIN*> cs;
            for (int i = 0; i < n; ++i) p[i] = fx::spoke(V, spokes[i].deg, spokes[i].end, 1, 100 + i);
            for (int i : order) cs.push_back(fx::chain_of({p[i]}));
            KV_FACE_TEDLS* rec = fx::record_of(f, cs);
            int unmatched = 1, status = 0;
            EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0) << ci;
            EXPECT_EQ(unmatched, n);
            for (int i = 0; i < n; ++i) {
                if (spokes[i].end != 1) continue;
                int best = -1;
                double gap = 1e9;
                for (int j = 0; j < n; ++j) {
                    if (spokes[j].end != 0) continue;
                    const double g = std::fmod(spokes[i].deg - spokes[j].deg + 720, 360);
                    if (g > 0 && g < gap) {
                        gap = g;
                        best = j;
                    }
                }
                EXPECT_EQ(p[i]->next, p[best]) << ci << " end at " << spokes[i].deg;
                EXPECT_EQ(p[i]->te->next, p[best]->te);
            }
            EXPECT_EQ(fx::chain_count(rec), n / 2);
            kv_free_face_tedls(&rec, 1);
            KV_OB* o = f;
            kv_delete(&o);
        } while (std::next_permutation(order.begin(), order.end()) && ++perms < 60);
    }

    // A closed curve in two pieces held by one chain: joined to itself.
    KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
    const double a[2] = {0.3, 0.3}, b[2] = {0.7, 0.5};
    KV_TEDL* p1 = fx::piece(a, b, 1, 2);
    KV_TEDL* p2 = fx::piece(b, a, 2, 1);
    KV_TEDL_CHAIN* c = fx::chain_of({p1, p2});
    KV_FACE_TEDLS* rec = fx::record_of(f, {c});
    int unmatched = 0, status = 0;
    EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
    EXPECT_EQ(rec->chains, c);
    EXPECT_EQ(c->first, p1);
    EXPECT_EQ(c->last, p2);
    EXPECT_EQ(p2->next, p1);
    EXPECT_EQ(p1->prev, p2);
    EXPECT_EQ(p2->te->next, p1->te);
    EXPECT_EQ(p1->te->prev, p2->te);
    EXPECT_EQ(unmatched, 0);
    kv_free_face_tedls(&rec, 1);
    KV_OB* o = f;
    kv_delete(&o);
}

// A face closed in u: the ends at one point of the seam pair per side; the
// u = 0 side's end never joins the u = 1 side's.  The query names the seam.
TEST(TedlLink, SeamSidesNeverPairAcross)
{
    const std::vector<double> poly = {0, 0, 1, 0, 1, 0.5, 1, 1, 0, 1, 0, 0.5};
    for (int formu : {0, 1})
        for (int order = 0; order < 2; ++order) {
            KV_FACE* f = fx::poly_face(poly, 0);
            // The seam pairing reads only the form and the domain.
            f->srf->formu = formu;
            const double a0[2] = {0.6, 0.5}, a1[2] = {1, 0.5}, b0[2] = {0, 0.5}, b1[2] = {0.4, 0.5};
            KV_TEDL* A = fx::piece(a0, a1, 10, 1);
            A->ote1 = fx::edge_at(f, 1);
            A->t1 = 1;
            KV_TEDL* B = fx::piece(b0, b1, 1, 11);
            B->ote0 = fx::edge_at(f, 4);
            B->t0 = 1;
            KV_TEDL_CHAIN* ca = fx::chain_of({A});
            KV_TEDL_CHAIN* cb = fx::chain_of({B});
            KV_FACE_TEDLS* rec = fx::record_of(f, order ? std::vector<KV_TEDL_CHAIN*>{ca, cb}
                                                        : std::vector<KV_TEDL_CHAIN*>{cb, ca});
            int n = 0, sing = 0, seam = 0, st = 0;
            KV_TEDGE* arr = nullptr;
            KV_TEDGE* lev = nullptr;
            ASSERT_EQ(kv_vtx_query(rec->chains, 1, f, &n, &arr, &lev, &sing, &seam, &st), 0);
            EXPECT_EQ(n, 2);
            EXPECT_EQ(sing, 0);
            EXPECT_EQ(seam, formu);
            EXPECT_EQ(arr, fx::edge_at(f, 4));
            EXPECT_EQ(lev, fx::edge_at(f, 5));
            if (!formu) {
                kv_free_face_tedls(&rec, 1);
                KV_OB* o = f;
                kv_delete(&o);
                continue;
            }
            int unmatched = 1, status = 0;
            EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
            EXPECT_EQ(B->ote0, fx::edge_at(f, 4));
            EXPECT_EQ(A->ote1, fx::edge_at(f, 2));
            EXPECT_EQ(A->next, nullptr);
            EXPECT_EQ(B->prev, nullptr);
            EXPECT_EQ(fx::chain_count(rec), 2);
            EXPECT_EQ(misplaced_otes(rec), 0);
            EXPECT_EQ(unmatched, 2);
            kv_free_face_tedls(&rec, 1);
            KV_OB* o = f;
            kv_delete(&o);
        }
}

// Closed both ways: the four corners are one point but four sides; ends at
// opposite corners each take their own corner's edges.
TEST(TedlLink, SeamCornersNeverPairAcross)
{
    KV_FACE* f = fx::poly_face({0, 0, 1, 0, 1, 1, 0, 1}, 0);
    f->srf->formu = f->srf->formv = 1;
    const double a0[2] = {0.7, 0.7}, a1[2] = {1, 1}, b0[2] = {0, 0}, b1[2] = {0.3, 0.3};
    KV_TEDL* A = fx::piece(a0, a1, 10, 1);
    A->ote1 = fx::edge_at(f, 1);
    A->t1 = 1;
    KV_TEDL* B = fx::piece(b0, b1, 1, 11);
    B->ote0 = fx::edge_at(f, 3);
    B->t0 = 1;
    KV_FACE_TEDLS* rec = fx::record_of(f, {fx::chain_of({B}), fx::chain_of({A})});
    int n = 0, sing = 0, seam = 0, st = 0;
    KV_TEDGE* arr = nullptr;
    KV_TEDGE* lev = nullptr;
    ASSERT_EQ(kv_vtx_query(rec->chains, 1, f, &n, &arr, &lev, &sing, &seam, &st), 0);
    EXPECT_EQ(seam, 3);
    int unmatched = 1, status = 0;
    EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
    EXPECT_EQ(B->ote0, fx::edge_at(f, 3));
    EXPECT_EQ(A->ote1, fx::edge_at(f, 2));
    EXPECT_EQ(A->next, nullptr);
    EXPECT_EQ(fx::chain_count(rec), 2);
    EXPECT_EQ(misplaced_otes(rec), 0);
    kv_free_face_tedls(&rec, 1);
    KV_OB* o = f;
    kv_delete(&o);
}

namespace {

// The square with its bottom side along a pole (no 3-D curves), split at
// the given u values.
KV_FACE* pole_face(const std::vector<double>& us)
{
    std::vector<double> poly = {0, 0};
    for (double u : us) {
        poly.push_back(u);
        poly.push_back(0);
    }
    for (double x : {1.0, 0.0, 1.0, 1.0, 0.0, 1.0}) poly.push_back(x);
    KV_FACE* f = fx::poly_face(poly, 0);
    for (size_t i = 0; i <= us.size(); ++i) {
        KV_TEDGE* te = fx::edge_at(f, static_cast<int>(i));
        kv_delete(&te->edge);
    }
    return f;
}

}  // namespace

// Ends on an edge without a 3-D curve: one end at a point of it takes the
// edges around that point; two at one point pair like a plain vertex.
TEST(TedlLink, PoleEndsPairByTheirPlaceOnThePole)
{
    {
        KV_FACE* f = pole_face({0.3, 0.7});
        const double c0[2] = {0.3, 0.5}, c1[2] = {0.3, 0}, d0[2] = {0.7, 0}, d1[2] = {0.7, 0.5};
        KV_TEDL* C = fx::piece(c0, c1, 10, 1);
        C->ote1 = fx::edge_at(f, 0);
        C->t1 = 1;
        KV_TEDL* D = fx::piece(d0, d1, 1, 11);
        D->ote0 = fx::edge_at(f, 1);
        D->t0 = 1;
        KV_FACE_TEDLS* rec = fx::record_of(f, {fx::chain_of({C}), fx::chain_of({D})});
        int n = 0, sing = 0, seam = 0, st = 0;
        KV_TEDGE* arr = nullptr;
        KV_TEDGE* lev = nullptr;
        ASSERT_EQ(kv_vtx_query(rec->chains, 1, f, &n, &arr, &lev, &sing, &seam, &st), 0);
        EXPECT_EQ(sing, 1);
        int unmatched = 1, status = 0;
        EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
        EXPECT_EQ(C->ote1, fx::edge_at(f, 1));
        EXPECT_EQ(D->ote0, fx::edge_at(f, 1));
        EXPECT_EQ(C->next, nullptr);
        EXPECT_EQ(misplaced_otes(rec), 0);
        EXPECT_EQ(unmatched, 2);
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
    // Two ends at u = 0.5: start end left of the end end -> both tied to
    // the pole; the other way round -> joined (the curve touches the pole).
    for (int joined = 0; joined < 2; ++joined) {
        KV_FACE* f = pole_face({0.5});
        const double V[2] = {0.5, 0};
        KV_TEDL* L = fx::spoke(V, 112, joined ? 1 : 0, 1, 10);
        KV_TEDL* R = fx::spoke(V, 68, joined ? 0 : 1, 1, 11);
        for (KV_TEDL* d : {L, R}) {
            if (d->V_id0 == 1) {
                d->ote0 = fx::edge_at(f, 0);
                d->t0 = 1;
            } else {
                d->ote1 = fx::edge_at(f, 0);
                d->t1 = 1;
            }
        }
        KV_FACE_TEDLS* rec = fx::record_of(f, {fx::chain_of({R}), fx::chain_of({L})});
        int unmatched = 1, status = 0;
        EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
        if (joined) {
            EXPECT_EQ(L->next, R);
            EXPECT_EQ(L->ote1, nullptr);
            EXPECT_EQ(R->ote0, nullptr);
            EXPECT_EQ(fx::chain_count(rec), 1);
        } else {
            EXPECT_EQ(L->ote0, fx::edge_at(f, 0));
            EXPECT_EQ(R->ote1, fx::edge_at(f, 1));
            EXPECT_EQ(fx::chain_count(rec), 2);
        }
        EXPECT_EQ(misplaced_otes(rec), 0);
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
}

// Failures: each reports its code and sub-code up the chain of callers and
// sets the status word; counting mode counts instead of failing.
TEST(TedlLink, FailuresReportTheirCodes)
{
    const double V[2] = {0.5, 0}, W[2] = {0.5, 0.5};
    // Ends at the boundary that do not alternate.
    {
        HookScope hook;
        KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
        std::vector<KV_TEDL_CHAIN*> cs;
        std::vector<KV_TEDL*> p;
        const double degs[4] = {150, 110, 70, 30};
        for (int i = 0; i < 4; ++i) {
            KV_TEDL* d = fx::spoke(V, degs[i], i < 2 ? 0 : 1, 1, 100 + i);
            if (i < 2) {
                d->ote0 = fx::edge_at(f, 0);
                d->t0 = 1;
            }
            p.push_back(d);
            cs.push_back(fx::chain_of({d}));
        }
        KV_FACE_TEDLS* rec = fx::record_of(f, cs);
        int unmatched = 1, status = 0;
        EXPECT_NE(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
        EXPECT_TRUE(has_err(7738, 1));
        EXPECT_TRUE(has_err(7734, 3));
        EXPECT_TRUE(has_err(7732, 6));
        EXPECT_EQ(status, 7732);
        for (KV_TEDL* d : p) EXPECT_EQ(d->next, nullptr) << "nothing joined on a refused order";
        EXPECT_EQ(fx::chain_count(rec), 4);
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
    // Two start ends inside the face: no partner.
    {
        HookScope hook;
        KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
        KV_FACE_TEDLS* rec = fx::record_of(f, {fx::chain_of({fx::spoke(W, 0, 0, 1, 10)}),
                                               fx::chain_of({fx::spoke(W, 90, 0, 1, 11)})});
        int unmatched = 1, status = 0;
        EXPECT_NE(kv_tedl_link_ends(&rec, &unmatched, &status), 0);
        EXPECT_TRUE(has_err(7734, 4));
        EXPECT_TRUE(has_err(7732, 6));
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
    // A single end off the boundary: an error, or counted in counting mode.
    for (int counting = 0; counting < 2; ++counting) {
        HookScope hook;
        KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
        KV_TEDL* d = fx::spoke(W, 30, 0, 1, 2);
        KV_FACE_TEDLS* rec = fx::record_of(f, {fx::chain_of({d})});
        int unmatched = counting, status = 0;
        kv_tedl_link_ends(&rec, &unmatched, &status);
        if (counting) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(unmatched, 2);
            EXPECT_TRUE(g_errs.empty());
        } else {
            EXPECT_EQ(status, 7732);
            EXPECT_TRUE(has_err(7732, 4));
            EXPECT_EQ(unmatched, 0);
        }
        EXPECT_EQ(d->ote0, nullptr);
        EXPECT_EQ(d->ote1, nullptr);
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
    // A chain record without its first entry; the query on a null chain.
    {
        HookScope hook;
        KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
        KV_TEDL* d = fx::spoke(W, 30, 0, 1, 2);
        KV_TEDL_CHAIN* c = fx::chain_of({d});
        KV_FACE_TEDLS* rec = fx::record_of(f, {c});
        c->first = nullptr;
        int unmatched = 1, status = 0;
        kv_tedl_link_ends(&rec, &unmatched, &status);
        EXPECT_TRUE(has_err(7732, 1));
        c->first = d;
        int n = 0, s1 = 0, s2 = 0, st = 0;
        KV_TEDGE* a = nullptr;
        KV_TEDGE* l = nullptr;
        EXPECT_NE(kv_vtx_query(nullptr, 1, f, &n, &a, &l, &s1, &s2, &st), 0);
        EXPECT_TRUE(has_err(7745, 1));
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
    // A status set on entry: nothing is touched.
    {
        KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
        const double a[2] = {0.5, 0}, b[2] = {0.5, 1};
        KV_TEDL* d = fx::piece(a, b, 1, 2);
        d->ote0 = fx::edge_at(f, 1);
        KV_FACE_TEDLS* rec = fx::record_of(f, {fx::chain_of({d})});
        int unmatched = 0, status = 5;
        EXPECT_EQ(kv_tedl_link_ends(&rec, &unmatched, &status), 5);
        EXPECT_EQ(d->ote0, fx::edge_at(f, 1));
        kv_free_face_tedls(&rec, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
}

namespace {

struct Entry {
    int v0, v1;
    int ote0 = 0, ote1 = 0;  // 1: the end lies on a boundary edge
};

// The chains of a record as vertex sequences; each run checked for its
// links (entries and trimmed edges, open at both ends) on the way.
std::multiset<std::vector<int>> chains_of(KV_FACE_TEDLS* rec, int* entries, int* bad)
{
    std::multiset<std::vector<int>> out;
    *entries = 0;
    for (KV_TEDL_CHAIN* c = rec->chains; c; c = c->next) {
        if (c->next && c->next->prev != c) ++*bad;
        if (c->first->prev || c->last->next) ++*bad;
        std::vector<int> ids = {c->first->V_id0};
        for (KV_TEDL* d = c->first; d; d = d == c->last ? nullptr : d->next) {
            ++*entries;
            ids.push_back(d->V_id1);
            if (d != c->last && (d->next->prev != d || d->te->next != d->next->te ||
                                 d->next->te->prev != d->te || d->V_id1 != d->next->V_id0))
                ++*bad;
        }
        out.insert(ids);
    }
    return out;
}

}  // namespace

// Chaining a face's pieces: runs grow end to start; a vertex of three or
// more ends, a boundary end and a closed piece stop a run; whatever order
// the face pairs delivered the pieces in, the chains are the same.
TEST(FaceTedlsChain, PiecesChainEndToStart)
{
    struct Case {
        const char* what;
        std::vector<Entry> in;
        std::vector<std::vector<int>> want;
    };
    const Case cases[] = {
        {"two pieces", {{1, 2}, {2, 3}}, {{1, 2, 3}}},
        {"bridge", {{1, 2}, {3, 4}, {2, 3}}, {{1, 2, 3, 4}}},
        {"three at one vertex", {{1, 5}, {5, 2}, {5, 3}}, {{1, 5}, {5, 2}, {5, 3}}},
        {"three at one vertex, two arriving", {{1, 5}, {2, 5}, {5, 3}}, {{1, 5}, {2, 5}, {5, 3}}},
        {"four at one vertex", {{1, 5}, {5, 2}, {3, 5}, {5, 4}},
         {{1, 5}, {5, 2}, {3, 5}, {5, 4}}},
        {"a closed piece", {{4, 4}}, {{4, 4}}},
        {"a closed piece beside a run", {{4, 4}, {1, 2}, {2, 3}}, {{4, 4}, {1, 2, 3}}},
        {"start on the boundary", {{1, 2}, {2, 3, 1, 0}}, {{1, 2}, {2, 3}}},
        {"end on the boundary", {{1, 2, 0, 1}, {2, 3}}, {{1, 2}, {2, 3}}},
        {"four in a line", {{3, 4}, {1, 2}, {4, 5}, {2, 3}}, {{1, 2, 3, 4, 5}}},
    };
    for (const Case& cs : cases) {
        std::vector<int> order(cs.in.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        do {
            KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
            KV_FACE_TEDLS* ring = nullptr;
            // One face pair per piece, delivered in this order.
            for (int i : order) {
                const Entry& e = cs.in[i];
                const double a[2] = {0.1 * e.v0, 0.5}, b[2] = {0.1 * e.v1, 0.6};
                KV_TEDL* d = kv_bld_tedl(nullptr, nullptr, e.v0, e.v1,
                                         kvtest::line_edge(a, b, nullptr), 0, 0, 1, -1);
                if (e.ote0) d->ote0 = fx::edge_at(f, 0);
                if (e.ote1) d->ote1 = fx::edge_at(f, 0);
                KV_FACE_TEDLS* rec = kv_face_tedls_get(&ring, f);
                ASSERT_NE(rec, nullptr);
                ASSERT_EQ(kv_face_tedls_collect(rec, d), 0);
                EXPECT_EQ(rec->chains->first, d) << "pending in reverse arrival";
            }
            ASSERT_EQ(kv_face_tedls_chain_all(ring), 0);
            int entries = 0, bad = 0;
            const auto got = chains_of(ring, &entries, &bad);
            const std::multiset<std::vector<int>> want(cs.want.begin(), cs.want.end());
            EXPECT_EQ(got, want) << cs.what;
            EXPECT_EQ(entries, static_cast<int>(cs.in.size())) << cs.what;
            EXPECT_EQ(bad, 0) << cs.what;
            kv_free_face_tedls(&ring, 1);
            KV_OB* o = f;
            kv_delete(&o);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A closed curve delivered as two pieces is one open chain of both, the
// pieces running end to start; a ring of several pieces in one delivery
// keeps ring order in its chain.
TEST(FaceTedlsChain, ClosedLoopInTwoPiecesIsOneOpenChain)
{
    for (int first = 0; first < 2; ++first) {
        KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
        KV_FACE_TEDLS* ring = nullptr;
        const double a[2] = {0.2, 0.2}, b[2] = {0.8, 0.8};
        KV_TEDL* p = kv_bld_tedl(nullptr, nullptr, 1, 2, kvtest::line_edge(a, b, nullptr), 0, 0, 1, -1);
        KV_TEDL* q = kv_bld_tedl(nullptr, nullptr, 2, 1, kvtest::line_edge(b, a, nullptr), 0, 0, 1, -1);
        KV_FACE_TEDLS* rec = kv_face_tedls_get(&ring, f);
        kv_face_tedls_collect(rec, first ? q : p);
        kv_face_tedls_collect(rec, first ? p : q);
        ASSERT_EQ(kv_face_tedls_chain_all(rec), 0);
        ASSERT_EQ(fx::chain_count(rec), 1);
        KV_TEDL_CHAIN* c = rec->chains;
        EXPECT_EQ(c->first->next, c->last);
        EXPECT_EQ(c->first->prev, nullptr);
        EXPECT_EQ(c->last->next, nullptr);
        EXPECT_EQ(c->first->te->prev, nullptr);
        EXPECT_EQ(c->last->te->next, nullptr);
        EXPECT_EQ(c->first->V_id0, c->last->V_id1);
        kv_free_face_tedls(&ring, 1);
        KV_OB* o = f;
        kv_delete(&o);
    }
    // Three pieces of one ring delivered together.
    KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
    const double a[2] = {0.2, 0.2}, b[2] = {0.8, 0.2}, c2[2] = {0.5, 0.8};
    KV_TEDL* r = kv_bld_tedl(nullptr, nullptr, 1, 2, kvtest::line_edge(a, b, nullptr), 0, 0, 1, -1);
    kv_bld_tedl(r, r->prev, 2, 3, kvtest::line_edge(b, c2, nullptr), 0, 0, 1, -1);
    kv_bld_tedl(r, r->prev, 3, 4, kvtest::line_edge(c2, a, nullptr), 0, 0, 1, -1);
    KV_FACE_TEDLS* ring = nullptr;
    KV_FACE_TEDLS* rec = kv_face_tedls_get(&ring, f);
    kv_face_tedls_collect(rec, r);
    EXPECT_EQ(rec->chains->first->V_id0, 3) << "the last of the ring in front";
    EXPECT_EQ(rec->chains->last->V_id0, 1);
    ASSERT_EQ(kv_face_tedls_chain_all(rec), 0);
    int entries = 0, bad = 0;
    const auto got = chains_of(rec, &entries, &bad);
    EXPECT_EQ(got, (std::multiset<std::vector<int>>{{1, 2, 3, 4}}));
    EXPECT_EQ(bad, 0);
    kv_free_face_tedls(&ring, 1);
    KV_OB* o = f;
    kv_delete(&o);
}

// Records are found again by face and kept ascending by address.
TEST(FaceTedlsChain, RecordsAscendByAddress)
{
    std::vector<KV_FACE*> faces;
    for (int i = 0; i < 6; ++i) faces.push_back(fx::poly_face(fx::halved_square(), 0));
    KV_FACE_TEDLS* ring = nullptr;
    std::map<KV_FACE*, KV_FACE_TEDLS*> got;
    for (int pass = 0; pass < 2; ++pass)
        for (KV_FACE* f : faces) {
            KV_FACE_TEDLS* r = kv_face_tedls_get(&ring, f);
            ASSERT_NE(r, nullptr);
            if (pass) {
                EXPECT_EQ(got[f], r);
            } else {
                got[f] = r;
            }
        }
    const auto all = kvtest::ring(ring);
    EXPECT_EQ(all.size(), faces.size());
    for (size_t i = 0; i + 1 < all.size(); ++i) EXPECT_LT(all[i], all[i + 1]);
    for (KV_FACE_TEDLS* r : all) EXPECT_EQ(r->next->prev, r);
    EXPECT_EQ(kv_face_tedls_get(nullptr, faces[0]), nullptr);
    EXPECT_EQ(kv_face_tedls_get(&ring, nullptr), nullptr);
    kv_free_face_tedls(&ring, 1);
    for (KV_FACE* f : faces) {
        KV_OB* o = f;
        kv_delete(&o);
    }
}

}  // namespace tedl_link_test
