// gk_kvigesw.cpp: kernel objects to IGES entities (see gk_kvigesw.h).
#include "kv/construct/bridge/gk_kvigesw.h"

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/base/kv_ob.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool is_de_igeskv(int rc)
{
    // Directory entries take two lines each, so their numbers are odd. The sign has to be tested
    // as well: -32101 is odd too, and parity alone would take that error for an entity.
    return rc > 0 && (rc & 1) == 1;
}

// A result that ends a list: the negative code as it is, anything else 0.
int stop_code_igeskv(int rc)
{
    return rc < 0 ? rc : 0;
}

void set_label_igeskv(GK_IGES_DE* de, const char* text)
{
    // The first label set wins. A curve of one spline is labelled "Curve" before it is passed to
    // the spline writer, whose "BSpline" then has no effect.
    if (de->label[0]) return;
    std::strncpy(de->label, text, 8);
    // strncpy leaves no terminator when the text fills all 8 characters, as "Curve_BS" and
    // "Bnd3dCrv" do.
    de->label[8] = '\0';
}

// The IGES status digits: subordinate 01 (physically dependent) and use 05
// (2-D parametric) set their digit; the other helpers clear one.
void subordinate01_igeskv(GK_IGES_DE* de)
{
    // The status packs one digit into every four bits, so only this digit is replaced: 0x500
    // becomes 0x510 and keeps its use digit.
    de->status = (de->status & ~0xF0) | 0x10;
}
void use05_igeskv(GK_IGES_DE* de)
{
    de->status = (de->status & ~0xF00) | 0x500;
}
int use_digit_igeskv(const GK_IGES_DE* de)
{
    // Reads back what use05_igeskv sets: 0x510 gives 5, an untouched record 0.
    return (de->status >> 8) & 15;
}

// Releases the arrays only; the GK_NURB itself is a local of the caller.
void free_nurb_igeskv(GK_NURB* n)
{
    std::free(n->cv);
    std::free(n->knot);
}

void free_nurbsrf_igeskv(GK_NURBSRF* s)
{
    std::free(s->cv);
    std::free(s->knot[0]);
    std::free(s->knot[1]);
}

// The splines of a curve's ring from bs0 (backwards from the last when
// reverse is set); empty when the ring does not hold exactly nbs splines.
std::vector<KV_SPLINE*> ring_igeskv(const KV_CURVE* crv, int reverse)
{
    std::vector<KV_SPLINE*> v;
    if (!crv || crv->nbs <= 0 || !crv->bs0) return v;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i) {
        if (!bs) return {};
        v.push_back(bs);
        bs = bs->next;
    }
    // After nbs steps the walk must stand on bs0 again. A ring of 4 with nbs 3 stops on its fourth
    // spline and is refused.
    if (bs != crv->bs0) return {};
    if (reverse) {
        // Only the order of the splines turns round here. The caller must also write each spline
        // reversed, or the ends of neighbours would no longer meet. v holds at least one spline by
        // now, so size() - 1 cannot wrap.
        for (size_t i = 0, j = v.size() - 1; i < j; ++i, --j) std::swap(v[i], v[j]);
    }
    return v;
}

// The parameter text "type, a, b, ...;" then the directory entry; a failed
// text leaves a Null entity (type 0) and answers the failure.
int write_entity_igeskv(const std::vector<int>& params, GK_IGES_DE* de, GK_IGESW_FILE* f)
{
    int rc = 0;
    for (size_t i = 0; i < params.size() && rc == 0; ++i) {
        rc = GK_IGESW_AddPInteger(params[i], f);
        // The separators come from the file's own settings. With comma and semicolon, {102, 2, 5,
        // 7} becomes "102,2,5,7;".
        if (rc == 0)
            rc = GK_IGESW_AddPChar(i + 1 < params.size() ? f->param_delimiter : f->record_delimiter,
                                   f);
    }
    // The caller must get the failure and not the Null entity's pointer, which it would take for a
    // written entity. If the directory entry fails as well, that code is the one answered.
    if (rc != 0) {
        de->type = 0;
        const int de_rc = GK_IGESW_WriteDE(de, f);
        return de_rc < 0 ? de_rc : rc;
    }
    return GK_IGESW_WriteDE(de, f);
}

