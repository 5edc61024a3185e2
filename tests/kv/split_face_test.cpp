// Faces split by cutting objects: copies split into independent parts
// (kv_split_face), faces split inside their shell, and a face split along
// one cutting curve (kv_split_face_crv).  Areas by the test's own Green sum
// over sampled p-curves; grid points in exactly one part; kv_check on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <array>
#include <cmath>
#include <vector>

#include "face_shell_fixtures.h"
#include "gk/error.h"
#include "gk/gk_types.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv_topo_util.h"

namespace split_face_test {

namespace {

using kvtest::in_loop;
using kvtest::sample_loop;

double face_area(KV_FACE* f) { return kvtest::face_uv_area(f); }

bool in_face(KV_FACE* f, double u, double v)
{
    bool in = false;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        if (in_loop(sample_loop(b, 60), u, v)) in = !in;
    return in;
}

KV_FACE* unit_square() { return kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1); }

KV_OB* polyline(const std::vector<double>& xyz)
{
    KV_CURVE* c = nullptr;
    kv_polyline((int)xyz.size() / 3, xyz.data(), &c);
    return c;
}

KV_OB* circle(double r)
{
    const double A[3] = {0.5 + r, 0.5, 0}, B[3] = {0.5, 0.5 + r, 0}, C[3] = {0.5 - r, 0.5, 0};
    int st = 0;
    return kv_crv_circle_3pt(A, B, C, 3, &st);
}

KV_OB* point(double x, double y)
{
    KV_POINT* p = kv_bld_point(3, nullptr);
    p->array[0] = x;
    p->array[1] = y;
    return p;
}

std::vector<KV_FACE*> members(KV_LIST* l)
{
    std::vector<KV_FACE*> v;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) v.push_back((KV_FACE*)kv_list_next_ob(l));
    return v;
}

void del(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// A cutter's own face, deleted after the row in place of the cutter.
KV_FACE* g_keep = nullptr;

KV_SHELL* box_through()
{
    const double P[3] = {0.25, 0.25, -1}, D[3] = {0.5, 0.5, 2};
    KV_SHELL* s = nullptr;
    EXPECT_EQ(kv_block_corner_diag(P, D, &s), 0);
    return s;
}

int g_cancel_after = -1;
int cancel_query()
{
    if (g_cancel_after < 0) return GK_SUCCESS;
    return g_cancel_after-- == 0 ? GK_CANCEL : GK_SUCCESS;
}

}  // namespace

