// kv_face_offset.cpp: offset faces, trimmed by the images of the base
// face's loops on the offset surface.
#include "kv/construct/face/kv_face_offset.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_copy.h"
#include "kv/construct/surface/kv_pcrv_srf3d.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_offset.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv/topology/kv_pt_class.h"

namespace {

void store(int* p, int v)
{
    if (p) *p = v;
}

template <class T> void release(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
    *ob = nullptr;
}

// Moves the members of part to the end of crv (chained); part is deleted.
void take_members(KV_CURVE* crv, KV_CURVE** part)
{
    KV_SPLINE* first = (*part)->bs0;
    (*part)->bs0 = (*part)->bs = nullptr;
    (*part)->nbs = 0;
    release(part);
    if (first) kv_crv_add_bs(crv, first);
}

// The offset's side curve, running the way the edge's p-curve does (from
// the image of its start).  Null for a collapsed side.
KV_CURVE* side_image(KV_SURFACE* off, int side, KV_CURVE* pcrv)
{
    KV_CURVE* c = kv_srf_side_crv(off, side);
    if (!c) return nullptr;
    double uv[3] = {0, 0, 0}, S[3], P0[3], P1[3];
    if (kv_crv_end_pt(pcrv, 0, uv) == 0 && kv_eval2_0(uv[0], uv[1], off, S) == 0 &&
        kv_crv_end_pt(c, 0, P0) == 0 && kv_crv_end_pt(c, 1, P1) == 0 &&
        kv_v_dist(S, P1, 3) < kv_v_dist(S, P0, 3))
        kv_crv_reverse(c);
    return c;
}

// The 3-D curve of the loop's offset images, chained in loop order; the
// number of side edges in *sides.  Null when no edge contributed; *bad
// set when an image could not be made.
KV_CURVE* loop_image(KV_BOUNDARY* b, KV_SURFACE* off, const double* dom, double stol, int* sides,
                     bool* bad)
{
    *sides = 0;
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) {
        *bad = true;
        return nullptr;
    }
    crv->form = 0;
    const double tolu = 1e-10 * std::fmax(1.0, dom[2] - dom[0]);
    const double tolv = 1e-10 * std::fmax(1.0, dom[3] - dom[1]);
    KV_TEDGE* te = b->te0;
    for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
        if (kv_te_edge(te) && te->pedge) {
            const int on = kv_pcrv_on_side(te->pedge, dom[0], dom[2], dom[1], dom[3], tolu, tolv);
            if (on > 0) {
                ++*sides;
                KV_CURVE* c = side_image(off, on - 1, te->pedge);
                if (c) take_members(crv, &c);
            } else {
                KV_SPLINE* bs = te->pedge->bs0;
                for (int k = 0; bs && k < te->pedge->nbs; ++k, bs = bs->next) {
                    int st = 0;
                    KV_CURVE* c = kv_pcrv_on_srf_3d(bs, off, stol, 0, &st);
                    if (!c || st != 0) {
                        *bad = true;
                        release(&c);
                        continue;
                    }
                    take_members(crv, &c);
                }
            }
        }
        te = te->next;
        if (te == b->te0) break;
    }
    if (crv->nbs == 0) {
        release(&crv);
        return nullptr;
    }
    kv_crv_set_form(crv);
    kv_set_box(crv);
    return crv;
}

// 1 when the offset by h would shrink the radius of a cylinder, sphere or
// torus tube to nothing (the radii the exact offsets refuse): its fitted
// stand-in would collapse onto the axis, centre or spine circle.
bool collapses(KV_SURFACE* srf, double h)
{
    int st = 0;
    if (srf->stype != 2 && srf->stype != 4 && srf->stype != 5) return false;
    void* rec = kv_srf_form_rec(srf, &st);
    if (!rec) return false;
    if (srf->stype == 2) {
        const auto* r = static_cast<KV_CYL_PROP*>(rec);
        return r->radius + r->orient * h < 1e-8;
    }
    if (srf->stype == 4) {
        const auto* r = static_cast<KV_SPH_PROP*>(rec);
        return r->radius + r->orient * h < 1e-8;
    }
    const auto* r = static_cast<KV_TOR_PROP*>(rec);
    return r->r + r->orient * h < 1e-6;
}

