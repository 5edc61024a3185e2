// gi_vrbfs_cmd.cpp - vrbfs: the faces, radius law and half-tube rails of
// vrbf, the rails made to span their faces, their ends located and the
// two-rail sweep of cubic sections along them; by the VRB mode word the
// surface, the rails' 3-D images and the faces split along the rails are
// added.
#include "gi/gi_vrbfs_cmd.h"

#include "gi/gi_util.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrb_cmds.h"
#include "gi/gi_vrb_core.h"
#include "gi/gi_vrbfs.h"
#include "gi/gi_vrbfs_rail.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <cstdint>

int GI_VrbfsAskMode = 1;

namespace {

constexpr double kPiVrbfs = 3.14159265358979323846;

template <class T> void DropVrbfs(T** holder)
{
    KV_OB* ob = *holder;
    *holder = nullptr;
    if (ob) kv_delete(&ob);
}

// What one run holds; freed on every way out.
struct VRBFSRUN {
    KV_SPLINE* spine = nullptr;
    KV_SPLINE* law = nullptr;
    KV_SPLINE* rail[2] = {nullptr, nullptr};
    KV_SPLINE* image[2] = {nullptr, nullptr};
    KV_SURFACE* surface = nullptr;
    GK_NURB shape1{};
    GK_NURB shape0{};
    ~VRBFSRUN()
    {
        DropVrbfs(&spine);
        DropVrbfs(&law);
        for (int i = 0; i < 2; ++i) {
            DropVrbfs(&rail[i]);
            DropVrbfs(&image[i]);
        }
        DropVrbfs(&surface);
        GI_FreeShape(&shape1);
        GI_FreeShape(&shape0);
    }
};

// The rail's 3-D image on the face's surface; null when the conversion
// does not succeed.
KV_SPLINE* RailImageVrbfs(KV_SPLINE* rail, KV_FACE* face)
{
    double t[2];
    if (!rail || !face || !face->srf || kv_domain(rail, t) != 0) return nullptr;
    KV_SPLINE* out = nullptr;
    if (kv_crv_to_srf_uv(rail, face->srf, t[0], nullptr, nullptr, t[1], nullptr, nullptr, 0.001,
                         8, &out) != 0)
        DropVrbfs(&out);
    return out;
}

KV_OB* TopVrbfs(KV_OB* ob)
{
    while (KV_OB* up = kv_owner(ob)) ob = up;
    return ob;
}

// A face the document deletes by itself: a top-level face, or the only
// face of a top-level shell.
bool LoneFaceVrbfs(KV_FACE* face)
{
    KV_SHELL* shell = face->owner;
    if (!shell) return true;
    return !kv_owner(shell) && shell->face0 && shell->face0->next == shell->face0;
}

// The faces of one top-level object split in its copy: the face handed in
// by the copy and, when other_path is set, the one at that path.
struct SPLITVRBFS {
    KV_OB* cutter[2];
    bool other;
    int32_t other_path[7];
};

int SplitInCopyVrbfs(KV_OB* sub, void* data)
{
    auto* w = static_cast<SPLITVRBFS*>(data);
    KV_OB* faces[2] = {sub, nullptr};
    // Found before the first split, which adds faces to the ring the path
    // counts along.
    if (w->other && (kv_topo_from_path(TopVrbfs(sub), w->other_path, &faces[1]) != 0 ||
                     !faces[1] || kv_type(faces[1]) != KV_FACE_ID))
        return -1;
    const int check = kv_check_on;
    kv_check_on = 0;
    int rc = 0;
    for (int i = 0; i < 2 && rc == 0; ++i)
        if (faces[i] && kv_face_split_in_shell(static_cast<KV_FACE*>(faces[i]), kv_tol_coarse,
                                               w->cutter[i]) <= 0)
            rc = -1;
    kv_check_on = check;
    return rc;
}

// Each face split along its rail's image.  A lone face gives way to its
// pieces; faces inside a shell are split in a copy of it that replaces the
// shell (both faces in one copy when they share it), so that the document
// keeps one closed object and one step of undo takes the split back.
void TrimFacesVrbfs(KV_FACE* const* face, KV_SPLINE* const* image)
{
    bool done[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (done[i] || !image[i]) continue;
        done[i] = true;
        KV_FACE* f = face[i];
        if (LoneFaceVrbfs(f)) {
            KV_LIST* pieces = nullptr;
            if (kv_split_face_crv(f, image[i], &pieces) > 0 && pieces) {
                KV_OB* add = pieces;
                pieces = nullptr;
                KV_OB* gone = f;
                if (GI_AddObjectAndDraw(&add) == 0) GI_DeleteObject(&gone);
            }
            DropVrbfs(&pieces);
            continue;
        }
        SPLITVRBFS w{};
        w.cutter[0] = image[i];
        const int j = 1 - i;
        KV_OB* top = TopVrbfs(f);
        if (!done[j] && image[j] && !LoneFaceVrbfs(face[j]) && TopVrbfs(face[j]) == top &&
            kv_topo_path(top, face[j], w.other_path) == 0) {
            w.other = true;
            w.cutter[1] = image[j];
            done[j] = true;
        }
        GI_ReplaceSubObject(f, SplitInCopyVrbfs, &w);
    }
}

}  // namespace

