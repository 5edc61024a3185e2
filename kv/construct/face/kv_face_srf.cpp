// kv_face_srf.cpp: faces and shells from surfaces.
#include "kv/construct/face/kv_face_srf.h"

#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/topology/kv_topo_walk.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_face_crease.h"
#include "kv/topology/kv_shell_outer.h"

#include <cmath>
#include <vector>

namespace {

// The first face that has a box seeds the shell's box by copy, so whatever the shell's box held
// before does not enter the union. Faces without a box are passed over; if none has one, the
// shell's box stays as it was.
void shell_box(KV_SHELL* shell)
{
    if (!shell->box || !shell->face0) return;
    bool first = true;
    KV_FACE* f = shell->face0;
    do {
        if (f->box) {
            if (first)
                kv_box_copy(f->box, shell->box, 3);
            else
                kv_box_union(shell->box, f->box, shell->box, 3);
            first = false;
        }
        f = f->next;
    } while (f && f != shell->face0);
}

// Closed on itself in one direction: closed, periodic, or both ends
// collapsed to points.
bool closes(int form, int pole)
{
    return form == 1 || form == 2 || pole == 3;
}

// Eight-point Gauss-Legendre abscissae and weights on [-1, 1].
constexpr double kGx[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                           -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                           0.7966664774136267,  0.9602898564975363};
// Each weight belongs to the abscissa at the same index. The weights sum to 2, the length of [-1,
// 1], and the rule is exact for polynomials up to degree 15.
constexpr double kGw[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                           0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                           0.2223810344533745, 0.1012285362903763};

// Three times the signed volume the face's parameter rectangle contributes:
// the integral of S . (Su x Sv) over it, span by span; negated by flipnorm.
bool face_volume3(KV_FACE* face, double* out)
{
    KV_SURFACE* srf = face->srf;
    int nu = 0, nv = 0;
    if (!srf || kv_q_spans2(srf, &nu, &nv) < 0 || nu < 1 || nv < 1) return false;
    std::vector<double> ub(static_cast<size_t>(nu) + 1), vb(static_cast<size_t>(nv) + 1);
    if (kv_q_breaks2(srf, ub.data(), vb.data()) < 0) return false;
    double sum = 0;
    for (int i = 0; i < nu; ++i) {
        // Half-width and midpoint carry [-1, 1] onto the span: breaks 2 and 6 give hu 2 and cu 4,
        // so an abscissa of 0.5 would land on 5.
        const double hu = 0.5 * (ub[i + 1] - ub[i]), cu = 0.5 * (ub[i + 1] + ub[i]);
        if (hu <= 0) continue;
        for (int j = 0; j < nv; ++j) {
            const double hv = 0.5 * (vb[j + 1] - vb[j]), cv = 0.5 * (vb[j + 1] + vb[j]);
            if (hv <= 0) continue;
            double part = 0;
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b) {
                    double P[3], Pu[3], Pv[3];
                    if (kv_eval2_1(cu + hu * kGx[a], cv + hv * kGx[b], srf, P, Pu, Pv) < 0)
                        return false;
                    part += kGw[a] * kGw[b] * kv_v_trip(P, Pu, Pv);
                }
            // The change of variable from [-1, 1] to the span scales each direction by its
            // half-width, hence the factor hu * hv.
            sum += part * hu * hv;
        }
    }
    *out = face->flipnorm == 1 ? -sum : sum;
    return true;
}

// +1 or -1 by the sign of the volume the shell's faces enclose, 0 when it
// cannot be had or is negligible against the box.
int volume_sign(KV_SHELL* shell)
{
    // By the divergence theorem the faces' integrals add up to three times the enclosed volume.
    // The factor does not matter here, because the sum serves for its sign and a rough size test.
    double vol = 0;
    KV_FACE* f = shell->face0;
    int guard = 0;
    do {
        double v = 0;
        // A broken ring, one longer than the limit or a face that cannot be integrated makes the
        // whole sum meaningless, so the answer is 0 and not a partial sign.
        if (!f || ++guard > KV_MAX_STREAM_COUNT || !face_volume3(f, &v)) return 0;
        vol += v;
        f = f->next;
    } while (f != shell->face0);
    double diag = 1;
    if (shell->box && shell->box->min && shell->box->max)
        diag = kv_v_dist(shell->box->min, shell->box->max, 3);
    // The threshold grows with the cube of the box diagonal, as a volume does: a diagonal of 10
    // gives 1e-9. The negated comparison also sends a NaN sum to 0.
    if (!(std::fabs(vol) > 1e-12 * diag * diag * diag)) return 0;
    return vol > 0 ? 1 : -1;
}

}  // namespace

// Trimming is ignored, so a caller whose face covers part of the rectangle must correct the value
// itself, as wedge_volume3 does for its caps.
int kv_face_volume3(KV_FACE* face, double* out)
{
    return face && out && face_volume3(face, out) ? 0 : -1;
}

