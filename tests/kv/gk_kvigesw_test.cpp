// Kernel objects written as IGES entities: every file is read back by the
// GK reader and its curves and surfaces evaluated by the test's own de Boor
// sums against the kernel objects (dense samples); directory entries
// (type, form, status digits, labels, subscripts) and the structuring
// entities' parameter lists are checked as read; the stated edge cases
// byte for byte in the parameter text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gk/error.h"
#include "gk/gk_types.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "gk/igesw.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/construct/bridge/gk_kvigesw.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv_curve_util.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "face_shell_fixtures.h"

namespace gk_kvigesw_test {

using kvtest::Pt;

// Process-wide list filled by hook(). A test clears it before installing the hook, otherwise
// messages from an earlier use would shift the indices it checks.
std::vector<std::string> g_reports;
// Keeps just the message text, copied into a std::string so it outlives the reporting call; the
// three other arguments are dropped.
void hook(int, const char*, int, const char* message) { g_reports.push_back(message); }

// A writer on two anonymous temporary files; read() ends the file and
// opens the GK reader on its bytes.
class File {
public:
    // Allocates the writer, fills in its fields and then begins the file. The face and shell types
    // are fixed here, so a test that wants two preferences builds two Files.
    explicit File(int face_type = 143, int shell_type = 0)
    {
        // calloc leaves each field not set below at zero or null, so the writer starts from a
        // known state.
        w_ = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
        w_->pFile = std::tmpfile();
        w_->pTempFile = std::tmpfile();
        std::snprintf(w_->file_name, sizeof w_->file_name, "part.igs");
        std::snprintf(w_->sender_product_id, 256, "part");
        std::snprintf(w_->system_id, 256, "Bront");
        std::snprintf(w_->author, 256, "tester");
        std::snprintf(w_->organization, 256, "lab");
        w_->unit_system = 10;
        w_->scale = 1.0;
        w_->tolerance = 1e-6;
        w_->year = 2026;
        w_->month = w_->date = 1;
        w_->face_type = face_type;
        w_->shell_type = shell_type;
        // EXPECT and not ASSERT: a fatal gtest assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(GK_IGESW_Begin(w_), GK_SUCCESS);
    }
    ~File()
    {
        // begun_ starts at -1 and is overwritten by read() alone, so a File that was never read
        // skips the reader's End. End runs before the stream is closed and the reader struct is
        // freed.
        if (begun_ == GK_SUCCESS) GK_IGESR_End(r_);
        if (r_) {
            // This stream reads out of bytes_. Members are destroyed after the destructor body, so
            // the buffer is still there when the stream closes.
            std::fclose(r_->pFile);
            std::free(r_);
        }
        // The writer's two streams are closed whether or not read() ran; closing a tmpfile() also
        // removes it from disk.
        std::fclose(w_->pFile);
        std::fclose(w_->pTempFile);
        std::free(w_);
    }
    // The class owns two raw structs and their streams, and a copy would free and close them
    // twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // The handle the converters write through. Use it before read(), which ends the written file.
    GK_IGESW_FILE* w() { return w_; }

