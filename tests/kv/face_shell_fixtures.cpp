// face_shell_fixtures.cpp: the cube and sphere shells.
#include "face_shell_fixtures.h"

#include <cmath>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv_srf_util.h"
#include "kv_topo_util.h"

namespace kvtest {

namespace {

// The 3-D end points of an edge's own curve.
void ends(KV_TEDGE* te, double* a, double* b)
{
    double d[2];
    kv_domain(te->edge, d);
    kv_eval1_0(d[0], te->edge, a);
    kv_eval1_0_left(d[1], te->edge, b);
}

bool same(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) < 1e-12;
}

// Links the faces into a ring and builds the shell on it.
KV_SHELL* shell_on(const std::vector<KV_FACE*>& faces, int outer)
{
    const size_t n = faces.size();
    for (size_t i = 0; i < n; ++i) {
        faces[i]->next = faces[(i + 1) % n];
        faces[i]->prev = faces[(i + n - 1) % n];
    }
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, outer, faces[0]);
    kv_update_box(sh);
    return sh;
}

}  // namespace

KV_SHELL* cube_shell()
{
    // Rotations taking +z to each outward normal, with the translation
    // that puts the unit square on its side.
    const double m[6][16] = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1},    // z = 1
        {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, -1, 0, 0, 0, 0, 1},  // z = 0
        {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1},   // y = 0
        {1, 0, 0, 0, 0, 0, 1, 1, 0, -1, 0, 1, 0, 0, 0, 1},   // y = 1
        {0, 0, 1, 1, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 1},   // x = 1
        {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},   // x = 0
    };
    std::vector<KV_FACE*> faces;
    for (const double* mi : m) {
        KV_FACE* f = natural_face(plane_srf(0, 1, 0, 1), 1);
        kv_transform_4x4(f, mi);
        faces.push_back(f);
    }
    // Each side shared by two faces runs opposite ways on them: the later
    // face gives its curve up and reads the earlier one's backwards.
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j)
            for (KV_TEDGE* a : edges_of(faces[i]->ob))
                for (KV_TEDGE* b : edges_of(faces[j]->ob)) {
                    if (!a->edge || !b->edge || a->twin || b->twin) continue;
                    double a0[3], a1[3], b0[3], b1[3];
                    ends(a, a0, a1);
                    ends(b, b0, b1);
                    if (!same(a0, b1) || !same(a1, b0)) continue;
                    kv_delete(&b->edge);
                    double pd[2];
                    kv_domain(b->pedge, pd);
                    kv_crv_set_start_t(-pd[1], b->pedge);
                    b->revedge = 1;
                    a->twin = b;
                    b->twin = a;
                    a->gcon = b->gcon = 0;
                }
    return shell_on(faces, 1);
}

KV_SHELL* sphere_shell()
{
    const double c[3] = {0, 0, 0};
    return shell_on({natural_face(make_srf(sphere_data(1, c)), 1)}, 1);
}

KV_SHELL* sheet_shell(int outer)
{
    return shell_on({natural_face(plane_srf(0, 1, 0, 1), 1)}, outer);
}

std::vector<KV_FACE*> faces_of(KV_SHELL* sh)
{
    std::vector<KV_FACE*> v;
    KV_FACE* f = sh->face0;
    for (int i = 0; f && i < 1000; ++i) {
        v.push_back(f);
        f = f->next;
        if (f == sh->face0) break;
    }
    return v;
}

std::vector<KV_TEDGE*> shell_edges(KV_SHELL* sh)
{
    std::vector<KV_TEDGE*> v;
    for (KV_FACE* f : faces_of(sh))
        for (KV_BOUNDARY* b : bnds_of(f))
            for (KV_TEDGE* te : edges_of(b)) v.push_back(te);
    return v;
}

}  // namespace kvtest
