// 3D Studio files from the file menu on the running program: a box mesh and
// a kernel sphere written and read back (float coordinates, triangles,
// texture values, orientation by signed volume against the closed forms),
// our file read by lib3ds itself and by assimp, a file written by lib3ds
// read by us, damaged files (cut at every byte, huge counts, bad indexes,
// bad lengths: nothing added, the message), the too-large meshes, and the
// commands typed at the console with the file dialog answered.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/camera.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/3dsfile.h"
#include "files/exportcount.h"
#include "files/filecmds.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/kv_types.h"
#include "platform/test.h"
#include "platform/toolkit3ds.h"
#include "platform/win.h"

namespace files_3dsfile_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------ bytes
// The test's own .3ds writer: chunks put together by hand.

std::string W(uint16_t v)
{
    return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}

std::string D(uint32_t v)
{
    std::string s;
    for (int k = 0; k < 4; ++k) s += (char)((v >> (8 * k)) & 0xFF);
    return s;
}

std::string F(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return D(bits);
}

std::string Chunk(uint16_t id, const std::string& body)
{
    return W(id) + D((uint32_t)(6 + body.size())) + body;
}

struct HandMesh {
    std::string name;
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<std::array<float, 2>> uv;
};

std::string TriObject(const HandMesh& m, const std::string& face_extra = "")
{
    std::string pts = W((uint16_t)m.points.size());
    for (const auto& p : m.points) pts += F(p[0]) + F(p[1]) + F(p[2]);
    std::string faces = W((uint16_t)m.faces.size());
    std::string smooth;
    for (const auto& f : m.faces) {
        faces += W(f[0]) + W(f[1]) + W(f[2]) + W(7);
        smooth += D(1);
    }
    std::string body = Chunk(0x4110, pts);
    if (!m.uv.empty()) {
        std::string uv = W((uint16_t)m.uv.size());
        for (const auto& t : m.uv) uv += F(t[0]) + F(t[1]);
        body += Chunk(0x4140, uv);
    }
    body += Chunk(0x4120, faces + Chunk(0x4150, smooth) + face_extra);
    std::string matrix;
    for (int i = 0; i < 12; ++i) matrix += F(i % 4 == 0 ? 1.0f : 0.0f);
    body += Chunk(0x4160, matrix);
    return Chunk(0x4000, m.name + std::string(1, '\0') + Chunk(0x4100, body));
}

// A whole file: version, mesh data (with `extra` after the meshes), and a
// keyframer chunk with one object node.
std::string HandFile(const std::vector<HandMesh>& meshes, const std::string& extra = "")
{
    std::string mdata = Chunk(0x3D3E, D(3)) + Chunk(0x0100, F(1.0f));
    for (const HandMesh& m : meshes) mdata += TriObject(m);
    mdata += extra;
    const std::string node =
        Chunk(0xB002, Chunk(0xB030, W(0)) + Chunk(0xB010, std::string("n") + '\0' + W(0) + W(0) +
                                                             W(0xFFFF)));
    return Chunk(0x4D4D, Chunk(0x0002, D(3)) + Chunk(0x3D3D, mdata) +
                             Chunk(0xB000, Chunk(0xB00A, W(5) + std::string("K") + '\0' + D(100)) +
                                               node));
}

HandMesh Tetra()
{
    return HandMesh{"tetra",
                    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                    {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}},
                    {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}}};
}

// ------------------------------------------------------------------ files

std::string FileBytes(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t got = 0;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        std::fclose(f);
    }
    return s;
}

void PutBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

int CountObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// The signed volume a closed triangle mesh encloses: positive when its
// triangles turn counter-clockwise seen from outside.
double SignedVolume(const double* points, const int32_t* faces, int nfaces)
{
    double v = 0;
    for (int i = 0; i < nfaces; ++i) {
        const double* a = points + 3 * faces[3 * i];
        const double* b = points + 3 * faces[3 * i + 1];
        const double* c = points + 3 * faces[3 * i + 2];
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
             a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v / 6.0;
}

// A box mesh from lo to hi, triangles turning outwards, with u = x and
// v = y as texture values.
MESHOBJ* BoxMesh(const double* lo, const double* hi)
{
    MESHDATA md{};
    EXPECT_TRUE(InitMeshData(&md, 12));
    for (int i = 0; i < 8; ++i) {
        const double p[3] = {i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
        AddMeshPoint(&md, p);
    }
    static const int32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        const int32_t a[3] = {q[0], q[1], q[2]}, b[3] = {q[0], q[2], q[3]};
        AddMeshFace(&md, a);
        AddMeshFace(&md, b);
    }
    MESHOBJ* m = MakeMeshObject(&md);
    if (!m) return nullptr;
    m->tex_u = static_cast<double*>(malloc(8 * sizeof(double)));
    m->tex_v = static_cast<double*>(malloc(8 * sizeof(double)));
    for (int i = 0; i < 8; ++i) {
        m->tex_u[i] = m->points[3 * i] / 10.0;
        m->tex_v[i] = m->points[3 * i + 1] / 10.0;
    }
    return m;
}

// A mesh of n points on a line and f triangles, all (0, 1, 2).
MESHOBJ* CountedMesh(int n, int f)
{
    MESHDATA md{};
    EXPECT_TRUE(InitMeshData(&md, n > f ? n : f));
    for (int i = 0; i < n; ++i) {
        const double p[3] = {(double)i, (double)(i % 7), 0};
        AddMeshPoint(&md, p);
    }
    const int32_t t[3] = {0, 1, 2};
    for (int i = 0; i < f; ++i) AddMeshFace(&md, t);
    return MakeMeshObject(&md);
}

class File3ds : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
    void TearDown() override
    {
        FreeAllObjects();
        ClearUndoList();
        AppTest::TearDown();
    }
    std::string Path(const std::string& name) const { return Folder() + "/" + name; }
};

