// gk_kvio.cpp: kernel objects written to and read from kernel-object
// chunks of the native geometry file.
#include "kv/construct/bridge/gk_kvio.h"

#include "gk/error.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/topology/kv_tedge.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

GK_KV_WRITE_BEGIN_HOOK g_write_begin = nullptr;
GK_KV_READ_HOOK g_read = nullptr;
GK_KV_POST_READ_HOOK g_post_read = nullptr;
// The stream of the object being read or written, on each thread its own.
constinit thread_local FILE* g_file = nullptr;

// The two pending twin marks a trimmed edge carries between its own read and
// the face (same face) or shell (other face) read that resolves it.
KV_TEDGE g_mark_same{};
KV_TEDGE g_mark_other{};

// Rings longer than this do not close (the stream's member limit).
constexpr int kRingLimit = KV_MAX_STREAM_COUNT;

// ---------------------------------------------------------------- writing

bool g_write_whole = true;

// A data chunk's own fields go to the stream one by one or, gathered in
// buf (on the stack for the usual small records), in one write through the
// CRC register before the first nested object and before the CRC.  The
// bytes and answers are the same either way; only the stream calls differ.
struct Writer {
    static constexpr size_t kLocal = 1024;
    GK_IO_HEADER h{};
    unsigned char* buf = nullptr;  // null: straight to the stream
    size_t len = 0;
    size_t cap = 0;
    unsigned char* heap = nullptr;
    unsigned char local[kLocal];
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { kv_release(heap); }
};

// What is gathered written out; later fields go straight to the stream.
int flush(Writer& w)
{
    unsigned char* buf = w.buf;
    w.buf = nullptr;
    if (!buf || w.len == 0) return 0;
    return GK_IO_WriteByte(static_cast<int>(w.len), buf, &w.h);
}

int put_bytes(Writer& w, const void* p, int n)
{
    if (!w.buf) return GK_IO_WriteByte(n, p, &w.h);
    const size_t k = static_cast<size_t>(n);
    if (k > w.cap - w.len) {
        // More than was reckoned with: the rest goes straight.
        if (int rc = flush(w)) return rc;
        return GK_IO_WriteByte(n, p, &w.h);
    }
    std::memcpy(w.buf + w.len, p, k);
    w.len += k;
    return 0;
}
int put_i8(Writer& w, int v)
{
    const unsigned char b = static_cast<unsigned char>(v & 0xFF);
    return put_bytes(w, &b, 1);
}
int put_i16(Writer& w, int v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v & 0xFF),
                                static_cast<unsigned char>((v >> 8) & 0xFF)};
    return put_bytes(w, b, 2);
}
int put_i32(Writer& w, int v)
{
    const unsigned int u = static_cast<unsigned int>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    return put_bytes(w, b, 4);
}
void le_f64(unsigned char* b, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}
int put_f64(Writer& w, double d)
{
    unsigned char b[8];
    le_f64(b, d);
    return put_bytes(w, b, 8);
}
int put_f64s(Writer& w, const double* d, int n)
{
    if (w.buf && n >= 0 && static_cast<size_t>(n) <= (w.cap - w.len) / 8) {
        unsigned char* b = w.buf + w.len;
        for (int i = 0; i < n; ++i, b += 8) le_f64(b, d[i]);
        w.len += 8 * static_cast<size_t>(n);
        return 0;
    }
    for (int i = 0; i < n; ++i)
        if (int rc = put_f64(w, d[i])) return rc;
    return 0;
}

// Writes the box's corners, or (without a box) the corners of the points
// given, n coordinates each, stride apart, weight at index n when homog.
int put_box(Writer& w, const KV_BOX* box, int n, const std::vector<const double*>& pts, int wslot)
{
    if (box && box->min && box->max) {
        if (int rc = put_f64s(w, box->min, n)) return rc;
        return put_f64s(w, box->max, n);
    }
    std::vector<double> lo(n, 0.0), hi(n, 0.0);
    bool first = true;
    for (const double* p : pts) {
        if (!p) continue;
        for (int c = 0; c < n; ++c) {
            double x = p[c];
            if (wslot >= 0 && p[wslot] != 0) x /= p[wslot];
            if (first || x < lo[c]) lo[c] = x;
            if (first || x > hi[c]) hi[c] = x;
        }
        first = false;
    }
    if (int rc = put_f64s(w, lo.data(), n)) return rc;
    return put_f64s(w, hi.data(), n);
}

// Opens the data chunk; its own fields, at most most bytes, are gathered
// when that is on and there is room for them (else they go field by field).
int begin_data(Writer& w, unsigned int typecode, size_t most)
{
    if (int rc = GK_IO_BeginChunk(typecode + TCODE_KV_DATA_OFFSET, 0, &w.h, g_file)) return rc;
    if (g_write_whole && most <= static_cast<size_t>(INT32_MAX)) {
        if (most <= Writer::kLocal) {
            w.buf = w.local;
        } else {
            w.heap = static_cast<unsigned char*>(kv_alloc(most));
            w.buf = w.heap;
        }
        w.cap = w.buf ? most : 0;
    }
    return GK_IO_BeginCRC(&w.h);
}

// Nested objects go straight to the file, outside this chunk's CRC.
int end_data(Writer& w)
{
    if (int rc = flush(w)) return rc;
    if (int rc = GK_IO_WriteCRC(&w.h)) return rc;
    return GK_IO_EndChunk(&w.h);
}

int write_nested(Writer& w, KV_OB* ob)
{
    if (int rc = flush(w)) return rc;
    const int on = w.h.crc_on;
    w.h.crc_on = 0;
    FILE* f = g_file;
    const int rc = GK_WriteKvObject(ob, f);
    g_file = f;
    w.h.crc_on = on;
    return rc;
}

int write_spline(KV_SPLINE* bs)
{
    if (!bs || bs->rec != KV_SPLINE_ID || bs->dim < 1 || bs->m < 1 || bs->n < 1) {
        GK_ERROR("ILLEGAL INPUT: !bs || bs->rec != KV_SPLINE_ID || bs->dim < 1 || bs->m < 1 || "
                 "bs->n < 1");
        return GK_ILLEGAL_INPUT;
    }
    const int m = bs->m, n = bs->n, dim = bs->dim, order = m + 1, cv = n + m;
    if (dim > 127 || order > 127 || cv > 32767) {
        GK_ERROR(
            "ILLEGAL INPUT: spline: bs->dim > 127 || bs->m + 1 > 127 || bs->n + bs->m > 32767");
        return GK_ILLEGAL_INPUT;
    }
    KV_NODE* nd = bs->node0;
    KV_NODE* ndn = bs->noden;
    for (int i = 0; i < m - 1 && nd; ++i) nd = nd->prev;
    for (int i = 0; i < m - 1 && ndn; ++i) ndn = ndn->next;
    if (!nd || !ndn || !bs->node0 || !bs->noden) {
        GK_ERROR("ILLEGAL INPUT: !nd || !ndn");
        return GK_ILLEGAL_INPUT;
    }
    const int rat = bs->rat ? 1 : 0;
    const int np = dim + rat;
    // The control points, checked before anything is written.
    std::vector<const double*> pts;
    {
        KV_NODE* p = bs->node0;
        for (int i = 0; i < cv; ++i, p = p->next) {
            if (!p) return GK_ILLEGAL_INPUT;
            if (!p->Pw) return -3;
            pts.push_back(p->Pw);
        }
    }
    Writer w;
    const size_t K = static_cast<size_t>(n + 2 * m - 1);
    int rc = begin_data(w, TCODE_KV_SPLINE,
                        8 + 8 * (2 * static_cast<size_t>(dim) + K + pts.size() * static_cast<size_t>(np)));
    const int kind = bs->rat == 0 ? 0 : bs->rat == -1 ? 1 : 2;
    const int form = bs->form == 1 || bs->form == 2 ? bs->form : 0;
    if (!rc) rc = put_i8(w, dim);
    if (!rc) rc = put_i8(w, kind);
    if (!rc) rc = put_i8(w, order);
    if (!rc) rc = put_i16(w, cv);
    if (!rc) rc = put_i8(w, form);
    if (!rc) rc = put_i8(w, bs->ctype);
    if (!rc) rc = put_box(w, bs->box, dim, pts, bs->rat == -1 ? dim : -1);
    if (rc) return rc;
    int flags = 0;
    if (order > 2) {
        if (!nd->t || !bs->node0->t || !bs->noden->t || !ndn->t) return -3;
        if (*nd->t == *bs->node0->t) flags |= 1;
        if (*bs->noden->t == *ndn->t) flags |= 2;
        if ((rc = put_i8(w, flags))) return rc;
    }
    int count = static_cast<int>(K) - ((flags & 1) ? m - 1 : 0) - ((flags & 2) ? m - 1 : 0);
    KV_NODE* k = (flags & 1) ? bs->node0 : nd;
    for (int i = 0; i < count; ++i, k = k->next) {
        if (!k) return GK_ILLEGAL_INPUT;
        if (!k->t) return -3;
        if ((rc = put_f64(w, *k->t))) return rc;
    }
    for (const double* p : pts)
        if ((rc = put_f64s(w, p, np))) return rc;
    return end_data(w);
}