    // Turns the written file into reader input: end the writer, copy its bytes to memory, open the
    // reader on that copy. Call it once, after the last conversion. An ASSERT failing in here
    // returns from read() alone; the calling test carries on.
    void read()
    {
        ASSERT_EQ(GK_IGESW_End(w_), GK_SUCCESS);
        std::fflush(w_->pFile);
        // The length is taken from the stream position, so this counts on the writer's End leaving
        // the position at the end of the file.
        const long end = std::ftell(w_->pFile);
        bytes_.assign(static_cast<size_t>(end), '\0');
        std::rewind(w_->pFile);
        // Shrinks the buffer to what was really read, so a short read leaves no run of NUL bytes
        // behind the records.
        bytes_.resize(std::fread(bytes_.data(), 1, bytes_.size(), w_->pFile));
        r_ = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
        std::snprintf(r_->file_name, sizeof r_->file_name, "memory.igs");
        // fmemopen works on the given buffer without copying it. From here on bytes_ must not be
        // resized or reassigned, or the reader's stream would point at freed memory.
        r_->pFile = fmemopen(bytes_.data(), bytes_.size(), "rb");
        ASSERT_EQ(begun_ = GK_IGESR_Begin(r_), GK_SUCCESS);
    }
    // Number of directory entries. Each entry takes two D records, so pointers are the odd numbers
    // and the last of n entries is 2n - 1.
    int count() const { return r_->DE_count; }
    GK_IGESR_FILE* reader() { return r_; }
    // Looks up a directory entry by its odd pointer. A failed lookup is recorded as a nonfatal
    // failure tagged with the pointer.
    GK_IGES_DE* de(int pointer)
    {
        GK_IGES_DE* d = nullptr;
        EXPECT_EQ(GK_IGESR_GetDE(r_, pointer, &d), GK_SUCCESS) << pointer;
        return d;
    }
    // Loads the parameter data behind a directory pointer. The result stays null when the entry is
    // not found, which is why callers test it before using a member. Nothing in this class frees
    // the entity separately.
    GK_IGES_ENTITY* entity(int pointer)
    {
        GK_IGES_ENTITY* e = nullptr;
        GK_IGES_DE* d = de(pointer);
        if (d) {
            EXPECT_EQ(GK_IGESR_GetEntity(r_, d, &e), GK_SUCCESS) << pointer;
        }
        return e;
    }
    // The P text of the entity, columns 1-64 of its records joined, blanks
    // at the end dropped.
    std::string p_text(int pointer)
    {
        const GK_IGES_DE* d = de(pointer);
        std::string s;
        int seen = 0;
        // A record is 80 columns and a newline, 81 bytes, so i steps from record to record and a
        // shorter tail is ignored.
        for (size_t i = 0; i + 81 <= bytes_.size(); i += 81) {
            // Index 72 is column 73, which holds the section letter.
            if (bytes_[i + 72] != 'P') continue;
            ++seen;
            // seen numbers the P records from 1, as pdata does. With pdata 5 and pline_count 2,
            // records 5 and 6 are joined. Columns 65 to 72 are left out because they hold the
            // pointer back to the directory entry, not parameter text.
            if (seen >= d->pdata && seen < d->pdata + d->pline_count) s += bytes_.substr(i, 64);
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string label(int pointer)
    {
        // Labels sit right-justified in their field, so leading blanks are stripped before
        // comparing. An all-blank label finds no character, takes s.size() as its start and
        // becomes the empty string.
        std::string s = de(pointer)->label;
        return s.substr(s.find_first_not_of(' ') == std::string::npos ? s.size()
                                                                       : s.find_first_not_of(' '));
    }

private:
    GK_IGESW_FILE* w_ = nullptr;
    GK_IGESR_FILE* r_ = nullptr;
    std::string bytes_;
    // The result of the reader's Begin, or -1 as long as read() has not got that far.
    int begun_ = -1;
};

// De Boor over a GK knot array (the outermost knot of each end dropped):
// the homogeneous point at t of count points of `stride` doubles.
std::vector<double> de_boor(int order, int count, const double* knot, int stride, const double* pts,
                            double t)
{
    // The algorithm below needs order + count knots while the GK array holds order + count - 2, so
    // the first and last knot are repeated once. Order 2 with 2 points and knots {0, 1} becomes
    // {0, 0, 1, 1}.
    const int p = order - 1;
    std::vector<double> K;
    K.push_back(knot[0]);
    K.insert(K.end(), knot, knot + order + count - 2);
    K.push_back(knot[order + count - 3]);
    // Moves to the last span whose start is not above t, kept between p and count - 1. The upper
    // limit matters at the end of the domain: with K = {0, 0, 0, 1, 2, 2, 2}, p = 2 and 4 points,
    // t = 2 stops at span 3, the non-empty span [1, 2].
    int span = p;
    while (span < count - 1 && t >= K[span + 1]) ++span;
    // Only the p + 1 points from span - p to span influence the curve at t. They are copied
    // because the rounds below overwrite them.
    std::vector<std::vector<double>> d(p + 1);
    for (int j = 0; j <= p; ++j) d[j].assign(pts + (span - p + j) * stride, pts + (span - p + j + 1) * stride);
    // Each round blends neighbours and leaves one fewer live point, until d[p] is the result. j
    // runs downwards so that d[j - 1] still holds the previous round's value when d[j] is
    // computed.
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const int i = span - p + j;
            const double den = K[i + p - r + 1] - K[i];
            // Repeated knots can make the interval empty; the weight is then taken as 0 instead of
            // dividing by zero.
            const double a = den == 0.0 ? 0.0 : (t - K[i]) / den;
            for (int k = 0; k < stride; ++k) d[j][k] = (1 - a) * d[j - 1][k] + a * d[j][k];
        }
    return d[p];
}

// Evaluates a read curve at t. A rational control point carries its weight after its dim
// coordinates, and the coordinates are stored already multiplied by it, so the blend is done on
// the raw numbers and divided by the blended weight once at the end.
Pt nurb_point(const GK_NURB& c, double t)
{
    const int stride = c.dim + c.is_rat;
    std::vector<double> h = de_boor(c.order, c.cv_count, c.knot, stride, c.cv, t);
    Pt p(c.dim);
    for (int a = 0; a < c.dim; ++a) p[a] = h[a] / (c.is_rat ? h[c.dim] : 1.0);
    return p;
}

// Evaluates a read surface by collapsing one direction at a time: each row of cv_count[1] points
// is reduced at v, and the resulting cv_count[0] homogeneous points are reduced at u. The division
// by the weight waits until after both, since dividing between them would give a wrong rational
// point.
Pt nurbsrf_point(const GK_NURBSRF& s, double u, double v)
{
    const int stride = 3 + s.is_rat;
    std::vector<double> col;
    for (int i = 0; i < s.cv_count[0]; ++i) {
        // Point (i, j) lies at (i * cv_count[1] + j) * stride, so the second index runs fastest
        // and a row is contiguous.
        const std::vector<double> h = de_boor(s.order[1], s.cv_count[1], s.knot[1], stride,
                                              s.cv + static_cast<size_t>(i) * s.cv_count[1] * stride, v);
        col.insert(col.end(), h.begin(), h.end());
    }
    const std::vector<double> h = de_boor(s.order[0], s.cv_count[0], s.knot[0], stride, col.data(), u);
    Pt p(3);
    for (int a = 0; a < 3; ++a) p[a] = h[a] / (s.is_rat ? h[3] : 1.0);
    return p;
}

// Writes the start of the curve's domain to t0 and returns the domain's length. For order 3, 4
// points and knots {0, 0, 1, 2, 2} the domain runs from knot[1] = 0 to knot[3] = 2, giving length
// 2.
double span_of(const GK_NURB& c, double* t0)
{
    *t0 = c.knot[c.order - 2];
    return c.knot[c.cv_count - 1] - *t0;
}

// The largest distance between a read 126 and the kernel spline at the
// same parameter (negated when reversed; first two coordinates swapped).
double spline_deviation(const GK_NURB& got, KV_SPLINE* bs, int reverse, int swap)
{
    // The domain comes from the kernel spline, not from the read curve, so a file with shifted or
    // rescaled knots shows up as a deviation. A kernel domain of [0, 3] is expected at [-3, 0]
    // after reversal.
    const double a = kvtest::t0_of(bs), b = kvtest::t1_of(bs);
    double worst = 0.0;
    for (int s = 0; s <= 200; ++s) {
        const double t = a + (b - a) * s / 200.0;
        Pt want = kvtest::eval(bs, t);
        // The swap is applied to the kernel point, because the written curve is the one with
        // exchanged coordinates.
        if (swap) std::swap(want[0], want[1]);
        const Pt have = nurb_point(got, reverse ? -t : t);
        // Compares as many coordinates as the kernel point has; a further one in the read curve is
        // not looked at.
        for (size_t k = 0; k < want.size(); ++k) worst = std::fmax(worst, std::fabs(want[k] - have[k]));
    }
    return worst;
}

// The chain of 126 entities a written curve became (a 126, or a 102's
// members), in order.
std::vector<const GK_NURB*> pieces(File& f, int pointer)
{
    // The returned pointers refer to curves held by the reader's entities and are used while the
    // File is alive. Any type other than 126 or 102 gives an empty chain.
    std::vector<const GK_NURB*> v;
    GK_IGES_ENTITY* e = f.entity(pointer);
    if (!e) return v;
    if (f.de(pointer)->type == 126) {
        v.push_back(e->bspline.curve);
    } else if (f.de(pointer)->type == 102) {
        for (int i = 0; i < e->composite.count; ++i) {
            GK_IGES_ENTITY* m = f.entity(e->composite.members[i]);
            // A member of another type is skipped, so the chain can be shorter than the
            // composite's count; tests that depend on the number of pieces check the size.
            if (m && f.de(e->composite.members[i])->type == 126) v.push_back(m->bspline.curve);
        }
    }
    return v;
}

// Start and end points of a chain of pieces.
Pt chain_end(const std::vector<const GK_NURB*>& c, bool last)
{
    // The chain must hold at least one piece, as front() and back() are undefined on an empty
    // vector.
    const GK_NURB& n = last ? *c.back() : *c.front();
    double t0 = 0;
    const double len = span_of(n, &t0);
    return nurb_point(n, last ? t0 + len : t0);
}

// Every point of the chain lies on the kernel object (a curve of splines)
// within tol: dense samples of each piece against the nearest point.
double chain_off(const std::vector<const GK_NURB*>& c, KV_CURVE* crv, int swap)
{
    // Measures one way, from the written pieces to the kernel object: a piece that covers part of
    // the object still gives 0, and so does an empty chain. Order and completeness are therefore
    // checked by the callers through end points, counts or an edge-by-edge match.
    double worst = 0.0;
    for (const GK_NURB* n : c) {
        double t0 = 0;
        const double len = span_of(*n, &t0);
        for (int s = 0; s <= 40; ++s) {
            Pt p = nurb_point(*n, t0 + len * s / 40.0);
            // Here the swap is undone on the read point, so the search runs in the kernel curve's
            // own coordinates.
            if (swap) std::swap(p[0], p[1]);
            double d = 0;
            kvtest::crv_nearest_t(crv, p, &d, 101);
            worst = std::fmax(worst, d);
        }
    }
    return worst;
}

KV_CURVE* as_curve(KV_OB* ob)
{
    if (kv_type(ob) == KV_CURVE_ID) return static_cast<KV_CURVE*>(ob);
    return nullptr;
}

// ---------------------------------------------------------------- splines

TEST(IgesKvSpline, FormsFromCtypeAndPresetAndSamples)
{
    const double c[3] = {1, 2, 3}, nz[3] = {0, 0, 1}, P0[3] = {0, 0, 0}, P1[3] = {3, 4, 5};
    int err = 0;
    // Each row gives a spline, the form number put in the record beforehand and the form expected
    // in the file. In the circle rows a preset 4 survives and a preset 7 gives way to 2; the
    // cubic's negative preset gives way to 0.
    struct Row {
        const char* name;
        int kind;  // 0 circle, 1 line, 2 cubic, 3 rational straight quadratic
        int preset;
        int form;
        // After the entity number come the highest point index, the degree, and the planar,
        // closed, polynomial and periodic flags. The cubic has 5 points of degree 3 out of plane,
        // hence 4,3,0,0,1,0. The rational quadratic has 3 points of degree 2 and is planar but not
        // polynomial, hence 2,2,1,0,0,0.
        const char* head;  // the P text's start: counts and the four flags
    } rows[] = {
        {"circle, empty record", 0, 0, 2, "126,"}, {"circle, form 7 preset", 0, 7, 2, "126,"},
        {"circle, form 4 preset", 0, 4, 4, "126,"}, {"line", 1, 0, 1, "126,1,1,1,0,1,0,"},
        {"cubic", 2, 0, 0, "126,4,3,0,0,1,0,"}, {"cubic, form -3 preset", 2, -3, 0, "126,"},
        // Open and rational: the line test once read a weight past the
        // Euclidean end points.
        {"rational straight quadratic", 3, 0, 0, "126,2,2,1,0,0,0,"},
    };
    File f;
    std::vector<KV_SPLINE*> made;
    std::vector<int> des;
    for (const Row& r : rows) {
        // The rational quadratic's points all lie along the direction (1, 2, 3), with weights 1,
        // 3, 1. It is straight in space, yet form 0 is expected, not the line's form 1.
        KV_SPLINE* bs = r.kind == 0   ? kv_bs_circle_cr(c, 2.0, nz, 3, &err)
                        : r.kind == 1 ? kv_bs_line(P0, P1, 3)
                        : r.kind == 2 ? kvtest::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                                                            {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 2, 4, 0, -3})
                                      : kvtest::make_spline(3, 2, {0, 0, 1, 1},
                                                            {0, 0, 0, 1, 1, 2, 3, 3, 2, 4, 6, 1}, 1);
        ASSERT_NE(bs, nullptr) << r.name;
        GK_IGES_DE de{};
        de.form = r.preset;
        des.push_back(ConvertKV_SPLINEToIGES(bs, 0, 0, &de, f.w()));
        // Each spline must add exactly one entity, so the n-th call returns pointer 2n - 1: the
        // first 1, the seventh 13.
        EXPECT_EQ(des.back(), 2 * static_cast<int>(des.size()) - 1) << r.name;
        // The kernel splines are kept until after the read, because the samples are compared
        // against them.
        made.push_back(bs);
    }
    f.read();
    ASSERT_EQ(f.count(), static_cast<int>(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(f.de(des[i])->type, 126);
        EXPECT_EQ(f.de(des[i])->form, rows[i].form);
        EXPECT_EQ(f.label(des[i]), "BSpline");
        EXPECT_EQ(f.p_text(des[i]).substr(0, std::strlen(rows[i].head)), rows[i].head);
        GK_IGES_ENTITY* e = f.entity(des[i]);
        ASSERT_NE(e, nullptr);
        EXPECT_LT(spline_deviation(*e->bspline.curve, made[i], 0, 0), 1e-9);
    }
    for (KV_SPLINE*& bs : made) kvtest::del(bs);
}

TEST(IgesKvSpline, ReverseSwapAndIllegalInput)
{
    // A plane quadratic whose inner knot is off centre. Reversed, its knots {0, 0, 1, 3, 3} become
    // {-3, -3, -1, 0, 0}, so a reversal that kept the old spacing would not match the samples.
    KV_SPLINE* bs = kvtest::make_spline(2, 2, {0, 0, 1, 3, 3}, {0, 0, 1, 2, 3, 0, 4, 5});
    File f;
    GK_IGES_DE de{};
    // The third hex digit of the status is the entity use; 5 marks a curve in a surface's
    // parameter space and is read back below.
    de.status = 0x500;
    const int a = ConvertKV_SPLINEToIGES(bs, 1, 1, &de, f.w());
    EXPECT_EQ(a, 1);
    // The list is emptied and the hook installed just around the two refused calls, and the old
    // hook is put back so that later tests report as before.
    g_reports.clear();
    GK_REPORT_HOOK old = GK_SetReportHook(hook);
    GK_IGES_DE bad{};
    EXPECT_EQ(ConvertKV_SPLINEToIGES(nullptr, 0, 0, &bad, f.w()), GK_ILLEGAL_INPUT);
    EXPECT_EQ(ConvertKV_SURFACEToIGES(nullptr, 0, &bad, f.w()), GK_ILLEGAL_INPUT);
    GK_SetReportHook(old);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0], "ILLEGAL INPUT: !bs || bs->dim < 2 || bs->dim > 3");
    EXPECT_EQ(g_reports[1], "ILLEGAL INPUT: !srf || srf->dim != 3");
    // The file is ended after the refused calls, so this also shows that they leave the earlier
    // curve readable.
    f.read();
    EXPECT_EQ(GK_IGES_EntityUse(f.de(a)), 5);
    GK_IGES_ENTITY* e = f.entity(a);
    ASSERT_NE(e, nullptr);
    EXPECT_LT(spline_deviation(*e->bspline.curve, bs, 1, 1), 1e-12);
    kvtest::del(bs);
}