// What lib3ds itself reads from a file; null when it cannot.
struct Loaded {
    Lib3dsFile* f = nullptr;
    explicit Loaded(const std::string& path) : f(lib3ds_file_load(path.c_str())) {}
    ~Loaded()
    {
        if (f) lib3ds_file_free(f);
    }
    Lib3dsMesh* Mesh(const char* name) const { return f ? lib3ds_file_mesh_by_name(f, name) : nullptr; }
    int MeshCount() const
    {
        int n = 0;
        for (Lib3dsMesh* m = f ? f->meshes : nullptr; m; m = m->next) ++n;
        return n;
    }
};

// A written mesh against its source: every vertex the float of the source
// point, the triangles and their flags 7, a texture vertex per vertex when
// the source had texture values, the axes at the box centre; the node of
// the same name with its instance name, one position key at frame 0 on the
// centre, no other keys, pivot 0 and the box.
void ExpectWritten(const Loaded& l, const char* name, const char* instance, const RENDERMESH& r)
{
    Lib3dsMesh* m = l.Mesh(name);
    ASSERT_NE(m, nullptr) << name;
    ASSERT_EQ((int)m->points, r.npoints);
    ASSERT_EQ((int)m->faces, r.nfaces);
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int i = 0; i < r.npoints; ++i)
        for (int k = 0; k < 3; ++k) {
            const float want = (float)r.points[3 * i + k];
            ASSERT_EQ(m->pointL[i].pos[k], want) << name << " point " << i;
            if (i == 0 || want < lo[k]) lo[k] = want;
            if (i == 0 || want > hi[k]) hi[k] = want;
        }
    for (int i = 0; i < r.nfaces; ++i) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(m->faceL[i].points[k], r.faces[3 * i + k]);
        ASSERT_EQ(m->faceL[i].flags, 7);
    }
    if (r.tex_u) {
        ASSERT_EQ((int)m->texels, r.npoints);
        for (int i = 0; i < r.npoints; ++i) {
            EXPECT_EQ(m->texelL[i][0], (float)r.tex_u[i]);
            EXPECT_EQ(m->texelL[i][1], (float)r.tex_v[i]);
        }
    } else {
        EXPECT_EQ(m->texels, 0u);
    }
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m->matrix[j][k], j == k ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(m->matrix[3][k], (lo[k] + hi[k]) / 2);
    }
    Lib3dsNode* node = lib3ds_file_node_by_name(l.f, name, LIB3DS_OBJECT_NODE);
    ASSERT_NE(node, nullptr) << name;
    const Lib3dsObjectData& o = node->data.object;
    EXPECT_STREQ(o.instance, instance);
    ASSERT_NE(o.pos_track.keyL, nullptr);
    EXPECT_EQ(o.pos_track.keyL->next, nullptr);
    EXPECT_EQ(o.pos_track.keyL->tcb.frame, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(o.pos_track.keyL->value[k], (lo[k] + hi[k]) / 2, 1e-6 * (1 + std::fabs(hi[k])));
        EXPECT_EQ(o.pivot[k], 0.0f);
        EXPECT_EQ(o.bbox_min[k], lo[k]);
        EXPECT_EQ(o.bbox_max[k], hi[k]);
    }
    EXPECT_EQ(o.rot_track.keyL, nullptr);
    EXPECT_EQ(o.scl_track.keyL, nullptr);
    EXPECT_EQ(o.morph_track.keyL, nullptr);
    EXPECT_EQ(o.hide_track.keyL, nullptr);
}

