// gi_slc.cpp - writeslc.
//
// SLC coordinates are the construction plane's coordinates divided by the
// entered scale, which the prompt calls model space units per SLC unit; the
// layer heights, the layer thickness and the flattening lengths are
// divided alike.  Contours are chained end to start only, then turned by
// how deep each lies among its layer's others (outlines counter-clockwise,
// holes clockwise): the section's own sense fails where a planar face lies
// in the level.
#include "gi/gi_slc.h"

#include "core/remembered.h"
#include "gi/gi_contour.h"
#include "gi/gi_util.h"
#include "gk/gk_slc.h"
#include "gk/gkmath.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/eval/mesh/kv_mrefi.h"
#include "kv/eval/mesh/kv_tess.h"
#include "kv/topology/kv_bnd_util.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr unsigned kTopLevelOnly = 0x80000000u;
constexpr int kSlcCancel = -32102;

// The settings of the program's run.
double s_interval = 0.0;
double s_deviation = 0.0;
int s_units = 1;
double s_scale = 1.0;
const RememberedAnswers kSlcRemembered(s_interval, s_deviation, s_units, s_scale);

bool IsClosed(KV_OB* ob)
{
    if (kv_type(ob) == KV_SHELL_ID) return static_cast<KV_SHELL*>(ob)->outer != 0;
    if (kv_type(ob) == KV_FACE_ID) return kv_face_naked_edges(static_cast<KV_FACE*>(ob), 1) == 0;
    return false;
}

// Signed area of the contour's polygon, closed by its last edge: positive
// counter-clockwise.
double ContourArea(int n, const float* v)
{
    double a = 0;
    for (int i = 1; i <= n; ++i) {
        const int j = i % n;
        a += (double(v[2 * (i - 1)]) - v[2 * j]) * (double(v[2 * (i - 1) + 1]) + v[2 * j + 1]);
    }
    return 0.5 * a;
}

// One member spline into the writer: to SLC coordinates, flat at z.
int AddSpline(KV_SPLINE* bs, const GK_XFORM xform, double z, GK_SLC_INFO* info)
{
    GK_NURB nurb{};
    int rc = GK_ConvertKV_SPLINEToNurb(bs, &nurb);
    if (rc >= 0) {
        GK_XformNurb(xform, &nurb);
        const int cvdim = nurb.dim + nurb.is_rat;
        if (nurb.dim >= 3)
            for (int i = 0; i < nurb.cv_count; ++i) {
                double* cv = nurb.cv + i * cvdim;
                cv[2] = nurb.is_rat ? z * cv[3] : z;
            }
        rc = GK_SLC_AddCurve(&nurb, info);
    }
    free(nurb.cv);
    free(nurb.knot);
    return rc;
}

// One closed contour flattened into its polygon ((x, y) pairs); an empty
// polygon for a loop too small to make one.
int FlattenContour(KV_CURVE* crv, const GK_XFORM xform, double z, GK_SLC_INFO* info,
                   std::vector<float>* polygon)
{
    int rc = 0;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs && rc >= 0; ++i, bs = bs->next)
        rc = AddSpline(bs, xform, z, info);
    // A tiny loop flattens to fewer points than a polygon needs.
    if (rc >= 0 && info->point_count >= 3)
        polygon->assign(info->points, info->points + 2 * info->point_count);
    info->point_count = 0;
    return rc;
}

// Whether (x, y) lies inside the polygon (crossings of the ray towards +x).
bool InsidePolygon(const std::vector<float>& p, double x, double y)
{
    const size_t n = p.size() / 2;
    bool in = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        if ((yi > y) != (yj > y) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) in = !in;
    }
    return in;
}

// The section's direction is no guide at a level that holds a planar face
// (the face's own loops come back, turned as the face is): a contour lying
// inside an even number of the others is an outline and turns
// counter-clockwise, one inside an odd number a hole and turns clockwise.
void OrientByNesting(std::vector<std::vector<float>>* polygons)
{
    std::vector<std::vector<float>>& p = *polygons;
    for (size_t i = 0; i < p.size(); ++i) {
        int depth = 0;
        for (size_t j = 0; j < p.size(); ++j)
            if (j != i && InsidePolygon(p[j], p[i][0], p[i][1])) ++depth;
        const double area = ContourArea((int)(p[i].size() / 2), p[i].data());
        if ((area > 0) != (depth % 2 == 0)) {
            const size_t n = p[i].size() / 2;
            for (size_t a = 0, b = n - 1; a < b; ++a, --b) {
                std::swap(p[i][2 * a], p[i][2 * b]);
                std::swap(p[i][2 * a + 1], p[i][2 * b + 1]);
            }
        }
    }
}

