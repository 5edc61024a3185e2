// solidcmds.h - the primitive solid and surface commands.  Each answers 1
// when it added its object and 0 otherwise (cancelled, degenerate input,
// a shape the kernel refuses).
#pragma once

int CylinderCommand();
int ConeCommand();
int TruncatedConeCommand();
int TubeCommand();
int SphereCommand();
int TwoPtSphereCommand();
int ThreePtSphereCommand();
int PolarSphereCommand();
int TorusCommand();
int BoxCommand();
int ThreePtBoxCommand();
