// kv_srf_offset_bench.cpp - surfaces offset to a tolerance (kv_srf_offset,
// options 0 and 2) against the peer's approximation of its offset surface
// (GeomConvert_ApproxSurface of a Geom_OffsetSurface: tolerance 1e-3, C1 both
// ways, degree 3, up to 200 segments), row after row:
//   a bicubic bump (7 x 7 poles evenly on [0, 4]^2, knots 0 .. 4, z 0.3 on
//   the middle 3 x 3 poles, 0.6 at the centre, 0 elsewhere) offset by +0.25
//   and by -0.25;
//   a NURBS quarter torus (major radius 4, tube 1: a quarter turn about the
//   z axis of the whole tube circle, rational biquadratic, 3 x 9 poles)
//   offset by 0.5, and the same with the tube's first quarter only (3 x 3
//   poles).
// Both sides get the same control points, weights and knots; the kernel's
// surface carries no analytic type, so it is fitted, not offset exactly.
//
// Before any timing both results are judged by the benchmark's own
// geometry: on a 61 x 61 grid over each result's domain every sample must
// lie at |d| from the base on the side of its normal, within the tolerance:
// for the bump the distance to the benchmark's own B-spline evaluation of
// the base (the nearest of a 161 x 161 grid refined by Gauss-Newton steps),
// for the torus the closed form |sqrt((rho - 4)^2 + z^2) - (1 + d)|; and
// the result's corners must lie at the base's offset corners (closed
// forms) within the tolerance, so that a fit of part of the surface fails.
// A sample or corner off by more than 1e-3 is a wrong sample; a result
// with any is a wrong answer; no result is a wrong answer too.  Each side's
// worst error and pole counts are printed beside it.
//
// Then, pinned to one core, each row is timed round after round, our side
// and the peer's alternately; medians per call (ours includes freeing the
// result).  Option 2 is the evaluator fit: complete bicubic interpolation
// of the exact offset from the base's distinct knots, refined at most
// twice; a row without a result is listed, not timed.
//
// Then kv_face_offset of the bump trimmed to the parameter square
// [0.5, 3.5]^2 (iso-curve edges), by +0.25 and -0.25, against the peer's
// offset face (BRepOffsetAPI_MakeOffsetShape::PerformByJoin) with its
// surface approximated as above: the surface judged as above, the loop's
// samples at d from the base with their feet on the border of the square,
// the feet enclosing its area within its perimeter times the tolerance.
//
// Usage: kv_srf_offset_bench [rounds]  (default 21).
#include <cstdlib>

#include "face_split_cases.h"
#include "kv/construct/face/kv_face_offset.h"
#include "kv/construct/surface/kv_srf_offset.h"

#ifdef BRONT_HAVE_PEER
#include <BRepOffsetAPI_MakeOffsetShape.hxx>
#include <BRep_Tool.hxx>
#include <GeomConvert_ApproxSurface.hxx>
#include <Geom_OffsetSurface.hxx>
#include <TColStd_Array2OfReal.hxx>
#endif

namespace {

using fsb::Pt;

constexpr double kOffTol = 1e-3;
constexpr double kMajor = 4, kTube = 1;

// ---- the bases, described once for both sides ------------------------------

struct Base {
    int pu, pv;              // degrees
    std::vector<double> ku;  // full clamped knot vectors
    std::vector<double> kv;
    int nu, nv;               // poles each way
    std::vector<double> pts;  // x y z w, u fastest
};

Base bump()
{
    Base b;
    b.pu = b.pv = 3;
    b.ku = b.kv = {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};
    b.nu = b.nv = 7;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) {
            const bool mid = i >= 2 && i <= 4 && j >= 2 && j <= 4;
            const double z = i == 3 && j == 3 ? 0.6 : mid ? 0.3 : 0.0;
            b.pts.insert(b.pts.end(), {4.0 * i / 6, 4.0 * j / 6, z, 1});
        }
    return b;
}

