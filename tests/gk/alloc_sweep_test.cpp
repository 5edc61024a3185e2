// The allocation-failure sweep of GK: each public builder, reader, copy and
// edit runs with its N-th allocation failing, for N = 1, 2, ... until a run
// makes fewer than N allocations.  A run that failed must answer
// GK_OUT_OF_MEMORY and leave its input as it was (where the routine
// promises that); a run that got round the failure must give the clean
// run's result.  LeakSanitizer checks at the end that nothing a failed run
// made half-way leaks.  Later entry points add a row to kSweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gk/gk_alloc.h"
#include "gk/gk_io.h"
#include "gk/gk_slc.h"
#include "gk/iges/iges_conic.h"
#include "gk/iges/iges_ent.h"
#include "gk/igesw.h"
#include "gk/iges/igesr.h"
#include "gk/curve_srf.h"
#include "gk/editpts.h"
#include "gk/fitter.h"
#include "gk/gk_types.h"
#include "gk/interp.h"
#include "gk/loft.h"
#include "gk/mesh.h"
#include "gk/mesh_bnd.h"
#include "gk/mesh_cdt.h"
#include "gk/mesh_cul.h"
#include "gk/mesh_tri.h"
#include "gk/mesh_tree.h"
#include "gk/meshin.h"
#include "gk/meshnurb.h"
#include "gk/nurb.h"
#include "gk/nurb_knot.h"
#include "gk/nurb_op.h"
#include "gk/polyline.h"
#include "gk/primitive.h"
#include "gk/spiral.h"
#include "gk/sweep.h"
#include "gk/sweep_blend.h"
#include "gk/transfrm.h"
#include "gk_test_util.h"
#include "iges_fixture.h"
#include "mesh_fixture.h"
#include "support/row_name.h"