// ---------------------------------------------------------------- surfaces

TEST(IgesKvSurface, FormsTransposeAndSamples)
{
    const double c[3] = {0.5, -1, 2};
    struct Row {
        const char* name;
        kvtest::SrfData data;
        // Set on the surface by hand and expected as the written form number.
        int stype;
        int transpose;
        int formu, formv;  // the surface's closed forms, written as flags
    } rows[] = {
        {"cylinder", kvtest::cylinder_data(2, 3), 2, 0, 2, 0},
        {"sphere", kvtest::sphere_data(1.5, c), 4, 0, 1, 0},
        {"torus transposed", kvtest::torus_data(3, 1), 5, 1, 2, 1},
        {"wavy rational", kvtest::wavy_data(1), 0, 0, 0, 2},
        {"wavy transposed", kvtest::wavy_data(-1), 0, 1, 0, 0},
        {"plane", kvtest::cubic_data(1, 1), 1, 0, 0, 0},
    };
    // The plane's net: a flat bicubic.
    rows[5].data.pts.clear();
    // rows[5] is the plane row, so this index has to follow the table if rows are added or moved.
    // x grows with i and y with j, i running fastest.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) rows[5].data.pts.insert(rows[5].data.pts.end(), {i / 3.0, j / 3.0, 0});
    File f;
    std::vector<KV_SURFACE*> made;
    std::vector<int> des;
    for (const Row& r : rows) {
        KV_SURFACE* s = kvtest::make_srf(r.data);
        ASSERT_NE(s, nullptr) << r.name;
        // The class and closure fields are overwritten after the surface is built, so the checks
        // below show that the written record follows these fields.
        s->stype = r.stype;
        s->formu = r.formu;
        s->formv = r.formv;
        GK_IGES_DE de{};
        des.push_back(ConvertKV_SURFACEToIGES(s, r.transpose, &de, f.w()));
        EXPECT_EQ(des.back(), 2 * static_cast<int>(des.size()) - 1) << r.name;
        made.push_back(s);
    }
    f.read();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(f.de(des[i])->type, 128);
        EXPECT_EQ(f.de(des[i])->form, rows[i].stype);
        EXPECT_EQ(f.label(des[i]), "BS_Surf");
        // Fields 6, 7 closed in the written u and v, 9, 10 periodic.
        std::vector<int> head;
        const std::string text = f.p_text(des[i]);
        // Reads the first ten comma-separated numbers, with head[0] being the entity number 128.
        // If the commas ran out, find() would return npos and adding 1 would wrap to 0, so the
        // loop starts again at the front and still ends after ten values.
        for (size_t at = 0; head.size() < 10; at = text.find(',', at) + 1) head.push_back(std::atoi(text.c_str() + at));
        // Transposing exchanges the two directions and their closure with them. The torus has
        // formu 2 and formv 1, so written transposed it has fu 1 and fv 2: both closed flags are
        // 1, the periodic flags 0 and 1.
        const int fu = rows[i].transpose ? rows[i].formv : rows[i].formu;
        const int fv = rows[i].transpose ? rows[i].formu : rows[i].formv;
        EXPECT_EQ(head[5], fu > 0 ? 1 : 0);
        EXPECT_EQ(head[6], fv > 0 ? 1 : 0);
        EXPECT_EQ(head[8], fu == 2 ? 1 : 0);
        EXPECT_EQ(head[9], fv == 2 ? 1 : 0);
        GK_IGES_ENTITY* e = f.entity(des[i]);
        ASSERT_NE(e, nullptr);
        KV_SURFACE* s = made[i];
        // The first and last nodes carry the corners of the surface's parameter domain.
        const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
        double worst = 0.0;
        for (int a = 0; a <= 30; ++a)
            for (int b = 0; b <= 30; ++b) {
                const double u = u0 + (u1 - u0) * a / 30.0, v = v0 + (v1 - v0) * b / 30.0;
                // The kernel surface is sampled at (u, v) on a 31 by 31 grid, borders included; a
                // transposed entity must give the same point at (v, u).
                const Pt want = kvtest::srf_point(s, u, v);
                const Pt have = rows[i].transpose ? nurbsrf_point(*e->bspline_surface.surface, v, u)
                                                  : nurbsrf_point(*e->bspline_surface.surface, u, v);
                for (int k = 0; k < 3; ++k) worst = std::fmax(worst, std::fabs(want[k] - have[k]));
            }
        EXPECT_LT(worst, 1e-9);
    }
    // A form preset in the record stays from 0 to 9; beyond that the
    // surface's own (its stype) stands.
    for (const int preset : {9, 10}) {
        // A fresh file for each preset, since the first one has already been ended. The surface is
        // the cylinder of rows[0], so preset 10 has to come back as 2.
        File g;
        GK_IGES_DE de{};
        de.form = preset;
        const int d = ConvertKV_SURFACEToIGES(made[0], 0, &de, g.w());
        g.read();
        EXPECT_EQ(g.de(d)->form, preset == 9 ? 9 : rows[0].stype) << preset;
    }
    for (KV_SURFACE*& s : made) kvtest::del(s);
}

