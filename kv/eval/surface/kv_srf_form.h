// kv_srf_form.h: analytic surface forms.  A surface whose stype claims a
// plane, cylinder, cone, sphere, torus or surface of revolution is checked
// against its control net and its geometry cached on the property list
// (keys KV_PROP_PLANE .. KV_PROP_REVOLVE, replace mode); a failed check
// caches nothing and the surface counts as a general one.
#pragma once

#include "kv/object/kv_types.h"

// The analytic form: 0 for a procedural surface; for stypes 1, 21, 2 .. 6
// the stype when the record is cached or can be built (and is cached), 0
// otherwise; any other stype unchanged.
int kv_srf_form(KV_SURFACE* srf);
// The cached record of the surface's stype, built on first use; null for
// stypes without one and when the build fails.  *status is set to 0.
// Callers never free it.
void* kv_srf_form_rec(KV_SURFACE* srf, int* status);
// The cached plane record of a surface whose form is a plane or planar
// quad (its unit normal the same everywhere); null for any other.
const KV_PLN_PROP* kv_srf_plane_rec(KV_SURFACE* srf);
// Writes the stype to out->stype and builds the matching record, uncached,
// into the rest; 1/0.  A surface of revolution's node arrays are released
// with kv_rev_prop_release (on failure they already are).
int kv_srf_form_fill(KV_SURFACE* srf, KV_ANL_FORM* out);
// Gives dst (a copy of src: the same stype, net and knots) src's cached
// record of a plane, cylinder, cone, sphere or torus, when src has one
// and dst none, so that the copy's form is not built again: 1 when given,
// 0 otherwise (nothing cached, a revolution's record, the heap).
int kv_srf_form_copy(KV_SURFACE* src, KV_SURFACE* dst);
// Frees the node arrays of a KV_REV_PROP (null afterwards).
void kv_rev_prop_release(KV_REV_PROP* rec);

// The Euclidean point of a control node (its first three coordinates,
// divided by the weight of a homogeneous net): 1, or 0 for a missing point
// or a zero weight.
int kv_srf_ctl_pt(const KV_SURFACE* srf, const KV_SNODE* nd, double* out);

// The builders: 1 with the record filled and validated, 0 for null
// arguments, another stype or a net that does not have the form (the
// record's contents are then undefined; a revolution's node arrays are
// released).
int kv_bld_pln_prop(KV_SURFACE* srf, KV_PLN_PROP* rec);
int kv_bld_cyl_prop(KV_SURFACE* srf, KV_CYL_PROP* rec);
int kv_bld_cne_prop(KV_SURFACE* srf, KV_CNE_PROP* rec);
int kv_bld_sph_prop(KV_SURFACE* srf, KV_SPH_PROP* rec);
int kv_bld_tor_prop(KV_SURFACE* srf, KV_TOR_PROP* rec);
int kv_bld_rev_prop(KV_SURFACE* srf, KV_REV_PROP* rec);

// Lays line over the u-line (direction 1) or v-line (2) through node:
// line->nodes must hold at least line->count nodes (kv_srf_line_len of the
// surface), and count becomes the line's length.  The result of the box
// refresh (0), or -1 when the storage is short or the line has no span.
int kv_srf_iso_line(KV_SURFACE* srf, KV_SNODE* node, int direction, KV_ISO_LINE* line);
// One conic record per span of non-zero length: the number of spans (1 to
// 4), 0 for none or for five and more.
int kv_iso_line_conics(KV_ISO_LINE* line, KV_CONIC_PROP* arcs);
// Nodes of the u-line (direction 1) or v-line (2) through the surface's
// current node (node0 when none); 0 for a null surface.
int kv_srf_line_len(KV_SURFACE* srf, int direction);
// max over i of hi[i] - lo[i]; 0 when all are negative.
double kv_v_max_extent(const double* lo, const double* hi, int n);
