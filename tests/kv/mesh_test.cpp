// Kernel meshes: meshes built from tables of vertices, edges and corner
// triples (a tetrahedron, an open fan, a non-manifold edge, a wire edge, a
// loop edge) against what the tables say by construction: adjacency,
// counts, the Euler number, corner order and normals from the corner
// coordinates; single corruptions against the tabled check messages; copies,
// deletes, stream bodies, transforms against closed forms, and the dumps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/base/kv_stream.h"
#include "kv_test_util.h"

namespace kv_mesh_test {

using namespace kvtest;

namespace {

using Vec = std::array<double, 3>;

// A mesh from tables: vertices, edges as vertex index pairs (vertex[0],
// vertex[1]), faces as corner triples (K0, K1, K2); each face side is the
// tabled edge joining its two corners, its reversal bit set when the edge
// runs against the corner order.  Labels are the table positions from 1.
struct Built {
    // Takes over what build adds to it: the tests free a built mesh through free_mesh(b.mesh)
    // alone.
    KV_MESH* mesh = nullptr;
    // The three vectors only borrow the members, in table order, so v[i] is row i of the points
    // and carries label i + 1. Their pointers dangle once the mesh or the member itself is
    // deleted.
    std::vector<KV_MESHVERTEX*> v;
    std::vector<KV_MESHEDGE*> e;
    std::vector<KV_MESHFACE*> f;
};

// Plain description of a mesh by indices into pts, counted from 0. Each side of a listed face must
// appear in edges, in either direction, because build looks the sides up there and does not create
// them. No two edges may join the same pair of vertices, or the lookups become ambiguous.
struct Table {
    std::vector<Vec> pts;
    std::vector<std::array<int, 2>> edges;
    std::vector<std::array<int, 3>> faces;
};

// Builds bottom up, because an edge is made from two vertex pointers and a face from three edge
// pointers. The order of the tables is also the order in each member's own arrays: in kTetra
// vertex 1 ends up with edges 0, 3 and 4, and edge 0 with faces 0 and 1. The corruption rows rely
// on those positions.
Built build(const Table& t)
{
    Built b;
    b.mesh = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    for (size_t i = 0; i < t.pts.size(); ++i) {
        b.v.push_back(kv_bld_mvert(t.pts[i].data()));
        kv_mesh_add_vertex(b.v.back(), static_cast<int>(i) + 1, b.mesh);
    }
    for (size_t i = 0; i < t.edges.size(); ++i) {
        b.e.push_back(kv_bld_medge(b.v[t.edges[i][0]], b.v[t.edges[i][1]]));
        kv_mesh_add_edge(b.e.back(), static_cast<int>(i) + 1, b.mesh);
    }
    for (size_t i = 0; i < t.faces.size(); ++i) {
        const auto& c = t.faces[i];
        // Side s runs from corner from[s] to corner to[s]: edge[0] K1 -> K2,
        // edge[1] K2 -> K0, edge[2] K0 -> K1.
        const int from[3] = {c[1], c[2], c[0]}, to[3] = {c[2], c[0], c[1]};
        KV_MESHEDGE* side[3];
        int rev[3];
        // Example from kTetra, face {0, 2, 1}: side 0 runs 2 -> 1 and finds edge {1, 2} backwards,
        // so its bit is 1; side 1 runs 1 -> 0 and finds {0, 1} backwards; side 2 runs 0 -> 2 and
        // finds {0, 2} forwards, bit 0.
        for (int s = 0; s < 3; ++s) {
            // A side missing from the edge table would stay null with rev[s] never set, so a new
            // table has to list each side of its faces.
            side[s] = nullptr;
            for (size_t k = 0; k < t.edges.size(); ++k) {
                // Both directions are tried. A loop edge such as {1, 1} matches neither, since the
                // two corners of a side differ.
                if (t.edges[k][0] == from[s] && t.edges[k][1] == to[s]) side[s] = b.e[k], rev[s] = 0;
                if (t.edges[k][1] == from[s] && t.edges[k][0] == to[s]) side[s] = b.e[k], rev[s] = 1;
            }
        }
        b.f.push_back(kv_bld_mface(side[0], rev[0], side[1], rev[1], side[2], rev[2]));
        kv_mesh_add_face(b.f.back(), static_cast<int>(i) + 1, b.mesh);
    }
    return b;
}

// For objects whose delete result is of no interest. The caller's own pointer is passed by value,
// so it is not cleared and must not be used afterwards.
void del_ob(KV_OB* ob)
{
    kv_delete(&ob);
}

// Expects the delete to succeed, so a test must first undo damage such as null entries, which make
// a delete return -1. Pointers into the mesh are invalid after this call.
void free_mesh(KV_MESH* m)
{
    KV_OB* ob = m;
    EXPECT_EQ(kv_delete(&ob), 0);
}

// A, B, C, D with outward corner order.
const Table kTetra = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                      {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
                      {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
// A fan of three triangles about the hub 0, open on one side.
const Table kFan = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                    {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}},
                    {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}};
// Three faces on the edge 0-1.
const Table kBook = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                     {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 0}, {1, 4}, {4, 0}},
                     {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}};
// One triangle and a wire edge hanging off it.
const Table kWire = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}},
                     {{0, 1}, {1, 2}, {2, 0}, {2, 3}},
                     {{0, 1, 2}}};
// A loop edge at a vertex of a triangle.
const Table kLoop = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}, {1, 1}}, {{0, 1, 2}}};

// One row per shared table, with the Euler number worked out by hand as vertices - edges + faces:
// kTetra 4 - 6 + 4 = 2, kFan 5 - 7 + 3 = 1, kLoop 3 - 4 + 1 = 0.
struct Fixture {
    const char* name;
    const Table* table;
    int euler;
};
const Fixture kFixtures[] = {
    {"tetrahedron", &kTetra, 2}, {"fan", &kFan, 1},   {"book", &kBook, 1},
    {"wire", &kWire, 1},         {"loop", &kLoop, 0},
};

Vec sub(const Vec& a, const Vec& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Returns what kv_print writes at the given level. The capture object lives only for this call, so
// output printed elsewhere does not mix in.
std::string dump(KV_OB* ob, int level)
{
    PrintCapture cap;
    kv_print(ob, level);
    return cap.text();
}

// The dump without the lines that print addresses.
std::string without_addresses(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Steps past the newline so that each kept line still carries its own. A last line without
        // a newline ends at the end of the text, which also ends the loop.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        // The whole line goes, not just the address in it, so two dumps that differ elsewhere on
        // such a line still compare equal.
        if (line.find("pointer") == std::string::npos && line.find("CLASS") == std::string::npos)
            out += line;
        at = end;
    }
    return out;
}