// ---------------------------------------------------------------- curves

KV_CURVE* three_pieces(int form)
{
    // Two lines and a quadratic that share end points and run over [0, 1], [1, 2] and [2, 3]. The
    // geometry is connected whatever form is passed, so the different output for form -1 below
    // comes from the field alone.
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {1, 1, 0};
    KV_CURVE* crv = kv_crv_from_bs(kv_bs_line_t(0, 1, A, B, 3));
    kv_crv_add_bs(crv, kv_bs_line_t(1, 2, B, C, 3));
    kv_crv_add_bs(crv, kvtest::make_spline(3, 2, {2, 2, 3, 3}, {1, 1, 0, 1, 1.5, 1, 1, 1, 2}));
    crv->form = form;
    return crv;
}

TEST(IgesKvCurve, OneSplineConnectedAndLoose)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 1, 0};
    KV_CURVE* one = kv_crv_from_bs(kv_bs_line(A, B, 3));
    KV_CURVE* joined = three_pieces(0);
    KV_CURVE* loose = three_pieces(-1);
    File f;
    // A single entity returns its own pointer, and a connected curve that of its 102. Members are
    // written before the composite that lists them, at 3, 5 and 7, so the 102 lands at 9.
    const int r1 = GK_ConvertKV_OBToIGES(one, nullptr, 0, 0, 0, f.w());
    const int r2 = GK_ConvertKV_OBToIGES(joined, "Rail", 4, 7, 3, f.w());
    const int before = 5;  // entities so far: 1, then 3 members and their 102
    // Three separate entities have no pointer in common, and the result is 0.
    const int r3 = GK_ConvertKV_OBToIGES(loose, nullptr, 0, 0, 0, f.w());
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(r2, 9);
    EXPECT_EQ(r3, 0);
    f.read();
    ASSERT_EQ(f.count(), before + 3);
    // One spline: a single 126 labelled Curve.
    EXPECT_EQ(f.de(r1)->type, 126);
    EXPECT_EQ(f.label(r1), "Curve");
    // Connected: 102 over three subordinate 126 members.
    EXPECT_EQ(f.de(r2)->type, 102);
    EXPECT_EQ(f.label(r2), "Rail");
    EXPECT_EQ(f.de(r2)->subscript, 4);
    EXPECT_EQ(f.de(r2)->level, 7);
    EXPECT_EQ(f.de(r2)->color, 3);
    // The entity number, the member count, then the members' pointers in curve order.
    EXPECT_EQ(f.p_text(r2), "102,3,3,5,7;");
    for (int k = 0; k < 3; ++k) {
        const int p = 3 + 2 * k;
        EXPECT_EQ(f.label(p), "Curve_BS");
        EXPECT_EQ(f.de(p)->subscript, k + 1);
        // Switch 1 marks a member as physically dependent on its parent, so a reader does not take
        // it as a curve of its own.
        EXPECT_EQ(GK_IGES_SubordinateSwitch(f.de(p)), 1);
        EXPECT_EQ(GK_IGES_EntityUse(f.de(p)), 0);
    }
    EXPECT_LT(chain_off(pieces(f, r2), joined, 0), 1e-9);
    // Loose: three stand-alone 126s, no 102.
    for (int k = 0; k < 3; ++k) {
        // Five entities precede the loose pieces, so these stand at 11, 13 and 15.
        const int p = 2 * before + 1 + 2 * k;
        EXPECT_EQ(f.de(p)->type, 126);
        EXPECT_EQ(f.label(p), "BSpline");
        EXPECT_EQ(GK_IGES_SubordinateSwitch(f.de(p)), 0);
    }
    kvtest::del(one);
    kvtest::del(joined);
    kvtest::del(loose);
}

// The length of a curve object by a polyline of 20000 chords.
double polyline_length(KV_OB* ob)
{
    // The points start at zero so that a coordinate the evaluation leaves alone adds nothing. A
    // polyline measures slightly short, but with 20000 chords the shortfall on these arcs is far
    // below the tolerances used with it.
    double d[2] = {0, 0}, P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    kv_domain(ob, d);
    kv_eval_crv_pt(d[0], ob, P);
    double L = 0;
    for (int i = 1; i <= 20000; ++i) {
        kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / 20000.0, ob, Q);
        L += std::hypot(Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]);
        std::copy(Q, Q + 3, P);
    }
    return L;
}

// Receives each converted object and adds it to the vector passed as value, which must be a
// std::vector<KV_OB*>. The caller then owns the object and deletes it. It serves for faces as well
// as curves.
int keep_read_curve(GK_IGESR_FILE*, void* value, GK_IGES_DE*, GK_IGES_DE*, int, const float*, KV_OB* ob)
{
    static_cast<std::vector<KV_OB*>*>(value)->push_back(ob);
    return 0;
}

