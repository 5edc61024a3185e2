// IGES files written by the peer (tests/data/iges/peer_*.igs, made by
// bench/iges_peer_fixtures.cpp) read into kernel faces the way the import
// reads them, and checked against the closed forms of the shapes written:
// every face trimmed (none noted, no loose curve), the faces' areas matched
// one by one, and for the solids the faces sewn into a closed shell whose
// volume is the solid's and whose mesh is watertight.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gk/iges/igesr.h"
#include "gk/mesh.h"
#include "gk/meshin.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/construct/bridge/gk_kvmesh.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_ob.h"

namespace gk_kviges_peer_test {

namespace {

struct Read {
    std::vector<KV_FACE*> faces;
    int others = 0;  // loose curves and any other object
    int untrimmed = 0;
    bool ok = false;
};

int keep_peer(GK_IGESR_FILE*, void* value, GK_IGES_DE*, GK_IGES_DE*, int, const float*, KV_OB* ob)
{
    auto* r = static_cast<Read*>(value);
    if (kv_type(ob) == KV_FACE_ID) {
        r->faces.push_back(static_cast<KV_FACE*>(ob));
    } else {
        ++r->others;
        kv_delete(&ob);
    }
    return 0;
}

// The import's rule: independent geometry, or the roots when the file
// holds subordinate geometry only.
bool takes_peer(const GK_IGES_DE& de, bool any_switch)
{
    if (de.type == 0 || de.type == 124 || (de.type >= 300 && de.type <= 399)) return false;
    const int use = GK_IGES_EntityUse(&de);
    return (use == 0 || use == 3) && (any_switch || GK_IGES_SubordinateSwitch(&de) == 0);
}

Read read_peer(const char* name)
{
    Read r;
    const std::string path = std::string(BRONT_TEST_DATA) + "/iges/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    auto* rec = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    rec->pFile = f;
    if (GK_IGESR_Begin(rec) == GK_SUCCESS && GK_IGESR_CheckFile(rec) == GK_SUCCESS) {
        std::vector<int> take;
        for (int i = 0; i < rec->DE_count; ++i)
            if (takes_peer(rec->DE[i], false)) take.push_back(2 * i + 1);
        if (take.empty()) {
            std::vector<int> roots(static_cast<size_t>(rec->DE_count));
            int n = 0;
            GK_IGESR_FindRoots(rec, roots.data(), &n);
            for (int k = 0; k < n; ++k)
                if (takes_peer(rec->DE[roots[static_cast<size_t>(k)] / 2], true)) take.push_back(roots[static_cast<size_t>(k)]);
        }
        r.ok = !take.empty();
        for (int p : take) r.ok = GK_ConvertIGESEntityToKV(rec, &rec->DE[p / 2], &r, keep_peer) == 0 && r.ok;
        r.ok = r.ok && rec->damage == 0;
        r.untrimmed = rec->untrimmed_count;
        GK_IGESR_End(rec);
    }
    std::free(rec);
    std::fclose(f);
    return r;
}

// The faces' areas matched one by one to the closed forms (relative tol):
// the faces left over plus the forms left over.
int unmatched_areas(const std::vector<double>& got, std::vector<double> want, double tol)
{
    int left = 0;
    for (double a : got) {
        auto it = std::find_if(want.begin(), want.end(), [&](double w) { return std::fabs(a - w) <= tol * w; });
        if (it == want.end()) {
            ++left;
        } else {
            want.erase(it);
        }
    }
    return left + static_cast<int>(want.size());
}

// Edges of the shell's meshes used by other than one triangle each way,
// the vertices welded by position (1e-9 of the size given).
int mesh_open_edges(KV_SHELL* shell, double size)
{
    GK_MESH_PARAMS p{};
    p.max_aspect = 4.0;
    p.min_quads = 8;
    p.angle_unit = 1;
    p.angle = 15.0;
    p.height_ratio = 0.05;
    int count = 0;
    GK_MESH** meshes = nullptr;
    if (GK_MeshKvObject(shell, &p, &count, &meshes) != 0) return -1;
    std::vector<std::array<double, 3>> welded;
    auto id = [&](const double* P) {
        for (size_t i = 0; i < welded.size(); ++i)
            if (std::hypot(welded[i][0] - P[0], welded[i][1] - P[1], welded[i][2] - P[2]) <= 1e-9 * size)
                return static_cast<int>(i);
        welded.push_back({P[0], P[1], P[2]});
        return static_cast<int>(welded.size()) - 1;
    };
    std::map<std::pair<int, int>, int> directed;
    for (int i = 0; i < count; ++i) {
        const GK_MESH* m = meshes[i];
        auto corner = [&](int v) { return id(m->points.a[m->vertices.a[v].point]); };
        auto add = [&](int a, int b, int c) {
            const int t[3] = {corner(a), corner(b), corner(c)};
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) return;
            for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
        };
        for (int f = 1; f < m->faces.count; ++f) {
            const GK_MESH_FACE* F = &m->faces.a[f];
            int c[4] = {0, 0, 0, 0};
            for (int k = 0; k < mesh_face_corner_count(F); ++k) c[k] = mesh_face_corner(m, F, k);
            const int kind = mesh_face_kind(F);
            if (kind == GK_MESH_TRIANGLE) {
                add(c[0], c[1], c[2]);
            } else if (kind == GK_MESH_QUAD_02) {
                add(c[0], c[1], c[2]);
                add(c[0], c[2], c[3]);
            } else {
                add(c[1], c[2], c[3]);
                add(c[0], c[1], c[3]);
            }
        }
        GK_DeleteMesh(&meshes[i]);
    }
    std::free(meshes);
    int open = 0;
    for (const auto& [edge, n] : directed) open += n != 1 || !directed.count({edge.second, edge.first});
    return open;
}

struct PeerCase {
    const char* file;
    std::vector<double> areas;  // closed forms of the faces
    double volume;              // of the solid; 0 for open faces
    double size;                // about the largest coordinate
};

std::vector<PeerCase> peer_cases()
{
    const double pi = M_PI, in2 = 25.4 * 25.4;
    const std::vector<double> box = {200, 200, 600, 600, 300, 300};
    std::vector<double> box_in;
    for (double a : box) box_in.push_back(a / in2);
    const double cone_side = pi * 4 * std::sqrt(16.0 + 36.0);
    const std::vector<double> cut = {400 - 16 * pi, 400, 200, 200, 200, 200, 32 * pi};
    return {
        {"peer_box_faces.igs", box, 6000, 30},
        {"peer_box_brep.igs", box, 6000, 30},
        {"peer_box_inches.igs", box_in, 6000 / (in2 * 25.4), 30 / 25.4},
        {"peer_sphere_faces.igs", {100 * pi}, 500 * pi / 3, 10},
        {"peer_sphere_brep.igs", {100 * pi}, 500 * pi / 3, 10},
        {"peer_cone_faces.igs", {cone_side, 16 * pi}, 32 * pi, 6},
        {"peer_cone_brep.igs", {cone_side, 16 * pi}, 32 * pi, 6},
        {"peer_cut_faces.igs", cut, 4000 - 128 * pi / 3, 20},
        {"peer_cut_brep.igs", cut, 4000 - 128 * pi / 3, 20},
        {"peer_subordinate_brep.igs", {30 * pi, 9 * pi, 9 * pi}, 45 * pi, 5},
        {"peer_loft_faces.igs", {6 * pi * std::sqrt(40.0)}, 0, 6},
        {"peer_revolved_faces.igs", {0.75 * pi * 6 * std::sqrt(13.0)}, 0, 4},
        {"peer_holed_faces.igs", {200 - 4 * pi}, 0, 20},
    };
}

class IgesPeerFixture : public ::testing::TestWithParam<PeerCase> {};

TEST_P(IgesPeerFixture, ReadsToTheClosedForms)
{
    const PeerCase& c = GetParam();
    Read r = read_peer(c.file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.untrimmed, 0);
    EXPECT_EQ(r.others, 0);
    ASSERT_EQ(r.faces.size(), c.areas.size());
    std::vector<double> areas;
    for (KV_FACE* f : r.faces) {
        double a = 0, err = 0;
        EXPECT_EQ(kv_area_face(f, 0, 1e-10, &a, &err), 0);
        areas.push_back(a);
    }
    EXPECT_EQ(unmatched_areas(areas, c.areas, 1e-7), 0) << ::testing::PrintToString(areas);
    if (c.volume == 0) {
        for (KV_FACE* f : r.faces) {
            KV_OB* o = f;
            kv_delete(&o);
        }
        return;
    }
    // Sewn into one shell: closed, the solid's volume, a watertight mesh
    // (which the check finds open while a face is left out).
    KV_SHELL* shell = nullptr;
    for (size_t i = 0; i < r.faces.size(); ++i) {
        if (i + 1 == r.faces.size() && shell) {
            EXPECT_GT(mesh_open_edges(shell, c.size), 0);
        }
        EXPECT_GE(kv_shell_put_face(r.faces[i], &shell, 1, nullptr), 0);
    }
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(shell->outer, 0);
    KV_PART* part = kv_part_from_shell(shell);
    ASSERT_NE(part, nullptr);
    double centre[3], volume = 0, centre_err = 0, volume_err = 0;
    EXPECT_LE(kv_volume_centroid(part, 1e-8, centre, &volume, &centre_err, &volume_err), 1);
    EXPECT_NEAR(volume, c.volume, 1e-6 * c.volume);
    EXPECT_EQ(mesh_open_edges(shell, c.size), 0);
    KV_OB* o = part;
    kv_delete(&o);
}

INSTANTIATE_TEST_SUITE_P(Peer, IgesPeerFixture, ::testing::ValuesIn(peer_cases()),
                         [](const ::testing::TestParamInfo<PeerCase>& info) {
                             std::string n = info.param.file;
                             return n.substr(5, n.size() - 9);
                         });

}  // namespace

}  // namespace gk_kviges_peer_test
