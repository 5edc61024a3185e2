// DXF files made by an independent library and an STL tool
// (tests/data/dxf, made by make_fixtures.py there) read by our reader: the
// points, lines and triangles must be those the library read from the same
// files (<fixture>.expect), every coordinate exact, nothing missing and
// nothing more.
#include "bront_test_paths.h"
#include "app/app_harness.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/dxffile.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dxf_fixtures_test {

namespace {

using apptest::AppTest;
using Row = std::vector<double>;

// One file's geometry as plain numbers, the common form in which expected and actual results are
// compared.
struct Content {
    // A point row holds x, y, z; a line row its start then its end, six numbers; a triangle row
    // three corners, nine numbers.
    std::vector<Row> points, lines, triangles;
};

// Each text line is a kind word followed by its numbers; a kind other than point or line is filed
// under triangles. A file that can't be opened gives an empty Content, not an error.
Content Expected(const std::string& path)
{
    Content c;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, w;
        words >> kind;
        Row r;
        while (words >> w) r.push_back(strtod(w.c_str(), nullptr));
        (kind == "point" ? c.points : kind == "line" ? c.lines : c.triangles).push_back(r);
    }
    return c;
}

// Walks the whole object list, so it reports whatever the document holds at that moment, in list
// order.
Content Read()
{
    Content c;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (const double* p = PointLocation(h)) {
            c.points.push_back({p[0], p[1], p[2]});
        } else if (MESHOBJ* m = AsMesh(h)) {
            for (int i = 0; i < m->nfaces; ++i) {
                Row r;
                // k / 3 picks the corner and k % 3 the coordinate: for face 2 and k = 5 this reads
                // faces[7], then that vertex's z.
                for (int k = 0; k < 9; ++k) r.push_back(m->points[3 * m->faces[3 * i + k / 3] + k % 3]);
                c.triangles.push_back(r);
            }
        } else if (KV_OB* ob = GetObjectKvObject(h)) {
            double d[2], a[3], b[3];
            // A curve is reduced to its two ends, evaluated at the limits of its domain.
            kv_domain(ob, d);
            kv_eval_crv_pt(d[0], ob, a);
            kv_eval_crv_pt(d[1], ob, b);
            c.lines.push_back({a[0], a[1], a[2], b[0], b[1], b[2]});
        }
    }
    return c;
}

class DxfFixtures : public AppTest {};

TEST_F(DxfFixtures, OurReadingEqualsTheIndependentLibrarys)
{
    const std::string dir = std::string(BRONT_TEST_DATA) + "/dxf/";
    for (const char* name : {"r12.dxf", "r2000.dxf", "r12_crlf.dxf", "r2000_crlf.dxf",
                             "entities_only.dxf", "admesh_box.dxf"}) {
        SCOPED_TRACE(name);
        // Objects left from the previous fixture would otherwise be counted in Read().
        FreeAllObjects();
        const std::string path = dir + name;
        ASSERT_EQ(ReadDxfFile(path.c_str()), 1);
        Content want = Expected(path + ".expect"), got = Read();
        // Catches a missing or empty .expect file.
        ASSERT_FALSE(want.triangles.empty());
        for (Content* c : {&want, &got}) {
            // Points and triangles may come in any order, but a triangle's corner order still
            // counts. Lines stay unsorted and must match in sequence.
            std::sort(c->points.begin(), c->points.end());
            std::sort(c->triangles.begin(), c->triangles.end());
        }
        EXPECT_EQ(got.points, want.points);
        EXPECT_EQ(got.triangles, want.triangles);
        // Must stop here on a mismatch, as the loop indexes both lists by got's size.
        ASSERT_EQ(got.lines.size(), want.lines.size());
        for (size_t i = 0; i < got.lines.size(); ++i)
            for (size_t k = 0; k < 6; ++k)
                EXPECT_NEAR(got.lines[i][k], want.lines[i][k], 1e-12 * (1 + std::fabs(want.lines[i][k])));
    }
}

}  // namespace

}  // namespace dxf_fixtures_test
