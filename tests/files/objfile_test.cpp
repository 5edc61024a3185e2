// The OBJ free-form writer: the stated line formats, continuation at 71
// columns, curve numbers across faces, and the text read back: a de Boor
// sum over the written net, degrees and knot vectors against the kernel
// surface at dense samples, every trimming point inside the written domain
// and on the kernel boundary; a flipped face written transposed; a failed
// write answered with -1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_harness.h"
#include "core/console.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "files/objfile.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"

namespace objfile_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// The kernel's classes live in the running program.
std::string FileText(const std::string& path)
{
    // A file that cannot be opened gives the same empty string as an empty file, so the tests
    // assert the writer's return value before they compare the text.
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t got = 0;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        std::fclose(f);
    }
    return s;
}

// Wraps and links the object outside any command (no undo record).
bool AddToDocument(KV_OB* ob)
{
    HEADER* h = NewKvObject(ob);
    if (h) HookupObject(h);
    return h != nullptr;
}

class ObjFile : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be looked up here before the program is run any further.
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
    std::string Path(const std::string& name) const { return Folder() + "/" + name; }
};

// A surface from plain knots (n + 2m - 1 per direction) and points, u fastest.
KV_SURFACE* surface(int mu, int nu, std::vector<double> ku, int mv, int nv, std::vector<double> kv,
                    std::vector<double> pts, int rat)
{
    // Each direction takes a degree and a span count: degree 3 with 1 span needs 1 + 2*3 - 1 = 6
    // knots and 1 + 3 = 4 points. With rat set, every point carries a fourth value, its weight.
    int status = 0;
    return kv_bld_srf_data(mu, nu, ku.data(), mv, nv, kv.data(), 0, 0, pts.data(), 3, rat, &status);
}

// The plane (u, v, 0) over [0, 10]^2.
KV_SURFACE* plane10() { return surface(1, 1, {0, 10}, 1, 1, {0, 10}, {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0}, 0); }

// A boundary of straight edges through the uv points (closed), appended
// to the face's ring.
void polygon(KV_FACE* face, const std::vector<double>& uv, int btype)
{
    const size_t n = uv.size() / 2;
    // The first edge starts the ring and is handed to every later kv_bld_tedge call, so all edges
    // join the same ring.
    KV_TEDGE* first = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const double* a = &uv[2 * i];
        // The modulo closes the polygon: with four points, the last edge runs from point 3 back to
        // point 0, so callers must not repeat the first point.
        const double* b = &uv[2 * ((i + 1) % n)];
        KV_CURVE* p = kv_crv_line_t(0, 1, a, b, 2);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, nullptr, 0, 0, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(face->ob, nullptr, face, btype, first);
    // The first boundary becomes the head of the face's ring, and later calls pass it to
    // kv_bld_boundary to join it. Call order therefore sets the order in which the curves are
    // numbered in the output.
    if (!face->ob) face->ob = bnd;
}

KV_FACE* face_on(KV_SURFACE* srf, int flip) { return kv_bld_face(nullptr, nullptr, nullptr, srf, flip, 0, nullptr); }

// A bicubic over [0, 3] x [1, 2] with wavy heights, rational or not.
KV_SURFACE* bicubic(int rat)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Neither the x and y values nor the heights are symmetric in i and j, and the two
            // domains differ, so a surface written with u and v swapped by mistake cannot match.
            pts.insert(pts.end(), {double(i), 1.0 + j / 3.0, 0.3 * std::sin(i + 2.0 * j)});
            if (rat) pts.push_back(0.7 + 0.1 * ((i + j) % 4));
        }
    return surface(3, 1, {0, 0, 0, 3, 3, 3}, 3, 1, {1, 1, 1, 2, 2, 2}, pts, rat);
}

