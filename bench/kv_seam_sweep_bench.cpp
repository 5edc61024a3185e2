// kv_seam_sweep_bench.cpp - the Booleans' half of the seam, pole and apex
// sweep: every case of seam_sweep.h (pairs of analytic solids as the kernel
// builds them, each turned about its own axis through 0, 90, 180 and 270
// degrees and then at seeded random angles, moved off-centre by seeded
// steps), its union, intersection and difference on our side
// (kv_bool_union, _intersect, _difference) and on the peer's
// (BRepAlgoAPI_Fuse, _Common, _Cut, serial, on its own analytic solids:
// BRepPrimAPI's cylinder, cone, sphere, torus and box, turned and placed
// the same way, so that their seams turn too).
//
// Judged first, both sides by the same answers: bool_sweep.h's volumes and
// areas of the three results, computed from the two solids' faces and
// distances alone.  A result is wrong when its volume or area is off by
// more than bool_sweep.h's bounds (1e-3 relative, or what cuts placed
// within the Booleans' tolerance 0.01 allow along the meeting curves), or
// it is not a closed solid (ours: kv_check clean, outer +1, every edge
// twinned in its shell; the peer's: BRepCheck_Analyzer valid, a solid); a
// code, an error or no result is a failure.  Ours are measured by the
// tests' Green sums over the faces' trimmed parameter domains
// (solid_props.cpp), the peer's by its own integrator at 1e-7.  The table
// gives per pair type the cases and each side's wrong and failed answers;
// the cases our side gets wrong or fails are listed.
//
// Then the times: per pair type, all three Booleans of every case our side
// answers right, one call each side, alternated (interleave.h: each side in
// its own process where it forks, else in this one; the heap as it says),
// medians and the peer/ours ratio.
//
// Usage: kv_seam_sweep_bench [rounds] [randoms] [pair]  (rounds default 3;
// randoms the seeded rounds of random turns and moves after the fixed
// turns, default 100: 272 + 17 x randoms cases; pair limits the run to one
// pair type).
#include "interleave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bool_sweep.h"
#include "kv/boolean/kv_bool.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "seam_sweep.h"
#include "solid_props.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>
#endif

namespace {

using seamsweep::Case;
using seamsweep::Shape;
using seamsweep::Solid;

constexpr double kTol = 0.01;  // the Booleans' coarse tolerance
const char* const kOpNames[3] = {"union", "intersection", "difference"};

enum Verdict { RIGHT, WRONG, FAILED };

struct Row {
    const Case* c;
    boolsweep::Expected e;
    double length;
    Verdict ours[3] = {FAILED, FAILED, FAILED}, peer[3] = {FAILED, FAILED, FAILED};
    std::string ours_why[3];
};

// ------------------------------------------------------------ our side

int (*const kOps[3])(KV_OB*, KV_OB*, KV_OB**) = {kv_bool_union, kv_bool_intersect, kv_bool_difference};

Verdict judge_ours(Row& r, int op, KV_SHELL* a, KV_SHELL* b)
{
    KV_OB* res = nullptr;
    const int code = kOps[op](a, b, &res);
    if (!res) {
        r.ours_why[op] = "code " + std::to_string(code);
        return FAILED;
    }
    const kvtest::Props p = kvtest::ob_props(res);
    const bool closed = kvtest::closed_solid(res);
    kv_delete(&res);
    if (!closed) {
        r.ours_why[op] = "not closed";
        return WRONG;
    }
    return boolsweep::right(r.e, op, p.vol, p.n, p.area, r.length, kTol, &r.ours_why[op]) ? RIGHT : WRONG;
}

// ------------------------------------------------------------ the peer's side

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_solid(const Solid& s)
{
    const gp_Ax2 ax(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
    TopoDS_Shape sh;
    switch (s.shape) {
    case Shape::Cylinder:
        sh = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -s.b / 2), gp_Dir(0, 0, 1)), s.a, s.b).Shape();
        break;
    case Shape::Cone: sh = BRepPrimAPI_MakeCone(ax, s.a, s.b, s.c).Shape(); break;
    case Shape::Ball:
    case Shape::PolarSphere: sh = BRepPrimAPI_MakeSphere(ax, s.a).Shape(); break;
    case Shape::Torus: sh = BRepPrimAPI_MakeTorus(ax, s.a, s.b).Shape(); break;
    case Shape::Box: sh = BRepPrimAPI_MakeBox(gp_Pnt(-s.a / 2, -s.b / 2, -s.c / 2), s.a, s.b, s.c).Shape(); break;
    }
    // The spin about its own z, then its frame in the world.
    gp_Trsf spin, place;
    spin.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), s.spin * seamsweep::kPi / 180);
    place.SetValues(s.rot[0][0], s.rot[0][1], s.rot[0][2], s.at[0], s.rot[1][0], s.rot[1][1], s.rot[1][2], s.at[1],
                    s.rot[2][0], s.rot[2][1], s.rot[2][2], s.at[2]);
    return BRepBuilderAPI_Transform(sh, place * spin, true).Shape();
}