// The spline ring of a curve, checked: nbs members closing on bs0.
int curve_members(KV_CURVE* crv, std::vector<KV_SPLINE*>& out)
{
    if (!crv || crv->rec != KV_CURVE_ID || crv->dim < 1 || crv->nbs < 1 || !crv->bs0) {
        GK_ERROR(
            "ILLEGAL INPUT: !crv || crv->rec != KV_CURVE_ID || crv->dim < 1 || crv->nbs < 1 || "
            "!crv->bs0");
        return GK_ILLEGAL_INPUT;
    }
    if (crv->nbs > 32767 || crv->dim > 127) {
        GK_ERROR("ILLEGAL INPUT: curve: crv->nbs > 32767 || crv->dim > 127");
        return GK_ILLEGAL_INPUT;
    }
    KV_SPLINE* bs0 = crv->bs0;
    KV_SPLINE* bs = bs0;
    int i = 0;
    for (; i < crv->nbs && bs; ++i) {
        out.push_back(bs);
        bs = bs->next;
    }
    if (i != crv->nbs || bs != bs0) {
        GK_ERROR("ILLEGAL INPUT: i != crv->nbs || bs != bs0");
        return GK_ILLEGAL_INPUT;
    }
    return 0;
}

int write_curve(KV_CURVE* crv)
{
    std::vector<KV_SPLINE*> members;
    if (int rc = curve_members(crv, members)) return rc;
    const int dim = crv->dim;
    Writer w;
    int rc = begin_data(w, TCODE_KV_CURVE, 4 + 16 * static_cast<size_t>(dim));
    if (!rc) rc = put_i8(w, dim);
    if (!rc) rc = put_i8(w, crv->form);
    if (!rc) rc = put_i16(w, crv->nbs);
    if (!rc) {
        if (crv->box && crv->box->min && crv->box->max) {
            rc = put_box(w, crv->box, dim, {}, -1);
        } else {
            // No box of its own: the union of the members' boxes (or points).
            std::vector<const double*> pts;
            for (KV_SPLINE* bs : members) {
                if (bs->box && bs->box->min && bs->box->max && bs->dim >= dim) {
                    pts.push_back(bs->box->min);
                    pts.push_back(bs->box->max);
                } else {
                    for (KV_NODE* p = bs->node0; p && p->Pw; p = p->next) pts.push_back(p->Pw);
                }
            }
            rc = put_box(w, nullptr, dim, pts, -1);
        }
    }
    for (KV_SPLINE* bs : members)
        if (!rc) rc = write_nested(w, bs);
    if (rc) return rc;
    return end_data(w);
}

KV_SNODE* back_u(KV_SNODE* s, int k)
{
    for (int i = 0; i < k && s; ++i) s = s->uprev;
    return s;
}
KV_SNODE* back_v(KV_SNODE* s, int k)
{
    for (int i = 0; i < k && s; ++i) s = s->vprev;
    return s;
}

int write_surface(KV_SURFACE* srf)
{
    if (!srf || srf->dim != 3 || srf->mu < 1 || srf->nu < 1 || srf->mv < 1 || srf->nv < 1 ||
        !srf->node0) {
        GK_ERROR(
            "ILLEGAL INPUT: !srf || srf->dim != 3 || srf->mu < 1 || srf->nu < 1 || srf->mv < 1 "
            "|| srf->nv < 1 || !srf->node0");
        return GK_ILLEGAL_INPUT;
    }
    if (srf->mu > 127 || srf->mv > 127 || srf->nu > 32767 || srf->nv > 32767) {
        GK_ERROR("ILLEGAL INPUT: surface: srf->mu > 127 || srf->mv > 127 || srf->nu > 32767 || "
                 "srf->nv > 32767");
        return GK_ILLEGAL_INPUT;
    }
    KV_SNODE* nd0 = back_v(back_u(srf->node0, srf->mu - 1), srf->mv - 1);
    if (!nd0) {
        GK_ERROR("ILLEGAL INPUT: !nd0");
        return GK_ILLEGAL_INPUT;
    }
    const int nku = srf->nu + 2 * srf->mu - 1, nkv = srf->nv + 2 * srf->mv - 1;
    const int cu = srf->nu + srf->mu, cv = srf->nv + srf->mv;
    std::vector<double> uk, vk;
    KV_SNODE* nd = nd0;
    for (int i = 0; i < nku; ++i, nd = nd->unext) {
        if (!nd) return GK_ILLEGAL_INPUT;
        if (!nd->u) {
            GK_ERROR("ILLEGAL INPUT: !nd->u");
            return GK_ILLEGAL_INPUT;
        }
        uk.push_back(*nd->u);
    }
    nd = nd0;
    for (int i = 0; i < nkv; ++i, nd = nd->vnext) {
        if (!nd) return GK_ILLEGAL_INPUT;
        if (!nd->v) {
            GK_ERROR("ILLEGAL INPUT: !nd->v");
            return GK_ILLEGAL_INPUT;
        }
        vk.push_back(*nd->v);
    }
    std::vector<const double*> pts;
    KV_SNODE* col = srf->node0;
    for (int i = 0; i < cu; ++i, col = col->unext) {
        if (!col) return GK_ILLEGAL_INPUT;
        nd = col;
        for (int j = 0; j < cv; ++j, nd = nd->vnext) {
            if (!nd) return GK_ILLEGAL_INPUT;
            if (!nd->Pw) {
                GK_ERROR("ILLEGAL INPUT: !nd->Pw");
                return GK_ILLEGAL_INPUT;
            }
            pts.push_back(nd->Pw);
        }
    }
    const bool rat = srf->ratu || srf->ratv;
    const int np = 3 + (rat ? 1 : 0);
    const bool homog = srf->ratu == -1 || srf->ratv == -1;
    Writer w;
    int rc = begin_data(w, TCODE_KV_SURFACE,
                        14 + 8 * (6 + uk.size() + vk.size() + pts.size() * static_cast<size_t>(np)));
    if (!rc) rc = put_i8(w, srf->dim);
    if (!rc) rc = put_i8(w, srf->stype);
    if (!rc) rc = put_i8(w, srf->mu);
    if (!rc) rc = put_i8(w, srf->mv);
    if (!rc) rc = put_i16(w, srf->nu);
    if (!rc) rc = put_i16(w, srf->nv);
    if (!rc) rc = put_i8(w, srf->ratu);
    if (!rc) rc = put_i8(w, srf->ratv);
    if (!rc) rc = put_i8(w, srf->formu);
    if (!rc) rc = put_i8(w, srf->formv);
    if (!rc) rc = put_i8(w, srf->poleu);
    if (!rc) rc = put_i8(w, srf->polev);
    if (!rc) rc = put_box(w, srf->box, 3, pts, homog ? 3 : -1);
    if (!rc) rc = put_f64s(w, uk.data(), nku);
    if (!rc) rc = put_f64s(w, vk.data(), nkv);
    for (const double* p : pts)
        if (!rc) rc = put_f64s(w, p, np);
    if (rc) return rc;
    return end_data(w);
}

