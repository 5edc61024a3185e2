// The IGES reader on files the peer modeller wrote (tests/data/iges, remade
// by make_fixtures.tcl there): every file opens with the peer's Global
// values, every entity reads or is a type without a reader, and the
// geometry read is the geometry the script built: the box's edges join its
// corners, the tilted cylinder's circles are placed by rotations taking z
// to its axis, the points are where they were put.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "gk/transfrm.h"
#include "iges_fixture.h"

namespace igesr_peer_test {

namespace {

// Reads the whole file unchanged, newlines included, which the record length and T record checks
// depend on. A missing file is reported by name and gives an empty string.
std::string iges_peer_file(const char* name)
{
    std::ifstream in(std::string(BRONT_TEST_DATA) + "/iges/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The D record count the file's own T record states.
int iges_terminate_d_count(const std::string& file)
{
    // The last record is 72 columns of text, T, seven columns of number and a newline, so its
    // letter stands nine bytes before the end, where the backward search begins. The 72 bytes
    // before it hold the totals, and the seven characters after the D are the count of D records.
    const size_t t = file.rfind('T', file.size() - 8 - 1);
    const std::string record = file.substr(t - 72, 72);
    const size_t d = record.find('D');
    return std::stoi(record.substr(d + 1, 7));
}

// The tolerance grows with scale, the size of the thing measured: at scale 30 two values may
// differ by 3e-8. Callers pass 1.0 for direction cosines and unit lengths.
bool iges_near_rel(double a, double b, double scale)
{
    return std::fabs(a - b) <= 1e-9 * scale;
}

const char* const kIgesPeerFiles[] = {"box_faces.igs",           "box_brep.igs",        "box_nurbs.igs",
                                  "cylinder_tilted.igs",     "cylinder_tilted_brep.igs",
                                  "cylinder_nurbs_brep.igs", "points.igs"};

TEST(IgesrPeer, EveryFileOpensWithThePeersGlobalValues)
{
    for (const char* name : kIgesPeerFiles) {
        const std::string file = iges_peer_file(name);
        igestest::Reader r(file);
        ASSERT_EQ(r.begin(), GK_SUCCESS) << name;
        // The reader found nothing to log while opening the file.
        EXPECT_EQ(r.log(), "") << name;
        // Eighty columns and a one-byte newline.
        EXPECT_EQ(r->record_length, 81) << name;
        EXPECT_EQ(r->param_delimiter, ',');
        EXPECT_EQ(r->record_delimiter, ';');
        EXPECT_STREQ(r->sender_file_name, "Filename.iges");
        EXPECT_STREQ(r->system_id, "Open CASCADE 7.6");
        EXPECT_EQ(r->unit_flag, 2) << name;
        EXPECT_STREQ(r->unit_name, "MM") << name;
        EXPECT_EQ(r->scale, 1.0) << name;
        EXPECT_EQ(r->max_line_width, 0.01);
        EXPECT_EQ(r->iges_version, 11);
        // Written by the script's run: 15H20261215.015032 in both dates.
        const int when[6] = {2026, 12, 15, 1, 50, 32};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r->creation_date[i], when[i]) << name;
            EXPECT_EQ(r->modified_date[i], when[i]) << name;
        }
        // DE_count counts entries, and the T record counts D records, two to an entry.
        EXPECT_EQ(2 * r->DE_count, iges_terminate_d_count(file)) << name;
        // Every entity reads, or is of a type the library has no reader for.
        for (int i = 0; i < r->DE_count; ++i) {
            // Reset for each entry, so the last check in the loop sees what this call left and not
            // an earlier entity. It asks for an entity on success and for null on any other
            // result.
            GK_IGES_ENTITY* e = nullptr;
            const int rc = r.entity(2 * i + 1, &e);
            EXPECT_TRUE(rc == GK_SUCCESS || rc == GK_NOT_SUPPORTED)
                << name << " entry " << 2 * i + 1 << " type " << r->DE[i].type << " rc " << rc;
            EXPECT_EQ(rc == GK_SUCCESS, e != nullptr);
        }
    }
}

TEST(IgesrPeer, BoxLinesJoinItsCorners)
{
    const double size[3] = {10, 20, 30};
    for (const char* name : {"box_faces.igs", "box_brep.igs"}) {
        igestest::Reader r(iges_peer_file(name));
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        // Each edge as its two corners, every coordinate 0 for the low side and 1 for the high
        // one; integers make equal edges compare equal despite rounding in the file.
        std::set<std::tuple<int, int, int, int, int, int>> edges;
        int lines = 0;
        for (int i = 0; i < r->DE_count; ++i) {
            if (r->DE[i].type != 110) continue;
            GK_IGES_ENTITY* e = nullptr;
            ASSERT_EQ(r.entity(2 * i + 1, &e), GK_SUCCESS);
            ++lines;
            int corner[2][3];
            int differ = 0;
            for (int k = 0; k < 3; ++k) {
                const double ends[2] = {e->line.start[k], e->line.end[k]};
                for (int s = 0; s < 2; ++s) {
                    // Each coordinate must be 0 or the full size of its axis. One that is neither
                    // fails the test and then counts as high, so the loop can go on.
                    const bool low = iges_near_rel(ends[s], 0.0, size[k]);
                    EXPECT_TRUE(low || iges_near_rel(ends[s], size[k], size[k]))
                        << name << " line " << 2 * i + 1 << " coordinate " << k << " = " << ends[s];
                    corner[s][k] = low ? 0 : 1;
                }
                // Counts the axes along which the two ends differ. An edge of the box has exactly
                // one; a face diagonal would have two and a line of no length none.
                differ += corner[0][k] != corner[1][k];
            }
            EXPECT_EQ(differ, 1) << name << " line " << 2 * i + 1 << " is no edge";
            const auto a = std::make_tuple(corner[0][0], corner[0][1], corner[0][2]);
            const auto b = std::make_tuple(corner[1][0], corner[1][1], corner[1][2]);
            // The ends are put in order, so a line drawn from (1,0,0) to (0,0,0) and its reverse
            // give the same entry.
            const auto lo = std::min(a, b), hi = std::max(a, b);
            edges.insert(std::tuple_cat(lo, hi));
        }
        // Lines may repeat an edge, so their number has only a lower bound; the distinct edges
        // must be exactly twelve.
        EXPECT_GE(lines, 12) << name;
        EXPECT_EQ(edges.size(), 12u) << name;
    }
    // The solid's face normals are the coordinate axes.
    igestest::Reader r(iges_peer_file("box_brep.igs"));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    int directions = 0;
    for (int i = 0; i < r->DE_count; ++i) {
        if (r->DE[i].type != 123) continue;
        GK_IGES_ENTITY* e = nullptr;
        ASSERT_EQ(r.entity(2 * i + 1, &e), GK_SUCCESS);
        // Holds the squared length, which needs no root to be compared with 1. A squared length of
        // 1 together with a largest component of 1 leaves nothing for the other two, so the vector
        // lies along an axis in either direction.
        double length = 0, largest = 0;
        for (double v : e->direction.direction) {
            length += v * v;
            largest = std::max(largest, std::fabs(v));
        }
        EXPECT_TRUE(iges_near_rel(length, 1.0, 1.0) && iges_near_rel(largest, 1.0, 1.0)) << 2 * i + 1;
        ++directions;
    }
    EXPECT_EQ(directions, 12);
}

TEST(IgesrPeer, TiltedCylinderArcsArePlacedByRotationsOntoItsAxis)
{
    // Component of the unit vector along (1,1,1). With a unit axis the dot products below are
    // cosines and lengths as they stand.
    const double s = 1.0 / std::sqrt(3.0);
    const double axis[3] = {s, s, s}, base[3] = {1, 2, 3};
    for (const char* name : {"cylinder_tilted.igs", "cylinder_tilted_brep.igs"}) {
        igestest::Reader r(iges_peer_file(name));
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        int arcs = 0;
        std::set<int> heights;
        for (int i = 0; i < r->DE_count; ++i) {
            // Only arcs placed by a matrix count; one without a transformation has no axis to
            // test.
            if (r->DE[i].type != 100 || r->DE[i].xform <= 0) continue;
            GK_IGES_DE* m = nullptr;
            ASSERT_EQ(GK_IGESR_GetDE(r.get(), r->DE[i].xform, &m), GK_SUCCESS);
            // Checked before the matrix member is read, since that member has meaning only for a
            // type 124 entity.
            ASSERT_EQ(m->type, 124);
            GK_IGES_ENTITY* e = nullptr;
            ASSERT_EQ(GK_IGESR_GetEntity(r.get(), m, &e), GK_SUCCESS);
            const auto& R = e->matrix.matrix;
            ++arcs;
            // Orthonormal columns.
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    // Dot product of columns a and b of the 3 by 3 part: 1 for a column with
                    // itself and 0 otherwise. The fourth column is the translation and is tested
                    // on its own.
                    const double d = R[0][a] * R[0][b] + R[1][a] * R[1][b] + R[2][a] * R[2][b];
                    EXPECT_TRUE(iges_near_rel(d, a == b ? 1.0 : 0.0, 1.0)) << name << " " << a << b << " " << d;
                }
            // z goes to plus or minus the axis.
            const double along = R[0][2] * axis[0] + R[1][2] * axis[1] + R[2][2] * axis[2];
            // The absolute value lets a circle face either way along the axis.
            EXPECT_TRUE(iges_near_rel(std::fabs(along), 1.0, 1.0)) << name << " " << along;
            // The circle's centre is on the axis, at its foot or its top.
            double t = 0, off = 0;
            // The translation column is where the local origin lands, taken as the circle's
            // centre. t is its height along the axis from the base, and off sums the squares of
            // what remains, the distance from the axis squared.
            for (int k = 0; k < 3; ++k) t += (R[k][3] - base[k]) * axis[k];
            for (int k = 0; k < 3; ++k) off += std::pow(R[k][3] - base[k] - t * axis[k], 2);
            EXPECT_TRUE(iges_near_rel(std::sqrt(off), 0.0, 10.0)) << name;
            EXPECT_TRUE(iges_near_rel(t, 0.0, 10.0) || iges_near_rel(t, 10.0, 10.0)) << name << " t = " << t;
            // Rounded to an integer so that heights such as 9.999999999 and 10 fall together in
            // the set. Both 0 and 10 must turn up, which shows that circles were found at each
            // end.
            heights.insert(static_cast<int>(std::lround(t)));
        }
        EXPECT_GE(arcs, 2) << name;
        EXPECT_EQ(heights, (std::set<int>{0, 10})) << name;
    }
}

TEST(IgesrPeer, PointsWhereTheyWerePut)
{
    igestest::Reader r(iges_peer_file("points.igs"));
    ASSERT_EQ(r.begin(), GK_SUCCESS);
    std::set<std::tuple<double, double, double>> got;
    for (int i = 0; i < r->DE_count; ++i) {
        if (r->DE[i].type != 116) continue;
        GK_IGES_ENTITY* e = nullptr;
        ASSERT_EQ(r.entity(2 * i + 1, &e), GK_SUCCESS);
        // Compared as exact doubles: 0.001 has to be read to the same value as the literal below.
        // The set takes no account of the order of the points or of repeats.
        got.insert({e->point.point[0], e->point.point[1], e->point.point[2]});
    }
    EXPECT_EQ(got, (std::set<std::tuple<double, double, double>>{{1, 2, 3}, {-4, 5.5, 0.001}}));
}

// ------------------------------------------------ shapes on a tilted axis

// The shapes of make_fixtures.tcl on the axis through (1, 2, 3) along
// (1, 1, 1): how far a point lies off each, from the shape's own closed
// form.
enum class PeerShape { cylinder, cone, sphere, torus };

struct PeerAxisFrame {
    double c[3] = {1, 2, 3};
    double a[3];
    PeerAxisFrame()
    {
        // The axis must have length 1, because split() uses dot products with it as heights.
        const double s = 1.0 / std::sqrt(3.0);
        a[0] = a[1] = a[2] = s;
    }
    // Height along the axis and distance from it.
    void split(const double* p, double* h, double* rho) const
    {
        double d[3], along = 0;
        // Stores the offset from the base point and adds up its height in one pass. The second
        // loop needs the finished height, so the two cannot be merged. For (2,3,4) the offset is
        // (1,1,1), the height is the root of 3 and the distance 0.
        for (int k = 0; k < 3; ++k) along += (d[k] = p[k] - c[k]) * a[k];
        double r2 = 0;
        for (int k = 0; k < 3; ++k) r2 += std::pow(d[k] - along * a[k], 2);
        *h = along;
        *rho = std::sqrt(r2);
    }
};

double peer_off_shape(PeerShape shape, const double* p)
{
    const PeerAxisFrame f;
    double h = 0, rho = 0;
    f.split(p, &h, &rho);
    switch (shape) {
    case PeerShape::cylinder: return std::fabs(rho - 5.0);
    // The radius is 4 at the base and falls by half a unit for each unit of height: 1 at height 6
    // and 0 at the apex, height 8. The gap is taken straight out from the axis, not at right
    // angles to the slope.
    case PeerShape::cone: return std::fabs(rho - (4.0 - 0.5 * h));
    case PeerShape::sphere: return std::fabs(std::sqrt(rho * rho + h * h) - 5.0);
    // In the half plane through the axis the tube is a circle of radius 2 about the point at
    // distance 6 and height 0.
    case PeerShape::torus: return std::fabs(std::sqrt((rho - 6.0) * (rho - 6.0) + h * h) - 2.0);
    }
    // Far above any tolerance, so a shape without a case fails its check.
    return 1e300;
}

void peer_apply(const GK_XFORM m, const double* p, double* out)
{
    // The result is built in a local array because callers pass the same array for p and out;
    // writing out[0] early would spoil the next rows.
    double q[3];
    for (int r = 0; r < 3; ++r) q[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
    std::memcpy(out, q, sizeof q);
}

// Cox-de Boor on the record's knots (one extra copy of each end).
double peer_basis(const std::vector<double>& U, int i, int p, double t, bool last)
{
    // Spans are closed on the left, so a parameter on an inner knot belongs to one span only. At
    // the end of the domain that would leave every function zero, so last turns the spans round to
    // be closed on the right.
    if (p == 0) return last ? (U[i] < t && t <= U[i + 1]) : (U[i] <= t && t < U[i + 1]);
    double v = 0;
    // Repeated knots make spans of no length; their terms are left out, since they would divide by
    // zero.
    if (U[i + p] != U[i]) v += (t - U[i]) / (U[i + p] - U[i]) * peer_basis(U, i, p - 1, t, last);
    if (U[i + p + 1] != U[i + 1])
        v += (U[i + p + 1] - t) / (U[i + p + 1] - U[i + 1]) * peer_basis(U, i + 1, p - 1, t, last);
    return v;
}

std::vector<double> peer_knots(int order, int n, const double* k)
{
    // The record holds order + n - 2 knots and the recursion needs order + n, so the first and the
    // last are doubled. With order 4 and four control points, 0,0,0,1,1,1 becomes four zeros and
    // four ones.
    std::vector<double> U(k, k + order + n - 2);
    U.insert(U.begin(), k[0]);
    U.push_back(k[order + n - 3]);
    return U;
}

void peer_eval_nurb(const GK_NURB* c, double t, double* out)
{
    const auto U = peer_knots(c->order, c->cv_count, c->knot);
    // The domain ends at knot[cv_count - 1] in the record's own numbering.
    const bool last = t >= c->knot[c->cv_count - 1];
    // A rational curve has one more value in each control point, its weight.
    const int cvdim = c->dim + c->is_rat;
    double sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < c->cv_count; ++i) {
        const double b = peer_basis(U, i, c->order - 1, t, last);
        for (int d = 0; d < cvdim; ++d) sum[d] += b * c->cv[i * cvdim + d];
    }
    // The coordinates are stored already multiplied by the weight, so the sums are divided by the
    // summed weight. A curve of fewer than three dimensions gets zeros for the rest.
    for (int d = 0; d < 3; ++d) out[d] = d < c->dim ? (c->is_rat ? sum[d] / sum[c->dim] : sum[d]) : 0.0;
}

void peer_eval_srf(const GK_NURBSRF* s, double u, double v, double* out)
{
    const auto U = peer_knots(s->order[0], s->cv_count[0], s->knot[0]);
    const auto V = peer_knots(s->order[1], s->cv_count[1], s->knot[1]);
    const bool lu = u >= s->knot[0][s->cv_count[0] - 1], lv = v >= s->knot[1][s->cv_count[1] - 1];
    const int cvdim = s->dim + s->is_rat;
    double sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < s->cv_count[0]; ++i) {
        const double bu = peer_basis(U, i, s->order[0] - 1, u, lu);
        // Few of the functions are nonzero at one parameter, so skipping a zero saves the whole
        // inner loop.
        if (bu == 0) continue;
        for (int j = 0; j < s->cv_count[1]; ++j) {
            const double b = bu * peer_basis(V, j, s->order[1] - 1, v, lv);
            // The second direction runs fastest in the control points: with three of them in v,
            // point (1,2) is number 5.
            for (int d = 0; d < cvdim; ++d) sum[d] += b * s->cv[(i * s->cv_count[1] + j) * cvdim + d];
        }
    }
    // Takes the surface as three-dimensional, with the weight in the fourth place.
    for (int d = 0; d < 3; ++d) out[d] = s->is_rat ? sum[d] / sum[3] : sum[d];
}