// Per cutter: the code, the part areas (sorted), each part independent
// (no twins across parts, every edge with a 3-D curve), a grid of the
// square in exactly one part, the input unchanged.
TEST(SplitFace, CuttersAgainstClosedForms)
{
    struct Row {
        const char* name;
        std::function<KV_OB*()> cutter;
        int ret;
        std::vector<double> areas;
    };
    const double p16 = M_PI / 16;
    const std::vector<Row> rows = {
        {"line across", [] { return polyline({0.5, -0.5, 0, 0.5, 1.5, 0}); }, 0, {0.5, 0.5}},
        {"circle r 0.25", [] { return circle(0.25); }, 0, {p16, 1 - p16}},
        {"three segments", [] { return polyline({0.2, -0.5, 0, 0.2, 1.5, 0, 0.5, -0.5, 0, 0.8, 1.5, 0}); }, 0,
         {0.15, 0.2, 0.3, 0.35}},
        {"a list of two lines",
         [] {
             KV_LIST* l = (KV_LIST*)kv_new(KV_LIST_ID);
             kv_list_add(l, polyline({0.25, -1, 0, 0.25, 2, 0}), 1);
             kv_list_add(l, polyline({0.75, -1, 0, 0.75, 2, 0}), 1);
             return (KV_OB*)l;
         },
         0, {0.25, 0.25, 0.5}},
        // Cuts are not split where they cross each other: the second one
        // reaches from one part into the other and stays a slit.
        {"two crossing lines",
         [] {
             KV_LIST* l = (KV_LIST*)kv_new(KV_LIST_ID);
             kv_list_add(l, polyline({0.25, -1, 0, 0.25, 2, 0}), 1);
             kv_list_add(l, polyline({-1, 0.5, 0, 2, 0.5, 0}), 1);
             return (KV_OB*)l;
         },
         -5, {}},
        // The cylinder r 0.25 about (0.5, 0.5) across the plane: the
        // intersection circle.
        {"a cylinder surface",
         [] {
             const double P[3] = {0.5, 0.5, -1}, Q[3] = {0.5, 0.5, 1};
             int st = 0;
             return (KV_OB*)kv_srf_cylinder(P, Q, 0.25, &st);
         },
         0, {p16, 1 - p16}},
        // The square [0.5, 1.5]^2 on the same plane: its two edges on the
        // face cut off the quarter.
        {"a coplanar overlapping face", [] { return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0.5, 1.5, 0.5, 1.5), 1); },
         0, {0.25, 0.75}},
        // Cutters of every other class.
        {"a spline across",
         [] {
             const double a[3] = {0.5, -0.5, 0}, b[3] = {0.5, 1.5, 0};
             return (KV_OB*)kv_bs_line_t(0, 1, a, b, 3);
         },
         0, {0.5, 0.5}},
        // The edge x = 0.5 of the square [0.5, 1.5] x [-1, 2] on the plane.
        {"a trimmed edge",
         [] {
             KV_FACE* g = kvtest::natural_face(kvtest::plane_srf(0.5, 1.5, -1, 2), 1);
             KV_OB* edge = nullptr;
             for (KV_TEDGE* te : kvtest::edges_of(g->ob)) {
                 double P[3], Q[3], d[2];
                 KV_OB* E = kv_te_edge(te);
                 kv_domain(E, d);
                 kv_eval1_0(d[0], E, P);
                 kv_eval1_0(d[1], E, Q);
                 if (!edge && P[0] == 0.5 && Q[0] == 0.5) {
                     edge = (KV_OB*)te;
                     g->ob->te0 = te;
                 }
             }
             // The edge keeps its face and loop: the cutter is the face's
             // first edge, deleted with it by the caller through the face.
             g_keep = g;
             return edge;
         },
         0, {0.5, 0.5}},
        // The box [0.25, 0.75]^2 x [-1, 1] through the plane: a square hole.
        {"a shell", [] { return (KV_OB*)box_through(); }, 0, {0.25, 0.75}},
        {"a part", [] { return (KV_OB*)kv_part_from_shell(box_through()); }, 0, {0.25, 0.75}},
        {"a surface that misses the face",
         [] {
             const double P[3] = {5, 5, -1}, Q[3] = {5, 5, 1};
             int st = 0;
             return (KV_OB*)kv_srf_cylinder(P, Q, 0.25, &st);
         },
         -3, {}},
        {"missing curve", [] { return polyline({2, 2, 0, 3, 3, 0}); }, -3, {}},
        {"a point", [] { return point(0.5, 0.5); }, -3, {}},
        {"touching", [] { return polyline({-0.5, 0.5, 0, 0.5, 0.5, 0}); }, -4, {}},
    };
    const int check = kv_check_on;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_FACE* f = unit_square();
        KV_OB* before = kv_copy(f);
        KV_OB* cut = row.cutter();
        ASSERT_NE(cut, nullptr);
        KV_LIST* list = nullptr;
        kv_check_on = 1;
        EXPECT_EQ(kv_split_face(f, cut, &list), row.ret);
        EXPECT_EQ(kv_check_on, 1);
        kv_check_on = check;
        EXPECT_EQ(kv_compare(f, before), 0);
        if (row.ret == 0) {
            ASSERT_NE(list, nullptr);
            std::vector<KV_FACE*> parts = members(list);
            ASSERT_EQ(parts.size(), row.areas.size());
            std::vector<double> a;
            for (KV_FACE* g : parts) {
                a.push_back(face_area(g));
                EXPECT_EQ(g->next, g);
                EXPECT_EQ(kv_check(g), 0);
                for (KV_BOUNDARY* b : kvtest::bnds_of(g))
                    for (KV_TEDGE* te : kvtest::edges_of(b)) {
                        EXPECT_EQ(te->twin, nullptr);
                        EXPECT_NE(te->edge, nullptr);
                    }
            }
            std::sort(a.begin(), a.end());
            // The cuts are pulled back at half the coarse tolerance.
            for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], row.areas[i], 2e-4);
            int wrong = 0;
            for (int i = 1; i < 20; ++i)
                for (int j = 1; j < 20; ++j) {
                    int n = 0;
                    for (KV_FACE* g : parts) n += in_face(g, i / 20.0 + 0.013, j / 20.0 + 0.007) ? 1 : 0;
                    if (n != 1) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        } else {
            EXPECT_EQ(list, nullptr);
        }
        del(list);
        if (g_keep) {
            del(g_keep);
            g_keep = nullptr;
        } else {
            del(cut);
        }
        del(before);
        del(f);
    }
    // Objects that convert to no face: a point, a curve.
    KV_LIST* list = nullptr;
    KV_FACE* f = unit_square();
    KV_OB* pt = point(0, 0);
    KV_OB* line = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    EXPECT_EQ(kv_split_face(nullptr, f, &list), -1);
    EXPECT_EQ(kv_split_face(f, f, nullptr), -1);
    EXPECT_EQ(kv_split_face(pt, f, &list), -2);
    EXPECT_EQ(kv_split_face(line, f, &list), -2);
    EXPECT_EQ(list, nullptr);
    del(pt);
    del(line);
    del(f);
}