// Whether a planar face of the object lies in the plane through Q normal to
// N: its (flat) box lies in it.
bool PlanarFaceInPlane(KV_OB* ob, const double* Q, const double* N, double t)
{
    auto flat_in_plane = [&](KV_OB* face) {
        double lo[3], hi[3], a, b;
        if (kv_get_box(face, lo, hi) != 0) return false;
        GK_GetBoxExtentsAlongVector(Q, N, lo, hi, &a, &b);
        return std::fabs(a) <= t && std::fabs(b) <= t;
    };
    if (kv_type(ob) == KV_FACE_ID) return flat_in_plane(ob);
    if (kv_type(ob) != KV_SHELL_ID) return false;
    KV_FACE* f0 = static_cast<KV_SHELL*>(ob)->face0;
    KV_FACE* f = f0;
    do {
        if (f && flat_in_plane(f)) return true;
        f = f ? f->next : nullptr;
    } while (f && f != f0);
    return false;
}

// The chained section curves of one level in *curves; the section's code.
// Where a planar face lies in the level's plane the section would be that
// face's loops, not the solid's outline: the level is cut a little above
// it (below it at the top of the object).
int SectionLevel(KV_OB* ob, const double* Q, const double* N, double t, double d,
                 std::vector<KV_OB*>* curves, bool* chained)
{
    const double shift = std::fmin(0.5 * d, 10.0 * t);
    const bool coplanar = PlanarFaceInPlane(ob, Q, N, t);
    for (int attempt = 0; attempt < (coplanar ? 2 : 1); ++attempt) {
        const double off = !coplanar ? 0.0 : attempt == 0 ? shift : -shift;
        const double P[3] = {Q[0] + off * N[0], Q[1] + off * N[1], Q[2] + off * N[2]};
        KV_LIST* list = nullptr;
        const int cut = kv_ob_plane_section(ob, P, N, t, &list);
        *chained = true;
        if (cut == 0) *curves = GI_ChainListCurves(&list, 2.0 * t, 1, chained);
        if (list) {
            KV_OB* l = list;
            kv_delete(&l);
        }
        if (cut != 0 || !*chained || !curves->empty()) return cut;
    }
    return 0;
}

// The object's extents as its triangulation (chord height t) measures them:
// a face's own box is its surface's, which keeps what a Boolean cut away.
// False when it cannot be meshed.
bool MeasuredBox(KV_OB* ob, double t, double* min, double* max)
{
    KV_MESH* mesh = nullptr;
    if (kv_tess_crude(ob, &mesh) != 0 || !mesh) {
        if (mesh) {
            KV_OB* m = mesh;
            kv_delete(&m);
        }
        return false;
    }
    kv_refine_mesh(mesh, t, 0, 0, 0, 0);
    bool any = false;
    KV_MESHVERTEX* v0 = mesh->vertices;
    KV_MESHVERTEX* v = v0;
    while (v) {
        for (int k = 0; k < 3; ++k) {
            if (!any || v->coordinates[k] < min[k]) min[k] = v->coordinates[k];
            if (!any || v->coordinates[k] > max[k]) max[k] = v->coordinates[k];
        }
        any = true;
        v = v->next;
        if (v == v0) break;
    }
    KV_OB* m = mesh;
    kv_delete(&m);
    return any;
}

}  // namespace

