// kv_sh_join.cpp: shell and face joins.
#include "kv/topology/kv_sh_join.h"

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_bnd_util.h"

namespace {

// 1 when a owns b, directly or through its owners.
bool owns(KV_OB* a, KV_OB* b)
{
    // The limit of 64 steps ends the walk even if the owner links form a cycle.
    int n = 0;
    for (KV_OB* o = kv_owner(b); o && n < 64; o = kv_owner(o), ++n)
        if (o == a) return true;
    return false;
}

bool bad_pair(KV_OB* a, KV_OB* b)
{
    return !a || !b || a == b || owns(a, b) || owns(b, a);
}

// Takes over *sh: a shell that fails the check is deleted and *out keeps the null set by the
// caller; otherwise ownership moves to *out.
int finish_sh_join(KV_SHELL** sh, KV_SHELL** out)
{
    if (kv_check_mode() && kv_check(*sh) != 0) {
        kv_delete(reinterpret_cast<KV_OB**>(sh));
        return -99;
    }
    *out = *sh;
    *sh = nullptr;
    return 0;
}

}  // namespace

int kv_sh_join_sh(KV_OB* a, KV_OB* b, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (bad_pair(a, b)) return -1;
    KV_SHELL *sa = nullptr, *sb = nullptr;
    if (kv_convert_to_shell(a, &sa) != 0) return -1;
    if (kv_convert_to_shell(b, &sb) != 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&sa));
        return -1;
    }
    const double tol = 2.0 * kv_tol_coarse;
    int status = 0;
    int n = kv_sh_join_naked(sa, sb, tol, &status);
    // Only a count of 0 leads to the reversed attempt; a negative one goes straight to the -2
    // return. The flip acts on the converted copy sb.
    if (n == 0) {
        kv_shell_flip(sb);
        n = kv_sh_join_naked(sa, sb, tol, &status);
    }
    // sb is finished with whether or not the join worked, since the result is carried by sa alone.
    kv_delete(reinterpret_cast<KV_OB**>(&sb));
    if (n <= 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&sa));
        return -2;
    }
    return finish_sh_join(&sa, out);
}

int kv_sh_join_face(KV_OB* face, KV_OB* shell, KV_SHELL** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (bad_pair(face, shell)) return -1;
    // A shell without faces would take the face as its only one and hide
    // the failure to join.
    if (kv_type(shell) == KV_SHELL_ID && !static_cast<KV_SHELL*>(shell)->face0) return -1;
    KV_FACE* f = nullptr;
    KV_SHELL* sh = nullptr;
    if (kv_convert_to_face(face, &f) != 0) return -1;
    // The faces are tested again because the earlier test covers only inputs that are already
    // shells; another object could convert to a shell without faces.
    if (kv_convert_to_shell(shell, &sh) != 0 || !sh->face0) {
        kv_delete(reinterpret_cast<KV_OB**>(&f));
        kv_delete(reinterpret_cast<KV_OB**>(&sh));
        return -1;
    }
    const double tol = 2.0 * kv_tol_coarse;
    int status = 0;
    // kv_shell_add_face tries the flipped face itself.
    const int n = kv_shell_add_face(sh, f, tol, &status);
    // f is deleted here only when nothing joined. After a success it is left with sh, so a later
    // failed check must delete sh alone.
    if (n <= 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&f));
        kv_delete(reinterpret_cast<KV_OB**>(&sh));
        return -2;
    }
    return finish_sh_join(&sh, out);
}