// The staged mesh against its source: the same triangles, every point the
// float of the source point, texture values likewise.
void ExpectReadBack(const MESHOBJ* got, const RENDERMESH& r)
{
    ASSERT_EQ(got->npoints, r.npoints);
    ASSERT_EQ(got->nfaces, r.nfaces);
    for (int i = 0; i < 3 * r.npoints; ++i) ASSERT_EQ(got->points[i], (double)(float)r.points[i]) << i;
    for (int i = 0; i < 3 * r.nfaces; ++i) ASSERT_EQ(got->faces[i], r.faces[i]) << i;
    ASSERT_EQ(got->tex_u != nullptr, r.tex_u != nullptr);
    for (int i = 0; r.tex_u && i < r.npoints; ++i) {
        EXPECT_EQ(got->tex_u[i], (double)(float)r.tex_u[i]);
        EXPECT_EQ(got->tex_v[i], (double)(float)r.tex_v[i]);
    }
}

// A box 2 x 3 x 4 and a kernel sphere of radius 2 written and read back by
// lib3ds and by us.  Orientation survives: the signed volumes are the
// closed forms (the sphere's inscribed mesh a little less than 4/3 pi r^3).
TEST_F(File3ds, BoxAndSphereRoundTrip)
{
    const double lo[3] = {1, 2, 3}, hi[3] = {3, 5, 7};
    MESHOBJ* box = BoxMesh(lo, hi);
    ASSERT_NE(box, nullptr);
    const double C[3] = {-4, 1, 0.5};
    HEADER* sphere = NewKvObject(reinterpret_cast<KV_OB*>(kv_sphere_shell(C, 2)));
    ASSERT_NE(sphere, nullptr);
    HookupObject(sphere);
    HookupObject(&box->header);  // first in the list: written as obj1
    RENDERMESH rb{}, rs{};
    ASSERT_TRUE(ClassOf(&box->header)->GetMesh(&box->header, &rb));
    ASSERT_TRUE(ClassOf(sphere)->GetMesh(sphere, &rs));
    ASSERT_GT(rs.nfaces, 100);
    EXPECT_NEAR(SignedVolume(rb.points, rb.faces, rb.nfaces), 24.0, 1e-12);

    const std::string path = Path("two.3ds");
    ASSERT_EQ(Write3dsFile(path.c_str(), 0), 1);

    Loaded l(path);
    ASSERT_NE(l.f, nullptr);
    EXPECT_EQ(l.MeshCount(), 2);
    ExpectWritten(l, "obj1", "inst1", rb);
    ExpectWritten(l, "obj2", "inst2", rs);

    IMPORTSTAGE stage{};
    ASSERT_EQ(Stage3dsFile(path.c_str(), &stage), 1);
    ASSERT_EQ(stage.count, 2);
    for (int i = 0; i < 2; ++i) {
        const MESHOBJ* m = AsMesh(stage.headers[i]);
        ASSERT_NE(m, nullptr);
        const bool is_box = m->npoints == 8;
        ExpectReadBack(m, is_box ? rb : rs);
        const double v = SignedVolume(m->points, m->faces, m->nfaces);
        if (is_box) {
            EXPECT_NEAR(v, 24.0, 24.0 * 1e-6);
        } else {
            const double ball = 4.0 / 3.0 * kPi * 8.0;
            EXPECT_GT(v, 0.97 * ball);
            EXPECT_LT(v, ball);
        }
    }
    DiscardStage(&stage);
}

// assimp reads our file: two meshes, their vertex and face counts.
TEST_F(File3ds, ReadByAssimp)
{
    if (std::system("command -v assimp > /dev/null 2>&1") != 0) GTEST_SKIP() << "no assimp";
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, lo2[3] = {5, 5, 5}, hi2[3] = {6, 7, 8};
    HookupObject(&BoxMesh(lo, hi)->header);
    HookupObject(&BoxMesh(lo2, hi2)->header);
    const std::string path = Path("assimp.3ds");
    ASSERT_EQ(Write3dsFile(path.c_str(), 0), 1);
    const std::string cmd = "assimp info '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    auto count = [&](const char* key) {
        const size_t at = out.find(key);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(key));
    };
    EXPECT_EQ(count("Meshes:"), 2) << out;
    EXPECT_EQ(count("Faces:"), 24) << out;
    EXPECT_NE(out.find("obj1"), std::string::npos) << out;
    EXPECT_NE(out.find("obj2"), std::string::npos) << out;
}

