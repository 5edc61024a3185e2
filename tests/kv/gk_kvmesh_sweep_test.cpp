// Allocation-failure sweep of meshing kernel objects through the GK
// mesher: each allocation of GK's heap and of the kernel's failing in turn
// gives a failure code with no meshes (count 0, array null, nothing left
// allocated: the leak checker watches) and the input unchanged; a run that
// got round a failure gives the clean run's meshes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gk/gk_alloc.h"
#include "gk/mesh.h"
#include "kv/construct/bridge/gk_kvmesh.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "shtri_fixtures.h"

namespace gk_kvmesh_sweep_test {

using namespace kvtest;

namespace {

// Counts and coordinates of every mesh, flattened.
std::vector<double> flatten(int count, GK_MESH** a)
{
    // The mesh count leads the list, so results with different numbers of meshes differ even if
    // the rest matches.
    std::vector<double> out{(double)count};
    for (int i = 0; i < count; ++i) {
        const GK_MESH* m = a[i];
        // Faces and boundaries enter by their counts alone; the loops below add the contents of
        // points, vertices and edges.
        out.insert(out.end(), {(double)m->id, (double)m->vertices.count, (double)m->edges.count,
                               (double)m->faces.count, (double)m->boundaries.count});
        // Entry 0 of each array is skipped: a count of 5 compares entries 1 to 4.
        for (int p = 1; p < m->points.count; ++p) out.insert(out.end(), m->points.a[p], m->points.a[p] + 3);
        for (int v = 1; v < m->vertices.count; ++v) {
            const GK_MESH_VERTEX& V = m->vertices.a[v];
            out.insert(out.end(), {(double)V.point, (double)V.normal, (double)V.weld_id, V.u, V.v});
        }
        for (int e = 1; e < m->edges.count; ++e) {
            const GK_MESH_EDGE& E = m->edges.a[e];
            out.insert(out.end(), {(double)E.vertex[0], (double)E.vertex[1], (double)E.partner_mesh,
                                   (double)E.partner_edge, (double)E.flags});
        }
    }
    return out;
}

struct Row {
    const char* name;
    // A builder, not an object, so that each input is made only when its row runs.
    std::function<KV_OB*()> input;
};

TEST(AllocSweepGkMeshKvObject, FailsCleanlyAtEveryAllocation)
{
    const Row rows[] = {
        {"surface", [] { return (KV_OB*)bicubic_patch(); }},
        {"face", [] { return (KV_OB*)plane_face(4, 4, {1, 1, 3, 1, 3, 3, 1, 3}, {{1.5, 1.5, 1.5, 2, 2, 2}}); }},
        {"shell", [] { return (KV_OB*)two_face_sphere_shell(); }},
    };
    GK_MESH_PARAMS p{};
    p.max_aspect = 4.0;
    p.min_quads = 1;
    p.max_quads = 64;
    p.angle_unit = 1;
    p.angle = 60.0;
    p.height_ratio = 0.1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_OB* in = row.input();
        ASSERT_NE(in, nullptr);
        // Reference copy, compared with the input after every run to show that meshing left it
        // unchanged.
        KV_OB* before = kv_copy(in);
        int count = 0;
        GK_MESH** a = nullptr;
        ASSERT_EQ(GK_MeshKvObject(in, &p, &count, &a), 0);
        const std::vector<double> clean = flatten(count, a);
        for (int i = 0; i < count; ++i) GK_DeleteMesh(&a[i]);
        std::free(a);
        // Heap 0 is GK's and heap 1 the kernel's; just one of them is armed in a run.
        for (int heap = 0; heap < 2; ++heap) {
            int failures = 0;
            // The bound is only a backstop. If a run needs 5 allocations, n = 1 to 5 each hit one,
            // and n = 6 finishes with made = 5, which ends the sweep.
            for (long n = 1; n < 100000; ++n) {
                // Junk in both outputs, so the checks for 0 and null pass only if the failing call
                // itself resets them.
                count = 7;
                a = reinterpret_cast<GK_MESH**>(&count);
                heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
                const int rc = GK_MeshKvObject(in, &p, &count, &a);
                // Taken while the heap is still armed; disarming then comes before the checks and
                // deletes, so no planned failure can strike there.
                const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
                heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
                const bool failed_alloc = made >= n;
                if (rc != 0) {
                    ++failures;
                    EXPECT_TRUE(failed_alloc) << "heap " << heap << " n=" << n;
                    EXPECT_EQ(count, 0) << "heap " << heap << " n=" << n;
                    EXPECT_EQ(a, nullptr) << "heap " << heap << " n=" << n;
                } else {
                    // The call got round the failure, or n was past the last allocation; either
                    // way the doubles must match exactly.
                    EXPECT_EQ(flatten(count, a), clean) << "heap " << heap << " n=" << n;
                    for (int i = 0; i < count; ++i) GK_DeleteMesh(&a[i]);
                    std::free(a);
                }
                EXPECT_EQ(kv_compare(in, before), 0) << "heap " << heap << " n=" << n;
                // HasFailure covers the whole test, so after one failed check each remaining sweep
                // stops at its first n.
                if (!failed_alloc || ::testing::Test::HasFailure()) break;
            }
            if (heap == 0) {
                // Required of GK's heap only; the kernel's sweep may pass without a single failure
                // code.
                EXPECT_GT(failures, 0) << "no GK allocation failed";
            }
        }
        kv_delete(&in);
        kv_delete(&before);
    }
}

}  // namespace

}  // namespace gk_kvmesh_sweep_test
