// gi_mass.cpp - volume, polyvolume, area and length.
#include "gi/gi_mass.h"

#include "gi/gi_util.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_shell.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

namespace {

// Measures picked objects and prints the result with its error bound. Each handler opens an
// action, picks through GetObj or GetObjArray, measures and prints, and leaves through
// GI_EndAction or GI_Cancel. The volume commands need a part around a shell, so they build
// temporary shells and parts. Their main rule is ownership: whatever belongs to the document must
// be unhooked from a temporary owner before that owner is deleted. A measuring code of 2 stands
// for no result and is also the starting value where nothing could be measured.
constexpr int kMostPolyObjects = 128;
constexpr double kAreaBound = 1e10;

const char kNoVolume[] = "Unable to compute volume of this object.";

// The pointer comes in by value, so the caller's own copy is not cleared and must not be used
// afterwards. Null is accepted and does nothing.
void DropMass(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// A face picked alone, put back out of the temporary shell made for it.
void ReleaseFaceShell(KV_FACE* face, KV_SHELL* shell)
{
    // A null face means the shell itself was picked. It belongs to the document then, and deleting
    // it here would destroy the user's object.
    if (!face || !shell) return;
    // Both links are cut before the delete, so that the shell does not take the picked face with
    // it and the face keeps no pointer to a dead owner.
    shell->face0 = nullptr;
    face->owner = nullptr;
    DropMass(shell);
}

// The shell measured inside a temporary one-shell part, which is taken
// apart again: the shell itself is left as it was.
int MeasureShell(KV_SHELL* shell, double accuracy, double* centroid, double* V, double* cerr,
                 double* verr)
{
    KV_PART* part = kv_part_from_shell(shell);
    if (!part) return 2;
    const int rc = kv_volume_centroid(part, accuracy, centroid, V, cerr, verr);
    // The part must let go of the shell before it is deleted, or the measured shell would go too.
    part->oshell = nullptr;
    shell->owner = nullptr;
    DropMass(part);
    return rc;
}

// The result lines and, when asked, the point at the centroid.
void ReportVolume(int rc, double V, double verr, const double* c, double cerr, bool point)
{
    // A volume of exactly 0 is reported as a failure as well; it is the value callers start with.
    if (rc == 2 || V == 0.0) {
        GI_Printf("%s", kNoVolume);
        return;
    }
    GI_Printf("Volume:   %g (+/- %g) ", V, verr);
    GI_Printf("Centroid: %g %g %g  (+/- %g) ", c[0], c[1], c[2], cerr);
    if (!point) return;
    KV_POINT* p = kv_bld_point(3, nullptr);
    if (!p) return;
    for (int k = 0; k < 3; ++k) p->array[k] = c[k];
    GI_Printf("Creating a point at centroid.");
    KV_OB* ob = p;
    GI_AddObjectAndDraw(&ob);
}

// Appends the ring of faces from add to the ring *ring, the faces without
// owner until the new shell takes them.
void SpliceFaces(KV_FACE** ring, KV_FACE* add)
{
    if (!add) return;
    // A lone face may not be linked at all; pointing it at itself makes it a ring of one, so the
    // steps below need no special case.
    if (!add->next || !add->prev) add->next = add->prev = add;
    KV_FACE* f = add;
    do {
        f->owner = nullptr;
        f = f->next;
    } while (f && f != add);
    if (!*ring) {
        *ring = add;
        return;
    }
    // In a ring the head's prev is its last face. Both last faces are read before any link
    // changes, because the relinking overwrites those pointers.
    KV_FACE* last = (*ring)->prev;
    KV_FACE* add_last = add->prev;
    last->next = add;
    add->prev = last;
    add_last->next = *ring;
    (*ring)->prev = add_last;
}

}  // namespace

int volume()
{
    GI_BeginAction();
    // Options last for this run only.
    bool make_point = true;
    double accuracy = kv_tol_coarse;
    for (;;) {
        GETOBJ go;
        // A fresh request on each pass, since the option words depend on the settings changed in
        // the pass before.
        InitGetObj(&go);
        // Open shells too: a pick the closed-shell filter dropped would
        // leave the prompt waiting with no word; they get the message below.
        go.typefilter = kGoShell;
        go.options = make_point ? "Nocentroid Tolerance" : "Centroid Tolerance";
        const int rc = GetObj(&go);
        // Code 3 means an option was chosen instead of an object, and go.option is its place in
        // the words above: 0 switches the centroid point, 1 asks for the tolerance.
        if (rc == 3) {
            if (go.option == 0) {
                make_point = !make_point;
                GI_Printf(make_point ? "A point will be created at the solid's centroid"
                                     : "A point will not be be created at the solid's centroid");
            } else {
                double v = accuracy;
                if (GI_GetNumber("Desired centroid accuracy", 1, 1e-10, 0, 0.0, 0, 0, 1, &v) != 0)
                    return GI_Cancel();
                accuracy = v;
            }
            continue;
        }
        if (rc != 0) return GI_Cancel();
        KV_FACE* face = nullptr;
        KV_SHELL* shell = nullptr;
        if (kv_type(go.object) == KV_FACE_ID) {
            face = (KV_FACE*)go.object;
            // A face has to sit in a shell to be measured. With face set, the shell is known to be
            // temporary; with face null, it is the document's own.
            shell = kv_shell_from_faces(face);
        } else if (kv_type(go.object) == KV_SHELL_ID) {
            shell = (KV_SHELL*)go.object;
        }
        if (shell && shell->outer == 0) {
            GI_Printf("Object is not closed, so it does not contain a \"volume\".");
            int yes = 0;
            if (GI_AskYesNo("Do you want to continue anyway?", 1, &yes) != 0 || yes != 1) {
                // Declining returns to the pick, so the temporary shell has to go before shell and
                // face are lost with this pass.
                ReleaseFaceShell(face, shell);
                continue;
            }
        }
        GI_HighlightObject(go.object);
        double c[3] = {0, 0, 0}, V = 0, cerr = 0, verr = 0;
        // Without a shell the code is 2, which ReportVolume turns into the failure message.
        const int got = shell ? MeasureShell(shell, accuracy, c, &V, &cerr, &verr) : 2;
        ReleaseFaceShell(face, shell);
        ReportVolume(got, V, verr, c, cerr, make_point);
        GI_EndAction();
        return 1;
    }
}

int polyvolume()
{
    GI_BeginAction();
    KV_OB* picked[kMostPolyObjects] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoFace | kGoShell;
    go.min = 1;
    // The limit equals the size of picked, so the selection cannot run past the array.
    go.max = kMostPolyObjects;
    go.objects = picked;
    if (GetObjArray(&go) != 0 || go.count < 1) return GI_Cancel();
    // Copies of everything picked, their faces in one closed shell.
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 1, nullptr);
    bool ok = shell != nullptr;
    KV_FACE* ring = nullptr;
    for (int i = 0; i < go.count && ok; ++i) {
        // Splicing relinks the faces and clears their owners, so it is done on copies and the
        // picked objects stay intact.
        KV_OB* copy = kv_copy(picked[i]);
        if (!copy) {
            ok = false;
        } else if (kv_type(copy) == KV_FACE_ID) {
            SpliceFaces(&ring, (KV_FACE*)copy);
        } else {
            KV_SHELL* sc = (KV_SHELL*)copy;
            SpliceFaces(&ring, sc->face0);
            // The faces now belong to the ring; the emptied shell is detached from them first so
            // that its deletion leaves them alive.
            sc->face0 = nullptr;
            DropMass(sc);
        }
    }
    double c[3] = {0, 0, 0}, V = 0, cerr = 0, verr = 0;
    int rc = 2;
    if (!ok) {
        KV_OB* r = ring;
        // After a failed copy the faces gathered so far have no owner, so the ring and the empty
        // shell are freed separately.
        if (r) kv_free_bld_ring(&r);
        DropMass(shell);
    } else {
        shell->face0 = ring;
        if (KV_FACE* f = ring) do {
                // SpliceFaces left the faces without an owner; each one gets the new shell before
                // the box and the part are made.
                f->owner = shell;
                f = f->next;
            } while (f != ring);
        kv_shell_box(shell);
        KV_PART* part = kv_part_from_shell(shell);
        if (part) {
            rc = kv_volume_centroid(part, kv_tol_coarse, c, &V, &cerr, &verr);
            // Everything inside is a copy, so unlike in MeasureShell the part is deleted together
            // with its shell. Only when no part was made does the shell need its own delete.
            DropMass(part);
        } else {
            DropMass(shell);
        }
    }
    ReportVolume(rc, V, verr, c, cerr, true);
    GI_EndAction();
    return 1;
}