// A cancel at each poll: -32102, the input unchanged, check mode back.
TEST(SplitFace, CancelAtEachPoll)
{
    GK_CANCEL_FUNC old = GK_SetCancelFunction(cancel_query);
    const int check = kv_check_on;
    for (int k = 0; k < 3; ++k) {
        KV_FACE* f = unit_square();
        KV_OB* before = kv_copy(f);
        KV_LIST* l = (KV_LIST*)kv_new(KV_LIST_ID);
        kv_list_add(l, polyline({0.25, -1, 0, 0.25, 2, 0}), 1);
        kv_list_add(l, polyline({0.75, -1, 0, 0.75, 2, 0}), 1);
        KV_LIST* list = nullptr;
        g_cancel_after = k;
        kv_check_on = 1;
        EXPECT_EQ(kv_split_face(f, l, &list), GK_CANCEL) << k;
        EXPECT_EQ(kv_check_on, 1);
        kv_check_on = check;
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(kv_compare(f, before), 0);
        g_cancel_after = -1;
        del(l);
        del(before);
        del(f);
    }
    GK_SetCancelFunction(old);
}

// A face of the cube split inside its shell: the new face joins the shell.
TEST(SplitFace, InShell)
{
    KV_SHELL* sh = kvtest::cube_shell();
    KV_FACE* bottom = nullptr;
    for (KV_FACE* g : kvtest::faces_of(sh))
        if (g->box && g->box->max[2] < 1e-9) bottom = g;
    ASSERT_NE(bottom, nullptr);
    KV_OB* cut = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    EXPECT_EQ(kv_face_split_in_shell(bottom, 0.01, cut), 1);
    EXPECT_EQ(kvtest::faces_of(sh).size(), 7u);
    EXPECT_EQ(bottom->next->owner, sh);
    EXPECT_NEAR(face_area(bottom) + face_area(bottom->next), 1.0, 1e-9);
    EXPECT_EQ(kv_face_split_in_shell(nullptr, 0.01, cut), -1);
    KV_OB* off = polyline({5, 5, 5, 6, 6, 6});
    EXPECT_EQ(kv_face_split_in_shell(bottom, 0.01, off), -3);
    del(off);
    del(cut);
    KV_OB* o = sh;
    kv_delete(&o);
}

// kv_split_face_crv: the splitter's positive count and copies of the
// pieces; the codes of the refusals.
TEST(SplitFaceCrv, CountAndCodes)
{
    KV_FACE* f = unit_square();
    KV_OB* before = kv_copy(f);
    KV_OB* line = polyline({0.5, -0.5, 0, 0.5, 1.5, 0});
    KV_LIST* list = nullptr;
    EXPECT_EQ(kv_split_face_crv(f, line, &list), 1);
    ASSERT_NE(list, nullptr);
    std::vector<double> a;
    for (KV_FACE* g : members(list)) a.push_back(face_area(g));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NEAR(a[0], 0.5, 1e-6);
    EXPECT_NEAR(a[1], 0.5, 1e-6);
    EXPECT_EQ(kv_compare(f, before), 0);
    del(list);
    list = nullptr;
    KV_OB* crvs = kv_new(KV_CRVS_LIST_ID);
    KV_OB* pt = point(0.5, 0.5);
    KV_OB* off = polyline({2, 2, 0, 3, 3, 0});
    EXPECT_EQ(kv_split_face_crv(f, line, nullptr), -1);
    EXPECT_EQ(kv_split_face_crv(nullptr, line, &list), -2);
    EXPECT_EQ(kv_split_face_crv(f, crvs, &list), -4);
    EXPECT_EQ(kv_split_face_crv(f, pt, &list), -6);
    EXPECT_EQ(kv_split_face_crv(pt, line, &list), -8);
    EXPECT_EQ(kv_split_face_crv(f, off, &list), -9);
    EXPECT_EQ(list, nullptr);
    for (KV_OB* o : {line, crvs, pt, off, before}) del(o);
    del(f);
}

}  // namespace split_face_test
