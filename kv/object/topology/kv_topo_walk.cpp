// kv_topo_walk.cpp: edge walks of faces and shells and edge places.
#include "kv/object/topology/kv_topo_walk.h"

#include <algorithm>
#include <functional>

namespace {

// Adds the edges of the face's boundaries to out from position n; the new
// count, or -1 on a damaged ring.
int walk_face(KV_FACE* face, KV_TEDGE** out, int cap, int n)
{
    KV_BOUNDARY* b = face->ob;
    int bnds = 0;
    while (b) {
        // The limit ends the walk on a ring whose links never lead back to its start.
        if (++bnds > KV_MAX_STREAM_COUNT) return -1;
        KV_TEDGE* te = b->te0;
        if (!te) return -1;
        do {
            if (n >= KV_MAX_STREAM_COUNT) return -1;
            // Counting goes on past cap, so a call without out gives the size that an array needs.
            if (out && n < cap) out[n] = te;
            ++n;
            te = te->next;
            if (!te) return -1;
        } while (te != b->te0);
        b = b->next;
        if (!b) return -1;
        if (b == face->ob) break;
    }
    return n;
}

}  // namespace

int kv_face_edge_walk(KV_FACE* face, KV_TEDGE** out, int cap)
{
    return face ? walk_face(face, out, cap, 0) : -1;
}

int kv_shell_edge_walk(KV_SHELL* shell, KV_TEDGE** out, int cap)
{
    if (!shell) return -1;
    int n = 0;
    int faces = 0;
    for (KV_FACE* f = shell->face0; f;) {
        if (++faces > KV_MAX_STREAM_COUNT) return -1;
        // n carries over from face to face, so places run through the whole shell and the edge
        // limit holds for their total.
        n = walk_face(f, out, cap, n);
        if (n < 0) return -1;
        f = f->next;
        if (!f) return -1;
        if (f == shell->face0) break;
    }
    return n;
}

void kv_edge_places(KV_TEDGE* const* edges, int n, KV_EDGE_PLACE* places)
{
    // Places start at 1, which leaves 0 free to mean not found.
    for (int i = 0; i < n; ++i) places[i] = {edges[i], i + 1};
    std::sort(places, places + n, [](const KV_EDGE_PLACE& a, const KV_EDGE_PLACE& b) {
        // std::less gives unrelated pointers a total order, which a plain < does not promise; the
        // lookup must use the same order.
        return std::less<const KV_TEDGE*>()(a.te, b.te);
    });
}

int kv_edge_place_of(const KV_EDGE_PLACE* places, int n, const KV_TEDGE* te)
{
    if (!te) return 0;
    const KV_EDGE_PLACE* end = places + n;
    const KV_EDGE_PLACE* p =
        std::lower_bound(places, end, te, [](const KV_EDGE_PLACE& a, const KV_TEDGE* t) {
            return std::less<const KV_TEDGE*>()(a.te, t);
        });
    // lower_bound stops at the first entry not before te, which may be another edge.
    return p != end && p->te == te ? p->place : 0;
}