// A file lib3ds wrote itself, with a material and a camera: both meshes
// read with their points and triangles; the one with fewer texture
// vertices than vertices keeps no texture.
TEST_F(File3ds, FileWrittenByLib3ds)
{
    Lib3dsFile* f = lib3ds_file_new();
    ASSERT_NE(f, nullptr);
    Lib3dsMaterial* mat = lib3ds_material_new();
    std::strcpy(mat->name, "red");
    mat->diffuse[0] = 1;
    lib3ds_file_insert_material(f, mat);
    Lib3dsCamera* cam = lib3ds_camera_new("cam");
    lib3ds_file_insert_camera(f, cam);
    const float pts[4][3] = {{0, 0, 0}, {2.5f, 0, 0}, {0, 1.25f, 0}, {0, 0, -3.5f}};
    const uint16_t tris[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (int which = 0; which < 2; ++which) {
        Lib3dsMesh* m = lib3ds_mesh_new(which ? "short" : "tetra");
        lib3ds_mesh_new_point_list(m, 4);
        lib3ds_mesh_new_face_list(m, 4);
        lib3ds_mesh_new_texel_list(m, which ? 3 : 4);
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) m->pointL[i].pos[k] = pts[i][k] + (float)which * 10;
            for (int k = 0; k < 3; ++k) m->faceL[i].points[k] = tris[i][k];
            std::strcpy(m->faceL[i].material, "red");
        }
        for (unsigned i = 0; i < m->texels; ++i) {
            m->texelL[i][0] = 0.25f * (float)i;
            m->texelL[i][1] = 1 - 0.25f * (float)i;
        }
        lib3ds_file_insert_mesh(f, m);
    }
    const std::string path = Path("bylib.3ds");
    ASSERT_TRUE(lib3ds_file_save(f, path.c_str()));
    lib3ds_file_free(f);

    IMPORTSTAGE stage{};
    ASSERT_EQ(Stage3dsFile(path.c_str(), &stage), 1);
    ASSERT_EQ(stage.count, 2);
    int textured = 0;
    for (int s = 0; s < 2; ++s) {
        const MESHOBJ* m = AsMesh(stage.headers[s]);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->npoints, 4);
        ASSERT_EQ(m->nfaces, 4);
        const double shift = m->points[0] > 5 ? 10 : 0;
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(m->points[3 * i + k], pts[i][k] + shift);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(m->faces[3 * i + k], tris[i][k]);
        EXPECT_EQ(m->tex_u != nullptr, shift == 0);
        if (m->tex_u) {
            ++textured;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(m->tex_u[i], 0.25 * i);
                EXPECT_EQ(m->tex_v[i], 1 - 0.25 * i);
            }
        }
    }
    EXPECT_EQ(textured, 1);
    DiscardStage(&stage);
}

// A file assimp wrote from an OBJ text (an object name past 63 characters,
// a material, texture coordinates): the tetrahedron read, turned the way
// the writer turned it but still enclosing +1/6.
TEST_F(File3ds, FileWrittenByAssimp)
{
    if (std::system("command -v assimp > /dev/null 2>&1") != 0) GTEST_SKIP() << "no assimp";
    const std::string obj = Path("t.obj"), out = Path("t.3ds");
    PutBytes(Path("t.mtl"), "newmtl red\nKd 1 0 0\n");
    PutBytes(obj, "mtllib t.mtl\n"
                  "o an_object_name_that_goes_on_well_past_sixty_three_characters_in_length\n"
                  "usemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                  "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0.5\n"
                  "f 1/1 3/3 2/2\nf 1/1 2/2 4/4\nf 1/1 4/4 3/3\nf 2/2 3/3 4/4\n");
    const std::string cmd = "assimp export '" + obj + "' '" + out + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    IMPORTSTAGE stage{};
    ASSERT_EQ(Stage3dsFile(out.c_str(), &stage), 1) << ConsoleTextFrom(ConsoleLines().size() - 3);
    ASSERT_EQ(stage.count, 1);
    const MESHOBJ* m = AsMesh(stage.headers[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nfaces, 4);
    EXPECT_NEAR(SignedVolume(m->points, m->faces, m->nfaces), 1.0 / 6.0, 1e-6);
    DiscardStage(&stage);
}

// Damaged files add nothing: Stage3dsFile answers 0 with the stage empty
// and the damaged-file line; the leak checker sees nothing left.
void ExpectRefused(const std::string& path, const std::string& why)
{
    const size_t from = ConsoleLines().size() - 1;
    IMPORTSTAGE stage{};
    EXPECT_EQ(Stage3dsFile(path.c_str(), &stage), 0) << why;
    EXPECT_EQ(stage.count, 0) << why;
    EXPECT_EQ(stage.headers, nullptr) << why;
    EXPECT_NE(ConsoleTextFrom(from).find("File Error - " + path + " is damaged - nothing was read\n"),
              std::string::npos)
        << why << ": " << ConsoleTextFrom(from);
    DiscardStage(&stage);
}

// Offset of the first chunk with this id (a header whose id bytes match and
// whose length fits the file), searched from `from`.
size_t Find(const std::string& s, uint16_t id, size_t from = 0)
{
    for (size_t at = from; at + 6 <= s.size(); ++at)
        if ((uint8_t)s[at] == (id & 0xFF) && (uint8_t)s[at + 1] == (id >> 8)) return at;
    return std::string::npos;
}

void SetWord(std::string* s, size_t at, uint16_t v)
{
    (*s)[at] = (char)(v & 0xFF);
    (*s)[at + 1] = (char)(v >> 8);
}

void SetDword(std::string* s, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) (*s)[at + (size_t)k] = (char)((v >> (8 * k)) & 0xFF);
}

