// solidcmds.cpp - the primitive solid commands: an input step, a builder,
// and the result added to the document.
#include "commands/solidcmds.h"

#include "commands/primbuild.h"
#include "commands/solidinput.h"
#include "document/kvobject.h"

namespace {

// Smallest wall of a tube: the kernel would revolve a sliver below it.
constexpr double kMinWall = 1e-6;

int Add(KV_OB* ob)
{
    return ob && AddKvObject(ob) ? 1 : 0;
}

}  // namespace

int CylinderCommand()
{
    CYLINDERREC rec;
    return GetCylinderInput(&rec) ? Add(MakeKvCylinder(&rec)) : 0;
}

int ConeCommand()
{
    CYLINDERREC rec;
    return GetConeInput(&rec) ? Add(MakeKvCone(&rec)) : 0;
}

int TruncatedConeCommand()
{
    TCONEREC rec;
    return GetTruncatedConeInput(&rec) ? Add(MakeKvTruncatedCone(&rec)) : 0;
}

int TubeCommand()
{
    TUBEREC rec;
    if (!GetTubeInput(&rec) || !(rec.r2 - rec.r1 >= kMinWall)) return 0;
    return Add(MakeKvTube(&rec));
}

int SphereCommand()
{
    CIRCLEREC rec;
    return GetSphereInput(&rec) ? Add(MakeKvSphere(&rec)) : 0;
}

int TwoPtSphereCommand()
{
    CIRCLEREC rec;
    return Get2PtSphere(&rec) ? Add(MakeKvSphere(&rec)) : 0;
}

int ThreePtSphereCommand()
{
    CIRCLEREC rec;
    return Get3PtSphere(&rec) ? Add(MakeKvSphere(&rec)) : 0;
}

int PolarSphereCommand()
{
    CIRCLEREC rec;
    return GetSphereInput(&rec) ? Add(MakeKvPolarSphere(&rec)) : 0;
}

int TorusCommand()
{
    TORUSREC rec;
    return GetTorusInput(&rec) ? Add(MakeKvTorus(&rec)) : 0;
}

int BoxCommand()
{
    BOXREC rec;
    return GetBoxInput(&rec) ? Add(MakeKvBox(&rec)) : 0;
}

int ThreePtBoxCommand()
{
    BOXREC rec;
    return Get3PtBox(&rec) ? Add(MakeKvBox(&rec)) : 0;
}
