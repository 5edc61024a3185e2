// Objects split by cutting objects: curves cut at the parameters where
// cutters meet them (kv_crv_x_params, kv_crv_split_by_ob), the pieces
// dispatchers (kv_split_into_pieces, kv_split_obj) and the split in place
// (kv_split_ob_in_place).  Parameters and part ends against hand-worked
// crossings; areas by the loop sampling of the test utilities; cancels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "face_shell_fixtures.h"
#include "gk/error.h"
#include "gk/gk_types.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/split/kv_split_ob.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_topo_util.h"

namespace split_ob_test {

namespace {

void del(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// The line (x0, y0, 0) to (x1, y1, 0) on [0, 1].
KV_OB* line(double x0, double y0, double x1, double y1)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    return kv_crv_line_t(0, 1, a, b, 3);
}

KV_OB* point(int dim, double x, double y)
{
    KV_POINT* p = kv_bld_point(dim, nullptr);
    p->array[0] = x;
    p->array[1] = y;
    if (dim > 2) p->array[2] = 0;
    return p;
}

KV_LIST* list_of(std::vector<KV_OB*> obs, int owned = 1)
{
    KV_LIST* l = (KV_LIST*)kv_new(KV_LIST_ID);
    for (KV_OB* o : obs) kv_list_add(l, o, owned);
    return l;
}

std::vector<KV_OB*> members(KV_LIST* l)
{
    std::vector<KV_OB*> v;
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; k && i < l->length; ++i, k = k->next) v.push_back(k->ob);
    return v;
}

// The plane z = h over [-1, 2]^2.
KV_SURFACE* plane_at(double h)
{
    KV_SURFACE* s = kvtest::plane_srf(-1, 2, -1, 2);
    const double v[3] = {0, 0, h};
    kv_translate(s, v);
    return s;
}

void ends(KV_OB* c, double* a, double* b)
{
    double d[2];
    ASSERT_EQ(kv_domain(c, d), 0);
    ASSERT_GE(kv_eval1_0(d[0], c, a), 0);
    ASSERT_GE(kv_eval1_0(d[1], c, b), 0);
}

int g_cancel_after = -1;
int cancel_query()
{
    if (g_cancel_after < 0) return GK_SUCCESS;
    return g_cancel_after-- == 0 ? GK_CANCEL : GK_SUCCESS;
}

}  // namespace