// Plain substring search: the line may match in the middle of a longer one, which is why the
// expected texts include leading blanks and the newline where that matters.
bool has(const std::string& text, const std::string& line)
{
    return text.find(line) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Adjacency of built meshes.

TEST(Mesh, TableFixturesPassTheirChecksWithTheTabledAdjacency)
{
    for (const Fixture& fx : kFixtures) {
        SCOPED_TRACE(fx.name);
        const Table& t = *fx.table;
        Built b = build(t);
        EXPECT_EQ(kv_check(b.mesh), 0);
        EXPECT_EQ(kv_mesh_count(b.mesh, 0), static_cast<int>(t.pts.size()));
        EXPECT_EQ(kv_mesh_count(b.mesh, 1), static_cast<int>(t.edges.size()));
        EXPECT_EQ(kv_mesh_count(b.mesh, 2), static_cast<int>(t.faces.size()));
        // Edge ends per vertex (a loop counts twice), faces per edge.
        for (size_t i = 0; i < t.pts.size(); ++i) {
            unsigned ends = 0;
            // Each comparison adds 0 or 1, so edge {1, 1} adds 2 for vertex 1. In kLoop that
            // vertex gets 1 + 1 + 2 = 4 ends.
            for (const auto& e : t.edges) ends += (e[0] == static_cast<int>(i)) + (e[1] == static_cast<int>(i));
            EXPECT_EQ(b.v[i]->edgecnt, ends) << i;
            EXPECT_EQ(kv_num_components(b.v[i]), static_cast<int>(ends));
        }
        for (size_t k = 0; k < t.edges.size(); ++k) {
            unsigned faces = 0;
            // Counts face sides lying on edge k, whichever way they run. The pairs are corners
            // 0-1, 1-2 and 2-0, the wrap coming from the modulo. A loop or wire edge matches no
            // side and expects 0.
            for (const auto& c : t.faces)
                for (int s = 0; s < 3; ++s) {
                    const int a = c[s], z = c[(s + 1) % 3];
                    faces += (a == t.edges[k][0] && z == t.edges[k][1]) ||
                             (z == t.edges[k][0] && a == t.edges[k][1]);
                }
            EXPECT_EQ(b.e[k]->facecnt, faces) << k;
            // The lookup must give the same edge for either order of the ends. For the loop edge
            // both calls pass the same vertex twice.
            EXPECT_EQ(kv_medge_find(b.v[t.edges[k][0]], b.v[t.edges[k][1]]), b.e[k]);
            EXPECT_EQ(kv_medge_find(b.v[t.edges[k][1]], b.v[t.edges[k][0]]), b.e[k]);
        }
        // Corners come back in table order, K0 the start of edge[2].
        for (size_t i = 0; i < t.faces.size(); ++i) {
            KV_MESHVERTEX* k[3];
            ASSERT_EQ(kv_mface_vertices(b.f[i], &k[0], &k[1], &k[2]), 0);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(k[c], b.v[t.faces[i][c]]);
        }
        PrintCapture cap;
        // Level 1 is enough here: the Euler number belongs to the mesh statistics, which are
        // printed without the members.
        kv_print(b.mesh, 1);
        EXPECT_TRUE(has(cap.text(), "Euler Number: " + std::to_string(fx.euler) + "\n")) << cap.text();
        free_mesh(b.mesh);
    }
}

TEST(Mesh, FindSearchesTheFirstVertexOnlyAndMissesStrangers)
{
    // Vertices 1 and 3 of the fan both join the hub and vertex 2 but share no edge, so the search
    // ends with null. A null first vertex also gives null instead of failing.
    Built b = build(kFan);
    EXPECT_EQ(kv_medge_find(b.v[1], b.v[3]), nullptr);
    EXPECT_EQ(kv_medge_find(nullptr, b.v[3]), nullptr);
    free_mesh(b.mesh);
}

TEST(Mesh, OneTriangleDump)
{
    // Edges run head to tail round the triangle, so each vertex has one edge in and one out and is
    // counted as middle. The edges have one face each, and 3 - 3 + 1 gives the Euler number 1.
    Built b = build({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}}, {{0, 1, 2}}});
    const std::string text = dump(b.mesh, 1);
    EXPECT_TRUE(has(text, "3 vertices\n    3 middle --->---*--->---\n3 edges\n"
                          "    3 manifold boundary edges (one face)\n1 faces\nEuler Number: 1\n"))
        << text;
    EXPECT_FALSE(has(text, "Mesh Vertex")) << text;
    // Level 3 goes on to print the members themselves. In a vertex's list + marks an edge that
    // ends there and - one that starts there: vertex 2 is the end of e1 and the start of e2. In a
    // face the sides appear in edge[] order, so e2 (K1 -> K2) comes first.
    const std::string deep = dump(b.mesh, 3);
    EXPECT_TRUE(has(deep, "Mesh Vertex #  1 CLASS: KV_MESHVERTEX")) << deep;
    EXPECT_TRUE(has(deep, "Mesh Edge #  3 CLASS: KV_MESHEDGE")) << deep;
    EXPECT_TRUE(has(deep, "Mesh Face #  1 CLASS: KV_MESHFACE")) << deep;
    EXPECT_TRUE(has(deep, "  coordinates:    [ 1 0 0 ]\n  2 edges in vertex's ->edge[] array\n"
                          "    { +e1 -e2 }\n"))
        << deep;
    EXPECT_TRUE(has(deep, "  v3  to  v1\n  1 faces in edge's ->face[] array.\n    { +f1 }\n")) << deep;
    EXPECT_TRUE(has(deep, "\n  { +e2 +e3 +e1 }\n")) << deep;
    // Level 0 leaves the statistics out.
    EXPECT_EQ(dump(b.mesh, 0).find("vertices"), std::string::npos);
    free_mesh(b.mesh);
}

// The vertex and edge classes of the statistics, one fixture per line.
TEST(Mesh, StatisticsClassifyVerticesAndEdges)
{
    // Lists only the lines that matter for the case. They are searched for separately, so only
    // lines joined into one string are tied to a fixed order.
    struct Row {
        const char* name;
        Table table;
        std::vector<std::string> lines;
    };
    // The vertex classes follow the edge directions. With edges 1 -> 0, 1 -> 2 and 3 -> 2, vertex
    // 3 is a start, vertex 0 an end, vertex 1 has both edges leaving and vertex 2 both arriving.
    // From three edges on only the number counts: both ends of the book's spine have four.
    const Row rows[] = {
        {"isolated, start, end",
         {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}}, {}},
         {"    1 isolated   *\n", "    1 start  *--->---\n", "    1 end    --->---*\n",
          "    1 wire edges.\n", "Euler Number: 2\n"}},
        {"both out, both in",
         {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{1, 0}, {1, 2}, {3, 2}}, {}},
         {"    1 start  *--->---\n    1 end    --->---*\n    1 middle ---<---*--->---\n"
          "    1 middle --->---*---<---\n3 edges\n"}},
        {"oriented interior edge",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}},
          {{0, 1, 2}, {1, 3, 2}}},
         {"    1 oriented manifold interior edges (two faces)\n",
          "    4 manifold boundary edges (one face)\n", "    2 vertices with three edges.\n"}},
        {"book", kBook,
         {"    1 edges with three faces.\n", "    6 manifold boundary edges (one face)\n",
          "    2 vertices with four or more edges.\n"}},
        {"tetrahedron", kTetra, {"    6 oriented manifold interior edges (two faces)\n"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Built b = build(r.table);
        const std::string text = dump(b.mesh, 1);
        for (const std::string& line : r.lines) EXPECT_TRUE(has(text, line)) << line << text;
        free_mesh(b.mesh);
    }
}

// Two triangles on one edge: opposite bits on it are oriented, equal bits
// not; a face that does not hold the edge it is listed in is a bad face.
TEST(Mesh, SharedEdgeOrientationAndBadFace)
{
    // Faces A B C and B C D both run B -> C.
    Built b = build({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                     {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 1}},
                     {{0, 1, 2}, {3, 1, 2}}});
    // Faces that disagree on the direction of a shared edge still make a valid mesh. Orientation
    // shows up in the statistics only.
    EXPECT_EQ(kv_check(b.mesh), 0);
    std::string text = dump(b.mesh, 1);
    EXPECT_TRUE(has(text, "    1 non-oriented manifold interior edges (two faces)\n")) << text;
    // The searched text is also the tail of the non-oriented line, so this holds only if no other
    // indented line follows that one and no oriented line stands above it.
    EXPECT_FALSE(has(text, "oriented manifold interior edges (two faces)\n    ")) << text;
    // Edge 1 lists its faces in the order they were built, so face[1] is the second triangle. It
    // is kept to be put back.
    KV_MESHFACE* keep = b.e[1]->face[1];
    // A face not holding the edge.
    KV_MESHFACE* stranger = static_cast<KV_MESHFACE*>(kv_new(KV_MESHFACE_ID));
    // The new face has no sides at all, so it cannot hold this edge. Only the edge's list is
    // changed; the real second face still refers to the edge.
    b.e[1]->face[1] = stranger;
    text = dump(b.mesh, 1);
    EXPECT_TRUE(has(text, "    1 edges with a bad face attached.\n")) << text;
    EXPECT_EQ(kv_check(b.e[1]), 16);
    // The real face returns to the list before anything is deleted, since deleting a member also
    // works on its neighbours through these lists.
    b.e[1]->face[1] = keep;
    KV_OB* s = stranger;
    kv_delete(&s);
    free_mesh(b.mesh);
}

// ---------------------------------------------------------------------------
// Checks: each single corruption gives exactly the tabled message.

struct Corruption {
    const char* name;
    // hurt damages the built mesh in one place and heal must restore it exactly, since the rows
    // share one mesh.
    std::function<void(Built&)> hurt;
    // Picks the object to check. It is called after hurt and may name a neighbour of the damaged
    // member, if that is where the damage shows.
    std::function<KV_OB*(Built&)> member;
    int member_msg;
    // The mesh goes through its vertices, then edges, then faces, and reports 2, 3 or 4 for the
    // first kind that fails. It can therefore differ in kind from the member: an edge that loses
    // vertex[0] gives 2, because the vertex still listing that edge fails before the edge is
    // reached.
    int mesh_msg;
    std::function<void(Built&)> heal;
};

