// spring_model.h - the model the file benchmarks save and open: one-span
// cubic curves wound round a spring, hooked into the running program's
// document; and a saved file's bytes, whole or past the header comment
// (which holds the time of saving).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "document/kvobject.h"
#include "document/object.h"

namespace bench {

using Bytes = std::vector<unsigned char>;

// false when an object could not be made.
inline bool AddSpringCurves(int curves)
{
    for (int i = 0; i < curves; ++i) {
        double cv[12], knot[6] = {0, 0, 0, 1, 1, 1};
        for (int k = 0; k < 4; ++k) {
            const double t = i + k / 3.0;
            cv[3 * k] = 10 * std::cos(0.0021 * t) + (k == 1 ? 0.3 : 0);
            cv[3 * k + 1] = 10 * std::sin(0.0023 * t) - (k == 2 ? 0.2 : 0);
            cv[3 * k + 2] = 0.0001 * t;
        }
        const GK_NURB n{3, 0, 4, 4, cv, knot};
        HEADER* h = NewKvObject(reinterpret_cast<KV_OB*>(NurbToKvSpline(&n)));
        if (!h) return false;
        HookupObject(h);
    }
    return true;
}

inline Bytes FileBytes(const std::string& path)
{
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    std::fseek(f, 0, SEEK_END);
    b.resize(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fclose(f);
    return b;
}

// Where a model file's chunks start, past its header comment.
inline size_t PastComment(const Bytes& b)
{
    if (b.size() < 40) return b.size();
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) n |= static_cast<unsigned>(b[36 + k]) << (8 * k);
    return 40 + n;
}

}  // namespace bench
