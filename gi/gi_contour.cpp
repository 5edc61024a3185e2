// gi_contour.cpp - contour, sect, refl, horizon, cob and proj.
//
// The section, silhouette and reflection curves come from the kernel's
// zero-curve tracer, which walks lists, shells, parts and assemblies member
// by member; the commands only choose the planes, views and lights, chain
// what comes back and hand it to the document.  Kernel failures other than
// an interrupt are not reported: an object without curves adds none.
#include "gi/gi_contour.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "gk/gkmath.h"
#include "kv/construct/curve/kv_crvs_chain.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdlib>

namespace {

// Both the size of the handlers' picked arrays and the upper limit given to the object prompt, so
// the prompt cannot return more objects than the arrays hold.
constexpr int kMostPicked = 64;
// The one kernel code that CurvesOfAll takes as an interrupt by the user; other codes let the loop
// go on to the next object.
constexpr int kCancelled = -32102;
// First capacity of a GI_CURVE_ARRAY. Append doubles it from there: 50, 100, 200.
constexpr int kFirstCollect = 50;
// Step by which GI_ProjectCurveToFace enlarges the caller's array. That growth is linear, unlike
// the doubling in Append.
constexpr int kProjectGrowth = 100;

// contour's spacing, kept for the rest of the run.
double ContourInterval = 1.0;
const RememberedAnswers kContourRemembered(ContourInterval);

// The model's coarse tolerance, from which the commands scale their other limits: chains close
// gaps of 2t, and contour levels are at least 10t apart.
double CoarseTol()
{
    double t = 0;
    kv_get_tol_coarse(&t);
    return t;
}

// 1 to 64 faces and shells with the default prompt: 0, or -1 cancelled.
int PickFacesAndShells(KV_OB** picked, int* count)
{
    // The caller's array must have room for kMostPicked pointers, since that is the maximum given
    // to the prompt.
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace | kGoShell;
    go.min = 1;
    go.max = kMostPicked;
    go.objects = picked;
    if (GetObjArray(&go) != 0 || go.count < 1) return -1;
    *count = go.count;
    return 0;
}

// The union of the objects' boxes: false when none has one.
bool UnionBox(int count, KV_OB** obs, double* lo, double* hi)
{
    // The first box found seeds lo and hi and later ones widen them. When no object has a box,
    // both are left unset, so callers must test the result before using them.
    bool any = false;
    for (int i = 0; i < count; ++i) {
        double a[3], b[3];
        if (kv_get_box(obs[i], a, b) != 0) continue;
        for (int k = 0; k < 3; ++k) {
            lo[k] = any ? std::fmin(lo[k], a[k]) : a[k];
            hi[k] = any ? std::fmax(hi[k], b[k]) : b[k];
        }
        any = true;
    }
    return any;
}

// Whether the plane through Q with normal n cuts the box.
bool PlaneCutsBox(const double* lo, const double* hi, const double* Q, const double* n)
{
    // The extents are measured from Q along n, so the plane itself sits at zero. Touching counts
    // as cutting: a box from z = 0 to 10 with Q at z = 10 and n = +z gives low = -10 and high = 0,
    // which passes.
    double low, high;
    GI_BoxExtentsAlongVector(lo, hi, Q, n, &low, &high);
    return low <= 0.0 && high >= 0.0;
}

// Deletes what an array of owned objects still holds.
void DeleteLeft(std::vector<KV_OB*>& obs)
{
    // The loop variable is a reference so that kv_delete gets the address of the array's own slot,
    // not of a copy. Null slots, whose objects now belong elsewhere, are passed over.
    for (KV_OB*& ob : obs)
        if (ob) kv_delete(&ob);
}

void DeleteList(KV_LIST** list)
{
    // A null list is accepted, so callers need not check whether the kernel made one. The caller's
    // pointer is cleared after the deletion.
    if (!*list) return;
    KV_OB* ob = *list;
    kv_delete(&ob);
    *list = nullptr;
}

// Moves the members out of the list and deletes it.
std::vector<KV_OB*> TakeMembers(KV_LIST** list)
{
    std::vector<KV_OB*> members;
    if (!list || !*list) return members;
    KV_LIST* l = *list;
    KV_LIST_LINK* k = l->link0;
    // The walk stops at the recorded length or at a null link, whichever comes first. Each link is
    // emptied and marked as not owning before the list is deleted; otherwise the deletion would
    // take the members now held in the vector with it.
    for (int i = 0; k && i < l->length; ++i, k = k->next) {
        if (k->ob) members.push_back(k->ob);
        k->ob = nullptr;
        k->owned = 0;
    }
    DeleteList(list);
    return members;
}

// Runs the kernel routine on every picked object into one list: false
// when the user interrupted it (the list is then deleted).
template <class Fn> bool CurvesOfAll(int count, KV_OB** picked, KV_LIST** list, Fn fn)
{
    // The same list pointer is passed for each object, so results gather in one list across the
    // picks. If the second of three objects fails with an ordinary error, the third is still
    // processed.
    for (int i = 0; i < count; ++i)
        if (fn(picked[i], list) == kCancelled) {
            DeleteList(list);
            return false;
        }
    return true;
}

// The objects cut by the plane through Q with normal n, the curves chained
// and added: false when the user interrupted the section.
bool SectionAndAdd(int count, KV_OB** picked, const double* Q, const double* n, double t)
{
    KV_LIST* list = nullptr;
    if (!CurvesOfAll(count, picked, &list, [&](KV_OB* ob, KV_LIST** l) {
            return kv_ob_plane_section(ob, Q, n, t, l);
        }))
        return false;
    // Chaining happens once, after all objects are cut, so section pieces from neighbouring faces
    // picked separately can still join.
    GI_AddChainedList(&list, 2.0 * t);
    return true;
}

// The active view's frame with V the view direction (away from the eye).
bool ViewFrame(double* O, double* X, double* Y, double* V)
{
    double toward[3];
    if (GI_GetView(O, X, Y, toward) != 0) return false;
    // GI_GetView gives the direction towards the eye, so it is negated to point into the scene.
    for (int k = 0; k < 3; ++k) V[k] = -toward[k];
    return true;
}

// Appends to the growable array, doubling it; false when it cannot grow.
bool Append(GI_CURVE_ARRAY* a, KV_OB* ob)
{
    if (a->count >= a->capacity) {
        const int cap = a->capacity > 0 ? 2 * a->capacity : kFirstCollect;
        // The result of realloc is kept apart until it is known to be good. On failure the old
        // array and its count remain valid, and the caller still owns ob.
        auto* grown = static_cast<KV_OB**>(realloc(a->curves, sizeof(KV_OB*) * cap));
        if (!grown) return false;
        a->curves = grown;
        a->capacity = cap;
    }
    a->curves[a->count++] = ob;
    return true;
}

// Walks down through the components to the trimmed edges and appends a copy of each naked edge's
// curve. Answers 0, or -1 as soon as a copy or the growth of the array fails; the curves gathered
// until then stay in the array.
int CollectNaked(GI_CURVE_ARRAY* array, KV_OB* ob)
{
    if (!ob) return 0;
    switch (kv_type(ob)) {
    case KV_TEDGE_ID: {
        auto* te = static_cast<KV_TEDGE*>(ob);
        // A trimmed edge with a twin is shared with a neighbouring trim and so is not naked. One
        // without a curve of its own has nothing to copy.
        if (!te->edge || te->twin) return 0;
        // A copy is taken because the original curve still belongs to the picked object, while the
        // chaining later joins and deletes what it is given.
        KV_OB* copy = kv_copy(te->edge);
        if (!copy) return -1;
        if (!Append(array, copy)) {
            kv_delete(&copy);
            return -1;
        }
        return 0;
    }
    case KV_BOUNDARY_ID:
    case KV_FACE_ID:
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID: {
        const int n = kv_num_components(ob);
        for (int i = 0; i < n; ++i)
            if (CollectNaked(array, kv_get_component(ob, i)) < 0) return -1;
        return 0;
    }
    default:
        return 0;
    }
}

// Chains the curves among members (the others follow unchained): the
// survivors in order.
std::vector<KV_OB*> ChainMembers(const std::vector<KV_OB*>& members, double gap, int end_to_start,
                                 bool* chained = nullptr)
{
    // Sorted before the chaining, which deletes the curves it joins.
    std::vector<KV_CURVE*> chain;
    std::vector<KV_OB*> rest, out;
    for (KV_OB* ob : members) {
        if (!ob) continue;
        if (kv_type(ob) == KV_CURVE_ID)
            chain.push_back(static_cast<KV_CURVE*>(ob));
        else
            rest.push_back(ob);
    }
    if (!chain.empty()) {
        // The answer is the number of curves left at the front of the array, or negative on
        // failure. If five curves join into two, n is 2 and just chain[0] and chain[1] are read;
        // the others must not be touched again.
        const int n = kv_crvs_chain((int)chain.size(), chain.data(), gap, end_to_start);
        if (chained) *chained = n >= 0;
        // After a failure the whole array is kept, unchained, so the curves are still handed on to
        // the caller.
        const int keep = n < 0 ? (int)chain.size() : n;
        for (int i = 0; i < keep; ++i)
            if (chain[i]) out.push_back(chain[i]);
    }
    // Members of other types go behind the curves, so the result does not keep the input order
    // when the two kinds were mixed.
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Chains in any orientation and adds the survivors: the number added
// (what the document refused is deleted).
int ChainAndAdd(const std::vector<KV_OB*>& members, double gap)
{
    std::vector<KV_OB*> out = ChainMembers(members, gap, 0);
    if (out.empty()) return 0;
    // The document clears the slots of the objects it takes. What is still non-null afterwards was
    // refused and is deleted below; with five survivors and two refused the answer is 3.
    GI_AddObjects((int)out.size(), out.data());
    int left = 0;
    for (KV_OB* ob : out) left += ob != nullptr;
    DeleteLeft(out);
    return (int)out.size() - left;
}

}  // namespace

void GI_BoxExtentsAlongVector(const double* min, const double* max, const double* P,
                              const double* V, double* low, double* high)
{
    // The argument order differs: the box comes first in this function, while the math routine
    // wants the point and direction first.
    GK_GetBoxExtentsAlongVector(P, V, min, max, low, high);
}

std::vector<KV_OB*> GI_ChainListCurves(KV_LIST** list, double gap, int end_to_start, bool* chained)
{
    // Set beforehand because ChainMembers writes the flag only when there is at least one curve to
    // chain. An empty list thus counts as chained.
    if (chained) *chained = true;
    return ChainMembers(TakeMembers(list), gap, end_to_start, chained);
}

int GI_AddChainedList(KV_LIST** list, double gap)
{
    // TakeMembers empties and deletes the list and clears the caller's pointer, so after this call
    // the caller has nothing to free, whatever the document accepted.
    return ChainAndAdd(TakeMembers(list), gap);
}

int GI_CollectNakedEdgeCurves(GI_CURVE_ARRAY* array, KV_OB* ob)
{
    if (!array) return -1;
    return CollectNaked(array, ob);
}

void GI_FreeCurveArray(GI_CURVE_ARRAY* array)
{
    if (!array) return;
    // Slots set to null belong to someone else and are skipped. The struct is then reset, so
    // freeing it a second time does nothing.
    for (int i = 0; i < array->count; ++i)
        if (array->curves[i]) kv_delete(&array->curves[i]);
    free(array->curves);
    *array = GI_CURVE_ARRAY{};
}

// Flattens the curve onto a plane before the face, extrudes it along N through the face's whole
// box and intersects that sheet with the face. The intersection's edge curves are moved into the
// caller's array. Answers the number added, or -1.
int GI_ProjectCurveToFace(KV_FACE* face, const double* N, KV_SPLINE** spline, int* count,
                          int* capacity, KV_OB*** array)
{
    if (!spline || !*spline) return -1;
    // The spline is taken over at once and the caller's pointer cleared, so it is used up on
    // failure as well as on success.
    KV_OB* bs_ob = *spline;
    *spline = nullptr;
    double min[3], max[3];
    if (!face || !N || !count || !capacity || !array || kv_get_box(face, min, max) != 0) {
        kv_delete(&bs_ob);
        return -1;
    }
    auto* bs = static_cast<KV_SPLINE*>(bs_ob);
    const double t = CoarseTol();
    double C[3];
    for (int k = 0; k < 3; ++k) C[k] = 0.5 * (min[k] + max[k]);
    double lo, hi;
    // Measured from the box centre, so lo and hi are offsets from C along N.
    GI_BoxExtentsAlongVector(min, max, C, N, &lo, &hi);
    const double diag = std::sqrt((max[0] - min[0]) * (max[0] - min[0]) +
                                  (max[1] - min[1]) * (max[1] - min[1]) +
                                  (max[2] - min[2]) * (max[2] - min[2]));
    // The margin pushes the sheet's ends clear of the face, so that its borders do not fall on it.
    // For a 10 x 10 x 10 box with N along z, diag is about 17.32 and hi - lo is 10, so m is about
    // 2.73 + 50t and the sheet runs from about -7.73 - 50t to 7.73 + 50t.
    const double m = 0.1 * (diag + (hi - lo)) + 50.0 * t;
    lo -= m;
    hi += m;
    const double P[3] = {C[0] + lo * N[0], C[1] + lo * N[1], C[2] + lo * N[2]};
    // The curve must lie in the starting plane before it is extruded: the one length hi - lo then
    // carries all of it past the face, however far it was picked from there.
    kv_project_to_plane(bs, P, N);
    kv_bs_improve(bs, 1, 1, 1, 0.25 * t);
    KV_SURFACE* srf = kv_srf_extrude(bs, N, hi - lo, 0.0, hi - lo);
    kv_delete(&bs_ob);
    KV_FACE* ext = srf ? kv_face_from_srf(srf) : nullptr;
    if (!ext) {
        // If the face could not be built, the surface is still ours and is deleted here. Once ext
        // exists, deleting ext is enough.
        if (srf) {
            KV_OB* s = srf;
            kv_delete(&s);
        }
        return -1;
    }
    KV_XFF_HEADER* h = kv_bld_xff_header(ext, face, nullptr, nullptr, t);
    int status = 0;
    if (h) kv_xff(h, &status);
    int added = 0;
    // A request the heap or the stop poll cut short answers no curves.
    bool failed = !h || status != 0;
    if (!failed)
        kv_ring_each(h->nteAdp, [&](KV_TEDL* r) {
            KV_TEDGE* te = r->te;
            if (!te) return 0;
            // An edge shared by twins keeps its curve on one of them, so the twin is tried when
            // this side has none. The address of the pointer is kept in order to detach the curve
            // below.
            KV_OB** slot = te->edge ? &te->edge : te->twin ? &te->twin->edge : nullptr;
            // Also catches the second visit to a shared edge: its curve was already taken through
            // the first twin, both pointers are null, and no duplicate is added.
            if (!slot || !*slot) return 0;
            if (*count >= *capacity) {
                const int cap = *capacity + kProjectGrowth;
                auto* grown = static_cast<KV_OB**>(realloc(*array, sizeof(KV_OB*) * cap));
                // The curves stored so far remain in the caller's array and are counted in *count,
                // even though the function then answers -1.
                if (!grown) {
                    failed = true;
                    return 1;
                }
                *array = grown;
                *capacity = cap;
            }
            (*array)[(*count)++] = *slot;
            *slot = nullptr;
            ++added;
            return 0;
        });
    // The header refers to ext, so it is freed first. The curves moved to the array were detached
    // above and outlive both.
    kv_free_xff_header(&h);
    KV_OB* e = ext;
    kv_delete(&e);
    return failed ? -1 : added;
}

int contour()
{
    GI_BeginAction();
    const double t = CoarseTol();
    KV_OB* picked[kMostPicked] = {};
    int count = 0;
    if (PickFacesAndShells(picked, &count) != 0) return GI_Cancel();
    double base[3];
    if (GI_GetPoint("Contour plane base point", nullptr, 0, base, nullptr, nullptr) != 0)
        return GI_Cancel();
    double n[3];
    // The construction plane's normal is placed in n before the direction prompt, which receives
    // the same array.
    GI_GetCplane(nullptr, nullptr, nullptr, n);
    GI_Printf("Contour plane normal");
    // A unit direction: the levels lie `interval` apart as printed.
    if (GI_GetDirection(base, 1, n) != 0) return GI_Cancel();
    // The remembered spacing may be below the least value the prompt accepts for the present
    // tolerance. With t = 0.01, a stored 0.05 becomes 0.1.
    if (ContourInterval < 10.0 * t) ContourInterval = 10.0 * t;
    // The prompt works on a copy, so cancelling it leaves the remembered spacing as it was before
    // the question.
    double interval = ContourInterval;
    if (GI_GetDistance("Contour interval", base, 1, 10.0 * t, 0, 0.0, 0, 1, &interval) != 0)
        return GI_Cancel();
    ContourInterval = interval;
    double bmin[3], bmax[3];
    if (!UnionBox(count, picked, bmin, bmax)) return GI_Cancel();
    double lo, hi;
    GK_GetBoxExtentsAlongVector(base, n, bmin, bmax, &lo, &hi);
    // Keeps the divisions below from overflowing when the spacing is tiny. The test multiplies
    // instead of dividing, which cannot overflow for an interval below 1, and its negated form
    // also rejects values that are not numbers.
    if (interval < 1.0 && !(std::fabs(lo) < interval * 1e300 && std::fabs(hi) < interval * 1e300)) {
        GI_Printf("The contour interval is too small for this object.");
        return GI_Cancel();
    }
    // The range is widened by a level at each end so that rounding cannot lose one. With lo = -3,
    // hi = 12 and interval 5, k runs from -2 to 4; the box test in the loop then drops -10, -5, 15
    // and 20 and leaves 0, 5 and 10.
    const double kmin = std::floor((lo - interval) / interval);
    const double kmax = std::ceil((hi + interval) / interval);
    if (kmax - kmin >= 100) {
        GI_Printf("Roughly %g plane-object intersections will be needed to compute contours.",
                  kmax - kmin);
        int yes = 1;
        if (GI_AskYesNo("Do you want to continue", 1, &yes) != 0 || yes != 1) return GI_Cancel();
    }
    for (double k = kmin; k <= kmax; k += 1.0) {
        // Each height is computed from k and not by adding the interval repeatedly, so rounding
        // errors do not build up over many levels. The base point itself is level 0.
        const double h = interval * k;
        const double Q[3] = {base[0] + h * n[0], base[1] + h * n[1], base[2] + h * n[2]};
        if (!PlaneCutsBox(bmin, bmax, Q, n)) continue;
        GI_Printf("Computing contour at %g   ", h);
        // The curves of one level are chained and added before the next level is computed, so
        // pieces of different levels are not joined with each other.
        if (!SectionAndAdd(count, picked, Q, n, t)) return GI_Cancel();
    }
    GI_EndAction();
    return 1;
}

int sect()
{
    GI_BeginAction();
    const double t = CoarseTol();
    KV_OB* picked[kMostPicked] = {};
    int count = 0;
    if (PickFacesAndShells(picked, &count) != 0) return GI_Cancel();
    double bmin[3], bmax[3];
    // Without a box the test for a missed cut is skipped and the section is tried anyway.
    const bool has_box = UnionBox(count, picked, bmin, bmax);
    double Q[3], N[3];
    for (;;) {
        double start[3], end[3];
        if (GI_GetPoint("Start of section cut", nullptr, 0, start, nullptr, nullptr) != 0)
            return GI_Cancel();
        if (GI_GetPoint("End of section cut", start, 0, end, nullptr, nullptr) != 0)
            return GI_Cancel();
        double O[3], X[3], Y[3], V[3];
        // Read again on each attempt, so a cut drawn after an earlier one was turned down uses the
        // view as it is then.
        if (!ViewFrame(O, X, Y, V)) return GI_Cancel();
        double s[3], e[3];
        for (int k = 0; k < 3; ++k) s[k] = start[k] - O[k], e[k] = end[k] - O[k];
        // The picked points are reduced to coordinates along the view's X and Y axes, which drops
        // their depth.
        const double sx = s[0] * X[0] + s[1] * X[1] + s[2] * X[2];
        const double sy = s[0] * Y[0] + s[1] * Y[1] + s[2] * Y[2];
        const double dx = e[0] * X[0] + e[1] * X[1] + e[2] * X[2] - sx;
        const double dy = e[0] * Y[0] + e[1] * Y[1] + e[2] * Y[2] - sy;
        // The length is measured as seen in the view. Two points far apart in space but one behind
        // the other fail here, as they give no direction for the plane and N would vanish.
        if (dx * dx + dy * dy < t * t) {
            GI_Printf("The end must be farther away from the start.");
            continue;
        }
        // The plane holds the drawn line as seen and the view direction.
        for (int k = 0; k < 3; ++k) {
            // N is the drawn line turned by a quarter turn in the view plane. With dx = 3 and dy =
            // 4 it is -4X + 3Y, of length 5, and becomes -0.8X + 0.6Y after the division.
            N[k] = -dy * X[k] + dx * Y[k];
            Q[k] = O[k] + sx * X[k] + sy * Y[k];
        }
        const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        for (double& c : N) c /= len;
        if (has_box && !PlaneCutsBox(bmin, bmax, Q, N)) {
            GI_Printf("This section cut misses the object.");
            continue;
        }
        break;
    }
    if (!SectionAndAdd(count, picked, Q, N, t)) return GI_Cancel();
    GI_EndAction();
    return 1;
}

int refl()
{
    GI_BeginAction();
    GI_Printf("WARNING! Reflection lines are NOT reliable. Save before continuing!");
    int yes = 0;
    if (GI_AskYesNo("Do you want to continue?", 1, &yes) != 0 || yes != 1) return GI_Cancel();
    const double t = CoarseTol();
    KV_OB* picked[kMostPicked] = {};
    int count = 0;
    if (PickFacesAndShells(picked, &count) != 0) return GI_Cancel();
    double O[3], X[3], Y[3], V[3];
    if (!ViewFrame(O, X, Y, V)) return GI_Cancel();
    // Each of the two light directions is run at these four angles, which makes eight passes over
    // the picked objects.
    static const double kAngles[4] = {-15.0, -7.5, 7.5, 15.0};
    const struct {
        const char* text;
        const double* light;
    } passes[2] = {{"Computing vertical light reflection at %g degrees.   ", X},
                   {"Computing horizontal light reflection at %g degrees.   ", Y}};
    for (const auto& pass : passes)
        for (const double a : kAngles) {
            GI_Printf(pass.text, a);
            // A new list for each pass keeps the curves of one light and angle together as one
            // object in the document.
            KV_LIST* list = nullptr;
            if (!CurvesOfAll(count, picked, &list, [&](KV_OB* ob, KV_LIST** l) {
                    return kv_ob_reflection_lines(ob, V, pass.light, a, t, l);
                }))
                return GI_Cancel();
            if (list && list->length > 0) {
                KV_OB* holder = list;
                // The list now goes to the document through holder. Clearing the pointer keeps the
                // DeleteList below from deleting it, so that call acts on lists that came back
                // empty.
                list = nullptr;
                GI_AddObjectAndDraw(&holder);
            }
            DeleteList(&list);
        }
    GI_EndAction();
    return 1;
}

int horizon()
{
    GI_BeginAction();
    const double t = CoarseTol();
    KV_OB* picked[kMostPicked] = {};
    int count = 0;
    if (PickFacesAndShells(picked, &count) != 0) return GI_Cancel();
    double O[3], X[3], Y[3], V[3];
    if (!ViewFrame(O, X, Y, V)) return GI_Cancel();
    // One list serves all the picked objects, so outline pieces that meet across separately picked
    // faces can be chained together.
    KV_LIST* list = nullptr;
    if (!CurvesOfAll(count, picked, &list,
                     [&](KV_OB* ob, KV_LIST** l) { return kv_ob_horizon(ob, V, 0, t, l); }))
        return GI_Cancel();
    GI_AddChainedList(&list, 2.0 * t);
    GI_EndAction();
    return 1;
}

int cob()
{
    GI_BeginAction();
    const double t = CoarseTol();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace | kGoShell;
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    GI_CURVE_ARRAY found{};
    GI_CollectNakedEdgeCurves(&found, go.object);
    // The vector takes over the curve pointers, so just the array's memory is freed next.
    // GI_FreeCurveArray would delete the curves as well and leave the vector with dead pointers.
    std::vector<KV_OB*> curves(found.curves, found.curves + found.count);
    free(found.curves);
    ChainAndAdd(curves, 2.0 * t);
    GI_EndAction();
    return 1;
}

int proj()
{
    GI_BeginAction();
    const double t = CoarseTol();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace;
    go.prompt = "Choose face to project onto";
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_FACE_ID) return GI_Cancel();
    auto* face = static_cast<KV_FACE*>(go.object);
    double N[3];
    // The construction plane's normal is the direction of projection, so the user chooses it by
    // setting that plane before the command.
    if (GI_GetCplane(nullptr, nullptr, nullptr, N) != 0) return GI_Cancel();
    GI_HighlightObject(face);
    KV_OB* picked[kMostPicked] = {};
    GETOBJ gc;
    InitGetObj(&gc);
    gc.typefilter = kGoCurve;
    gc.prompt = "Choose curve to project";
    gc.min = 1;
    gc.max = kMostPicked;
    gc.objects = picked;
    if (GetObjArray(&gc) != 0 || gc.count < 1) return GI_Cancel();
    int n = 0, capacity = 0;
    KV_OB** curves = nullptr;
    for (int i = 0; i < gc.count; ++i) {
        KV_SPLINE* bs = nullptr;
        // A curve that cannot be converted is skipped and the rest are still projected.
        if (kv_convert_to_bs(picked[i], &bs) < 0 || !bs) {
            if (bs) {
                KV_OB* b = bs;
                kv_delete(&b);
            }
            continue;
        }
        // The answer is not needed here: n counts what was stored, and a curve that misses the
        // face adds nothing. The call also uses up bs.
        GI_ProjectCurveToFace(face, N, &bs, &n, &capacity, &curves);
    }
    std::vector<KV_OB*> out(curves, curves + n);
    free(curves);
    // The pieces from all the picked curves are chained in one go, so projections of curves that
    // met end to end can join into one.
    ChainAndAdd(out, 2.0 * t);
    GI_EndAction();
    return 1;
}