// Writes the objects one after another into memory and stops at the first nonzero result, which
// goes to rc. One counter serves the whole list, so curve numbers run on from object to object;
// each new call starts again from 0.
std::string written(const std::vector<KV_OB*>& obs, int* rc = nullptr)
{
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    int counter = 0, r = 0;
    for (KV_OB* ob : obs)
        if ((r = WriteObjObject(ob, &counter, f, 3.0 * M_PI / 180.0)) != 0) break;
    // The stream must be closed before buf and size are read, since open_memstream brings them up
    // to date only on a flush or close. The buffer is then ours to free once it has been copied.
    std::fclose(f);
    if (rc) *rc = r;
    std::string s(buf, size);
    std::free(buf);
    return s;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

// Statements with their continuations joined (" \" at a part's end).
std::vector<std::string> statements(const std::string& text)
{
    std::vector<std::string> v;
    std::string cur;
    for (const std::string& l : lines_of(text)) {
        if (l.size() >= 2 && l.compare(l.size() - 2, 2, " \\") == 0) {
            // The space before the backslash is dropped with it, so the next line has to bring its
            // own leading space. Without one, "1 2 \" followed by "3" would join as "1 23" and the
            // number counts in the tests would be off.
            cur += l.substr(0, l.size() - 2);
            continue;
        }
        v.push_back(cur + l);
        cur.clear();
    }
    return v;
}

// Skips the leading keywords, such as two for "parm u 0 10", and converts every remaining word. A
// word that is not a number becomes 0 instead of ending the list.
std::vector<double> numbers(const std::string& s, size_t skip_words)
{
    std::istringstream in(s);
    std::string w;
    for (size_t i = 0; i < skip_words; ++i) in >> w;
    std::vector<double> v;
    while (in >> w) v.push_back(std::strtod(w.c_str(), nullptr));
    return v;
}

// The written surface read back.
struct ObjSurface {
    std::vector<std::vector<double>> v;  // x y z [w]
    // A du of 0 also means that no surface degree has been read yet; read_surface relies on this.
    int du = 0, dv = 0;
    // surf holds the domain as u0 u1 v0 v1, followed by the point references; ku and kv are the
    // full knot vectors as written.
    std::vector<double> surf, ku, kv;
    bool rat = false;
};

// Meant for text with a single face: points of a second one would be appended to the first, and
// its knots would replace the earlier ones.
ObjSurface read_surface(const std::string& text)
{
    ObjSurface s;
    for (const std::string& st : statements(text)) {
        if (st.rfind("v ", 0) == 0) s.v.push_back(numbers(st, 1));
        if (st == "cstype rat bspline") s.rat = true;
        // Trim curves have a deg statement too, but with one number; only the surface's has two.
        if (st.rfind("deg ", 0) == 0 && numbers(st, 1).size() == 2) {
            s.du = int(numbers(st, 1)[0]);
            s.dv = int(numbers(st, 1)[1]);
        }
        if (st.rfind("surf ", 0) == 0) s.surf = numbers(st, 1);
        // Trim curves also write "parm u", but they come before the surface, while du is still 0,
        // so their parameters are passed over.
        if (st.rfind("parm u ", 0) == 0 && s.du) s.ku = numbers(st, 2);
        if (st.rfind("parm v ", 0) == 0) s.kv = numbers(st, 2);
    }
    return s;
}

// Cox-de Boor basis value i of degree p at x (right-open spans, the last
// span closed).
double basis(const std::vector<double>& t, int i, int p, double x)
{
    if (p == 0) {
        // With half-open spans alone, every basis value would be 0 at the end of the domain. For
        // knots 0 0 10 10 and x = 10, span 1 (0 to 10) is closed and gives 1, while the empty span
        // 2 (10 to 10) stays 0.
        const bool last = x == t.back() && t[i] < t[i + 1] && t[i + 1] == t.back();
        return (t[i] <= x && x < t[i + 1]) || last ? 1.0 : 0.0;
    }
    double a = 0, b = 0;
    // A term over a zero-width knot interval is left out, which avoids dividing by zero at
    // repeated knots. For knots 0 0 10 10, degree 1 and x = 2.5, value 0 has only its second term,
    // 7.5 / 10 = 0.75, and value 1 only its first, 0.25.
    if (t[i + p] > t[i]) a = (x - t[i]) / (t[i + p] - t[i]) * basis(t, i, p - 1, x);
    if (t[i + p + 1] > t[i + 1]) b = (t[i + p + 1] - x) / (t[i + p + 1] - t[i + 1]) * basis(t, i + 1, p - 1, x);
    return a + b;
}

std::vector<double> eval(const ObjSurface& s, double u, double v)
{
    // The written vectors hold one more knot at each end than the kernel's, so the point count is
    // knots - degree - 1: 8 - 3 - 1 = 4 for the bicubic.
    const int nu = int(s.ku.size()) - s.du - 1, nv = int(s.kv.size()) - s.dv - 1;
    double h[4] = {0, 0, 0, 0};
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const double b = basis(s.ku, i, s.du, u) * basis(s.kv, j, s.dv, v);
            // Points are taken in file order, first parameter fastest, without following the surf
            // references; the read-back test checks separately that those run in the same order.
            const std::vector<double>& P = s.v[size_t(j) * nu + i];
            // The written x y z are not premultiplied by the weight, so it is applied here and
            // divided out at the end. Without weights, h[3] is the sum of the basis values, which
            // is 1 inside the domain.
            const double w = s.rat ? P[3] : 1.0;
            for (int a = 0; a < 3; ++a) h[a] += b * w * P[a];
            h[3] += b * w;
        }
    return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

std::vector<double> kernel_point(KV_SURFACE* srf, double u, double v)
{
    double P[3] = {0, 0, 0};
    kv_eval_srf_pt(u, v, srf, P);
    return {P[0], P[1], P[2]};
}

TEST_F(ObjFile, SquareTrimLinesAsStated)
{
    KV_FACE* face = face_on(plane10(), 0);
    polygon(face, {1, 1, 9, 1, 9, 9, 1, 9}, 0);
    const std::string text = written({(KV_OB*)face});
    const std::vector<std::string> l = lines_of(text);
    ASSERT_GE(l.size(), 12u);
    EXPECT_EQ(l[0], "# ----- trim curve 1 --- ");
    EXPECT_EQ(l[1], "vp 1 1");
    EXPECT_EQ(l[2], "vp 9 1");
    EXPECT_EQ(l[3], "vp 9 9");
    EXPECT_EQ(l[4], "vp 1 9");
    // The start point is written again to close the curve, so four edges give five vp lines.
    EXPECT_EQ(l[5], "vp 1 1");
    EXPECT_EQ(l[6], "cstype bezier");
    EXPECT_EQ(l[7], "deg 1");
    // Negative references count back from the latest vp, so -5 is the first of the five points and
    // -1 the repeated one.
    EXPECT_EQ(l[8], "curv2 -5 -4 -3 -2 -1");
    EXPECT_EQ(l[9], "parm u 0 1 2 3 4");
    EXPECT_EQ(l[10], "end");
    EXPECT_EQ(l[11], "# --- surface ---");
    EXPECT_EQ(l[12], "v 0 0 0");
    // The surf line gives the domain and then the four points, again counted from the end. In
    // "trim 0 4 1" the range 0 to 4 matches the curve's parm values, one unit per edge, and 1 is
    // the curve number.
    const std::string tail = "cstype bspline\ndeg 1 1\nsurf 0 10 0 10 -4 -3 -2 -1\nparm u 0 0 10 10\n"
                             "parm v 0 0 10 10\ntrim 0 4 1\nend\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    kv_delete((KV_OB**)&face);
}

TEST_F(ObjFile, CurveNumbersAcrossFacesAndHoles)
{
    KV_FACE* a = face_on(plane10(), 0);
    polygon(a, {1, 1, 9, 1, 9, 9, 1, 9}, 0);
    polygon(a, {2, 2, 2, 3, 3, 3, 3, 2}, 1);
    polygon(a, {5, 5, 5, 7, 7, 7}, 1);
    KV_FACE* b = face_on(plane10(), 0);
    polygon(b, {0, 0, 10, 0, 0, 10}, 0);
    const std::string text = written({(KV_OB*)a, (KV_OB*)b});
    std::vector<std::string> marks;
    // Five dashes pick out the curve headings and leave out "# --- surface ---".
    for (const std::string& l : lines_of(text))
        if (l.rfind("# -----", 0) == 0 || l.rfind("trim ", 0) == 0 || l.rfind("hole ", 0) == 0)
            marks.push_back(l);
    const std::vector<std::string> want = {
        "# ----- trim curve 1 --- ", "# ----- hole curve 2 --- ", "# ----- hole curve 3 --- ",
        "trim 0 4 1",                "hole 0 4 2",                "hole 0 3 3",
        "# ----- trim curve 4 --- ", "trim 0 3 4"};
    EXPECT_EQ(marks, want);
    kv_delete((KV_OB**)&a);
    kv_delete((KV_OB**)&b);
}

TEST_F(ObjFile, SurfacesReadBackAndContinuation)
{
    struct Row {
        const char* name;
        int rat, flip;
    } rows[] = {{"bicubic", 0, 0}, {"rational bicubic", 1, 0}, {"flipped rational", 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SURFACE* srf = bicubic(row.rat);
        ASSERT_NE(srf, nullptr);
        KV_FACE* face = face_on(srf, row.flip);
        polygon(face, {0.5, 1.2, 2.5, 1.2, 2.5, 1.8, 0.5, 1.8}, 0);
        const std::string text = written({(KV_OB*)face});
        // Every part of a continued statement reached 71 characters.
        for (const std::string& l : lines_of(text))
            if (l.size() >= 2 && l.compare(l.size() - 2, 2, " \\") == 0) {
                EXPECT_GE(l.size() - 2, 71u) << l;
            }
        const ObjSurface s = read_surface(text);
        ASSERT_EQ(s.v.size(), 16u);
        EXPECT_EQ(s.rat, row.rat == 1);
        for (const auto& p : s.v) EXPECT_EQ(p.size(), row.rat ? 4u : 3u);
        EXPECT_EQ(s.du, 3);
        EXPECT_EQ(s.dv, 3);
        ASSERT_EQ(s.ku.size(), 8u);
        ASSERT_EQ(s.kv.size(), 8u);
        ASSERT_EQ(s.surf.size(), 4u + 16u);
        // The references must run from -16 to -1 in file order, which is what lets eval index the
        // points directly.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(s.surf[4 + k], -16 + k);
        // The written surface at (a, b) is the kernel's at (a, b), or at
        // (b, a) when flipped.
        const double u0 = row.flip ? 1 : 0, u1 = row.flip ? 2 : 3;
        const double v0 = row.flip ? 0 : 1, v1 = row.flip ? 3 : 2;
        EXPECT_EQ(s.surf[0], u0);
        EXPECT_EQ(s.surf[1], u1);
        EXPECT_EQ(s.surf[2], v0);
        EXPECT_EQ(s.surf[3], v1);
        double worst = 0;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                // The samples include both ends of each range, so the closed last span in basis is
                // exercised as well.
                const double a = u0 + (u1 - u0) * i / 20.0, b = v0 + (v1 - v0) * j / 20.0;
                const auto have = eval(s, a, b);
                const auto want = row.flip ? kernel_point(srf, b, a) : kernel_point(srf, a, b);
                for (int k = 0; k < 3; ++k) worst = std::fmax(worst, std::fabs(have[k] - want[k]));
            }
        EXPECT_LT(worst, 1e-12);
        // Trim points in the written domain; swapped when flipped.
        int vps = 0;
        for (const std::string& st : statements(text))
            if (st.rfind("vp ", 0) == 0) {
                const auto p = numbers(st, 1);
                ++vps;
                EXPECT_TRUE(p[0] >= u0 && p[0] <= u1 && p[1] >= v0 && p[1] <= v1) << st;
                // Undoes the swap before comparing: a flipped "vp 1.2 0.5" gives u = 0.5 and v =
                // 1.2. The comparison is exact, so the printed digits must read back to the same
                // doubles.
                const double u = row.flip ? p[1] : p[0];
                EXPECT_TRUE(u == 0.5 || u == 2.5 || p[row.flip ? 0 : 1] == 1.2 ||
                            p[row.flip ? 0 : 1] == 1.8)
                    << st;
            }
        // Four corners plus the repeated start point.
        EXPECT_EQ(vps, 5);
        kv_delete((KV_OB**)&face);
    }
}

TEST_F(ObjFile, LongStatementsContinueAt71Columns)
{
    KV_FACE* face = face_on(plane10(), 0);
    std::vector<double> uv;
    // Forty points on a circle of radius 4 about (5, 5), which keeps the polygon between 1 and 9,
    // inside the plane's domain.
    for (int k = 0; k < 40; ++k) uv.insert(uv.end(), {5 + 4 * std::cos(k * M_PI / 20), 5 + 4 * std::sin(k * M_PI / 20)});
    polygon(face, uv, 0);
    const std::string text = written({(KV_OB*)face});
    int parts = 0;
    for (const std::string& l : lines_of(text))
        if (l.size() >= 2 && l.compare(l.size() - 2, 2, " \\") == 0) {
            ++parts;
            EXPECT_GE(l.size() - 2, 71u) << l;
        }
    // The curv2 statement alone, with references -41 to -1, is about 160 characters long, so it
    // has to be broken more than once.
    EXPECT_GE(parts, 2);
    for (const std::string& st : statements(text))
        if (st.rfind("curv2 ", 0) == 0) {
            const auto refs = numbers(st, 1);
            // Forty edges give 41 points with the repeated start; the count also shows that no
            // numbers merged or got lost at a break.
            ASSERT_EQ(refs.size(), 41u);
            for (int k = 0; k < 41; ++k) EXPECT_EQ(refs[k], -41 + k);
        }
    kv_delete((KV_OB**)&face);
}

TEST_F(ObjFile, ShellsOtherClassesAndFailedWrites)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    KV_OB* line = (KV_OB*)kv_crv_line_t(0, 1, A, B, 3);
    // Starts nonzero so that the 0 expected below must come from the call. A bare curve is skipped
    // without output and does not count as an error.
    int rc = 1;
    EXPECT_EQ(written({line}, &rc), "");
    EXPECT_EQ(rc, 0);
    kv_delete(&line);
    // A device that refuses every byte.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without buffering each write reaches the device at once. Otherwise this short text could sit
    // in the buffer and fail only at fclose, after WriteObjFace had returned.
    std::setvbuf(full, nullptr, _IONBF, 0);
    KV_FACE* face = face_on(plane10(), 0);
    polygon(face, {1, 1, 9, 1, 9, 9, 1, 9}, 0);
    int counter = 0;
    EXPECT_EQ(WriteObjFace(face, &counter, full, 3.0 * M_PI / 180.0), -1);
    std::fclose(full);
    // A shell: every face in ring order.
    KV_FACE* second = face_on(plane10(), 0);
    polygon(second, {0, 0, 10, 0, 0, 10}, 0);
    // In a ring of two, each face is both the next and the previous of the other. The links are
    // set before the shell is built from the first face.
    face->next = face->prev = second;
    second->next = second->prev = face;
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, face);
    // The failed write used its own counter, so numbering starts afresh here: the square is curve
    // 1 and the triangle, with three edges, curve 2.
    const std::string text = written({(KV_OB*)sh}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(text.find("trim 0 4 1\n"), std::string::npos);
    EXPECT_NE(text.find("trim 0 3 2\n"), std::string::npos);
    kv_delete((KV_OB**)&sh);
}

