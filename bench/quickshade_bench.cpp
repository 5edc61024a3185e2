// quickshade_bench.cpp - the quick shaded regeneration the user waits for:
// RegenViewport in quick-shade mode of a maximised 1600 x 1000 viewport of
// the program running on the headless window system, showing 100,000
// triangles as one mesh sphere or as a hundred meshes of about 1000, in the
// parallel Top view and in perspective, back faces culled and drawn.
// Medians of 9 rounds (the first argument) in wall time and in the thread's
// processor time, the process pinned to one core; beside them:
//   show:    FlushViewport alone (the copy to the window every
//            regeneration ends with);
//   floor:   clearing the back buffer and the depth buffer (two memsets);
//   float:   a plain float edge-function rasteriser of this file on the same
//            triangles and view (own projection, back-face test, 16-bit
//            depth test, Gouraud grey; its own buffers cleared each frame),
//            timed interleaved with the regeneration, after a check that
//            both draw the same pixels at the same depths.
// The goal: one 60 Hz frame, 16.7 ms, per viewport.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/settings.h"
#include "document/mesh.h"
#include "document/meshprim.h"
#include "document/object.h"
#include "headless_program.h"
#include "render/palette.h"
#include "view/navigate.h"
#include "view/projection.h"

namespace {

using bench::RunUntilIdle;
using bench::Ms;
using bench::Median;

double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

struct Times {
    std::vector<double> wall, cpu;
    template <class F> void Time(F&& f)
    {
        const double cpu0 = CpuMs();
        const auto start = std::chrono::steady_clock::now();
        f();
        wall.push_back(Ms(start));
        cpu.push_back(CpuMs() - cpu0);
    }
};

HEADER* AddSphere(double x, double y, double z, double r, int n, int m)
{
    const CIRCLEREC s = {{{x, y, z}, {1, 0, 0}, {0, 1, 0}}, r};
    MESHDATA* md = BuildMeshSphere(&s, n, m);
    MESHOBJ* mesh = md ? MakeMeshObject(md) : nullptr;
    FreeMeshData(md);
    if (!mesh) return nullptr;
    HookupObject(&mesh->header);
    return &mesh->header;
}

// The float rasteriser: the visible meshes of the document into buffers of
// its own, in the view of a viewport.
struct FloatRaster {
    int W = 0, H = 0;
    std::vector<uint8_t> image;
    std::vector<uint16_t> depth;
    std::vector<float> sx, sy, sz, shade;
    std::vector<uint8_t> behind;

    void Draw(const VIEWPORT* vp, bool cull)
    {
        W = vp->Width, H = vp->Height;
        image.assign((size_t)W * H, (uint8_t)BackgroundIndex);
        depth.assign((size_t)W * H, 0xFFFF);
        const bool persp = vp->projection == 2;
        double toward[3], len = 0;
        for (int k = 0; k < 3; ++k) toward[k] = vp->camera[k] - vp->target[k], len += toward[k] * toward[k];
        for (double& t : toward) t /= std::sqrt(len);
        // The depth range of the visible objects' box, as the quick display
        // fixes it.
        BBOX box;
        if (!ViewDocumentBox(&box)) return;
        double lo = 1e300, hi = -1e300;
        for (int c = 0; c < 8; ++c) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += (((c >> k) & 1 ? box.max[k] : box.min[k]) - vp->camera[k]) * -toward[k];
            lo = std::min(lo, d), hi = std::max(hi, d);
        }
        if (persp) lo = std::max(lo, 0.0), hi = std::max(hi, 0.0);
        lo -= 0.01, hi += 0.01;
        const double zscale = 32767 / (hi - lo);
        for (HEADER* h = FirstHeader; h; h = h->next) {
            RENDERMESH m;
            if (!ClassOf(h)->GetMesh || !ClassOf(h)->GetMesh(h, &m) || !m.face_normals ||
                !m.vertex_normals)
                continue;
            sx.resize(m.npoints), sy.resize(m.npoints), sz.resize(m.npoints);
            shade.resize(m.npoints), behind.resize(m.npoints);
            for (int i = 0; i < m.npoints; ++i) {
                const double* p = m.points + 3 * i;
                double d[3] = {p[0] - vp->camera[0], p[1] - vp->camera[1], p[2] - vp->camera[2]};
                double x = d[0] * vp->vxaxis[0] + d[1] * vp->vxaxis[1] + d[2] * vp->vxaxis[2];
                double y = d[0] * vp->vyaxis[0] + d[1] * vp->vyaxis[1] + d[2] * vp->vyaxis[2];
                const double z = d[0] * vp->vzaxis[0] + d[1] * vp->vzaxis[1] + d[2] * vp->vzaxis[2];
                behind[i] = persp && z < vp->nearclip;
                if (persp) x /= z, y /= z;
                sx[i] = (float)(vp->xoff + vp->scale * x);
                sy[i] = (float)(vp->yoff + vp->scale * y);
                sz[i] = (float)((z - lo) * zscale);
                const double* n = m.vertex_normals + 3 * i;
                shade[i] = (float)(63 * (n[0] * toward[0] + n[1] * toward[1] + n[2] * toward[2]));
            }
            for (int f = 0; f < m.nfaces; ++f) {
                const int32_t* v = m.faces + 3 * f;
                const double* n = m.face_normals + 3 * f;
                double look[3] = {toward[0], toward[1], toward[2]};
                if (persp)
                    for (int k = 0; k < 3; ++k) look[k] = vp->camera[k] - m.points[3 * v[0] + k];
                const bool back = n[0] * look[0] + n[1] * look[1] + n[2] * look[2] < 0;
                if (back && cull) continue;
                // Reaching behind the camera: none in these scenes.
                if (behind[v[0]] || behind[v[1]] || behind[v[2]]) continue;
                Triangle(v, back);
            }
        }
    }

