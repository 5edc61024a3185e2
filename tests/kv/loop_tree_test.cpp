// Loop containment trees, faces rebuilt from them, item lists and the
// deletion of faces reached across twins.  Containment is checked against
// the test's own point-in-polygon count on every vertex of the loops, and
// rebuilt faces against closed-form areas (Green's theorem on their
// p-curves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/intersect/face/kv_item_list.h"
#include "kv/intersect/face/kv_loop_tree.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "face_shell_fixtures.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace loop_tree_test {

namespace {

// A loop of the fixture: a regular polygon about c, counter-clockwise for
// an outer loop and clockwise for a hole.
struct LtLoop {
    double cx, cy, r;
    int sides;
    int depth;  // 0 top level; even depths are outer loops
    std::vector<double> uv() const
    {
        std::vector<double> p;
        for (int i = 0; i < sides; ++i) {
            const int k = depth % 2 == 0 ? i : sides - i;
            const double a = 2 * M_PI * k / sides + 0.3;
            p.push_back(cx + r * std::cos(a));
            p.push_back(cy + r * std::sin(a));
        }
        return p;
    }
    double area() const { return 0.5 * sides * r * r * std::sin(2 * M_PI / sides); }
};

// The test's own containment: every vertex of a inside polygon b (ray
// crossing count).
bool lt_poly_inside(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = b.size() / 2;
    for (size_t i = 0; i < a.size(); i += 2) {
        const double x = a[i], y = a[i + 1];
        bool in = false;
        for (size_t j = 0, k = n - 1; j < n; k = j++) {
            const double xj = b[2 * j], yj = b[2 * j + 1], xk = b[2 * k], yk = b[2 * k + 1];
            if ((yj > y) != (yk > y) && x < (xk - xj) * (y - yj) / (yk - yj) + xj) in = !in;
        }
        if (!in) return false;
    }
    return true;
}

// Random circles in [0, 100]^2 that are pairwise disjoint or nested with a
// margin; depth from the nesting.
std::vector<LtLoop> lt_random_loops(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(5, 95), rad(0.5, 30);
    std::vector<LtLoop> loops;
    while (static_cast<int>(loops.size()) < n) {
        LtLoop c{pos(rng), pos(rng), rad(rng), 7 + static_cast<int>(rng() % 6), 0};
        if (c.cx - c.r < 1 || c.cx + c.r > 99 || c.cy - c.r < 1 || c.cy + c.r > 99) continue;
        bool ok = true;
        int depth = 0;
        for (const LtLoop& o : loops) {
            const double d = std::hypot(c.cx - o.cx, c.cy - o.cy);
            if (d > c.r + o.r + 0.5) continue;
            if (d + c.r < o.r * std::cos(M_PI / o.sides) - 0.5) {
                ++depth;
                continue;
            }
            if (d + o.r < c.r * std::cos(M_PI / c.sides) - 0.5) continue;  // fixed below
            ok = false;
            break;
        }
        if (!ok) continue;
        c.depth = depth;
        loops.push_back(c);
    }
    // Depths again, now that later loops may surround earlier ones.
    for (LtLoop& c : loops) {
        c.depth = 0;
        for (const LtLoop& o : loops)
            if (&o != &c && lt_poly_inside(c.uv(), o.uv())) ++c.depth;
    }
    return loops;
}

// The index of the smallest loop holding loop i, -1 for none.
int lt_parent(const std::vector<LtLoop>& loops, size_t i)
{
    int best = -1;
    for (size_t j = 0; j < loops.size(); ++j)
        if (j != i && lt_poly_inside(loops[i].uv(), loops[j].uv()) &&
            (best < 0 || loops[j].r < loops[best].r))
            best = static_cast<int>(j);
    return best;
}

// Signed area of a loop by Green's theorem on its p-curves (16 samples
// per edge, exact for straight ones).
double lt_green(KV_BOUNDARY* b)
{
    double a = 0;
    for (KV_TEDGE* te : kvtest::edges_of(b)) {
        double d[2];
        kv_domain((KV_OB*)te->pedge, d);
        double prev[2];
        kv_eval1_0(d[0], (KV_OB*)te->pedge, prev);
        for (int i = 1; i <= 16; ++i) {
            double p[2];
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / 16.0, (KV_OB*)te->pedge, p);
            a += 0.5 * (prev[0] * p[1] - p[0] * prev[1]);
            prev[0] = p[0];
            prev[1] = p[1];
        }
    }
    return a;
}