TEST_F(File3ds, DamagedFilesAddNothing)
{
    const std::string good = HandFile({Tetra()});
    const std::string path = Path("bad.3ds");
    PutBytes(path, good);
    {
        IMPORTSTAGE stage{};
        ASSERT_EQ(Stage3dsFile(path.c_str(), &stage), 1);
        ASSERT_EQ(stage.count, 1);
        DiscardStage(&stage);
    }
    // Cut at every byte.
    for (size_t n = 0; n < good.size(); ++n) {
        PutBytes(path, good.substr(0, n));
        ExpectRefused(path, "cut at " + std::to_string(n));
        if (HasFailure()) return;
    }
    const size_t pts = Find(good, 0x4110), faces = Find(good, 0x4120), tex = Find(good, 0x4140);
    const size_t tri = Find(good, 0x4100);
    ASSERT_NE(faces, std::string::npos);
    struct Row {
        const char* why;
        std::function<void(std::string*)> damage;
    };
    const Row rows[] = {
        {"huge point count", [&](std::string* s) { SetWord(s, pts + 6, 0xFFFF); }},
        {"point count one too many", [&](std::string* s) { SetWord(s, pts + 6, 5); }},
        {"huge face count", [&](std::string* s) { SetWord(s, faces + 6, 0xFFFF); }},
        {"huge texture count", [&](std::string* s) { SetWord(s, tex + 6, 0x8000); }},
        {"face index at the vertex count", [&](std::string* s) { SetWord(s, faces + 8 + 8, 4); }},
        {"face index far out", [&](std::string* s) { SetWord(s, faces + 8 + 2, 0xFFFF); }},
        {"child length zero", [&](std::string* s) { SetDword(s, pts + 2, 0); }},
        {"child length five", [&](std::string* s) { SetDword(s, pts + 2, 5); }},
        {"child past its parent", [&](std::string* s) { SetDword(s, tri + 2, 0x7FFF); }},
        {"main chunk past the file", [&](std::string* s) { SetDword(s, 2, (uint32_t)s->size() + 1); }},
        {"main chunk id flipped", [&](std::string* s) { SetWord(s, 0, 0x4D4E); }},
        {"vertex not a number", [&](std::string* s) { SetDword(s, pts + 8, 0x7FC00000u); }},
        {"vertex infinite", [&](std::string* s) { SetDword(s, pts + 12, 0x7F800000u); }},
        {"texture value not a number", [&](std::string* s) { SetDword(s, tex + 8, 0xFFC00000u); }},
    };
    for (const Row& row : rows) {
        std::string bad = good;
        row.damage(&bad);
        PutBytes(path, bad);
        ExpectRefused(path, row.why);
    }
    // The first and the last keyframer node kinds are walked into: a child
    // past its node's end is damage.
    for (const uint16_t tag : {(uint16_t)0xB001, (uint16_t)0xB007}) {
        const std::string node = Chunk(tag, W(0xB030) + D(9) + W(0));
        PutBytes(path, Chunk(0x4D4D, Chunk(0x3D3D, TriObject(Tetra())) + Chunk(0xB000, node)));
        ExpectRefused(path, "node child past its node " + std::to_string(tag));
    }
    // A name without its end, bytes no chunk can hold, a short matrix.
    PutBytes(path, HandFile({Tetra()}, Chunk(0x4000, "abc")));
    ExpectRefused(path, "name without its end");
    const std::string tail3 = HandFile({Tetra()}, Chunk(0x1234, "") + std::string(3, '\0'));
    PutBytes(path, tail3);
    ExpectRefused(path, "three bytes after the last chunk of a parent");
    HandMesh groups = Tetra();
    const std::string mat_group = Chunk(0x4130, std::string("red") + '\0' + W(2) + W(0) + W(4));
    std::string bad_group =
        Chunk(0x4D4D, Chunk(0x3D3D, TriObject(groups, mat_group)));
    PutBytes(path, bad_group);
    ExpectRefused(path, "material group naming triangle 4 of 4");
    std::string short_matrix = good;
    const size_t mx = Find(short_matrix, 0x4160);
    ASSERT_NE(mx, std::string::npos);
    // The matrix chunk shrunk to 40 bytes of data: its 8 last bytes become
    // a chunk of their own (id 0, length 8) inside the triangle object.
    SetDword(&short_matrix, mx + 2, 46);
    SetWord(&short_matrix, mx + 46, 0);
    SetDword(&short_matrix, mx + 48, 8);
    PutBytes(path, short_matrix);
    ExpectRefused(path, "matrix of 40 bytes");
    // The same group within the triangles is read.
    PutBytes(path, Chunk(0x4D4D, Chunk(0x3D3D, TriObject(
                                                   groups, Chunk(0x4130, std::string("red") + '\0' +
                                                                             W(2) + W(0) + W(3))))));
    IMPORTSTAGE stage{};
    EXPECT_EQ(Stage3dsFile(path.c_str(), &stage), 1);
    EXPECT_EQ(stage.count, 1);
    DiscardStage(&stage);
}

