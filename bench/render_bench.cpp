// render_bench.cpp - whole renders (RenderViewport) in the program running
// on the headless window system: a sphere of radius 10 and a torus 20 / 5
// meshed here, a textured box 20 x 20 x 20 (a 256 x 256 checker), a floor
// and two spotlights with Normal shadows (maps 512), rendered at 800 x 600
// with anti-aliasing None, Medium and High by the main thread alone and by
// 1, 2 and 4 workers (the pool runs them at a lower priority): ms per
// render, the median of the rounds (first argument, default 5).  Also the
// floor: memset of one frame's buffers (the picture, and the band bitmap
// and z buffer once per band).  With a directory as second argument the
// scene is also written there as a scene file for the peer ray tracer
// (same triangles, camera, cones and texture): the peer is then timed as a
// program, e.g. povray +Iscene.pov +W800 +H600 +WT1 -A -D +O/dev/null.
//
// Run under taskset with at least 5 CPUs so that every worker has a core.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/workers.h"
#include "document/mesh.h"
#include "document/meshprim.h"
#include "document/object.h"
#include "document/spotlight.h"
#include "headless_program.h"
#include "render/bmpfile.h"
#include "render/dib.h"
#include "render/render.h"
#include "render/renderbuf.h"
#include "view/projection.h"

namespace {

using bench::RunUntilIdle;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class F> double TimeMs(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Tri {
    std::vector<double> p, n, u, v;
    std::vector<int32_t> f;
    int Add(const double* q, const double* nn, double uu = 0, double vv = 0)
    {
        for (int k = 0; k < 3; ++k) p.push_back(q[k]), n.push_back(nn[k]);
        u.push_back(uu), v.push_back(vv);
        return (int)p.size() / 3 - 1;
    }
};

std::vector<Tri> Scene;  // kept for the peer's scene file

HEADER* AddTri(const Tri& t, bool uv, int r, int g, int b, int shine)
{
    MESHDATA md;
    if (!InitMeshData(&md, 4)) return nullptr;
    for (size_t i = 0; i < t.p.size(); i += 3) AddMeshPoint(&md, &t.p[i]);
    for (size_t i = 0; i < t.f.size(); i += 3) AddMeshFace(&md, &t.f[i]);
    auto copy = [](const std::vector<double>& a) {
        double* q = (double*)malloc(sizeof(double) * a.size());
        memcpy(q, a.data(), sizeof(double) * a.size());
        return q;
    };
    double *n = copy(t.n), *u = uv ? copy(t.u) : nullptr, *v = uv ? copy(t.v) : nullptr;
    MESHOBJ* m = NewMeshObject(&md, uv ? &u : nullptr, uv ? &v : nullptr, &n);
    free(n);
    free(u);
    free(v);
    FreePointArrays(reinterpret_cast<POINTARRAYS*>(&md));
    if (!m) return nullptr;
    HookupObject(&m->header);
    HEADER* h = &m->header;
    h->red = (uint8_t)r, h->green = (uint8_t)g, h->blue = (uint8_t)b, h->shine = (uint8_t)shine;
    Scene.push_back(t);
    return h;
}

Tri SphereMesh(const double* c, double r, int slices, int stacks)
{
    Tri t;
    for (int i = 0; i <= stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const double th = M_PI * i / stacks, ph = 2 * M_PI * j / slices;
            const double d[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
            const double q[3] = {c[0] + r * d[0], c[1] + r * d[1], c[2] + r * d[2]};
            t.Add(q, d);
        }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const int a = i * slices + j, b = i * slices + (j + 1) % slices, d = a + slices, e = b + slices;
            if (i > 0) t.f.insert(t.f.end(), {a, d, b});
            if (i < stacks - 1) t.f.insert(t.f.end(), {b, d, e});
        }
    return t;
}

Tri TorusMesh(const double* c, double R, double r, int n, int m)
{
    Tri t;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const double a = 2 * M_PI * i / n, b = 2 * M_PI * j / m;
            const double d[3] = {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
            const double q[3] = {c[0] + (R + r * std::cos(b)) * std::cos(a), c[1] + (R + r * std::cos(b)) * std::sin(a),
                                 c[2] + r * std::sin(b)};
            t.Add(q, d);
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const int a = i * m + j, b = ((i + 1) % n) * m + j, d = i * m + (j + 1) % m, e = ((i + 1) % n) * m + (j + 1) % m;
            t.f.insert(t.f.end(), {a, b, e, a, e, d});
        }
    return t;
}

// Six faces of their own, each with u, v over 0 .. 1.
Tri BoxMesh(const double* lo, double s)
{
    Tri t;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            double nn[3] = {0, 0, 0};
            nn[axis] = side ? 1 : -1;
            const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            int idx[4];
            for (int k = 0; k < 4; ++k) {
                const double uu = (k == 1 || k == 2), vv = k >= 2;
                double q[3];
                q[axis] = lo[axis] + side * s;
                q[a1] = lo[a1] + uu * s;
                q[a2] = lo[a2] + vv * s;
                idx[k] = t.Add(q, nn, uu, vv);
            }
            if (side)
                t.f.insert(t.f.end(), {idx[0], idx[1], idx[2], idx[0], idx[2], idx[3]});
            else
                t.f.insert(t.f.end(), {idx[0], idx[2], idx[1], idx[0], idx[3], idx[2]});
        }
    return t;
}

HEADER* AddSpot(const double* origin, const double* x, const double* y, double radius, double height)
{
    CYLINDERREC cone = {};
    for (int k = 0; k < 3; ++k) {
        cone.circle.frame.origin[k] = origin[k];
        cone.circle.frame.xaxis[k] = x[k];
        cone.circle.frame.yaxis[k] = y[k];
    }
    cone.circle.radius = radius;
    cone.height = height;
    HEADER* h = NewSpotlightObject(&cone);
    if (!h) return nullptr;
    SpotlightOf(h)->hotspot = 0.5;
    h->red = h->green = h->blue = 255;
    HookupObject(h);
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folder[32];
    if (!bench::StartProgram(1200, 900, folder)) return 1;
    VIEWPORT* vp = bench::View("Perspective");
    if (!vp) return 1;
    vp->showicon = 0;
    vp->Angle1 = 0.5, vp->Angle2 = 1.0, vp->Angle3 = 0;
    vp->target[0] = vp->target[1] = vp->target[2] = 0;
    vp->distance = 120;
    vp->viewplanesize = 0.45;
    RegenViewport(vp);

    // The checker texture.
    DIB* checker = CreateDIB(256, 256, 24);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool dark = ((x / 32) + (y / 32)) & 1;
            SetDIBPixel(checker, x, y, dark ? 30 : 230, dark ? 60 : 200, dark ? 160 : 40);
        }
    const std::string texture = std::string(folder) + "/checker.bmp";
    WriteBMPFileQuiet(checker, texture.c_str());
    free(checker);