// Composites of lines and rational arcs (half turns and a three-quarter
// turn of several segments, one joined across a gap of 2e-4) written as
// 102 of 126, read back as the import reads them (tidied as it tidies),
// written and read once more: every pass keeps the closed form's length
// and the arcs on their circles.
TEST(IgesKvCurve, LinesAndRationalArcsKeepTheirLength)
{
    // The arcs turn about +z, so rising angles run counterclockwise.
    const double N[3] = {0, 0, 1};
    struct Piece {
        bool arc;
        double a[3], b[3];  // line ends; arc: centre and the point angle 0 looks at
        // Radius, start angle and end angle; lines leave them at zero.
        double r, a0, a1;
    };
    // The lengths are exact values. Slot: two lines of 10 and two half turns of radius 5, 20 + 10
    // pi. Hook: two lines of 10 and three quarters of a turn of radius 5, 20 + 7.5 pi. The hook's
    // first line ends at (0, 0.0002) while its arc starts at (0, 0), which is the gap.
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        double length;
    } rows[] = {
        {"slot",
         {{false, {0, 0, 0}, {10, 0, 0}, 0, 0, 0},
          {true, {10, 5, 0}, {11, 5, 0}, 5, -M_PI / 2, M_PI / 2},
          {false, {10, 10, 0}, {0, 10, 0}, 0, 0, 0},
          {true, {0, 5, 0}, {1, 5, 0}, 5, M_PI / 2, 3 * M_PI / 2}},
         20 + 10 * M_PI},
        {"hook across a gap",
         {{false, {-10, 0, 0}, {0, 0.0002, 0}, 0, 0, 0},
          {true, {0, 5, 0}, {1, 5, 0}, 5, -M_PI / 2, M_PI},
          {false, {-5, 5, 0}, {-5, 15, 0}, 0, 0, 0}},
         20 + 7.5 * M_PI},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KV_CURVE* crv = nullptr;
        for (const Piece& p : row.pieces) {
            KV_SPLINE* bs = nullptr;
            if (p.arc) {
                bs = kv_bs_arc(p.a, N, p.r, p.b, p.a0, p.a1, 3);
            } else {
                ASSERT_EQ(kv_line(p.a, p.b, &bs), 0);
            }
            ASSERT_NE(bs, nullptr);
            if (!crv)
                crv = kv_crv_from_bs(bs);
            else
                kv_crv_add_bs(crv, bs);
        }
        KV_OB* ob = crv;
        EXPECT_NEAR(polyline_length(ob), row.length, 5e-3);  // the gap bridged by a chord
        // The second pass writes what the first one read, and both are held to the same exact
        // length, so a loss that builds up over repeated exchange is caught too.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            File f;
            ASSERT_GT(GK_ConvertKV_OBToIGES(ob, nullptr, 0, 0, 0, f.w()), 0);
            f.read();
            std::vector<KV_OB*> got;
            for (int p = 1; p <= 2 * f.count() - 1; p += 2) {
                // Members come in through their composite. Converting them on their own as well
                // would give extra curves and break the count of one below.
                if (GK_IGES_SubordinateSwitch(f.de(p)) != 0) continue;
                EXPECT_EQ(GK_ConvertIGESEntityToKV(f.reader(), f.de(p), &got, keep_read_curve), 0);
            }
            ASSERT_EQ(got.size(), 1u);
            // The read may give a joined curve or a single spline, and each has its own tidying
            // call.
            if (kv_type(got[0]) == KV_CURVE_ID) kv_crv_improve(static_cast<KV_CURVE*>(got[0]), 1, 1, 0, 0.01);
            if (kv_type(got[0]) == KV_SPLINE_ID) kv_bs_improve(static_cast<KV_SPLINE*>(got[0]), 1, 1, 0, 0.01);
            EXPECT_NEAR(polyline_length(got[0]), row.length, 1e-3);
            // Ownership moves along the loop: the object just written is freed and the one read
            // takes its place, so a single delete after the loop is enough.
            kv_delete(&ob);
            ob = got[0];
        }
        kv_delete(&ob);
    }
}

TEST(IgesKvCurve, ManyMembersAndReversedParametric)
{
    // 200 members: past the local array of member pointers.
    KV_CURVE* crv = nullptr;
    // Chords of the parabola y = 0.1 x^2, piece i over [i, i + 1]. The slopes differ from piece to
    // piece, so members in the wrong order or direction cannot match.
    for (int i = 0; i < 200; ++i) {
        const double A[2] = {double(i), 0.1 * i * i}, B[2] = {double(i + 1), 0.1 * (i + 1) * (i + 1)};
        KV_SPLINE* bs = kv_bs_line_t(i, i + 1, A, B, 2);
        if (!crv)
            crv = kv_crv_from_bs(bs);
        else
            kv_crv_add_bs(crv, bs);
    }
    ASSERT_EQ(crv->nbs, 200);
    File f;
    GK_IGES_DE de{};
    de.status = 0x500;
    const int r = ConvertKV_CURVEToIGES(crv, 1, 1, &de, f.w());
    // 200 members and the 102 make 201 entities, and 2 * 201 - 1 = 401.
    EXPECT_EQ(r, 401);
    f.read();
    GK_IGES_ENTITY* e = f.entity(r);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->composite.count, 200);
    // The use digit given for the whole curve must reach its members as well.
    EXPECT_EQ(GK_IGES_EntityUse(f.de(e->composite.members[0])), 5);
    // Reversed: the first member is the last piece run backwards.
    const std::vector<const GK_NURB*> c = pieces(f, r);
    const Pt start = chain_end(c, false), end = chain_end(c, true);
    // The curve ends at (200, 4000). Reversal makes that the start and the swap puts 4000 first.
    EXPECT_NEAR(start[0], 0.1 * 200 * 200, 1e-9);  // swapped: y first
    EXPECT_NEAR(start[1], 200, 1e-12);
    EXPECT_NEAR(end[0], 0, 1e-12);
    EXPECT_NEAR(end[1], 0, 1e-12);
    // Piece k is member 199 - k backwards, u and v exchanged.
    const std::vector<KV_SPLINE*> members = kvtest::ring(crv->bs0);
    ASSERT_EQ(c.size(), members.size());
    double worst = 0.0;
    // Each piece is also reversed within itself: the last member, over [199, 200], is read first
    // and over [-200, -199].
    for (size_t k = 0; k < c.size(); ++k)
        worst = std::fmax(worst, spline_deviation(*c[k], members[members.size() - 1 - k], 1, 1));
    EXPECT_LT(worst, 1e-12);
    kvtest::del(crv);
}

// ---------------------------------------------------------------- faces

// A face on the plane (u, v, 0) over [0, 10]^2 with an outer square and
// the given holes (each a square of side 1 at its corner).
KV_FACE* holed_face(const std::vector<std::pair<double, double>>& holes, int flip)
{
    // The plane maps (u, v) to (u, v, 0), so parameter and space coordinates can be compared
    // directly.
    KV_FACE* face =
        kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(0, 10, 0, 10), flip, 0, nullptr);
    // The outer square runs counterclockwise and stays 1 inside the surface's border, so the face
    // counts as trimmed. The holes below run clockwise, opposite to the outer loop.
    kvtest::polygon_bnd({1, 1, 9, 1, 9, 9, 1, 9}, 0, face);
    for (const auto& h : holes) {
        const double a = h.first, b = h.second;
        kvtest::polygon_bnd({a, b, a, b + 1, a + 1, b + 1, a + 1, b}, 1, face);
    }
    return face;
}