// The 3-D curve of a trimmed edge: its own or its twin's.
KV_OB* edge_curve_igeskv(const KV_TEDGE* te)
{
    if (te->edge) return te->edge;
    // Null marks an edge without any 3-D curve, such as a pole. The 141 writer then adds its
    // p-curve to a neighbouring entry, while the 142 writer leaves it out of the 3-D composite.
    if (te->twin && te->twin->edge) return te->twin->edge;
    return nullptr;
}

std::vector<KV_TEDGE*> edges_igeskv(const KV_BOUNDARY* bnd, int backwards)
{
    std::vector<KV_TEDGE*> v;
    KV_TEDGE* te = bnd->te0;
    // The walk ends at a null link or back at te0; the cap ends it on a ring that never returns to
    // te0. A boundary without edges gives an empty list.
    for (int i = 0; te && i < 1000000; ++i) {
        v.push_back(te);
        te = te->next;
        if (te == bnd->te0) break;
    }
    if (backwards) {
        // The size is tested first because size() - 1 on an empty list would wrap to a huge index.
        for (size_t i = 0, j = v.size() ? v.size() - 1 : 0; i < j; ++i, --j) std::swap(v[i], v[j]);
    }
    return v;
}

// A 3-D curve object (spline or curve) as one entity.
int write_curve_ob_igeskv(KV_OB* ob, int reverse, GK_IGES_DE* de, GK_IGESW_FILE* f)
{
    if (kv_type(ob) == KV_SPLINE_ID)
        return ConvertKV_SPLINEToIGES(static_cast<KV_SPLINE*>(ob), reverse, 0, de, f);
    if (kv_type(ob) == KV_CURVE_ID)
        return ConvertKV_CURVEToIGES(static_cast<KV_CURVE*>(ob), reverse, 0, de, f);
    // An object of another class writes nothing, and the 141 writer hands this 0 on, so that the
    // whole boundary is given up.
    return 0;
}

}  // namespace

int ConvertKV_SPLINEToIGES(KV_SPLINE* bs, int reverse, int swap, GK_IGES_DE* pDE,
                           GK_IGESW_FILE* pIGESfile)
{
    // Tested before the record is touched: 2 coordinates for p-curves, 3 for model curves.
    if (!bs || bs->dim < 2 || bs->dim > 3) return GK_ILLEGAL("!bs || bs->dim < 2 || bs->dim > 3");
    pDE->type = 126;
    pDE->structure = 0;
    // Clears one status digit only; the subordinate and use digits set by the caller stay as they
    // are.
    pDE->status &= ~0xF000;
    set_label_igeskv(pDE, "BSpline");
    if (pDE->form < 0 || pDE->form > 5) pDE->form = 0;
    // A form from 1 to 5 set by the caller is kept. Form 0, which also replaces anything out of
    // range, is derived from the spline's known shape and stays 0 when no shape is recorded.
    if (pDE->form == 0) {
        switch (bs->ctype) {
        case KV_BS_LINE: pDE->form = 1; break;
        case KV_BS_PARABOLA: pDE->form = 4; break;
        case KV_BS_CIRCLE: pDE->form = 2; break;
        case KV_BS_ELLIPSE: pDE->form = 3; break;
        case KV_BS_HYPERBOLA: pDE->form = 5; break;
        default: break;
        }
    }
    GK_NURB nurb{};
    int rc = GK_ConvertKV_SPLINEToNurb(bs, &nurb);
    if (rc != 0) return rc;
    double tolerance = 0.0, max_coordinate = 0.0, normal[3] = {0, 0, 0};
    int planar = 0, closed = 0, periodic = 0;
    // Only a curve of use 0 gets a plane normal. A p-curve carries use 5, so both calls below
    // receive null in its place.
    const bool with_normal = use_digit_igeskv(pDE) == 0;
    rc = GK_IGESW_GetTolerance(pIGESfile, &tolerance);
    // Measures the converted curve within the file's tolerance; the flags, the largest coordinate
    // and the normal found here go straight into the entity. From here on each step runs only
    // while rc is 0, with no early return, so the arrays are freed on success and failure alike.
    if (rc == 0)
        rc = GK_IGESW_GetNurbForm(&nurb, tolerance, nullptr, &planar, &closed, &periodic,
                                  &max_coordinate, with_normal ? normal : nullptr);
    if (rc == 0)
        rc = GK_IGESW_WriteNurb(&nurb, reverse, swap, planar, closed, periodic, max_coordinate,
                                with_normal ? normal : nullptr, pDE, pIGESfile);
    free_nurb_igeskv(&nurb);
    return rc;
}