// The number of side edges of the last loop and whether any loop has an
// edge with a 3-D curve off the sides: what the splits below would cut
// along.  *wide when a loop with such an edge also has four side edges or
// more: the splits pass it over, so its cut would be lost.
void loop_sides(KV_FACE* F, const double* dom, int* last_sides, bool* cuts, bool* wide)
{
    *last_sides = 0;
    *cuts = false;
    *wide = false;
    const double tolu = 1e-10 * std::fmax(1.0, dom[2] - dom[0]);
    const double tolv = 1e-10 * std::fmax(1.0, dom[3] - dom[1]);
    KV_BOUNDARY* b = F->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        *last_sides = 0;
        bool cut = false;
        KV_TEDGE* te = b->te0;
        for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
            if (kv_te_edge(te) && te->pedge) {
                if (kv_pcrv_on_side(te->pedge, dom[0], dom[2], dom[1], dom[3], tolu, tolv) > 0)
                    ++*last_sides;
                else
                    cut = true;
            }
            te = te->next;
            if (te == b->te0) break;
        }
        if (cut) *cuts = true;
        if (cut && *last_sides >= 4) *wide = true;
        b = b->next;
        if (b == F->ob) break;
    }
}

// F's copy on the offset surface off, which is F's surface carried by the
// affine map rows: the loops keep their p-curves, the 3-D curves go
// through the map (so they stay on the offset at the same parameters) and
// their tolerances grow with its stretch.  Null, with off not taken, when
// the heap fails.
KV_FACE* carried_face(KV_FACE* F, KV_SURFACE* off, double rows[3][4], double stretch)
{
    KV_FACE* G = kv_face_copy(F, 1);
    if (!G) return nullptr;
    double last[4] = {0, 0, 0, 1};
    double* m[4] = {rows[0], rows[1], rows[2], last};
    KV_BOUNDARY* b = G->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
            if (te->edge && kv_transform(te->edge, m) != 0) {
                release(&G);
                return nullptr;
            }
            te->e_tol *= std::fmax(1.0, stretch);
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == G->ob) break;
    }
    release(&G->srf);
    G->srf = off;
    kv_update_box(G);
    return G;
}

// F's copy on the offset surface off, which shares F's parametrisation:
// the loops keep their p-curves, each 3-D curve is the p-curve's image on
// off (within stol, running the way the old curve ran) and its tolerance
// at least stol.  Null, with off not taken, when an image cannot be made.
KV_FACE* carried_images(KV_FACE* F, KV_SURFACE* off, double stol)
{
    KV_FACE* G = kv_face_copy(F, 1);
    if (!G) return nullptr;
    KV_BOUNDARY* b = G->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
            if (te->edge) {
                KV_CURVE* img = te->pedge ? kv_crv_new(3) : nullptr;
                KV_SPLINE* bs = te->pedge ? te->pedge->bs0 : nullptr;
                for (int k = 0; img && bs && k < te->pedge->nbs; ++k, bs = bs->next) {
                    int st = 0;
                    KV_CURVE* c = kv_pcrv_on_srf_3d(bs, off, stol, 0, &st);
                    if (!c || st != 0) {
                        release(&c);
                        release(&img);
                        break;
                    }
                    take_members(img, &c);
                }
                if (!img || img->nbs == 0) {
                    release(&img);
                    release(&G);
                    return nullptr;
                }
                img->form = 0;
                kv_crv_set_form(img);
                // a reversed curve runs over the negated parameters
                if (te->revedge) kv_crv_reverse_ring(img);
                kv_set_box(img);
                release(&te->edge);
                te->edge = img;
                te->e_tol = std::fmax(te->e_tol, stol);
            }
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == G->ob) break;
    }
    release(&G->srf);
    G->srf = off;
    kv_update_box(G);
    return G;
}

}  // namespace