TEST(MeshCheck, SingleCorruptionsGiveTheTabledMessage)
{
    // Being static, these can be used by the lambdas without a capture. One slot per type is
    // enough because each row heals before the next one hurts.
    static KV_MESHEDGE* saved_edge;
    static KV_MESHVERTEX* saved_vertex;
    static KV_MESHFACE* saved_face;
    const Corruption rows[] = {
        // The back reference of edge 0 at vertex 1 (its vertex[1]) is gone.
        {"missing back reference",
         [](Built& b) {
             // Vertex 1 goes from edges 0, 3, 4 to edges 3, 4 with a count of 2. Its own list
             // stays consistent, so the vertices pass and the fault is reported for edge 0, which
             // no longer finds itself at its end.
             saved_edge = b.v[1]->edge[0];
             b.v[1]->edge[0] = b.v[1]->edge[1];
             b.v[1]->edge[1] = b.v[1]->edge[2];
             b.v[1]->edgecnt = 2;
         },
         [](Built& b) { return (KV_OB*)b.e[0]; }, 11, 3,
         [](Built& b) {
             // Entries move up from the top down; starting at the low end would overwrite an entry
             // before it had been moved.
             b.v[1]->edge[2] = b.v[1]->edge[1];
             b.v[1]->edge[1] = b.v[1]->edge[0];
             b.v[1]->edge[0] = saved_edge;
             b.v[1]->edgecnt = 3;
         }},
        {"duplicate face in an edge",
         [](Built& b) {
             // Edge 0 holds faces 0 and 1; afterwards it holds face 0 twice with the count still
             // 2.
             saved_face = b.e[0]->face[1];
             b.e[0]->face[1] = b.e[0]->face[0];
         },
         [](Built& b) { return (KV_OB*)b.e[0]; }, 19, 3,
         [](Built& b) { b.e[0]->face[1] = saved_face; }},
        {"broken corner chain", [](Built& b) { b.f[0]->reverse0 ^= 1; },
         [](Built& b) { return (KV_OB*)b.f[0]; }, 14, 4, [](Built& b) { b.f[0]->reverse0 ^= 1; }},
        {"chain broken at the last side", [](Built& b) { b.f[0]->reverse2 ^= 1; },
         [](Built& b) { return (KV_OB*)b.f[0]; }, 15, 4, [](Built& b) { b.f[0]->reverse2 ^= 1; }},
        {"face missing from its second edge",
         [](Built& b) {
             // Side 1 of face 0 is edge 0, with faces 0 and 1. Copying face[1] over face[0]
             // removes face 0 and leaves face 1 twice, so the face reports 9 while the mesh
             // already stops at the edge with 3.
             saved_face = b.f[0]->edge[1]->face[0];
             b.f[0]->edge[1]->face[0] = b.f[0]->edge[1]->face[1];
         },
         [](Built& b) { return (KV_OB*)b.f[0]; }, 9, 3,
         [](Built& b) { b.f[0]->edge[1]->face[0] = saved_face; }},
        {"face side not a mesh edge",
         [](Built& b) {
             // Side 2 of face 3 is edge 3. With a vertex in that slot the face reports 11, but
             // edge 3 still lists a face that no longer holds it, so the mesh gives 3 and not 4.
             saved_edge = b.f[3]->edge[2];
             b.f[3]->edge[2] = (KV_MESHEDGE*)b.v[0];
         },
         [](Built& b) { return (KV_OB*)b.f[3]; }, 11, 3,
         [](Built& b) { b.f[3]->edge[2] = saved_edge; }},
        {"vertex edge entry null",
         [](Built& b) {
             // Vertex 2 holds edges 1, 3 and 5. The middle entry becomes null while the count
             // stays 3, so the null lies within the counted range.
             saved_edge = b.v[2]->edge[1];
             b.v[2]->edge[1] = nullptr;
         },
         [](Built& b) { return (KV_OB*)b.v[2]; }, 5, 2, [](Built& b) { b.v[2]->edge[1] = saved_edge; }},
        {"vertex lists an edge not ending at it",
         [](Built& b) {
             // Vertex 3 holds edges 2, 4 and 5. Edge 3 joins vertices 1 and 2, so it has no
             // business in this list.
             saved_edge = b.v[3]->edge[0];
             b.v[3]->edge[0] = b.e[3];
         },
         [](Built& b) { return (KV_OB*)b.v[3]; }, 6, 2, [](Built& b) { b.v[3]->edge[0] = saved_edge; }},
        {"edge listed twice",
         [](Built& b) {
             // The list becomes edges 4, 4, 5. A plain edge may stand in a vertex's list only
             // once; only a loop belongs there twice.
             saved_edge = b.v[3]->edge[0];
             b.v[3]->edge[0] = b.v[3]->edge[1];
         },
         [](Built& b) { return (KV_OB*)b.v[3]; }, 7, 2, [](Built& b) { b.v[3]->edge[0] = saved_edge; }},
        {"prev null",
         [](Built& b) {
             saved_vertex = b.v[1]->prev;
             b.v[1]->prev = nullptr;
         },
         [](Built& b) { return (KV_OB*)b.v[1]; }, 9, 2, [](Built& b) { b.v[1]->prev = saved_vertex; }},
        {"next->prev wrong",
         [](Built& b) { b.v[2]->prev = b.v[0]; },
         [](Built& b) { return (KV_OB*)b.v[1]; }, 12, 2, [](Built& b) { b.v[2]->prev = b.v[1]; }},
        {"type 3", [](Built& b) { b.v[0]->type = 3; }, [](Built& b) { return (KV_OB*)b.v[0]; }, 15, 2,
         [](Built& b) { b.v[0]->type = 0; }},
        {"singular 5", [](Built& b) { b.v[0]->singular = 5; }, [](Built& b) { return (KV_OB*)b.v[0]; },
         23, 2, [](Built& b) { b.v[0]->singular = 0; }},
        {"singular 3 on a free vertex", [](Built& b) { b.v[0]->singular = 3; },
         [](Built& b) { return (KV_OB*)b.v[0]; }, 21, 2, [](Built& b) { b.v[0]->singular = 0; }},
        {"on_seam on a free vertex", [](Built& b) { b.v[0]->on_seam = 1; },
         [](Built& b) { return (KV_OB*)b.v[0]; }, 18, 2, [](Built& b) { b.v[0]->on_seam = 0; }},
        {"at_end0 3", [](Built& b) { b.e[5]->at_end0 = 3; }, [](Built& b) { return (KV_OB*)b.e[5]; }, 17,
         3, [](Built& b) { b.e[5]->at_end0 = 0; }},
        {"at_end1 3", [](Built& b) { b.e[5]->at_end1 = 3; }, [](Built& b) { return (KV_OB*)b.e[5]; }, 18,
         3, [](Built& b) { b.e[5]->at_end1 = 0; }},
        {"edge without vertex[0]",
         [](Built& b) {
             // Edge 4 starts at vertex 1, which keeps listing it. The edge gives its own message
             // 2, and the mesh gives 2 for the vertex, so the equal numbers mean different things.
             saved_vertex = b.e[4]->vertex[0];
             b.e[4]->vertex[0] = nullptr;
         },
         [](Built& b) { return (KV_OB*)b.e[4]; }, 2, 2, [](Built& b) { b.e[4]->vertex[0] = saved_vertex; }},
        {"edge's vertex[1] a face",
         [](Built& b) {
             // A face stored where the second vertex belongs is told apart by the check and gives
             // 8. Vertex 3 still lists the edge, so the mesh again fails at the vertices.
             saved_vertex = b.e[4]->vertex[1];
             b.e[4]->vertex[1] = (KV_MESHVERTEX*)b.f[0];
         },
         [](Built& b) { return (KV_OB*)b.e[4]; }, 8, 2, [](Built& b) { b.e[4]->vertex[1] = saved_vertex; }},
        {"face count zero with an array",
         [](Built& b) { b.e[2]->facecnt = 0; }, [](Built& b) { return (KV_OB*)b.e[2]; }, 13, 3,
         [](Built& b) { b.e[2]->facecnt = 2; }},
    };
    Built b = build(kTetra);
    ASSERT_EQ(kv_check(b.mesh), 0);
    // The member and the mesh are both checked while the damage is in place. The check after heal
    // is an ASSERT, because a row that left damage behind would spoil the results of the rows
    // after it.
    for (const Corruption& r : rows) {
        SCOPED_TRACE(r.name);
        r.hurt(b);
        EXPECT_EQ(kv_check(r.member(b)), r.member_msg);
        EXPECT_EQ(kv_check(b.mesh), r.mesh_msg);
        r.heal(b);
        ASSERT_EQ(kv_check(b.mesh), 0);
    }
    free_mesh(b.mesh);
}

