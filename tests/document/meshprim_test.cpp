// The mesh primitives: point and triangle counts, every triangle turned
// away from the inside of its (convex) solid, points on the closed forms,
// and the densities and sizes that build nothing.
#include "document/meshprim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace meshprim_test {

namespace {

// The deleter routes each owned mesh to FreeMeshData. unique_ptr skips its deleter for a null
// pointer, so a build that returned nothing can be held in a MeshPtr too.
struct MeshFree {
    void operator()(MESHDATA* md) const { FreeMeshData(md); }
};
using MeshPtr = std::unique_ptr<MESHDATA, MeshFree>;

// A tilted right-handed frame about o.
CPLANE Frame(double ox, double oy, double oz)
{
    // Angle a turns the x axis within the world XY plane and b tilts the y axis out of it. Both
    // axes are unit length and their dot product cancels to 0, so frame coordinates are true
    // distances and radii can be compared directly.
    const double a = 0.4, b = 1.1;
    return {{ox, oy, oz},
            {std::cos(a), std::sin(a), 0},
            {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)}};
}

// Triangles whose normal does not point away from the inside point c (or
// toward it with inward set); degenerate ones count as wrong too.
int WrongTurns(const MESHDATA* md, const double* c, bool inward = false)
{
    // The sign test needs c strictly inside a convex solid: then c lies on the inner side of every
    // face plane, and the face centre seen from c always leans outward.
    int wrong = 0;
    for (int f = 0; f < md->nfaces; ++f) {
        const int32_t* t = md->faces + 3 * f;
        // Indexes are checked before they are used to form pointers into the points. The result -1
        // differs from the expected 0, so a bad index fails the caller's check as well.
        for (int k = 0; k < 3; ++k)
            if (t[k] < 0 || t[k] >= md->npoints) return -1;
        const double *a = md->points + 3 * t[0], *b = md->points + 3 * t[1],
                     *d = md->points + 3 * t[2];
        double e1[3], e2[3], n[3], m[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = b[k] - a[k];
            e2[k] = d[k] - a[k];
            m[k] = (a[k] + b[k] + d[k]) / 3 - c[k];
        }
        // The cross product e1 x e2 gives the normal by the right-hand rule. With c at the origin
        // and the triangle (0,0,1), (1,0,1), (0,1,1), n is (0,0,1), m is (1/3,1/3,1) and s is 1,
        // so it faces away; swapping two corners gives -1.
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const double s = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
        // The comparisons are negated rather than reversed so that s = 0 from a collapsed
        // triangle, and a NaN, count as wrong in both modes.
        if (inward ? !(s < 0) : !(s > 0)) ++wrong;
    }
    return wrong;
}

// The point at frame coordinates (x, y, z).
void At(const CPLANE& f, double x, double y, double z, double* out)
{
    double n[3];
    CplaneNormal(&f, n);
    for (int k = 0; k < 3; ++k) out[k] = f.origin[k] + x * f.xaxis[k] + y * f.yaxis[k] + z * n[k];
}