namespace gk_alloc_sweep_test {

using gktest::Curve;

namespace {

// What one run left behind: its answer, the allocations it asked for, and
// its input before and after and its result, flattened to numbers.
struct Outcome {
    int rc = 0;
    long made = 0;
    std::vector<double> before, after, result;
};

std::vector<double> flat(const GK_NURB& n)
{
    std::vector<double> v = {double(n.dim), double(n.is_rat), double(n.order), double(n.cv_count)};
    if (n.cv) v.insert(v.end(), n.cv, n.cv + n.cv_count * (n.dim + n.is_rat));
    if (n.knot) v.insert(v.end(), n.knot, n.knot + n.order + n.cv_count - 2);
    return v;
}

std::vector<double> flat(const GK_NURBSRF& s)
{
    std::vector<double> v = {double(s.dim),      double(s.is_rat),      double(s.order[0]),
                             double(s.order[1]), double(s.cv_count[0]), double(s.cv_count[1])};
    if (s.cv) v.insert(v.end(), s.cv, s.cv + s.cv_count[0] * s.cv_count[1] * (s.dim + s.is_rat));
    for (int d = 0; d < 2; ++d)
        if (s.knot[d]) v.insert(v.end(), s.knot[d], s.knot[d] + s.order[d] + s.cv_count[d] - 2);
    return v;
}

void free_nurb(GK_NURB* n)
{
    std::free(n->cv);
    std::free(n->knot);
    n->cv = nullptr;
    n->knot = nullptr;
}

void free_srf(GK_NURBSRF* s)
{
    std::free(s->cv);
    std::free(s->knot[0]);
    std::free(s->knot[1]);
}

// Runs f with the n-th GK allocation failing (n 0: none), and the run - 1
// after it; returns the allocations it asked for.
template <class F> long armed(long n, F f, long run = 1)
{
    gk_alloc_fail_at(n, run);
    f();
    const long made = gk_alloc_count();
    gk_alloc_fail_at(0);
    return made;
}

std::unique_ptr<Curve> cubic()
{
    return std::make_unique<Curve>(
        3, 0, 4, std::vector<double>{0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, 0, 5, 2, 2, 6, 0, 1, 7, 1, 0},
        std::vector<double>{0, 0, 0, 1, 2, 2.5, 4, 4, 4});
}

// A rational quadratic of dimension 3 (a half circle in z = 0), CVs
// homogeneous.
std::unique_ptr<Curve> rational_quadratic()
{
    const double w = std::sqrt(0.5);
    return std::make_unique<Curve>(
        3, 1, 3, std::vector<double>{1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1, -w, w, 0, w, -1, 0, 0, 1},
        std::vector<double>{0, 0, 1, 1, 2, 2});
}

// The whole circle in nine CVs: a closed curve.
std::unique_ptr<Curve> circle()
{
    const double C[2] = {0, 0}, X[2] = {1, 0}, Y[2] = {0, 1};
    return std::make_unique<Curve>(2, 1, 3, gktest::circle_cvs(2, C, X, Y, 1.0),
                                   gktest::circle_knots());
}

// Sections of a loft: compatible open cubics, row i lifted by i.
struct Sections {
    std::vector<std::unique_ptr<Curve>> curves;
    std::vector<GK_NURB*> ptrs;
    explicit Sections(int count)
    {
        for (int i = 0; i < count; ++i) {
            std::vector<double> cv;
            for (int j = 0; j < 5; ++j)
                for (double x : {j + 0.3 * std::sin(0.7 * i + j), 2.0 * std::cos(0.7 * i), 1.5 * i})
                    cv.push_back(x);
            curves.push_back(
                std::make_unique<Curve>(3, 0, 4, cv, std::vector<double>{0, 0, 0, 1.5, 3, 3, 3}));
            ptrs.push_back(&curves.back()->n);
        }
    }
    std::vector<double> flat_all() const
    {
        std::vector<double> v;
        for (auto* p : ptrs) {
            const auto f = flat(*p);
            v.insert(v.end(), f.begin(), f.end());
        }
        return v;
    }
};

Outcome loft(long n, bool ruled, int closed)
{
    Sections S(4);
    GK_LOFT_INPUT in{};
    in.apNurb = S.ptrs.data();
    in.count = 4;
    in.is_closed = closed;
    GK_NURBSRF out{};
    Outcome o;
    o.before = S.flat_all();
    o.made =
        armed(n, [&] { o.rc = ruled ? GK_RuledLoftNurbs(&in, &out) : GK_LoftNurbs(&in, &out); });
    o.after = S.flat_all();
    if (o.rc == GK_SUCCESS) o.result = flat(out);
    free_srf(&out);
    std::free(in.aCV);
    std::free(in.aKnot[0]);
    std::free(in.aKnot[1]);
    return o;
}

Outcome interpolate(long n, int closed)
{
    const std::vector<double> pts = {0, 0, 0, 1, 2, 0, 3, 3, 1, 4, 1, 2, 6, 0, 1, 7, 2, 0};
    GK_NURB out{};
    Outcome o;
    o.made = armed(n, [&] {
        o.rc = GK_CubicInterpolatePoints(3, 6, pts.data(), closed, nullptr, nullptr, 1, &out);
    });
    if (o.rc == GK_SUCCESS) o.result = flat(out);
    free_nurb(&out);
    return o;
}

// An edit of one curve in place.
Outcome edit(long n, std::unique_ptr<Curve> c, const std::function<int(GK_NURB*)>& f)
{
    Outcome o;
    o.before = flat(c->n);
    o.made = armed(n, [&] { o.rc = f(&c->n); });
    o.after = flat(c->n);
    if (o.rc >= 0) o.result = o.after;
    return o;
}

// An edit of a set of curves in place.
Outcome edit_set(long n, const std::function<int(int, GK_NURB**)>& f)
{
    auto a = cubic();
    auto b = rational_quadratic();
    GK_NURB* set[2] = {&a->n, &b->n};
    auto both = [&] {
        auto v = flat(a->n);
        const auto w = flat(b->n);
        v.insert(v.end(), w.begin(), w.end());
        return v;
    };
    Outcome o;
    o.before = both();
    o.made = armed(n, [&] { o.rc = f(2, set); });
    o.after = both();
    if (o.rc >= 0) o.result = o.after;
    return o;
}

// A surface builder into a new record.
Outcome build_srf(long n, const std::function<int(GK_NURBSRF*)>& f)
{
    GK_NURBSRF out{};
    Outcome o;
    o.made = armed(n, [&] { o.rc = f(&out); });
    if (o.rc >= 0) o.result = flat(out);
    free_srf(&out);
    return o;
}

// A quarter-circle profile in the plane y = 0 (rational, 3-D).
std::unique_ptr<Curve> profile()
{
    const double w = std::sqrt(0.5);
    return std::make_unique<Curve>(3, 1, 3, std::vector<double>{2, 0, 0, 1, 3 * w, 0, w, w, 3, 0, 1, 1},
                                   std::vector<double>{0, 0, 1, 1});
}

Outcome sweep_blend(long n)
{
    // Three shapes of four CVs blended into five sections.
    std::vector<std::vector<double>> shapes(3);
    std::vector<const double*> cv;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) shapes[i].insert(shapes[i].end(), {double(k), 0.5 * i * k, 0.0});
        cv.push_back(shapes[i].data());
    }
    const GK_RAIL_FRAME id{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<GK_RAIL_FRAME> shape_frames(3, id), section_frames(5, id);
    const double c[3] = {0, 1, 2}, gt[5] = {0, 0.5, 1, 1.5, 2};
    return build_srf(n, [&](GK_NURBSRF* s) {
        s->cv_count[0] = 5;
        s->cv_count[1] = 4;
        return GK_MakeSweepBlend(s, 1.0, 0, 0, 0, 5, gt, nullptr, section_frames.data(), 3, c,
                                 nullptr, shape_frames.data(), cv.data(), nullptr);
    });
}

std::vector<std::string> g_comments;

void keep_comment(const char* text)
{
    g_comments.push_back(text);
}

Outcome read_header(long n)
{
    // The header carries the time it was written: write it once, so the
    // clean run and every armed run read the same bytes.
    static const std::string header = [] {
        std::string bytes;
        if (FILE* w = std::tmpfile()) {
            if (GK_IO_WriteFileHeader(1, "interface", "some notes", 1, w) == GK_SUCCESS) {
                std::rewind(w);
                for (int c; (c = std::fgetc(w)) != EOF;) bytes.push_back(char(c));
            }
            std::fclose(w);
        }
        return bytes;
    }();
    Outcome o;
    FILE* f = std::tmpfile();
    if (!f) {
        o.rc = -1;
        return o;
    }
    const int wrc = header.empty() || std::fwrite(header.data(), 1, header.size(), f) != header.size()
                        ? GK_FAILURE
                        : GK_SUCCESS;
    std::rewind(f);
    g_comments.clear();
    int version = 0;
    if (wrc == GK_SUCCESS)
        o.made = armed(n, [&] { o.rc = GK_IO_ReadFileHeader(&version, keep_comment, f); });
    else
        o.rc = wrc;
    std::fclose(f);
    if (o.rc == GK_SUCCESS) {
        o.result.push_back(version);
        for (const auto& s : g_comments) o.result.insert(o.result.end(), s.begin(), s.end());
    }
    return o;
}

// A staged chunk of small items longer than the first buffer (so that it
// grows while the chunk is open) written and read back staged: every
// allocation fails in turn; the result is the file's size and the
// registers written and read.
Outcome staged_items(long n)
{
    Outcome o;
    FILE* f = std::tmpfile();
    if (!f) {
        o.rc = -1;
        return o;
    }
    o.made = armed(n, [&] {
        GK_IO_HEADER c{};
        int rc = GK_IO_StageWrites(f);
        const bool staged = rc == GK_SUCCESS;
        if (rc == GK_SUCCESS) rc = GK_IO_BeginChunk(0x00010001u, 0, &c, f);
        if (rc == GK_SUCCESS) rc = GK_IO_BeginCRC(&c);
        for (int k = 0; rc == GK_SUCCESS && k < (1 << 20) / 8 + 1000; ++k) {
            const double d = k * 0.25;
            rc = k % 3 ? GK_IO_WriteByte(8, &d, &c) : GK_IO_WriteInt(k, &c);
        }
        if (rc == GK_SUCCESS) rc = GK_IO_WriteCRC(&c);
        if (rc == GK_SUCCESS) rc = GK_IO_EndChunk(&c);
        const int finished = staged ? GK_IO_FinishWrites(f) : GK_SUCCESS;
        if (rc == GK_SUCCESS) rc = finished;
        if (rc == GK_SUCCESS) {
            o.result.push_back(static_cast<double>(GK_IO_Tell(f)));
            o.result.push_back(c.crc);
            std::rewind(f);
            rc = GK_IO_StageReads(f);
        }
        if (rc == GK_SUCCESS) {
            GK_IO_HEADER r{};
            rc = GK_IO_ReadChunkHeader(&r, f);
            if (rc == GK_SUCCESS) rc = GK_IO_BeginCRC(&r);
            unsigned char b[8];
            for (int left = r.length; rc == GK_SUCCESS && left > 0; left -= left >= 8 ? 8 : left)
                rc = GK_IO_ReadByte(left >= 8 ? 8 : left, b, &r);
            o.result.push_back(r.crc);
            const int ended = GK_IO_EndReads(f);
            if (rc == GK_SUCCESS) rc = ended;
        }
        o.rc = rc;
    });
    std::fclose(f);
    return o;
}

// ---------------------------------------------------- fits and polylines

int arc_eval(void*, double t, double* P, double* D)
{
    P[0] = std::cos(t), P[1] = std::sin(t), P[2] = 0.1 * t;
    if (D) D[0] = -std::sin(t), D[1] = std::cos(t), D[2] = 0.1;
    return 0;
}

Outcome fit_function(long n)
{
    // Tight enough for some twenty spans: the result grows twice.
    double t[9];
    for (int i = 0; i < 9; ++i) t[i] = 5.0 * i / 8;
    GK_NURB out{};
    Outcome o;
    o.made = armed(n, [&] {
        o.rc = GK_NurbFitToFunction(3, arc_eval, nullptr, 0, t, 40, 1e-6, 0, nullptr, &out);
    });
    if (o.rc >= 0) o.result = flat(out);
    if (n == 0) {
        EXPECT_GT(out.cv_count, 24) << "the result must grow more than once";
    }
    free_nurb(&out);  // handed out whatever the code
    return o;
}

// An open polyline turning 90 degrees at (2, 0).
std::unique_ptr<Curve> elbow()
{
    return std::make_unique<Curve>(2, 0, 2, std::vector<double>{0, 0, 2, 0, 2, 1.5},
                                   std::vector<double>{0, 1, 2});
}

Outcome refit(long n, std::unique_ptr<Curve> c, double t0, double t1, double cos_kink)
{
    GK_NURB out{};
    Outcome o;
    o.before = flat(c->n);
    o.made =
        armed(n, [&] { o.rc = GK_RefitNurbSegment(&c->n, t0, t1, 1e-4, cos_kink, 1, &out); });
    o.after = flat(c->n);
    if (o.rc >= 0) o.result = flat(out);
    EXPECT_TRUE(o.rc >= 0 || !out.cv) << "a failed refit hands nothing out";
    free_nurb(&out);
    return o;
}

Outcome fit_family(long n)
{
    auto a = cubic();
    auto b = rational_quadratic();
    GK_NURB* set[2] = {&a->n, &b->n};
    GK_NURB out{};
    Outcome o;
    o.made = armed(n, [&] { o.rc = GK_NurbFitToNurbs(2, set, nullptr, 1e-3, 0.0, &out); });
    if (o.rc >= 0) o.result = flat(out);
    EXPECT_TRUE(o.rc >= 0 || !out.cv) << "a failed family fit hands nothing out";
    free_nurb(&out);
    return o;
}

std::vector<double> flat(const GK_POLYLINE& p)
{
    std::vector<double> v = {double(p.dim), double(p.count)};
    if (p.t) v.insert(v.end(), p.t, p.t + p.count);
    if (p.P) v.insert(v.end(), p.P, p.P + p.count * p.dim);
    if (p.T) v.insert(v.end(), p.T, p.T + p.count * p.dim);
    return v;
}

// The workspace falls back to 256 and 128 points when run allocations in
// a row fail.
Outcome to_polyline(long n, long run)
{
    auto c = cubic();
    GK_POLYLINE out;
    GK_InitPolyline(0, &out);
    Outcome o;
    o.before = flat(c->n);
    o.made = armed(
        n, [&] { o.rc = GK_NurbToPolyline(&c->n, 0, 0, 1, 0, 0, 0.05, 0, 0, 1e-4, 0, &out); },
        run);
    o.after = flat(c->n);
    if (o.rc >= 0) o.result = flat(out);
    GK_FreePolyline(&out);
    return o;
}

Outcome append_polyline(long n)
{
    GK_POLYLINE a, b;
    GK_InitPolyline(2, &a);
    GK_InitPolyline(2, &b);
    for (int i = 0; i < 512; ++i) {  // a is full: appending must grow it
        const double t = i, P[2] = {double(i), 1.0 - i}, T[2] = {1, 0};
        GK_AppendPolylinePoint(&t, P, T, &a);
        if (i < 40) GK_AppendPolylinePoint(&t, P, T, &b);
    }
    Outcome o;
    o.before = flat(a);
    o.made = armed(n, [&] { o.rc = GK_AppendPolyline(&a, &b, 1); });
    o.after = o.rc < 0 ? flat(a) : o.before;
    if (o.rc >= 0) o.result = flat(a);
    GK_FreePolyline(&a);
    GK_FreePolyline(&b);
    return o;
}

// ------------------------------------------------------------- meshes
std::vector<double> flat(const GK_MESH_INPUT& in, const GK_NURBSRF& s)
{
    std::vector<double> v;
    for (int d = 0; d < 2; ++d) {
        v.insert(v.end(), {double(in.count[d]), double(in.closed[d]), in.length[d]});
        v.insert(v.end(), in.param[d], in.param[d] + in.count[d]);
        if (in.iso_cv[d]) v.insert(v.end(), in.iso_cv[d], in.iso_cv[d] + s.cv_count[d] * (s.dim + s.is_rat));
    }
    v.insert(v.end(), in.bSing, in.bSing + 4);
    v.insert(v.end(), {in.cos_angle, double(in.max_quads), double(in.max_depth), in.height_ratio});
    return v;
}

// Everything a mesh holds but its capacities and times.
std::vector<double> flat(const GK_MESH& m)
{
    std::vector<double> v = {double(m.ncell[0]), double(m.ncell[1]), double(m.quad_count),
                             double(m.finished), double(m.trimmed)};
    for (int d = 0; d < 2; ++d) v.insert(v.end(), m.param[d], m.param[d] + m.ncell[d] + 1);
    for (int i = 0; i < m.ncell[0]; ++i)
        for (int j = 0; j < m.ncell[1]; ++j) {
            const GK_MESH_QUAD& q = m.rows[i][j];
            v.insert(v.end(), q.corner, q.corner + 4);
            v.push_back(q.vertex_list);
        }
    v.insert(v.end(), m.sing_vertex, m.sing_vertex + 4);
    for (int k = 1; k < m.vertices.count; ++k) {
        const GK_MESH_VERTEX& x = m.vertices.a[k];
        v.insert(v.end(), {double(x.index), double(x.first_out), double(x.first_in),
                           double(x.next_in_quad), double(x.point), double(x.normal), x.u, x.v});
    }
    for (int k = 1; k < m.edges.count; ++k) {
        const GK_MESH_EDGE& e = m.edges.a[k];
        v.insert(v.end(), {double(e.next_out), double(e.next_in), double(e.vertex[0]),
                           double(e.vertex[1]), double(e.face[0]), double(e.face[1]), double(e.flags)});
    }
    for (int k = 1; k < m.faces.count; ++k) {
        const GK_MESH_FACE& f = m.faces.a[k];
        v.insert(v.end(), f.edge, f.edge + 4);
        v.push_back(f.flags);
    }
    for (int k = 1; k < m.points.count; ++k) v.insert(v.end(), m.points.a[k], m.points.a[k] + 3);
    for (int k = 1; k < m.normals.count; ++k) v.insert(v.end(), m.normals.a[k], m.normals.a[k] + 3);
    v.push_back(m.boundaries.count);
    return v;
}

Outcome prepare_mesh_input(long n)
{
    auto s = meshtest::sphere(10.0);
    const GK_MESH_PARAMS p = meshtest::grid_params(40);
    GK_MESH_INPUT* in = nullptr;
    Outcome o;
    o.before = flat(s->s);
    o.made = armed(n, [&] { o.rc = GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in); });
    o.after = flat(s->s);
    if (o.rc == GK_SUCCESS) o.result = flat(*in, s->s);
    EXPECT_TRUE(o.rc == GK_SUCCESS || !in) << "a failed preparation hands nothing out";
    gk_free(in);
    return o;
}

