// kv_bool.cpp: the boolean interface on shell copies (see kv_bool.h).
#include "kv/boolean/kv_bool.h"

#include <array>
#include <cmath>
#include <vector>

#include "kv/boolean/kv_sh_bool.h"
#include "kv/boolean/kv_sh_csec.h"
#include "kv/boolean/kv_sh_touch.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_pt_class.h"
#include "kv/topology/kv_shell_outer.h"

namespace {

enum BoolOp { BOOL_UNION, BOOL_INTERSECT, BOOL_DIFFERENCE, BOOL_TRIM };

void bool_drop(KV_SHELL** s)
{
    if (!*s) return;
    KV_OB* o = *s;
    kv_delete(&o);
    *s = nullptr;
}

// SA holding SB as a void: SA outward, SB reversed, the two a ring of a
// new part.  Null (the shells unlinked again) when the part cannot be had.
KV_PART* bool_hollow(KV_SHELL* sa, KV_SHELL* sb)
{
    sa->outer = 1;
    kv_shell_flip(sb);
    sb->outer = -1;
    sa->next = sa->prev = sb;
    sb->next = sb->prev = sa;
    KV_PART* p = kv_part_from_shell(sa);
    if (!p) {
        sa->next = sa->prev = sa;
        sb->next = sb->prev = sb;
        sa->owner = sb->owner = nullptr;
    }
    return p;
}

// Whether no face of inner has its inside point outside outer: the
// containment test answers from the first point that decides, so a pair
// whose crossings the shell operation missed (a cut that only touches a
// seam or a rim) would pass for nested.  A point on outer's boundary (a
// face lying on one of outer's) does not count against it.
bool bool_inside_whole(KV_SHELL* inner, KV_SHELL* outer, double tol)
{
    KV_FACE* f = inner->face0;
    if (f) do {
        double u = 0, v = 0, P[3], N[3];
        int flag = 0;
        if (f->srf && kv_face_inner_uv(f, &u, &v, 1e-18, &flag) == 1 &&
            kv_srf_pt_normal(u, v, f->srf, 1, P, N) >= 0 && kv_pt_in_shell(P, outer, tol) == 0)
            return false;
        f = f->next;
    } while (f && f != inner->face0);
    return true;
}

// The axis a closed shell turns about without changing: every face on a
// cylinder, cone or torus about one line, on a sphere centred on it, or on
// a plane square to it.  A point of it and its unit direction; false for
// any other shell (one of free-form faces among them).
bool bool_rev_axis(KV_SHELL* sh, double* P, double* D)
{
    bool have = false;
    double ctr[3] = {0, 0, 0};
    bool sphere_only = true;
    std::vector<const double*> normals;
    KV_FACE* f = sh->face0;
    if (!f) return false;
    do {
        KV_SURFACE* s = f->srf;
        int st = 0;
        const int form = s ? kv_srf_form(s) : 0;
        void* rec = form ? kv_srf_form_rec(s, &st) : nullptr;
        if (!rec) return false;
        const double* q = nullptr;
        const double* d = nullptr;
        switch (form) {
        case 1:
        case 21: normals.push_back(static_cast<KV_PLN_PROP*>(rec)->N); break;
        case 2: q = static_cast<KV_CYL_PROP*>(rec)->start, d = static_cast<KV_CYL_PROP*>(rec)->axis; break;
        case 3: q = static_cast<KV_CNE_PROP*>(rec)->c1, d = static_cast<KV_CNE_PROP*>(rec)->axis; break;
        case 4:
            if (!have) {
                for (int i = 0; i < 3; ++i) ctr[i] = static_cast<KV_SPH_PROP*>(rec)->centre[i];
                kv_v_copy(static_cast<KV_SPH_PROP*>(rec)->axis, D, 3);
                kv_v_copy(ctr, P, 3);
                have = true;
            } else if (kv_v_dist(P, static_cast<KV_SPH_PROP*>(rec)->centre, 3) > 1e-9) {
                // A sphere turns about any line through its centre.
                double w[3], c[3];
                kv_v_diff(static_cast<KV_SPH_PROP*>(rec)->centre, P, w, 3);
                kv_v_cross(w, D, c);
                if (kv_v_len(c, 3) > 1e-9) return false;
            }
            break;
        case 5: q = static_cast<KV_TOR_PROP*>(rec)->centre, d = static_cast<KV_TOR_PROP*>(rec)->axis; break;
        default: return false;
        }
        if (q && d) {
            double u[3];
            const double n = kv_v_len(d, 3);
            if (!(n > 0)) return false;
            kv_v_scale(1 / n, d, u, 3);
            if (!have || sphere_only) {
                if (have) {
                    // The spheres met so far must lie on this line.
                    double w[3], c[3];
                    kv_v_diff(ctr, q, w, 3);
                    kv_v_cross(w, u, c);
                    if (kv_v_len(c, 3) > 1e-9) return false;
                }
                kv_v_copy(q, P, 3);
                kv_v_copy(u, D, 3);
                have = true;
                sphere_only = false;
            } else {
                double w[3], c[3], e[3];
                kv_v_diff(q, P, w, 3);
                kv_v_cross(w, D, c);
                kv_v_cross(u, D, e);
                if (kv_v_len(c, 3) > 1e-9 * (1 + kv_v_len(w, 3)) || kv_v_len(e, 3) > 1e-9) return false;
            }
        }
        f = f->next;
    } while (f && f != sh->face0);
    if (!have) return false;
    for (const double* n : normals) {
        double c[3];
        kv_v_cross(n, D, c);
        if (kv_v_len(c, 3) > 1e-9 * (1 + kv_v_len(n, 3))) return false;
    }
    return true;
}

// Whether a point is kept by the operation, from its places in the two
// operands.
bool bool_keeps(BoolOp op, bool in_a, bool in_b)
{
    return op == BOOL_UNION ? in_a || in_b : op == BOOL_INTERSECT ? in_a && in_b : in_a && !in_b;
}

// A point a step h inside and one outside the face at (u, v) along its
// outward normal (shell sh's sense), and the face's point itself when on
// is given.  False when the surface gives none.
bool bool_face_pair(KV_FACE* f, KV_SHELL* sh, double u, double v, double h, double* in, double* out,
                    double* on = nullptr)
{
    double P[3], N[3];
    if (!f->srf || kv_srf_pt_normal(u, v, f->srf, 1, P, N) < 0) return false;
    const double n = kv_v_len(N, 3);
    if (!(n > 0)) return false;
    const double s = (f->flipnorm ? -1 : 1) * (sh->outer == -1 ? -1 : 1) * h / n;
    for (int i = 0; i < 3; ++i) in[i] = P[i] - s * N[i], out[i] = P[i] + s * N[i];
    if (on) kv_v_copy(P, on, 3);
    return true;
}

// Parameter points inside face f: a point well inside it, and the points
// of a 3 x 3 grid over its surface's domain the face holds.
std::vector<std::array<double, 2>> bool_face_samples(KV_FACE* f)
{
    std::vector<std::array<double, 2>> uv;
    double u = 0, v = 0, d[4];
    int flag = 0;
    if (kv_face_inner_uv(f, &u, &v, 1e-18, &flag) == 1) uv.push_back({u, v});
    if (!f->srf || kv_domain((KV_OB*)f->srf, d) != 0) return uv;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            const double gu = d[0] + (d[2] - d[0]) * i / 4, gv = d[1] + (d[3] - d[1]) * j / 4;
            if (kv_face_pt_class(f, gu, gv, &flag) == 1 && !flag) uv.push_back({gu, gv});
        }
    return uv;
}