// The parameters on the line y = 0.5, x in [0, 1] (parameter = x) of each
// cutter, against hand-worked crossings.
TEST(CrvXParams, PerCutterClass)
{
    KV_CURVE* C = (KV_CURVE*)line(0, 0.5, 1, 0.5);
    KV_SHELL* cube = kvtest::cube_shell();
    struct Row {
        const char* name;
        std::function<KV_OB*()> cutter;
        int ret;
        std::vector<double> t;
    };
    const std::vector<Row> rows = {
        {"a point on it", [] { return point(3, 0.3, 0.5); }, 0, {0.3}},
        {"a point 1.5 t off", [] { return point(3, 0.3, 0.5015); }, 0, {0.3}},
        {"a point 3 t off", [] { return point(3, 0.3, 0.503); }, 0, {}},
        {"a 2-D point", [] { return point(2, 0.3, 0.5); }, -1, {}},
        {"a crossing curve", [] { return line(0.25, 0, 0.25, 1); }, 0, {0.25}},
        {"a spline", [] { const double a[3] = {0.6, 0, 0}, b[3] = {0.6, 1, 0}; return (KV_OB*)kv_bs_line(a, b, 3); },
         0, {0.6}},
        // Centred off the line, so that its seam is not a crossing.
        {"a circle crossing twice",
         [] {
             const double c[3] = {0.5, 0.6, 0}, n[3] = {0, 0, 1};
             int err = 0;
             return (KV_OB*)kv_crv_from_bs(kv_bs_circle_cr(c, 0.25, n, 3, &err));
         },
         0, {0.5 - std::sqrt(0.0525), 0.5 + std::sqrt(0.0525)}},
        // The plane x = 0.7 as a face of [0, 1]^2 in y and z: met at y 0.5,
        // z 0, on the face's edge.
        {"a surface",
         [] {
             const double p0[3] = {0.7, -1, -1}, p1[3] = {0.7, 2, -1}, p2[3] = {0.7, -1, 2};
             return (KV_OB*)kv_srf_plane_3pt(p0, p1, p2);
         },
         0, {0.7}},
        // A list: last member first, then sorted; equal values kept.
        {"a list",
         [] { return (KV_OB*)list_of({line(0.8, 0, 0.8, 1), line(0.2, 0, 0.2, 1), line(0.8, 0, 0.8, 1)}); },
         0, {0.2, 0.8, 0.8}},
        {"a list holding a 2-D point", [] { return (KV_OB*)list_of({line(0.8, 0, 0.8, 1), point(2, 0.5, 0.5)}); }, -1, {}},
        {"another class", [] { return (KV_OB*)kv_new(KV_CP_LIST_ID); }, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_OB* cut = row.cutter();
        ASSERT_NE(cut, nullptr);
        int n = -7;
        double* p = (double*)&n;
        EXPECT_EQ(kv_crv_x_params(C, cut, 0.001, &n, &p), row.ret);
        ASSERT_EQ(n, (int)row.t.size());
        if (n == 0) {
            EXPECT_EQ(p, nullptr);
        }
        for (int i = 0; i < n; ++i) EXPECT_NEAR(p[i], row.t[(size_t)i], 1e-6);
        kv_free(&p, 0);
        del(cut);
    }
    // The cube [0, 1]^3 moved to x in [0.1, 1.1] and z in [-0.5, 0.5]: its
    // faces x = 0.1 and x = 1.1 are met (the latter outside the line), and
    // the faces y = 0, 1 and z = -0.5, 0.5 not.
    const double mv[3] = {0.1, 0, -0.5};
    kv_translate(cube, mv);
    int n = 0;
    double* p = nullptr;
    EXPECT_EQ(kv_crv_x_params(C, cube, 0.001, &n, &p), 0);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(p[0], 0.1, 1e-6);
    kv_free(&p, 0);
    EXPECT_EQ(kv_crv_x_params(nullptr, cube, 0.001, &n, &p), -1);
    EXPECT_EQ(kv_crv_x_params(C, cube, 0.001, nullptr, &p), -1);
    del(cube);
    del(C);
}

// kv_crv_split_by_ob: parts in curve order, the window at the ends and
// after each cut, and the codes.
TEST(CrvSplitByOb, PartsAndCodes)
{
    struct Row {
        const char* name;
        std::function<KV_OB*()> target;
        std::function<KV_OB*()> cutter;
        int ret;
        std::vector<double> cuts;  // x of the part ends, start to end
    };
    const std::vector<Row> rows = {
        {"a point at 0.5", [] { return line(0, 0, 1, 0); }, [] { return point(3, 0.5, 0); }, 0, {0, 0.5, 1}},
        {"a point 3 t away", [] { return line(0, 0, 1, 0); }, [] { return point(3, 0.5, 0.003); }, -2, {}},
        {"points at the ends only", [] { return line(0, 0, 1, 0); },
         [] { return (KV_OB*)list_of({point(3, 0, 0), point(3, 1, 0)}); }, -3, {}},
        // One crossing found twice, another once: three parts, not four.
        {"a repeated crossing", [] { return line(0, 0, 1, 0); },
         [] { return (KV_OB*)list_of({line(0.3, -1, 0.3, 1), line(0.3, -1, 0.3, 1), line(0.6, -1, 0.6, 1)}); }, 0,
         {0, 0.3, 0.6, 1}},
        {"a spline target", [] { const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}; return (KV_OB*)kv_bs_line(a, b, 3); },
         [] { return line(0.25, -1, 0.25, 1); }, 0, {0, 0.25, 1}},
        // A face cuts wherever its surface does: the upper half of the
        // square [0, 1]^2 split at y = 0.5 (its surface kept down to y =
        // 0.375 by the splitter); a line along z at (0.75, 0.45) misses
        // that part but crosses its surface.
        {"a face beyond its boundary", [] { const double a[3] = {0.75, 0.45, -1}, b[3] = {0.75, 0.45, 1}; return kv_crv_line_t(0, 1, a, b, 3); },
         [] {
             KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
             KV_LIST* l = nullptr;
             KV_OB* c = line(-0.5, 0.5, 1.5, 0.5);
             EXPECT_EQ(kv_split_face(f, c, &l), 0);
             del(c);
             del(f);
             KV_OB* part = nullptr;
             for (KV_OB* m : members(l))
                 if (!part && kvtest::in_loop(kvtest::sample_loop(((KV_FACE*)m)->ob, 60), 0.5, 0.75))
                     part = kv_copy(m);
             del(l);
             return part;
         },
         0, {-1, 0, 1}},
        {"no cutter met", [] { return line(0, 0, 1, 0); }, [] { return line(5, 5, 6, 6); }, -2, {}},
        {"a target that is no curve", [] { return point(3, 0, 0); }, [] { return line(0, 0, 1, 0); }, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_OB* ob = row.target();
        KV_OB* cut = row.cutter();
        ASSERT_TRUE(ob && cut);
        KV_OB* before = kv_copy(ob);
        KV_LIST* l = (KV_LIST*)&row;
        const int r = kv_crv_split_by_ob(ob, cut, &l);
        EXPECT_EQ(r, row.ret);
        EXPECT_EQ(kv_compare(ob, before), 0);
        if (r == 0) {
            ASSERT_NE(l, nullptr);
            const std::vector<KV_OB*> parts = members(l);
            ASSERT_EQ(parts.size() + 1, row.cuts.size());
            for (size_t i = 0; i < parts.size(); ++i) {
                EXPECT_EQ(kv_type(parts[i]), KV_CURVE_ID);
                double a[3], b[3];
                ends(parts[i], a, b);
                // Lines along x, or along z for the face row.
                const int k = row.cuts.front() < 0 ? 2 : 0;
                EXPECT_NEAR(a[k], row.cuts[i], 1e-6) << i;
                EXPECT_NEAR(b[k], row.cuts[i + 1], 1e-6) << i;
            }
            del(l);
        } else {
            EXPECT_EQ(l, nullptr);
        }
        del(before);
        del(cut);
        del(ob);
    }
    KV_LIST* l = nullptr;
    KV_OB* a = line(0, 0, 1, 0);
    EXPECT_EQ(kv_crv_split_by_ob(nullptr, a, &l), -1);
    EXPECT_EQ(kv_crv_split_by_ob(a, nullptr, &l), -1);
    EXPECT_EQ(kv_crv_split_by_ob(a, a, nullptr), -1);
    del(a);
}

// The pieces dispatcher: curve-like objects, faces and one-face shells go
// to their splitters, a shell of several faces to kv_split_obj (no list).
TEST(SplitIntoPieces, Dispatch)
{
    KV_OB* cut = line(0.5, -0.5, 0.5, 1.5);
    KV_LIST* l = nullptr;
    KV_OB* curve = line(0, 0.5, 1, 0.5);
    EXPECT_EQ(kv_split_into_pieces(curve, cut, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 2);
    del(l);
    KV_SHELL* sheet = kvtest::sheet_shell(0);
    EXPECT_EQ(kv_split_into_pieces(sheet, cut, &l), 0);
    ASSERT_NE(l, nullptr);
    std::vector<double> a;
    for (KV_OB* m : members(l)) a.push_back(kvtest::face_uv_area((KV_FACE*)m));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NEAR(a[0], 0.5, 2e-4);
    EXPECT_NEAR(a[1], 0.5, 2e-4);
    del(l);
    KV_SHELL* cube = kvtest::cube_shell();
    l = (KV_LIST*)cut;
    EXPECT_EQ(kv_split_into_pieces(cube, cut, &l), 0);
    EXPECT_EQ(l, nullptr);
    KV_OB* pt = point(3, 0, 0);
    EXPECT_EQ(kv_split_into_pieces(pt, cut, &l), -3);
    for (KV_OB* o : {(KV_OB*)cube, (KV_OB*)sheet, curve, cut, pt}) del(o);
}

// kv_split_obj: the class table and the mapping of the splitters' codes.
TEST(SplitObj, ClassTable)
{
    KV_SHELL* cube = kvtest::cube_shell();
    KV_SHELL* sheet = kvtest::sheet_shell(0);
    KV_FACE* face = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    KV_OB* across = line(0.5, -0.5, 0.5, 1.5);
    struct Row {
        const char* name;
        KV_OB* ob;
        KV_OB* cutter;
        int ret;
        int parts;  // -1: no list
    };
    KV_OB* lineob = line(0, 0.5, 1, 0.5);
    KV_OB* pt = point(3, 0.25, 0.5);
    const double s0[3] = {0, 0.5, 0}, s1[3] = {1, 0.5, 0};
    KV_OB* spline = kv_bs_line(s0, s1, 3);
    KV_CRVS_LIST* crvs = (KV_CRVS_LIST*)kv_new(KV_CRVS_LIST_ID);
    KV_OB* off = line(5, 5, 6, 6);
    KV_OB* crvs_cut = kv_new(KV_CRVS_LIST_ID);
    KV_TEDGE* te = face->ob->te0;
    const std::vector<Row> rows = {
        {"a point", pt, across, -3, -1},
        {"a curve by a point", lineob, pt, 0, 2},
        {"a curve by a line", lineob, across, 0, 2},
        {"a curve missed", lineob, off, -6, -1},
        {"a face along a line", face, across, 0, 2},
        {"a face by a curves list", face, crvs_cut, -6, -1},
        {"a face missed", face, off, -6, -1},
        {"a trimmed edge", te, across, -4, -1},
        {"a boundary", face->ob, across, -5, -1},
        {"a one-face shell", sheet, across, 0, 2},
        {"a shell of six faces", cube, across, 0, -1},
        {"a spline", spline, across, 0, -1},
        {"an empty curves list", crvs, across, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_OB* before = kv_copy(row.ob);
        KV_LIST* l = (KV_LIST*)before;
        EXPECT_EQ(kv_split_obj(row.ob, row.cutter, &l), row.ret);
        if (row.parts < 0) {
            EXPECT_EQ(l, nullptr);
        } else {
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->length, row.parts);
        }
        EXPECT_EQ(kv_compare(row.ob, before), 0);
        del(l);
        del(before);
    }
    KV_LIST* l = (KV_LIST*)face;
    EXPECT_EQ(kv_split_obj(face, across, nullptr), -1);
    EXPECT_EQ(kv_split_obj(face, nullptr, &l), -2);
    EXPECT_EQ(l, nullptr);
    l = (KV_LIST*)face;
    EXPECT_EQ(kv_split_obj(nullptr, across, &l), -2);
    EXPECT_EQ(l, nullptr);
    for (KV_OB* o : {(KV_OB*)cube, (KV_OB*)sheet, (KV_OB*)face, across, lineob, pt, spline, (KV_OB*)crvs, off, crvs_cut})
        del(o);
}

// In place: a list (an unowned member replaced by an owned copy), a curve
// (the list of parts), a face without a shell (wrapped), and the cube
// split by the plane z = 0.3: the four side faces cut into 0.3 and 0.7,
// the top and bottom missed.
TEST(SplitObInPlace, Targets)
{
    KV_SURFACE* plane = plane_at(0.3);
    KV_SHELL* cube = kvtest::cube_shell();
    KV_OB* target = cube;
    EXPECT_EQ(kv_split_ob_in_place(plane, &target), 4);
    EXPECT_EQ(target, cube);
    const std::vector<KV_FACE*> faces = kvtest::faces_of(cube);
    ASSERT_EQ(faces.size(), 10u);
    double total = 0;
    int low = 0, high = 0;
    for (KV_FACE* f : faces) {
        EXPECT_EQ(f->owner, cube);
        const double a = kvtest::face_uv_area(f);
        total += a;
        if (std::fabs(a - 0.3) < 1e-3) ++low;
        if (std::fabs(a - 0.7) < 1e-3) ++high;
        // Every side part lies on its side of the plane: its outer loop's
        // points, sampled on the surface.
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
        for (const auto& uv : kvtest::sample_loop(f->ob, 40)) {
            double P[3];
            ASSERT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], P[k]), hi[k] = std::max(hi[k], P[k]);
        }
        if (std::fabs(a - 0.3) < 1e-3) {
            EXPECT_LT(hi[2], 0.3 + 0.01);
        }
        if (std::fabs(a - 0.7) < 1e-3) {
            EXPECT_GT(lo[2], 0.3 - 0.01);
        }
    }
    EXPECT_NEAR(total, 6, 1e-3);
    EXPECT_EQ(low, 4);
    EXPECT_EQ(high, 4);

    // A cutter meeting no face: the first negative code, the shell as it was.
    KV_OB* before = kv_copy(cube);
    KV_SURFACE* far = plane_at(5);
    EXPECT_EQ(kv_split_ob_in_place(far, &target), -3);
    EXPECT_EQ(kv_compare(cube, before), 0);
    del(before);
    del(far);

    // A face on its own: wrapped into a shell that the target receives.
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    KV_OB* cut = line(0.5, -0.5, 0.5, 1.5);
    target = f;
    EXPECT_EQ(kv_split_ob_in_place(cut, &target), 1);
    ASSERT_EQ(kv_type(target), KV_SHELL_ID);
    EXPECT_EQ(kvtest::faces_of((KV_SHELL*)target).size(), 2u);
    del(target);

    // A list: the curve member it does not own is copied first, the curve
    // it owns replaced by its parts.
    KV_OB* shared = line(0, 0.5, 1, 0.5);
    KV_OB* shared_before = kv_copy(shared);
    KV_LIST* l = list_of({});
    kv_list_add(l, shared, 0);
    kv_list_add(l, line(0, 0.2, 1, 0.2), 1);
    target = l;
    EXPECT_EQ(kv_split_ob_in_place(cut, &target), 0);
    EXPECT_EQ(target, l);
    EXPECT_EQ(kv_compare(shared, shared_before), 0);
    for (KV_LIST_LINK* k : {l->link0, l->link0->next}) {
        EXPECT_EQ(k->owned, 1);
        ASSERT_EQ(kv_type(k->ob), KV_LIST_ID);
        EXPECT_EQ(((KV_LIST*)k->ob)->length, 2);
    }
    // A curve member the cutter misses stops the walk with its code.
    KV_OB* missed = line(0, 5, 1, 5);
    target = missed;
    EXPECT_EQ(kv_split_ob_in_place(cut, &target), -2);
    EXPECT_EQ(target, missed);
    // A list stops at its first negative member: the crossed line after
    // the missed one stays whole.
    KV_LIST* l2 = list_of({line(0, 5, 1, 5), line(0, 0.2, 1, 0.2)});
    target = l2;
    EXPECT_EQ(kv_split_ob_in_place(cut, &target), -2);
    EXPECT_EQ(kv_type(l2->link0->next->ob), KV_CURVE_ID);
    del(l2);
    KV_OB* pt = point(3, 0, 0);
    target = pt;
    EXPECT_EQ(kv_split_ob_in_place(cut, &target), -1);
    EXPECT_EQ(kv_split_ob_in_place(nullptr, &target), -1);
    for (KV_OB* o : {(KV_OB*)cube, (KV_OB*)plane, cut, shared, shared_before, (KV_OB*)l, missed, pt}) del(o);
}

// A cancel at each poll of the shell walk: -32102 returned at once (not
// passed over), nothing leaked.
TEST(SplitObInPlace, CancelStopsTheWalk)
{
    GK_CANCEL_FUNC old = GK_SetCancelFunction(cancel_query);
    KV_SURFACE* plane = plane_at(0.3);
    int cancelled = 0;
    for (int k = 0; k < 40; ++k) {
        KV_SHELL* cube = kvtest::cube_shell();
        KV_OB* target = cube;
        g_cancel_after = k;
        const int r = kv_split_ob_in_place(plane, &target);
        const bool fired = g_cancel_after < 0;
        g_cancel_after = -1;
        if (!fired) {
            EXPECT_EQ(r, 4) << k;
            del(cube);
            break;
        }
        EXPECT_EQ(r, GK_CANCEL) << k;
        ++cancelled;
        del(cube);
    }
    EXPECT_GT(cancelled, 6);
    GK_SetCancelFunction(old);
    del(plane);
}

}  // namespace split_ob_test
