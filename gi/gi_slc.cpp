// gi_slc.cpp - writeslc.
//
// SLC coordinates are the construction plane's coordinates divided by the
// entered scale, which the prompt calls model space units per SLC unit; the
// layer heights, the layer thickness and the flattening lengths are
// divided alike.  Contours are chained end to start only: a contour's
// direction tells outside from hole, so none is reversed.
#include "gi/gi_slc.h"

#include "gi/gi_contour.h"
#include "gi/gi_util.h"
#include "gk/gk_slc.h"
#include "gk/gkmath.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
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

constexpr unsigned kClosedShellsSlc = 0x8000000u;
constexpr unsigned kTopLevelOnly = 0x80000000u;
constexpr int kSlcCancel = -32102;

// The settings of the program's run.
double s_interval = 0.0;
double s_deviation = 0.0;
int s_units = 1;
double s_scale = 1.0;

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

// Writes one closed contour as a boundary; the area is printed.
int WriteContour(KV_CURVE* crv, const GK_XFORM xform, double z, bool mm, GK_SLC_INFO* info)
{
    int rc = 0;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs && rc >= 0; ++i, bs = bs->next)
        rc = AddSpline(bs, xform, z, info);
    if (rc < 0) {
        info->point_count = 0;
        return rc;
    }
    // A tiny loop flattens to fewer points than a polygon needs.
    if (info->point_count < 3) {
        info->point_count = 0;
        return 0;
    }
    GI_Printf(mm ? "  Contour area = %g square millimeters." : "  Contour area = %g square inches.",
              ContourArea(info->point_count, info->points));
    GK_SLC_WriteBoundary(info->point_count, info->points, info);
    return 0;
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
        // object); whether a face is closed is checked below.
        go.typefilter = kGoShell | kGoFace;
        go.subfilter = (int)(kClosedShellsSlc | kTopLevelOnly);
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
    if (kv_get_box(ob, bmin, bmax) != 0) return GI_Cancel();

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
        GI_BoxExtentsAlongVector(bmin, bmax, Q, N, &low, &high);
        if (!(low <= 0.0 && high >= 0.0)) continue;
        last_z = z;
        GI_Printf(mm ? "Computing contour at %g (SLC z = %g millimeters)  "
                     : "Computing contour at %g (SLC z = %g inches)  ",
                  h, z);
        KV_LIST* list = nullptr;
        const int cut = kv_ob_plane_section(ob, Q, N, t, &list);
        // A level the kernel could not section whole (or chain) would be a
        // layer short of contours, and the part built from it wrong: the
        // file is given up rather than reported written.
        bool chained = true;
        std::vector<KV_OB*> curves;
        if (cut == 0) curves = GI_ChainListCurves(&list, 2.0 * t, 1, &chained);
        if (list) {
            KV_OB* l = list;
            kv_delete(&l);
        }
        if (cut != 0 || !chained) result = cut == kSlcCancel ? kSlcCancel : -1;
        if (result >= 0 && !curves.empty()) {
            if (!header) {
                header = true;
                result = GK_SLC_Begin(&info);
                if (result >= 0) result = GK_SLC_AddTableEntry(z, s * d, 0.0, &info);
            }
            if (result >= 0) result = GK_SLC_BeginLayer(z, &info);
        }
        for (KV_OB*& c : curves) {
            if (result >= 0 && kv_type(c) == KV_CURVE_ID) {
                auto* crv = static_cast<KV_CURVE*>(c);
                if (crv->form == 1 || crv->form == 2)
                    result = WriteContour(crv, xform, z, mm, &info);
                else
                    GI_Printf("Skipping open contour.  ");
            }
            kv_delete(&c);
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
