// Each GK or kernel allocation failing in turn while an exchange file is
// staged: a DXF file with lines and meshes, Illustrator paths, a scene
// with kernel-object chunks.  Every refusal stages nothing, says the file
// is damaged and leaves the document alone (the leak checker watches what
// was made half-way); a read that got round the failure stages what the
// clean read staged.
#include "app/app_harness.h"
#include "core/console.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "document/point.h"
#include "document/mesh.h"
#include "files/3dsfile.h"
#include "files/aifile.h"
#include "files/dwgimport.h"
#include "files/dxffile.h"
#include "files/objfile.h"
#include "files/scenefile.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "platform/test.h"
#include "platform/toolkit3ds.h"
#include "support/dwg_drawing.h"

#include "bront_test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace import_alloc_sweep_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

void PutText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

class ImportAllocSweep : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        dir_ = Folder() + "/";
    }
    // stage(path) answers the staged count, or -1 when refused.
    void Sweep(const std::string& path, const std::function<int(const char*)>& stage,
               bool expect_gk)
    {
        const double p[3] = {9, 9, 9};
        HEADER* mine = NewPointObject(p);
        HookupObject(mine);
        const int clean = stage(path.c_str());
        ASSERT_GT(clean, 0);
        // Wrapping a kernel object says in a box when its display data
        // cannot be made; the sweep makes that happen.
        headless::SetStrict(false);
        for (int heap = 0; heap < 2; ++heap) {
            int failures = 0;
            for (long n = 1; n < 1000000; ++n) {
                const size_t from = ConsoleLines().size() - 1;
                heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
                const int got = stage(path.c_str());
                const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
                heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
                const bool failed = made >= n;
                ASSERT_EQ(FirstHeader, mine) << n;
                ASSERT_EQ(mine->next, nullptr) << n;
                if (got < 0) {
                    ++failures;
                    EXPECT_TRUE(failed) << "heap " << heap << " n=" << n;
                    EXPECT_NE(ConsoleTextFrom(from).find("is damaged - nothing was read"),
                              std::string::npos)
                        << n;
                } else {
                    EXPECT_EQ(got, clean) << "heap " << heap << " n=" << n;
                }
                if (!failed || HasFailure()) break;
            }
            if (heap == 1 || expect_gk) {
                EXPECT_GT(failures, 0) << "no allocation of heap " << heap << " failed";
            }
        }
        headless::SetStrict(true);
    }
    std::string dir_;
};

int Count(int rc, IMPORTSTAGE* stage)
{
    const int n = rc == 1 ? stage->count : -1;
    DiscardStage(stage);
    return n;
}

TEST_F(ImportAllocSweep, DxfWithLinesAndMeshes)
{
    const std::string path = dir_ + "sweep.dxf";
    PutText(path,
            "0\nSECTION\n2\nENTITIES\n"
            "0\nLINE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n2\n31\n3\n"
            "0\n3DFACE\n8\nA\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n"
            "0\nPOLYLINE\n70\n64\n0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n192\n"
            "0\nVERTEX\n10\n1\n20\n0\n30\n0\n70\n192\n0\nVERTEX\n10\n0\n20\n1\n30\n0\n70\n192\n"
            "0\nVERTEX\n70\n128\n71\n1\n72\n2\n73\n3\n0\nSEQEND\n"
            "0\nLINE\n10\n5\n20\n5\n30\n5\n11\n6\n21\n7\n31\n8\n0\nENDSEC\n0\nEOF\n");
    Sweep(path,
          [](const char* p) {
              IMPORTSTAGE s{};
              return Count(StageDxfFile(p, &s), &s);
          },
          false);
}

TEST_F(ImportAllocSweep, IllustratorPaths)
{
    const std::string path = dir_ + "sweep.ai";
    PutText(path, "%%EndSetup\n0 0 m\n10 0 20 10 30 5 c\n40 0 l\n20 10 30 0 v\nb\n"
                  "5 5 m\n6 6 l\n10 0 20 10 y\nS\n%%PageTrailer\n");
    Sweep(path,
          [](const char* p) {
              IMPORTSTAGE s{};
              return Count(StageAiFile(p, &s), &s);
          },
          true);
}

TEST_F(ImportAllocSweep, SceneWithKernelChunks)
{
    const std::string path = dir_ + "sweep.scn";
    {
        const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3}, c[3] = {4, 0, 1};
        for (const double* q : {b, c}) {
            HEADER* h = NewKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, q, 3)));
            ASSERT_TRUE(h);
            HookupObject(h);
        }
        ASSERT_EQ(SaveScene(path.c_str()), 1);
        FreeAllObjects();
    }
    Sweep(path,
          [](const char* p) {
              SCENESTAGE s;
              const int rc = StageSceneFile(p, &s);
              const int n = rc == 1 ? s.objects.count : -1;
              DiscardSceneStage(&s);
              return n;
          },
          false);
}