    const double c0[3] = {-25, 0, 10}, c1[3] = {20, -5, 5}, lo[3] = {5, 20, 0};
    AddTri(SphereMesh(c0, 10, 64, 32), false, 220, 60, 50, 30);
    AddTri(TorusMesh(c1, 20, 5, 64, 24), false, 60, 200, 90, 10);
    HEADER* box = AddTri(BoxMesh(lo, 20), true, 200, 200, 200, 0);
    if (box) box->texture = strdup(texture.c_str());
    Tri floor;
    const double up[3] = {0, 0, 1};
    const double f0[3] = {-70, -60, 0}, f1[3] = {70, -60, 0}, f2[3] = {70, 60, 0}, f3[3] = {-70, 60, 0};
    floor.Add(f0, up), floor.Add(f1, up), floor.Add(f2, up), floor.Add(f3, up);
    floor.f = {0, 1, 2, 0, 2, 3};
    AddTri(floor, false, 180, 180, 180, 0);
    const double s0[3] = {-40, -40, 0}, x0[3] = {1, 0, 0}, y0[3] = {0, 1, 0};
    AddSpot(s0, x0, y0, 45, 90);
    const double s1[3] = {40, 30, 0};
    AddSpot(s1, x0, y0, 50, 80);
    size_t tris = 0;
    for (const Tri& t : Scene) tris += t.f.size() / 3;
    std::printf("scene: %zu triangles, viewport %d x %d\n", tris, vp->Width, vp->Height);