int area()
{
    GI_BeginAction();
    double accuracy = 0.0001;
    // Declared outside the loop because the picked object is still needed after it ends.
    GETOBJ go;
    for (;;) {
        InitGetObj(&go);
        go.typefilter = kGoFace | kGoShell;
        go.options = "Accuracy";
        const int rc = GetObj(&go);
        if (rc == 3) {
            double v = accuracy;
            if (GI_GetNumber("relative accuracy (0.0001 means 4 significant figures)", 1, 1e-10, 1,
                             0.01, 0, 0, 1, &v) != 0)
                return GI_Cancel();
            accuracy = v;
            continue;
        }
        if (rc != 0) return GI_Cancel();
        break;
    }
    GI_HighlightObject(go.object);
    double a = -1, err = -1;
    int rc = 2;
    if (kv_type(go.object) == KV_FACE_ID)
        rc = kv_area_face((KV_FACE*)go.object, kAreaBound, accuracy, &a, &err);
    else if (kv_type(go.object) == KV_SHELL_ID)
        rc = kv_area_shell((KV_SHELL*)go.object, kAreaBound, accuracy, &a, &err);
    // Written as !(a > 0) so that a result that is not a number fails too, as does the starting
    // value of -1.
    if (rc == 2 || !(a > 0))
        GI_Printf("Unable to compute the area of this object.");
    else
        GI_Printf("Area:  %g (+/- %g) ", a, err);
    GI_EndAction();
    return 1;
}

int length()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0) return GI_Cancel();
    GI_HighlightObject(go.object);
    // The bound printed is the tolerance the length was integrated to.
    const double tol = kv_tol_coarse * 0.1;
    int problems = 0;
    double len = 0;
    if (kv_type(go.object) == KV_CURVE_ID)
        len = kv_crv_length((KV_CURVE*)go.object, tol, &problems);
    else
        problems = 1;
    if (problems == 0 && len > 0)
        GI_Printf("Length:   %g (+/- %g) ", len, tol);
    else
        GI_Printf("Unable to compute the length of this curve.");
    GI_EndAction();
    return 1;
}
