// cplaneobj.cpp - the construction plane of a picked object.
#include "view/cplaneobj.h"

#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/grid.h"
#include "view/viewport.h"
#include "core/vecmath.h"

#include <cstring>

// Lets the user pick a curve or face, probes it for a point, tangent and normal, and builds an
// origin and two unit axes from them. The plane is assembled in a local and stored only after the
// last check, so a failure leaves the viewport's own plane untouched.
int CplaneObject()
{
    if (!ActiveViewport) return 0;
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a planar object";
    go.typefilter = kGoCurve | kGoFace;
    if (GetObj(&go) != 0) return 0;
    UnhighlightAllObjects();
    UpdateViewports();
    double p[3], t[3], s[3], n[3];
    if (kv_probe_frame(go.object, p, t, s, n) < 0 || IsZeroVector(t) || IsZeroVector(n)) return 0;
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    CPLANE plane;
    memcpy(plane.origin, p, sizeof p);
    memcpy(plane.xaxis, t, sizeof t);
    if (!NormalizeOrZero(plane.xaxis)) return 0;
    CrossProduct(n, plane.xaxis, plane.yaxis);
    if (!NormalizeOrZero(plane.yaxis)) return 0;
    vp->cplane = plane;
    BuildGrid(vp);
    RegenViewport(vp);
    return 1;
}
