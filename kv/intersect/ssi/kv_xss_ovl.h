// kv_xss_ovl.h: coincident regions of two surfaces.  Where two surfaces lie
// on each other there is no curve to march along: the region's boundary is
// made of sections of the two surfaces' own boundaries.  Each surface's four
// side curves (3-D iso-curve and 2-D line of the side, member splines in
// step) are cut at the other surface's corners and at the crossings of the
// two boundaries, the sections are matched pairwise, and every section of
// one boundary lying on the other surface bounds the common region.
//
// Sides are numbered 0 v minimum, 1 u maximum, 2 v maximum, 3 u minimum; a
// side collapsed to a pole has no curves (its slots stay null).  Status
// words are set to 0 on entry; a failure stores the failing service's code
// (-1 for the heap) and leaves the header and the surfaces as they were.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// One matched pair of boundary sections; the splines belong to the side
// curves of the running operation.
struct KV_XSS_OVL {
    KV_XSS_OVL* next;
    KV_XSS_OVL* prev;
    int32_t kA;        // side of srfA
    KV_SPLINE* splA;   // member of A's 3-D side curve
    KV_SPLINE* psplA;  // the parallel member of its p-curve
    int32_t kB;
    KV_SPLINE* splB;
    KV_SPLINE* psplB;
    int32_t dir;  // +1 the sections run the same way, -1 opposite
};

void kv_free_xss_ovl(KV_XSS_OVL** ring);
// The first entry holding spl as its A spline (which 0) or B spline (1)
// with that dir; null when none.
KV_XSS_OVL* kv_xss_ovl_find(KV_XSS_OVL* ring, KV_SPLINE* spl, int which, int dir);

// The side curves of srf: crv[k] the iso-curve of side k, pcrv[k] the line
// of side k in (u, v), both on the same parameters and running
// counter-clockwise around the domain (rev 0) or all reversed (rev 1).
// 0, or -1 when a curve cannot be made (every slot null then).
int kv_srf_bnd_crvs(KV_SURFACE* srf, int rev, KV_CURVE** crv, KV_CURVE** pcrv);
// Deletes the curves of the four slots and clears them.
void kv_srf_bnd_crvs_free(KV_CURVE** crv, KV_CURVE** pcrv);

// How the two surfaces face each other: 1 alike, -1 opposite (two planes,
// or two curved analytic surfaces by their orientation words), 0 unknown
// (a plane with a curved surface, a word 0, or free-form normals at the
// domain middles that are not alike).
int kv_srf_pair_orient(KV_SURFACE* srfA, KV_SURFACE* srfB);

// Whether the curve-curve point x of its ring (crvA against crvB) is a crossing
// the two side curves are cut at: within max(eps, distance tolerance) of
// each other, that far from the ends of both curves, neither side code an
// overlap, and no neighbour in the ring (the previous one and, in a ring of
// three or more, the next one) is as near with a smaller gap.
int kv_xcc_split_ok(const KV_CCXD* x, KV_CURVE* crvA, KV_CURVE* crvB, double eps);

// Builds the side curves of both surfaces into the slots (B's reversed when
// *revB is 1, i.e. when the surfaces do not face alike), cuts them at
// corners and crossings and matches every section of A against every
// section of B (kv_bs_overlap).  The ring of matches, null when nothing
// coincides.  On a failure every slot is null and the ring null.
KV_XSS_OVL* kv_xss_ovl_match(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_CURVE** crvA, KV_CURVE** pcrvA,
                             KV_CURVE** crvB, KV_CURVE** pcrvB, double eps, int* revB, int* status);

// Two surfaces planar in one plane (B's control points within the distance
// tolerance of A's plane), their boxes meeting within eps: kv_xss_overlap
// runs and 1 is returned; else 0.
int kv_xss_overlap_planar(KV_XSS_3D_HEADER* h, double eps, int* status);
// The boundary of the coincident region into x_crvs_ov (copies of the
// sections) and the touching corners into x_pts; 1, or 0 on a failure.
int kv_xss_overlap(KV_XSS_3D_HEADER* h, double eps, int* status);
// The same on a working header (tolerance its eps): each section becomes a
// pseg of two trace points and a cseg with its p-curves on both surfaces;
// touching corners become reference points, unless a pseg's end or a
// reference point of hdr already stands there.
void kv_xss_overlap_hdr(KV_XSS_HEADER* hdr, int* status);

// 1 when five samples of the p-curve on S lie within eps of O with normals
// parallel within 1.5 times the angle tolerance (either sense); 0 otherwise
// (a failed evaluation or search fails the section; *err is set only when
// the nearest-point search itself failed).
int kv_xss_ovl_verify(KV_SURFACE* S, KV_CURVE* pcrv, KV_SURFACE* O, double eps, int* err);

// A section added to hdr as a pseg (two trace points, tan 2 when revB is 1
// else -2) and a cseg, the ends reusing the vertex number of a pseg end
// within eps, else taking ++*counter.  The three curves are taken over
// (freed on a failure).  0, or -1 when the heap fails (hdr as it was).
int kv_xss_add_ovl_seg(KV_XSS_HEADER* hdr, int revB, int* counter, KV_CURVE* crv, KV_CURVE* pcrvA,
                       KV_CURVE* pcrvB, int sideA, int sideB);

// Side codes of a trace point on surface S (side record sS, side k of S or
// -1 inside) against the other surface O (record sO): +10 when the normals
// agree, -10 when opposite; both codes for side -1, else lhs or rhs by the
// sign of b (w . Sv, -w . Su, -w . Sv, w . Su for sides 0..3, w = nO x T).
// Both 0 when an evaluation fails.
void kv_ssi_side_codes(KV_SURFACE* S, const KV_SSI_TPT_SIDE* sS, KV_SURFACE* O,
                       const KV_SSI_TPT_SIDE* sO, const double* T, int side, int* lhs, int* rhs);