// Axes that mirror space, or hold no numbers: the vertices are read as the
// file stores them (the axes are not read).
TEST_F(File3ds, AxesDoNotMoveTheVertices)
{
    const std::string good = HandFile({Tetra()});
    const size_t mx = Find(good, 0x4160);
    ASSERT_NE(mx, std::string::npos);
    const std::string path = Path("axes.3ds");
    for (const uint32_t first : {0xBF800000u /* -1 */, 0x7FC00000u /* NaN */}) {
        std::string file = good;
        SetDword(&file, mx + 6, first);
        PutBytes(path, file);
        IMPORTSTAGE stage{};
        ASSERT_EQ(Stage3dsFile(path.c_str(), &stage), 1);
        ASSERT_EQ(stage.count, 1);
        const MESHOBJ* m = AsMesh(stage.headers[0]);
        ASSERT_NE(m, nullptr);
        const HandMesh t = Tetra();
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(m->points[3 * i + k], t.points[i][k]) << first;
        DiscardStage(&stage);
    }
}

// The toolkit's records refuse what they cannot hold: no handle, counts
// past 16 bits, keys other than position keys, another database kind, an
// index past the meshes, a triangle naming a missing vertex.
TEST_F(File3ds, ToolkitRefusesWhatItCannotHold)
{
    EXPECT_EQ(Init3dsDatabase(nullptr), 0);
    DATABASE3DS* db = nullptr;
    ASSERT_EQ(Init3dsDatabase(&db), 1);
    EXPECT_EQ(Create3dsNewDatabase(db, 2), 0);
    ASSERT_EQ(Create3dsNewDatabase(db, DATABASE3DS_MESH_FILE), 1);
    MESH3DS* mesh = nullptr;
    EXPECT_EQ(Init3dsMesh(&mesh, 65536, 1, 0), 0);
    EXPECT_EQ(Init3dsMesh(&mesh, 3, 65536, 0), 0);
    EXPECT_EQ(Init3dsMesh(&mesh, -1, 1, 0), 0);
    EXPECT_EQ(mesh, nullptr);
    KFMOTION3DS* motion = nullptr;
    const int keys[4][5] = {{1, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 0, 1}};
    for (const auto& k : keys) EXPECT_EQ(Init3dsMotion(&motion, k[0], k[1], k[2], k[3], k[4]), 0);
    EXPECT_EQ(motion, nullptr);
    EXPECT_EQ(Init3dsMotion(&motion, 65536, 0, 0, 0, 0), 0);
    ASSERT_EQ(Init3dsMotion(&motion, 65535, 0, 0, 0, 0), 1);
    EXPECT_EQ(motion->npkeys, 65535);
    Release3dsMotion(&motion);
    EXPECT_EQ(motion, nullptr);
    ASSERT_EQ(Init3dsMesh(&mesh, 3, 1, 2), 1);
    EXPECT_EQ(mesh->ntextverts, 3);
    mesh->faces[0] = FACE3DS{0, 1, 3, 7};
    EXPECT_EQ(Store3dsMesh(db, mesh), 0);
    mesh->faces[0] = FACE3DS{0, 1, 2, 7};
    EXPECT_EQ(Store3dsMesh(db, mesh), 1);
    Release3dsMesh(&mesh);
    EXPECT_EQ(mesh, nullptr);
    EXPECT_EQ(Count3dsMeshes(db), 1);
    EXPECT_EQ(Fetch3dsMesh(db, 1, &mesh), 0);
    EXPECT_EQ(Fetch3dsMesh(db, -1, &mesh), 0);
    ASSERT_EQ(Fetch3dsMesh(db, 0, &mesh), 1);
    EXPECT_EQ(mesh->nvertices, 3);
    EXPECT_EQ(mesh->ntextverts, 3);
    Release3dsMesh(&mesh);
    Release3dsDatabase(&db);
    EXPECT_EQ(db, nullptr);
}