// Whether boxes x and y, grown by g, have no point in common (false when
// either is missing).
bool bool_boxes_apart(const KV_BOX* x, const KV_BOX* y, double g)
{
    if (!x || !y) return false;
    for (int i = 0; i < 3; ++i)
        if (x->min[i] - g > y->max[i] || y->min[i] - g > x->max[i]) return true;
    return false;
}

// A shell's faces with their boxes, read once for many bool_on_result
// questions while the shell stays unchanged.
struct BoolFaceBoxes {
    struct Entry {
        KV_FACE* face;
        bool boxed;
        double lo[3], hi[3];
    };
    std::vector<Entry> faces;
    explicit BoolFaceBoxes(KV_SHELL* r)
    {
        for (KV_FACE* g = r->face0; g; g = g->next == r->face0 ? nullptr : g->next) {
            Entry e{g, false, {0, 0, 0}, {0, 0, 0}};
            if (const KV_BOX* b = kv_obj_box((KV_OB*)g)) {
                e.boxed = true;
                for (int i = 0; i < 3; ++i) e.lo[i] = b->min[i], e.hi[i] = b->max[i];
            }
            faces.push_back(e);
        }
    }
};

// Where P lies on the faces of shell r: 1 well inside one, -1 on the
// surface of one only beside it or on its loop, 0 on none's surface
// (within tol).  With classify false, whether P is on any surface only:
// -1 for the first surface that holds it, never 1 (the loop of a face with
// many holes is not read when on none or not is all that is asked).
int bool_on_result(const BoolFaceBoxes& r, const double* P, double tol, bool classify = true)
{
    int on = 0;
    for (const BoolFaceBoxes::Entry& e : r.faces) {
        // A face's box holds its surface's: a point beyond it is on neither.
        if (e.boxed) {
            bool off = false;
            for (int i = 0; i < 3 && !off; ++i) off = P[i] < e.lo[i] - 2 * tol || P[i] > e.hi[i] + 2 * tol;
            if (off) continue;
        }
        KV_FACE* g = e.face;
        double uv[2];
        if (!g->srf || kv_pt_on_pob((KV_OB*)g->srf, P, tol, uv) != 1) continue;
        if (!classify) return -1;
        int flag = 0;
        if (kv_face_pt_class(g, uv[0], uv[1], &flag) == 1 && !flag) return 1;
        on = -1;
    }
    return on;
}