int ConvertKV_SURFACEToIGES(KV_SURFACE* srf, int transpose, GK_IGES_DE* pDE,
                            GK_IGESW_FILE* pIGESfile)
{
    if (!srf || srf->dim != 3) return GK_ILLEGAL("!srf || srf->dim != 3");
    pDE->type = 128;
    pDE->structure = 0;
    pDE->status &= ~0xF000;
    set_label_igeskv(pDE, "BS_Surf");
    if (pDE->form < 0 || pDE->form > 9) pDE->form = 0;
    // A surface type from 1 to 9 serves directly as the form number, but only where the caller
    // left the form at 0.
    if (pDE->form == 0 && srf->stype >= 1 && srf->stype <= 9) pDE->form = srf->stype;
    // One form value gives both flags: 1 is closed but not periodic, 2 is closed and periodic.
    // They are given in the surface's own u, v order, whatever transpose says.
    int closed[2] = {srf->formu > 0, srf->formv > 0};
    int periodic[2] = {srf->formu == 2, srf->formv == 2};
    double max_coordinate = 0.0;
    // The largest absolute coordinate of the box: a box from -40 to 25 gives 40. Without a box it
    // stays 0.
    if (KV_BOX* box = kv_obj_box(srf)) {
        for (int a = 0; a < 3; ++a)
            max_coordinate = std::fmax(max_coordinate,
                                       std::fmax(std::fabs(box->min[a]), std::fabs(box->max[a])));
    }
    GK_NURBSRF nurb{};
    int rc = GK_ConvertKV_SURFACEToNurbSrf(srf, &nurb);
    if (rc != 0) return rc;
    rc = GK_IGESW_WriteNurbSrf(&nurb, nullptr, transpose, closed, periodic, max_coordinate, pDE,
                               pIGESfile);
    free_nurbsrf_igeskv(&nurb);
    return rc;
}

int ConvertKV_CURVEToIGES(KV_CURVE* crv, int reverse, int swap, GK_IGES_DE* pDE,
                          GK_IGESW_FILE* pIGESfile)
{
    const std::vector<KV_SPLINE*> members = ring_igeskv(crv, reverse);
    if (members.empty()) return 0;
    pDE->type = 102;
    pDE->structure = 0;
    pDE->form = 0;
    set_label_igeskv(pDE, "Curve");
    // A single spline needs no composite: it is written on the caller's own record, where the
    // spline writer replaces type 102 with 126.
    if (members.size() == 1)
        return ConvertKV_SPLINEToIGES(members[0], reverse, swap, pDE, pIGESfile);
    const int n = static_cast<int>(members.size());
    // A negative form means the splines do not make one connected curve. They are then written as
    // independent entities without a composite, and the answer is 0 because no single entity
    // stands for the curve.
    const bool connected = crv->form >= 0;
    // Up to 128 pointers fit on the stack; a longer curve takes a heap block. The loop below
    // therefore leaves by break and not by return, so that the block is freed at the end.
    int local[128];
    int* de_of = local;
    if (n > 128) {
        de_of = static_cast<int*>(gk_alloc(sizeof(int) * static_cast<size_t>(n)));
        if (!de_of) return GK_OUT_OF_MEMORY;
    }
    int rc = 0;
    for (int i = 0; i < n; ++i) {
        GK_IGES_DE member{};
        if (connected) {
            member.subscript = i + 1;
            // The members of a p-curve must be marked parametric too; otherwise the spline writer
            // would see use 0 and give them a plane normal.
            if (use_digit_igeskv(pDE) == 5) use05_igeskv(&member);
            subordinate01_igeskv(&member);
            set_label_igeskv(&member, "Curve_BS");
        }
        const int got = ConvertKV_SPLINEToIGES(members[i], reverse, swap, &member, pIGESfile);
        if (!is_de_igeskv(got)) {
            rc = stop_code_igeskv(got);
            break;
        }
        de_of[i] = got;
    }
    if (rc == 0 && connected) {
        // The count, then the members in running order: three splines at entries 11, 13 and 15
        // give 102,3,11,13,15.
        std::vector<int> params{102, n};
        params.insert(params.end(), de_of, de_of + n);
        rc = write_entity_igeskv(params, pDE, pIGESfile);
    }
    if (de_of != local) gk_free(de_of);
    return rc;
}