TopoDS_Shape peer_op(const TopoDS_Shape& a, const TopoDS_Shape& b, int op, bool* ok)
{
    BRepAlgoAPI_Fuse fuse;
    BRepAlgoAPI_Common common;
    BRepAlgoAPI_Cut cut;
    BRepAlgoAPI_BooleanOperation& algo = op == 0 ? static_cast<BRepAlgoAPI_BooleanOperation&>(fuse)
                                         : op == 1 ? static_cast<BRepAlgoAPI_BooleanOperation&>(common)
                                                   : static_cast<BRepAlgoAPI_BooleanOperation&>(cut);
    TopTools_ListOfShape args, tools;
    args.Append(a);
    tools.Append(b);
    algo.SetArguments(args);
    algo.SetTools(tools);
    algo.SetRunParallel(false);
    algo.Build();
    *ok = algo.IsDone() && !algo.HasErrors();
    return *ok ? algo.Shape() : TopoDS_Shape();
}

Verdict judge_peer(const Row& r, int op, const TopoDS_Shape& a, const TopoDS_Shape& b)
{
    bool ok = false;
    const TopoDS_Shape res = peer_op(a, b, op, &ok);
    if (!ok || res.IsNull()) return FAILED;
    if (!BRepCheck_Analyzer(res).IsValid() || !TopExp_Explorer(res, TopAbs_SOLID).More()) return WRONG;
    GProp_GProps vp, sp;
    BRepGProp::VolumeProperties(res, vp, 1e-7);
    BRepGProp::SurfaceProperties(res, sp, 1e-7);
    const double none[3] = {0, 0, 0};
    // Its volume comes whole from its closed solids: no slit to take about
    // the meeting curves' centre.
    boolsweep::Expected e = r.e;
    for (double& x : e.centre) x = 0;
    return boolsweep::right(e, op, vp.Mass(), none, sp.Mass(), r.length, kTol, nullptr) ? RIGHT : WRONG;
}
#endif

// ------------------------------------------------------------ the run

const char* verdict_name(Verdict v)
{
    return v == RIGHT ? "right" : v == WRONG ? "WRONG" : "FAILED";
}