TEST_F(ObjFile, DocumentSelectionCurvesAndFailures)
{
    KV_FACE* face = face_on(plane10(), 0);
    polygon(face, {1, 1, 9, 1, 9, 9, 1, 9}, 0);
    const double A[3] = {0, 0, 0}, B[3] = {1, 2, 3};
    ASSERT_TRUE(AddToDocument((KV_OB*)kv_crv_line_t(0, 1, A, B, 3)));
    const std::string curves = Path("curves.obj");
    // A document with nothing but a curve still counts as a success and leaves an empty file. The
    // face is added only afterwards for this reason.
    ASSERT_EQ(WriteObjFile(curves.c_str(), 0), 1);
    EXPECT_EQ(FileText(curves), "");
    ASSERT_TRUE(AddToDocument((KV_OB*)face));
    const std::string all = Path("all.obj");
    ASSERT_EQ(WriteObjFile(all.c_str(), 0), 1);
    EXPECT_NE(FileText(all).find("\ntrim 0 4 1\nend\n"), std::string::npos);
    // Only the selection: nothing is selected.
    const std::string sel = Path("sel.obj");
    ASSERT_EQ(WriteObjFile(sel.c_str(), 1), 1);
    EXPECT_EQ(FileText(sel), "");
    // Here the file opens but the writing fails, unlike the missing folder below, where it cannot
    // be created; both return 0.
    EXPECT_EQ(WriteObjFile("/dev/full", 0), 0);
    // Taken before the failing call, so the search starts at the last line present then and not at
    // the top of the console.
    const size_t from = ConsoleLines().size() - 1;
    const std::string bad = Path("no/such/folder.obj");
    EXPECT_EQ(WriteObjFile(bad.c_str(), 0), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("Cannot create file named " + bad + " - OBJ file not created.\n"),
              std::string::npos);
    // The line and the face were handed to the document, so they are released with it and not
    // through kv_delete.
    FreeAllObjects();
    ClearUndoList();
}

}  // namespace objfile_test