TEST(MeshCheck, LoopsAndDuplicateSides)
{
    // The vertex under test holds edge 0, edge 1, loop, loop. The steps below rewrite single
    // entries while keeping the count at 4, so they test duplicates apart from a missing entry.
    Built b = build(kLoop);
    KV_MESHEDGE* loop = b.e[3];
    KV_MESHVERTEX* hub = b.v[1];
    ASSERT_EQ(hub->edgecnt, 4u);  // two sides and the loop twice
    // The loop listed once: the last entry points elsewhere.
    hub->edge[3] = hub->edge[0];
    // The list is now edge 0, edge 1, loop, edge 0. The loop is also one entry short, but the
    // repeated plain edge decides the message: 7, not 8.
    EXPECT_EQ(kv_check(hub), 7);
    hub->edge[3] = loop;
    // Gives edge 0, edge 1, edge 0, loop, the same fault with the repeat inside the list and not
    // at its end.
    hub->edge[2] = b.e[0];
    hub->edge[0] = b.e[0];
    EXPECT_EQ(kv_check(hub), 7);
    hub->edge[0] = b.e[0];
    hub->edge[1] = b.e[1];
    hub->edge[2] = loop;
    hub->edge[3] = loop;
    EXPECT_EQ(kv_check(hub), 0);
    // Repeats edge 1 in the last place, so the duplicate found is not the first entry of the list.
    hub->edge[3] = b.e[1];
    EXPECT_EQ(kv_check(hub), 7);
    hub->edge[3] = loop;
    // A face on the loop three times closes its chain and only repeats sides.
    KV_MESHFACE* f = kv_bld_mface(loop, 0, loop, 0, loop, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(loop->facecnt, 3u);
    EXPECT_EQ(kv_check(f), 17);
    EXPECT_EQ(kv_check(loop), 19);
    KV_OB* fo = f;
    EXPECT_EQ(kv_delete(&fo), 0);
    // Deleting the face removes its three entries from the loop, not just the first, and an edge
    // with no faces left has no array either.
    EXPECT_EQ(loop->facecnt, 0u);
    EXPECT_EQ(loop->face, nullptr);
    // A loop listed once at its vertex.
    hub->edgecnt = 3;
    EXPECT_EQ(kv_check(hub), 8);
    hub->edgecnt = 4;
    EXPECT_EQ(kv_check(b.mesh), 0);
    free_mesh(b.mesh);
}

TEST(MeshCheck, MessagesAndTheKeptMisspelling)
{
    // The texts are compared letter for letter, so any change of wording in a message table shows
    // up here.
    EXPECT_STREQ(kv_message(KV_MESHEDGE_ID, 17), "17: ->kv_end0 has illegal value");
    EXPECT_STREQ(kv_message(KV_MESHVERTEX_ID, 15), "15: ->type > 2 is illegal");
    EXPECT_STREQ(kv_message(KV_MESHVERTEX_ID, 23), "23: illegal ->singular value");
    EXPECT_STREQ(kv_message(KV_MESHFACE_ID, 17), "17: ->edge[] contains duplicates");
    EXPECT_STREQ(kv_message(KV_MESH_ID, 4), "4: mesh contains a bad face");
    // Codes above 500 select the compare messages, and the text is numbered without the 500: 512
    // prints as 12.
    EXPECT_STREQ(kv_message(KV_MESHEDGE_ID, 512), "12: ->tangent1 = 1 and ->tangent[1][...]'s differ");
    EXPECT_STREQ(kv_message(KV_MESH_ID, 506), "6: different number of faces");
    EXPECT_STREQ(kv_message(KV_MESHVERTEX_ID, 507), "7: ->singular values differ");
    EXPECT_STREQ(kv_message(KV_MESHFACE_ID, 505), "5: different ->edge[0]");
}

// ---------------------------------------------------------------------------
// Compares: each field difference gives its message, first difference wins.

TEST(MeshCompare, EachFieldGivesItsMessage)
{
    Built a = build(kTetra);
    // The copy keeps the ring order, so the second member of each ring in the copy is the partner
    // of a.v[1], a.e[1] and a.f[1]. The rows below depend on that pairing.
    KV_MESH* copy = static_cast<KV_MESH*>(kv_copy(a.mesh));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kv_compare(a.mesh, copy), 0);
    KV_MESHVERTEX* v = copy->vertices->next;
    KV_MESHEDGE* e = copy->edges->next;
    KV_MESHFACE* f = copy->faces->next;
    // a and b are the pair compared directly; msg is the result for that pair and mesh_msg the
    // result for the two whole meshes. The mesh codes name the kind that differs first: 501
    // vertices, 502 edges, 503 faces.
    struct Row {
        const char* name;
        std::function<void(int)> poke;  // +1 hurt, -1 heal
        KV_OB* a;
        KV_OB* b;
        int msg;
        int mesh_msg;
    };
    // Healing must bring back the exact value, since the final compare expects 0. The poked
    // coordinate is 0, so adding and then subtracting 1e-3 returns to 0 exactly. A poke through an
    // edge's vertex or a face's side also changes that neighbour, which is why the mesh reports
    // the earlier kind.
    const Row rows[] = {
        {"coordinates", [&](int s) { v->coordinates[1] += s * 1e-3; }, a.v[1], v, 501, 501},
        {"edgecnt", [&](int s) { v->edgecnt = v->edgecnt - s; }, a.v[1], v, 502, 501},
        {"label", [&](int s) { v->label += s; }, a.v[1], v, 503, 501},
        {"type", [&](int s) { v->type = s > 0 ? 3 : 0; }, a.v[1], v, 504, 501},
        {"flag", [&](int s) { v->flag = s > 0; }, a.v[1], v, 505, 501},
        {"on_seam", [&](int s) { v->on_seam = s > 0 ? 2 : 0; }, a.v[1], v, 506, 501},
        {"singular", [&](int s) { v->singular = s > 0 ? 4 : 0; }, a.v[1], v, 507, 501},
        {"edge's vertex[0]", [&](int s) { e->vertex[0]->label += s; }, a.e[1], e, 501, 501},
        {"edge's vertex[1]", [&](int s) { e->vertex[1]->coordinates[0] += s; }, a.e[1], e, 502, 501},
        {"facecnt", [&](int s) { e->facecnt = e->facecnt - s; }, a.e[1], e, 503, 502},
        {"edge label", [&](int s) { e->label += s; }, a.e[1], e, 504, 502},
        {"radial", [&](int s) { e->radial = s > 0; }, a.e[1], e, 505, 502},
        {"at_end0", [&](int s) { e->at_end0 = s > 0 ? 1 : 0; }, a.e[1], e, 506, 502},
        {"at_end1", [&](int s) { e->at_end1 = s > 0 ? 2 : 0; }, a.e[1], e, 507, 502},
        {"on_tedge", [&](int s) { e->on_tedge = s > 0; }, a.e[1], e, 508, 502},
        {"tangent0", [&](int s) { e->tangent0 = s > 0; }, a.e[1], e, 509, 502},
        {"tangent1", [&](int s) { e->tangent1 = s > 0; }, a.e[1], e, 510, 502},
        {"tangent[0]",
         [&](int s) {
             // The flag is set on both edges, or the compare would stop at the differing flags
             // with 509. With equal flags the vectors are compared, and healing clears both again.
             e->tangent0 = a.e[1]->tangent0 = s > 0;
             e->tangent[0][2] = s > 0 ? 5 : 0;
         },
         a.e[1], e, 511, 502},
        {"tangent[1]",
         [&](int s) {
             // The same for the second tangent: setting the flag on one edge alone would give 510
             // and never reach the vector.
             e->tangent1 = a.e[1]->tangent1 = s > 0;
             e->tangent[1][0] = s > 0 ? 5 : 0;
         },
         a.e[1], e, 512, 502},
        {"face label", [&](int s) { f->label += s; }, a.f[1], f, 501, 503},
        {"reverse0", [&](int) { f->reverse0 ^= 1; }, a.f[1], f, 502, 503},
        {"reverse1", [&](int) { f->reverse1 ^= 1; }, a.f[1], f, 503, 503},
        {"reverse2", [&](int) { f->reverse2 ^= 1; }, a.f[1], f, 504, 503},
        {"face edge[0]", [&](int s) { f->edge[0]->label += s; }, a.f[1], f, 505, 502},
        {"face edge[2]", [&](int s) { f->edge[2]->radial = s > 0; }, a.f[1], f, 507, 502},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.poke(1);
        EXPECT_EQ(kv_compare(r.a, r.b), r.msg);
        EXPECT_EQ(kv_compare(a.mesh, copy), r.mesh_msg);
        // The pokes that flip a reversal bit ignore the sign, since flipping twice restores it.
        r.poke(-1);
        EXPECT_EQ(kv_compare(r.a, r.b), 0);
    }
    EXPECT_EQ(kv_compare(a.mesh, copy), 0);
    // Ring lengths: one more member in one ring, an empty ring included;
    // the rings are compared in the order vertices, edges, faces.
    for (int ring = 0; ring < 3; ++ring) {
        // A fresh copy per ring, so just one ring is longer. The added members are bare and come
        // after the copied ones, so the compare finds the shared part equal and then reports the
        // length: 504, 505 or 506, whichever mesh is the longer one.
        KV_MESH* more = static_cast<KV_MESH*>(kv_copy(a.mesh));
        if (ring == 0) kv_mesh_add_vertex(kv_bld_mvert(nullptr), 0, more);
        if (ring == 1) kv_mesh_add_edge(static_cast<KV_MESHEDGE*>(kv_new(KV_MESHEDGE_ID)), 0, more);
        if (ring == 2) kv_mesh_add_face(static_cast<KV_MESHFACE*>(kv_new(KV_MESHFACE_ID)), 0, more);
        EXPECT_EQ(kv_compare(a.mesh, more), 504 + ring);
        EXPECT_EQ(kv_compare(more, a.mesh), 504 + ring);
        free_mesh(more);
    }
    // A vertex fewer: the others lost their edges to it first.
    KV_MESH* fewer = static_cast<KV_MESH*>(kv_copy(a.mesh));
    // The ring is closed, so prev of the first vertex is the last one, here vertex 3. Its delete
    // takes edges 2, 4 and 5 along, leaving the first vertex with two edges instead of three. That
    // difference, 501, is found before the ring lengths.
    KV_OB* gone = fewer->vertices->prev;
    kv_delete(&gone);
    EXPECT_EQ(kv_compare(a.mesh, fewer), 501);
    KV_MESH* empty = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    // A mesh with no vertices at all differs in length straight away, with no member to compare.
    EXPECT_EQ(kv_compare(empty, a.mesh), 504);
    free_mesh(empty);
    free_mesh(fewer);
    free_mesh(copy);
    free_mesh(a.mesh);
}

// ---------------------------------------------------------------------------
// Copies and deletes.