// Keyframer nodes nested a hundred thousand deep (each 6 bytes, inside the
// one before): read without walking down them, the mesh staged.
TEST_F(File3ds, DeeplyNestedNodesAreNotWalked)
{
    const int depth = 100000;
    std::string nest(6 * (size_t)depth, '\0');
    for (int i = 0; i < depth; ++i) {
        SetWord(&nest, 6 * (size_t)i, 0xB002);
        SetDword(&nest, 6 * (size_t)i + 2, (uint32_t)(6 * (depth - i)));
    }
    const std::string mdata = Chunk(0x3D3D, TriObject(Tetra()));
    const std::string path = Path("deep.3ds");
    PutBytes(path, Chunk(0x4D4D, mdata + Chunk(0xB000, nest)));
    IMPORTSTAGE stage{};
    EXPECT_EQ(Stage3dsFile(path.c_str(), &stage), 1);
    EXPECT_EQ(stage.count, 1);
    DiscardStage(&stage);
}

// Files without meshes: none found, said; a mesh without triangles is
// left out.  A file that does not open: the message.
TEST_F(File3ds, NoMeshesAndUnopenedFiles)
{
    const std::string path = Path("empty.3ds");
    HandMesh flat = Tetra();
    flat.faces.clear();
    PutBytes(path, HandFile({flat}));
    size_t from = ConsoleLines().size() - 1;
    IMPORTSTAGE stage{};
    EXPECT_EQ(Stage3dsFile(path.c_str(), &stage), 0);
    EXPECT_EQ(stage.count, 0);
    EXPECT_NE(ConsoleTextFrom(from).find("No objects found in " + path), std::string::npos)
        << ConsoleTextFrom(from);
    const std::string missing = Path("missing.3ds");
    from = ConsoleLines().size() - 1;
    EXPECT_EQ(Stage3dsFile(missing.c_str(), &stage), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("Unable to open file " + missing), std::string::npos)
        << ConsoleTextFrom(from);
    EXPECT_EQ(stage.count, 0);
}

// A file without write access reads (it is opened read-only).
TEST_F(File3ds, ReadOnlyFileReads)
{
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const std::string path = Path("ro.3ds");
    PutBytes(path, HandFile({Tetra()}));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    IMPORTSTAGE stage{};
    EXPECT_EQ(Stage3dsFile(path.c_str(), &stage), 1);
    EXPECT_EQ(stage.count, 1);
    DiscardStage(&stage);
}

// Meshes past the 16-bit counts: the message, the others written.
TEST_F(File3ds, TooLargeMeshesAreLeftOut)
{
    struct Row {
        int points, faces;
        bool written;
    };
    const Row rows[] = {{65535, 3, true}, {65536, 3, false}, {3, 65535, true}, {3, 65536, false}};
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    for (const Row& row : rows) {
        FreeAllObjects();
        HookupObject(&BoxMesh(lo, hi)->header);
        MESHOBJ* big = CountedMesh(row.points, row.faces);
        ASSERT_NE(big, nullptr);
        HookupObject(&big->header);
        const std::string path = Path("big.3ds");
        // The count Save As and Export report agrees with the writer.
        EXPORTCOUNT count;
        ASSERT_TRUE(CountExport(GetFileType(path.c_str()), 0, &count));
        EXPECT_EQ(count.written, row.written ? 2 : 1);
        EXPECT_EQ(count.left[kLeftTooLarge], row.written ? 0 : 1);
        const size_t from = ConsoleLines().size() - 1;
        ASSERT_EQ(Write3dsFile(path.c_str(), 0), 1);
        const std::string said = ConsoleTextFrom(from);
        const bool told = said.find("Mesh object is too large to write out to a .3ds file.\n") !=
                          std::string::npos;
        EXPECT_EQ(told, !row.written) << row.points << " " << row.faces << ": " << said;
        Loaded l(path);
        ASSERT_NE(l.f, nullptr);
        ASSERT_EQ(l.MeshCount(), row.written ? 2 : 1);
        Lib3dsMesh* first = l.Mesh("obj1");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ((int)first->points, row.written ? row.points : 8);
        if (row.written) {
            ASSERT_NE(l.Mesh("obj2"), nullptr);
            EXPECT_EQ((int)l.Mesh("obj2")->points, 8);
            EXPECT_EQ((int)first->faces, row.faces);
        }
    }
}