// Points along a curve entity in model coordinates, its ends first and
// last (100 arcs, 110 lines, 126 splines and 102 composites of them).
bool peer_curve_points(igestest::Reader& r, int pointer, const GK_XFORM outer, std::vector<std::array<double, 3>>* pts)
{
    GK_IGES_ENTITY* e = nullptr;
    if (r.entity(pointer, &e) != GK_SUCCESS || !e) return false;
    GK_XFORM m;
    // The entity's own transformation acts first and the one handed in after it. A composite
    // passes the product on, so its members are placed by every level above them.
    GK_MultiplyXform(outer, e->xform, m);
    // DE pointers are odd, so the integer division gives the index: 7 is entry 3.
    const int type = r->DE[pointer / 2].type;
    auto put = [&](const double* p) {
        std::array<double, 3> q;
        peer_apply(m, p, q.data());
        pts->push_back(q);
    };
    constexpr int N = 24;
    if (type == 102) {
        // Members add their points in order, so the first point belongs to the first member and
        // the last to the last. A joint between two members appears twice.
        for (int i = 0; i < e->composite.count; ++i)
            if (!peer_curve_points(r, e->composite.members[i], m, pts)) return false;
        return true;
    }
    for (int k = 0; k <= N; ++k) {
        const double f = double(k) / N;
        double p[3];
        if (type == 110) {
            for (int d = 0; d < 3; ++d) p[d] = e->line.start[d] + f * (e->line.end[d] - e->line.start[d]);
        } else if (type == 100) {
            const GK_IGES_ARC& a = e->arc;
            const double r0 = std::hypot(a.start[0] - a.center[0], a.start[1] - a.center[1]);
            const double t0 = std::atan2(a.start[1] - a.center[1], a.start[0] - a.center[0]);
            double t1 = std::atan2(a.end[1] - a.center[1], a.end[0] - a.center[0]);
            // Arcs run counterclockwise from start to end. A start at angle 0 and an end at -90
            // degrees give an end of 270; equal ends give a full circle instead of nothing.
            if (t1 <= t0) t1 += 2 * M_PI;
            const double t = t0 + f * (t1 - t0);
            p[0] = a.center[0] + r0 * std::cos(t);
            p[1] = a.center[1] + r0 * std::sin(t);
            p[2] = a.zt;
            // The last point is the end as stored, not one computed from the start radius, so the
            // tests of how curves join see the file's own value.
            if (k == N) p[0] = a.end[0], p[1] = a.end[1];
        } else if (type == 126) {
            const GK_NURB* c = e->bspline.curve;
            // The curve's domain in the record's knots, from knot[order - 2] to knot[cv_count -
            // 1]; knots outside it only support the end functions.
            const double t0 = c->knot[c->order - 2], t1 = c->knot[c->cv_count - 1];
            peer_eval_nurb(c, t0 + f * (t1 - t0), p);
        } else {
            return false;
        }
        put(p);
    }
    return true;
}