int IsKvFaceNatural(const KV_FACE* face)
{
    // A ring of one boundary points to itself, so a second loop of any kind rules the face out.
    if (!face || !face->srf || !face->ob || face->ob->next != face->ob) return 0;
    const KV_SURFACE* srf = face->srf;
    if (!srf->node0 || !srf->noden) return 0;
    const double lo[2] = {*srf->node0->u, *srf->node0->v};
    const double hi[2] = {*srf->noden->u, *srf->noden->v};
    const std::vector<KV_TEDGE*> edges = edges_igeskv(face->ob, 0);
    if (edges.size() != 4) return 0;
    for (const KV_TEDGE* te : edges) {
        const KV_CURVE* p = te->pedge;
        if (!p || p->nbs != 1 || !p->bs0) return 0;
        const KV_SPLINE* bs = p->bs0;
        if (bs->m != 1 || bs->n != 1 || bs->rat != 0 || !bs->node0 || !bs->noden) return 0;
        for (const KV_NODE* nd : {bs->node0, bs->noden}) {
            for (int a = 0; a < 2; ++a) {
                // The margin scales with the extent of the domain in each direction. On a domain
                // from 0 to 10 it is about 1.5e-7: an end at u = 10 passes, while one at u = 5
                // lies inside and makes the face a trimmed one.
                const double margin = 1.490116119385e-8 * (hi[a] - lo[a]);
                const double x = nd->Pw[a];
                if (x > lo[a] + margin && x < hi[a] - margin) return 0;
            }
        }
    }
    return 1;
}

int ConvertKV_BOUNDARYToIGES(KV_BOUNDARY* bnd, int type, int flip, int srf_de, GK_IGES_DE* pDE,
                             GK_IGESW_FILE* pIGESfile)
{
    if (type != 141) return ConvertKV_BOUNDARYToIGES142(bnd, flip, srf_de, pDE, pIGESfile);
    pDE->type = 141;
    pDE->structure = 0;
    pDE->form = 0;
    pDE->status &= ~0xF000;
    subordinate01_igeskv(pDE);
    set_label_igeskv(pDE, "TrimBnd");
    if (!bnd || !is_de_igeskv(srf_de)) return 0;
    const std::vector<KV_TEDGE*> edges = edges_igeskv(bnd, flip);
    bool any_3d = false;
    // All edges are checked before anything is written, so a boundary refused here leaves no stray
    // curves in the file. Each edge needs a p-curve, and at least one edge a 3-D curve to open an
    // entry.
    for (const KV_TEDGE* te : edges) {
        if (!te->pedge) return 0;
        if (edge_curve_igeskv(te)) any_3d = true;
    }
    if (!any_3d) return 0;
    // An edge without a 3-D curve (a pole) gives no entry of its own: its
    // p-curve joins the list of the entry before it (or, at the start of
    // the loop, the first entry), so the parameter loop stays closed.
    struct Entry {
        int crv;
        std::vector<int> pcrv;
    };
    std::vector<Entry> entries;
    std::vector<int> pending;  // p-curves of poles before the first entry
    for (const KV_TEDGE* te : edges) {
        KV_OB* c3 = edge_curve_igeskv(te);
        // The number of the entry that this edge's curves belong to. A 3-D curve opens a new
        // entry, a later pole stays with the last one, and a pole at the start counts towards the
        // first. The edges pole, A, pole, B get 1, 1, 1, 2.
        const int k = static_cast<int>(entries.size()) + (c3 || entries.empty() ? 1 : 0);
        if (c3) {
            GK_IGES_DE de3{};
            subordinate01_igeskv(&de3);
            de3.subscript = k;
            set_label_igeskv(&de3, "Bnd3dCrv");
            // An edge curve that runs against its edge and a flipped loop cancel out: the curve is
            // written backwards only when exactly one of the two holds.
            const int crv =
                write_curve_ob_igeskv(c3, (te->revedge != 0) != (flip != 0), &de3, pIGESfile);
            if (!is_de_igeskv(crv)) return stop_code_igeskv(crv);
            entries.push_back({crv, {}});
        }
        GK_IGES_DE de2{};
        subordinate01_igeskv(&de2);
        use05_igeskv(&de2);
        de2.subscript = k;
        set_label_igeskv(&de2, "Bnd2dCrv");
        // A flipped face has its surface written transposed, so its p-curves must exchange u and v
        // as well: (2, 5) becomes (5, 2). That exchange mirrors the loop, and running it backwards
        // restores its sense around the face.
        const int pcrv = ConvertKV_CURVEToIGES(te->pedge, flip, flip, &de2, pIGESfile);
        if (!is_de_igeskv(pcrv)) return stop_code_igeskv(pcrv);
        if (entries.empty()) {
            pending.push_back(pcrv);
        } else {
            // Poles met before the first 3-D curve come ahead of that entry's own p-curve, which
            // keeps the loop in running order: pole p0 followed by edge p1 gives the list p0, p1.
            if (c3 && !pending.empty()) {
                entries.back().pcrv = pending;
                pending.clear();
            }
            entries.back().pcrv.push_back(pcrv);
        }
    }
    // The leading 1 says that parameter curves are given, the 3 that both representations rank
    // equally. Each entry has its 3-D curve, sense 1 (the direction is already in the written
    // curve), and its counted p-curves. Surface 19 with curve 21 and p-curve 23 gives
    // 141,1,3,19,1,21,1,1,23.
    std::vector<int> params{141, 1, 3, srf_de, static_cast<int>(entries.size())};
    for (const Entry& e : entries) {
        params.push_back(e.crv);
        params.push_back(1);
        params.push_back(static_cast<int>(e.pcrv.size()));
        params.insert(params.end(), e.pcrv.begin(), e.pcrv.end());
    }
    return write_entity_igeskv(params, pDE, pIGESfile);
}

