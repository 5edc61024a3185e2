// gi_sweep.cpp - sweep1 and sweep2 through one driver.
#include "gi/gi_sweep.h"

#include "gi/gi_util.h"
#include "gk/bez_clp.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_knot.h"
#include "gk/sweep.h"
#include "gk/tree.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_pedge.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sweeps picked shape curves along one or two rails and replaces the inputs with the resulting
// surface. GI_SweepDriver converts the rails to NURBS, places each shape on them by closest point,
// puts the parameters in rising order, asks for options and runs the sweep. Moving a rail's seam
// or reversing it changes its parameters, so GI_SWEEPEDGE records both changes and
// GI_SweepEdgeTangency can find the original edge point from a sweep parameter. The order matters:
// seams move before rails are reversed, and that is undone backwards.
constexpr int kMaxSweepShapes = 128;

double CoarseTolSweep()
{
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    return tol;
}

// Frees the arrays but not the GK_NURB itself, which here is a member of SWEEPRUN.
void FreeNurbSweep(GK_NURB* nurb)
{
    gk_free(nurb->cv);
    gk_free(nurb->knot);
    std::memset(nurb, 0, sizeof *nurb);
}

double Dist2Sweep(const double* a, const double* b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// Everything the driver holds; released on every way out.
struct SWEEPRUN {
    GI_SHAPELIST* shapes = nullptr;
    KV_OB* rails[2] = {nullptr, nullptr};
    GK_NURB rail[2] = {};
    GK_NURB_TREE* tree[2] = {nullptr, nullptr};
    pInput list{};
    bool have_list = false;
    // The trees are freed before the rails they were built from. The NURBS list is freed only once
    // have_list says it was made, and the picked rail objects are not freed here.
    ~SWEEPRUN()
    {
        for (GK_NURB_TREE*& t : tree) GK_FreeNurbTree(&t);
        for (GK_NURB& n : rail) FreeNurbSweep(&n);
        if (have_list) GK_FreeNurbArray(list.count, &list.apNurb);
        GI_FreeShapeList(&shapes);
    }
};

// The driver's rules for one rail's parameters (count shapes): 0, or
// GK_FAILURE when they are out of order.  *used gets the number of
// parameters the sweep takes.
int OrderRailParams(GK_NURB* rail, bool closed, int count, double* p, int* used, int* reversed)
{
    double a = 0, b = 0;
    GK_GetNurbDomain(rail, &a, &b);
    // Negating the parameters follows the reversed domain: on [0, 10], the values 8, 3 become -8,
    // -3 on [-10, 0] and so rise. Toggling the flag lets a second reversal cancel the first.
    auto reverse = [&]() {
        GK_ReverseNurb(rail);
        for (int j = 0; j < count; ++j) p[j] = -p[j];
        GK_GetNurbDomain(rail, &a, &b);
        *reversed = !*reversed;
    };
    // On a closed rail the first shape sits at the seam, which is both a and b. For 0, 7, 3 on [0,
    // 10] the first value becomes 10, so the list falls and is reversed to -10, -7, -3; the
    // closing step then adds 0 at the end. Without this, 3 would follow 7 and the order would be
    // refused.
    if (closed && count > 2 && p[count - 1] < p[1]) p[0] = b;
    if (p[count - 1] < p[0]) reverse();
    int n = count;
    // A closed sweep returns to its first shape, so the domain end is added as one more parameter.
    if (closed) {
        p[0] = a;
        p[n++] = b;
    } else if (count == 1) {
        if (p[0] - a > b - p[0]) reverse();
        p[n++] = b;
    }
    *used = n;
    // Equal parameters are refused as well, since two shapes cannot share one place on the rail.
    for (int j = 0; j + 1 < n; ++j)
        if (!(p[j] < p[j + 1])) {
            GI_Printf("Please select the shapes in order.");
            return GK_FAILURE;
        }
    return 0;
}

int RunSweep(int rails)
{
    GI_BeginAction();
    if (GI_SweepDriver(rails) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

}  // namespace

int sweep1()
{
    return RunSweep(1);
}

int sweep2()
{
    return RunSweep(2);
}

// Finds where each shape meets the rail, using the shape's start point for a negative side and its
// end point otherwise. On a closed rail the first shape also fixes the seam, so both *rail and
// *tree may change, and later parameters refer to the new domain.
int GI_SweepShapeParams(GK_NURB* rail, GK_NURB_TREE** tree, int closedness, double tolerance,
                        int side, int count, GK_NURB* const* shapes, double* params)
{
    if (!rail || !tree || !shapes || !params || count < 1) return GK_ILLEGAL_INPUT;
    double a = 0, b = 0;
    int rc = GK_GetNurbDomain(rail, &a, &b);
    if (rc < 0) return rc;
    for (int j = 0; j < count; ++j) {
        double P[3];
        rc = side < 0 ? GK_EvNurbStartPoint(shapes[j], P) : GK_EvNurbEndPoint(shapes[j], P);
        if (rc < 0) return rc;
        double t = 0.5 * (a + b);
        rc = GK_EvNurbClosestPoint(2, *tree, a, b, P, &t);
        if (rc < 0) return rc;
        if (j == 0 && closedness > 0) {
            rc = GK_SetClosedNurbStart(t, tolerance, 1, 1, rail);
            if (rc < 0) return rc;
            if (rc == 0) {
                // The domain and tree describe the rail before its seam moved. The tree is rebuilt
                // only when further shapes still need a closest point.
                GK_GetNurbDomain(rail, &a, &b);
                if (count > 1) {
                    GK_FreeNurbTree(tree);
                    rc = GK_NewNurbTree(rail, tree);
                    if (rc < 0) return rc;
                }
            }
            // The first shape takes the domain start whether or not the seam was moved.
            t = a;
        }
        params[j] = t;
    }
    return 0;
}

// Offers only the options that apply: tenacity needs two shapes, blending three, and style a
// non-null pointer. Answers are kept in locals until the end, so a cancel leaves the caller's
// values unchanged.
int GI_SweepOptions(int shapes, double* tolerance, double* tenacity, int* style, int* blending)
{
    std::vector<const char*> words = {"Tolerance"};
    if (shapes > 1) words.push_back("teNacity");
    if (shapes > 2) words.push_back("Blending");
    if (style) words.push_back("Style");
    words.push_back("cReate");
    double tol = *tolerance, ten = *tenacity;
    int sty = style ? *style : 0, blend = *blending;
    // Each option can be set once, since it is erased after its answer. When only cReate is left
    // the loop ends without another prompt.
    while (words.size() >= 2) {
        int index = (int)words.size() - 1;
        int rc = GI_GetOption("Sweeping options", (int)words.size(), words.data(), 1, &index);
        if (rc != 0) return rc;
        if (index < 0 || index >= (int)words.size()) return -1;
        const std::string word = words[(size_t)index];
        if (word == "cReate") break;
        if (word == "Tolerance") {
            rc = GI_GetNumber("Rail fitting tolerance", 2, 0.0, 0, 0.0, 0, 0, 1, &tol);
        } else if (word == "teNacity") {
            rc = GI_GetNumber("Shape tenacity", 1, -5.0, 1, 5.0, 0, 0, 1, &ten);
        } else if (word == "Blending") {
            static const char* const kinds[] = {"Local", "Global"};
            rc = GI_GetOption("Shape blending style", 2, kinds, 1, &blend);
        } else {
            static const char* const kinds[] = {"Freeform", "Roadlike"};
            rc = GI_GetOption("Sweeping style", 2, kinds, 1, &sty);
        }
        if (rc != 0) return rc;
        words.erase(words.begin() + index);
    }
    *tolerance = tol;
    *tenacity = ten;
    if (style) *style = sty;
    *blending = blend;
    return 0;
}

// Undoes the rail changes in reverse order, the reversal first and the seam second. A rail on [0,
// 10] with its seam moved to 4 runs on [4, 14], or [-14, -4] once reversed; there -12 becomes 12,
// which lies past 10 and so gives 2.
double GI_SweepEdgeParam(const GI_SWEEPEDGE* e, int i, double t)
{
    if (e->reversed[i]) t = -t;
    if (e->seam_moved[i] && t > e->seam_end[i]) t -= e->seam_len[i];
    return t;
}

// Bends a section so that it leaves each edge rail tangent to that edge's face. It returns 0 on
// every path, and the early exits come before any control point is written, so a section it cannot
// treat stays as it was.
int GI_SweepEdgeTangency(void* user, double t0, double t1, GK_NURB* section)
{
    auto* e = static_cast<GI_SWEEPEDGE*>(user);
    if (!e || !section || section->dim != 3 || (!e->edge[0] && !e->edge[1])) return 0;
    double s0 = 0, s1 = 0;
    if (GK_GetNurbDomain(section, &s0, &s1) < 0 || !(s0 < s1)) return 0;
    double P[2][3], T[2][3];
    if (GK_EvNurbUnitTangent(section, 0, s0, 1, P[0], T[0]) < 0 ||
        GK_EvNurbUnitTangent(section, 0, s1, -1, P[1], T[1]) < 0)
        return 0;
    const double tr[2] = {t0, t1};
    // A zero normal marks an end with nothing to match. Its product with the tangent is 0, which
    // the tolerance test below skips.
    double N[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        KV_OB* ob = e->edge[i];
        if (!ob || kv_type(ob) != KV_TEDGE_ID) continue;
        auto* te = static_cast<KV_TEDGE*>(ob);
        // The driver's own changes first, then the edge's reversal.
        double t = GI_SweepEdgeParam(e, i, tr[i]);
        if (te->revedge) t = -t;
        double tp = t, uv[3] = {0, 0, 0};
        KV_FACE* face = te->owner ? te->owner->owner : nullptr;
        // The edge parameter leads through the parameter-space curve to (u, v) and from there to
        // the face normal. A failure at any stage resets the normal to zero, so only that end goes
        // uncorrected.
        if (!face || !face->srf || kv_te_pedge_param(te, t, &tp, nullptr) != 0 ||
            kv_eval1_0(tp, te->pedge, uv) < 0 || kv_srf_normal(uv[0], uv[1], face->srf, 0, N[i]) < 0)
            for (double& c : N[i]) c = 0;
    }
    const int cvdim = 3 + section->is_rat, count = section->cv_count;
    double D[2][3] = {{0, 0, 0}, {0, 0, 0}};
    bool any = false;
    for (int k = 0; k < 2; ++k) {
        const double tn = T[k][0] * N[k][0] + T[k][1] * N[k][1] + T[k][2] * N[k][2];
        if (std::fabs(tn) <= e->tolerance) continue;
        // The control point next to the end sets the end tangent, so the correction is measured
        // there.
        const double* cv = section->cv + (size_t)(k == 0 ? 1 : count - 2) * cvdim;
        double V[3];
        const double w = section->is_rat ? cv[3] : 1.0;
        if (w == 0.0) return 0;
        for (int c = 0; c < 3; ++c) V[c] = cv[c] / w - P[k][c];
        const double vn = V[0] * N[k][0] + V[1] * N[k][1] + V[2] * N[k][2];
        // The shift removes the part of V along the normal: with N = (0, 0, 1) and V = (2, 0, 0.5)
        // it is (0, 0, -0.5), leaving (2, 0, 0) in the tangent plane.
        for (int c = 0; c < 3; ++c) D[k][c] = -vn * N[k][c];
        any = true;
    }
    if (!any) return 0;
    const int order = section->order;
    // Only inner control points move, so the section still meets both rails; one with just two
    // points has none and stays unchanged.
    for (int i = 1; i <= count - 2; ++i) {
        const double g = section->knot[order - 2 + i - 1];
        double a, b;
        // The two end shifts fade linearly into each other along the section. For a cubic on knots
        // 0, 0, 0, 0.5, 1, 1, 1 the three inner points get the start shift, half of each, and the
        // end shift.
        if (g == s0) {
            a = 1, b = 0;
        } else if (g == s1) {
            a = 0, b = 1;
        } else {
            a = (s1 - g) / (s1 - s0);
            b = 1 - a;
        }
        double* cv = section->cv + (size_t)i * cvdim;
        const double w = section->is_rat ? cv[3] : 1.0;
        // A rational control point is stored multiplied by its weight, so the shift is scaled too:
        // -0.5 at weight 2 changes the stored value by -1.
        for (int c = 0; c < 3; ++c) cv[c] += (a * D[0][c] + b * D[1][c]) * w;
    }
    return 0;
}

int GI_SweepDriver(int r)
{
    if (r < 1 || r > 2) return -1;
    const double tol = CoarseTolSweep();
    SWEEPRUN run;
    int rc = GI_AllocShapeList(r, kMaxSweepShapes, &run.shapes);
    if (rc != 0) return rc;
    GI_SHAPELIST* shapes = run.shapes;
    shapes->label = "Shape curve";
    // With two rails the direction of each shape is settled further down, by which of its ends
    // lies nearer the first rail.
    if (r == 2) shapes->no_orient = 1;
    rc = GI_PickShapeCurves(shapes);
    if (rc != 0) return rc;

    GETOBJ go;
    InitGetObj(&go);
    go.objects = run.rails;
    go.min = go.max = r;
    go.typefilter = kGoCurve | kGoEdge;
    go.prompt = "Select rail curve";
    rc = GetObjArray(&go);
    if (rc != 0) return rc;
    if (go.count != r) return -1;

    GK_SWEEP_INPUT in{};
    GI_GetCplane(nullptr, nullptr, nullptr, in.plane_normal);
    int closedness[2] = {0, 0};
    for (int i = 0; i < r; ++i) {
        KV_SPLINE* bs = nullptr;
        if (kv_convert_to_bs(run.rails[i], &bs) < 0 || !bs) {
            kv_bs_free_list(&bs);
            return -1;
        }
        rc = GK_ConvertKV_SPLINEToNurb(bs, &run.rail[i]);
        kv_bs_free_list(&bs);
        if (rc != 0) return -1;
        closedness[i] = GK_IsNurbClosed(&run.rail[i]);
        if (closedness[i] < 0) return -1;
    }
    const int n = shapes->count;
    // For one rail, r - 1 is 0 and the same rail is tested twice. A single shape on closed rails
    // gives a closed sweep without a question.
    int closed = closedness[0] > 0 && closedness[r - 1] > 0 && !shapes->start_is_point &&
                 !shapes->end_is_point;
    if (closed && n > 1) {
        int yes = 1;
        rc = GI_AskYesNo("Do you want a closed sweep?", 1, &yes);
        if (rc != 0) return rc;
        closed = yes;
    }
    for (int i = 0; i < r; ++i)
        if (GK_NewNurbTree(&run.rail[i], &run.tree[i]) != 0) return -1;
    if (r == 2) {
        double a = 0, b = 0;
        GK_GetNurbDomain(&run.rail[0], &a, &b);
        for (int j = 0; j < n; ++j) {
            double d[2];
            for (int e = 0; e < 2; ++e) {
                double t = 0.5 * (a + b), Q[3];
                if (GK_EvNurbClosestPoint(2, run.tree[0], a, b, shapes->ends[j][e], &t) < 0 ||
                    GK_EvNurbPoint(&run.rail[0], 0, t, Q) < 0)
                    return -1;
                d[e] = Dist2Sweep(Q, shapes->ends[j][e]);
            }
            // A shape is turned when its second end is nearer the first rail; a tie leaves it
            // alone. This must precede the NURBS list, because starts are then matched to the
            // first rail and ends to the second.
            shapes->reverse[j] = d[0] > d[1];
        }
    }
    if (GI_MakeNurbList(shapes, &run.list) != 0) return -1;
    run.have_list = true;
    if (GI_ProcessNurbList(&run.list) != 0) return -1;

    GI_SWEEPEDGE edges{};
    std::vector<double> params[2];
    int used = 0;
    for (int i = 0; i < r; ++i) {
        // The extra place holds the closing or far-end parameter that OrderRailParams may add.
        params[i].assign((size_t)n + 1, 0.0);
        double a = 0, b = 0;
        GK_GetNurbDomain(&run.rail[i], &a, &b);
        rc = GI_SweepShapeParams(&run.rail[i], &run.tree[i], closedness[i], tol, i == 0 ? -1 : 1,
                                 n, run.list.apNurb, params[i].data());
        if (rc != 0) return -1;
        double a2 = 0, b2 = 0;
        GK_GetNurbDomain(&run.rail[i], &a2, &b2);
        // A changed domain start shows that the seam moved. The old end and length are what
        // GI_SweepEdgeParam needs to bring a parameter back.
        if (a2 != a) {
            edges.seam_moved[i] = 1;
            edges.seam_end[i] = b;
            edges.seam_len[i] = b - a;
        }
        if (OrderRailParams(&run.rail[i], closed != 0, n, params[i].data(), &used,
                            &edges.reversed[i]) != 0)
            return -1;
    }
    // The rails may have been reversed since the trees were built, and no closest point is needed
    // after this.
    for (GK_NURB_TREE*& t : run.tree) GK_FreeNurbTree(&t);

    double tolerance = tol, tenacity = 0.0;
    int style = 0, blending = 0;
    rc = GI_SweepOptions(n, &tolerance, &tenacity, r == 1 ? &style : nullptr, &blending);
    if (rc != 0) return rc;

    GK_NURB* const* list = run.list.apNurb;
    std::vector<double*> cvs((size_t)n + 1, nullptr);
    for (int j = 0; j < n; ++j) cvs[(size_t)j] = list[j]->cv;
    // The count includes any added end parameter, so it can be one more than the shapes picked.
    // Order, knots and control point count come from the first shape alone, which relies on the
    // processed list sharing one structure.
    in.shape_count = used;
    in.shape_is_rat = list[0]->is_rat;
    in.shape_order = list[0]->order;
    in.shape_cv_count = list[0]->cv_count;
    in.shape_knot = list[0]->knot;
    in.shape_cv = cvs.data();
    in.is_closed = closed;
    in.copy_last_shape = !closed && n == 1;
    in.tolerance = tolerance;
    in.apRail[0] = &run.rail[0];
    in.apRail[1] = r == 2 ? &run.rail[1] : nullptr;
    in.aRailParameter[0] = params[0].data();
    in.aRailParameter[1] = r == 2 ? params[1].data() : nullptr;
    in.frame_type = style;
    in.blend_option = blending;
    in.blend_exponent = tenacity;

    GK_NURBSRF srf{};
    if (r == 1) {
        rc = GK_1RailSweep(&in, &srf);
    } else {
        for (int i = 0; i < 2; ++i)
            if (kv_type(run.rails[i]) == KV_TEDGE_ID) edges.edge[i] = run.rails[i];
        // With a zero tolerance, any nonzero product of tangent and normal is corrected.
        edges.tolerance = 0.0;
        const bool call = edges.edge[0] || edges.edge[1];
        rc = GK_2RailSweep(&in, call ? &edges : nullptr, call ? GI_SweepEdgeTangency : nullptr,
                           &srf);
    }
    KV_SURFACE* out = nullptr;
    // A conversion that fails may still leave a surface behind; it is deleted, so that out is
    // non-null only on success.
    if (rc == GK_SUCCESS && GK_ConvertNurbSrfToKV_SURFACE(&srf, &out) != 0 && out) {
        KV_OB* ob = out;
        kv_delete(&ob);
        out = nullptr;
    }
    // The sweep gave the surface its own knot vectors and net.
    gk_free(srf.cv);
    gk_free(srf.knot[0]);
    gk_free(srf.knot[1]);
    if (!out) return -1;
    int count = n;
    // The rails join the shapes in the list of inputs to delete while n is below the limit less
    // the rail count, which is 126 for two rails.
    if (n < kMaxSweepShapes - r)
        for (int i = 0; i < r; ++i) shapes->objects[count++] = run.rails[i];
    // The result goes in before the inputs go, so a failed add loses
    // neither.
    KV_OB* ob = out;
    if (GI_AddObjectAndDraw(&ob) != 0) return -1;
    GI_DeleteInputObjects(count, shapes->objects);
    return 0;
}
