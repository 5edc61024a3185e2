// kv_bool.cpp: the boolean interface on shell copies (see kv_bool.h).
#include "kv/boolean/kv_bool.h"

#include "kv/boolean/kv_sh_bool.h"
#include "kv/boolean/kv_sh_csec.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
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

int bool_run(BoolOp op, KV_OB* a, KV_OB* b, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!a || !b) return -2;
    if (kv_compare(a, b) == 0) return -3;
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
        return -6;
    }
    int code = 0;
    KV_OB* res = r;
    if (r) {
        bool_drop(&sa);
        bool_drop(&sb);
    } else {
        double fine = 0.001;
        kv_get_tol_fine(&fine);
        const int inside = kv_shell_in_shell(sa, sb, 2 * fine);
        const bool hollow = op == BOOL_DIFFERENCE || op == BOOL_TRIM;
        if (inside == 0) {
            code = hollow ? -8 : -7;
        } else if (hollow && inside == 2) {
            code = -7;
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