// The OBJ face writer under each failing allocation (its surface
// conversion and boundary polylines): the two trimmed rational faces of a
// sphere either write the clean text or answer -1, with nothing leaked and
// the counter never moved past the clean run's.  It takes its memory from
// the GK heap only.
std::string ObjFacesText(KV_SHELL* shell, int* rc, int* counter)
{
    std::string text;
    FILE* f = std::tmpfile();
    if (!f) {
        *rc = -2;
        return text;
    }
    *counter = 0;
    *rc = 0;
    const double angle = 3.0 * 3.14159265358979323846 / 180.0;
    KV_FACE* face = shell->face0;
    do {
        *rc = WriteObjFace(face, counter, f, angle);
        face = face->next;
    } while (*rc == 0 && face && face != shell->face0);
    std::rewind(f);
    char buf[4096];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    std::fclose(f);
    return text;
}

TEST_F(ImportAllocSweep, ObjFaceWriter)
{
    KV_SHELL* shell = kv_sphere_shell(nullptr, 2.0);
    ASSERT_NE(shell, nullptr);
    int clean_rc = 0, clean_counter = 0;
    const std::string clean = ObjFacesText(shell, &clean_rc, &clean_counter);
    ASSERT_EQ(clean_rc, 0);
    ASSERT_NE(clean.find("surf "), std::string::npos);
    for (int heap = 0; heap < 2; ++heap) {
        int failures = 0;
        for (long n = 1; n < 1000000; ++n) {
            heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
            int rc = 0, counter = 0;
            const std::string text = ObjFacesText(shell, &rc, &counter);
            const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
            heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
            const bool failed = made >= n;
            if (rc != 0) {
                ++failures;
                EXPECT_EQ(rc, -1) << "heap " << heap << " n=" << n;
                EXPECT_TRUE(failed) << "heap " << heap << " n=" << n;
            } else {
                EXPECT_EQ(text, clean) << "heap " << heap << " n=" << n;
                EXPECT_EQ(counter, clean_counter) << "heap " << heap << " n=" << n;
            }
            if (!failed || HasFailure()) break;
        }
        // The kernel heap is not used by the writer: only the GK heap fails.
        if (heap == 0) {
            EXPECT_GT(failures, 0) << "no GK allocation failed";
        }
    }
    KV_OB* ob = reinterpret_cast<KV_OB*>(shell);
    kv_delete(&ob);
}

// A tetrahedron mesh object shifted by d, with texture values when asked.
MESHOBJ* SweepTetra(double d, bool texture)
{
    MESHDATA md{};
    if (!InitMeshData(&md, 4)) return nullptr;
    const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int32_t f[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (int i = 0; i < 4; ++i) {
        const double q[3] = {p[i][0] + d, p[i][1], p[i][2]};
        AddMeshPoint(&md, q);
        AddMeshFace(&md, f[i]);
    }
    MESHOBJ* m = MakeMeshObject(&md);
    if (m && texture) {
        m->tex_u = static_cast<double*>(calloc(4, sizeof(double)));
        m->tex_v = static_cast<double*>(calloc(4, sizeof(double)));
        m->tex_u[1] = m->tex_v[2] = 1;
    }
    return m;
}

std::string SweepFileBytes(const std::string& path)
{
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t got = 0;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        fclose(f);
    }
    return s;
}

// The 3D Studio reader under each failing allocation of the file toolkit
// (its own blocks and every lib3ds call that allocates): a refusal stages
// nothing, says the file is damaged and leaves the document alone; a read
// that got round the failure stages what the clean read staged.
TEST_F(ImportAllocSweep, ThreeDStudioReader)
{
    const std::string path = dir_ + "sweep.3ds";
    MESHOBJ* a = SweepTetra(0, true);
    MESHOBJ* b = SweepTetra(5, false);
    ASSERT_TRUE(a && b);
    HookupObject(&a->header);
    HookupObject(&b->header);
    ASSERT_EQ(Write3dsFile(path.c_str(), 0), 1);
    FreeAllObjects();
    const double p[3] = {9, 9, 9};
    HEADER* mine = NewPointObject(p);
    HookupObject(mine);
    IMPORTSTAGE clean_stage{};
    ASSERT_EQ(Stage3dsFile(path.c_str(), &clean_stage), 1);
    const int clean = Count(1, &clean_stage);
    ASSERT_EQ(clean, 2);
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        const size_t from = ConsoleLines().size() - 1;
        Set3dsAllocFailAt(n);
        IMPORTSTAGE s{};
        const int rc = Stage3dsFile(path.c_str(), &s);
        const bool failed = Get3dsAllocCount() >= n;
        Set3dsAllocFailAt(0);
        ASSERT_EQ(FirstHeader, mine) << n;
        ASSERT_EQ(mine->next, nullptr) << n;
        if (rc != 1) {
            ++failures;
            EXPECT_TRUE(failed) << n;
            EXPECT_EQ(s.count, 0) << n;
            // The handle of the file is the first block: without it the
            // file does not open.
            const std::string said = ConsoleTextFrom(from);
            EXPECT_TRUE(said.find("is damaged - nothing was read") != std::string::npos ||
                        said.find("Unable to open file " + path) != std::string::npos)
                << n << ": " << said;
        }
        EXPECT_EQ(Count(rc, &s), rc == 1 ? clean : -1) << n;
        if (!failed || HasFailure()) break;
    }
    EXPECT_GT(failures, 5);
}