void lt_free_tree(KV_LOOP_NODE** ring)
{
    if (!*ring) return;
    KV_LOOP_NODE* n = *ring;
    n->prev->next = nullptr;
    while (n) {
        KV_LOOP_NODE* next = n->next;
        lt_free_tree(&n->children);
        kv_free(&n, sizeof(KV_LOOP_NODE));
        n = next;
    }
    *ring = nullptr;
}

// A face on the plane (u, v, 0) over [0, 100]^2 of nu x nv spans whose
// boundary ring holds the loops.
KV_FACE* lt_face(const std::vector<LtLoop>& loops, std::vector<KV_BOUNDARY*>* bnds, int spans = 1)
{
    kvtest::SrfData d;
    d.mu = d.mv = 1;
    d.nu = d.nv = spans;
    for (int i = 0; i <= spans; ++i) {
        d.ku.push_back(100.0 * i / spans);
        d.kv.push_back(100.0 * i / spans);
    }
    for (int j = 0; j <= spans; ++j)
        for (int i = 0; i <= spans; ++i) d.pts.insert(d.pts.end(), {d.ku[i], d.kv[j], 0});
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::make_srf(d), 0, 0, nullptr);
    for (const LtLoop& l : loops)
        bnds->push_back(kvtest::polygon_bnd(l.uv(), l.depth % 2, f));
    return f;
}

struct LtTree {
    KV_LOOP_NODE* top = nullptr;
    KV_BOUNDARY* frame = nullptr;  // the top node's loop, not in the face
    std::map<KV_BOUNDARY*, KV_LOOP_NODE*> node_of;
};

// Inserts every loop into a top node holding the frame [-1, 101]^2, in the
// given order; holes too when all is set, else outer loops only.
void lt_build(LtTree& t, const std::vector<KV_BOUNDARY*>& bnds, const std::vector<size_t>& order,
              bool all, int* st)
{
    t.frame = kvtest::polygon_bnd({-1, -1, 101, -1, 101, 101, -1, 101}, 0, nullptr);
    t.top = kv_bld_loop_node(nullptr, nullptr, 1, t.frame, nullptr);
    for (size_t i : order) {
        if (!all && bnds[i]->btype != 0) continue;
        KV_LOOP_NODE* x = kv_bld_loop_node(nullptr, nullptr, bnds[i]->btype == 0 ? 1 : 0, bnds[i],
                                           nullptr);
        t.node_of[bnds[i]] = x;
        kv_loop_tree_insert(x, t.top, st);
        ASSERT_EQ(*st, 0);
    }
}

// The parent loop of every node of the subtree.
void lt_parents(KV_LOOP_NODE* h, std::map<KV_BOUNDARY*, KV_BOUNDARY*>& out)
{
    kv_ring_each(h->children, [&](KV_LOOP_NODE* c) {
        out[c->bnd] = h->bnd;
        lt_parents(c, out);
        return 0;
    });
}

int lt_wrong_nodes(const LtTree& t, const std::vector<LtLoop>& loops,
                   const std::vector<KV_BOUNDARY*>& bnds, bool all)
{
    std::map<KV_BOUNDARY*, KV_BOUNDARY*> par;
    lt_parents(t.top, par);
    int wrong = 0;
    for (size_t i = 0; i < loops.size(); ++i) {
        if (!all && bnds[i]->btype != 0) continue;
        // With outer loops only, the parent is the nearest outer loop.
        int p = lt_parent(loops, i);
        while (!all && p >= 0 && loops[p].depth % 2 == 1) p = lt_parent(loops, p);
        KV_BOUNDARY* want = p < 0 ? t.frame : bnds[p];
        if (par[bnds[i]] != want) ++wrong;
    }
    return wrong;
}

}  // namespace