// The 141 boundaries' p-curve chains close, each p-curve and 3-D curve
// lies on the kernel edge it came from (swapped p-curves when flipped).
void expect_boundary_141(File& f, int bnd, KV_BOUNDARY* kb, int flip, int srf)
{
    // Checks one 141 against the kernel boundary it was written from. The ASSERTs leave this
    // helper, not the test that called it.
    EXPECT_EQ(f.de(bnd)->type, 141);
    EXPECT_EQ(f.label(bnd), "FaceBnd");  // the face's label comes first
    EXPECT_EQ(GK_IGES_SubordinateSwitch(f.de(bnd)), 1);
    GK_IGES_ENTITY* e = f.entity(bnd);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->boundary.surface, srf);
    const std::vector<KV_TEDGE*> edges = kvtest::edges_of(kb);
    std::vector<std::vector<const GK_NURB*>> loop;
    // Counts parameter curves and not entries: an edge at a pole has no space curve of its own, so
    // its parameter curve is carried by another edge's entry. The total must still equal the
    // number of kernel edges.
    int items = 0;
    for (int i = 0; i < e->boundary.count; ++i) {
        const GK_IGES_BOUNDARY_ENTRY& be = e->boundary.entries[i];
        EXPECT_EQ(f.label(be.curve), "Bnd3dCrv");
        // The sense flag is 0 for flipped faces too, because the reversal is already in the
        // written curves.
        EXPECT_EQ(be.reversed, 0);
        for (int k = 0; k < be.pcurve_count; ++k) {
            EXPECT_EQ(f.label(be.pcurves[k]), "Bnd2dCrv");
            EXPECT_EQ(GK_IGES_EntityUse(f.de(be.pcurves[k])), 5);
            // The subscript follows the entry, so several parameter curves in one entry share a
            // number.
            EXPECT_EQ(f.de(be.pcurves[k])->subscript, i + 1);
            loop.push_back(pieces(f, be.pcurves[k]));
            ++items;
        }
    }
    EXPECT_EQ(items, static_cast<int>(edges.size()));
    // Closed: each p-curve ends where the next starts.
    for (size_t i = 0; i < loop.size(); ++i) {
        ASSERT_FALSE(loop[i].empty());
        // The index wraps round, so the last parameter curve is also held against the first.
        const Pt a = chain_end(loop[i], true), b = chain_end(loop[(i + 1) % loop.size()], false);
        EXPECT_LT(kvtest::dist(a, b), 1e-12) << "gap after p-curve " << i;
    }
    // On the kernel edges: p-curve k of the loop is edge k (backwards when
    // flipped).
    for (size_t i = 0; i < loop.size() && i < edges.size(); ++i) {
        // A flipped face is written with its loop running backwards: of four edges, p-curve 0
        // comes from edge 3 and p-curve 3 from edge 0.
        KV_TEDGE* te = edges[flip ? edges.size() - 1 - i : i];
        EXPECT_LT(chain_off(loop[i], te->pedge, flip), 1e-9) << i;
    }
}

TEST(IgesKvFace, HoledFaceAs143And144)
{
    for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(flip ? "flipped" : "plain");
        KV_FACE* face = holed_face({{2, 2}, {6, 5}}, flip);
        File f143(143), f144(144);
        const int r143 = GK_ConvertKV_OBToIGES(face, nullptr, 0, 2, 4, f143.w());
        const int r144 = GK_ConvertKV_OBToIGES(face, nullptr, 0, 2, 4, f144.w());
        f143.read();
        f144.read();
        ASSERT_GT(r143, 0);
        ASSERT_GT(r144, 0);
        // Boundary k of the kernel face is compared with pointer k of the entity, so the written
        // order must follow the kernel's, outer loop first.
        const std::vector<KV_BOUNDARY*> kb = kvtest::bnds_of(face);
        // 143: surface first, three 141s, then the face.
        EXPECT_EQ(f143.de(r143)->type, 143);
        EXPECT_EQ(f143.label(r143), "Face");
        EXPECT_EQ(f143.de(r143)->level, 2);
        GK_IGES_ENTITY* e = f143.entity(r143);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->face.count, 3);
        const int srf = e->face.surface;
        EXPECT_EQ(srf, 1);
        EXPECT_EQ(f143.label(srf), "FaceSrf");
        EXPECT_EQ(GK_IGES_SubordinateSwitch(f143.de(srf)), 1);
        char want[64];
        // The first 1 says the boundaries carry parameter curves as well as space curves; the
        // second is the surface's pointer, followed by the boundary count and their pointers.
        std::snprintf(want, sizeof want, "143,1,1,3,%d,%d,%d;", e->face.boundaries[0],
                      e->face.boundaries[1], e->face.boundaries[2]);
        EXPECT_EQ(f143.p_text(r143), want);
        // Surface transposed when flipped.
        GK_IGES_ENTITY* s = f143.entity(srf);
        ASSERT_NE(s, nullptr);
        // On the untransposed plane, parameters (3, 7) give the point (3, 7, 0). The two values
        // differ so that a transposed surface shows as (7, 3, 0).
        const Pt p = nurbsrf_point(*s->bspline_surface.surface, 3, 7);
        EXPECT_NEAR(p[0], flip ? 7 : 3, 1e-12);
        EXPECT_NEAR(p[1], flip ? 3 : 7, 1e-12);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(f143.label(e->face.boundaries[k]), "FaceBnd");
            EXPECT_EQ(f143.de(e->face.boundaries[k])->subscript, k + 1);
            expect_boundary_141(f143, e->face.boundaries[k], kb[k], flip, srf);
        }
        // 144: the stated parameter text, over 142s.
        GK_IGES_ENTITY* t = f144.entity(r144);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->face.count, 3);
        // After the surface come 1 for an explicit outer boundary, 2 for the number of holes, then
        // the outer pointer and the two hole pointers. The reader's count of 3 includes the outer
        // one.
        std::snprintf(want, sizeof want, "144,%d,1,2,%d,%d,%d;", t->face.surface,
                      t->face.boundaries[0], t->face.boundaries[1], t->face.boundaries[2]);
        EXPECT_EQ(f144.p_text(r144), want);
        for (int k = 0; k < 3; ++k) {
            const int b = t->face.boundaries[k];
            EXPECT_EQ(f144.de(b)->type, 142);
            GK_IGES_ENTITY* c = f144.entity(b);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(f144.label(c->curve_on_surface.entry.pcurves[0]), "Bnd2dCrv");
            EXPECT_EQ(f144.label(c->curve_on_surface.entry.curve), "Bnd3dCrv");
            EXPECT_EQ(f144.p_text(b).substr(0, 6), "142,0,");
            // The p-curve composite runs round the kernel boundary.
            const auto loop = pieces(f144, c->curve_on_surface.entry.pcurves[0]);
            // Unlike the 141, which lists curves edge by edge, a 142 holds one parameter curve and
            // one space curve for the whole loop, here composites of four pieces each.
            ASSERT_EQ(loop.size(), 4u);
            EXPECT_LT(kvtest::dist(chain_end(loop, false), chain_end(loop, true)), 1e-12);
            const auto edges = kvtest::edges_of(kb[k]);
            for (size_t i = 0; i < 4; ++i)
                EXPECT_LT(chain_off({loop[i]}, edges[flip ? 3 - i : i]->pedge, flip), 1e-9);
            EXPECT_EQ(pieces(f144, c->curve_on_surface.entry.curve).size(), 4u);
            // Both composites' pieces are numbered 1, 2, ... in order.
            for (int comp : {c->curve_on_surface.entry.curve, c->curve_on_surface.entry.pcurves[0]}) {
                GK_IGES_ENTITY* ce = f144.entity(comp);
                ASSERT_NE(ce, nullptr);
                for (int m = 0; m < ce->composite.count; ++m)
                    EXPECT_EQ(f144.de(ce->composite.members[m])->subscript, m + 1);
            }
        }
        kvtest::del(face);
    }
}

