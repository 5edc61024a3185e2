// kv_shell_outer.cpp: deciding a shell's outer value.
#include "kv/topology/kv_shell_outer.h"

#include "kv/object/kv_ob.h"

namespace {

// A 3-D curve of its own; a singular edge holds a point or nothing.
bool is_curve(KV_OB* edge)
{
    const int t = kv_type(edge);
    return t == KV_CURVE_ID || t == KV_SPLINE_ID;
}

bool has_naked_edge(KV_SHELL* shell)
{
    KV_FACE* f = shell->face0;
    do {
        if (KV_BOUNDARY* b = f->ob) do {
                if (KV_TEDGE* te = b->te0) do {
                        if (!te->twin && is_curve(te->edge)) return true;
                        te = te->next;
                    } while (te && te != b->te0);
                b = b->next;
            } while (b && b != f->ob);
        f = f->next;
    } while (f && f != shell->face0);
    return false;
}

}  // namespace

void kv_shell_set_outer(KV_SHELL* shell)
{
    if (!shell) return;
    if (!shell->face0 || has_naked_edge(shell)) {
        shell->outer = 0;
        return;
    }
    // A decided value stays; deciding an undecided one needs the ray test
    // through the trimmed-edge/face intersection, which is not built yet.
}