KV_FACE* face_of(const KV_TEDGE* te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

int write_tedge(KV_TEDGE* te)
{
    if (!te || !te->pedge) {
        GK_ERROR("ILLEGAL INPUT: !tedge || !tedge->pedge");
        return GK_ILLEGAL_INPUT;
    }
    if (te->gcon < -2 || te->gcon > 2) {
        GK_ERROR("ILLEGAL INPUT: trimmed edge: tedge->gcon < -2 || tedge->gcon > 2");
        return GK_ILLEGAL_INPUT;
    }
    const int revedge = kv_te_revedge_to_write(te);
    if (revedge < 0) {
        GK_ERROR("ILLEGAL INPUT: trimmed edge: tedge->revedge < -1 || tedge->revedge > 1");
        return GK_ILLEGAL_INPUT;
    }
    // A 3-D edge held as a spline is stored as a curve of that one spline.
    KV_CURVE wrap{};
    KV_OB* edge = te->edge;
    if (edge && edge->rec == KV_SPLINE_ID) {
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(edge);
        wrap.rec = KV_CURVE_ID;
        wrap.dim = bs->dim;
        wrap.nbs = 1;
        wrap.form = bs->form;
        wrap.bs0 = bs;
        wrap.bs = bs;
        wrap.box = bs->box;
        edge = &wrap;
    } else if (edge && edge->rec != KV_CURVE_ID) {
        GK_ERROR("ILLEGAL INPUT: trimmed edge: tedge->edge is neither a spline nor a curve");
        return GK_ILLEGAL_INPUT;
    }
    int flags = edge ? 1 : 0;
    if (te->twin) {
        KV_FACE* f = face_of(te);
        flags |= f && face_of(te->twin) == f ? 2 : 4;
    }
    Writer w;
    int rc = begin_data(w, TCODE_KV_TEDGE, 29);
    if (!rc) rc = put_i8(w, flags);
    if (!rc) rc = put_i32(w, revedge);
    if (!rc) rc = put_i32(w, te->gcon);
    if (!rc) rc = put_i32(w, te->mono);
    if (!rc) rc = put_f64(w, te->e_tol);
    if (!rc) rc = put_f64(w, te->pe_tol);
    if (!rc) rc = write_nested(w, te->pedge);
    if (!rc && edge) rc = write_nested(w, edge);
    if (rc) return rc;
    return end_data(w);
}

// The edges of a boundary in ring order, the ring checked.
int boundary_edges(KV_BOUNDARY* bnd, std::vector<KV_TEDGE*>& out)
{
    KV_TEDGE* te0 = bnd->te0;
    if (!te0) {
        GK_ERROR("ILLEGAL INPUT: !te0");
        return GK_ILLEGAL_INPUT;
    }
    KV_TEDGE* te = te0;
    int i = 0;
    do {
        out.push_back(te);
        te = te->next;
    } while (te && te != te0 && ++i < kRingLimit);
    if (te != te0) {
        GK_ERROR("ILLEGAL INPUT: te != te0");
        return GK_ILLEGAL_INPUT;
    }
    return 0;
}

int write_boundary(KV_BOUNDARY* bnd)
{
    if (!bnd || !bnd->te0 || !bnd->box || !bnd->box->min || !bnd->box->max) {
        GK_ERROR("ILLEGAL INPUT: !bnd || !bnd->te0 || !bnd->box");
        return GK_ILLEGAL_INPUT;
    }
    std::vector<KV_TEDGE*> edges;
    if (int rc = boundary_edges(bnd, edges)) return rc;
    Writer w;
    int rc = begin_data(w, TCODE_KV_BOUNDARY, 40);
    if (!rc) rc = put_i32(w, static_cast<int>(edges.size()));
    if (!rc) rc = put_i32(w, bnd->btype);
    const double box[4] = {bnd->box->min[0], bnd->box->min[1], bnd->box->max[0], bnd->box->max[1]};
    if (!rc) rc = put_f64s(w, box, 4);
    for (KV_TEDGE* te : edges)
        if (!rc) rc = write_nested(w, te);
    if (rc) return rc;
    return end_data(w);
}

// The boundaries of a face and all their edges in list order, checked.
int face_walk(KV_FACE* face, std::vector<KV_BOUNDARY*>& bnds, std::vector<KV_TEDGE*>& edges)
{
    KV_BOUNDARY* bnd0 = face->ob;
    if (!bnd0) {
        GK_ERROR("ILLEGAL INPUT: !bnd0");
        return GK_ILLEGAL_INPUT;
    }
    KV_BOUNDARY* bnd = bnd0;
    int i = 0;
    do {
        bnds.push_back(bnd);
        if (int rc = boundary_edges(bnd, edges)) return rc;
        bnd = bnd->next;
    } while (bnd && bnd != bnd0 && ++i < kRingLimit);
    if (bnd != bnd0) {
        GK_ERROR("ILLEGAL INPUT: bnd != bnd0");
        return GK_ILLEGAL_INPUT;
    }
    return 0;
}

// The twin table of the edges of list (in list order): for each its twin's
// position in the list.
int twin_table(const std::vector<KV_TEDGE*>& list, std::vector<int>& table)
{
    if (list.size() > 32767) {
        GK_ERROR("ILLEGAL INPUT: twincnt > 32767");
        return GK_ILLEGAL_INPUT;
    }
    const int twincnt = static_cast<int>(list.size());
    for (KV_TEDGE* te : list) {
        int j = 0;
        while (j < twincnt && list[j] != te->twin) ++j;
        if (j >= twincnt) {
            GK_ERROR("ILLEGAL INPUT: j >= twincnt");
            return GK_ILLEGAL_INPUT;
        }
        table.push_back(j);
    }
    return 0;
}

int put_face_box(Writer& w, const KV_BOX* box)
{
    if (int rc = put_f64s(w, box->min, 3)) return rc;
    return put_f64s(w, box->max, 3);
}

int write_face(KV_FACE* face)
{
    if (!face || !face->box || !face->box->min || !face->box->max || !face->srf ||
        face->srf->dim != 3) {
        GK_ERROR("ILLEGAL INPUT: !face || !face->box || !face->srf || face->srf->dim != 3");
        return GK_ILLEGAL_INPUT;
    }
    std::vector<KV_BOUNDARY*> bnds;
    std::vector<KV_TEDGE*> edges, same;
    if (int rc = face_walk(face, bnds, edges)) return rc;
    for (KV_TEDGE* te : edges)
        if (te->twin && face_of(te->twin) == face) same.push_back(te);
    std::vector<int> table;
    if (int rc = twin_table(same, table)) return rc;
    Writer w;
    int rc = begin_data(w, TCODE_KV_FACE, 64 + 2 * table.size());
    if (!rc) rc = put_i32(w, face->flipnorm ? 1 : 0);
    if (!rc) rc = put_i32(w, face->ftype);
    if (!rc) rc = put_i32(w, 2 * static_cast<int>(bnds.size()) + 1);
    if (!rc) rc = put_face_box(w, face->box);
    if (!rc) rc = put_i32(w, static_cast<int>(same.size()));
    for (int j : table)
        if (!rc) rc = put_i16(w, j);
    if (!rc) rc = write_nested(w, face->srf);
    for (KV_BOUNDARY* b : bnds)
        if (!rc) rc = write_nested(w, b);
    if (rc) return rc;
    return end_data(w);
}

int write_shell(KV_SHELL* shell)
{
    if (!shell || !shell->box || !shell->box->min || !shell->box->max || !shell->face0) {
        GK_ERROR("ILLEGAL INPUT: !shell || !shell->box || !shell->f");
        return GK_ILLEGAL_INPUT;
    }
    std::vector<KV_FACE*> faces;
    std::vector<KV_TEDGE*> other;
    KV_FACE* face0 = shell->face0;
    KV_FACE* face = face0;
    int i = 0;
    do {
        faces.push_back(face);
        std::vector<KV_BOUNDARY*> bnds;
        std::vector<KV_TEDGE*> edges;
        if (int rc = face_walk(face, bnds, edges)) return rc;
        for (KV_TEDGE* te : edges)
            if (te->twin && face_of(te->twin) != face_of(te)) other.push_back(te);
        face = face->next;
    } while (face && face != face0 && ++i < kRingLimit);
    if (face != face0) {
        GK_ERROR("ILLEGAL INPUT: face != face0");
        return GK_ILLEGAL_INPUT;
    }
    std::vector<int> table;
    if (int rc = twin_table(other, table)) return rc;
    Writer w;
    int rc = begin_data(w, TCODE_KV_SHELL, 60 + 2 * table.size());
    // An outer flag of 2 (not yet decided) is stored as open.
    const int outer = shell->outer == 1 || shell->outer == -1 ? shell->outer : 0;
    if (!rc) rc = put_i32(w, outer);
    if (!rc) rc = put_i32(w, static_cast<int>(faces.size()));
    if (!rc) rc = put_face_box(w, shell->box);
    if (!rc) rc = put_i32(w, static_cast<int>(other.size()));
    for (int j : table)
        if (!rc) rc = put_i16(w, j);
    for (KV_FACE* f : faces)
        if (!rc) rc = write_nested(w, f);
    if (rc) return rc;
    return end_data(w);
}

// ---------------------------------------------------------------- reading

// A record's fields come from the stream or, for a record whose body was
// read whole, from memory: mem holds the body, the stream's bytes from
// position at on, and pos is where the reading stands in them.  The
// checks, results and places where reading stops are the same either way;
// only the stream calls differ.
struct Reader {
    GK_IO_HEADER h{};  // the data chunk: CRC register, end = past its CRC
    int nested = 0;
    const unsigned char* mem = nullptr;
    long long at = 0;
    size_t pos = 0;
};

bool g_read_whole = true;

long long tell(Reader& r)
{
    return r.mem ? r.at + static_cast<long long>(r.pos) : GK_IO_Tell(r.h.file);
}

// Bytes left for the class's own fields and nested chunks (the CRC kept).
long long bytes_left(Reader& r)
{
    const long long pos = tell(r);
    if (pos < 0) return -1;
    return r.h.end - 2 - pos;
}

// n bytes that bytes_left has found to be there.
int read_raw(Reader& r, void* p, int n)
{
    if (!r.mem) return GK_IO_ReadByte(n, p, &r.h);
    // Already through the CRC register when the body was read.
    std::memcpy(p, r.mem + r.pos, static_cast<size_t>(n));
    r.pos += static_cast<size_t>(n);
    return 0;
}

int get_bytes(Reader& r, void* p, int n)
{
    const long long left = bytes_left(r);
    if (left < n) return left < 0 ? GK_UNABLE_TO_SEEK : GK_UNEXPECTED_VALUE;
    return read_raw(r, p, n);
}
int get_i8(Reader& r, int* v)
{
    signed char b;
    int rc = get_bytes(r, &b, 1);
    *v = b;
    return rc;
}
int get_u8(Reader& r, int* v)
{
    unsigned char b;
    int rc = get_bytes(r, &b, 1);
    *v = b;
    return rc;
}
int get_i16(Reader& r, int* v)
{
    unsigned char b[2] = {0, 0};
    int rc = get_bytes(r, b, 2);
    *v = static_cast<int16_t>(b[0] | (b[1] << 8));
    return rc;
}
int get_i32(Reader& r, int* v)
{
    unsigned char b[4] = {0, 0, 0, 0};
    int rc = get_bytes(r, b, 4);
    *v =
        static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return rc;
}
// Every double of an object is a coordinate, weight, knot, box corner or
// tolerance: one that is not finite is refused.
int get_f64(Reader& r, double* d)
{
    unsigned char b[8];
    int rc = get_bytes(r, b, 8);
    if (rc) return rc;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    std::memcpy(d, &u, 8);
    return std::isfinite(*d) ? 0 : GK_UNEXPECTED_VALUE;
}

// A place in the data chunk to go back to.
struct Mark {
    long long at;
    unsigned short crc;
};

// Goes back to a mark (a seek that fails leaves the stream where it is: the
// item-by-item reading then fails as the stream stands).
void back(Reader& r, const Mark& mark)
{
    if (r.mem) {
        r.pos = static_cast<size_t>(mark.at - r.at);
        return;
    }
    if (GK_IO_Seek(r.h.file, mark.at) == GK_SUCCESS) r.h.crc = mark.crc;
}

// n bytes in one read when they all fit and the read succeeds: true.  Else
// false, with the reader back where it stood, for the caller to read item
// by item.
bool take(Reader& r, void* p, int n, Mark* mark)
{
    if (bytes_left(r) < n) return false;
    *mark = {tell(r), r.h.crc};
    if (read_raw(r, p, n) == 0) return true;
    back(r, *mark);
    return false;
}

// n doubles: when they all fit, one position check, one read and one CRC
// step for the whole array.  A read that fails, or a double that is not
// finite, goes back and reads one double at a time, so that the result and
// the place where the reading stops are the same either way.
int get_f64s(Reader& r, double* d, int n)
{
    Mark mark;
    if (n > 1 && n < (1 << 27) && take(r, d, 8 * n, &mark)) {
        unsigned char* b = reinterpret_cast<unsigned char*>(d);
        bool finite = true;
        for (int i = 0; i < n; ++i, b += 8) {
            uint64_t u = 0;
            for (int k = 7; k >= 0; --k) u = (u << 8) | b[k];
            std::memcpy(d + i, &u, 8);
            finite = finite && std::isfinite(d[i]);
        }
        if (finite) return 0;
        back(r, mark);
    }
    for (int i = 0; i < n; ++i)
        if (int rc = get_f64(r, d + i)) return rc;
    return 0;
}

// A record's leading integer fields (sizes in bytes) into head: in one
// read, or field by field when they do not all come.
template <size_t N> int get_head(Reader& r, unsigned char* head, const int (&field)[N])
{
    int total = 0;
    for (int n : field) total += n;
    Mark mark;
    if (take(r, head, total, &mark)) return 0;
    int at = 0;
    for (int n : field) {
        if (int rc = get_bytes(r, head + at, n)) return rc;
        at += n;
    }
    return 0;
}

// Room for a body read whole: on the stack for the usual small records.
struct Body {
    static constexpr size_t kLocal = 1024;
    unsigned char local[kLocal];
    unsigned char* heap = nullptr;
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() { kv_release(heap); }
};

// Reads the rest of the data chunk, its CRC included, in one read through
// the CRC register and puts the reader on the copy: false, the reader and
// the stream as they stood, when the bytes cannot all be had (a chunk
// running past the end of the file, no memory for a large one).
bool read_body(Reader& r, Body* body)
{
    // The rest is the data chunk's length (an int of at least 2) from its
    // first field on.
    const long long at = GK_IO_Tell(r.h.file);
    if (at < 0) return false;
    const size_t n = static_cast<size_t>(r.h.end - at);
    unsigned char* buf = body->local;
    if (n > Body::kLocal) {
        // Nothing is allocated for more than the file holds.
        const long long size = GK_IO_Size(r.h.file);
        if (size < r.h.end) return false;
        buf = body->heap = static_cast<unsigned char*>(kv_alloc(n));
        if (!buf) return false;
    }
    const unsigned short crc = r.h.crc;
    if (GK_IO_ReadByte(static_cast<int>(n), buf, &r.h) != GK_SUCCESS) {
        r.h.crc = crc;
        // Where a failed read leaves the stream is the stream's business:
        // back to the start, for the item-by-item reading.
        GK_IO_Seek(r.h.file, at);
        return false;
    }
    r.mem = buf;
    r.at = at;
    r.pos = 0;
    return true;
}

// The stream put where the reading of the body stands.
void leave_body(Reader& r)
{
    if (!r.mem) return;
    GK_IO_Seek(r.h.file, tell(r));
    r.mem = nullptr;
}

// The two CRC bytes; GK_CRC_FAILED when the register is not 0 after them.
int read_crc(Reader& r)
{
    if (!r.mem) return GK_IO_ReadCRC(&r.h);
    r.pos += 2;
    return r.h.crc == 0 ? GK_SUCCESS : GK_CRC_FAILED;
}

// Room for n doubles: on the stack for the usual small counts.
class Doubles {
public:
    explicit Doubles(size_t n)
    {
        if (n > kLocal) heap_.resize(n);
    }
    double* data() { return heap_.empty() ? local_ : heap_.data(); }

private:
    static constexpr size_t kLocal = 64;
    double local_[kLocal];
    std::vector<double> heap_;
};

// Fails unless count items of size bytes fit in what is left.
int fits(Reader& r, long long count, long long size)
{
    const long long left = bytes_left(r);
    if (left < 0) return GK_UNABLE_TO_SEEK;
    return count < 0 || count * size > left ? GK_UNEXPECTED_VALUE : 0;
}

int read_box(Reader& r, KV_BOX** box, int n)
{
    Doubles b(2 * static_cast<size_t>(n));
    if (int rc = get_f64s(r, b.data(), 2 * n)) return rc;
    if (box && kv_box_from_corners(box, b.data(), b.data() + n, n) != 0) return GK_OUT_OF_MEMORY;
    return 0;
}

// Reads the next nested object chunk, which must be of class typecode.
template <class T> int read_nested(Reader& r, unsigned int typecode, T** out)
{
    *out = nullptr;
    GK_IO_HEADER parent{};
    parent.file = r.h.file;
    parent.end = r.h.end - 2;
    GK_IO_HEADER sub{};
    int rc = GK_IO_ReadInnerChunkHeader(&parent, &sub);
    if (rc == GK_END_OF_FILE) return GK_UNEXPECTED_VALUE;
    if (rc) return rc;
    if (sub.typecode != typecode) return GK_UNEXPECTED_VALUE;
    KV_OB* ob = nullptr;
    FILE* f = g_file;
    const int on = r.h.crc_on;
    r.h.crc_on = 0;
    rc = GK_ReadKvObject(&sub, 1, &ob);
    r.h.crc_on = on;
    g_file = f;
    *out = static_cast<T*>(ob);
    return rc;
}

void free_ob(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// Assigns count knots to the nodes from first on, one shared cell per run.
// GK_UNEXPECTED_VALUE for a decreasing knot.
template <class NODE, class STEP, class CELL>
int share_knots(NODE* first, const double* knot, int count, STEP step, CELL cell)
{
    double* run = nullptr;
    NODE* nd = first;
    for (int i = 0; i < count; ++i, nd = step(nd)) {
        if (!nd) return GK_UNEXPECTED_VALUE;
        if (run && knot[i] < *run) return GK_UNEXPECTED_VALUE;
        if (!run || *run != knot[i]) {
            // In the nodes' own block while it has room, else from the heap.
            run = static_cast<double*>(kv_block_alloc(kv_block_of(nd), sizeof(double)));
            if (!run) return GK_OUT_OF_MEMORY;
            *run = knot[i];
        }
        cell(nd) = run;
    }
    return 0;
}

int read_spline(Reader& r, KV_OB** out)
{
    // dim, kind, order: one byte each; cv two; form, ctype one each.
    unsigned char head[7];
    static constexpr int kField[] = {1, 1, 1, 2, 1, 1};
    int rc = get_head(r, head, kField);
    if (rc) return rc;
    const int dim = static_cast<signed char>(head[0]);
    const int kind = static_cast<signed char>(head[1]);
    const int order = static_cast<signed char>(head[2]);
    const int cv = static_cast<int16_t>(head[3] | (head[4] << 8));
    const int form = static_cast<signed char>(head[5]);
    const int ctype = head[6];
    if (dim < 1 || kind < 0 || kind > 2 || order < 2 || cv < order || form < 0 || form > 3)
        return GK_UNEXPECTED_VALUE;
    if (dim > KV_MAX_STREAM_DIM || order - 1 > KV_MAX_STREAM_DEGREE) return GK_UNEXPECTED_VALUE;
    const int m = order - 1, n = cv - order + 1, K = n + 2 * m - 1;
    const int rat = kind == 0 ? 0 : kind == 1 ? -1 : 1;
    const int np = dim + (rat ? 1 : 0);
    // Box, knots and points must fit before the spline is built.
    if ((rc = fits(r, 2LL * dim + static_cast<long long>(K - 2 * (m - 1)) + 1LL * cv * np, 8)))
        return rc;
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, ctype, m, n, rat, form == 3 ? 0 : form);
    if (!bs) return GK_OUT_OF_MEMORY;
    rc = read_box(r, &bs->box, dim);
    int flags = 0;
    if (!rc && order > 2) {
        rc = get_i8(r, &flags);
        if (!rc && (flags < 0 || flags > 3)) rc = GK_UNEXPECTED_VALUE;
    }
    const int lead = (flags & 1) ? m - 1 : 0, tail = (flags & 2) ? m - 1 : 0;
    const int count = K - lead - tail;
    Doubles knot_room(static_cast<size_t>(K));
    double* knots = knot_room.data();
    if (!rc) rc = get_f64s(r, knots + lead, count);
    if (!rc) {
        for (int i = 0; i < lead; ++i) knots[i] = knots[lead];
        for (int i = 0; i < tail; ++i) knots[K - 1 - i] = knots[K - 1 - tail];
        rc = share_knots(
            kv_bs_first_node(bs), knots, K, [](KV_NODE* nd) { return nd->next; },
            [](KV_NODE* nd) -> double*& { return nd->t; });
    }
    if (!rc && !(*bs->noden->t > *bs->node0->t)) rc = GK_UNEXPECTED_VALUE;
    // The points of as many nodes as a batch holds in one read, after the
    // nodes are checked.
    int have = 0;
    for (KV_NODE* nd = bs->node0; !rc && have < cv && nd && nd->Pw; nd = nd->next) ++have;
    constexpr int kBatch = 64;
    double batch[kBatch];
    const int per = np <= kBatch ? kBatch / np : 1;
    KV_NODE* nd = bs->node0;
    for (int i = 0; !rc && i < have; i += per) {
        const int k = have - i < per ? have - i : per;
        if (np > kBatch) {
            rc = get_f64s(r, nd->Pw, np);
            nd = nd->next;
            continue;
        }
        rc = get_f64s(r, batch, k * np);
        const double* from = batch;
        for (int j = 0; !rc && j < k; ++j, nd = nd->next)
            for (int c = 0; c < np; ++c) nd->Pw[c] = *from++;
    }
    if (!rc && have < cv) {
        // A node without its point: the points up to it are read first.
        rc = GK_UNEXPECTED_VALUE;
    }
    if (rc) {
        free_ob(bs);
        return rc;
    }
    bs->node = bs->node0;
    *out = bs;
    return 0;
}

int read_curve(Reader& r, KV_OB** out)
{
    // dim and form one byte each, nbs two.
    unsigned char head[4];
    static constexpr int kField[] = {1, 1, 2};
    int rc = get_head(r, head, kField);
    if (rc) return rc;
    const int dim = static_cast<signed char>(head[0]);
    const int form = static_cast<signed char>(head[1]);
    const int nbs = static_cast<int16_t>(head[2] | (head[3] << 8));
    if (dim < 1 || nbs < 1 || form < -1 || form > 2) return GK_UNEXPECTED_VALUE;
    // Each member is a chunk of at least 10 bytes.
    if ((rc = fits(r, 16LL * dim + 10LL * nbs, 1))) return rc;
    KV_CURVE* crv = kv_crv_new(dim);
    if (!crv) return GK_OUT_OF_MEMORY;
    crv->form = form;
    rc = read_box(r, &crv->box, dim);
    KV_SPLINE* first = nullptr;
    int got = 0;
    for (int i = 0; !rc && i < nbs; ++i) {
        KV_SPLINE* bs = nullptr;
        rc = read_nested(r, TCODE_KV_SPLINE, &bs);
        if (!rc && bs->dim != dim) rc = GK_UNEXPECTED_VALUE;
        if (bs) {
            // A lone ring of its own: put it at the end of the curve's ring.
            if (!first) {
                first = bs;
            } else {
                KV_SPLINE* last = first->prev;
                bs->prev = last;
                bs->next = first;
                last->next = bs;
                first->prev = bs;
            }
            ++got;
        }
    }
    crv->bs0 = crv->bs = first;
    crv->nbs = got;
    if (rc) {
        free_ob(crv);
        return rc;
    }
    *out = crv;
    return 0;
}

int read_surface(Reader& r, KV_OB** out)
{
    int f[12];
    int rc = 0;
    rc = get_i8(r, &f[0]);               // dim
    if (!rc) rc = get_u8(r, &f[1]);      // stype
    if (!rc) rc = get_i8(r, &f[2]);      // mu
    if (!rc) rc = get_i8(r, &f[3]);      // mv
    if (!rc) rc = get_i16(r, &f[4]);     // nu
    if (!rc) rc = get_i16(r, &f[5]);     // nv
    for (int i = 6; !rc && i < 12; ++i)  // ratu ratv formu formv poleu polev
        rc = get_i8(r, &f[i]);
    if (rc) return rc;
    const int dim = f[0], mu = f[2], mv = f[3], nu = f[4], nv = f[5];
    if (dim < 1 || mu < 1 || mv < 1 || nu < 1 || nv < 1) return GK_UNEXPECTED_VALUE;
    if (dim > KV_MAX_STREAM_DIM || mu > KV_MAX_STREAM_DEGREE || mv > KV_MAX_STREAM_DEGREE)
        return GK_UNEXPECTED_VALUE;
    for (int i = 6; i < 10; ++i)
        if (f[i] < (i < 8 ? -1 : 0) || f[i] > (i < 8 ? 1 : 2)) return GK_UNEXPECTED_VALUE;
    const int nku = nu + 2 * mu - 1, nkv = nv + 2 * mv - 1;
    const int np = dim + (f[6] || f[7] ? 1 : 0);
    if ((rc = fits(r,
                   2LL * dim + nku + nkv +
                       static_cast<long long>(nu + mu) * static_cast<long long>(nv + mv) * np,
                   8)))
        return rc;
    KV_SURFACE* srf = kv_bld_srf(dim, f[1], mu, mv, nu, nv, f[6], f[7], f[8], f[9]);
    if (!srf) return GK_OUT_OF_MEMORY;
    srf->poleu = f[10];
    srf->polev = f[11];
    KV_SNODE* corner = back_v(back_u(srf->node0, mu - 1), mv - 1);
    rc = corner ? read_box(r, &srf->box, dim) : GK_UNEXPECTED_VALUE;
    std::vector<double> uk(nku), vk(nkv);
    if (!rc) rc = get_f64s(r, uk.data(), nku);
    if (!rc) rc = get_f64s(r, vk.data(), nkv);
    if (!rc)
        rc = share_knots(
            corner, uk.data(), nku, [](KV_SNODE* s) { return s->unext; },
            [](KV_SNODE* s) -> double*& { return s->u; });
    if (!rc)
        rc = share_knots(
            corner, vk.data(), nkv, [](KV_SNODE* s) { return s->vnext; },
            [](KV_SNODE* s) -> double*& { return s->v; });
    if (!rc) {
        for (KV_SNODE* row = corner; row; row = row->vnext)
            for (KV_SNODE* s = row; s; s = s->unext) {
                if (s->vprev) s->u = s->vprev->u;
                if (s->uprev) s->v = s->uprev->v;
            }
        if (!(*srf->noden->u > *srf->node0->u) || !(*srf->noden->v > *srf->node0->v))
            rc = GK_UNEXPECTED_VALUE;
    }
    KV_SNODE* col = srf->node0;
    for (int i = 0; !rc && i < nu + mu; ++i, col = col->unext) {
        KV_SNODE* s = col;
        for (int j = 0; !rc && j < nv + mv; ++j, s = s->vnext) {
            if (!s || !s->Pw) {
                rc = GK_UNEXPECTED_VALUE;
                break;
            }
            rc = get_f64s(r, s->Pw, np);
        }
    }
    if (rc) {
        kv_free_srf(&srf);
        return rc;
    }
    srf->node = srf->node0;
    *out = srf;
    return 0;
}

int read_tedge(Reader& r, KV_OB** out)
{
    int flags, revedge, gcon, mono;
    double e_tol, pe_tol;
    int rc = get_i8(r, &flags);
    if (!rc) rc = get_i32(r, &revedge);
    if (!rc) rc = get_i32(r, &gcon);
    if (!rc) rc = get_i32(r, &mono);
    if (!rc) rc = get_f64(r, &e_tol);
    if (!rc) rc = get_f64(r, &pe_tol);
    if (rc) return rc;
    if (flags < 0 || flags > 7 || (flags & 6) == 6 || revedge < 0 || revedge > 1 || gcon < -2 ||
        gcon > 2)
        return GK_UNEXPECTED_VALUE;
    KV_CURVE* pedge = nullptr;
    KV_CURVE* edge = nullptr;
    // The parameter-space curve is 2-D, the 3-D edge 3-D.
    rc = read_nested(r, TCODE_KV_CURVE, &pedge);
    if (!rc && pedge->dim != 2) rc = GK_UNEXPECTED_VALUE;
    if (!rc && (flags & 1)) rc = read_nested(r, TCODE_KV_CURVE, &edge);
    if (!rc && edge && edge->dim != 3) rc = GK_UNEXPECTED_VALUE;
    KV_TEDGE* te = nullptr;
    if (!rc) {
        te = kv_bld_tedge(nullptr, nullptr, nullptr, edge, e_tol, revedge, gcon, mono, pedge,
                          pe_tol, nullptr);
        if (!te) rc = GK_OUT_OF_MEMORY;
    }
    if (rc) {
        free_ob(pedge);
        free_ob(edge);
        return rc;
    }
    pedge->owner = te;
    if (edge) edge->owner = te;
    te->twin = (flags & 2) ? &g_mark_same : (flags & 4) ? &g_mark_other : nullptr;
    *out = te;
    return 0;
}

// Clears every twin mark of the ring of edges (marks of the kind given, or
// both with null).
void clear_marks_bnd(KV_BOUNDARY* bnd, const KV_TEDGE* kind)
{
    kv_ring_each(bnd->te0, [&](KV_TEDGE* te) {
        if ((te->twin == &g_mark_same || te->twin == &g_mark_other) && (!kind || te->twin == kind))
            te->twin = nullptr;
        return 0;
    });
}
void clear_marks_face(KV_FACE* face, const KV_TEDGE* kind)
{
    kv_ring_each(face->ob, [&](KV_BOUNDARY* b) {
        clear_marks_bnd(b, kind);
        return 0;
    });
}

int read_boundary(Reader& r, KV_OB** out)
{
    int count, btype;
    double box[4];
    int rc = get_i32(r, &count);
    if (!rc) rc = get_i32(r, &btype);
    if (!rc) rc = get_f64s(r, box, 4);
    if (rc) return rc;
    if (count < 1 || btype < 0 || btype > 1) return GK_UNEXPECTED_VALUE;
    if ((rc = fits(r, count, 10))) return rc;
    KV_TEDGE* te0 = nullptr;
    for (int i = 0; !rc && i < count; ++i) {
        KV_TEDGE* te = nullptr;
        rc = read_nested(r, TCODE_KV_TEDGE, &te);
        if (te) kv_ring_append(&te0, te, static_cast<KV_BOUNDARY*>(nullptr));
    }
    KV_BOUNDARY* bnd = nullptr;
    if (!rc) {
        bnd = kv_bld_boundary(nullptr, nullptr, nullptr, btype, te0);
        if (!bnd) rc = GK_OUT_OF_MEMORY;
    }
    if (!rc) {
        const double lo[2] = {box[0], box[1]}, hi[2] = {box[2], box[3]};
        if (kv_box_from_corners(&bnd->box, lo, hi, 2) != 0) rc = GK_OUT_OF_MEMORY;
    }
    if (rc) {
        if (bnd) {
            clear_marks_bnd(bnd, nullptr);
            free_ob(bnd);
        } else if (te0) {
            kv_ring_each(te0, [](KV_TEDGE* te) {
                te->twin = nullptr;
                return 0;
            });
            kv_ring_delete(te0);
        }
        return rc;
    }
    *out = bnd;
    return 0;
}

// Reads a twin table of twincnt entries and checks it: every entry in
// range, no edge its own twin, every pair mutual.
int read_twin_table(Reader& r, int twincnt, std::vector<int>& table)
{
    if (twincnt < 0) return GK_UNEXPECTED_VALUE;
    if (int rc = fits(r, twincnt, 2)) return rc;
    table.resize(twincnt);
    for (int k = 0; k < twincnt; ++k)
        if (int rc = get_i16(r, &table[k])) return rc;
    for (int k = 0; k < twincnt; ++k) {
        const int j = table[k];
        if (j < 0 || j >= twincnt || j == k || table[j] != k) return GK_UNEXPECTED_VALUE;
    }
    return 0;
}

// Resolves the marks of one kind among the edges of the faces (in list
// order) through the table.
int resolve_marks(const std::vector<KV_FACE*>& faces, const KV_TEDGE* kind,
                  const std::vector<int>& table)
{
    std::vector<KV_TEDGE*> list;
    for (KV_FACE* f : faces)
        kv_ring_each(f->ob, [&](KV_BOUNDARY* b) {
            kv_ring_each(b->te0, [&](KV_TEDGE* te) {
                if (te->twin == kind) list.push_back(te);
                return 0;
            });
            return 0;
        });
    if (list.size() != table.size()) {
        GK_ERROR("ILLEGAL INPUT: i != twincnt");
        return GK_ILLEGAL_INPUT;
    }
    for (size_t k = 0; k < list.size(); ++k) list[k]->twin = list[table[k]];
    return 0;
}

int read_face(Reader& r, KV_OB** out)
{
    int flipnorm, ftype, word, twincnt;
    double box[6];
    int rc = get_i32(r, &flipnorm);
    if (!rc) rc = get_i32(r, &ftype);
    if (!rc) rc = get_i32(r, &word);
    if (!rc) rc = get_f64s(r, box, 6);
    if (!rc) rc = get_i32(r, &twincnt);
    if (rc) return rc;
    if (flipnorm < 0 || flipnorm > 1 || ftype < 0 || word < 0) return GK_UNEXPECTED_VALUE;
    std::vector<int> table;
    if ((rc = read_twin_table(r, twincnt, table))) return rc;
    const int nb = word / 2;
    if ((rc = fits(r, 1LL + nb, 10))) return rc;
    KV_SURFACE* srf = nullptr;
    rc = read_nested(r, TCODE_KV_SURFACE, &srf);
    if (!rc && srf->dim != 3) rc = GK_UNEXPECTED_VALUE;
    KV_BOUNDARY* bnd0 = nullptr;
    if (!rc && word % 2 == 0) {
        bnd0 = kv_srf_natural_bnd(srf, 1);
        if (!bnd0) rc = GK_OUT_OF_MEMORY;
    }
    for (int i = 0; !rc && i < nb; ++i) {
        KV_BOUNDARY* b = nullptr;
        rc = read_nested(r, TCODE_KV_BOUNDARY, &b);
        if (b) kv_ring_append(&bnd0, b, static_cast<KV_FACE*>(nullptr));
    }
    KV_FACE* face = nullptr;
    if (!rc && !bnd0) rc = GK_UNEXPECTED_VALUE;  // a face needs a boundary
    if (!rc) {
        face = kv_bld_face(nullptr, nullptr, nullptr, srf, flipnorm, ftype, bnd0);
        if (!face) rc = GK_OUT_OF_MEMORY;
    }
    if (!rc) rc = resolve_marks({face}, &g_mark_same, table);
    if (!rc && kv_box_from_corners(&face->box, box, box + 3, 3) != 0) rc = GK_OUT_OF_MEMORY;
    if (rc) {
        if (face) {
            clear_marks_face(face, nullptr);
            free_ob(face);
        } else {
            if (bnd0) {
                kv_ring_each(bnd0, [](KV_BOUNDARY* b) {
                    clear_marks_bnd(b, nullptr);
                    return 0;
                });
                kv_ring_delete(bnd0);
            }
            free_ob(srf);
        }
        return rc;
    }
    *out = face;
    return 0;
}

int read_shell(Reader& r, KV_OB** out)
{
    int outer, nf, twincnt;
    double box[6];
    int rc = get_i32(r, &outer);
    if (!rc) rc = get_i32(r, &nf);
    if (!rc) rc = get_f64s(r, box, 6);
    if (!rc) rc = get_i32(r, &twincnt);
    if (rc) return rc;
    if (outer < -1 || outer > 1 || nf < 0 || (nf == 0 && twincnt != 0)) return GK_UNEXPECTED_VALUE;
    std::vector<int> table;
    if ((rc = read_twin_table(r, twincnt, table))) return rc;
    if ((rc = fits(r, nf, 10))) return rc;
    KV_FACE* face0 = nullptr;
    std::vector<KV_FACE*> faces;
    for (int i = 0; !rc && i < nf; ++i) {
        KV_FACE* f = nullptr;
        rc = read_nested(r, TCODE_KV_FACE, &f);
        if (f) {
            kv_ring_append(&face0, f, static_cast<KV_SHELL*>(nullptr));
            faces.push_back(f);
        }
    }
    if (!rc) rc = resolve_marks(faces, &g_mark_other, table);
    KV_SHELL* shell = nullptr;
    if (!rc) {
        shell = kv_bld_shell(nullptr, nullptr, nullptr, outer, face0);
        if (!shell) rc = GK_OUT_OF_MEMORY;
    }
    if (!rc && kv_box_from_corners(&shell->box, box, box + 3, 3) != 0) rc = GK_OUT_OF_MEMORY;
    if (rc) {
        for (KV_FACE* f : faces) clear_marks_face(f, nullptr);
        if (shell)
            free_ob(shell);
        else if (face0)
            kv_ring_delete(face0);
        return rc;
    }
    *out = shell;
    return 0;
}

// The data chunk's header when no read hook is installed: the chunks ahead
// of it are skipped.
int find_data_chunk(GK_IO_HEADER* object, unsigned int data_typecode)
{
    for (;;) {
        GK_IO_HEADER h{};
        int rc = GK_IO_ReadInnerChunkHeader(object, &h);
        if (rc == GK_END_OF_FILE) return GK_UNEXPECTED_VALUE;
        if (rc) return rc;
        if (h.typecode == data_typecode) return 0;
        if ((rc = GK_IO_SkipChunk(&h))) return rc;
    }
}

}  // namespace