double peer_gap(const std::array<double, 3>& a, const double* b)
{
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

struct PeerShapeFile {
    const char* name;
    PeerShape shape;
};

// The names matter beyond opening the files: the test looks for "brep" and "nurbs" in them to
// decide which kinds of entity must have been found.
const PeerShapeFile kPeerShapeFiles[] = {
    {"cylinder_tilted.igs", PeerShape::cylinder}, {"cylinder_tilted_brep.igs", PeerShape::cylinder},
    {"cylinder_nurbs_brep.igs", PeerShape::cylinder}, {"cone_faces.igs", PeerShape::cone},
    {"cone_brep.igs", PeerShape::cone},           {"cone_nurbs_faces.igs", PeerShape::cone},
    {"cone_nurbs_brep.igs", PeerShape::cone},     {"sphere_faces.igs", PeerShape::sphere},
    {"sphere_brep.igs", PeerShape::sphere},       {"sphere_nurbs_faces.igs", PeerShape::sphere},
    {"sphere_nurbs_brep.igs", PeerShape::sphere}, {"torus_faces.igs", PeerShape::torus},
    {"torus_brep.igs", PeerShape::torus},         {"torus_nurbs_faces.igs", PeerShape::torus},
    {"torus_nurbs_brep.igs", PeerShape::torus},
};

// The peer writes about ten significant digits; the shapes are of size 10.
constexpr double kPeerTol = 1e-9 * 10.0;

TEST(IgesrPeer, ShapesOnATiltedAxis)
{
    const PeerAxisFrame axis;
    GK_XFORM identity;
    GK_IdentityXform(identity);
    for (const PeerShapeFile& file : kPeerShapeFiles) {
        SCOPED_TRACE(file.name);
        igestest::Reader r(iges_peer_file(file.name));
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        int analytic = 0, samples = 0, edges = 0, loops = 0, faces = 0;
        for (int i = 0; i < r->DE_count; ++i) {
            const int type = r->DE[i].type, pointer = 2 * i + 1;
            GK_IGES_ENTITY* e = nullptr;
            // Every entry of these files must read; a type without a reader stops the test here.
            ASSERT_EQ(r.entity(pointer, &e), GK_SUCCESS) << "entry " << pointer << " type " << type;
            if (type >= 192 && type <= 198) {
                // The record's placement after the entity's transformation.
                const GK_XFORM* place = type == 196 ? &e->sphere.xform : (type == 198 ? &e->torus.xform : &e->frustrum.xform);
                GK_XFORM m;
                GK_MultiplyXform(e->xform, *place, m);
                const double origin[3] = {0, 0, 0};
                double L[3], h = 0, rho = 0;
                // The placed local origin is the location of the surface, and split() gives its
                // height and its distance from the common axis.
                peer_apply(m, origin, L);
                axis.split(L, &h, &rho);
                EXPECT_NEAR(rho, 0.0, kPeerTol) << "location off the axis";
                const double along = m[0][2] * axis.a[0] + m[1][2] * axis.a[1] + m[2][2] * axis.a[2];
                // A sphere looks the same whatever its axis, so its direction is left out.
                if (type != 196) {
                    EXPECT_NEAR(std::fabs(along), 1.0, kPeerTol) << "axis";
                }
                if (type == 192) {
                    EXPECT_NEAR(e->frustrum.rx[0], 5.0, kPeerTol);
                    EXPECT_NEAR(e->frustrum.ry[1], 5.0, kPeerTol);
                }
                if (type == 194) {
                    // Radius at the location, and the apex 8 along the axis
                    // from the base.
                    EXPECT_NEAR(e->frustrum.rx[0], 4.0 - 0.5 * h, kPeerTol);
                    // The local point at the frustum's height on its own z axis must land on the
                    // apex, whichever way that axis points and wherever the location lies on the
                    // cone.
                    const double top[3] = {0, 0, e->frustrum.height};
                    double apex[3];
                    peer_apply(m, top, apex);
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(apex[k], axis.c[k] + 8.0 * axis.a[k], kPeerTol) << "apex";
                }
                if (type == 196) {
                    EXPECT_NEAR(h, 0.0, kPeerTol);
                    EXPECT_NEAR(e->sphere.radius, 5.0, kPeerTol);
                }
                if (type == 198) {
                    EXPECT_NEAR(h, 0.0, kPeerTol);
                    EXPECT_NEAR(e->torus.maj_radius, 6.0, kPeerTol);
                    EXPECT_NEAR(e->torus.min_radius, 2.0, kPeerTol);
                }
                ++analytic;
            }
            if (type == 128) {
                const GK_NURBSRF* s = e->bspline_surface.surface;
                const double u0 = s->knot[0][s->order[0] - 2], u1 = s->knot[0][s->cv_count[0] - 1];
                const double v0 = s->knot[1][s->order[1] - 2], v1 = s->knot[1][s->cv_count[1] - 1];
                // The lateral surface, or a cap's plane (whose untrimmed
                // patch reaches past the disc): the worst sample of each.
                const double top = file.shape == PeerShape::cylinder ? 10.0 : 6.0;
                // Cylinders and cones have flat ends at height 0 and at top; spheres and tori have
                // none, so every patch of theirs must lie on the shape itself.
                const bool capped = file.shape == PeerShape::cylinder || file.shape == PeerShape::cone;
                double worst[3] = {0, 0, 0};
                for (int a = 0; a <= 12; ++a)
                    for (int b = 0; b <= 12; ++b) {
                        double p[3], h = 0, rho = 0;
                        // A grid of 13 by 13 over the whole domain, both ends included.
                        peer_eval_srf(s, u0 + (u1 - u0) * a / 12, v0 + (v1 - v0) * b / 12, p);
                        peer_apply(e->xform, p, p);
                        axis.split(p, &h, &rho);
                        // One running maximum for each surface the patch might be: the lateral
                        // shape, the plane at height 0 and the plane at top.
                        worst[0] = std::max(worst[0], peer_off_shape(file.shape, p));
                        worst[1] = std::max(worst[1], std::fabs(h));
                        worst[2] = std::max(worst[2], std::fabs(h - top));
                        ++samples;
                    }
                // The smallest is taken only after the maxima are complete, so all 169 samples
                // must fit the same surface. Choosing the nearest surface for each sample would
                // let a patch lie partly on one and partly on another.
                const double best = capped ? std::min({worst[0], worst[1], worst[2]}) : worst[0];
                EXPECT_LE(best, kPeerTol) << "128 entry " << pointer;
            }
            if (type == 504) {
                for (int k = 0; k < e->edge_list.count; ++k) {
                    const GK_IGES_EDGE& g = e->edge_list.edges[k];
                    std::vector<std::array<double, 3>> pts;
                    ASSERT_TRUE(peer_curve_points(r, g.curve, identity, &pts)) << "edge " << k;
                    GK_IGES_ENTITY *sv = nullptr, *tv = nullptr;
                    ASSERT_EQ(r.entity(g.start_list, &sv), GK_SUCCESS);
                    ASSERT_EQ(r.entity(g.end_list, &tv), GK_SUCCESS);
                    // Vertex numbers start at 1 and each vertex takes three doubles, so vertex 2
                    // begins at offset 3.
                    EXPECT_LE(peer_gap(pts.front(), sv->vertex_list.points + 3 * (g.start_index - 1)), kPeerTol)
                        << "edge " << k << " start";
                    EXPECT_LE(peer_gap(pts.back(), tv->vertex_list.points + 3 * (g.end_index - 1)), kPeerTol)
                        << "edge " << k << " end";
                    // The circles round the caps lie on the lateral surface as well, so one check
                    // serves every edge.
                    for (const auto& p : pts) EXPECT_LE(peer_off_shape(file.shape, p.data()), kPeerTol) << "edge " << k;
                    ++edges;
                }
            }
            if (type == 508) {
                std::vector<std::array<double, 3>> starts, ends;
                for (int k = 0; k < e->loop.count; ++k) {
                    const GK_IGES_BOUNDARY_ENTRY& b = e->loop.entries[k];
                    // A vertex entry has no curve to follow and is left out; the edges on both
                    // sides of it are compared with each other.
                    if (b.is_vertex) continue;
                    std::vector<std::array<double, 3>> pts;
                    ASSERT_TRUE(peer_curve_points(r, b.curve, identity, &pts));
                    // A reversed edge is travelled from its last point to its first, so its ends
                    // change places.
                    starts.push_back(b.reversed ? pts.back() : pts.front());
                    ends.push_back(b.reversed ? pts.front() : pts.back());
                }
                // Each end must meet the next start, and the remainder brings the last back to the
                // first: with four edges, end 3 is compared with start 0.
                for (size_t k = 0; k < ends.size(); ++k)
                    EXPECT_LE(peer_gap(ends[k], starts[(k + 1) % starts.size()].data()), kPeerTol)
                        << "loop " << pointer << " element " << k;
                ++loops;
            }
            // Only faces with an outer boundary of their own, which is the first in the list. Its
            // 142 entry leads on to the model-space curve.
            if (type == 144 && e->face.outer == 1) {
                GK_IGES_ENTITY* outer = nullptr;
                ASSERT_EQ(r.entity(e->face.boundaries[0], &outer), GK_SUCCESS);
                ASSERT_EQ(r->DE[e->face.boundaries[0] / 2].type, 142);
                GK_IGES_ENTITY* crv = nullptr;
                const int cptr = outer->curve_on_surface.entry.curve;
                ASSERT_EQ(r.entity(cptr, &crv), GK_SUCCESS);
                // Each member joins the next, the last the first.
                std::vector<int> members;
                if (r->DE[cptr / 2].type == 102)
                    members.assign(crv->composite.members, crv->composite.members + crv->composite.count);
                else
                    members.push_back(cptr);
                std::vector<std::array<double, 3>> first, last;
                for (int m : members) {
                    std::vector<std::array<double, 3>> pts;
                    // A lone curve brings its own transformation, which peer_curve_points applies.
                    // Members reached here without going through their composite need that
                    // composite's transformation handed in, or it would be lost.
                    ASSERT_TRUE(peer_curve_points(r, m, m == cptr ? identity : crv->xform, &pts));
                    first.push_back(pts.front());
                    last.push_back(pts.back());
                    for (const auto& p : pts) EXPECT_LE(peer_off_shape(file.shape, p.data()), kPeerTol) << "member " << m;
                }
                // Nothing is reversed in this check: the members themselves must run head to tail.
                for (size_t k = 0; k < members.size(); ++k)
                    EXPECT_LE(peer_gap(last[k], first[(k + 1) % members.size()].data()), kPeerTol)
                        << "face " << pointer << " member " << k;
                ++faces;
            }
        }
        const bool brep = std::strstr(file.name, "brep") != nullptr;
        const bool nurbs = std::strstr(file.name, "nurbs") != nullptr;
        // The checks above run only for entities that turn up, so a file without any would pass
        // unseen. These counts require edges and loops in a brep file and trimmed faces in the
        // others.
        if (brep) {
            EXPECT_GT(edges, 0);
            EXPECT_GT(loops, 0);
        } else {
            EXPECT_GT(faces, 0);
        }
        if (nurbs) {
            EXPECT_GT(samples, 0);
        }
        // A solid written with analytic surfaces has a single one in the range 192 to 198.
        if (brep && !nurbs) {
            EXPECT_EQ(analytic, 1);
        }
    }
}

}  // namespace

}  // namespace igesr_peer_test
