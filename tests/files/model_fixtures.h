// model_fixtures.h - file bytes, small kernel objects and render meshes the
// model file tests build their documents from.
#pragma once

#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "kv/construct/surface/kv_bld_srf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace modelfix {

using Bytes = std::vector<uint8_t>;

inline Bytes FileBytes(const std::string& path)
{
    Bytes b;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

inline void PutFile(const std::string& path, const Bytes& b)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// Where the chunks after the header comment (which holds the time of
// writing) begin.
inline size_t PastComment(const Bytes& b)
{
    if (b.size() < 40) return b.size();
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n |= (uint32_t)b[36 + k] << (8 * k);
    return 40 + n;
}

// A flat bilinear patch over [u0, u1] x [v0, v1] in the plane z = 0.
inline KV_SURFACE* Plane(double u0, double u1, double v0, double v1)
{
    const double ku[] = {u0, u1}, kv[] = {v0, v1};
    const double pts[] = {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0};
    int status = 0;
    return kv_bld_srf_data(1, 1, ku, 1, 1, kv, 0, 0, pts, 3, 0, &status);
}

// A render mesh of four points and two triangles on the kernel object.
inline void GiveRenderMesh(HEADER* h)
{
    auto* k = reinterpret_cast<KVOBJHEADER*>(h);
    const int n = 4, m = 2;
    k->meshpoints = (double*)malloc(24 * n);
    k->meshnormals = (double*)malloc(24 * n);
    k->meshu = (double*)malloc(8 * n);
    k->meshv = (double*)malloc(8 * n);
    k->meshfaces = (int32_t*)malloc(12 * m);
    k->meshfacenormals = (double*)malloc(24 * m);
    for (int i = 0; i < n; ++i) {
        const double p[3] = {(double)(i & 1), (double)(i >> 1), 0.25 * i};
        memcpy(k->meshpoints + 3 * i, p, 24);
        const double nn[3] = {0, 0, 1};
        memcpy(k->meshnormals + 3 * i, nn, 24);
        k->meshu[i] = 0.5 * i;
        k->meshv[i] = 1.0 / (i + 3);
    }
    const int32_t f[6] = {0, 1, 2, 1, 3, 2};
    memcpy(k->meshfaces, f, sizeof f);
    ComputeMeshFaceNormals(m, k->meshpoints, k->meshfaces, k->meshfacenormals);
    k->meshpointcount = n;
    k->meshfacecount = m;
}

// A mesh object of four points and two triangles, or null.
inline MESHOBJ* SmallMesh()
{
    MESHDATA md{};
    if (InitMeshData(&md, 4) != 1) return nullptr;
    const double mp[4][3] = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 1, 6}};
    for (const auto& p : mp) AddMeshPoint(&md, p);
    const int32_t f1[3] = {0, 1, 2}, f2[3] = {1, 3, 2};
    AddMeshFace(&md, f1);
    AddMeshFace(&md, f2);
    return MakeMeshObject(&md);
}

}  // namespace modelfix