// Whether P's place on r's faces fails what the operation asks of it: on
// no surface where one side is kept and the other not (the face must be
// there), well inside a face where both sides go the same way (none may).
bool bool_on_result_fails(const BoolFaceBoxes& r, const double* P, double tol, bool boundary)
{
    return boundary ? bool_on_result(r, P, tol, false) == 0 : bool_on_result(r, P, tol) == 1;
}

// Whether the cut result r holds what the operation keeps, tried on fresh
// copies of the operands.  Both ways: a point a little inside the result
// behind a point well inside each of its faces is kept by the operation
// and the point as far in front of it is not; and sample points on each
// operand's faces, clear of the other operand, lie on r's faces exactly
// where the operation keeps one side of the face and not the other.  The
// first catches a face kept on the wrong side of the other operand (a
// curve where the solids meet missed, and the face beyond it kept whole);
// the second a whole meeting curve missed on both operands, which leaves
// a closed result whose faces all lie on the right side but has part of
// an operand dropped, or kept across the other.  The second asks r's
// surfaces, not its inside: a ray from near a face to another at a slant
// can decide wrong.  A point that cannot be had or classified passes, and
// a point on the boundary only fails where no face of r reaches it.
bool bool_result_sided(BoolOp op, KV_SHELL* r, KV_OB* a, KV_OB* b, double tol)
{
    // The operands as shells: a shell is only read here, so it is asked in
    // place (a copy of a plate with many holes costs more than the check);
    // anything else through a converted copy, dropped at the end.
    KV_SHELL* copy_a = nullptr;
    KV_SHELL* copy_b = nullptr;
    auto shell_of = [](KV_OB* o, KV_SHELL** copy) -> KV_SHELL* {
        if (kv_type(o) == KV_SHELL_ID) return reinterpret_cast<KV_SHELL*>(o);
        return kv_convert_to_shell(o, copy) == 0 ? *copy : nullptr;
    };
    bool ok = true;
    KV_BOX* box = kv_obj_box((KV_OB*)r);
    KV_SHELL* ca = box ? shell_of(a, &copy_a) : nullptr;
    KV_SHELL* cb = ca ? shell_of(b, &copy_b) : nullptr;
    if (ca && cb) {
        // The step: well beyond the tolerance, short against the result.
        const double h = std::fmax(10 * tol, 1e-3 * kv_v_dist(box->min, box->max, 3));
        // Each shell read once for all its questions: none changes here.
        KV_SHELL_PROBE probe_a, probe_b;
        kv_shell_probe_read(ca, &probe_a);
        kv_shell_probe_read(cb, &probe_b);
        const BoolFaceBoxes faces_a(ca), faces_b(cb), faces_r(r);
        // 1 in, 0 out, -1 not known.
        auto place = [&](const double* X, KV_SHELL* s) {
            const int c = kv_pt_in_probe(X, s == ca ? &probe_a : &probe_b, tol);
            return c == -1 ? -1 : c == 1 ? 1 : 0;
        };
        // A face whose box keeps clear of one operand's lies outside that
        // operand and on the other's boundary, where only the operation
        // decides whether it belongs: no point of it need be placed.  So
        // a cut costs what the faces near it cost, not the whole solid's.
        KV_BOX* box_a = kv_obj_box((KV_OB*)ca);
        KV_BOX* box_b = kv_obj_box((KV_OB*)cb);
        const double clear = 2 * h + tol;
        for (KV_FACE* f = r->face0; ok && f; f = f->next == r->face0 ? nullptr : f->next) {
            KV_BOX* fb = kv_obj_box((KV_OB*)f);
            if (bool_boxes_apart(fb, box_b, clear)) {
                ok = bool_keeps(op, true, false) && !bool_keeps(op, false, false);
                continue;
            }
            if (bool_boxes_apart(fb, box_a, clear)) {
                ok = bool_keeps(op, false, true) && !bool_keeps(op, false, false);
                continue;
            }
            double u = 0, v = 0, in[3], out[3];
            int flag = 0;
            if (kv_face_inner_uv(f, &u, &v, 1e-18, &flag) != 1 || !bool_face_pair(f, r, u, v, h, in, out)) continue;
            const int ia = place(in, ca), ib = place(in, cb), oa = place(out, ca), ob = place(out, cb);
            // Both operands' boundaries within the step (a face touching
            // the other solid along a line, its inside point beside it)
            // cannot tell.
            if (ia == -1 || ib == -1 || oa == -1 || ob == -1 || (ia != oa && ib != ob)) continue;
            if (!bool_keeps(op, ia, ib) || bool_keeps(op, oa, ob)) ok = false;
        }
        for (int k = 0; ok && k < 2; ++k) {
            KV_SHELL* own = k ? cb : ca;
            KV_SHELL* other = k ? ca : cb;
            for (KV_FACE* f = own->face0; ok && f; f = f->next == own->face0 ? nullptr : f->next) {
                // Clear of the other operand: the face is kept whole or
                // dropped whole, and its inner point tells which.
                if (bool_boxes_apart(kv_obj_box((KV_OB*)f), k ? box_a : box_b, clear)) {
                    double u = 0, v = 0, P[3], N[3];
                    int flag = 0;
                    if (kv_face_inner_uv(f, &u, &v, 1e-18, &flag) != 1 ||
                        kv_srf_pt_normal(u, v, f->srf, 1, P, N) < 0)
                        continue;
                    const bool keep = k ? bool_keeps(op, false, true) && !bool_keeps(op, false, false)
                                        : bool_keeps(op, true, false) && !bool_keeps(op, false, false);
                    if (bool_on_result_fails(faces_r, P, tol, keep)) ok = false;
                    continue;
                }
                for (const auto& uv : bool_face_samples(f)) {
                    double P[3], in[3], out[3];
                    if (!bool_face_pair(f, own, uv[0], uv[1], h, in, out, P)) continue;
                    // The sample counts only with both points on one side of
                    // the other operand, each on its side of this one, and
                    // the point itself on none of the other's surfaces (a
                    // plane through an apex).  Every test here only reads,
                    // so the point's place in the result is asked first and
                    // the costlier conditions only of a sample that would
                    // fail: the answer is the same.
                    const int s = place(in, other);
                    if (s == -1) continue;
                    const bool keep_in = k ? bool_keeps(op, s, true) : bool_keeps(op, true, s);
                    const bool keep_out = k ? bool_keeps(op, s, false) : bool_keeps(op, false, s);
                    if (!bool_on_result_fails(faces_r, P, tol, keep_in != keep_out)) continue;
                    if (place(out, other) != s || place(in, own) != 1 || place(out, own) != 0 ||
                        bool_on_result(k ? faces_a : faces_b, P, tol, false) != 0)
                        continue;
                    ok = false;
                    break;
                }
            }
        }
    }
    bool_drop(&copy_a);
    bool_drop(&copy_b);
    return ok;
}