TEST(MeshPrimitives, CountsAndTurnsAtEachDensity)
{
    const CPLANE f = Frame(1, -2, 3);
    const CIRCLEREC sphere = {f, 2};
    const CYLINDERREC cyl = {{f, 1.5}, 4};
    const RECTREC rect = {f, 3, 2};
    const BOXREC box = {f, 3, 2, 1};
    // Inside points for the convex solids: half way up the cylinder of height 4, one unit above
    // the base of the cone, and the centre of the 3 x 2 x 1 box.
    double mid[3], low[3], boxc[3];
    At(f, 0, 0, 2, mid);
    At(f, 0, 0, 1, low);
    At(f, 1.5, 1, 0.5, boxc);
    // A null inside marks the open plane, which encloses nothing and is tested from a point below
    // it instead. The builders capture the shapes by reference, so those must outlive the table.
    struct CASE {
        const char* name;
        std::function<MESHDATA*(int)> build;
        std::function<long(long)> points, faces;
        const double* inside;
    };
    // Points and triangles as functions of one density d used in every direction. At d = 3 the
    // sphere has 3 * 3 + 2 = 11 points and 18 triangles, the box 6 * 16 = 96 points and 108
    // triangles.
    const CASE cases[] = {
        {"sphere", [&](int d) { return BuildMeshSphere(&sphere, d, d); },
         [](long d) { return d * d + 2; }, [](long d) { return 2 * d * d; }, f.origin},
        {"cylinder", [&](int d) { return BuildMeshCylinder(&cyl, d, d); },
         [](long d) { return d * (d + 3) + 2; }, [](long d) { return 2 * d * d + 2 * d; }, mid},
        {"cone", [&](int d) { return BuildMeshCone(&cyl, d, d); },
         [](long d) { return d * d + 2 * d + 1; }, [](long d) { return 2 * d * d; }, low},
        {"plane", [&](int d) { return BuildMeshPlane(&rect, d, d); },
         [](long d) { return (d + 1) * (d + 1); }, [](long d) { return 2 * d * d; }, nullptr},
        {"box", [&](int d) { return BuildMeshBox(&box, d, d, d); },
         [](long d) { return 6 * (d + 1) * (d + 1); }, [](long d) { return 12 * d * d; }, boxc},
    };
    // The tabled counts at the start-up densities.
    const long at30[5][2] = {{902, 1800}, {992, 1860}, {961, 1800}, {961, 1800}, {5766, 10800}};
    // The index ties each case to its row in at30, and i < 3 below picks out the three round
    // shapes, so the order of both tables matters.
    for (int i = 0; i < 5; ++i) {
        const CASE& c = cases[i];
        for (int d : {1, 3, 30}) {
            SCOPED_TRACE(testing::Message() << c.name << " density " << d);
            MeshPtr md(c.build(d));
            // Fewer than 3 circle points build nothing.
            if (d == 1 && i < 3) {
                EXPECT_EQ(md, nullptr);
                continue;
            }
            ASSERT_NE(md, nullptr);
            EXPECT_EQ(md->npoints, c.points(d));
            EXPECT_EQ(md->nfaces, c.faces(d));
            if (d == 30) {
                EXPECT_EQ(md->npoints, at30[i][0]);
                EXPECT_EQ(md->nfaces, at30[i][1]);
            }
            EXPECT_EQ(md->point_capacity, 0);
            EXPECT_EQ(md->face_capacity, 0);
            if (c.inside) {
                EXPECT_EQ(WrongTurns(md.get(), c.inside), 0);
            } else {
                // The plane faces +Z.
                double above[3];
                // Seen from z = -1 under the middle of the 3 x 2 rectangle, a triangle turned away
                // is one whose normal runs along +Z; the in-plane part of m adds nothing to the
                // product.
                At(f, 1.5, 1, -1, above);
                EXPECT_EQ(WrongTurns(md.get(), above), 0);
            }
        }
    }
}