    RenderUseViewportSize = 0;
    RenderWidth = 800, RenderHeight = 600;
    RenderShadows = 1;
    ShadowMapSize = 512;
    RenderCullBackFaces = 1;
    if (argc > 2) {
        // The peer's scene: right-handed through a mirrored right vector,
        // the same vertical view angle, spots with the same cones (hotspot
        // half the outer angle), the box's texture by u, v.
        const std::string dir = argv[2];
        FILE* f = fopen((dir + "/scene.pov").c_str(), "w");
        if (!f) return 1;
        const double vps = vp->viewplanesize;
        const double hfov = 2 * std::atan(vps * 799.0 / 599.0) * 180 / M_PI;
        fprintf(f, "#version 3.7;\nglobal_settings { assumed_gamma 1.0 ambient_light 0 }\n");
        fprintf(f, "background { rgb <0.627, 0.627, 0.627> }\n");
        fprintf(f, "camera { perspective location <%.9g, %.9g, %.9g> sky <%.9g, %.9g, %.9g> up <0, 0, 1> "
                   "right <-%.9g, 0, 0> angle %.9g look_at <%.9g, %.9g, %.9g> }\n",
                vp->camera[0], vp->camera[1], vp->camera[2], vp->vyaxis[0], vp->vyaxis[1], vp->vyaxis[2],
                800.0 / 600.0, hfov, vp->target[0], vp->target[1], vp->target[2]);
        const double spots[2][5] = {{-40, -40, 0, 45, 90}, {40, 30, 0, 50, 80}};
        for (const auto& sp : spots) {
            const double outer = std::atan(sp[3] / sp[4]) * 180 / M_PI;
            fprintf(f, "light_source { <%g, %g, %g> rgb 1 spotlight point_at <%g, %g, %g> radius %g falloff %g tightness 0 }\n",
                    sp[0], sp[1], sp[2] + sp[4], sp[0], sp[1], sp[2], outer * 0.5, outer);
        }
        const char* const finishes[4] = {"phong 0.5 phong_size 30", "phong 0.5 phong_size 10", "", ""};
        const char* const colours[4] = {"<0.863, 0.235, 0.196>", "<0.235, 0.784, 0.353>", "", "<0.706, 0.706, 0.706>"};
        for (size_t i = 0; i < Scene.size(); ++i) {
            const Tri& t = Scene[i];
            const size_t np = t.p.size() / 3;
            fprintf(f, "mesh2 {\n vertex_vectors { %zu", np);
            for (size_t k = 0; k < np; ++k) fprintf(f, ", <%.6g, %.6g, %.6g>", t.p[3 * k], t.p[3 * k + 1], t.p[3 * k + 2]);
            fprintf(f, " }\n normal_vectors { %zu", np);
            for (size_t k = 0; k < np; ++k) fprintf(f, ", <%.6g, %.6g, %.6g>", t.n[3 * k], t.n[3 * k + 1], t.n[3 * k + 2]);
            if (i == 2) {
                fprintf(f, " }\n uv_vectors { %zu", np);
                for (size_t k = 0; k < np; ++k) fprintf(f, ", <%.6g, %.6g>", t.u[k], t.v[k]);
            }
            fprintf(f, " }\n face_indices { %zu", t.f.size() / 3);
            for (size_t k = 0; k < t.f.size(); k += 3) fprintf(f, ", <%d, %d, %d>", t.f[k], t.f[k + 1], t.f[k + 2]);
            if (i == 2)
                fprintf(f, " }\n uv_mapping texture { pigment { image_map { bmp \"checker.bmp\" } } finish { diffuse 1 ambient 0 } }\n}\n");
            else
                fprintf(f, " }\n texture { pigment { rgb %s } finish { diffuse 1 ambient 0 %s } }\n}\n", colours[i], finishes[i]);
        }
        fclose(f);
        const std::string copy = "cp " + texture + " " + dir + "/checker.bmp";
        if (system(copy.c_str()) != 0) return 1;
        std::printf("peer scene written to %s/scene.pov\n", dir.c_str());
    }

    static const char* const kLevel[3] = {"None", "Medium", "High"};
    for (int aa = 0; aa < 3; ++aa) {
        RenderAntialias = aa;
        std::printf("\n%s (%d x %d samples)\n", kLevel[aa], aa ? 2 * aa * 800 + 1 : 800, aa ? 2 * aa * 600 + 1 : 600);
        double one = 0;
        for (int workers : {0, 1, 2, 4}) {
            SetWorkerThreads(workers);
            std::vector<double> t, cpu;
            for (int r = 0; r < rounds + 1; ++r) {
                const double cpu0 = ThreadCpuMs();
                const double ms = TimeMs([&] { RenderViewport(vp); });
                const double cpu1 = ThreadCpuMs();
                if (LastRenderWindow) DestroyWindow(LastRenderWindow);
                RunUntilIdle();
                if (r) t.push_back(ms), cpu.push_back(cpu1 - cpu0);  // the first warms the caches
            }
            const double m = Median(t);
            if (workers == 1) one = m;
            // The main thread's own processor time: with workers, the serial
            // share (copies, repaints) that bounds the gain, whatever else
            // the machine runs.
            if (workers == 0)
                std::printf("  main thread alone %9.1f ms  (main thread CPU %.1f ms)\n", m, Median(cpu));
            else
                std::printf("  %d worker%s         %9.1f ms  (x%.2f; main thread CPU %.1f ms)\n", workers,
                            workers > 1 ? "s" : " ", m, one / m, Median(cpu));
        }
        // The floor: the frame's buffers written once each as a render
        // writes them (the picture; per band its bitmap and z buffer).
        const int Wp = aa ? 2 * aa * 800 + 1 : 800, Hp = aa ? 2 * aa * 600 + 1 : 600;
        const int rows = aa == 0 ? 100 : aa == 1 ? 201 : 301;
        const int bands = PlanRenderBands(Hp, rows, nullptr, 0);
        std::vector<uint8_t> out(800 * 600 * 3), band((size_t)Wp * rows * 3);
        std::vector<uint16_t> z((size_t)Wp * rows);
        std::vector<double> t;
        for (int r = 0; r < rounds; ++r)
            t.push_back(TimeMs([&] {
                memset(out.data(), 0, out.size());
                for (int b = 0; b < bands; ++b) {
                    memset(band.data(), 160, band.size());
                    std::fill(z.begin(), z.end(), (uint16_t)0xFFFF);
                }
            }));
        std::printf("  memset floor %7.2f ms (%d bands)\n", Median(t), bands);
    }
    return bench::StopProgram(folder);
}
