// kv_shell_outer.cpp: the outer value of a shell.
#include "kv/topology/kv_shell_outer.h"

namespace {

// 1 when some trimmed edge of the shell is naked, or when a ring of the
// shell is damaged (a shell that cannot be walked cannot be called closed).
bool has_naked_edge(KV_SHELL* shell)
{
    int faces = 0;
    for (KV_FACE* f = shell->face0; f;) {
        if (++faces > KV_MAX_STREAM_COUNT) return true;
        int bnds = 0;
        for (KV_BOUNDARY* b = f->ob; b;) {
            if (++bnds > KV_MAX_STREAM_COUNT) return true;
            int edges = 0;
            for (KV_TEDGE* te = b->te0; te;) {
                if (++edges > KV_MAX_STREAM_COUNT) return true;
                // An edge along a collapsed side has no 3-D curve.
                if (te->edge && !te->twin) return true;
                te = te->next;
                if (!te) return true;
                if (te == b->te0) break;
            }
            b = b->next;
            if (!b) return true;
            if (b == f->ob) break;
        }
        f = f->next;
        if (!f) return true;
        if (f == shell->face0) break;
    }
    return false;
}

}  // namespace

int kv_shell_set_outer(KV_SHELL* shell)
{
    if (!shell) return 0;
    if (!shell->face0 || has_naked_edge(shell)) {
        shell->outer = 0;
        return 0;
    }
    return shell->outer;
}