// A grid of some 2000 points: the point and normal arrays grow twice.
Outcome new_mesh(long n)
{
    auto s = meshtest::torus(1.0, 4.0);
    const GK_MESH_PARAMS p = meshtest::grid_params(2000);
    GK_MESH_INPUT* in = nullptr;
    Outcome o;
    if (GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in) != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    GK_MESH* m = nullptr;
    o.before = flat(*in, s->s);
    o.made = armed(n, [&] { o.rc = GK_NewMesh(in, &m); });
    o.after = flat(*in, s->s);
    if (o.rc == GK_SUCCESS) o.result = flat(*m);
    EXPECT_TRUE(o.rc == GK_SUCCESS || !m) << "a failed mesh is not handed out";
    if (n == 0) {
        EXPECT_GT(m->points.count, 2048) << "the points must grow more than once";
    }
    GK_DeleteMesh(&m);
    gk_free(in);
    return o;
}

// A refined sphere: the quad pool takes more than one block and the
// arrays grow while quads split.
Outcome refined_mesh(long n)
{
    auto s = meshtest::sphere(10.0);
    GK_MESH_PARAMS p = meshtest::grid_params(40);
    p.regular_grid = 0;
    GK_MESH_INPUT* in = nullptr;
    Outcome o;
    if (GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in) != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    in->max_height = 0.02;
    GK_MESH* m = nullptr;
    o.made = armed(n, [&] { o.rc = GK_NewMesh(in, &m); });
    if (o.rc == GK_SUCCESS) o.result = flat(*m);
    EXPECT_TRUE(o.rc == GK_SUCCESS || !m) << "a failed mesh is not handed out";
    if (n == 0) {
        EXPECT_TRUE(m->pool_first && m->pool_first->next) << "the pool must take a second block";
    }
    GK_DeleteMesh(&m);
    gk_free(in);
    return o;
}

// One add on a mesh whose array is full (fill makes it so): the add must
// grow the array, and a failed growth leaves the mesh as it was.
// The unit square in z = 0 meshed on a regular grid of at least
// min_quads top quads; null on a failure.  The mesh evaluates through the
// surface, which *keep holds as long as the mesh lives.
GK_MESH* unit_square(int min_quads, std::unique_ptr<meshtest::Srf>* keep)
{
    *keep = meshtest::bilinear({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0});
    GK_MESH* m = nullptr;
    return meshtest::make_mesh(&(*keep)->s, meshtest::grid_params(min_quads), &m) == GK_SUCCESS ? m : nullptr;
}

Outcome mesh_add(long n, const std::function<void(GK_MESH*)>& fill,
                 const std::function<int(GK_MESH*)>& add)
{
    std::unique_ptr<meshtest::Srf> surface;
    GK_MESH* m = unit_square(1, &surface);
    Outcome o;
    if (!m) {
        o.rc = GK_FAILURE;
        return o;
    }
    fill(m);
    o.before = flat(*m);
    o.made = armed(n, [&] { o.rc = add(m); });
    o.after = o.rc < 0 ? flat(*m) : o.before;
    if (o.rc >= 0) o.result = flat(*m);
    GK_DeleteMesh(&m);
    return o;
}