int ConvertKV_BOUNDARYToIGES142(KV_BOUNDARY* bnd, int flip, int srf_de, GK_IGES_DE* pDE,
                                GK_IGESW_FILE* pIGESfile)
{
    pDE->type = 142;
    pDE->structure = 0;
    pDE->form = 0;
    pDE->status &= ~0xF000;
    subordinate01_igeskv(pDE);
    set_label_igeskv(pDE, "TrimBnd");
    if (!bnd || !is_de_igeskv(srf_de)) return 0;
    const std::vector<KV_TEDGE*> edges = edges_igeskv(bnd, flip);
    for (const KV_TEDGE* te : edges)
        if (!te->pedge) return 0;
    // One composite of all the p-curves' splines, one of all the 3-D ones.
    std::vector<int> pieces;
    int subscript = 0;
    for (const KV_TEDGE* te : edges) {
        // Flipping acts on three levels: the edges come in reverse order, the splines of each
        // p-curve too, and every spline is written backwards with u and v exchanged. Leaving one
        // out would break the chain of the composite. Poles are included, so the parameter loop
        // stays closed.
        for (KV_SPLINE* bs : ring_igeskv(te->pedge, flip)) {
            GK_IGES_DE de{};
            subordinate01_igeskv(&de);
            use05_igeskv(&de);
            de.subscript = ++subscript;
            set_label_igeskv(&de, "Bnd2dBs");
            const int got = ConvertKV_SPLINEToIGES(bs, flip, flip, &de, pIGESfile);
            if (!is_de_igeskv(got)) return stop_code_igeskv(got);
            pieces.push_back(got);
        }
    }
    GK_IGES_DE de2{};
    subordinate01_igeskv(&de2);
    use05_igeskv(&de2);
    set_label_igeskv(&de2, "Bnd2dCrv");
    de2.type = 102;
    std::vector<int> params{102, static_cast<int>(pieces.size())};
    params.insert(params.end(), pieces.begin(), pieces.end());
    const int pcrv = write_entity_igeskv(params, &de2, pIGESfile);
    if (!is_de_igeskv(pcrv)) return stop_code_igeskv(pcrv);

    pieces.clear();
    subscript = 0;
    for (const KV_TEDGE* te : edges) {
        KV_OB* c3 = edge_curve_igeskv(te);
        // A pole has no length in space and adds nothing here, so this composite can have fewer
        // members than the parameter one.
        if (!c3) continue;
        const int reverse = (te->revedge != 0) != (flip != 0);
        std::vector<KV_SPLINE*> splines;
        if (kv_type(c3) == KV_SPLINE_ID)
            splines.push_back(static_cast<KV_SPLINE*>(c3));
        else if (kv_type(c3) == KV_CURVE_ID)
            splines = ring_igeskv(static_cast<KV_CURVE*>(c3), reverse);
        for (KV_SPLINE* bs : splines) {
            GK_IGES_DE de{};
            subordinate01_igeskv(&de);
            de.subscript = ++subscript;
            set_label_igeskv(&de, "Bnd3dBs");
            const int got = ConvertKV_SPLINEToIGES(bs, reverse, 0, &de, pIGESfile);
            if (!is_de_igeskv(got)) return stop_code_igeskv(got);
            pieces.push_back(got);
        }
    }
    // Stays 0, a null pointer in the 142, when no edge has a 3-D curve; the boundary then rests on
    // its parameter curve alone.
    int crv = 0;
    if (!pieces.empty()) {
        GK_IGES_DE de3{};
        subordinate01_igeskv(&de3);
        set_label_igeskv(&de3, "Bnd3dCrv");
        de3.type = 102;
        params.assign({102, static_cast<int>(pieces.size())});
        params.insert(params.end(), pieces.begin(), pieces.end());
        crv = write_entity_igeskv(params, &de3, pIGESfile);
        if (!is_de_igeskv(crv)) return stop_code_igeskv(crv);
    }
    // After the type come: creation unspecified (0), the surface, the parameter curve, the model
    // curve, and preference 1 for the curve in parameter space.
    return write_entity_igeskv({142, 0, srf_de, pcrv, crv, 1}, pDE, pIGESfile);
}