TEST(MeshCopy, RenumbersTheSourceAndSurvivesItsDeletion)
{
    Built b = build(kTetra);
    // Labels out of order: the copy numbers the source 1..n in ring order.
    const int odd[4] = {7, 0, -3, 7};
    // Zero, negative and repeated labels show that a copy does not depend on what the labels were.
    // The price is that kv_copy writes to its source: callers lose their own labels.
    for (int i = 0; i < 4; ++i) b.v[i]->label = odd[i];
    for (KV_MESHEDGE* e : b.e) e->label = 0;
    b.f[2]->label = 42;
    KV_MESH* copy = static_cast<KV_MESH*>(kv_copy(b.mesh));
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.v[i]->label, i + 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.e[i]->label, i + 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.f[i]->label, i + 1);
    EXPECT_EQ(kv_compare(b.mesh, copy), 0);
    EXPECT_EQ(kv_check(copy), 0);
    // Stands in for the source in the compare below, which is made after the source has been
    // deleted.
    KV_MESH* second = static_cast<KV_MESH*>(kv_copy(b.mesh));
    // Nothing of the copy is shared with the source.
    for (KV_MESHVERTEX* v = copy->vertices;;) {
        for (KV_MESHVERTEX* s : b.v) EXPECT_NE(v, s);
        for (unsigned i = 0; i < v->edgecnt; ++i)
            for (KV_MESHEDGE* s : b.e) EXPECT_NE(v->edge[i], s);
        v = v->next;
        if (v == copy->vertices) break;
    }
    free_mesh(b.mesh);
    EXPECT_EQ(kv_check(copy), 0);
    EXPECT_EQ(kv_compare(copy, second), 0);
    // The last vertex of the ring is D at (0, 0, 1), so its height must still be readable after
    // the source is gone.
    EXPECT_EQ(copy->vertices->prev->coordinates[2], 1.0);
    free_mesh(second);
    free_mesh(copy);
}

TEST(MeshCopy, EveryFixtureCopiesEqual)
{
    for (const Fixture& fx : kFixtures) {
        SCOPED_TRACE(fx.name);
        Built b = build(*fx.table);
        KV_OB* copy = kv_copy(b.mesh);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(kv_check(copy), 0);
        EXPECT_EQ(kv_compare(b.mesh, copy), 0);
        // Equal statistics back up the compare: the copy must give the same vertex and edge
        // classes and the same Euler number as its source.
        EXPECT_EQ(without_addresses(dump(copy, 1)), without_addresses(dump(b.mesh, 1)));
        free_mesh(static_cast<KV_MESH*>(copy));
        free_mesh(b.mesh);
    }
}

// Above 1024 members the label tables come from the heap.
TEST(MeshCopy, LargeMeshUsesTheHeapTables)
{
    Table strip;
    const int n = 700;  // 1400 vertices, 2797 edges, 1398 faces
    // Two rows of points: even indices 2i lie at y = 0, odd indices 2i + 1 at y = 1.
    for (int i = 0; i < n; ++i) {
        strip.pts.push_back({double(i), 0, 0});
        strip.pts.push_back({double(i), 1, 0});
    }
    // The n upright edges come first and are shared by neighbouring cells, so they are listed once
    // here and not per cell.
    for (int i = 0; i < n; ++i) strip.edges.push_back({2 * i, 2 * i + 1});
    // Each of the n - 1 cells adds a bottom edge, a top edge, a diagonal and two triangles: 700 +
    // 3 * 699 = 2797 edges and 2 * 699 = 1398 faces. The three member counts are thus above 1024,
    // and 1400 - 2797 + 1398 gives the Euler number 1.
    for (int i = 0; i + 1 < n; ++i) {
        strip.edges.push_back({2 * i, 2 * i + 2});
        strip.edges.push_back({2 * i + 1, 2 * i + 3});
        strip.edges.push_back({2 * i + 1, 2 * i + 2});
        strip.faces.push_back({2 * i, 2 * i + 2, 2 * i + 1});
        strip.faces.push_back({2 * i + 1, 2 * i + 2, 2 * i + 3});
    }
    // build scans the whole edge table for each face side, about 11.7 million steps here, so a
    // much larger strip would slow the test noticeably.
    Built b = build(strip);
    ASSERT_EQ(kv_check(b.mesh), 0);
    KV_OB* copy = kv_copy(b.mesh);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kv_check(copy), 0);
    EXPECT_EQ(kv_compare(b.mesh, copy), 0);
    const std::string text = dump(copy, 1);
    EXPECT_TRUE(has(text, "Euler Number: 1\n")) << text;
    free_mesh(static_cast<KV_MESH*>(copy));
    free_mesh(b.mesh);
}

TEST(MeshCopy, LoneMembersCopyWithoutTheirNeighbours)
{
    Built b = build(kTetra);
    // A member copied alone keeps its count but not its neighbours: three edges are counted and
    // the array has its block of eight entries, filled with null. The compare still gives 0, since
    // it looks at the count and not at the entries.
    KV_MESHVERTEX* v = static_cast<KV_MESHVERTEX*>(kv_copy(b.v[0]));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->edgecnt, 3u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v->edge[i], nullptr);
    EXPECT_EQ(kv_check(v), 5);  // no edges attached yet
    // Outside any mesh a member forms a ring of its own.
    EXPECT_EQ(v->next, v);
    EXPECT_EQ(kv_compare(b.v[0], v), 0);
    KV_MESHEDGE* e = static_cast<KV_MESHEDGE*>(kv_copy(b.e[0]));
    EXPECT_EQ(e->facecnt, 2u);
    EXPECT_EQ(e->vertex[0], nullptr);
    EXPECT_EQ(e->face[0], nullptr);
    EXPECT_EQ(e->face[1], nullptr);
    // The copied edge has neither end, and the missing vertex[0] is reported before the null
    // faces.
    EXPECT_EQ(kv_check(e), 2);
    KV_MESHFACE* f = static_cast<KV_MESHFACE*>(kv_copy(b.f[1]));
    EXPECT_EQ(f->edge[0], nullptr);
    EXPECT_EQ(f->label, 2);
    EXPECT_EQ(kv_check(f), 2);
    // Deletes of members with null entries still free everything.
    KV_OB* o = v;
    // The counted null entries make the deletes of the vertex and the edge return -1. The face has
    // no counted list, and its null sides do not fail its delete.
    EXPECT_EQ(kv_delete(&o), -1);
    o = e;
    EXPECT_EQ(kv_delete(&o), -1);
    o = f;
    EXPECT_EQ(kv_delete(&o), 0);
    free_mesh(b.mesh);
}

// A triangle A B C outside any mesh: edges A -> B, B -> C, C -> A.
struct Lone {
    KV_MESHVERTEX *a, *b, *c;
    KV_MESHEDGE *ab, *bc, *ca;
    KV_MESHFACE* f;
};
Lone lone_triangle()
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {0, 1, 0};
    Lone t;
    t.a = kv_bld_mvert(A);
    t.b = kv_bld_mvert(B);
    t.c = kv_bld_mvert(C);
    t.ab = kv_bld_medge(t.a, t.b);
    t.bc = kv_bld_medge(t.b, t.c);
    t.ca = kv_bld_medge(t.c, t.a);
    // Side 0 is the edge from K1 to K2, so passing bc, ca, ab makes A, B, C the corners in that
    // order with no reversal bits.
    t.f = kv_bld_mface(t.bc, 0, t.ca, 0, t.ab, 0);
    return t;
}

// Deleting one corner of a triangle takes its two edges and the face, and
// the third edge stays with the other two corners.
TEST(MeshDelete, OneVertexOfATriangle)
{
    auto [a, b, c, ab, bc, ca, f] = lone_triangle();
    ASSERT_NE(f, nullptr);
    // Taking a away also deletes ab, ca and f, so only b, c and bc may be touched from here on.
    KV_OB* o = a;
    EXPECT_EQ(kv_delete(&o), 0);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(b->edgecnt, 1u);
    EXPECT_EQ(c->edgecnt, 1u);
    // b held ab and bc; with ab gone, bc has moved down to entry 0. c held bc first and simply
    // loses ca.
    EXPECT_EQ(b->edge[0], bc);
    EXPECT_EQ(c->edge[0], bc);
    EXPECT_EQ(bc->facecnt, 0u);
    EXPECT_EQ(bc->face, nullptr);
    EXPECT_EQ(kv_check(bc), 0);
    EXPECT_EQ(kv_check(b), 0);
    o = b;
    EXPECT_EQ(kv_delete(&o), 0);
    EXPECT_EQ(c->edgecnt, 0u);
    // When the last edge goes, the array goes too, instead of staying as an empty block.
    EXPECT_EQ(c->edge, nullptr);
    o = c;
    EXPECT_EQ(kv_delete(&o), 0);
}