int vrbfs()
{
    GI_BeginAction();
    // The mode questions cannot cancel the command: whatever they leave is
    // the mode.
    if (GI_VrbfsAskMode) {
        GI_AskVrbMode();
        GI_VrbfsAskMode = 0;
    }
    VRBFSRUN run;
    KV_FACE* face[2] = {nullptr, nullptr};
    int r = 0, s = 0;
    double angleA = 0, angleB = 0;
    if (GI_PickVrbFaces(&face[0], &face[1], &r, &s, &angleA, &angleB, &run.spine, &run.law) != 0)
        return GI_Cancel();
    const uint32_t mode = GI_VrbModeWord;
    double eps = 0, coarse = 0, degrees = 0;
    kv_get_tol_fine(&eps);
    kv_get_tol_coarse(&coarse);
    kv_get_angle_tol(&degrees);
    if (GI_VrbBlend(face[0]->srf, face[1]->srf, r, s, angleA, angleB, eps, 0.5 * coarse,
                    0.5 * degrees * kPiVrbfs / 180, run.spine, run.law, &run.rail[0], &run.rail[1],
                    nullptr) != 0 ||
        !run.rail[0] || !run.rail[1])
        return GI_Cancel();
    if ((mode & GI_VRB_EXTEND_RAILS) && (GI_ExtendRail(&run.rail[0], face[0]) != 0 ||
                                         GI_ExtendRail(&run.rail[1], face[1]) != 0))
        return GI_Cancel();
    if ((mode & GI_VRB_TRIM_RAILS) &&
        (GI_TrimRail(&run.rail[0], face[0]) != 0 || GI_TrimRail(&run.rail[1], face[1]) != 0))
        return GI_Cancel();
    GI_VRBSIDE side[2] = {};
    for (int i = 0; i < 2; ++i) {
        side[i].rail = run.rail[i];
        side[i].face = face[i];
        side[i].flag = i == 0 ? r : s;
        side[i].tol = coarse;
    }
    if (GI_AnalyseRailEnds(&side[0], &side[1]) != 0 ||
        GI_EndShapes(&side[0], &side[1], &run.shape1, &run.shape0) != 0)
        return GI_Cancel();
    if (GI_VrbSweep(&side[0], &side[1], &run.shape1, &run.shape0,
                    static_cast<int>(mode & GI_VRB_SHAPE),
                    (mode & GI_VRB_MAKE_SURFACE) ? &run.surface : nullptr) != 0)
        return GI_Cancel();
    // The images come from the faces' surfaces while both faces are still
    // in the document: splitting replaces them.
    if (mode & (GI_VRB_TRIM_FACES | GI_VRB_MAKE_RAILS))
        for (int i = 0; i < 2; ++i) run.image[i] = RailImageVrbfs(run.rail[i], face[i]);
    if (mode & GI_VRB_TRIM_FACES) TrimFacesVrbfs(face, run.image);
    if (run.surface) {
        KV_OB* add = run.surface;
        run.surface = nullptr;
        GI_AddObjectAndDraw(&add);
    }
    if (mode & GI_VRB_MAKE_RAILS)
        for (KV_SPLINE*& image : run.image) {
            if (!image) continue;
            KV_OB* add = image;
            image = nullptr;
            GI_AddObjectAndDraw(&add);
        }
    GI_EndAction();
    return 1;
}