// One attempt on fresh shell copies of a and b, each first turned by the
// given angle about its own axis (a solid of revolution turned so is the
// same solid, its seams elsewhere).  The case code; *why the attempt's
// kind of failure for the caller's retry: 1 the shell operation failed,
// 2 containment could not be decided, 3 the result failed the check, 4 an
// operand to turn has no axis, 5 a face of the result lies on the wrong
// side of the other operand (-6).
int bool_once(BoolOp op, KV_OB* a, KV_OB* b, double turn_a, double turn_b, KV_OB** result, int* why);

int bool_run(BoolOp op, KV_OB* a, KV_OB* b, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!a || !b) return -2;
    if (kv_compare(a, b) == 0) return -3;
    // Where the operation fails, or cannot decide nesting, only because a
    // seam lies on a curve where the solids meet (a crossing of two
    // branches, a line they touch along, an apex), the same solids with
    // their seams turned elsewhere answer: first the second operand turned
    // about its axis, then the first, then both.
    const double turns[][2] = {{0, 0}, {0, 37.5}, {37.5, 0}, {0, 113.25}, {113.25, 113.25}};
    int code = 0;
    for (const auto& t : turns) {
        int why = 0;
        code = bool_once(op, a, b, t[0], t[1], result, &why);
        if (why == 0 || code == -4 || code == -5) return code;
        if (why == 4) continue;  // that operand has no axis to turn about
        if (*result) kv_delete(result);
    }
    return code;
}