// The ninth edge at a vertex grows its array from 8 to 16; deleting it
// shrinks it back.  A loop edge is listed twice.
TEST(MeshDelete, EdgeArraysGrowAndShrinkInBlocksOfEight)
{
    KV_MESHVERTEX* hub = kv_bld_mvert(nullptr);
    // Size of the vertex without an edge array. Later sizes are measured against it, so the test
    // needs no knowledge of the vertex's own size.
    const size_t bare = kv_mem_size(hub);
    std::vector<KV_MESHVERTEX*> rim;
    std::vector<KV_MESHEDGE*> spokes;
    for (int i = 0; i < 9; ++i) {
        const double P[3] = {std::cos(i), std::sin(i), 0};
        rim.push_back(kv_bld_mvert(P));
        spokes.push_back(kv_bld_medge(hub, rim.back()));
        // Spokes 1 to 8 fit into one block of eight; only the ninth, i = 8, needs the second.
        const size_t cap = i < 8 ? 8 : 16;
        EXPECT_EQ(kv_mem_size(hub), bare + cap * sizeof(void*)) << i;
    }
    // Growing the array must keep the earlier entries and their order.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(hub->edge[i], spokes[i]);
    EXPECT_EQ(kv_check(hub), 0);
    KV_OB* o = spokes[8];
    EXPECT_EQ(kv_delete(&o), 0);
    EXPECT_EQ(hub->edgecnt, 8u);
    EXPECT_EQ(kv_mem_size(hub), bare + 8 * sizeof(void*));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(hub->edge[i], spokes[i]);
    EXPECT_EQ(rim[8]->edge, nullptr);
    // A loop edge at the hub: both ends in its array.
    KV_MESHEDGE* loop = kv_bld_medge(hub, hub);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(hub->edgecnt, 10u);
    EXPECT_EQ(hub->edge[8], loop);
    EXPECT_EQ(hub->edge[9], loop);
    EXPECT_EQ(kv_check(hub), 0);
    EXPECT_EQ(kv_check(loop), 0);
    // Deleting a middle spoke moves the later entries down.
    o = spokes[3];
    EXPECT_EQ(kv_delete(&o), 0);
    // Seven spokes are left in entries 0 to 6 and the loop in 7 and 8, so one deleted spoke lowers
    // the count by one while the loop keeps both entries.
    EXPECT_EQ(hub->edgecnt, 9u);
    EXPECT_EQ(hub->edge[3], spokes[4]);
    EXPECT_EQ(hub->edge[8], loop);
    o = hub;  // takes every remaining spoke and the loop
    EXPECT_EQ(kv_delete(&o), 0);
    // The rim vertices outlive the hub: its delete takes the edges but not the vertices at their
    // far ends, which are freed one by one.
    for (KV_MESHVERTEX* r : rim) {
        EXPECT_EQ(r->edgecnt, 0u);
        KV_OB* ro = r;
        kv_delete(&ro);
    }
}

// A null entry fails the delete, which still frees the vertex, its other
// edges and their faces (the leak checker sees the rest).
TEST(MeshDelete, NullEntriesFailButFreeTheRest)
{
    auto [a, b, c, ab, bc, ca, f] = lone_triangle();
    ASSERT_NE(f, nullptr);
    // a is the end of ca, built after ab, so ca is in its second entry. The lines below rely on
    // that position.
    ASSERT_EQ(a->edge[1], ca);
    a->edge[1] = nullptr;
    // With the entry gone, a's delete cannot reach ca. Left alone, ca would go on pointing at the
    // freed vertex, and the later delete of c would follow that pointer.
    ca->vertex[1] = nullptr;  // what a's delete would have cleared
    KV_OB* o = a;
    EXPECT_EQ(kv_delete(&o), -1);
    EXPECT_EQ(o, nullptr);
    // ab could still be reached through a and was deleted, taking the face along. b keeps bc, and
    // c keeps both bc and ca.
    EXPECT_EQ(b->edgecnt, 1u);
    EXPECT_EQ(bc->facecnt, 0u);
    EXPECT_EQ(ca->facecnt, 0u);
    // The faces of a's edges went with them.
    EXPECT_EQ(kv_check(c), 0);
    // Deleting b frees bc and deleting c frees ca, so nothing of the triangle is left over despite
    // the failed delete.
    o = b;
    EXPECT_EQ(kv_delete(&o), 0);
    o = c;
    EXPECT_EQ(kv_delete(&o), 0);
}

// ---------------------------------------------------------------------------
// Geometric slots.

TEST(MeshGeometry, TransformsMoveEveryVertexAndTheBoxFollowsOnUpdate)
{
    Built b = build(kTetra);
    // A tangent is set so that the test can show it unchanged after the transform: moving a mesh
    // moves its vertices only.
    b.e[0]->tangent0 = 1;
    b.e[0]->tangent[0][0] = 0.25;
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(b.mesh, lo, hi), 0);
    EXPECT_EQ(Vec({lo[0], lo[1], lo[2]}), Vec({0, 0, 0}));
    EXPECT_EQ(Vec({hi[0], hi[1], hi[2]}), Vec({1, 1, 1}));
    std::vector<Vec> before;
    for (KV_MESHVERTEX* v : b.v) before.push_back({v->coordinates[0], v->coordinates[1], v->coordinates[2]});
    // x' = -y + 1, y' = 2x + 2, z' = 3z + 3.
    const double m[16] = {0, -1, 0, 1, 2, 0, 0, 2, 0, 0, 3, 3, 0, 0, 0, 1};
    EXPECT_EQ(kv_transform_4x4(b.mesh, m), 0);
    for (size_t i = 0; i < b.v.size(); ++i) {
        const Vec& p = before[i];
        EXPECT_DOUBLE_EQ(b.v[i]->coordinates[0], -p[1] + 1);
        EXPECT_DOUBLE_EQ(b.v[i]->coordinates[1], 2 * p[0] + 2);
        EXPECT_DOUBLE_EQ(b.v[i]->coordinates[2], 3 * p[2] + 3);
        EXPECT_EQ(b.v[i]->flag, 0u);  // free vertices are not flagged
    }
    EXPECT_EQ(b.e[0]->tangent[0][0], 0.25);
    // The box stays until it is marked stale.
    ASSERT_EQ(kv_get_box(b.mesh, lo, hi), 0);
    EXPECT_EQ(hi[2], 1.0);
    // Marks the stored box stale; the next kv_get_box works it out from the moved vertices.
    EXPECT_EQ(kv_update_box(b.mesh), 0);
    ASSERT_EQ(kv_get_box(b.mesh, lo, hi), 0);
    EXPECT_EQ(Vec({lo[0], lo[1], lo[2]}), Vec({0, 2, 3}));
    EXPECT_EQ(Vec({hi[0], hi[1], hi[2]}), Vec({1, 4, 6}));
    // Vertex 3 is followed through the next steps: its height 6 becomes 6.5 by the shift, 1 + 2 *
    // (6.5 - 1) = 12 by scaling about p, and 2 * 1 - 12 = -10 by mirroring in the plane z = 1.
    const double d[3] = {1, -1, 0.5}, p[3] = {1, 1, 1};
    EXPECT_EQ(kv_translate(b.mesh, d), 0);
    EXPECT_EQ(b.v[3]->coordinates[2], 6.5);
    EXPECT_EQ(kv_scale(b.mesh, p, 2.0), 0);
    EXPECT_EQ(b.v[3]->coordinates[2], 12.0);
    const double n[3] = {0, 0, 1}, q[3] = {0, 0, 1};
    EXPECT_EQ(kv_mirror(b.mesh, q, n), 0);
    EXPECT_EQ(b.v[3]->coordinates[2], -10.0);
    // put_box stores corners as given.
    EXPECT_EQ(kv_put_box(b.mesh, d, p), 0);
    ASSERT_EQ(kv_get_box(b.mesh, lo, hi), 0);
    EXPECT_EQ(lo[1], -1.0);
    free_mesh(b.mesh);
    KV_MESH* empty = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    // A mesh with no vertices has no box: the pointer is null and asking for the corners fails.
    EXPECT_EQ(kv_obj_box(empty), nullptr);
    EXPECT_EQ(kv_get_box(empty, lo, hi), -1);
    free_mesh(empty);
}