TEST(IgesKvFace, PreferenceChoosesTheEntity)
{
    // 128 writes the surface alone with the face's record; anything but
    // 128 and 144 means 143.
    struct Row {
        // The trimmed count is the surface, three boundaries of nine entities and the face: 1 + 3
        // * 9 + 1 = 29. Each boundary has four edges with a parameter and a space curve apiece,
        // plus the 141 itself. The face is written last, so its pointer is 2 * 29 - 1 = 57.
        int preference, type, count;
    } rows[] = {{128, 128, 1}, {0, 143, 1 + 3 * 9 + 1}, {7, 143, 1 + 3 * 9 + 1}};
    KV_FACE* face = holed_face({{2, 2}, {6, 5}}, 0);
    for (const Row& row : rows) {
        File f(row.preference);
        const int r = GK_ConvertKV_OBToIGES(face, nullptr, 0, 0, 0, f.w());
        f.read();
        EXPECT_EQ(r, 2 * row.count - 1) << row.preference;
        EXPECT_EQ(f.count(), row.count) << row.preference;
        EXPECT_EQ(f.de(r)->type, row.type) << row.preference;
        EXPECT_EQ(f.label(r), "Face") << row.preference;
    }
    kvtest::del(face);
}

TEST(IgesKvFace, NaturalFaceIsAPlainSurface)
{
    // With a boundary that follows the surface's own border there is nothing to trim, so all three
    // preferences give the same single 128.
    for (int type : {143, 144, 128}) {
        KV_FACE* face = kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 3), 1);
        File f(type);
        EXPECT_EQ(IsKvFaceNatural(face), 1);
        const int r = GK_ConvertKV_OBToIGES(face, nullptr, 0, 0, 0, f.w());
        f.read();
        EXPECT_EQ(r, 1);
        EXPECT_EQ(f.count(), 1);
        EXPECT_EQ(f.de(r)->type, 128);
        EXPECT_EQ(f.label(r), "Face");
        kvtest::del(face);
    }
    // Corners within 1.49e-8 of the extent still count; one step inside
    // does not.
    struct Row {
        // The distance the first corner is moved in u, on a domain 2 wide. 2e-8 is 1e-8 of that
        // width and passes the 1.49e-8 limit; 2e-7 is 1e-7 of it and does not.
        double inset;
        int natural;
    } rows[] = {{0, 1}, {1e-8 * 2, 1}, {1e-7 * 2, 0}};
    for (const Row& row : rows) {
        KV_FACE* face =
            kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(0, 2, 0, 3), 0, 0, nullptr);
        const double d = row.inset;
        kvtest::polygon_bnd({d, 0, 2, 0, 2, 3, 0, 3}, 0, face);
        EXPECT_EQ(IsKvFaceNatural(face), row.natural) << d;
        kvtest::del(face);
    }
    // A single hole makes the face trimmed.
    KV_FACE* holed = holed_face({{2, 2}}, 0);
    EXPECT_EQ(IsKvFaceNatural(holed), 0);
    kvtest::del(holed);
}

TEST(IgesKvFace, PoleEdgesKeepTheParameterLoopClosed)
{
    const double c[3] = {0, 0, 0};
    KV_FACE* face = kvtest::natural_face(kvtest::make_srf(kvtest::sphere_data(1, c)), 1);
    ASSERT_NE(face, nullptr);
    // Without this hole the face would be natural and written as a bare surface, and no boundary
    // would be there to check.
    kvtest::polygon_bnd({1, 0.8, 1, 1.2, 1.5, 1.2, 1.5, 0.8}, 1, face);
    const std::vector<KV_TEDGE*> outer = kvtest::edges_of(face->ob);
    int poles = 0;
    for (KV_TEDGE* te : outer)
        if (!te->edge && !(te->twin && te->twin->edge)) ++poles;
    // Guards the test itself: without a pole edge the checks below would pass and prove nothing.
    ASSERT_GT(poles, 0) << "the fixture has no pole edge";
    for (int flip = 0; flip < 2; ++flip) {
        // The same face is written twice, with its orientation changed in place between the two
        // files.
        face->flipnorm = flip;
        File f(143);
        const int r = GK_ConvertKV_OBToIGES(face, nullptr, 0, 0, 0, f.w());
        f.read();
        ASSERT_GT(r, 0);
        GK_IGES_ENTITY* e = f.entity(r);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->face.count, 2);
        GK_IGES_ENTITY* b = f.entity(e->face.boundaries[0]);
        ASSERT_NE(b, nullptr);
        // One entry per edge that has a space curve. The pole edges' parameter curves are still
        // counted by the helper called next, which also checks that the loop closes across them.
        EXPECT_EQ(b->boundary.count, static_cast<int>(outer.size()) - poles);
        expect_boundary_141(f, e->face.boundaries[0], face->ob, flip, e->face.surface);
    }
    kvtest::del(face);
}

// Every 3-D curve written for a boundary starts where the image of its
// p-curve on the written surface starts: the cube's faces hold edges with
// their own curves and edges running against their twin's (revedge), each
// written plain and flipped (surface transposed, p-curves reversed and
// swapped), as 141 per edge and as 142 for the whole loop.
TEST(IgesKvFace, EdgeCurvesStartAtTheirParameterCurvesImages)
{
    KV_SHELL* cube = kvtest::cube_shell();
    int reversed_edges = 0;
    for (KV_FACE* face : kvtest::faces_of(cube))
        for (KV_TEDGE* te : kvtest::edges_of(face->ob)) reversed_edges += te->revedge != 0;
    // Guards the fixture: an edge running against its twin is the case where the space curve's
    // direction can come out wrong.
    ASSERT_GT(reversed_edges, 0) << "the fixture has no edge against its twin";
    // Maps an end of a parameter chain onto the surface as written. When flipped, both the surface
    // and the curves have u and v exchanged, so no swap is needed here.
    auto image = [](const GK_NURBSRF& srf, const std::vector<const GK_NURB*>& p, bool last) {
        const Pt uv = chain_end(p, last);
        return nurbsrf_point(srf, uv[0], uv[1]);
    };
    for (KV_FACE* face : kvtest::faces_of(cube)) {
        for (int flip = 0; flip < 2; ++flip) {
            for (int type : {141, 142}) {
                SCOPED_TRACE(std::string(flip ? "flipped " : "plain ") + std::to_string(type));
                File f;
                GK_IGES_DE sde{};
                // Surface and boundary are converted directly, because these faces would go
                // through the face converter as plain surfaces without any boundary. The surface
                // goes first, since the boundary needs its pointer.
                const int srf = ConvertKV_SURFACEToIGES(face->srf, flip, &sde, f.w());
                ASSERT_GT(srf, 0);
                GK_IGES_DE bde{};
                const int bnd = ConvertKV_BOUNDARYToIGES(face->ob, type, flip, srf, &bde, f.w());
                f.read();
                ASSERT_GT(bnd, 0);
                GK_IGES_ENTITY* s = f.entity(srf);
                GK_IGES_ENTITY* b = f.entity(bnd);
                ASSERT_TRUE(s && b);
                const GK_NURBSRF& surface = *s->bspline_surface.surface;
                if (type == 141) {
                    ASSERT_EQ(b->boundary.count, 4);
                    for (int i = 0; i < b->boundary.count; ++i) {
                        const GK_IGES_BOUNDARY_ENTRY& be = b->boundary.entries[i];
                        const auto c3 = pieces(f, be.curve);
                        const auto c2 = pieces(f, be.pcurves[0]);
                        ASSERT_FALSE(c3.empty() || c2.empty());
                        // Start and end are both compared; a space curve running the wrong way
                        // would share its edge but miss at the ends.
                        EXPECT_LT(kvtest::dist(chain_end(c3, false), image(surface, c2, false)), 1e-9) << i;
                        EXPECT_LT(kvtest::dist(chain_end(c3, true), image(surface, c2, true)), 1e-9) << i;
                    }
                } else {
                    const GK_IGES_BOUNDARY_ENTRY& be = b->curve_on_surface.entry;
                    const auto c3 = pieces(f, be.curve);
                    const auto c2 = pieces(f, be.pcurves[0]);
                    ASSERT_EQ(c3.size(), 4u);
                    ASSERT_EQ(c2.size(), 4u);
                    // Piece i of the space composite must belong to piece i of the parameter
                    // composite, so the starts are compared pair by pair.
                    for (size_t i = 0; i < 4; ++i)
                        EXPECT_LT(kvtest::dist(chain_end({c3[i]}, false), image(surface, {c2[i]}, false)), 1e-9) << i;
                }
            }
        }
    }
    kvtest::del(cube);
}