KV_FACE* kv_face_offset(KV_FACE* F, double h, double stol, double s, int* status_out,
                        int* status)
{
    return kv_face_offset_trim(F, h, stol, s, status_out, status);
}

KV_FACE* kv_face_offset_trim(KV_FACE* F, double h, double stol, double s, int* status_out,
                             int* status)
{
    store(status_out, 0);
    store(status, 0);
    if (kv_type(F) != KV_FACE_ID || !F->srf) {
        store(status, -2);
        return nullptr;
    }
    const double split_tol = 2 * s;
    if (collapses(F->srf, h)) {
        store(status, 4);
        return nullptr;
    }
    int st = 0;
    KV_SURFACE* off = kv_srf_offset(F->srf, h, stol, 0, &st);
    if (!off || st != 0) {
        release(&off);
        store(status, st != 0 ? st : -1);
        return nullptr;
    }
    double dom[4];
    if (kv_domain(off, dom) != 0) {
        release(&off);
        store(status, -1);
        return nullptr;
    }
    // An offset that is the base moved, stretched or scaled as a whole
    // carries the face's trims over unchanged: nothing to split.  Loops
    // that give the splits nothing to cut along keep the untrimmed answer
    // below.
    double map[3][4], stretch = 1;
    int sides = 0;
    bool cuts = false, wide = false;
    if (F->ob) loop_sides(F, dom, &sides, &cuts, &wide);
    if (F->ob && (cuts || sides == 0 || sides > 3) && kv_srf_offset_affine(F->srf, h, map, &stretch)) {
        KV_FACE* G = carried_face(F, off, map, stretch);
        if (!G) {
            release(&off);
            store(status, -1);
        }
        return G;
    }
    // Any other offset keeps the base's parametrisation too; a loop the
    // splits would pass over takes the p-curves' images instead (the
    // splits would leave its cut out: no answer rather than that one).
    if (wide) {
        KV_FACE* G = carried_images(F, off, stol);
        if (!G) {
            release(&off);
            store(status, -1);
        }
        return G;
    }
    KV_FACE* G = kv_face_from_srf(off);
    if (!G) {
        release(&off);
        store(status, -1);
        return nullptr;
    }
    G->flipnorm = F->flipnorm;
    bool trimmed = false;
    int last_sides = 0;
    KV_BOUNDARY* b = F->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        bool bad = false;
        KV_CURVE* crv = loop_image(b, G->srf, dom, stol, &last_sides, &bad);
        if (crv && last_sides < 4) {
            std::vector<KV_FACE*> ring;
            KV_FACE* f = G;
            for (int n = 0; f && n < KV_MAX_STREAM_COUNT; ++n) {
                ring.push_back(f);
                f = f->next;
                if (f == G) break;
            }
            for (KV_FACE* g : ring) {
                int sst = 0;
                if (kv_face_split(g, crv, split_tol, split_tol, &sst) > 0) trimmed = true;
            }
        }
        release(&crv);
        b = b->next;
        if (b == F->ob) break;
    }
    if (last_sides != 0 && last_sides <= 3 && !trimmed) {
        store(status_out, 3);
        return G;
    }
    // Pieces of the offset lying outside F go.
    std::vector<KV_FACE*> ring;
    KV_FACE* f = G;
    for (int n = 0; f && n < KV_MAX_STREAM_COUNT; ++n) {
        ring.push_back(f);
        f = f->next;
        if (f == G) break;
    }
    KV_FACE* keep = nullptr;
    for (KV_FACE* g : ring) {
        double u = 0, v = 0;
        int flag = 0;
        const bool found = kv_face_inner_uv(g, &u, &v, 1e-18, &flag) == 1;
        if (found && kv_face_pt_class(F, u, v, &flag) == 0) {
            release(&g);
            continue;
        }
        if (!keep) keep = g;
    }
    if (!keep) store(status, -1);
    return keep;
}
