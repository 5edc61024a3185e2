// The IGES reader on files the peer modeller wrote (tests/data/iges, remade
// by make_fixtures.tcl there): every file opens with the peer's Global
// values, every entity reads or is a type without a reader, and the
// geometry read is the geometry the script built: the box's edges join its
// corners, the tilted cylinder's circles are placed by rotations taking z
// to its axis, the points are where they were put.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>

#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "iges_fixture.h"

namespace igesr_peer_test {

namespace {

std::string iges_peer_file(const char* name)
{
    std::ifstream in(std::string(BRONT_TEST_DATA) + "/iges/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The D record count the file's own T record states.
int iges_terminate_d_count(const std::string& file)
{
    const size_t t = file.rfind('T', file.size() - 8 - 1);
    const std::string record = file.substr(t - 72, 72);
    const size_t d = record.find('D');
    return std::stoi(record.substr(d + 1, 7));
}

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
        EXPECT_EQ(r.log(), "") << name;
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
        EXPECT_EQ(2 * r->DE_count, iges_terminate_d_count(file)) << name;
        // Every entity reads, or is of a type the library has no reader for.
        for (int i = 0; i < r->DE_count; ++i) {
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
                    const bool low = iges_near_rel(ends[s], 0.0, size[k]);
                    EXPECT_TRUE(low || iges_near_rel(ends[s], size[k], size[k]))
                        << name << " line " << 2 * i + 1 << " coordinate " << k << " = " << ends[s];
                    corner[s][k] = low ? 0 : 1;
                }
                differ += corner[0][k] != corner[1][k];
            }
            EXPECT_EQ(differ, 1) << name << " line " << 2 * i + 1 << " is no edge";
            const auto a = std::make_tuple(corner[0][0], corner[0][1], corner[0][2]);
            const auto b = std::make_tuple(corner[1][0], corner[1][1], corner[1][2]);
            const auto lo = std::min(a, b), hi = std::max(a, b);
            edges.insert(std::tuple_cat(lo, hi));
        }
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
    const double s = 1.0 / std::sqrt(3.0);
    const double axis[3] = {s, s, s}, base[3] = {1, 2, 3};
    for (const char* name : {"cylinder_tilted.igs", "cylinder_tilted_brep.igs"}) {
        igestest::Reader r(iges_peer_file(name));
        ASSERT_EQ(r.begin(), GK_SUCCESS);
        int arcs = 0;
        std::set<int> heights;
        for (int i = 0; i < r->DE_count; ++i) {
            if (r->DE[i].type != 100 || r->DE[i].xform <= 0) continue;
            GK_IGES_DE* m = nullptr;
            ASSERT_EQ(GK_IGESR_GetDE(r.get(), r->DE[i].xform, &m), GK_SUCCESS);
            ASSERT_EQ(m->type, 124);
            GK_IGES_ENTITY* e = nullptr;
            ASSERT_EQ(GK_IGESR_GetEntity(r.get(), m, &e), GK_SUCCESS);
            const auto& R = e->matrix.matrix;
            ++arcs;
            // Orthonormal columns.
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    const double d = R[0][a] * R[0][b] + R[1][a] * R[1][b] + R[2][a] * R[2][b];
                    EXPECT_TRUE(iges_near_rel(d, a == b ? 1.0 : 0.0, 1.0)) << name << " " << a << b << " " << d;
                }
            // z goes to plus or minus the axis.
            const double along = R[0][2] * axis[0] + R[1][2] * axis[1] + R[2][2] * axis[2];
            EXPECT_TRUE(iges_near_rel(std::fabs(along), 1.0, 1.0)) << name << " " << along;
            // The circle's centre is on the axis, at its foot or its top.
            double t = 0, off = 0;
            for (int k = 0; k < 3; ++k) t += (R[k][3] - base[k]) * axis[k];
            for (int k = 0; k < 3; ++k) off += std::pow(R[k][3] - base[k] - t * axis[k], 2);
            EXPECT_TRUE(iges_near_rel(std::sqrt(off), 0.0, 10.0)) << name;
            EXPECT_TRUE(iges_near_rel(t, 0.0, 10.0) || iges_near_rel(t, 10.0, 10.0)) << name << " t = " << t;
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
        got.insert({e->point.point[0], e->point.point[1], e->point.point[2]});
    }
    EXPECT_EQ(got, (std::set<std::tuple<double, double, double>>{{1, 2, 3}, {-4, 5.5, 0.001}}));
}

}  // namespace

}  // namespace igesr_peer_test
