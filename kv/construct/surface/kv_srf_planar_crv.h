// kv_srf_planar_crv.h: the planar face bounded by a closed planar curve, the
// entry point of the planar-face and solid-extrusion commands.
#pragma once

#include "kv/object/kv_types.h"

// The planar face bounded by the curve-like object crv (frame of
// kv_frame.h: -1 null out, -2 null crv, -99 invalid in check mode).  The
// face's normal is the one kv_crv_plane_normal gives the curve (opposite
// to the curve's own sense of turning), its surface frame starts at the
// curve's start point along its start tangent.  -3 crv does not convert to
// a curve; -4 the curve is not closed (or not connected); -5 it is not
// planar; -6 the face builder failed.  crv is never changed.
int kv_srf_planar_crv(KV_OB* crv, KV_FACE** out);