int add_point(GK_MESH* m)
{
    const double P[3] = {1, 2, 3};
    return GK_AddMeshPoint(m, P);
}

// Edges of the grid's four corners around until the array is full.
void fill_edges(GK_MESH* m)
{
    for (int k = 0; m->edges.count < 2 || m->edges.count < m->edges.capacity; ++k)
        GK_AddMeshEdge(m, 1 + k % 4, 1 + (k + 1) % 4);
}

// Vertices, points and normals full, so a split must grow each.
void fill_vertex_arrays(GK_MESH* m)
{
    const double P[3] = {0, 0, 0};
    while (m->vertices.count < m->vertices.capacity) GK_AddMeshVertex(m, 1, 1, 0.5, 0.5);
    while (m->points.count < m->points.capacity) GK_AddMeshPoint(m, P);
    while (m->normals.count < m->normals.capacity) GK_AddMeshNormal(m, P);
}

// Three vertices inside the square and the edge array full: a portion
// through them must grow the edges (and the boundaries, on first use).
void fill_for_boundary(GK_MESH* m)
{
    for (double u : {0.3, 0.5, 0.7}) {
        const double P[3] = {u, 0.4, 0};
        GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), 0, u, 0.4, nullptr);
    }
    fill_edges(m);
}

int add_boundary(GK_MESH* m, int refine)
{
    const int vi[3] = {m->vertices.count - 3, m->vertices.count - 2, m->vertices.count - 1};
    return GK_AddMeshBoundary(m, 0, refine, 3, vi, nullptr);
}

// A portion through (u, v) points of the square, closed when the first
// point is given again.
void add_square_portion(GK_MESH* m, std::initializer_list<std::pair<double, double>> pts, int inner)
{
    std::vector<int> vi;
    for (const auto& p : pts) {
        const double P[3] = {p.first, p.second, 0};
        vi.push_back(vi.size() && p == *pts.begin()
                         ? vi[0]
                         : GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), 0, p.first, p.second, nullptr));
    }
    GK_AddMeshBoundary(m, inner, 0, static_cast<int>(vi.size()), vi.data(), nullptr);
}

// A chain across the square from west to east and a hole.
void fill_for_sort(GK_MESH* m)
{
    add_square_portion(m, {{0, 0.4}, {0.5, 0.5}, {1, 0.6}}, 0);
    add_square_portion(m, {{0.4, 0.8}, {0.6, 0.8}, {0.6, 0.7}, {0.4, 0.8}}, 1);
}

void fill_faces(GK_MESH* m)
{
    GK_AddMeshEdge(m, 1, 2);
    GK_AddMeshEdge(m, 2, 4);
    GK_AddMeshEdge(m, 4, 1);
    while (m->faces.count < 2 || m->faces.count < m->faces.capacity)
        GK_AddMeshFace(m, 1, 2, 3, 0, 0, 0, 0, 0);
}

// Shrinks the edge and face arrays to their records, so the next add
// must grow them.
void tighten(GK_MESH* m)
{
    m->edges.a = static_cast<GK_MESH_EDGE*>(gk_realloc(m->edges.a, sizeof(GK_MESH_EDGE) * m->edges.count));
    m->edges.capacity = m->edges.count;
    if (m->faces.a) {
        m->faces.a = static_cast<GK_MESH_FACE*>(gk_realloc(m->faces.a, sizeof(GK_MESH_FACE) * m->faces.count));
        m->faces.capacity = m->faces.count;
    }
}

void leaf_flags(GK_MESH_QUAD* q, std::vector<double>* out)
{
    out->push_back(q->flags);
    if (q->child[0])
        for (GK_MESH_QUAD* c : q->child) leaf_flags(c, out);
}

// The trimming stages of a square with a chain from west to east and a
// hole: culling (crossing lists, the cache, monotone chains, the runs
// along the lines), or the faces and fill with full edge and face arrays
// (front marks, the open-edge list, edge and face growth).
Outcome trim_stage(long n, bool fill)
{
    std::unique_ptr<meshtest::Srf> surface;
    GK_MESH* m = unit_square(64, &surface);
    Outcome o;
    if (!m) {
        o.rc = GK_FAILURE;
        return o;
    }
    add_square_portion(m, {{0, 0.3}, {0.3, 0.42}, {0.55, 0.45}, {1, 0.35}}, 0);
    add_square_portion(m, {{0.4, 0.8}, {0.6, 0.8}, {0.6, 0.65}, {0.4, 0.8}}, 1);
    SortBoundarySegments(m);
    if (fill) {
        GK_CullMesh(m);
        tighten(m);
    }
    o.made = armed(n, [&] { o.rc = fill ? GK_TriangulateMesh(m) : GK_CullMesh(m); });
    if (o.rc >= 0) {
        o.result = flat(*m);
        for (int i = 0; i < m->ncell[0]; ++i)
            for (int j = 0; j < m->ncell[1]; ++j) leaf_flags(&m->rows[i][j], &o.result);
        for (int b = 1; b < m->boundaries.count; ++b) {
            const GK_MESH_BOUNDARY& B = m->boundaries.a[b];
            o.result.push_back(B.chain_count);
            if (B.chain_end) o.result.insert(o.result.end(), B.chain_end, B.chain_end + B.chain_count);
        }
    }
    GK_DeleteMesh(&m);
    return o;
}

// A trim triangulated from its boundaries, the edge and face arrays full:
// by plane, a square's outline with a notch and a hole (points added for
// the size and aspect limits); by region, a sphere's zone with a hole
// (points added where the triangles stray from the sphere).
Outcome region_stage(long n, int by)
{
    auto s = by == GK_MESH_BY_PLANE ? meshtest::bilinear({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}) : meshtest::sphere(3.0);
    GK_MESH_PARAMS p = meshtest::grid_params(by == GK_MESH_BY_PLANE ? 4 : 64);
    p.max_aspect = 2;
    GK_MESH_INPUT* in = nullptr;
    GK_MESH* m = nullptr;
    Outcome o;
    if (GK_PrepareMeshInput(&s->s, 0, 0, 0, 0, &p, &in) != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    in->triangulation = by;
    in->max_edge = 0.15;
    in->max_quads = 0;  // no limit on the points a plane takes
    const int rc = GK_NewMesh(in, &m);
    gk_free(in);
    if (rc != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    double d[4];
    GK_GetMeshDomain(m, 0, &d[0], &d[1]);
    GK_GetMeshDomain(m, 1, &d[2], &d[3]);
    auto loop = [&](const std::vector<std::pair<double, double>>& pts, int inner) {
        std::vector<int> vi;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            // Sides in steps of 0.05: a plane's points never split them.
            const auto &a = pts[k], &b = pts[(k + 1) % pts.size()];
            const int steps = static_cast<int>(std::ceil(std::hypot(b.first - a.first, b.second - a.second) / 0.05));
            for (int i = 0; i < steps; ++i) {
                const double t = static_cast<double>(i) / steps;
                const double u = d[0] + (a.first + t * (b.first - a.first)) * (d[1] - d[0]);
                const double v = d[2] + (a.second + t * (b.second - a.second)) * (d[3] - d[2]);
                double P[3], N[3];
                m->eval_point(m->owner, u, v, 1, P, N);
                vi.push_back(GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, N), u, v, nullptr));
            }
        }
        vi.push_back(vi.front());
        GK_AddMeshBoundary(m, inner, 0, static_cast<int>(vi.size()), vi.data(), nullptr);
    };
    loop({{0.1, 0.2}, {0.9, 0.2}, {0.9, 0.8}, {0.5, 0.8}, {0.45, 0.5}, {0.4, 0.8}, {0.1, 0.8}}, 0);
    loop({{0.6, 0.4}, {0.6, 0.6}, {0.75, 0.6}, {0.75, 0.4}}, 1);
    SortBoundarySegments(m);
    tighten(m);
    const int vertices = m->vertices.count;
    o.made = armed(n, [&] { o.rc = GK_TriangulateMeshRegion(m); });
    if (n == 0) {  // the fixture takes the way the row sweeps
        EXPECT_EQ(o.rc, GK_SUCCESS);
        EXPECT_GT(m->vertices.count, vertices);
    }
    if (o.rc >= 0) o.result = flat(*m);
    GK_DeleteMesh(&m);
    return o;
}