// A quad on a rational sphere (a B-spline surface with a pole at each end)
// written as a 144 and read back: the read places the loop from its own
// parameter curve and gives the same face, not the whole ball.
TEST(IgesKvFace, QuadOnABallReadsBackWhole)
{
    const double c[3] = {0, 0, 0};
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, kvtest::make_srf(kvtest::sphere_data(1, c)), 0, 0, nullptr);
    ASSERT_NE(face, nullptr);
    kvtest::polygon_bnd({1, 0.5, 2, 0.5, 2, 1.5, 1, 1.5}, 0, face);
    double want = 0, err = 0;
    ASSERT_LE(kv_area_face(face, 0, 1e-9, &want, &err), 1);
    File f(144);
    const int r = GK_ConvertKV_OBToIGES(face, nullptr, 0, 0, 0, f.w());
    f.read();
    ASSERT_GT(r, 0);
    std::vector<KV_OB*> got;
    ASSERT_EQ(GK_ConvertIGESEntityToKV(f.reader(), f.de(r), &got, keep_read_curve), 0);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(kv_type(got[0]), KV_FACE_ID);
    KV_FACE* back = static_cast<KV_FACE*>(got[0]);
    double area = 0;
    ASSERT_LE(kv_area_face(back, 0, 1e-9, &area, &err), 1);
    // The tolerance scales with the area of the original quad.
    EXPECT_NEAR(area, want, 1e-6 * want);
    // The whole ball has area 4 pi. Staying under half of that rules out both the untrimmed ball
    // and a loop read inside out.
    EXPECT_LT(area, 0.5 * 4 * M_PI);
    EXPECT_EQ(f.reader()->untrimmed_count, 0);
    // back is the same object as got[0], so this one delete covers both.
    kv_delete(&got[0]);
    kvtest::del(face);
}

// ---------------------------------------------------------------- shells

TEST(IgesKvShell, CubeGroupedAndLoose)
{
    KV_SHELL* cube = kvtest::cube_shell();
    {
        File f(143, 184);
        const int r = GK_ConvertKV_OBToIGES(cube, nullptr, 0, 0, 0, f.w());
        f.read();
        // Six faces and the group that lists them make seven entities, and 2 * 7 - 1 = 13.
        EXPECT_EQ(r, 13);
        ASSERT_EQ(f.count(), 7);
        EXPECT_EQ(f.de(r)->type, 184);
        EXPECT_EQ(f.label(r), "Shell");
        // Independent geometry, the faces under it: an import takes the group.
        EXPECT_EQ(GK_IGES_EntityUse(f.de(r)), 0);
        EXPECT_EQ(GK_IGES_SubordinateSwitch(f.de(r)), 0);
        // The count, the six face pointers, then one transformation pointer per face, where 0
        // means no transformation.
        EXPECT_EQ(f.p_text(r), "184,6,1,3,5,7,9,11,0,0,0,0,0,0;");
        const auto faces = kvtest::faces_of(cube);
        for (int k = 0; k < 6; ++k) {
            const int p = 2 * k + 1;
            EXPECT_EQ(f.de(p)->type, 128);
            EXPECT_EQ(f.label(p), "ShFace");
            EXPECT_EQ(f.de(p)->subscript, k + 1);
            EXPECT_EQ(GK_IGES_SubordinateSwitch(f.de(p)), 1);
            GK_IGES_ENTITY* e = f.entity(p);
            ASSERT_NE(e, nullptr);
            // The two parameters differ so that a surface with u and v exchanged would give
            // another point.
            const Pt a = nurbsrf_point(*e->bspline_surface.surface, 0.25, 0.75);
            const Pt b = kvtest::srf_point(faces[k]->srf, 0.25, 0.75);
            EXPECT_LT(kvtest::dist(a, b), 1e-12);
        }
    }
    {
        File f(143, 0);
        // Ungrouped, the six faces share no pointer, so the result is 0 and each face stands on
        // its own.
        EXPECT_EQ(GK_ConvertKV_OBToIGES(cube, nullptr, 0, 0, 0, f.w()), 0);
        f.read();
        ASSERT_EQ(f.count(), 6);
        EXPECT_EQ(GK_IGES_SubordinateSwitch(f.de(1)), 0);
    }
    kvtest::del(cube);
    // One face: the face itself, no 184.
    KV_SHELL* sheet = kvtest::sheet_shell(0);
    File f(143, 184);
    // The lone face is still written under the shell's default label, not the one used for grouped
    // faces.
    const int r = GK_ConvertKV_OBToIGES(sheet, nullptr, 0, 0, 0, f.w());
    f.read();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(f.count(), 1);
    EXPECT_EQ(f.de(1)->type, 128);
    EXPECT_EQ(f.label(1), "Shell");
    kvtest::del(sheet);
}

// ---------------------------------------------------------------- dispatch

TEST(IgesKvDispatch, ComponentsLabelsAndCodes)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 1, 1};
    KV_LIST* two = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(two, (KV_OB*)kv_bs_line(A, B, 3), 1);
    kv_list_add(two, (KV_OB*)kv_bs_line(B, A, 3), 1);
    KV_LIST* one = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(one, (KV_OB*)kv_bs_line(A, B, 3), 1);
    KV_LIST* none = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    File f;
    // Two components give 0, as loose curves do. The label is cut to the eight characters of its
    // field, and the out-of-range subscript -1, level -2 and color 9 are read back as 0 below.
    EXPECT_EQ(GK_ConvertKV_OBToIGES((KV_OB*)two, "a-long-label", -1, -2, 9, f.w()), 0);
    // A list with one component returns that component's pointer, 5 after the two curves above. An
    // empty label counts as none given, so the spline's default appears. The negative color is
    // kept, because in IGES it is a pointer to a color definition.
    EXPECT_EQ(GK_ConvertKV_OBToIGES((KV_OB*)one, "", 3, 5, -7, f.w()), 5);
    EXPECT_EQ(GK_ConvertKV_OBToIGES((KV_OB*)none, nullptr, 0, 0, 0, f.w()), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_ConvertKV_OBToIGES((KV_OB*)one, "", 0, 0, 8, f.w()), 7);  // white, the last number
    f.read();
    // Two curves from the first call and one from each use of the single-component list; the empty
    // list added no entity.
    ASSERT_EQ(f.count(), 4);
    EXPECT_EQ(f.de(7)->color, 8);
    EXPECT_EQ(f.label(1), "a-long-l");
    EXPECT_EQ(f.label(3), "a-long-l");
    EXPECT_EQ(f.de(1)->subscript, 0);
    EXPECT_EQ(f.de(1)->level, 0);
    EXPECT_EQ(f.de(1)->color, 0);
    EXPECT_EQ(f.label(5), "BSpline");
    EXPECT_EQ(f.de(5)->subscript, 3);
    EXPECT_EQ(f.de(5)->level, 5);
    EXPECT_EQ(f.de(5)->color, -7);
    kvtest::del(two);
    kvtest::del(one);
    kvtest::del(none);
}

}  // namespace gk_kvigesw_test
