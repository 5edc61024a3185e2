// polyclip.h - the border clipping shared by the camera pass and the
// shadow depth pass: Sutherland-Hodgman against the sides 1 (x = 0),
// 2 (x = Width - 1), 4 (y = 0) and 8 (y = Height - 1) in that order, each
// pass reading the one before.  A vertex is inside a side when its outcode
// lacks the side's bit.  The vertex type and the computation of a new
// point on a border are the caller's.
#pragma once

#include <cstdint>

// 1 with the polygon in out[*m] (0: nothing left); 0 when a new point
// failed, the clip outgrew `room` vertices, or a vertex is still outside.
template <class V, class Intersect>
int ClipPolygonAgainstSides(const V* in, int n, V* out, int* m, int room, Intersect intersect)
{
    static const int kSides[4] = {1, 2, 4, 8};
    V scratch[2][32];
    if (room > 32) room = 32;
    *m = 0;
    const V* src = in;
    int count = n;
    for (int pass = 0; pass < 4; ++pass) {
        if (count == 0) return 1;
        const int side = kSides[pass];
        V* dst = pass == 3 ? out : scratch[pass & 1];
        int k = 0;
        auto inside = [side](const V& p) { return !(p.outcode & side); };
        auto put = [&](const V& p) {
            if (k >= room) return false;
            dst[k++] = p;
            return true;
        };
        if (inside(src[0]) && !put(src[0])) return 0;
        for (int i = 1; i < count; ++i) {
            const V& prev = src[i - 1];
            const V& cur = src[i];
            if (inside(prev) != inside(cur)) {
                V cut;
                if (!intersect(&prev, &cur, side, &cut) || !put(cut)) return 0;
            }
            if (inside(cur) && !put(cur)) return 0;
        }
        if (inside(src[count - 1]) != inside(src[0])) {
            V cut;
            if (!intersect(&src[count - 1], &src[0], side, &cut) || !put(cut)) return 0;
        }
        src = dst;
        count = k;
    }
    if (src != out) return 0;  // not reached: the last pass writes out
    *m = count;
    for (int i = 0; i < count; ++i)
        if (out[i].outcode) return 0;
    return 1;
}