int writeslc()
{
    GI_BeginAction();
    double t = 0;
    kv_get_tol_coarse(&t);
    KV_OB* ob = nullptr;
    double O[3], X[3], Y[3], N[3];
    for (;;) {
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = "Select closed shell";
        // Shells, and faces standing alone (a shell's face is no top-level
        // object); whether it is closed is checked below, so an open one is
        // told and not silently passed over.
        go.typefilter = kGoShell | kGoFace;
        go.subfilter = (int)kTopLevelOnly;
        if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
        if (GI_GetCplane(O, X, Y, N) != 0) return GI_Cancel();
        if (IsClosed(go.object)) {
            ob = go.object;
            break;
        }
        GI_Printf("This shell is not closed. Please select a closed shell or closed face.");
    }
    GI_HighlightObject(ob);
    double bmin[3], bmax[3];
    if (!MeasuredBox(ob, t, bmin, bmax) && kv_get_box(ob, bmin, bmax) != 0) return GI_Cancel();
    // A level is cut when it meets the measured box grown by the tolerance,
    // so that a level on the top or the bottom face is not lost to rounding.
    double lmin[3], lmax[3];
    for (int k = 0; k < 3; ++k) lmin[k] = bmin[k] - t, lmax[k] = bmax[k] + t;

    if (s_interval < 5.0 * t) s_interval = 5.0 * t;
    double d = s_interval;
    if (GI_GetDistance("Contour interval (in model space units)", nullptr, 1, 5.0 * t, 0, 0.0, 0, 1,
                       &d) != 0)
        return GI_Cancel();
    s_interval = d;
    double lo, hi;
    GK_GetBoxExtentsAlongVector(O, N, bmin, bmax, &lo, &hi);
    const double kmin = std::floor((lo - d) / d);
    const double kmax = std::ceil((hi + d) / d);
    GI_Printf("There will be at most %g contour levels.", kmax - kmin + 1);

    double dev = s_deviation > 0 ? s_deviation : d;
    if (dev < t) dev = t;
    if (GI_GetNumber("Maximum chordal deviation (in model space units)", 1, t, 0, 0.0, 0, 0, 1,
                     &dev) != 0)
        return GI_Cancel();
    s_deviation = dev;

    static const char* const kUnitWords[2] = {"Inches", "Millimeters"};
    int choice = s_units == 2 ? 1 : 0;
    if (GI_GetOption("SLC export unit system", 2, kUnitWords, 1, &choice) != 0) return GI_Cancel();
    s_units = choice == 1 ? 2 : 1;
    const bool mm = s_units == 2;
    GI_Printf("The model's bounding box is %g X %g X %g (model space units).", bmax[0] - bmin[0],
              bmax[1] - bmin[1], bmax[2] - bmin[2]);
    double scale = s_scale;
    if (GI_GetNumber(mm ? "Scale (model space units per SLC millimeter)"
                        : "Scale (model space units per SLC inch)",
                     2, 0.0, 0, 0.0, 0, 0, 1, &scale) != 0)
        return GI_Cancel();
    s_scale = scale;
    const double s = 1.0 / scale;
    GK_XFORM xform = {};
    const double* rows[3] = {X, Y, N};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) xform[r][c] = s * rows[r][c];
        xform[r][3] = -s * (rows[r][0] * O[0] + rows[r][1] * O[1] + rows[r][2] * O[2]);
    }
    xform[3][3] = 1.0;

    char path[4096] = "";
    FILE* file = nullptr;
    if (GI_SaveFileDialog("SLC export file name", nullptr, "slc", 1, path, sizeof path, &file) != 0)
        return GI_Cancel();

    GK_SLC_INFO info{};
    info.pFile = file;
    info.units = s_units;
    std::strncpy(info.package, "Gorsk SLC IO", sizeof info.package - 1);
    info.chord_deviation = s * dev;
    info.min_chord = s * 2.0 * t;
    info.max_chord = 1e10;
    info.max_relative_deviation = 0.03125;
    info.max_depth = 8;

    int result = 0;
    bool header = false;
    double last_z = 0.0;
    for (double k = kmin; k <= kmax && result >= 0; k += 1.0) {
        const double h = d * k;
        const double Q[3] = {O[0] + h * N[0], O[1] + h * N[1], O[2] + h * N[2]};
        const double z = s * h;
        double low, high;
        GI_BoxExtentsAlongVector(lmin, lmax, Q, N, &low, &high);
        if (!(low <= 0.0 && high >= 0.0)) continue;
        last_z = z;
        GI_Printf(mm ? "Computing contour at %g (SLC z = %g millimeters)  "
                     : "Computing contour at %g (SLC z = %g inches)  ",
                  h, z);
        // A level the kernel could not section whole (or chain) would be a
        // layer short of contours, and the part built from it wrong: the
        // file is given up rather than reported written.
        bool chained = true;
        std::vector<KV_OB*> curves;
        const int cut = SectionLevel(ob, Q, N, t, d, &curves, &chained);
        if (cut != 0 || !chained) result = cut == kSlcCancel ? kSlcCancel : -1;
        if (result >= 0 && !curves.empty()) {
            if (!header) {
                header = true;
                result = GK_SLC_Begin(&info);
                if (result >= 0) result = GK_SLC_AddTableEntry(z, s * d, 0.0, &info);
            }
            if (result >= 0) result = GK_SLC_BeginLayer(z, &info);
        }
        std::vector<std::vector<float>> polygons;
        for (KV_OB*& c : curves) {
            if (result >= 0 && kv_type(c) == KV_CURVE_ID) {
                auto* crv = static_cast<KV_CURVE*>(c);
                std::vector<float> polygon;
                if (crv->form == 1 || crv->form == 2)
                    result = FlattenContour(crv, xform, z, &info, &polygon);
                else
                    GI_Printf("Skipping open contour.  ");
                if (!polygon.empty()) polygons.push_back(std::move(polygon));
            }
            kv_delete(&c);
        }
        if (result >= 0) {
            OrientByNesting(&polygons);
            for (const std::vector<float>& p : polygons) {
                const int n = (int)(p.size() / 2);
                GI_Printf(mm ? "  Contour area = %g square millimeters."
                             : "  Contour area = %g square inches.",
                          ContourArea(n, p.data()));
                GK_SLC_WriteBoundary(n, p.data(), &info);
            }
        }
    }
    int written = 0;
    if (header) written = GK_SLC_End(last_z, &info);
    free(info.points);
    // The close writes out what is still buffered: a failure there is a
    // broken file too.
    if (std::fflush(file) != 0 || std::ferror(file)) written = written < 0 ? written : -1;
    GI_CloseFile(&file);
    // An interrupt keeps the levels written before it (the file is ended
    // after them); any other failure leaves a file that cannot be trusted.
    if (written < 0 || (result < 0 && result != kSlcCancel)) {
        // Only a file of our own: the dialog may have named a device.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) std::remove(path);
        return GI_Cancel();
    }
    if (result < 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