KV_FACE* kv_face_from_srf(KV_SURFACE* S)
{
    if (!S || kv_type(S) != KV_SURFACE_ID) return nullptr;
    // This changes S in place, so a caller that gets null back from a later step still holds the
    // clamped surface.
    kv_srf_clamp_ends(S, 0, 0);
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(S, 1);
    if (!bnd) return nullptr;
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, S, 0, 0, bnd);
    if (!face) {
        // No face took the boundary over, so its edge ring is freed first, while bnd still leads
        // to it, and then the boundary itself.
        kv_free_bld_ring(reinterpret_cast<KV_OB**>(&bnd->te0));
        kv_delete(reinterpret_cast<KV_OB**>(&bnd));
    }
    return face;
}

KV_SHELL* kv_shell_from_srf(KV_OB** srf_addr)
{
    if (!srf_addr || kv_type(*srf_addr) != KV_SURFACE_ID) return nullptr;
    auto* S = static_cast<KV_SURFACE*>(*srf_addr);
    // Closure is read from the surface's pole and form flags: make sure
    // they describe its geometry.
    kv_srf_set_poles(S);
    kv_srf_set_forms(S);
    KV_FACE* face = kv_face_from_srf(S);
    if (!face) return nullptr;
    *srf_addr = nullptr;
    // Both directions must close. A torus closes by form in each; a sphere closes by form in one
    // and by its two poles (pole 3) in the other. The flags describe the whole surface, so they
    // are read before the split.
    const bool closed = closes(S->formu, S->poleu) && closes(S->formv, S->polev);
    // A failed split keeps the splits made before it.
    kv_face_split_creases(face);
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, face);
    if (!shell) {
        // The split may have turned the one face into a ring, so the whole ring is freed. The
        // surface goes with it, and the caller's pointer is already null.
        KV_OB* ring = face;
        kv_free_bld_ring(&ring);
        return nullptr;
    }
    // The box has to be ready before volume_sign, which takes its tolerance from the box diagonal.
    shell_box(shell);
    // Closure alone does not tell which way the normals point: the sign of
    // the enclosed volume does.
    if (closed) shell->outer = volume_sign(shell);
    return shell;
}

KV_SHELL* kv_shell_from_faces(KV_FACE* face0)
{
    if (!face0) return nullptr;
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, face0);
    // Nothing is freed on this path: the ring of faces stays with the caller.
    if (!shell) return nullptr;
    shell_box(shell);
    kv_shell_set_outer(shell);
    return shell;
}

void kv_shell_flip(KV_SHELL* shell)
{
    if (!shell) return;
    if (KV_FACE* f = shell->face0) do {
            f->flipnorm = !f->flipnorm;
            f = f->next;
        } while (f && f != shell->face0);
    // An outer of 1 becomes -1 and the reverse, while 0 stays 0, so an open shell remains marked
    // open.
    shell->outer = -shell->outer;
}

KV_PART* kv_part_from_shell(KV_SHELL* shell)
{
    if (!shell) return nullptr;
    return kv_bld_part(nullptr, nullptr, nullptr, shell);
}

int kv_shell_remove_face(KV_SHELL* shell, KV_FACE* face)
{
    if (!shell || !face || !shell->face0) return 0;
    bool member = false;
    int guard = 0;
    KV_FACE* f = shell->face0;
    do {
        if (f == face) member = true;
        f = f->next;
    } while (f && f != shell->face0 && !member && ++guard < KV_MAX_STREAM_COUNT);
    if (!member) return 0;
    // The first walk, without a buffer, just counts the edges; the second fills an array of that
    // size. Collecting them first keeps the walk apart from the cutting of twin links below.
    const int n = kv_face_edge_walk(face, nullptr, 0);
    if (n > 0) {
        std::vector<KV_TEDGE*> all(static_cast<size_t>(n));
        kv_face_edge_walk(face, all.data(), n);
        for (KV_TEDGE* te : all) {
            // kv_te_gcon takes -1 as not yet known and computes it again, so no continuity found
            // with the old neighbour survives.
            te->gcon = -1;
            KV_TEDGE* tw = te->twin;
            if (!tw) continue;
            tw->gcon = -1;
            // A seam joins two edges of this same face, and that pairing still holds once the face
            // is on its own.
            if (kv_te_face(tw) == face) continue;
            // Cut the twin link; the side without a 3-D curve gets a copy.
            if (!tw->edge && te->edge) tw->edge = kv_copy(te->edge);
            // At most one of the two copies is made, since the first leaves both sides with a
            // curve. Without it, the side that relied on its twin's curve would have none after
            // the cut.
            if (!te->edge && tw->edge) te->edge = kv_copy(tw->edge);
            tw->twin = nullptr;
            te->twin = nullptr;
        }
    }
    // The edges have already had their gcon reset here, although the result is 0.
    if (face->next == face) {
        shell->face0 = nullptr;
        face->owner = nullptr;
        shell->outer = 0;
        return 0;
    }
    // face0 moves on before the unlinking, so the shell does not keep pointing at a face that has
    // left its ring.
    if (shell->face0 == face) shell->face0 = face->next;
    face->prev->next = face->next;
    face->next->prev = face->prev;
    face->next = face->prev = face;
    face->owner = nullptr;
    kv_shell_box(shell);
    // A shell with outer 0 skips this step, since taking a face away cannot close it.
    if (shell->outer != 0) {
        shell->outer = 0;
        kv_shell_set_outer(shell);
    }
    return 1;
}