TEST(LoopTree, RandomLoopsInShuffledOrders)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<LtLoop> loops = lt_random_loops(14, seed);
        std::vector<KV_BOUNDARY*> bnds;
        KV_FACE* f = lt_face(loops, &bnds);
        std::vector<size_t> order(loops.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::mt19937 rng(seed * 7);
        for (int round = 0; round < 3; ++round) {
            std::shuffle(order.begin(), order.end(), rng);
            for (int all = 0; all < 2; ++all) {
                LtTree t;
                int st = 0;
                lt_build(t, bnds, order, all == 1, &st);
                EXPECT_EQ(lt_wrong_nodes(t, loops, bnds, all == 1), 0) << "round " << round;
                if (!all) {
                    // The holes filed afterwards land under their outer loops.
                    KV_ITEM_NODE *db = nullptr, *de = nullptr;
                    kv_loop_tree_add_holes(f->ob, t.top->children, &db, &de, &st);
                    EXPECT_EQ(st, 0);
                    EXPECT_EQ(db, nullptr);
                    EXPECT_EQ(de, nullptr);
                    EXPECT_EQ(lt_wrong_nodes(t, loops, bnds, true), 0) << "round " << round;
                }
                // The deepest container of each loop's centre point loop.
                for (size_t i = 0; i < loops.size(); ++i) {
                    KV_LOOP_NODE* at = kv_loop_tree_find(bnds[i], t.top, &st);
                    ASSERT_NE(at, nullptr);
                    if (all) {
                        EXPECT_EQ(at->bnd, bnds[i]);
                    }
                }
                lt_free_tree(&t.top);
                kvtest::del(t.frame);
            }
        }
        kvtest::del(f);
    }
}

// The tree as nested lists of loop places, children in ring order.
std::string lt_shape(KV_LOOP_NODE* ring, const std::vector<KV_BOUNDARY*>& bnds)
{
    std::string s;
    kv_ring_each(ring, [&](KV_LOOP_NODE* n) {
        const auto it = std::find(bnds.begin(), bnds.end(), n->bnd);
        s += std::to_string(it - bnds.begin()) + (n->outer ? "o" : "h");
        if (n->children) s += "(" + lt_shape(n->children, bnds) + ")";
        s += " ";
        return 0;
    });
    return s;
}

std::string lt_items(KV_ITEM_NODE* list, const std::vector<KV_BOUNDARY*>& bnds)
{
    std::string s;
    kv_ring_each(list, [&](KV_ITEM_NODE* n) {
        const auto it = std::find(bnds.begin(), bnds.end(), static_cast<KV_BOUNDARY*>(n->item));
        s += std::to_string(it - bnds.begin()) + " ";
        return 0;
    });
    return s;
}