// The 3D Studio writer under each failing toolkit allocation: 0 (the file
// commands then keep the old file), or the clean run's bytes; nothing
// leaks and no toolkit file stays open.
TEST_F(ImportAllocSweep, ThreeDStudioWriter)
{
    MESHOBJ* a = SweepTetra(0, true);
    MESHOBJ* b = SweepTetra(5, false);
    ASSERT_TRUE(a && b);
    HookupObject(&a->header);
    HookupObject(&b->header);
    const std::string clean_path = dir_ + "clean.3ds", path = dir_ + "swept.3ds";
    ASSERT_EQ(Write3dsFile(clean_path.c_str(), 0), 1);
    const std::string clean = SweepFileBytes(clean_path);
    ASSERT_GT(clean.size(), 100u);
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        Set3dsAllocFailAt(n);
        const int rc = Write3dsFile(path.c_str(), 0);
        const bool failed = Get3dsAllocCount() >= n;
        Set3dsAllocFailAt(0);
        if (rc != 1) {
            ++failures;
            EXPECT_EQ(rc, 0) << n;
            EXPECT_TRUE(failed) << n;
        } else {
            EXPECT_EQ(SweepFileBytes(path), clean) << n;
        }
        EXPECT_EQ(CloseAll3dsFiles(nullptr), 1) << n;
        if (!failed || HasFailure()) break;
    }
    EXPECT_GT(failures, 5);
    FreeAllObjects();
}

// Drawings staged under each failing GK and kernel allocation: the seed
// of built polylines and solids (a bulged ribbon with widths, grids, a
// polyface, primitives, a fillet, a chamfer, a slab, a revolution), and
// frozen boxes with their Boolean.  Refused whole or staged as the clean
// read staged, nothing leaked, nothing left frozen.
TEST_F(ImportAllocSweep, DwgDrawingsOfPolylinesAndSolids)
{
    namespace dd = dwgdrawing;
    dd::Drawing booleans = dd::SolidDrawing();
    booleans.entities = {dd::Box(2, 3, 4, 0x11), dd::Box(1, 1, 1, 0x12, 5, 5, 5), dd::Boolean(2, 0x11, 0x12),
                         dd::Box(1, 2, 3, 0)};
    const std::string boolean_path = dir_ + "booleans.dwg";
    ASSERT_TRUE(dwgfixture::WriteFile(boolean_path, booleans.Bytes()));
    const std::string seed = std::string(BRONT_SOURCE_DIR) + "/fuzz/corpus/dwg/built_AC1009.dwg";
    const double p[3] = {9, 9, 9};
    HEADER* mine = NewPointObject(p);
    HookupObject(mine);
    // The console keeps a bounded number of lines: the refusal is looked
    // for in its last lines.
    auto last_lines = [] {
        const std::vector<std::string> lines = ConsoleLines();
        std::string text;
        for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) text += lines[i] + "\n";
        return text;
    };
    auto stage = [](const std::string& path) {
        IMPORTSTAGE s{};
        const int n = Count(StageDwgFile(path.c_str(), &s), &s);
        EXPECT_EQ(CountFrozenSolids(), 0);
        return n;
    };
    headless::SetStrict(false);
    for (const std::string& path : {seed, boolean_path}) {
        SCOPED_TRACE(path);
        const int clean = stage(path);
        ASSERT_GT(clean, 0);
        for (int heap = 0; heap < 2; ++heap) {
            int failures = 0;
            for (long n = 1; n < 1000000; ++n) {
                heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
                const int got = stage(path);
                const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
                heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
                const bool failed = made >= n;
                ASSERT_EQ(FirstHeader, mine) << n;
                ASSERT_EQ(mine->next, nullptr) << n;
                if (got < 0) {
                    ++failures;
                    EXPECT_TRUE(failed) << "heap " << heap << " n=" << n;
                    EXPECT_NE(last_lines().find("is damaged - nothing was read"), std::string::npos)
                        << n << last_lines();
                } else {
                    EXPECT_EQ(got, clean) << "heap " << heap << " n=" << n;
                }
                if (!failed || HasFailure()) break;
            }
            // A kernel builder refused once is asked again: kernel failures
            // need not refuse the drawing.
            if (heap == 0) {
                EXPECT_GT(failures, 0) << "no allocation of heap 0 refused the drawing";
            }
        }
    }
    headless::SetStrict(true);
}

}  // namespace

}  // namespace import_alloc_sweep_test