    void Triangle(const int32_t* v, bool back)
    {
        const float x0 = sx[v[0]], y0 = sy[v[0]], x1 = sx[v[1]], y1 = sy[v[1]], x2 = sx[v[2]],
                    y2 = sy[v[2]];
        float area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (area == 0) return;
        const int xmin = std::max(0, (int)std::floor(std::min({x0, x1, x2}))),
                  xmax = std::min(W - 1, (int)std::ceil(std::max({x0, x1, x2})));
        const int ymin = std::max(0, (int)std::floor(std::min({y0, y1, y2}))),
                  ymax = std::min(H - 1, (int)std::ceil(std::max({y0, y1, y2})));
        if (xmin > xmax || ymin > ymax) return;
        const float inv = 1 / area;
        float s[3], z[3];
        for (int k = 0; k < 3; ++k) {
            const float level = std::clamp(back ? -shade[v[k]] : shade[v[k]], 0.0f, 63.0f);
            s[k] = (float)ReservedColors + level;
            z[k] = sz[v[k]] + (back ? 3000.0f / 65536 : 0);
        }
        // Edge functions stepped across the box.
        const float a0 = (y1 - y2) * inv, b0 = (x2 - x1) * inv;
        const float a1 = (y2 - y0) * inv, b1 = (x0 - x2) * inv;
        for (int y = ymin; y <= ymax; ++y) {
            float w0 = ((x1 - xmin) * (y2 - y) - (x2 - xmin) * (y1 - y)) * inv;
            float w1 = ((x2 - xmin) * (y0 - y) - (x0 - xmin) * (y2 - y)) * inv;
            uint8_t* row = &image[(size_t)y * W];
            uint16_t* zrow = &depth[(size_t)y * W];
            (void)b0, (void)b1;
            for (int x = xmin; x <= xmax; ++x, w0 += a0, w1 += a1) {
                const float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const float zz = w0 * z[0] + w1 * z[1] + w2 * z[2];
                const uint16_t d = (uint16_t)(zz + 0.5f);
                if (zrow[x] >= d) {
                    zrow[x] = d;
                    row[x] = (uint8_t)(w0 * s[0] + w1 * s[1] + w2 * s[2] + 0.5f);
                }
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    bench::PinToFirstCore();
    char folder[32];
    if (!bench::StartProgram(1700, 1200, folder)) return 1;
    VIEWPORT* vp = bench::SizedView("Top", 1600, 1000);
    if (!vp) return 1;
    std::printf("viewport %d x %d\n", vp->Width, vp->Height);
    vp->showicon = 0;

    struct Scene {
        const char* name;
        bool hundred;
    } scenes[] = {{"one sphere of 100k triangles", false}, {"100 meshes of 1k triangles", true}};
    const int saved_cull = RenderCullBackFaces;
    int status = 0;
    for (const Scene& scene : scenes) {
        vp->disabled = 1;  // no drawing while the objects are added
        FreeAllObjects();
        long triangles = 0;
        if (scene.hundred) {
            for (int j = 0; j < 10; ++j)
                for (int i = 0; i < 10; ++i) AddSphere(i * 1.6 - 7.2, j * 1.0 - 4.5, 0, 0.45, 32, 16);
        } else {
            AddSphere(0, 0, 0, 4.5, 317, 158);
        }
        for (HEADER* h = FirstHeader; h; h = h->next) {
            RENDERMESH m;
            if (ClassOf(h)->GetMesh(h, &m)) triangles += m.nfaces;  // meshes ready first
        }
        vp->disabled = 0;
        for (int projection = 1; projection <= 2; ++projection)
            for (int cull = 0; cull < 2; ++cull) {
                RenderCullBackFaces = cull;
                vp->projection = projection;
                if (projection == 1) {
                    BBOX box{1, {-8, -5, -4.5}, {8, 5, 4.5}};
                    ZoomToBox(vp, &box);
                } else {
                    vp->Angle1 = 0, vp->Angle2 = 0.9, vp->Angle3 = 0.4;
                    vp->target[0] = vp->target[1] = vp->target[2] = 0;
                    vp->distance = 30;
                    vp->viewplanesize = 0.2;
                }
                SetQuickShade(1);
                RegenViewport(vp);
                // Agreement: the same pixels at the same depths and shades,
                // up to a pixel's shift (the quick display rounds vertices and
                // span ends to pixels): a pixel is apart when it is covered by
                // one only and the other covers none of its neighbours, or,
                // inside the other's picture, its depth (shade) lies more than
                // 2 units (1 level) outside the other's over its 3 x 3
                // neighbourhood.
                FloatRaster fr;
                fr.Draw(vp, cull != 0);
                long covered = 0, coverage = 0, depth = 0, shade = 0;
                const int stride = vp->zrowbytes / 2;
                for (int y = 0; y < vp->Height; ++y)
                    for (int x = 0; x < vp->Width; ++x) {
                        const uint16_t a = vp->zbuffer[(size_t)y * stride + x];
                        covered += a != 0xFFFF;
                        int dlo = 1 << 20, dhi = -1, slo = 1 << 20, shi = -1;
                        bool any = false, all = true;
                        for (int j = std::max(0, y - 1); j <= std::min(vp->Height - 1, y + 1); ++j)
                            for (int i = std::max(0, x - 1); i <= std::min(vp->Width - 1, x + 1); ++i) {
                                const size_t k = (size_t)j * vp->Width + i;
                                const bool in = fr.depth[k] != 0xFFFF;
                                any |= in;
                                all &= in;
                                if (!in) continue;
                                dlo = std::min(dlo, (int)fr.depth[k]), dhi = std::max(dhi, (int)fr.depth[k]);
                                slo = std::min(slo, (int)fr.image[k]), shi = std::max(shi, (int)fr.image[k]);
                            }
                        if (a == 0xFFFF) {
                            coverage += all;
                            continue;
                        }
                        if (!any) {
                            ++coverage;
                            continue;
                        }
                        // On a silhouette the depth changes by hundreds of units
                        // within the pixel: neither sample is the other's.
                        if (!all) continue;
                        depth += a < dlo - 2 || a > dhi + 2;
                        const int px = vp->rows[y][x];
                        shade += px < slo - 1 || px > shi + 1;
                    }
                char what[160];
                std::snprintf(what, sizeof what, "%s, %s, back faces %s", scene.name,
                              projection == 1 ? "parallel" : "perspective", cull ? "culled" : "drawn");
                std::printf("\n%s: %ld triangles, %ld pixels shaded; against the float rasteriser "
                            "%ld pixels covered by one only, %ld depths and %ld shades apart\n",
                            what, triangles, covered, coverage, depth, shade);
                // What is left lies where the quick display's sample is a
                // vertex's own value and the float one's a pixel centre's
                // (the poles of the small spheres): a few per thousand.
                if (covered == 0 || coverage + depth + shade > covered / 100) {
                    std::printf("the pictures disagree\n");
                    status = 1;
                }
                Times regen, show, floor, plain;
                std::vector<uint8_t> scratch8(vp->imagesize);
                for (int r = 0; r < rounds; ++r) {
                    auto quick = [&] { regen.Time([&] { RegenViewport(vp); }); };
                    auto other = [&] { plain.Time([&] { fr.Draw(vp, cull != 0); }); };
                    if (r & 1)
                        other(), quick();
                    else
                        quick(), other();
                    show.Time([&] { FlushViewport(vp); });
                    floor.Time([&] {
                        memset(vp->bits, BackgroundIndex, (size_t)vp->imagesize);
                        memset(vp->zbuffer, 0xFF, (size_t)vp->zrowbytes * vp->zheight);
                    });
                }
                SetQuickShade(0);
                const double rw = Median(regen.wall), rc = Median(regen.cpu);
                const double pw = Median(plain.wall), pc = Median(plain.cpu);
                const double sw = Median(show.wall);
                std::printf("  RegenViewport     %7.2f ms wall %7.2f ms cpu\n", rw, rc);
                std::printf("  FlushViewport     %7.2f ms wall %7.2f ms cpu\n", sw, Median(show.cpu));
                std::printf("  memset floor      %7.2f ms wall %7.2f ms cpu\n", Median(floor.wall),
                            Median(floor.cpu));
                std::printf("  float rasteriser  %7.2f ms wall %7.2f ms cpu\n", pw, pc);
                std::printf("  ratio to the float rasteriser %.2f (cpu %.2f); without the copy "
                            "to the window %.2f\n",
                            rw / pw, rc / pc, (rw - sw) / pw);
                std::printf("  goal 16.7 ms: %s\n", rw <= 16.7 ? "met" : "missed");
            }
    }
    RenderCullBackFaces = saved_cull;
    const int stop = bench::StopProgram(folder);
    return status ? status : stop;
}