// Creation and write failures: the message for a file that cannot be
// made; a full disc answers 0.
TEST_F(File3ds, UncreatableAndUnwritableFiles)
{
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    HookupObject(&BoxMesh(lo, hi)->header);
    const std::string path = Path("no/such/folder/x.3ds");
    const size_t from = ConsoleLines().size() - 1;
    EXPECT_EQ(Write3dsFile(path.c_str(), 0), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("Unable to create file " + path + "\n"), std::string::npos)
        << ConsoleTextFrom(from);
    struct stat st;
    if (stat("/dev/full", &st) == 0) {
        EXPECT_EQ(Write3dsFile("/dev/full", 0), 0);
    }
}

// Export, Import, Save As and Open typed at the console with the file
// dialog answered.
TEST_F(File3ds, CommandsAtTheConsole)
{
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3}, lo2[3] = {4, 4, 4}, hi2[3] = {5, 5, 5};
    MESHOBJ* a = BoxMesh(lo, hi);
    MESHOBJ* b = BoxMesh(lo2, hi2);
    HookupObject(&a->header);
    HookupObject(&b->header);
    a->header.flags |= kHeaderSelected;
    ExportFilterIndex = 5;  // 3D Studio Files
    const std::string sel = Path("sel.3ds");
    headless::AnswerNextFileDialog(sel.c_str());
    QueueCommand("Export");
    RunUntilIdle();
    {
        Loaded l(sel);
        ASSERT_NE(l.f, nullptr);
        ASSERT_EQ(l.MeshCount(), 1);
        EXPECT_EQ(l.Mesh("obj1")->pointL[7].pos[2], 3.0f);
    }
    const int before = CountObjects();
    MergeFilterIndex = 5;
    headless::AnswerNextFileDialog(sel.c_str());
    QueueCommand("Import");
    RunUntilIdle();
    EXPECT_EQ(CountObjects(), before + 1);
    // Save As by name: all three objects.
    const std::string all = Path("all.3ds");
    QueueCommand(("SaveAs \"" + all + "\"").c_str());
    RunUntilIdle();
    {
        Loaded l(all);
        ASSERT_NE(l.f, nullptr);
        EXPECT_EQ(l.MeshCount(), 3);
    }
    // Open: the file's objects alone, untitled.
    OpenFilterIndex = 5;
    DocumentModified = 1;
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextFileDialog(all.c_str());
    QueueCommand("Open");
    RunUntilIdle();
    EXPECT_EQ(CountObjects(), 3);
    for (HEADER* h = FirstHeader; h; h = h->next) EXPECT_NE(AsMesh(h), nullptr);
    EXPECT_EQ(std::string(ModelFileName), "Untitled.3dm");
    // A damaged file opened: the document stays.
    const std::string bad = Path("bad.3ds");
    PutBytes(bad, std::string("MM\x07\x00\x00\x00", 6));
    const size_t from = ConsoleLines().size() - 1;
    headless::AnswerNextFileDialog(bad.c_str());
    QueueCommand("Open");
    RunUntilIdle();
    EXPECT_EQ(CountObjects(), 3);
    EXPECT_NE(ConsoleTextFrom(from).find("is damaged - nothing was read"), std::string::npos)
        << ConsoleTextFrom(from);
    // Imported: nothing merged, said.
    const size_t from2 = ConsoleLines().size() - 1;
    headless::AnswerNextFileDialog(bad.c_str());
    QueueCommand("Import");
    RunUntilIdle();
    EXPECT_EQ(CountObjects(), 3);
    EXPECT_NE(ConsoleTextFrom(from2).find("Nothing of " + bad + " was merged."), std::string::npos)
        << ConsoleTextFrom(from2);
}

// The seeds of the fuzz target: written by this file's writer when
// BRONT_WRITE_3DS_SEEDS names a folder.
TEST_F(File3ds, FuzzSeeds)
{
    const char* dir = std::getenv("BRONT_WRITE_3DS_SEEDS");
    if (!dir) GTEST_SKIP() << "BRONT_WRITE_3DS_SEEDS not set";
    const std::string d = dir;
    HandMesh second = Tetra();
    second.name = "second";
    second.uv.resize(2);
    PutBytes(d + "/hand_two_meshes", HandFile({Tetra(), second}));
    std::string cut = HandFile({Tetra()});
    PutBytes(d + "/hand_cut", cut.substr(0, cut.size() / 2));
    std::string bad = HandFile({Tetra()});
    SetWord(&bad, Find(bad, 0x4120) + 8, 9);
    PutBytes(d + "/hand_bad_index", bad);
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    HookupObject(&BoxMesh(lo, hi)->header);
    ASSERT_EQ(Write3dsFile((d + "/ours_box").c_str(), 0), 1);
}

}  // namespace files_3dsfile_test