// One fill step on a hand-made gap whose edge and face arrays are full:
// both new edges and the face grow their arrays.
Outcome fill_edge(long n)
{
    std::unique_ptr<meshtest::Srf> surface;
    GK_MESH* m = unit_square(1, &surface);
    Outcome o;
    if (!m) {
        o.rc = GK_FAILURE;
        return o;
    }
    auto vertex = [m](double u, double v) {
        const double P[3] = {u, v, 0};
        return GK_AddMeshVertexInQuad(m, GK_AddMeshPoint(m, P), 0, u, v, nullptr);
    };
    const int a = vertex(0.25, 0.25), b = vertex(0.75, 0.25), c = vertex(0.5, 0.5);
    const int ab = GK_AddMeshEdge(m, a, b);
    GK_AddMeshEdge(m, c, vertex(0.5, 0.75));
    tighten(m);
    std::vector<int> marks(m->vertices.count, -1);
    o.made = armed(n, [&] { o.rc = GK_FillMeshEdge(m, marks.data(), ab, 0); });
    if (o.rc >= 0) o.result = flat(*m);
    GK_DeleteMesh(&m);
    return o;
}

// Finishing a torus grid: the faces made on the way grow their arrays,
// and every array shrinks.  With a boundary the idle vertices go too.
Outcome finish_mesh(long n, bool cut)
{
    auto s = meshtest::torus(1.0, 4.0);
    GK_MESH* m = nullptr;
    Outcome o;
    if (meshtest::make_mesh(&s->s, meshtest::grid_params(300), &m) != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    if (cut) {
        GK_TrimMesh(m);  // the trimming stages do not take boundaries yet
        const double P[3] = {9, 9, 9};
        GK_AddMeshVertex(m, GK_AddMeshPoint(m, P), GK_AddMeshNormal(m, P), 0.5, 0.5);
        GK_AddMeshEdge(m, 1, GK_AddMeshVertex(m, GK_AddMeshPoint(m, P), 0, 0.7, 0.7));
        mesh_add_boundary(m);
    }
    o.made = armed(n, [&] { o.rc = GK_FinishMesh(&m); });
    if (o.rc == GK_SUCCESS) o.result = flat(*m);
    EXPECT_TRUE(m && m->finished);
    GK_DeleteMesh(&m);
    return o;
}

// Sweeps of three circle-like shapes (rational, 9 CVs) along a bent cubic
// rail, or of three arches between two rails.
Outcome sweep(long n, int rails)
{
    Curve rail0(3, 0, 4, {0, 0, 0, 3, 1, 1, 5, -2, 3, 8, 0, 5}, {0, 0, 0, 1, 1, 1});
    Curve rail1(3, 0, 4, {2, 0, 0, 5, 1, 1, 7, -2, 3, 10, 0, 5}, {0, 0, 0, 1, 1, 1});
    std::vector<std::vector<double>> shapes(3);
    std::vector<double*> cv;
    for (int i = 0; i < 3; ++i) {
        if (rails == 1) {
            const double C[3] = {3.0 * i, 0, 2.0 * i}, X[3] = {0, 1, 0}, Y[3] = {0, 0, 1};
            shapes[i] = gktest::circle_cvs(3, C, X, Y, 1.0);
        } else {
            shapes[i] = {3.0 * i, 0, 2.0 * i, 3.0 * i + 1, 1, 2.0 * i, 3.0 * i + 2, 0, 2.0 * i};
        }
        cv.push_back(shapes[i].data());
    }
    std::vector<double> knot = rails == 1 ? std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}
                                          : std::vector<double>{0, 0, 1, 1};
    double t[3] = {0, 0.4, 1};
    GK_SWEEP_INPUT in{};
    in.shape_count = 3;
    in.shape_is_rat = rails == 1 ? 1 : 0;
    in.shape_order = 3;
    in.shape_cv_count = rails == 1 ? 9 : 3;
    in.shape_knot = knot.data();
    in.shape_cv = cv.data();
    in.tolerance = 1e-3;
    in.apRail[0] = &rail0.n;
    in.aRailParameter[0] = t;
    if (rails == 2) {
        in.apRail[1] = &rail1.n;
        in.aRailParameter[1] = t;
    }
    return build_srf(n, [&](GK_NURBSRF* s) {
        return rails == 1 ? GK_1RailSweep(&in, s) : GK_2RailSweep(&in, nullptr, nullptr, s);
    });
}

Outcome spiral(long n)
{
    const double a[3] = {0, 0, 0}, z[3] = {0, 0, 1}, s[3] = {1, 0, 0};
    GK_NURB out{};
    Outcome o;
    o.made = armed(n, [&] { o.rc = GK_NurbFitToSpiral(a, z, s, 1.0, 3.5, 2.0, 2.0, 1e-3, &out); });
    if (o.rc >= 0) o.result = flat(out);
    free_nurb(&out);
    return o;
}

// plane: the rail in 2-D (it is lifted to z = 0 on its own copy).
Outcome swept_helix(long n, bool plane)
{
    auto rail = cubic();
    if (plane) GK_ChangeNurbDim(&rail->n, 0, 2);
    const double start[3] = {0, 0, 1};
    GK_NURB h{}, h2{};
    Outcome o;
    o.before = flat(rail->n);
    o.made = armed(n, [&] {
        o.rc = GK_NurbFitToSweptHelix(&rail->n, 0, 0, start, 0, 3, 0.5, 0.5, 8, &h, &h2);
    });
    o.after = flat(rail->n);
    if (o.rc >= 0) {
        o.result = flat(h);
        const auto b = flat(h2);
        o.result.insert(o.result.end(), b.begin(), b.end());
    }
    free_nurb(&h);
    free_nurb(&h2);
    return o;
}

Outcome edit_points(long n)
{
    auto c = cubic();
    const double t[5] = {0.5, 1.2, 2.2, 3.0, 3.8};
    edit_info* ei = nullptr;
    double** cp = nullptr;
    Outcome o;
    o.before = flat(c->n);
    o.made = armed(n, [&] {
        o.rc = GK_EditNurbPointsBegin(&c->n, 0, 1, 4, 5, t, nullptr, 0, 0, &ei, &cp);
    });
    o.after = flat(c->n);
    if (o.rc >= 0) {
        for (int r = 0; r < 4; ++r) o.result.insert(o.result.end(), ei->M[r], ei->M[r] + 5);
        for (int k = 0; k < 5; ++k) o.result.insert(o.result.end(), cp[k], cp[k] + 3);
        GK_FreeEditInfo(&ei);
    } else if (ei || cp) {
        o.rc = GK_FAILURE;  // a failed begin hands nothing out
    }
    return o;
}

Outcome edit_srf(long n)
{
    std::vector<double> cv;
    for (int i = 0; i < 5 * 4; ++i) cv.insert(cv.end(), {double(i % 5), double(i / 5), 0.1 * i, 1.0});
    gktest::Surface srf(3, 1, 4, 3, 5, 4, cv, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2});
    GK_NURBSRF_EDIT rec;
    Outcome o;
    o.before = flat(srf.s);
    o.made = armed(n, [&] { o.rc = GK_EditNurbSrfBegin(&srf.s, 1, &rec); });
    if (o.rc >= 0) {
        for (int i = 0; i < rec.iso_count; ++i)
            o.result.insert(o.result.end(), rec.iso[i].cv, rec.iso[i].cv + 5 * 4);
        GK_EditNurbSrfEnd(&rec);
    } else if (rec.grid || rec.iso || rec.gt) {
        o.rc = GK_FAILURE;
    }
    o.after = flat(srf.s);
    return o;
}