void GK_SetKvIOHooks(GK_KV_WRITE_BEGIN_HOOK write_begin, GK_KV_READ_HOOK read,
                     GK_KV_POST_READ_HOOK post_read)
{
    g_write_begin = write_begin;
    g_read = read;
    g_post_read = post_read;
}

void GK_SetKvWriteWhole(int on)
{
    g_write_whole = on != 0;
}

void GK_SetKvReadWhole(int on)
{
    g_read_whole = on != 0;
}

unsigned int GK_KvTypeToTypecode(int type)
{
    switch (type) {
    case KV_SHELL_ID: return TCODE_KV_SHELL;
    case KV_FACE_ID: return TCODE_KV_FACE;
    case KV_BOUNDARY_ID: return TCODE_KV_BOUNDARY;
    case KV_TEDGE_ID: return TCODE_KV_TEDGE;
    case KV_SURFACE_ID: return TCODE_KV_SURFACE;
    case KV_CURVE_ID: return TCODE_KV_CURVE;
    case KV_SPLINE_ID: return TCODE_KV_SPLINE;
    default: return 0;
    }
}

int GK_WriteKvObject(KV_OB* ob, FILE* file)
{
    if (!ob || !file) {
        GK_ERROR("ILLEGAL INPUT: !object || !fileptr");
        return GK_ILLEGAL_INPUT;
    }
    g_file = file;
    const unsigned int typecode = GK_KvTypeToTypecode(ob->rec);
    if (!typecode) return GK_ILLEGAL_INPUT;
    GK_IO_HEADER object{};
    int rc = GK_IO_BeginChunk(typecode, 0, &object, file);
    if (rc) return rc;
    if (g_write_begin && (rc = g_write_begin(ob, typecode, file))) return rc;
    g_file = file;
    switch (ob->rec) {
    case KV_SPLINE_ID: rc = write_spline(static_cast<KV_SPLINE*>(ob)); break;
    case KV_CURVE_ID: rc = write_curve(static_cast<KV_CURVE*>(ob)); break;
    case KV_SURFACE_ID: rc = write_surface(static_cast<KV_SURFACE*>(ob)); break;
    case KV_TEDGE_ID: rc = write_tedge(static_cast<KV_TEDGE*>(ob)); break;
    case KV_BOUNDARY_ID: rc = write_boundary(static_cast<KV_BOUNDARY*>(ob)); break;
    case KV_FACE_ID: rc = write_face(static_cast<KV_FACE*>(ob)); break;
    default: rc = write_shell(static_cast<KV_SHELL*>(ob)); break;
    }
    if (rc) return rc;
    return GK_IO_EndChunk(&object);
}

