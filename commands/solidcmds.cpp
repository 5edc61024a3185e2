// solidcmds.cpp - the primitive solid commands: an input step, a builder,
// and the result added to the document.
#include "commands/solidcmds.h"

#include "commands/primbuild.h"
#include "commands/solidinput.h"
#include "document/kvobject.h"

namespace {

// Smallest wall of a tube: the kernel would revolve a sliver below it.
constexpr double kMinWall = 1e-6;

int AddSolidcmds(KV_OB* ob)
{
    return ob && AddKvObject(ob) ? 1 : 0;
}

// The input step's record built and added.
template <class REC, class OB> int Build(int (*input)(REC*), OB* (*make)(const REC*))
{
    REC rec;
    return input(&rec) ? AddSolidcmds(make(&rec)) : 0;
}

}  // namespace

int CylinderCommand()
{
    return Build(GetCylinderInput, MakeKvCylinder);
}

int ConeCommand()
{
    return Build(GetConeInput, MakeKvCone);
}

int TruncatedConeCommand()
{
    return Build(GetTruncatedConeInput, MakeKvTruncatedCone);
}

int TubeCommand()
{
    TUBEREC rec;
    if (!GetTubeInput(&rec) || !(rec.r2 - rec.r1 >= kMinWall)) return 0;
    return AddSolidcmds(MakeKvTube(&rec));
}

int SphereCommand()
{
    return Build(GetSphereInput, MakeKvSphere);
}

int TwoPtSphereCommand()
{
    return Build(Get2PtSphere, MakeKvSphere);
}

int ThreePtSphereCommand()
{
    return Build(Get3PtSphere, MakeKvSphere);
}

int PolarSphereCommand()
{
    return Build(GetSphereInput, MakeKvPolarSphere);
}

int TorusCommand()
{
    return Build(GetTorusInput, MakeKvTorus);
}

int BoxCommand()
{
    return Build(GetBoxInput, MakeKvBox);
}

int ThreePtBoxCommand()
{
    return Build(Get3PtBox, MakeKvBox);
}