int bool_once(BoolOp op, KV_OB* a, KV_OB* b, double turn_a, double turn_b, KV_OB** result, int* why)
{
    *why = 0;
    *result = nullptr;
    KV_SHELL* sa = nullptr;
    KV_SHELL* sb = nullptr;
    if (kv_convert_to_shell(a, &sa) != 0 || !sa) {
        bool_drop(&sa);
        return -4;
    }
    if (kv_convert_to_shell(b, &sb) != 0 || !sb) {
        bool_drop(&sb);
        bool_drop(&sa);
        return -5;
    }
    for (int k = 0; k < 2; ++k) {
        const double t = k ? turn_b : turn_a;
        KV_SHELL* s = k ? sb : sa;
        double P[3], D[3];
        if (t == 0) continue;
        if (!bool_rev_axis(s, P, D) || kv_rotate(s, P, D, t) != 0) {
            bool_drop(&sa);
            bool_drop(&sb);
            *why = 4;
            return -6;
        }
    }
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    int status = 0;
    KV_SHELL* r = nullptr;
    switch (op) {
    case BOOL_UNION: r = kv_sh_union(sa, sb, tol, &status); break;
    case BOOL_INTERSECT: r = kv_sh_intersect(sa, sb, tol, &status); break;
    case BOOL_DIFFERENCE: r = kv_sh_difference(sa, sb, tol, &status); break;
    case BOOL_TRIM: r = kv_sh_csec(sa, sb, tol, &status); break;
    }
    if (status != 0) {
        bool_drop(&r);
        bool_drop(&sa);
        bool_drop(&sb);
        *why = 1;
        return -6;
    }
    int code = 0;
    KV_OB* res = r;
    double fine = 0.001;
    kv_get_tol_fine(&fine);
    if (r) {
        bool_drop(&sa);
        bool_drop(&sb);
        if (op != BOOL_TRIM && !bool_result_sided(op, r, a, b, 2 * fine)) {
            bool_drop(&r);
            *why = 5;
            return -6;
        }
    } else {
        int inside = kv_shell_in_shell(sa, sb, 2 * fine);
        if (inside && !bool_inside_whole(inside == 2 ? sa : sb, inside == 2 ? sb : sa, 2 * fine)) {
            inside = 0;
            *why = 2;
        }
        const bool hollow = op == BOOL_DIFFERENCE || op == BOOL_TRIM;
        if (inside == 0) {
            code = hollow ? -8 : -7;
        } else if (hollow && inside == 2) {
            code = -7;
        } else if (hollow && kv_shell_touches(sb, sa, 2 * fine, nullptr)) {
            // A void touching the outer boundary (a cylinder tangent to a
            // side inside a box) makes no part of two shells: the pair is
            // refused as solids that only touch are.
            code = -8;
        } else if (hollow) {
            res = bool_hollow(sa, sb);
            if (res) sa = sb = nullptr;
            code = 1;
        } else {
            // The union keeps the outer operand, the intersection the inner.
            const bool keep_a = (inside == 1) == (op == BOOL_UNION);
            res = keep_a ? sa : sb;
            (keep_a ? sa : sb) = nullptr;
            code = inside;
        }
        bool_drop(&sa);
        bool_drop(&sb);
        if (code < 0) return code;
        if (!res) return hollow ? -9 : -8;
    }
    if (kv_check_mode() && kv_check(res) != 0) {
        kv_delete(&res);
        *why = 3;
        return -99;
    }
    *result = res;
    return code;
}

}  // namespace

int kv_bool_union(KV_OB* a, KV_OB* b, KV_OB** result)
{
    return bool_run(BOOL_UNION, a, b, result);
}

int kv_bool_intersect(KV_OB* a, KV_OB* b, KV_OB** result)
{
    return bool_run(BOOL_INTERSECT, a, b, result);
}

int kv_bool_difference(KV_OB* a, KV_OB* b, KV_OB** result)
{
    return bool_run(BOOL_DIFFERENCE, a, b, result);
}

int kv_bool_trim(KV_OB* a, KV_OB* b, KV_OB** result)
{
    return bool_run(BOOL_TRIM, a, b, result);
}

int kv_bool_result_holds(int op, KV_SHELL* r, KV_OB* a, KV_OB* b, double tol)
{
    if (op < 0 || op > 2 || !r || !a || !b) return -1;
    const BoolOp ops[] = {BOOL_UNION, BOOL_INTERSECT, BOOL_DIFFERENCE};
    return bool_result_sided(ops[op], r, a, b, tol) ? 1 : 0;
}