TEST(LoopTree, ManyHolesFileAsEachWouldBeSearched)
{
    // A face's many holes, most of them alone in their boxes, filed at once
    // against the same holes each searched for and inserted in ring order
    // (the deepest container, then the insertion under it): the same tree,
    // ring orders and discards, whether the loops were split monotone
    // beforehand (the boxes decide for lone holes) or not.
    // Two outer loops; in each, islands directly inside it and inside wide
    // holes, a hole in every island (its box meets only the island's), lone
    // holes, two holes whose boxes meet, and one hole outside both.
    const std::vector<LtLoop> loops = {
        {30, 50, 28, 8, 0},     // 0: the first outer loop
        {78, 50, 18, 8, 0},     // 1: the second
        {20, 50, 7, 12, 1},     // 2: a wide hole in the first
        {95, 8, 3, 6, 1},       // 3: a hole outside both
        {20, 50, 4.5, 12, 2},   // an island in the wide hole
        {20, 50, 1, 6, 3},      // and a hole in it
        {40, 44, 4, 12, 2},     // islands straight in the first outer loop
        {40, 44, 1, 6, 3},
        {40, 58, 4, 12, 2},
        {40, 58, 1, 6, 3},
        {24, 38, 2.5, 12, 2},   // an island with no hole
        {78, 50, 6, 12, 2},     // an island straight in the second
        {78, 50, 1.5, 6, 3},
        {29, 44, 1, 6, 1},      // two holes whose boxes meet
        {31.2, 44, 1, 6, 1},
        {20, 32, 1.5, 6, 1},    // lone holes
        {30, 32, 1.5, 6, 1},
        {40, 32, 1.5, 6, 1},
        {20, 68, 1.5, 6, 1},
        {30, 68, 1.5, 6, 1},
        {40, 68, 1.5, 6, 1},
        {70, 38, 1.5, 6, 1},
        {86, 62, 1.5, 6, 1},
    };
    for (int settle = 0; settle < 3; ++settle) {
        SCOPED_TRACE(settle == 1 ? "split monotone first" : settle == 2 ? "first edges marked monotone" : "as built");
        std::string shape[2], discarded[2];
        for (int way = 0; way < 2; ++way) {
            std::vector<KV_BOUNDARY*> bnds;
            KV_FACE* f = lt_face(loops, &bnds);
            for (KV_BOUNDARY* b : bnds) {
                int st = 0;
                // The fixture's straight edges come marked monotone: as
                // built here means not yet split.
                for (KV_TEDGE* te : kvtest::edges_of(b)) te->mono = 0;
                if (settle == 1) kv_bnd_split_monotone_all(b, &st);
                // A loop of edges split and not (a chain spliced into a
                // loop): not settled, whatever its first edge says.
                if (settle == 2) b->te0->mono = 1;
                ASSERT_EQ(st, 0);
                ASSERT_NE(kv_obj_box(b), nullptr);
            }
            std::vector<size_t> order(loops.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            LtTree t;
            int st = 0;
            lt_build(t, bnds, order, false, &st);
            KV_ITEM_NODE *db = nullptr, *de = nullptr;
            if (way == 0) {
                kv_loop_tree_add_holes(f->ob, t.top->children, &db, &de, &st);
            } else {
                for (KV_BOUNDARY* b : bnds) {
                    if (b->btype != 1) continue;
                    KV_LOOP_NODE* at = nullptr;
                    kv_ring_each(t.top->children, [&](KV_LOOP_NODE* r) {
                        at = kv_loop_tree_find(b, r, &st);
                        return at ? 1 : 0;
                    });
                    if (at && at->outer == 1) {
                        kv_loop_tree_insert(kv_bld_loop_node(nullptr, nullptr, 0, b, nullptr), at, &st);
                    } else {
                        kv_item_add(&de, b->te0);
                        kv_item_add(&db, b);
                        b->te0 = nullptr;
                    }
                }
            }
            EXPECT_EQ(st, 0);
            // Every loop of the tree went through the containment test,
            // which splits loops monotone (the island with no hole only as
            // a child passed over): none is left unsplit.
            std::vector<KV_LOOP_NODE*> todo;
            kv_ring_each(t.top->children, [&](KV_LOOP_NODE* n) {
                todo.push_back(n);
                return 0;
            });
            while (!todo.empty()) {
                KV_LOOP_NODE* n = todo.back();
                todo.pop_back();
                for (KV_TEDGE* te : kvtest::edges_of(n->bnd)) EXPECT_EQ(te->mono, 1);
                kv_ring_each(n->children, [&](KV_LOOP_NODE* c) {
                    todo.push_back(c);
                    return 0;
                });
            }
            shape[way] = lt_shape(t.top->children, bnds);
            discarded[way] = lt_items(db, bnds);
            if (way == 0) {
                // Every loop under its closest container but the discarded hole.
                EXPECT_EQ(lt_wrong_nodes(t, loops, bnds, true), 1);
            }
            kv_edge_rings_free(&de);
            kv_item_list_free(&db);
            lt_free_tree(&t.top);
            kvtest::del(t.frame);
            kvtest::del(f);
        }
        EXPECT_EQ(shape[0], shape[1]);
        EXPECT_EQ(discarded[0], discarded[1]);
        EXPECT_EQ(discarded[0], "3 ") << "the hole outside every outer loop goes";
    }
}

TEST(LoopTree, RebuiltFacesKeepTheArea)
{
    for (unsigned seed = 11; seed <= 14; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<LtLoop> loops = lt_random_loops(12, seed);
        std::vector<KV_BOUNDARY*> bnds;
        KV_FACE* f = lt_face(loops, &bnds, 4);
        KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, f);
        f->next = f->prev = f;
        std::vector<size_t> order(loops.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        LtTree t;
        int st = 0;
        lt_build(t, bnds, order, true, &st);
        KV_ITEM_NODE *db = nullptr, *de = nullptr;
        KV_LOOP_NODE* roots = kv_loop_tree_drop_top(t.top, 0, &db, &de);
        ASSERT_NE(roots, t.top);
        EXPECT_EQ(kvtest::ring(db).size(), 1u);
        EXPECT_EQ(kvtest::ring(de).size(), 1u);
        KV_LOOP_NODE* start = kv_loop_tree_pick(roots, f->srf);
        KV_BOUNDARY* chosen = start->prev->bnd;
        kv_face_rebuild(f, start, 0, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(f->ob, chosen) << "the chosen loop stays in the given face";
        double total = 0, want = 0;
        int outers = 0;
        for (const LtLoop& l : loops) {
            want += l.depth % 2 == 0 ? l.area() : -l.area();
            outers += l.depth % 2 == 0;
        }
        const std::vector<KV_FACE*> faces = kvtest::faces_of(sh);
        EXPECT_EQ(static_cast<int>(faces.size()), outers);
        for (KV_FACE* g : faces) {
            EXPECT_EQ(g->owner, sh);
            EXPECT_EQ(g->ftype, 0);
            EXPECT_EQ(kv_check(g), 0);
            EXPECT_TRUE(kvtest::face_checks(g));
            const std::vector<KV_BOUNDARY*> gb = kvtest::bnds_of(g);
            ASSERT_FALSE(gb.empty());
            EXPECT_EQ(gb[0]->btype, 0);
            EXPECT_GT(lt_green(gb[0]), 0);
            double dom[4];
            kv_domain(g->srf, dom);
            for (size_t i = 0; i < gb.size(); ++i) {
                EXPECT_EQ(gb[i]->owner, g);
                if (i > 0) {
                    EXPECT_EQ(gb[i]->btype, 1);
                    EXPECT_LT(lt_green(gb[i]), 0);
                }
                total += lt_green(gb[i]);
                KV_BOX* b = kv_obj_box(gb[i]);
                EXPECT_TRUE(b->min[0] >= dom[0] && b->max[0] <= dom[2] && b->min[1] >= dom[1] &&
                            b->max[1] <= dom[3])
                    << "loop outside its face's surface";
            }
        }
        EXPECT_NEAR(total, want, 1e-9 * std::fabs(want));
        kv_edge_rings_free(&de);
        kv_ring_each(db, [](KV_ITEM_NODE* n) {
            KV_OB* b = n->item;
            kv_delete(&b);
            return 0;
        });
        kv_item_list_free(&db);
        kvtest::del(sh);
    }
}

TEST(LoopTree, EdgeCases)
{
    // A hole in no outer loop goes with its edges; an outer loop in a hole
    // becomes a face of its own.
    {
        const std::vector<LtLoop> loops = {{30, 30, 20, 8, 0}, {30, 30, 10, 8, 1}, {30, 30, 5, 8, 2},
                                           {75, 75, 10, 8, 1}};
        std::vector<KV_BOUNDARY*> bnds;
        KV_FACE* f = lt_face(loops, &bnds);
        LtTree t;
        int st = 0;
        lt_build(t, bnds, {0, 2}, true, &st);
        KV_ITEM_NODE *db = nullptr, *de = nullptr;
        kv_loop_tree_add_holes(f->ob, t.top->children, &db, &de, &st);
        EXPECT_EQ(st, 0);
        ASSERT_EQ(kvtest::ring(db).size(), 1u);
        EXPECT_EQ(db->item, bnds[3]);
        EXPECT_EQ(bnds[3]->te0, nullptr);
        ASSERT_EQ(kvtest::ring(de).size(), 1u);
        KV_LOOP_NODE* roots = kv_loop_tree_drop_top(t.top, 1, &db, &de);
        EXPECT_EQ(kvtest::ring(db).size(), 2u);
        EXPECT_EQ(kvtest::ring(de).size(), 1u) << "kept: the top's edges stay";
        EXPECT_NE(t.frame->te0, nullptr);
        ASSERT_EQ(kvtest::ring(roots).size(), 1u);
        KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, f);
        f->next = f->prev = f;
        kv_face_rebuild(f, kv_loop_tree_pick(roots, f->srf), 0, &st);
        EXPECT_EQ(st, 0);
        const std::vector<KV_FACE*> faces = kvtest::faces_of(sh);
        ASSERT_EQ(faces.size(), 2u);
        EXPECT_EQ(kvtest::bnds_of(faces[0]).size(), 2u);
        EXPECT_EQ(kvtest::bnds_of(faces[1]), std::vector<KV_BOUNDARY*>{bnds[2]});
        kv_edge_rings_free(&de);
        kv_ring_each(db, [](KV_ITEM_NODE* n) {
            KV_OB* b = n->item;
            kv_delete(&b);
            return 0;
        });
        kv_item_list_free(&db);
        kvtest::del(sh);
    }
    // Of two outer loops the one covering more spans keeps the face
    // record; on equal counts the first in ring order.
    for (int equal = 0; equal < 2; ++equal) {
        const std::vector<LtLoop> loops = {{20, 20, equal ? 15.0 : 5.0, 8, 0}, {70, 70, 20, 8, 0}};
        std::vector<KV_BOUNDARY*> bnds;
        KV_FACE* f = lt_face(loops, &bnds, equal ? 1 : 10);
        LtTree t;
        int st = 0;
        lt_build(t, bnds, {0, 1}, true, &st);
        KV_LOOP_NODE* roots = t.top->children;
        // Ring order as filed: make loop 0 first.
        if (roots->bnd != bnds[0]) roots = roots->next;
        KV_LOOP_NODE* start = kv_loop_tree_pick(roots, f->srf);
        EXPECT_EQ(start->prev->bnd, equal ? bnds[0] : bnds[1]);
        t.top->children = nullptr;
        kv_face_rebuild(f, start, 0, &st);
        EXPECT_EQ(f->ob, equal ? bnds[0] : bnds[1]);
        KV_FACE* other = f->next;
        kvtest::del(other);
        kvtest::del(f);
        lt_free_tree(&t.top);
        kvtest::del(t.frame);
    }
}

TEST(LoopTree, DropTopKeepsItsRing)
{
    const std::vector<LtLoop> loops = {{30, 30, 20, 8, 0}, {30, 30, 10, 8, 1}};
    std::vector<KV_BOUNDARY*> bnds;
    KV_FACE* f = lt_face(loops, &bnds);
    LtTree t;
    int st = 0;
    lt_build(t, bnds, {0, 1}, true, &st);
    KV_ITEM_NODE *db = nullptr, *de = nullptr;
    // The top's first child is a hole: the top stays.
    KV_LOOP_NODE* outer = t.top->children;
    KV_LOOP_NODE* hole = outer->children;
    EXPECT_EQ(kv_loop_tree_drop_top(outer, 0, &db, &de), outer);
    EXPECT_TRUE(!db && !de);
    EXPECT_EQ(hole->outer, 0);
    // A top with a sibling leaves the sibling's ring whole.
    KV_LOOP_NODE* sib = kv_bld_loop_node(t.top, nullptr, 1, t.frame, nullptr);
    EXPECT_TRUE(t.top->next == sib && sib->next == t.top);
    KV_LOOP_NODE* roots = kv_loop_tree_drop_top(t.top, 1, &db, &de);
    EXPECT_EQ(roots, outer);
    EXPECT_TRUE(sib->next == sib && sib->prev == sib);
    EXPECT_EQ(kvtest::ring(db).size(), 1u);
    EXPECT_EQ(de, nullptr);
    kv_item_list_free(&db);
    kv_free(&sib, sizeof(KV_LOOP_NODE));
    lt_free_tree(&roots);
    kvtest::del(t.frame);
    kvtest::del(f);
}

TEST(LoopTree, RefusedTreeChangesNothing)
{
    const std::vector<LtLoop> loops = {{30, 30, 20, 8, 0}, {30, 30, 10, 8, 1}, {75, 75, 10, 8, 0}};
    struct Row {
        const char* name;
        int sub;
    } rows[] = {{"a hole as a root", 1},
                {"an outer loop as a child", 2},
                {"a node its own child", 3},
                {"a cycle through a hole's children", 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<KV_BOUNDARY*> bnds;
        KV_FACE* f = lt_face(loops, &bnds);
        KV_SURFACE* before = static_cast<KV_SURFACE*>(kv_copy(f->srf));
        LtTree t;
        int st = 0;
        lt_build(t, bnds, {0, 1, 2}, true, &st);
        KV_LOOP_NODE* roots = t.top->children;
        KV_LOOP_NODE* big = t.node_of[bnds[0]];
        KV_LOOP_NODE* hole = t.node_of[bnds[1]];
        KV_LOOP_NODE* small = t.node_of[bnds[2]];
        // Damage the last root visited, so that earlier roots would have
        // become faces before a check made on the way.
        KV_LOOP_NODE* last = roots->prev;
        if (row.sub == 1) last->outer = 0;
        if (row.sub == 2) hole->outer = 1;
        KV_LOOP_NODE* saved = last->children;
        if (row.sub == 3) last->children = last;
        // The hole's children lead back to the root that holds it.
        KV_LOOP_NODE* holder = t.node_of[bnds[0]];
        KV_LOOP_NODE* cycle = kv_bld_loop_node(nullptr, nullptr, 1, bnds[0], holder->children);
        if (row.sub == 4) hole->children = cycle;
        st = 0;
        kv_face_rebuild(f, roots, 0, &st);
        EXPECT_EQ(st, 6024);
        EXPECT_TRUE(f->next == nullptr || f->next == f) << "no face was made";
        EXPECT_EQ(kv_compare(f->srf, before), 0);
        EXPECT_EQ(kvtest::bnds_of(f).size(), 3u);
        for (KV_BOUNDARY* b : bnds) EXPECT_EQ(b->owner, f);
        last->children = saved;
        last->outer = 1;
        hole->outer = 0;
        hole->children = nullptr;
        kv_free(&cycle, sizeof(KV_LOOP_NODE));
        (void)big;
        (void)small;
        lt_free_tree(&t.top);
        kvtest::del(t.frame);
        kvtest::del(before);
        kvtest::del(f);
    }
}

// ---------------------------------------------------------------------------
// Item lists and faces across twins.

TEST(ItemLists, AddRemoveFree)
{
    KV_OB* a = reinterpret_cast<KV_OB*>(0x10);
    KV_OB* b = reinterpret_cast<KV_OB*>(0x20);
    KV_OB* c = reinterpret_cast<KV_OB*>(0x30);
    KV_ITEM_NODE* l = nullptr;
    kv_item_add(&l, a);
    kv_item_add(&l, b);
    kv_item_add(&l, c);  // each right after the head
    std::vector<KV_OB*> got;
    for (KV_ITEM_NODE* n : kvtest::ring(l)) got.push_back(n->item);
    EXPECT_EQ(got, (std::vector<KV_OB*>{a, c, b}));
    EXPECT_EQ(kv_item_add_once(&l, b), l->prev);
    EXPECT_EQ(kvtest::ring(l).size(), 3u);
    KV_OB* d = reinterpret_cast<KV_OB*>(0x40);
    EXPECT_EQ(kv_item_add_once(&l, d), l->prev) << "new at the end";
    kv_item_remove(&l, a);  // the head: moves on
    EXPECT_EQ(l->item, c);
    kv_item_remove(&l, a);  // absent: nothing
    EXPECT_EQ(kvtest::ring(l).size(), 3u);
    kv_item_remove(&l, c);
    kv_item_remove(&l, b);
    kv_item_remove(&l, d);
    EXPECT_EQ(l, nullptr);
    kv_item_add(&l, a);
    kv_item_add(&l, b);
    kv_item_list_free(&l);
    EXPECT_EQ(l, nullptr);
}

TEST(ItemLists, EdgeRings)
{
    // Two edge rings (squares); a list naming the first ring twice.
    KV_BOUNDARY* p = kvtest::polygon_bnd({0, 0, 1, 0, 1, 1, 0, 1}, 0, nullptr);
    KV_BOUNDARY* q = kvtest::polygon_bnd({2, 0, 3, 0, 3, 1}, 0, nullptr);
    KV_TEDGE* r1 = p->te0;
    KV_TEDGE* r2 = q->te0;
    for (KV_BOUNDARY* b : {p, q})
        for (KV_TEDGE* te : kvtest::edges_of(b)) te->owner = nullptr;
    p->te0 = q->te0 = nullptr;
    kvtest::del(p);
    kvtest::del(q);
    KV_ITEM_NODE* rings = nullptr;
    kv_item_add_once(&rings, r1);
    kv_item_add_once(&rings, r2);
    kv_item_add_once(&rings, r1->next->next);
    kv_edge_rings_dedup(&rings);
    EXPECT_EQ(kvtest::ring(rings).size(), 2u);
    KV_ITEM_NODE* items = nullptr;
    kv_item_add(&items, reinterpret_cast<KV_OB*>(0x10));
    EXPECT_EQ(kv_edge_rings_check(rings, items), 0);
    kv_item_add(&items, r2->next);
    EXPECT_EQ(kv_edge_rings_check(rings, items), 1);
    kv_item_list_free(&items);
    KV_TEDGE* back = r1->next->prev;
    r1->next->prev = nullptr;
    EXPECT_EQ(kv_edge_rings_check(rings, nullptr), 2);
    r1->next->prev = back;
    kv_edge_rings_free(&rings);
    EXPECT_EQ(rings, nullptr);
}

TEST(ItemLists, FacesDeletedAcrossTwins)
{
    // One face of the closed cube reaches all six.
    {
        KV_SHELL* sh = kvtest::cube_shell();
        KV_ITEM_NODE* l = nullptr;
        kv_item_add(&l, sh->face0->next->next);
        EXPECT_EQ(kv_faces_delete_reached(&l), 0);
        EXPECT_EQ(l, nullptr);
        EXPECT_EQ(sh->face0, nullptr) << "an emptied shell has no face";
        kvtest::del(sh);
    }
    // A cube with one face's twins cut: that face alone goes, the shell's
    // head moves to the previous face.
    {
        KV_SHELL* sh = kvtest::cube_shell();
        KV_FACE* f = sh->face0;
        KV_FACE* prev = f->prev;
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                if (te->twin) {
                    // The neighbour keeps the side as a naked edge of its own.
                    te->twin->twin = nullptr;
                    te->twin->gcon = -1;
                    if (!te->twin->edge) te->twin->edge = kv_copy(te->edge);
                }
                te->twin = nullptr;
            }
        KV_ITEM_NODE* l = nullptr;
        kv_item_add(&l, f);
        EXPECT_EQ(kv_faces_delete_reached(&l), 0);
        EXPECT_EQ(sh->face0, prev);
        EXPECT_EQ(kvtest::faces_of(sh).size(), 5u);
        for (KV_FACE* g : kvtest::faces_of(sh)) EXPECT_EQ(kv_check(g), 0);
        kvtest::del(sh);
    }
    // Seeding from an edge ring: the faces across its twins, their links
    // back cleared.
    {
        KV_SHELL* sh = kvtest::cube_shell();
        KV_FACE* f = sh->face0;
        KV_ITEM_NODE* rings = nullptr;
        kv_item_add(&rings, f->ob->te0);
        KV_FACE* opposite = nullptr;  // the face sharing no edge with f
        for (KV_FACE* g : kvtest::faces_of(sh)) {
            bool shares = g == f;
            for (KV_TEDGE* te : kvtest::edges_of(f->ob))
                shares = shares || kv_te_face(te->twin) == g;
            if (!shares) opposite = g;
        }
        ASSERT_NE(opposite, nullptr);
        kv_item_add(&rings, opposite->ob->te0);
        KV_ITEM_NODE* faces = nullptr;
        EXPECT_EQ(kv_faces_seed_from_edges(rings, &faces), 0);
        EXPECT_EQ(kvtest::ring(faces).size(), 4u) << "the four sides, each once";
        for (KV_FACE* g : {f, opposite})
            for (KV_TEDGE* te : kvtest::edges_of(g->ob)) {
                ASSERT_NE(te->twin, nullptr);
                EXPECT_EQ(te->twin->twin, nullptr);
                te->twin->twin = te;  // restored for the delete
            }
        kv_item_list_free(&faces);
        kv_item_list_free(&rings);
        kvtest::del(sh);
    }
}

}  // namespace loop_tree_test