// u about the z axis (a quarter turn from the x axis), v around the tube
// from its outer point upwards: the whole tube circle (4 quarters) or its
// first quarter.
Base quarter_torus(int quarters = 4)
{
    Base b;
    b.pu = b.pv = 2;
    b.ku = {0, 0, 0, 1, 1, 1};
    b.kv = {0, 0, 0};
    for (int q = 1; q < quarters; ++q) b.kv.insert(b.kv.end(), {(double)q, (double)q});
    b.kv.insert(b.kv.end(), 3, (double)quarters);
    b.nu = 3, b.nv = 2 * quarters + 1;
    const double w = std::sqrt(0.5);
    // The tube circle in the (radial, z) plane: rational poles.
    const double cr[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double sweep[3][2] = {{1, 0}, {1, 1}, {0, 1}};  // the quarter turn's directions
    for (int j = 0; j < b.nv; ++j)
        for (int i = 0; i < 3; ++i) {
            const double wv = j % 2 ? w : 1, wu = i == 1 ? w : 1;
            const double r = kMajor + kTube * cr[j][0], z = kTube * cr[j][1];
            b.pts.insert(b.pts.end(), {r * sweep[i][0], r * sweep[i][1], z, wu * wv});
        }
    return b;
}

KV_SURFACE* kernel_base(const Base& b)
{
    // The kernel's knot vectors leave out the first and last knot.
    const std::vector<double> ku(b.ku.begin() + 1, b.ku.end() - 1), kv(b.kv.begin() + 1, b.kv.end() - 1);
    bool rational = false;
    for (size_t i = 3; i < b.pts.size(); i += 4) rational = rational || b.pts[i] != 1;
    std::vector<double> p;
    for (size_t i = 0; i < b.pts.size(); i += 4)
        p.insert(p.end(), b.pts.begin() + (long)i, b.pts.begin() + (long)i + (rational ? 4 : 3));
    int st = 0;
    return kv_bld_srf_data(b.pu, b.nu - b.pu, ku.data(), b.pv, b.nv - b.pv, kv.data(), 0, 0, p.data(), 3,
                           rational ? 1 : 0, &st);
}

// ---- the benchmark's own evaluation of the bump -----------------------------

double basis(const std::vector<double>& k, int p, int i, double t)
{
    if (p == 0) {
        const bool last = t == k.back() && k[i] < k[i + 1] && k[i + 1] == k.back();
        return (k[i] <= t && t < k[i + 1]) || last ? 1.0 : 0.0;
    }
    double s = 0;
    if (k[i + p] > k[i]) s += (t - k[i]) / (k[i + p] - k[i]) * basis(k, p - 1, i, t);
    if (k[i + p + 1] > k[i + 1]) s += (k[i + p + 1] - t) / (k[i + p + 1] - k[i + 1]) * basis(k, p - 1, i + 1, t);
    return s;
}

Pt eval(const Base& b, double u, double v)
{
    double P[4] = {0, 0, 0, 0};
    for (int j = 0; j < b.nv; ++j) {
        const double bv = basis(b.kv, b.pv, j, v);
        if (bv == 0) continue;
        for (int i = 0; i < b.nu; ++i) {
            const double bu = basis(b.ku, b.pu, i, u);
            if (bu == 0) continue;
            const double* q = &b.pts[4 * (size_t)(j * b.nu + i)];
            for (int c = 0; c < 3; ++c) P[c] += bu * bv * q[c] * q[3];
            P[3] += bu * bv * q[3];
        }
    }
    return {P[0] / P[3], P[1] / P[3], P[2] / P[3]};
}

Pt sub(const Pt& a, const Pt& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Pt& a, const Pt& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Pt cross(const Pt& a, const Pt& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The base's nearest point to Q: the nearest of the grid, then Gauss-Newton
// steps on the foot conditions (derivatives by central differences).
struct Foot {
    const Base* b;
    int g = 160;
    std::vector<Pt> grid;
    double u0, u1, v0, v1;
    explicit Foot(const Base& base) : b(&base)
    {
        u0 = b->ku.front(), u1 = b->ku.back(), v0 = b->kv.front(), v1 = b->kv.back();
        for (int j = 0; j <= g; ++j)
            for (int i = 0; i <= g; ++i) grid.push_back(eval(*b, u0 + (u1 - u0) * i / g, v0 + (v1 - v0) * j / g));
    }
    // Signed distance along the base's normal Su x Sv at the foot (its
    // parameters in *fu, *fv when asked).
    double signed_dist(const Pt& Q, double* fu = nullptr, double* fv = nullptr) const
    {
        size_t best = 0;
        double bd = 1e300;
        for (size_t k = 0; k < grid.size(); ++k) {
            const Pt D = sub(Q, grid[k]);
            const double d2 = dot(D, D);
            if (d2 < bd) bd = d2, best = k;
        }
        double u = u0 + (u1 - u0) * (double)(best % (g + 1)) / g, v = v0 + (v1 - v0) * (double)(best / (g + 1)) / g;
        Pt S{}, Su{}, Sv{};
        for (int it = 0; it < 40; ++it) {
            const double h = 1e-6;
            S = eval(*b, u, v);
            const Pt a = eval(*b, std::min(u1, u + h), v), c = eval(*b, std::max(u0, u - h), v);
            const Pt e = eval(*b, u, std::min(v1, v + h)), f = eval(*b, u, std::max(v0, v - h));
            const double hu = std::min(u1, u + h) - std::max(u0, u - h), hv = std::min(v1, v + h) - std::max(v0, v - h);
            for (int k = 0; k < 3; ++k) Su[k] = (a[k] - c[k]) / hu, Sv[k] = (e[k] - f[k]) / hv;
            const Pt D = sub(Q, S);
            const double A = dot(Su, Su), B = dot(Su, Sv), C = dot(Sv, Sv), r0 = dot(D, Su), r1 = dot(D, Sv);
            const double det = A * C - B * B;
            if (std::fabs(det) < 1e-300) break;
            const double du = (C * r0 - B * r1) / det, dv = (A * r1 - B * r0) / det;
            u = std::clamp(u + du, u0, u1);
            v = std::clamp(v + dv, v0, v1);
            if (std::fabs(du) + std::fabs(dv) < 1e-14) break;
        }
        S = eval(*b, u, v);
        if (fu) *fu = u, *fv = v;
        const Pt D = sub(Q, S), N = cross(Su, Sv);
        const double len = std::sqrt(dot(D, D));
        return dot(D, N) >= 0 ? len : -len;
    }
};

// ---- rows and verdicts --------------------------------------------------------

enum Shape { BUMP, TORUS, TORUS_Q };

struct Row {
    const char* name;
    Shape shape;
    double d;
    int option;
};

struct Answer {
    bool got = false;
    int status = 0, poles_u = 0, poles_v = 0;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    std::function<Pt(double, double)> at;
};

struct Verdict {
    bool wrong = true;
    int bad = 0, samples = 0;
    double worst = 0, corner = 0;
};

// The base's offset corners by the closed forms (bump: flat corners, normal
// +z; torus: the tube's outer point at both ends of the quarter turn,
// normal outwards from the tube).
std::vector<Pt> offset_corners(Shape s, double d)
{
    if (s == BUMP) return {{0, 0, d}, {4, 0, d}, {0, 4, d}, {4, 4, d}};
    const double r = kMajor + kTube + d;
    if (s == TORUS) return {{r, 0, 0}, {0, r, 0}, {r, 0, 0}, {0, r, 0}};
    // The tube's quarter ends at its top, kTube + d above the middle circle.
    return {{r, 0, 0}, {0, r, 0}, {kMajor, 0, kTube + d}, {0, kMajor, kTube + d}};
}

Verdict judge(const Row& r, const Answer& a, const Foot* foot)
{
    Verdict v;
    if (!a.got) return v;
    const int n = 60;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const Pt Q = a.at(a.u0 + (a.u1 - a.u0) * i / n, a.v0 + (a.v1 - a.v0) * j / n);
            double e;
            if (r.shape != BUMP) {
                const double rho = std::hypot(Q[0], Q[1]);
                e = std::fabs(std::hypot(rho - kMajor, Q[2]) - (kTube + r.d));
            } else {
                e = std::fabs(foot->signed_dist(Q) - r.d);
            }
            ++v.samples;
            v.bad += e > kOffTol;
            v.worst = std::max(v.worst, e);
        }
    // Corners in the order (u0, v0), (u1, v0), (u0, v1), (u1, v1).
    const std::vector<Pt> want = offset_corners(r.shape, r.d);
    const Pt got[4] = {a.at(a.u0, a.v0), a.at(a.u1, a.v0), a.at(a.u0, a.v1), a.at(a.u1, a.v1)};
    for (int k = 0; k < 4; ++k) {
        const Pt D = sub(got[k], want[(size_t)k]);
        const double e = std::sqrt(dot(D, D));
        v.corner = std::max(v.corner, e);
        v.bad += e > kOffTol;
    }
    v.wrong = v.bad > 0;
    return v;
}

void print_verdict(const char* side, const Answer& a, const Verdict& v)
{
    if (!a.got) {
        std::printf("  %-5s WRONG  no result (status %d)\n", side, a.status);
        return;
    }
    std::printf("  %-5s %-6s %d x %d poles, status %d; worst sample %.2e, worst corner %.2e, %d of %d samples and"
                " corners off\n",
                side, v.wrong ? "WRONG" : "right", a.poles_u, a.poles_v, a.status, v.worst, v.corner, v.bad,
                v.samples + 4);
}

Answer kernel_answer(KV_SURFACE* out, int status)
{
    Answer a;
    a.status = status;
    if (!out) return a;
    a.got = true;
    double d[4];
    kv_domain((KV_OB*)out, d);
    a.u0 = d[0], a.v0 = d[1], a.u1 = d[2], a.v1 = d[3];
    a.poles_u = out->nu + out->mu, a.poles_v = out->nv + out->mv;
    a.at = [out](double u, double v) {
        Pt P;
        kv_eval2_0(u, v, (KV_OB*)out, P.data());
        return P;
    };
    return a;
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_BSplineSurface) peer_base(const Base& b)
{
    auto knots = [](const std::vector<double>& k, TColStd_Array1OfReal*& kn, TColStd_Array1OfInteger*& m) {
        std::vector<double> val;
        std::vector<int> mult;
        for (double x : k) {
            if (!val.empty() && val.back() == x)
                ++mult.back();
            else
                val.push_back(x), mult.push_back(1);
        }
        kn = new TColStd_Array1OfReal(1, (int)val.size());
        m = new TColStd_Array1OfInteger(1, (int)val.size());
        for (size_t i = 0; i < val.size(); ++i) (*kn)((int)i + 1) = val[i], (*m)((int)i + 1) = mult[i];
    };
    TColStd_Array1OfReal *ku, *kv;
    TColStd_Array1OfInteger *mu, *mv;
    knots(b.ku, ku, mu);
    knots(b.kv, kv, mv);
    TColgp_Array2OfPnt P(1, b.nu, 1, b.nv);
    TColStd_Array2OfReal W(1, b.nu, 1, b.nv);
    for (int j = 0; j < b.nv; ++j)
        for (int i = 0; i < b.nu; ++i) {
            const double* q = &b.pts[4 * (size_t)(j * b.nu + i)];
            P(i + 1, j + 1) = gp_Pnt(q[0], q[1], q[2]);
            W(i + 1, j + 1) = q[3];
        }
    Handle(Geom_BSplineSurface) s = new Geom_BSplineSurface(P, W, *ku, *kv, *mu, *mv, b.pu, b.pv);
    delete ku, delete kv, delete mu, delete mv;
    return s;
}

struct PeerResult {
    Handle(Geom_BSplineSurface) srf;
    double max_error = 0;
};

PeerResult run_peer(const Handle(Geom_Surface)& base, double d)
{
    PeerResult out;
    try {
        Handle(Geom_OffsetSurface) off = new Geom_OffsetSurface(base, d);
        GeomConvert_ApproxSurface ap(off, kOffTol, GeomAbs_C1, GeomAbs_C1, 3, 3, 200, 0);
        if (ap.HasResult()) out.srf = ap.Surface(), out.max_error = ap.MaxError();
    } catch (const Standard_Failure&) {
    }
    return out;
}
#endif

// ---- the trimmed face ----------------------------------------------------------

// The bump trimmed to the parameter square [0.5, 3.5]^2: four edges whose
// 3-D curves are the surface's iso-curves (the top and left ones run
// against their p-curves).
constexpr double kTrim0 = 0.5, kTrim1 = 3.5;

KV_FACE* kernel_trimmed_bump(const Base& b)
{
    KV_SURFACE* srf = kernel_base(b);
    const double a = kTrim0, c = kTrim1;
    struct Side {
        double iso;
        int index;            // 1: u = iso, 2: v = iso
        double pa[2], pb[2];  // p-curve ends in loop order
        int rev;
    };
    const Side sides[4] = {{a, 2, {a, a}, {c, a}, 0},
                           {c, 1, {c, a}, {c, c}, 0},
                           {c, 2, {c, c}, {a, c}, 1},
                           {a, 1, {a, c}, {a, a}, 1}};
    KV_TEDGE* first = nullptr;
    for (const Side& sd : sides) {
        KV_OB* iso = kv_iso_crv((KV_OB*)srf, sd.iso, sd.index);
        KV_OB* e = kv_pob1_sub(iso, a, c);
        kv_delete(&iso);
        kv_obj_box(e);
        KV_CURVE* p = sd.rev ? kv_crv_line_t(-c, -a, sd.pa, sd.pb, 2) : kv_crv_line_t(a, c, sd.pa, sd.pb, 2);
        kv_obj_box((KV_OB*)p);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, sd.rev, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, first);
    kv_update_box((KV_OB*)bnd);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    kv_update_box((KV_OB*)f);
    return f;
}

// The offset face's verdict: its surface's samples at d from the base as
// for the surfaces; its loops' samples at d from the base with their feet
// on the border of the trimming square (in parameters, which run about as
// fast as the surface there), the feet's polygon enclosing the square's
// area 9 within its perimeter times the tolerance.
struct FaceVerdict {
    bool wrong = true;
    int bad = 0, samples = 0, loops = 0;
    double worst_srf = 0, worst_loop = 0, area = 0;
};

FaceVerdict judge_face(const Foot& foot, double d, const Answer& srf, const std::vector<fsb::Loop>& loops)
{
    FaceVerdict v;
    if (!srf.got) return v;
    const int n = 60;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const Pt Q = srf.at(srf.u0 + (srf.u1 - srf.u0) * i / n, srf.v0 + (srf.v1 - srf.v0) * j / n);
            const double e = std::fabs(foot.signed_dist(Q) - d);
            ++v.samples;
            v.bad += e > kOffTol;
            v.worst_srf = std::max(v.worst_srf, e);
        }
    v.loops = (int)loops.size();
    double area = 0;
    for (const fsb::Loop& l : loops) {
        // Every 10th sample of the loop's dense sampling.
        std::vector<std::array<double, 2>> uv;
        for (size_t k = 0; k < l.size(); k += 10) {
            double fu = 0, fv = 0;
            const double e = std::fabs(foot.signed_dist(l[k], &fu, &fv) - d);
            const double border = std::min(std::min(std::fabs(fu - kTrim0), std::fabs(fu - kTrim1)),
                                           std::min(std::fabs(fv - kTrim0), std::fabs(fv - kTrim1)));
            const double err = std::max(e, border);
            ++v.samples;
            v.bad += err > kOffTol;
            v.worst_loop = std::max(v.worst_loop, err);
            uv.push_back({fu, fv});
        }
        for (size_t k = 0; k < uv.size(); ++k) {
            const auto &a = uv[k], &b = uv[(k + 1) % uv.size()];
            area += 0.5 * (a[0] * b[1] - b[0] * a[1]);
        }
    }
    v.area = std::fabs(area);
    const double want = (kTrim1 - kTrim0) * (kTrim1 - kTrim0);
    // A loop within the tolerance of the border moves the area by at most
    // the perimeter times the tolerance.
    v.wrong = v.bad > 0 || v.loops != 1 || std::fabs(v.area - want) > 4 * (kTrim1 - kTrim0) * kOffTol;
    return v;
}

void print_face_verdict(const char* side, const FaceVerdict& v, const char* extra)
{
    std::printf("  %-5s %-6s %s; surface worst %.2e, loop worst %.2e, %d loop(s), feet's area %.5f; %d of %d samples"
                " off\n",
                side, v.wrong ? "WRONG" : "right", extra, v.worst_srf, v.worst_loop, v.loops, v.area, v.bad,
                v.samples);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    kv_init();
    bench::PinToFirstCore();
    const std::vector<Row> rows = {
        {"bump +0.25, option 0", BUMP, 0.25, 0},
        {"bump -0.25, option 0", BUMP, -0.25, 0},
        {"quarter torus 0.5, option 0", TORUS, 0.5, 0},
        {"quarter torus, tube quarter 0.5", TORUS_Q, 0.5, 0},
        {"bump +0.25, option 2", BUMP, 0.25, 2},
        {"bump -0.25, option 2", BUMP, -0.25, 2},
        {"quarter torus 0.5, option 2", TORUS, 0.5, 2},
    };
    const Base bases[3] = {bump(), quarter_torus(), quarter_torus(1)};
    const Foot bump_foot(bases[BUMP]);
    struct Result {
        double ours = 0, peer = 0;
        int wrong_ours = 1, wrong_peer = -1;
        bool timed = false;
    };
    std::vector<Result> res(rows.size());

    std::printf("Agreement (every sample of a 61 x 61 grid and the corners at |d| from the base on its normal's side"
                " within %.0e, by the benchmark's own geometry):\n",
                kOffTol);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        std::printf("%s\n", r.name);
        KV_SURFACE* base = kernel_base(bases[r.shape]);
        int st = 0;
        KV_SURFACE* out = kv_srf_offset(base, r.d, kOffTol, r.option, &st);
        const Answer ka = kernel_answer(out, st);
        const Verdict kv = judge(r, ka, &bump_foot);
        res[i].wrong_ours = kv.wrong;
        print_verdict("ours", ka, kv);
        std::function<void()> peer;
#ifdef BRONT_HAVE_PEER
        Handle(Geom_BSplineSurface) pb = peer_base(bases[r.shape]);
        const PeerResult pr = run_peer(pb, r.d);
        Answer pa;
        if (!pr.srf.IsNull()) {
            pa.got = true;
            pr.srf->Bounds(pa.u0, pa.u1, pa.v0, pa.v1);
            pa.poles_u = pr.srf->NbUPoles(), pa.poles_v = pr.srf->NbVPoles();
            Handle(Geom_BSplineSurface) s = pr.srf;
            pa.at = [s](double u, double v) {
                const gp_Pnt P = s->Value(u, v);
                return Pt{P.X(), P.Y(), P.Z()};
            };
        }
        const Verdict pv = judge(r, pa, &bump_foot);
        res[i].wrong_peer = pv.wrong;
        print_verdict("peer", pa, pv);
        std::printf("        the peer's own error estimate %.2e\n", pr.max_error);
        peer = [&] { run_peer(pb, r.d); };
#endif
        if (out) {
            const double d = r.d;
            const int option = r.option;
            const std::vector<double> t = fsb::interleave_us(
                {[&] {
                     int s = 0;
                     KV_SURFACE* o = kv_srf_offset(base, d, kOffTol, option, &s);
                     kv_free_srf(&o);
                 },
                 peer},
                rounds);
            res[i].ours = t[0];
            res[i].peer = t[1];
            res[i].timed = true;
        }
        kv_free_srf(&out);
        kv_free_srf(&base);
    }

    std::printf("\nkv_srf_offset against the peer's approximated offset surface; median per call of %d rounds\n",
                rounds);
    std::printf("%-30s %11s %11s %9s %7s %10s %10s\n", "row", "ours", "peer", "peer/ours", "goal", "wrong ours",
                "wrong peer");
    for (size_t i = 0; i < rows.size(); ++i) {
        const Result& x = res[i];
        char ratio[32] = "-", goal[16] = "-", wp[16] = "-";
        if (x.peer > 0 && x.ours > 0) {
            std::snprintf(ratio, sizeof ratio, "%.2fx", x.peer / x.ours);
            const bool met = x.peer / x.ours >= 2 && !(x.wrong_ours && !x.wrong_peer);
            std::snprintf(goal, sizeof goal, "%s", met ? "met" : "MISSED");
        }
        if (x.wrong_peer >= 0) std::snprintf(wp, sizeof wp, "%d", x.wrong_peer);
        std::printf("%-30s %11s %11s %9s %7s %10d %10s\n", rows[i].name, fsb::us_text(x.ours).c_str(),
                    fsb::us_text(x.peer).c_str(), ratio, goal, x.wrong_ours, wp);
    }
    std::printf("goal: peer/ours at least 2x; within the tolerance where the peer is not\n");

    // The trimmed face offset by +0.25 and -0.25.
    std::printf("\nkv_face_offset of the bump trimmed to [0.5, 3.5]^2 against the peer's offset face"
                " (PerformByJoin) with its surface approximated as above:\n");
    struct FaceRow {
        double d;
        double ours = 0, peer = 0;
        int wrong_ours = 1, wrong_peer = -1;
    };
    std::vector<FaceRow> frs = {{0.25}, {-0.25}};
    for (FaceRow& fr : frs) {
        std::printf("trimmed bump %+.2f\n", fr.d);
        KV_FACE* F = kernel_trimmed_bump(bases[BUMP]);
        int so = 0, st = 0;
        KV_FACE* G = kv_face_offset(F, fr.d, kOffTol, 1e-6, &so, &st);
        Answer ka = kernel_answer(G ? G->srf : nullptr, st);
        const FaceVerdict kv = judge_face(bump_foot, fr.d, ka, G ? fsb::kernel_loops(G) : std::vector<fsb::Loop>{});
        fr.wrong_ours = kv.wrong;
        char extra[96];
        std::snprintf(extra, sizeof extra, "status %d, status out %d, %zu face(s), %d x %d poles", st, so,
                      G ? fsb::ring_of(G).size() : 0, ka.poles_u, ka.poles_v);
        print_face_verdict("ours", kv, extra);
        if (G) fsb::free_ring(G);
        std::function<void()> peer;
#ifdef BRONT_HAVE_PEER
        Handle(Geom_BSplineSurface) pb = peer_base(bases[BUMP]);
        const TopoDS_Face pf = BRepBuilderAPI_MakeFace(pb, kTrim0, kTrim1, kTrim0, kTrim1, 1e-7).Face();
        auto run_face = [&](TopoDS_Face* out_face, PeerResult* out) {
            try {
                BRepOffsetAPI_MakeOffsetShape mk;
                mk.PerformByJoin(pf, fr.d, kOffTol);
                if (!mk.IsDone()) return;
                TopExp_Explorer x(mk.Shape(), TopAbs_FACE);
                if (!x.More()) return;
                const TopoDS_Face g = TopoDS::Face(x.Current());
                const PeerResult r = run_peer(BRep_Tool::Surface(g), 0);
                if (out_face) *out_face = g;
                if (out) *out = r;
            } catch (const Standard_Failure&) {
            }
        };
        TopoDS_Face pg;
        PeerResult pr;
        run_face(&pg, &pr);
        Answer pa;
        if (!pr.srf.IsNull()) {
            pa.got = true;
            pr.srf->Bounds(pa.u0, pa.u1, pa.v0, pa.v1);
            pa.poles_u = pr.srf->NbUPoles(), pa.poles_v = pr.srf->NbVPoles();
            Handle(Geom_BSplineSurface) s = pr.srf;
            pa.at = [s](double u, double v) {
                const gp_Pnt P = s->Value(u, v);
                return Pt{P.X(), P.Y(), P.Z()};
            };
        }
        const FaceVerdict pv = judge_face(bump_foot, fr.d, pa, pg.IsNull() ? std::vector<fsb::Loop>{} : fsb::peer_loops(pg));
        fr.wrong_peer = pv.wrong;
        std::snprintf(extra, sizeof extra, "%s, %d x %d poles, its own error estimate %.2e",
                      pg.IsNull() ? "no face" : "a face", pa.poles_u, pa.poles_v, pr.max_error);
        print_face_verdict("peer", pv, extra);
        peer = [&] { run_face(nullptr, nullptr); };
#endif
        const std::vector<double> t = fsb::interleave_us(
            {[&] {
                 int a = 0, b = 0;
                 KV_FACE* g = kv_face_offset(F, fr.d, kOffTol, 1e-6, &a, &b);
                 if (g) fsb::free_ring(g);
             },
             peer},
            rounds);
        fr.ours = t[0];
        fr.peer = t[1];
        fsb::free_ring(F);
    }
    std::printf("\nkv_face_offset against the peer's offset face and approximation; median per call of %d rounds\n",
                rounds);
    std::printf("%-30s %11s %11s %9s %7s %10s %10s\n", "row", "ours", "peer", "peer/ours", "goal", "wrong ours",
                "wrong peer");
    for (const FaceRow& x : frs) {
        char name[48], ratio[32] = "-", goal[16] = "-", wp[16] = "-";
        std::snprintf(name, sizeof name, "trimmed bump %+.2f", x.d);
        if (x.peer > 0 && x.ours > 0) {
            std::snprintf(ratio, sizeof ratio, "%.2fx", x.peer / x.ours);
            const bool met = x.peer / x.ours >= 2 && !(x.wrong_ours && !x.wrong_peer);
            std::snprintf(goal, sizeof goal, "%s", met ? "met" : "MISSED");
        }
        if (x.wrong_peer >= 0) std::snprintf(wp, sizeof wp, "%d", x.wrong_peer);
        std::printf("%-30s %11s %11s %9s %7s %10d %10s\n", name, fsb::us_text(x.ours).c_str(),
                    fsb::us_text(x.peer).c_str(), ratio, goal, x.wrong_ours, wp);
    }
    return 0;
}