int ConvertKV_FACEToIGES(KV_FACE* face, int face_type, GK_IGES_DE* pDE, GK_IGESW_FILE* pIGESfile)
{
    if (!face || !face->srf || !face->ob) return 0;
    const int type = face_type == 128 || face_type == 144 ? face_type : 143;
    pDE->type = type;
    pDE->structure = 0;
    pDE->form = 0;
    // Clears the use digit and the one above it but keeps the subordinate digit, which a grouping
    // shell has already set on its faces.
    pDE->status &= ~0xFF00;
    set_label_igeskv(pDE, "Face");
    // The entity has no flag for a reversed normal. The surface is transposed instead, which turns
    // its normal round, and the same flip goes to each boundary so that the loops still match it.
    const int flip = face->flipnorm ? 1 : 0;
    std::vector<KV_BOUNDARY*> bnds;
    if (face->ob->btype == 0) {
        KV_BOUNDARY* b = face->ob;
        do {
            // The first boundary is taken as the outer loop and must come first in the list, since
            // a 144 tells outer from inner by position. After it only boundaries of type 1 follow;
            // other kinds are left out. A face whose first boundary is not of type 0 has no loops
            // here and becomes a plain surface.
            if (b == face->ob || b->btype == 1) bnds.push_back(b);
            b = b->next;
        } while (b && b != face->ob);
    }
    if (type == 128 || bnds.empty() || IsKvFaceNatural(face))
        return ConvertKV_SURFACEToIGES(face->srf, flip, pDE, pIGESfile);
    GK_IGES_DE srf_de{};
    subordinate01_igeskv(&srf_de);
    set_label_igeskv(&srf_de, "FaceSrf");
    // The surface goes first because every boundary refers to it by its entry number.
    const int srf = ConvertKV_SURFACEToIGES(face->srf, flip, &srf_de, pIGESfile);
    if (!is_de_igeskv(srf)) return stop_code_igeskv(srf);
    std::vector<int> written;
    for (KV_BOUNDARY* b : bnds) {
        GK_IGES_DE de{};
        subordinate01_igeskv(&de);
        de.subscript = static_cast<int>(written.size()) + 1;
        set_label_igeskv(&de, "FaceBnd");
        const int got =
            ConvertKV_BOUNDARYToIGES(b, type == 144 ? 142 : 141, flip, srf, &de, pIGESfile);
        // A failure stops the face; a boundary that wrote nothing ends the
        // list.
        if (got < 0) return got;
        if (!is_de_igeskv(got)) break;
        written.push_back(got);
    }
    const int n = static_cast<int>(written.size());
    std::vector<int> params;
    if (type == 143) {
        params = {143, 1, srf, n};
    } else if (n > 0) {
        // One outer loop, then the count of inner ones: loops 31, 41 and 51 on surface 19 give
        // 144,19,1,2,31,41,51.
        params = {144, srf, 1, n - 1};
    } else {
        // No boundary: the surface's own bounds the face (a readable 144).
        params = {144, srf, 0, 0, 0};
    }
    params.insert(params.end(), written.begin(), written.end());
    return write_entity_igeskv(params, pDE, pIGESfile);
}