TEST(MeshGeometry, VertexSlots)
{
    const double P[3] = {1, 2, 3};
    KV_MESHVERTEX* v = kv_bld_mvert(P);
    // Weight 0: the undivided point stays and the transform fails.
    double r[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    // kv_transform takes an array of row pointers, unlike kv_transform_4x4, which takes sixteen
    // numbers in one block.
    double* rows[4] = {r[0], r[1], r[2], r[3]};
    EXPECT_EQ(kv_transform(v, rows), -1);
    EXPECT_EQ(Vec({v->coordinates[0], v->coordinates[1], v->coordinates[2]}), Vec({1, 2, 3}));
    // A projective row: divided by the weight 2.
    r[3][3] = 2;
    r[0][3] = 1;
    EXPECT_EQ(kv_transform(v, rows), 0);
    EXPECT_EQ(Vec({v->coordinates[0], v->coordinates[1], v->coordinates[2]}), Vec({1, 1, 1.5}));
    double lo[3], hi[3];
    EXPECT_EQ(kv_get_box(v, lo, hi), 0);
    EXPECT_EQ(lo[2], 1.5);
    EXPECT_EQ(hi[0], 1.0);
    // A vertex's box is just its point, so there is nothing to store and the call is refused.
    EXPECT_EQ(kv_put_box(v, lo, hi), -1);
    EXPECT_EQ(kv_dim(v), 3);
    EXPECT_EQ(kv_get_component(v, 0), nullptr);
    KV_OB* o = v;
    kv_delete(&o);
}

TEST(MeshGeometry, EdgeIsTheSegmentFromItsFirstVertex)
{
    const double A[3] = {1, 1, 0}, B[3] = {3, 1, 0};
    KV_MESHVERTEX* a = kv_bld_mvert(A);
    KV_MESHVERTEX* b = kv_bld_mvert(B);
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    double t = -1;
    // The raw parameters along the x direction are 3 for beyond, -1.5 for before and 0.75 for mid.
    // The first two are limited to the ends 1 and 0; the distance off the line does not change the
    // result.
    const double beyond[3] = {7, 4, 0}, before[3] = {-2, 0, 5}, mid[3] = {2.5, 1, 3};
    EXPECT_EQ(kv_closest_param(e, beyond, &t), 0);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(kv_closest_param(e, before, &t), 0);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(kv_closest_param(e, mid, &t), 0);
    EXPECT_DOUBLE_EQ(t, 0.75);
    const double on[3] = {2.5, 1 + 1e-7, 0};
    // The point lies 1e-7 off the segment, inside the tolerance 1e-6. mid projects to the same
    // parameter but is 3 away, so it is refused.
    EXPECT_EQ(kv_pt_on_pob(e, on, 1e-6, &t), 1);
    EXPECT_DOUBLE_EQ(t, 0.75);
    EXPECT_EQ(kv_pt_on_pob(e, mid, 1e-6, &t), 0);
    double dom[2];
    EXPECT_EQ(kv_domain(e, dom), 0);
    EXPECT_EQ(dom[1], 1.0);
    double P[3], D1[3], D2[3];
    // The segment is walked at constant speed: the first derivative is B - A = (2, 0, 0)
    // everywhere and the second is zero.
    EXPECT_EQ(kv_eval1_2(0.25, e, P, D1, D2), 0);
    EXPECT_EQ(Vec({P[0], P[1], P[2]}), Vec({1.5, 1, 0}));
    EXPECT_EQ(Vec({D1[0], D1[1], D1[2]}), Vec({2, 0, 0}));
    EXPECT_EQ(Vec({D2[0], D2[1], D2[2]}), Vec({0, 0, 0}));
    EXPECT_EQ(kv_span_count(e), 1);
    double br[2];
    kv_span_breaks(e, br);
    EXPECT_EQ(br[0], 0.0);
    EXPECT_EQ(br[1], 1.0);
    // The codes tell four cases apart: 0 outside, 3 just outside, 2 at an end, 1 inside.
    struct Pos {
        double t;
        int code;
    };
    // The borderline is 1e-10 on either side of an end. Near 0, -2e-10 is outside, -5e-11 just
    // outside, 0 up to and including 1e-10 count as the end, and 2e-10 is inside. The values near
    // 1 mirror this.
    for (Pos p : {Pos{-2e-10, 0}, Pos{-5e-11, 3}, Pos{0, 2}, Pos{1e-10, 2}, Pos{2e-10, 1}, Pos{0.5, 1},
                  Pos{1 - 2e-10, 1}, Pos{1 - 5e-11, 2}, Pos{1, 2}, Pos{1 + 5e-11, 3}, Pos{1 + 2e-10, 0}})
        EXPECT_EQ(kv_t_position(e, p.t), p.code) << p.t;
    // A zero-length edge answers 0.
    KV_MESHEDGE* dot = kv_bld_medge(a, a);
    EXPECT_EQ(kv_closest_param(dot, beyond, &t), 0);
    EXPECT_EQ(t, 0.0);
    // P and D1 serve as the lower and upper corner here, not as a point and a derivative.
    EXPECT_EQ(kv_get_box(e, P, D1), 0);
    EXPECT_EQ(Vec({P[0], D1[0], D1[1]}), Vec({1, 3, 1}));
    // Geometric slots leave the edge alone.
    const double v[3] = {5, 5, 5};
    // The call reports success although nothing moves: the vertices hold the position, and
    // shifting them per edge would move a shared vertex more than once.
    EXPECT_EQ(kv_translate(e, v), 0);
    EXPECT_EQ(a->coordinates[0], 1.0);
    // Takes both e and dot along, since the two edges end at a. Only b is left to free.
    KV_OB* o = a;
    kv_delete(&o);
    o = b;
    kv_delete(&o);
}

TEST(MeshGeometry, FaceIsTheFlatTriangleOfItsCorners)
{
    Built b = build(kTetra);
    KV_MESHFACE* f = b.f[3];  // corners B, C, D
    const Vec K0 = {1, 0, 0}, K1 = {0, 1, 0}, K2 = {0, 0, 1};
    double P[3], Pu[3], Pv[3];
    // The face is K0 + u (K1 - K0) + v (K2 - K0), so (0, 0) is the first corner and the
    // derivatives are the two sides leaving it. At (0.25, 0.5) this gives (0.25, 0.25, 0.5).
    EXPECT_EQ(kv_eval2_1(0, 0, f, P, Pu, Pv), 0);
    EXPECT_EQ(Vec({P[0], P[1], P[2]}), K0);
    EXPECT_EQ(Vec({Pu[0], Pu[1], Pu[2]}), sub(K1, K0));
    EXPECT_EQ(Vec({Pv[0], Pv[1], Pv[2]}), sub(K2, K0));
    EXPECT_EQ(kv_eval2_0(0.25, 0.5, f, P), 0);
    EXPECT_DOUBLE_EQ(P[0], 0.25);
    EXPECT_DOUBLE_EQ(P[1], 0.25);
    EXPECT_DOUBLE_EQ(P[2], 0.5);
    double dom[4];
    EXPECT_EQ(kv_domain(f, dom), 0);
    // The upper ends of both parameters are in dom[2] and dom[3], not one pair after the other.
    // dom[1] is left unchecked.
    EXPECT_EQ(Vec({dom[0], dom[2], dom[3]}), Vec({0, 1, 1}));
    double lo[3], hi[3];
    EXPECT_EQ(kv_get_box(f, lo, hi), 0);
    EXPECT_EQ(Vec({lo[0], lo[1], lo[2]}), Vec({0, 0, 0}));
    EXPECT_EQ(Vec({hi[0], hi[1], hi[2]}), Vec({1, 1, 1}));
    // Closest points are not offered for a face. dom is only a place for the result.
    EXPECT_EQ(kv_closest_param(f, P, dom), -1);
    // Iso-lines: u = t, v = t and u + v = 1 - t, each over [0, 1 - t].
    struct Iso {
        int index;
        double t;
        // Expected start and end of the line as (u, v) on the face. For u = 0.25 the line runs
        // from v = 0 to v = 0.75, where it meets the side u + v = 1.
        double a[2], z[2];
    };
    for (Iso s : {Iso{1, 0.25, {0.25, 0}, {0.25, 0.75}}, Iso{2, 0.5, {0, 0.5}, {0.5, 0.5}},
                  Iso{2, 0, {0, 0}, {1, 0}}}) {
        KV_OB* crv = kv_iso_crv(f, s.t, s.index);
        ASSERT_NE(crv, nullptr);
        double d[2];
        EXPECT_EQ(kv_domain(crv, d), 0);
        EXPECT_EQ(d[0], 0.0);
        // A line gets shorter as t grows, and its parameter range shrinks with it: 0.75 long at t
        // = 0.25, the full 1 at t = 0.
        EXPECT_DOUBLE_EQ(d[1], 1 - s.t);
        double A[3], Z[3], want[3];
        kv_eval1_0(d[0], crv, A);
        kv_eval1_0(d[1], crv, Z);
        // The ends are compared with points evaluated on the face itself, so the curve and the
        // face must agree within rounding.
        kv_eval2_0(s.a[0], s.a[1], f, want);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(A[i], want[i], 1e-15);
        kv_eval2_0(s.z[0], s.z[1], f, want);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Z[i], want[i], 1e-15);
        EXPECT_EQ(static_cast<KV_SPLINE*>(crv)->m, 1);
        EXPECT_EQ(static_cast<KV_SPLINE*>(crv)->rat, 0);
        // The returned curve belongs to the caller and is separate from the face.
        kv_delete(&crv);
    }
    // The third line straight through the class slot (index 3).
    KV_OB* diag = kv_get_class(KV_MESHFACE_ID)->iso_curve(f, 0.5, 3);
    ASSERT_NE(diag, nullptr);
    double A[3];
    kv_eval1_0(0, diag, A);
    EXPECT_EQ(Vec({A[0], A[1], A[2]}), Vec({0.5, 0.5, 0}));  // P(0.5, 0)
    kv_delete(&diag);
    // At t = 1 the line would shrink to a point, and below 0 it would leave the triangle, so both
    // are refused with null.
    EXPECT_EQ(kv_get_class(KV_MESHFACE_ID)->iso_curve(f, 1.0, 1), nullptr);
    EXPECT_EQ(kv_get_class(KV_MESHFACE_ID)->iso_curve(f, -0.1, 2), nullptr);
    free_mesh(b.mesh);
}

// ---------------------------------------------------------------------------
// Drawing.

std::vector<std::vector<double>> g_drawn;
// Stores a copy of the control points, four numbers each with the weight last, so the tests do not
// depend on the caller's array afterwards. Tests clear g_drawn before each draw they measure.
int record_bezier(int count, double* pts)
{
    g_drawn.emplace_back(pts, pts + 4 * count);
    return 0;
}