int GK_ReadKvObject(GK_IO_HEADER* header, int nested, KV_OB** ob_addr)
{
    if (ob_addr) *ob_addr = nullptr;
    if (!header || !header->file) {
        GK_ERROR("ILLEGAL INPUT: !objectheader || !objectheader->file");
        return GK_ILLEGAL_INPUT;
    }
    if (TYPECODE_CATEGORY(header->typecode) != TCODE_KV || header->length < 10) {
        GK_ERROR("ILLEGAL INPUT: TYPECODE_CATEGORY(objectheader->typecode) != TCODE_KV || "
                 "objectheader->length < 10");
        return GK_ILLEGAL_INPUT;
    }
    FILE* file = header->file;
    g_file = file;
    int type = 0;
    switch (header->typecode) {
    case TCODE_KV_SHELL: type = KV_SHELL_ID; break;
    case TCODE_KV_FACE: type = KV_FACE_ID; break;
    case TCODE_KV_BOUNDARY: type = KV_BOUNDARY_ID; break;
    case TCODE_KV_TEDGE: type = KV_TEDGE_ID; break;
    case TCODE_KV_SURFACE: type = KV_SURFACE_ID; break;
    case TCODE_KV_CURVE: type = KV_CURVE_ID; break;
    case TCODE_KV_SPLINE: type = KV_SPLINE_ID; break;
    default: return GK_IO_SkipChunk(header);
    }
    // The object chunk's end bounds everything below; a caller's header
    // without one gets it from the stream.
    GK_IO_HEADER object = *header;
    if (object.end <= 0) {
        const long long pos = GK_IO_Tell(file);
        if (pos < 0) return GK_UNABLE_TO_SEEK;
        object.end = pos + object.length;
    }
    const unsigned int data_typecode = header->typecode + TCODE_KV_DATA_OFFSET;
    void* app = nullptr;
    int rc = g_read ? g_read(header->typecode, data_typecode, nested, &app, file)
                    : find_data_chunk(&object, data_typecode);
    if (rc) return rc;
    g_file = file;
    // The data chunk is the object chunk's last: its length field, just
    // read, must reach exactly to the object's end.
    Reader r;
    {
        const long long pos = GK_IO_Tell(file);
        if (pos < 4 || GK_IO_Seek(file, pos - 4) != GK_SUCCESS) return GK_UNABLE_TO_SEEK;
        GK_IO_HEADER raw{};
        raw.file = file;
        int length = 0;
        if ((rc = GK_IO_ReadInt(&length, &raw))) return rc;
        if (length < 2 || pos + static_cast<long long>(length) != object.end)
            return GK_UNEXPECTED_VALUE;
        r.h.typecode = data_typecode;
        r.h.length = length;
        r.h.file = file;
        r.h.end = object.end;
    }
    r.nested = nested;
    GK_IO_BeginCRC(&r.h);
    // A spline's or surface's data chunk holds no nested chunks: read whole
    // when it can be.
    Body body;
    if (g_read_whole && (type == KV_SPLINE_ID || type == KV_SURFACE_ID)) read_body(r, &body);
    KV_OB* ob = nullptr;
    switch (type) {
    case KV_SPLINE_ID: rc = read_spline(r, &ob); break;
    case KV_CURVE_ID: rc = read_curve(r, &ob); break;
    case KV_SURFACE_ID: rc = read_surface(r, &ob); break;
    case KV_TEDGE_ID: rc = read_tedge(r, &ob); break;
    case KV_BOUNDARY_ID: rc = read_boundary(r, &ob); break;
    case KV_FACE_ID: rc = read_face(r, &ob); break;
    default: rc = read_shell(r, &ob); break;
    }
    if (rc) {
        leave_body(r);
        return rc;
    }
    g_file = file;
    // Nothing may stand between the nested chunks and the CRC.
    if (bytes_left(r) != 0) rc = GK_UNEXPECTED_VALUE;
    if (!rc) rc = read_crc(r);
    leave_body(r);
    if (!rc && !nested) {
        // A top-level edge, boundary or face keeps no pending marks.
        if (type == KV_TEDGE_ID) {
            KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
            te->twin = nullptr;
        } else if (type == KV_BOUNDARY_ID) {
            clear_marks_bnd(static_cast<KV_BOUNDARY*>(ob), nullptr);
        } else if (type == KV_FACE_ID) {
            clear_marks_face(static_cast<KV_FACE*>(ob), nullptr);
        }
    }
    if (rc) {
        if (type == KV_TEDGE_ID) static_cast<KV_TEDGE*>(ob)->twin = nullptr;
        if (type == KV_BOUNDARY_ID) clear_marks_bnd(static_cast<KV_BOUNDARY*>(ob), nullptr);
        if (type == KV_FACE_ID) clear_marks_face(static_cast<KV_FACE*>(ob), nullptr);
        if (type == KV_SHELL_ID)
            kv_ring_each(static_cast<KV_SHELL*>(ob)->face0, [](KV_FACE* f) {
                clear_marks_face(f, nullptr);
                return 0;
            });
        free_ob(ob);
        return rc;
    }
    if (ob_addr) *ob_addr = ob;
    if (!g_post_read) {
        if (!ob_addr) free_ob(ob);
        return 0;
    }
    return g_post_read(ob, nested, app);
}