int ConvertKV_SHELLToIGES(KV_SHELL* sh, int shell_type, int face_type, GK_IGES_DE* pDE,
                          GK_IGESW_FILE* pIGESfile)
{
    const bool grouped = shell_type == 184;
    pDE->type = grouped ? 184 : 0;
    set_label_igeskv(pDE, "Shell");
    if (!sh || !sh->face0) return 0;
    // A shell of one face needs no group: the face is written on the shell's own record and keeps
    // its label, level and colour.
    if (sh->face0->next == sh->face0)
        return ConvertKV_FACEToIGES(sh->face0, face_type, pDE, pIGESfile);
    if (grouped) {
        // Geometry (use 0), not a definition: an import that takes the
        // independent geometry takes the group, and through it its faces.
        pDE->structure = 0;
        pDE->form = 0;
        pDE->status &= ~0xFF00;
    }
    std::vector<int> written;
    KV_FACE* f = sh->face0;
    do {
        GK_IGES_DE de{};
        set_label_igeskv(&de, "ShFace");
        de.subscript = static_cast<int>(written.size()) + 1;
        // The faces are what a reader sees of an ungrouped shell: they keep
        // the shell's level and colour (its layer's, in an export).
        de.level = pDE->level;
        de.color = pDE->color;
        // Only grouped faces depend on a parent. Without a group they stay independent entities,
        // which a reader finds by themselves.
        if (grouped) subordinate01_igeskv(&de);
        const int got = ConvertKV_FACEToIGES(f, face_type, &de, pIGESfile);
        if (got < 0) return got;
        if (!is_de_igeskv(got)) break;
        written.push_back(got);
        f = f->next;
    } while (f && f != sh->face0);
    // Without a group the faces are in the file, but no single entity stands for the shell, so the
    // answer is 0.
    if (!grouped || written.empty()) return 0;
    const int n = static_cast<int>(written.size());
    std::vector<int> params{184, n};
    params.insert(params.end(), written.begin(), written.end());
    // The members are followed by one transformation pointer each, all null because the faces are
    // already in place. Faces 31 and 45 give 184,2,31,45,0,0.
    params.insert(params.end(), static_cast<size_t>(n), 0);
    return write_entity_igeskv(params, pDE, pIGESfile);
}

int GK_ConvertKV_OBToIGES(KV_OB* ob, const char* label, int subscript, int level, int color,
                          GK_IGESW_FILE* pIGESfile)
{
    GK_IGES_DE de{};
    if (label && label[0]) {
        std::strncpy(de.label, label, 8);
        de.label[8] = '\0';
    }
    de.subscript = subscript > 0 ? subscript : 0;
    de.level = level > 0 ? level : 0;
    // Numbers up to 8 pass, negative ones included, which in IGES point to a colour definition
    // entity; 9 and above become 0.
    de.color = color <= 8 ? color : 0;
    if (!ob || !pIGESfile) return GK_ILLEGAL("!ob || !pIGESfile");
    switch (kv_type(ob)) {
    case KV_SPLINE_ID:
        return ConvertKV_SPLINEToIGES(static_cast<KV_SPLINE*>(ob), 0, 0, &de, pIGESfile);
    case KV_CURVE_ID:
        return ConvertKV_CURVEToIGES(static_cast<KV_CURVE*>(ob), 0, 0, &de, pIGESfile);
    case KV_SURFACE_ID:
        return ConvertKV_SURFACEToIGES(static_cast<KV_SURFACE*>(ob), 0, &de, pIGESfile);
    case KV_FACE_ID:
        return ConvertKV_FACEToIGES(static_cast<KV_FACE*>(ob), pIGESfile->face_type, &de,
                                    pIGESfile);
    case KV_SHELL_ID:
        return ConvertKV_SHELLToIGES(static_cast<KV_SHELL*>(ob), pIGESfile->shell_type,
                                     pIGESfile->face_type, &de, pIGESfile);
    default: break;
    }
    const int count = kv_num_components(ob);
    if (count <= 0) return GK_ILLEGAL_INPUT;
    int rc = 0;
    for (int i = 0; i < count; ++i) {
        KV_OB* c = kv_get_component(ob, i);
        // Each component gets the same label, subscript, level and colour. A missing one counts as
        // nothing written and the rest still follow, while a negative code ends the walk.
        rc = c ? GK_ConvertKV_OBToIGES(c, label, subscript, level, color, pIGESfile) : 0;
        if (rc < 0) return rc;
    }
    return count == 1 ? rc : 0;
}