TEST(MeshDraw, EdgesAreLinesOrCubicsAndFacesShowTheirNormals)
{
    // The callback is global, so the previous one is kept and put back at the end of the test.
    KV_BEZIER_CB old = kv_set_bezier_cb(record_bezier);
    const double A[3] = {0, 0, 0}, B[3] = {3, 0, 0};
    KV_MESHVERTEX* a = kv_bld_mvert(A);
    KV_MESHVERTEX* b = kv_bld_mvert(B);
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    // One tangent alone does not make a curve: the edge is still drawn as a two-point line, and
    // only the set tangent is printed.
    e->tangent0 = 1;
    e->tangent[0][1] = 3;
    e->tangent[1][1] = 6;  // not set: not drawn
    g_drawn.clear();
    EXPECT_EQ(kv_draw(e), 0);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0], (std::vector<double>{0, 0, 0, 1, 3, 0, 0, 1}));
    const std::string text = dump(e, 1);
    EXPECT_TRUE(has(text, "  tangent0: 0 3 0\n")) << text;
    EXPECT_FALSE(has(text, "tangent1")) << text;
    e->tangent1 = 1;
    g_drawn.clear();
    EXPECT_EQ(kv_draw(e), 0);
    ASSERT_EQ(g_drawn.size(), 1u);
    // With both tangents the inner points are a third of a tangent away from their own end: (0, 0
    // + 3/3) and (3, 0 + 6/3). The second is added, not subtracted, so it points from its end into
    // the curve.
    EXPECT_EQ(g_drawn[0], (std::vector<double>{0, 0, 0, 1, 0, 1, 0, 1, 3, 2, 0, 1, 3, 0, 0, 1}));
    EXPECT_TRUE(has(dump(e, 1), "  tangent0: 0 3 0  tangent1: 0 6 0\n"));
    KV_OB* bare = kv_new(KV_MESHEDGE_ID);
    g_drawn.clear();
    // An edge without vertices fails before anything reaches the callback.
    EXPECT_EQ(kv_draw(bare), -1);
    EXPECT_TRUE(g_drawn.empty());
    del_ob(bare);
    KV_OB* o = a;
    kv_delete(&o);
    o = b;
    kv_delete(&o);
    // A face: per corner its normal line, then the edge leaving it.
    Built t = build({{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {{0, 1}, {1, 2}, {2, 0}}, {{0, 1, 2}}});
    g_drawn.clear();
    EXPECT_EQ(kv_draw(t.f[0]), 0);
    ASSERT_EQ(g_drawn.size(), 6u);
    EXPECT_EQ(g_drawn[0], (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1}));
    EXPECT_EQ(g_drawn[1], (std::vector<double>{0, 0, 0, 1, 3, 0, 0, 1}));  // edge[2]
    EXPECT_EQ(g_drawn[3], (std::vector<double>{3, 0, 0, 1, 0, 3, 0, 1}));  // edge[0]
    g_drawn.clear();
    EXPECT_EQ(kv_draw(t.mesh), 0);
    // The mesh draws each edge once and no normals, hence three lines and not six.
    EXPECT_EQ(g_drawn.size(), 3u);
    free_mesh(t.mesh);
    kv_set_bezier_cb(old);
}

// ---------------------------------------------------------------------------
// Streams.

std::vector<unsigned char> bytes_of(KV_OB* ob)
{
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    // A failed write becomes an empty vector, which the tests take as the sign that an object was
    // not written.
    if (!buf) return {};
    std::vector<unsigned char> out(buf->data, buf->data + buf->nbytes);
    // The bytes are copied out above, since the buffer is gone after this.
    kv_buf_free(&buf);
    return out;
}

KV_OB* read_bytes(std::vector<unsigned char> bytes)
{
    // The buffer only borrows the vector's storage, which is valid during this call. Taking the
    // bytes by value gives a writable copy and leaves the caller's vector alone. The object
    // returned belongs to the caller, null if reading failed.
    KV_MEMBUF buf{static_cast<int32_t>(bytes.size()), bytes.data()};
    return kv_read_from_buf(&buf);
}

TEST(MeshStream, MemberBodiesRoundTripByteForByte)
{
    Built b = build(kTetra);
    b.v[2]->label = -17;
    std::vector<KV_OB*> members = {b.v[0], b.v[2], b.f[1]};
    for (int t0 = 0; t0 < 2; ++t0)
        for (int t1 = 0; t1 < 2; ++t1) {
            // 2 * t0 + t1 runs through edges 0 to 3, so each combination of the two flags gets its
            // own edge: edge 0 has none set, edge 3 both.
            KV_MESHEDGE* e = b.e[2 * t0 + t1];
            e->tangent0 = t0;
            e->tangent1 = t1;
            // The vectors are filled in even where the flag is off, so a writer that ignored the
            // flags would change the sizes tested below.
            e->tangent[0][0] = 1.5, e->tangent[0][2] = -2;
            e->tangent[1][1] = 1e-300;
            members.push_back(e);
        }
    for (KV_OB* ob : members) {
        SCOPED_TRACE(kv_type_to_name(ob->rec));
        const std::vector<unsigned char> first = bytes_of(ob);
        ASSERT_FALSE(first.empty());
        KV_OB* back = read_bytes(first);
        ASSERT_NE(back, nullptr);
        // Written again, the object must give the same bytes. This covers exactly what the stream
        // holds, without the neighbours, which come back as null.
        EXPECT_EQ(bytes_of(back), first);
        kv_delete(&back);
    }
    // The vertex body: label, coordinates, edge count; its array comes back
    // with that many null entries.
    const std::vector<unsigned char> vb = bytes_of(b.v[2]);
    // The class name with its closing zero stands before the body, so a vertex takes 14 + 4 + 24 +
    // 4 = 46 bytes.
    const size_t name = std::strlen("KV_MESHVERTEX") + 1;
    ASSERT_EQ(vb.size(), name + 4 + 24 + 4);
    KV_MESHVERTEX* v = static_cast<KV_MESHVERTEX*>(read_bytes(vb));
    EXPECT_EQ(kv_compare(b.v[2], v), 0);
    EXPECT_EQ(v->edgecnt, 3u);
    EXPECT_EQ(v->edge[2], nullptr);
    KV_OB* o = v;
    kv_delete(&o);
    // The edge body: only the set tangents follow their flags.
    EXPECT_EQ(bytes_of(b.e[0]).size(), std::strlen("KV_MESHEDGE") + 1 + 12);
    EXPECT_EQ(bytes_of(b.e[3]).size(), std::strlen("KV_MESHEDGE") + 1 + 12 + 48);
    EXPECT_EQ(bytes_of(b.f[0]).size(), std::strlen("KV_MESHFACE") + 1 + 4);
    // A mesh is never written.
    EXPECT_TRUE(bytes_of(b.mesh).empty());
    // The slots are called directly with a null stream and must refuse before using it.
    EXPECT_EQ(kv_get_class(KV_MESH_ID)->write(b.mesh, nullptr), -1);
    EXPECT_EQ(kv_get_class(KV_MESH_ID)->read(nullptr, b.mesh), -1);
    free_mesh(b.mesh);
}

TEST(MeshStream, BadAndShortBodiesFail)
{
    KV_MESHEDGE* e = static_cast<KV_MESHEDGE*>(kv_new(KV_MESHEDGE_ID));
    // With one tangent set the body is 12 + 24 = 36 bytes, so the cuts below fall inside the
    // label, the flags and the vector.
    e->tangent1 = 1;
    std::vector<unsigned char> good = bytes_of(e);
    const size_t body = std::strlen("KV_MESHEDGE") + 1;
    // Every truncation fails.
    for (size_t n = body; n < good.size(); ++n)
        EXPECT_EQ(read_bytes(std::vector<unsigned char>(good.begin(), good.begin() + n)), nullptr) << n;
    // Tangent flags other than 0 and 1 fail.
    for (int32_t flag : {2, -1, 0x10000}) {
        for (size_t at : {body + 4, body + 8}) {
            std::vector<unsigned char> bad = good;
            std::memcpy(&bad[at], &flag, 4);
            EXPECT_EQ(read_bytes(bad), nullptr) << flag << " at " << at;
        }
    }
    KV_OB* o = e;
    kv_delete(&o);
    // The vertex count keeps its low 16 bits.
    KV_MESHVERTEX* v = kv_bld_mvert(nullptr);
    std::vector<unsigned char> vb = bytes_of(v);
    // The count is the last four bytes of the vertex. 0x10000 + 9 comes back as 9, which needs two
    // blocks of eight entries, hence the 16 pointers in the size.
    const int32_t big = 0x10000 + 9;
    std::memcpy(&vb[vb.size() - 4], &big, 4);
    KV_MESHVERTEX* back = static_cast<KV_MESHVERTEX*>(read_bytes(vb));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->edgecnt, 9u);
    EXPECT_EQ(kv_mem_size(back), kv_mem_size(v) + 16 * sizeof(void*));
    o = back;
    EXPECT_EQ(kv_delete(&o), -1);  // null entries
    // Here the low 16 bits are 0, so the vertex reads as having no edges and gets no array.
    const int32_t wrap = 0x10000;
    std::memcpy(&vb[vb.size() - 4], &wrap, 4);
    back = static_cast<KV_MESHVERTEX*>(read_bytes(vb));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->edgecnt, 0u);
    EXPECT_EQ(back->edge, nullptr);
    o = back;
    kv_delete(&o);
    o = v;
    kv_delete(&o);
}

}  // namespace

}  // namespace kv_mesh_test