// An IGES file of 1500 points (the directory grows past 1000 entries and
// is shrunk after) read by GK_IGESR_Begin: a failed run leaves no
// directory.
Outcome iges_begin(long n)
{
    static const std::string file = [] {
        std::vector<igestest::Entity> points(1500, igestest::Entity{116, "116,1.,2.,3.;"});
        for (size_t i = 0; i < points.size(); ++i) points[i].level = static_cast<int>(i % 7);
        return igestest::make_file({"sweep"}, igestest::standard_global(), points);
    }();
    igestest::Reader r(file);
    Outcome o;
    o.made = armed(n, [&] { o.rc = r.begin(); });
    if (o.rc == GK_SUCCESS) {
        for (int i = 0; i < r->DE_count; ++i) o.result.push_back(r->DE[i].level);
    } else {
        EXPECT_EQ(r->DE, nullptr) << "n=" << n;
        EXPECT_EQ(r->DE_count, 0) << "n=" << n;
    }
    return o;
}

// A transformation matrix read by GK_IGESR_GetEntity: a failed run leaves
// the entry without a record, and the other entries read.
Outcome iges_matrix(long n)
{
    static const std::string file = igestest::make_file(
        {}, igestest::standard_global(),
        {{116, "116,1.,2.,3.;"}, {124, "124,0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30.;"}});
    igestest::Reader r(file);
    Outcome o;
    if (r.begin() != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    GK_IGES_ENTITY* e = nullptr;
    o.made = armed(n, [&] { o.rc = r.entity(3, &e); });
    if (o.rc == GK_SUCCESS) {
        for (int i = 0; i < 3; ++i) o.result.insert(o.result.end(), e->matrix.matrix[i], e->matrix.matrix[i] + 4);
    } else {
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(r->DE[1].entity, nullptr);
    }
    GK_IGES_ENTITY* other = nullptr;
    EXPECT_EQ(r.entity(1, &other), GK_SUCCESS);
    return o;
}

// The roots of an all-subordinate B-rep fixture (every entity read for
// them): a failed run answers GK_OUT_OF_MEMORY with the damage noted; a
// success gives the clean run's roots.
Outcome iges_roots(long n)
{
    static const std::string file = [] {
        for (const auto& t : igestest::type_fixtures())
            if (t.name == "186_510_514_brep") return igestest::make_file({}, igestest::standard_global(), t.entities);
        return std::string();
    }();
    igestest::Reader r(file);
    Outcome o;
    if (r.begin() != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    std::vector<int> roots(static_cast<size_t>(r->DE_count));
    int count = 0;
    o.made = armed(n, [&] { o.rc = GK_IGESR_FindRoots(r.get(), roots.data(), &count); });
    if (o.rc == GK_SUCCESS) {
        o.result.assign(roots.begin(), roots.begin() + count);
    } else {
        EXPECT_EQ(o.rc, GK_OUT_OF_MEMORY);
        EXPECT_EQ(r->damage, GK_OUT_OF_MEMORY);
    }
    return o;
}

// The entity of a type fixture read by GK_IGESR_GetEntity: a failed run
// leaves the entry without a record, and every entry of the file then reads.
Outcome iges_type(long n, const char* name)
{
    const igestest::TypeFixture* fixture = nullptr;
    static const std::vector<igestest::TypeFixture> fixtures = igestest::type_fixtures();
    for (const auto& t : fixtures)
        if (t.name == name) fixture = &t;
    Outcome o;
    if (!fixture) {
        ADD_FAILURE() << name;
        o.rc = GK_FAILURE;
        return o;
    }
    igestest::Reader r(igestest::make_file({}, igestest::standard_global(), fixture->entities));
    if (r.begin() != GK_SUCCESS) {
        o.rc = GK_FAILURE;
        return o;
    }
    GK_IGES_ENTITY* e = nullptr;
    o.made = armed(n, [&] { o.rc = r.entity(fixture->pointer, &e); });
    if (o.rc == GK_SUCCESS) {
        // The record's bytes up to its variable data stand for the answer
        // (pointers into the block differ from run to run, so only the
        // numbers of the record's own nurbs and lists are compared).
        const GK_IGES_DE* de = &r->DE[fixture->pointer / 2];
        switch (de->type) {
        case 126: o.result = flat(*e->bspline.curve); break;
        case 106: o.result = flat(*e->copious.curve); break;
        case 114: o.result = flat(*e->spline_surface.surface); break;
        case 128: o.result = flat(*e->bspline_surface.surface); break;
        case 141:
        case 508: {
            const int count = de->type == 141 ? e->boundary.count : e->loop.count;
            const GK_IGES_BOUNDARY_ENTRY* b = de->type == 141 ? e->boundary.entries : e->loop.entries;
            for (int i = 0; i < count; ++i) {
                o.result.insert(o.result.end(), {double(b[i].curve), double(b[i].reversed), double(b[i].pcurve_count)});
                o.result.insert(o.result.end(), b[i].pcurves, b[i].pcurves + b[i].pcurve_count);
            }
            break;
        }
        case 504:
            for (int i = 0; i < e->edge_list.count; ++i)
                o.result.insert(o.result.end(), {double(e->edge_list.edges[i].curve), double(e->edge_list.edges[i].end_index)});
            break;
        case 184: o.result.insert(o.result.end(), e->assembly.matrices, e->assembly.matrices + e->assembly.count); break;
        case 308:
            o.result.insert(o.result.end(), e->subfigure.members, e->subfigure.members + e->subfigure.count);
            o.result.insert(o.result.end(), e->subfigure.name, e->subfigure.name + std::strlen(e->subfigure.name));
            break;
        default: break;
        }
    } else {
        EXPECT_EQ(e, nullptr) << name << " n=" << n;
        EXPECT_EQ(r->DE[fixture->pointer / 2].entity, nullptr) << name << " n=" << n;
    }
    for (int i = 0; i < r->DE_count; ++i) {
        GK_IGES_ENTITY* other = nullptr;
        EXPECT_EQ(r.entity(2 * i + 1, &other), GK_SUCCESS) << name << " n=" << n << " entry " << 2 * i + 1;
    }
    return o;
}

// An IGES conversion into a zeroed record: its result is the curve; after a
// failure the record's arrays are the caller's to free.
template <class F> Outcome iges_curve(long n, F convert)
{
    GK_NURB c{};
    Outcome o;
    o.made = armed(n, [&] { o.rc = convert(&c); });
    if (o.rc >= 0) o.result = flat(c);
    std::free(c.cv);
    std::free(c.knot);
    return o;
}

// The ellipse (x/2)^2 + y^2 = 1 from 300 to 60 degrees, across its seam:
// two trimmed copies joined.
Outcome iges_104_seam(long n)
{
    return iges_curve(n, [](GK_NURB* c) {
        const double conic[6] = {0.25, 0, 1, 0, 0, -1};
        const double s[2] = {1, -std::sqrt(0.75)}, e[2] = {1, std::sqrt(0.75)};
        return GK_IGES_104ToNurb(1, conic, 0.0, s, e, 3, c);
    });
}

Outcome iges_100(long n)
{
    return iges_curve(n, [](GK_NURB* c) {
        const double o[2] = {1, 1}, s[2] = {3, 1}, e[2] = {1, -1};
        return GK_IGES_100ToNurb(2.0, o, s, e, 3, c);
    });
}

// A writer with one curve written: End copies the parameter records through
// its block.  The file's bytes past the Global section are the answer.
Outcome igesw_end(long n)
{
    GK_IGESW_FILE* w = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
    w->pFile = std::tmpfile();
    w->pTempFile = std::tmpfile();
    w->scale = 1.0;
    w->tolerance = 0.01;
    w->year = 2000;
    w->month = w->date = 1;
    Outcome o;
    auto c = cubic();
    GK_IGES_DE de{};
    if (GK_IGESW_Begin(w) != GK_SUCCESS ||
        GK_IGESW_WriteNurb(&c->n, 0, 0, 0, 0, 0, 1.0, nullptr, &de, w) != 1) {
        o.rc = GK_FAILURE;
    } else {
        o.made = armed(n, [&] { o.rc = GK_IGESW_End(w); });
        if (o.rc == GK_SUCCESS) {
            std::rewind(w->pFile);
            int ch;
            long at = 0;
            while ((ch = std::fgetc(w->pFile)) != EOF)
                if (++at > 81 * 20) o.result.push_back(ch);
        }
    }
    std::fclose(w->pFile);
    std::fclose(w->pTempFile);
    std::free(w);
    return o;
}

// The slice writer's gathering buffer: a flattened circle, then enough
// points for the buffer to grow past its first 2500 vertices.
Outcome slc_add_point(long n)
{
    auto c = circle();
    GK_SLC_INFO info{};
    info.chord_deviation = 0.01;
    info.max_chord = 1e10;
    info.max_relative_deviation = 1.0 / 32;
    info.max_depth = 8;
    Outcome o;
    o.before = flat(c->n);
    o.made = armed(n, [&] {
        o.rc = GK_SLC_AddCurve(&c->n, &info);
        const double p[3] = {1, 2, 3};
        while (o.rc >= 0 && info.point_count < 2600) o.rc = GK_SLC_AddPoint(&info, 0, p);
    });
    o.after = flat(c->n);
    if (o.rc >= 0) o.result.assign(info.points, info.points + 2 * info.point_count);
    std::free(info.points);
    return o;
}

struct SWEEP {
    const char* name;
    std::function<Outcome(long n)> run;
    bool input_unchanged_on_failure;
};

const SWEEP kSweeps[] = {
    {"GK_CopyNurb",
     [](long n) {
         auto c = circle();
         GK_NURB copy{};
         Outcome o;
         o.before = flat(c->n);
         o.made = armed(n, [&] { GK_CopyNurb(&c->n, &copy); });
         o.after = flat(c->n);
         o.rc = copy.cv && copy.knot ? GK_SUCCESS : GK_OUT_OF_MEMORY;
         if (o.rc == GK_SUCCESS) o.result = flat(copy);
         free_nurb(&copy);
         return o;
     },
     true},
    {"GK_AllocateNurbArray",
     [](long n) {
         GK_NURB** a = nullptr;
         Outcome o;
         o.made = armed(n, [&] { o.rc = GK_AllocateNurbArray(3, 1, &a); });
         if (o.rc == GK_SUCCESS) o.result = {double(a[2]->order), double(a[2]->cv_count)};
         if (a) GK_FreeNurbArray(3, &a);
         return o;
     },
     true},
    {"GK_AddNurbKnot, inner double knot",
     [](long n) {
         return edit(n, cubic(), [](GK_NURB* c) { return GK_AddNurbKnot(c, 1, 1, 2, 1.5); });
     },
     true},
    {"GK_IncreaseNurbDegree",
     [](long n) {
         return edit(n, cubic(), [](GK_NURB* c) { return GK_IncreaseNurbDegree(c, 1, 1, 5); });
     },
     true},
    {"GK_IncreaseNurbDegree, rational",
     [](long n) {
         return edit(n, rational_quadratic(),
                     [](GK_NURB* c) { return GK_IncreaseNurbDegree(c, 1, 1, 3); });
     },
     true},
    {"GK_SetClosedNurbStart",
     [](long n) {
         return edit(n, circle(),
                     [](GK_NURB* c) { return GK_SetClosedNurbStart(0.5, 1e-9, 1, 1, c); });
     },
     false},
    {"GK_MakeNurbsCompatible",
     [](long n) {
         return edit_set(n, [](int count, GK_NURB** set) {
             return GK_MakeNurbsCompatible(1e-9, count, set, 1, 1);
         });
     },
     false},
    {"GK_CubicInterpolatePoints, open", [](long n) { return interpolate(n, 0); }, true},
    {"GK_CubicInterpolatePoints, closed", [](long n) { return interpolate(n, 1); }, true},
    {"GK_LoftNurbs, open", [](long n) { return loft(n, false, 0); }, true},
    {"GK_LoftNurbs, closed", [](long n) { return loft(n, false, 1); }, true},
    {"GK_RuledLoftNurbs", [](long n) { return loft(n, true, 0); }, true},
    {"GK_IO_ReadFileHeader with its comment", read_header, true},
    {"GK_IO staged small items, written and read", staged_items, true},
    {"GK_ExtrudeNurb",
     [](long n) {
         auto p = profile();
         GK_EXTRUDE_INPUT in{{0, 1, 5}, 0.0, &p->n};
         return build_srf(n, [&](GK_NURBSRF* s) { return GK_ExtrudeNurb(&in, s); });
     },
     true},
    {"GK_RevolveNurb",
     [](long n) {
         auto p = profile();
         GK_REVOLVE_INPUT in{{0, 0, 0}, {0, 0, 1}, 0.3, 2.5, &p->n};
         return build_srf(n, [&](GK_NURBSRF* s) { return GK_RevolveNurb(&in, s); });
     },
     true},
    {"GK_SwingNurb",
     [](long n) {
         auto p = profile();
         auto t = rational_quadratic();
         GK_SWING_INPUT in{{0, 0, 0}, {0, 0, 1}, 1.5, &p->n, &t->n};
         return build_srf(n, [&](GK_NURBSRF* s) { return GK_SwingNurb(&in, s); });
     },
     true},
    {"GK_NurbTorus",
     [](long n) {
         GK_Torus t{};
         GK_SetTorus(1.0, 4.0, &t);
         return build_srf(n, [&](GK_NURBSRF* s) { return GK_NurbTorus(&t, s); });
     },
     true},
    {"GK_NurbSphere, a zone",
     [](long n) {
         GK_Sphere sp{};
         GK_IdentityXform(sp.xform);
         sp.radius = 2.0;
         sp.lat_angle[0] = -0.5;
         sp.lat_angle[1] = 1.0;
         return build_srf(n, [&](GK_NURBSRF* s) { return GK_NurbSphere(&sp, s); });
     },
     true},
    {"GK_NurbFrustrum, elliptic",
     [](long n) {
         GK_Frustrum f{};
         GK_IdentityXform(f.xform);
         f.height = 3.0;
         f.rx[0] = 2.0;
         f.rx[1] = 1.0;
         f.ry[0] = 1.0;
         f.ry[1] = 0.5;
         return build_srf(n, [&](GK_NURBSRF* s) { return GK_NurbFrustrum(&f, s); });
     },
     true},
    {"GK_MakeSweepBlend", sweep_blend, true},
    {"GK_NurbFitToFunction", fit_function, true},
    {"GK_RefitNurbSegment", [](long n) { return refit(n, cubic(), 4.0, 0.5, -1.0); }, true},
    {"GK_RefitNurbSegment, at a kink", [](long n) { return refit(n, elbow(), 0.0, 2.0, 0.0); },
     true},
    {"GK_NurbFitToNurbs", fit_family, true},
    {"GK_NurbToPolyline", [](long n) { return to_polyline(n, 1); }, true},
    {"GK_NurbToPolyline, two failures in a row", [](long n) { return to_polyline(n, 2); }, true},
    {"GK_NurbToPolyline, three failures in a row", [](long n) { return to_polyline(n, 3); }, true},
    {"GK_AppendPolyline", append_polyline, true},
    {"GK_PrepareMeshInput", prepare_mesh_input, true},
    {"GK_NewMesh", new_mesh, true},
    {"GK_NewMesh, refined", refined_mesh, true},
    {"GK_SplitMeshQuad",
     [](long n) {
         return mesh_add(n, fill_vertex_arrays, [](GK_MESH* m) { return GK_SplitMeshQuad(m, &m->rows[0][0]); });
     },
     true},
    {"GK_AddMeshBoundary",
     [](long n) { return mesh_add(n, fill_for_boundary, [](GK_MESH* m) { return add_boundary(m, 0); }); },
     true},
    {"SortBoundarySegments",
     [](long n) { return mesh_add(n, fill_for_sort, [](GK_MESH* m) { return SortBoundarySegments(m); }); },
     true},
    {"SortBoundarySegments, rectangle's edge",
     [](long n) {
         return mesh_add(
             n, [](GK_MESH* m) { add_square_portion(m, {{0.4, 0.8}, {0.6, 0.8}, {0.6, 0.7}, {0.4, 0.8}}, 1); },
             [](GK_MESH* m) { return SortBoundarySegments(m); });
     },
     true},
    {"FinishOuterBoundary",
     [](long n) { return mesh_add(n, fill_for_sort, [](GK_MESH* m) { return FinishOuterBoundary(m, 1, 1); }); },
     true},
    // The refinement's splits come after the portion is in.
    {"GK_AddMeshBoundary, refined",
     [](long n) { return mesh_add(n, fill_for_boundary, [](GK_MESH* m) { return add_boundary(m, 1); }); },
     false},
    // Splitting a grandchild whose parent's neighbours are leaves splits
    // those first; a failure after them leaves their splits in place.
    {"GK_SplitMeshQuad, balancing",
     [](long n) {
         return mesh_add(
             n,
             [](GK_MESH* m) {
                 GK_SplitMeshQuad(m, &m->rows[0][0]);
                 GK_SplitMeshQuad(m, m->rows[0][0].child[2]);
                 fill_vertex_arrays(m);
             },
             [](GK_MESH* m) { return GK_SplitMeshQuad(m, m->rows[0][0].child[2]->child[0]); });
     },
     false},
    {"GK_AddMeshPoint",
     [](long n) {
         return mesh_add(
             n, [](GK_MESH* m) { while (m->points.count < m->points.capacity) add_point(m); },
             add_point);
     },
     true},
    {"GK_AddMeshNormal",
     [](long n) {
         const double N[3] = {0, 0, 1};
         return mesh_add(
             n, [&](GK_MESH* m) { while (m->normals.count < m->normals.capacity) GK_AddMeshNormal(m, N); },
             [&](GK_MESH* m) { return GK_AddMeshNormal(m, N); });
     },
     true},
    {"GK_AddMeshVertex",
     [](long n) {
         return mesh_add(
             n, [](GK_MESH* m) { while (m->vertices.count < m->vertices.capacity) GK_AddMeshVertex(m, 1, 0, 0, 0); },
             [](GK_MESH* m) { return GK_AddMeshVertex(m, 1, 0, 0.5, 0.5); });
     },
     true},
    {"GK_AddMeshEdge, first", [](long n) { return mesh_add(n, [](GK_MESH*) {}, [](GK_MESH* m) { return GK_AddMeshEdge(m, 1, 2); }); }, true},
    {"GK_AddMeshEdge, growth", [](long n) { return mesh_add(n, fill_edges, [](GK_MESH* m) { return GK_AddMeshEdge(m, 2, 3); }); }, true},
    {"GK_AddMeshFace, growth",
     [](long n) { return mesh_add(n, fill_faces, [](GK_MESH* m) { return GK_AddMeshFace(m, 1, 2, 3, 0, 0, 0, 0, 0); }); },
     true},
    {"mesh_add_boundary",
     [](long n) {
         return mesh_add(
             n, [](GK_MESH* m) { while (m->boundaries.count < 2 || m->boundaries.count < m->boundaries.capacity) mesh_add_boundary(m); },
             mesh_add_boundary);
     },
     true},
    {"GK_CullMesh", [](long n) { return trim_stage(n, false); }, false},
    {"GK_TriangulateMesh, trimmed", [](long n) { return trim_stage(n, true); }, false},
    {"GK_FillMeshEdge", fill_edge, false},
    {"GK_TriangulateMeshRegion, by plane", [](long n) { return region_stage(n, GK_MESH_BY_PLANE); }, false},
    {"GK_TriangulateMeshRegion, by region", [](long n) { return region_stage(n, GK_MESH_BY_REGION); }, false},
    {"GK_FinishMesh", [](long n) { return finish_mesh(n, false); }, false},
    {"GK_FinishMesh, after a boundary", [](long n) { return finish_mesh(n, true); }, false},
    {"GK_1RailSweep", [](long n) { return sweep(n, 1); }, true},
    {"GK_2RailSweep", [](long n) { return sweep(n, 2); }, true},
    {"GK_NurbFitToSpiral", spiral, true},
    {"GK_NurbFitToSweptHelix", [](long n) { return swept_helix(n, false); }, true},
    {"GK_NurbFitToSweptHelix, plane rail", [](long n) { return swept_helix(n, true); }, true},
    {"GK_EditNurbPointsBegin", edit_points, true},
    {"GK_EditNurbSrfBegin", edit_srf, true},
    {"GK_IGESR_Begin, directory past 1000 entries", iges_begin, true},
    {"GK_IGESR_GetEntity, transformation matrix", iges_matrix, true},
    {"GK_IGESR_GetEntity, 126 trimmed", [](long n) { return iges_type(n, "126_trimmed"); }, true},
    {"GK_IGESR_GetEntity, 128 with both repairs", [](long n) { return iges_type(n, "128_both_repairs"); }, true},
    {"GK_IGESR_GetEntity, 114", [](long n) { return iges_type(n, "114_surface_with_an_empty_v_segment"); }, true},
    {"GK_IGESR_GetEntity, 106 form 63", [](long n) { return iges_type(n, "106_form_63"); }, true},
    {"GK_IGESR_GetEntity, 141 with 20 parameter curves",
     [](long n) { return iges_type(n, "141_twenty_parameter_curves"); }, true},
    {"GK_IGESR_GetEntity, 508 with parameter curves",
     [](long n) { return iges_type(n, "508_loop_with_parameter_curves"); }, true},
    {"GK_IGESR_GetEntity, 504", [](long n) { return iges_type(n, "504_edges"); }, true},
    {"GK_IGESR_GetEntity, 184", [](long n) { return iges_type(n, "184_assembly"); }, true},
    {"GK_IGESR_GetEntity, 308 with a name", [](long n) { return iges_type(n, "308_named"); }, true},
    {"GK_IGESR_FindRoots", iges_roots, true},
    {"GK_IGES_104ToNurb, ellipse across the seam", iges_104_seam, true},
    {"GK_IGES_100ToNurb", iges_100, true},
    {"GK_IGESW_End", igesw_end, true},
    {"GK_SLC_AddPoint", slc_add_point, true},
};

class GkAllocSweep : public ::testing::TestWithParam<SWEEP> {};

TEST_P(GkAllocSweep, FailsCleanlyAtEveryAllocation)
{
    const SWEEP& s = GetParam();
    const Outcome clean = s.run(0);
    ASSERT_GE(clean.rc, 0) << s.name;
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        const Outcome o = s.run(n);
        const bool failed_alloc = o.made >= n;
        if (o.rc < 0) {
            ++failures;
            EXPECT_TRUE(failed_alloc) << s.name << ": failure without a failed allocation, n=" << n;
            EXPECT_EQ(o.rc, GK_OUT_OF_MEMORY) << s.name << ", n=" << n;
            if (s.input_unchanged_on_failure) {
                EXPECT_EQ(o.after, o.before) << s.name << ": input changed, n=" << n;
            }
        } else {
            EXPECT_EQ(o.rc, clean.rc) << s.name << ", n=" << n;
            EXPECT_EQ(o.result, clean.result) << s.name << ", n=" << n;
        }
        if (!failed_alloc) break;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failures, 0) << s.name << " never allocated: the row sweeps nothing";
}

INSTANTIATE_TEST_SUITE_P(Gk, GkAllocSweep, ::testing::ValuesIn(kSweeps),
                         testsupport::RowName());

}  // namespace

}  // namespace gk_alloc_sweep_test