struct Tally {
    int cases = 0, ours_wrong = 0, ours_failed = 0, peer_wrong = 0, peer_failed = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3, randoms = 100;
    const char* only = nullptr;
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) randoms = std::max(0, std::atoi(argv[2]));
    if (argc > 3) only = argv[3];
    kv_init();
    const std::vector<Case> cases = seamsweep::sweep(190, randoms, false);
    std::vector<Row> rows;
    std::map<std::string, Tally> tally;
    std::vector<std::string> order;
    std::printf("The seam sweep's Booleans: %zu cases in all (272 at the four turns, %d rounds of random turns and "
                "moves), three Booleans each%s%s\n\n",
                cases.size(), randoms, only ? ", pair " : "", only ? only : "");
    std::fflush(stdout);
    for (const Case& c : cases) {
        if (only && c.pair != only) continue;
        Row r;
        r.c = &c;
        r.e = boolsweep::expected(c);
        r.length = seamsweep::expected_length(c);
        KV_SHELL* ka = seamsweep::build(c.a);
        KV_SHELL* kb = seamsweep::build(c.b);
        if (!ka || !kb) {
            std::fprintf(stderr, "%s: an operand was not made\n", c.name.c_str());
            return 1;
        }
        for (int op = 0; op < 3; ++op) r.ours[op] = judge_ours(r, op, ka, kb);
        for (KV_SHELL* s : {ka, kb}) {
            KV_OB* o = s;
            kv_delete(&o);
        }
#ifdef BRONT_HAVE_PEER
        const TopoDS_Shape pa = peer_solid(c.a), pb = peer_solid(c.b);
        for (int op = 0; op < 3; ++op) r.peer[op] = judge_peer(r, op, pa, pb);
#endif
        if (!tally.count(c.pair)) order.push_back(c.pair);
        Tally& t = tally[c.pair];
        ++t.cases;
        for (int op = 0; op < 3; ++op) {
            t.ours_wrong += r.ours[op] == WRONG, t.ours_failed += r.ours[op] == FAILED;
            t.peer_wrong += r.peer[op] == WRONG, t.peer_failed += r.peer[op] == FAILED;
            if (r.ours[op] != RIGHT)
                std::printf("ours %-7s %-34s %-12s %s\n", verdict_name(r.ours[op]), c.name.c_str(), kOpNames[op],
                            r.ours_why[op].c_str());
        }
        std::fflush(stdout);
        rows.push_back(r);
    }
    std::printf("\n%-16s %6s %11s %12s %11s %12s\n", "pair", "cases", "ours wrong", "ours failed", "peer wrong",
                "peer failed");
    Tally all;
    for (const std::string& p : order) {
        const Tally& t = tally[p];
        std::printf("%-16s %6d %11d %12d %11d %12d\n", p.c_str(), t.cases, t.ours_wrong, t.ours_failed, t.peer_wrong,
                    t.peer_failed);
        all.cases += t.cases, all.ours_wrong += t.ours_wrong, all.ours_failed += t.ours_failed;
        all.peer_wrong += t.peer_wrong, all.peer_failed += t.peer_failed;
    }
    std::printf("%-16s %6d %11d %12d %11d %12d\n", "all", all.cases, all.ours_wrong, all.ours_failed, all.peer_wrong,
                all.peer_failed);
#ifndef BRONT_HAVE_PEER
    std::printf("(the peer is not built: its columns count nothing)\n");
#endif
    std::printf("(wrong and failed count Booleans, three a case)\n\n");
    std::fflush(stdout);

#ifdef BRONT_HAVE_PEER
    // The operands made once per side; each call runs the three Booleans
    // of every case of the pair our side answers right.
    std::printf("Times: median ms of %d alternated rounds per pair type (all three Booleans of every case ours "
                "answers right)\n",
                rounds);
    std::printf("%-16s %6s %10s %10s %8s\n", "pair", "cases", "ours ms", "peer ms", "ratio");
    double sum_ours = 0, sum_peer = 0;
    for (const std::string& p : order) {
        std::vector<KV_SHELL*> ka, kb;
        std::vector<TopoDS_Shape> pa, pb;
        for (const Row& r : rows) {
            if (r.c->pair != p || r.ours[0] != RIGHT || r.ours[1] != RIGHT || r.ours[2] != RIGHT) continue;
            ka.push_back(seamsweep::build(r.c->a));
            kb.push_back(seamsweep::build(r.c->b));
            pa.push_back(peer_solid(r.c->a));
            pb.push_back(peer_solid(r.c->b));
        }
        if (ka.empty()) {
            std::printf("%-16s %6d not timed: no case right on our side\n", p.c_str(), 0);
            continue;
        }
        const auto [to, tp] = bench::interleaved_ms(
            rounds,
            [&] {
                for (size_t i = 0; i < ka.size(); ++i)
                    for (int op = 0; op < 3; ++op) {
                        KV_OB* res = nullptr;
                        kOps[op](ka[i], kb[i], &res);
                        if (res) kv_delete(&res);
                    }
            },
            [&] {
                for (size_t i = 0; i < pa.size(); ++i)
                    for (int op = 0; op < 3; ++op) {
                        bool ok = false;
                        benchmark::DoNotOptimize(peer_op(pa[i], pb[i], op, &ok).IsNull());
                    }
            });
        sum_ours += to, sum_peer += tp;
        std::printf("%-16s %6zu %10.1f %10.1f %8.3g\n", p.c_str(), ka.size(), to, tp, tp / to);
        std::fflush(stdout);
        for (size_t i = 0; i < ka.size(); ++i)
            for (KV_SHELL* s : {ka[i], kb[i]}) {
                KV_OB* o = s;
                kv_delete(&o);
            }
    }
    if (sum_ours > 0) std::printf("%-16s %6s %10.1f %10.1f %8.3g\n", "all", "", sum_ours, sum_peer, sum_peer / sum_ours);
#else
    (void)rounds;
#endif
    return 0;
}