TEST(MeshPrimitives, ShapesOnTheirClosedForms)
{
    const CPLANE f = Frame(0, 1, 2);
    const CIRCLEREC sphere = {f, 2};
    // The two densities differ, and the loop covers the poles as well as the rings, so every point
    // must lie at radius 2.
    MeshPtr s(BuildMeshSphere(&sphere, 7, 5));
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < s->npoints; ++i) {
        const double* p = s->points + 3 * i;
        EXPECT_NEAR(std::hypot(p[0] - f.origin[0], p[1] - f.origin[1], p[2] - f.origin[2]), 2,
                    1e-12);
    }
    // One layer: only the two caps; one ring of a cone: base and top fans.
    MeshPtr one(BuildMeshSphere(&sphere, 5, 1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->nfaces, 10);
    const CYLINDERREC cone = {{f, 1}, 3};
    MeshPtr c1(BuildMeshCone(&cone, 5, 1));
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->nfaces, 10);
    double apex[3];
    At(f, 0, 0, 3, apex);
    // Points 10 to 14 are five coincident copies of the apex, one for each step around. This
    // relies on the order in which the cone stores its points.
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(c1->points[3 * (10 + k) + j], apex[j], 1e-12);
    // Box sides keep their own grids: x density 2 and y density 5 leave the
    // sides x = a and x = 0 on 6 x (nz + 1) points each.
    const BOXREC box = {f, 3, 2, 1};
    MeshPtr b(BuildMeshBox(&box, 2, 5, 4));
    ASSERT_NE(b, nullptr);
    // The sides that come first hold 30 points on 3 x 5 grids and 36 on 3 x 6 grids, so the x
    // sides start at 66. Points 66 to 95 must have x = 3 and points 96 to 125 x = 0.
    const int first5 = 2 * 3 * 5 + 2 * 3 * 6;
    EXPECT_EQ(b->npoints, first5 + 2 * 6 * 5);
    for (int i = first5; i < b->npoints; ++i) {
        double q[3];
        CplaneCoordinates(&f, b->points + 3 * i, q);
        EXPECT_NEAR(q[0], i < first5 + 30 ? 3 : 0, 1e-12);
    }
}

TEST(MeshPrimitives, NegativeBoxFacesInward)
{
    const CPLANE f = Frame(0, 0, 0);
    // A z size of -2 spans z from 0 down to -2, which puts the centre at (1, 1, -1). Negating one
    // size mirrors the box, and a mirror reverses the turn of each triangle.
    const BOXREC box = {f, 2, 2, -2};
    MeshPtr b(BuildMeshBox(&box, 3, 3, 3));
    ASSERT_NE(b, nullptr);
    double c[3];
    At(f, 1, 1, -1, c);
    EXPECT_EQ(WrongTurns(b.get(), c, true), 0);
}

TEST(MeshPrimitives, RefusedInputsBuildNothing)
{
    const CPLANE f = Frame(0, 0, 0);
    const CIRCLEREC sphere = {f, 1};
    const CYLINDERREC low = {{f, 1}, 9e-7}, down = {{f, 1}, -2}, ok = {{f, 1}, 2};
    const RECTREC rect = {f, 1, 1};
    const BOXREC box = {f, 1, 1, 1};
    // The meshes are built while the table is initialised. For the 32-bit cases, 70000 * 70000 is
    // 4.9e9 and even the two large faces of the 40000 x 40000 x 1 box need about 3.2e9 points,
    // above the int32_t limit of 2147483647.
    const struct {
        const char* name;
        MESHDATA* md;
    } cases[] = {
        {"sphere of 2 points around", BuildMeshSphere(&sphere, 2, 5)},
        {"sphere of no layer", BuildMeshSphere(&sphere, 5, 0)},
        {"sphere past 32-bit indexes", BuildMeshSphere(&sphere, 70000, 70000)},
        {"cone below 1e-6", BuildMeshCone(&low, 5, 5)},
        {"cone downward", BuildMeshCone(&down, 5, 5)},
        {"cone of no ring", BuildMeshCone(&ok, 5, 0)},
        {"cylinder downward", BuildMeshCylinder(&down, 5, 5)},
        {"cylinder of negative layers", BuildMeshCylinder(&ok, 5, -1)},
        {"cylinder past 32-bit indexes", BuildMeshCylinder(&ok, 50000, 50000)},
        {"plane of no cells", BuildMeshPlane(&rect, 0, 4)},
        {"plane past 32-bit indexes", BuildMeshPlane(&rect, 100000, 100000)},
        {"box of no z cells", BuildMeshBox(&box, 2, 2, 0)},
        {"box past 32-bit indexes", BuildMeshBox(&box, 40000, 40000, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.md, nullptr) << c.name;
        // The table holds raw pointers, so a mesh that was built against expectation is released
        // here after its failure is reported.
        FreeMeshData(c.md);
    }
}

}  // namespace

}  // namespace meshprim_test
