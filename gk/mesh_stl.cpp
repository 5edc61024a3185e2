// mesh_stl.cpp - the STL writer.
//
// Every write is checked, the header's and the final patch's included, so
// that a full disk or a stream that cannot seek is reported rather than
// leaving a file that looks complete.  Numbers of the ASCII form are
// formatted by std::to_chars, which ignores the locale.
#include "gk/mesh_stl.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gk/error.h"
#include "gk/solve.h"
#include "gk/transfrm.h"

namespace {

constexpr int kHeaderSize = 80;
constexpr int kFacetSize = 50;

void put_le32(std::uint32_t v, unsigned char* b)
{
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

void put_float(double value, unsigned char* b)
{
    const float f = static_cast<float>(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(b, &f, sizeof f);
    } else {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        put_le32(bits, b);
    }
}

// The stream belongs to one writer at a time, so the stream lock that
// fwrite takes on every call (a large share of a 50-byte facet's cost) is
// not needed.
bool write_all(const void* data, size_t n, FILE* file)
{
    return fwrite_unlocked(data, 1, n, file) == n;
}

// Appends " %.6e" three times (without the leading blank for the first).
char* put_numbers(char* p, char* end, const double* v)
{
    for (int i = 0; i < 3; ++i) {
        *p++ = ' ';
        p = std::to_chars(p, end, v[i], std::chars_format::scientific, 6).ptr;
    }
    return p;
}

// The normal of the vertex order, not normalised: the cross product of the
// two edges at the vertex opposite the longest edge (the pair whose
// rounding error, bounded by the product of their lengths, is smallest).
inline void facet_cross(const double* const V[3], double c[3])
{
    double E[3][3];  // E[k]: from V[k] to V[k + 1]
    double L[3];
    for (int k = 0; k < 3; ++k) {
        const double* a = V[k];
        const double* b = V[k == 2 ? 0 : k + 1];
        E[k][0] = b[0] - a[0], E[k][1] = b[1] - a[1], E[k][2] = b[2] - a[2];
        L[k] = E[k][0] * E[k][0] + E[k][1] * E[k][1] + E[k][2] * E[k][2];
    }
    // Longest edge k: the vertex opposite is k + 2, whose edges are
    // E[k + 2] (outgoing) and -E[k + 1] (incoming reversed).
    const int k = L[0] >= L[1] ? (L[0] >= L[2] ? 0 : 2) : (L[1] >= L[2] ? 1 : 2);
    const double* u = E[(k + 2) % 3];
    const double* w = E[(k + 1) % 3];
    // u x (-w), the orientation of V0 -> V1 -> V2.
    c[0] = w[1] * u[2] - w[2] * u[1];
    c[1] = w[2] * u[0] - w[0] * u[2];
    c[2] = w[0] * u[1] - w[1] * u[0];
}

// c made a unit vector; zero when it is zero, as for coincident or exactly
// collinear points.
inline void normalise(const double c[3], double N[3])
{
    const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (l == 0.0) {
        N[0] = N[1] = N[2] = 0.0;  // +0, never -0
        return;
    }
    const double r = 1.0 / l;
    N[0] = c[0] * r, N[1] = c[1] * r, N[2] = c[2] * r;
}

// A binary facet: normal, three vertices, the zero attribute word.
void pack_facet(const double* const V[3], const double N[3], unsigned char* b)
{
    for (int i = 0; i < 3; ++i) put_float(N[i], b + 4 * i);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) put_float(V[k][i], b + 12 + 12 * k + 4 * i);
    b[48] = b[49] = 0;
}

// The facet's vertices after the record's transform (X holds them).
void place_vertices(const GK_STL_FILE* stl, const double* const P[3], double X[3][3],
                    const double* V[3])
{
    for (int i = 0; i < 3; ++i) {
        V[i] = P[i];
        if (stl->has_xform) {
            GK_Xform3DPoint(stl->xform, P[i], X[i]);
            V[i] = X[i];
        }
    }
}

// Facets packed a group at a time: the vertices gathered first, then the
// normals two facets side by side, with the bits facet_cross and normalise
// give them.
constexpr int kGroup = 64;

void pack_group(const GK_STL_FILE* stl, const double* points, const int* tri, int n,
                unsigned char* out)
{
    double P[kGroup][9];  // P[j][3k + i]: coordinate i of facet j's vertex k
    for (int j = 0; j < n; ++j) {
        unsigned char* b = out + static_cast<size_t>(j) * kFacetSize;
        for (int k = 0; k < 3; ++k) {
            const double* Q = points + 3 * static_cast<size_t>(tri[3 * j + k]);
            double X[3];
            if (stl->has_xform) {
                GK_Xform3DPoint(stl->xform, Q, X);
                Q = X;
            }
            for (int i = 0; i < 3; ++i) {
                P[j][3 * k + i] = Q[i];
                put_float(Q[i], b + 12 + 12 * k + 4 * i);
            }
        }
        b[48] = b[49] = 0;
    }
    int j = 0;
#ifdef __SSE2__
    // Two facets at a time; masks stand for facet_cross's comparisons (false
    // for NaN, as there).
    for (; j + 2 <= n; j += 2) {
        __m128d V[9];
        for (int i = 0; i < 9; ++i) V[i] = _mm_loadh_pd(_mm_load_sd(&P[j][i]), &P[j + 1][i]);
        __m128d E[3][3];  // E[k]: from vertex k to vertex k + 1
        __m128d L[3];
        for (int k = 0; k < 3; ++k) {
            const int m = k == 2 ? 0 : k + 1;
            for (int i = 0; i < 3; ++i) E[k][i] = _mm_sub_pd(V[3 * m + i], V[3 * k + i]);
            L[k] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(E[k][0], E[k][0]), _mm_mul_pd(E[k][1], E[k][1])),
                              _mm_mul_pd(E[k][2], E[k][2]));
        }
        const __m128d ge01 = _mm_cmpge_pd(L[0], L[1]);
        const __m128d k0 = _mm_and_pd(ge01, _mm_cmpge_pd(L[0], L[2]));
        const __m128d k1 = _mm_andnot_pd(ge01, _mm_cmpge_pd(L[1], L[2]));
        auto pick = [](__m128d m, __m128d a, __m128d b) {
            return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
        };
        __m128d u[3], w[3];
        for (int i = 0; i < 3; ++i) {
            u[i] = pick(k0, E[2][i], pick(k1, E[0][i], E[1][i]));
            w[i] = pick(k0, E[1][i], pick(k1, E[2][i], E[0][i]));
        }
        __m128d c[3];
        for (int i = 0; i < 3; ++i) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            c[i] = _mm_sub_pd(_mm_mul_pd(w[i1], u[i2]), _mm_mul_pd(w[i2], u[i1]));
        }
        const __m128d l = _mm_sqrt_pd(_mm_add_pd(
            _mm_add_pd(_mm_mul_pd(c[0], c[0]), _mm_mul_pd(c[1], c[1])), _mm_mul_pd(c[2], c[2])));
        const __m128d r = _mm_div_pd(_mm_set1_pd(1.0), l);
        const __m128d zero = _mm_cmpeq_pd(l, _mm_setzero_pd());
        for (int i = 0; i < 3; ++i) {
            double N[2];
            _mm_storeu_pd(N, _mm_andnot_pd(zero, _mm_mul_pd(c[i], r)));
            put_float(N[0], out + static_cast<size_t>(j) * kFacetSize + 4 * i);
            put_float(N[1], out + static_cast<size_t>(j + 1) * kFacetSize + 4 * i);
        }
    }
#endif
    for (; j < n; ++j) {
        const double* const V[3] = {P[j], P[j] + 3, P[j] + 6};
        double c[3], N[3];
        facet_cross(V, c);
        normalise(c, N);
        for (int i = 0; i < 3; ++i) put_float(N[i], out + static_cast<size_t>(j) * kFacetSize + 4 * i);
    }
}

char* put_text(char* p, const char* text)
{
    const size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

}  // namespace

int GK_STL_WriteInt(unsigned int value, FILE* pFile)
{
    unsigned char b[4];
    put_le32(value, b);
    return write_all(b, 4, pFile) ? 0 : -1;
}

int GK_STL_WriteFloats(const double* values, int count, FILE* pFile)
{
    for (int i = 0; i < count; ++i) {
        unsigned char b[4];
        put_float(values[i], b);
        if (!write_all(b, 4, pFile)) return -1;
    }
    return 0;
}

int GK_STL_Begin(int binary, FILE* pFile, int has_xform, const double* xform, GK_STL_FILE* pSTLFile)
{
    if (!pSTLFile) return GK_ILLEGAL("(pSTLFile != NULL) failed");
    std::memset(pSTLFile, 0, sizeof *pSTLFile);
    if (!pFile) return GK_ILLEGAL("(pFile != NULL) failed");
    if (has_xform && !xform) return GK_ILLEGAL("(xform != NULL) failed");
    pSTLFile->pFile = pFile;
    pSTLFile->binary = binary ? 1 : 0;
    pSTLFile->has_xform = has_xform ? 1 : 0;
    if (has_xform)
        std::memcpy(pSTLFile->xform, xform, sizeof pSTLFile->xform);
    else
        GK_IdentityXform(pSTLFile->xform);

    if (!pSTLFile->binary) return write_all("solid OBJECT\r\n", 14, pFile) ? 0 : -2;

    char header[kHeaderSize + 1];
    std::memset(header, ' ', sizeof header);
    int n = std::snprintf(header, sizeof header, "Gorsk Binary STL ( %s )", __DATE__);
    if (n < 0 || n > kHeaderSize - 4) n = kHeaderSize - 4;
    header[n] = '\r';
    header[n + 1] = '\n';
    header[78] = '\n';
    header[79] = '\r';
    if (!write_all(header, kHeaderSize, pFile)) return -2;
    return GK_STL_WriteInt(0, pFile) == 0 ? 0 : -2;
}

int GK_STL_AddFacet(const double* P0, const double* P1, const double* P2, GK_STL_FILE* pSTLFile)
{
    if (!(P0 && P1 && P2)) return GK_ILLEGAL("(P0 && P1 && P2) failed");
    if (!pSTLFile) return GK_ILLEGAL("(pSTLFile != NULL) failed");
    if (!pSTLFile->pFile) return GK_ILLEGAL("(pSTLFile->pFile != NULL) failed");

    double X[3][3];
    const double* const P[3] = {P0, P1, P2};
    const double* V[3];
    place_vertices(pSTLFile, P, X, V);
    double N[3];
    // Binary facets carry floats: the plain cross product is exact enough
    // there; the ASCII text keeps the least-squares normal digit for digit.
    if (pSTLFile->binary) {
        double c[3];
        facet_cross(V, c);
        normalise(c, N);
    } else {
        GK_NormalTo3Points(V[0], V[1], V[2], N);
    }

    // One write per facet: a facet is either counted or was not written in
    // full.
    if (pSTLFile->binary) {
        unsigned char b[kFacetSize];
        pack_facet(V, N, b);
        if (!write_all(b, kFacetSize, pSTLFile->pFile)) return -1;
    } else {
        char text[512];
        char* const end = text + sizeof text;
        char* p = put_text(text, "  facet normal");
        p = put_numbers(p, end, N);
        p = put_text(p, "\r\n    outer loop\r\n");
        for (int k = 0; k < 3; ++k) {
            p = put_text(p, "      vertex");
            p = put_numbers(p, end, V[k]);
            p = put_text(p, "\r\n");
        }
        p = put_text(p, "    endloop\r\n  endfacet\r\n");
        if (!write_all(text, static_cast<size_t>(p - text), pSTLFile->pFile)) return -1;
    }
    ++pSTLFile->facet_count;
    return 0;
}

int GK_STL_AddFacets(const double* points, const int* triangles, int count,
                     GK_STL_FILE* pSTLFile)
{
    if (count < 0) return GK_ILLEGAL("(count >= 0) failed");
    if (count > 0 && !(points && triangles)) return GK_ILLEGAL("(points && triangles) failed");
    if (!pSTLFile) return GK_ILLEGAL("(pSTLFile != NULL) failed");
    if (!pSTLFile->pFile) return GK_ILLEGAL("(pSTLFile->pFile != NULL) failed");
    if (!pSTLFile->binary) {
        for (int t = 0; t < count; ++t) {
            const int* v = triangles + 3 * static_cast<size_t>(t);
            const int rc = GK_STL_AddFacet(points + 3 * static_cast<size_t>(v[0]),
                                           points + 3 * static_cast<size_t>(v[1]),
                                           points + 3 * static_cast<size_t>(v[2]), pSTLFile);
            if (rc != 0) return rc;
        }
        return 0;
    }
    // Facets go out in blocks of 1 MB (64 KB when that cannot be had); after
    // a short write the count takes the facets that reached the stream in
    // full.
    constexpr int kSmallFacets = 1311, kLargeFacets = 20972;
    unsigned char small[kSmallFacets * kFacetSize];
    unsigned char* large = count > kSmallFacets
                               ? static_cast<unsigned char*>(std::malloc(kLargeFacets * kFacetSize))
                               : nullptr;
    unsigned char* const block = large ? large : small;
    const int block_facets = large ? kLargeFacets : kSmallFacets;
    int rc = 0;
    for (int t = 0; t < count;) {
        const int n = count - t < block_facets ? count - t : block_facets;
        for (int j = 0; j < n; j += kGroup) {
            const int m = n - j < kGroup ? n - j : kGroup;
            pack_group(pSTLFile, points, triangles + 3 * static_cast<size_t>(t + j), m,
                       block + static_cast<size_t>(j) * kFacetSize);
        }
        t += n;
        const size_t bytes = static_cast<size_t>(n) * kFacetSize;
        const size_t wrote = fwrite_unlocked(block, 1, bytes, pSTLFile->pFile);
        pSTLFile->facet_count += static_cast<int>(wrote / kFacetSize);
        if (wrote != bytes) {
            rc = -1;
            break;
        }
    }
    std::free(large);
    return rc;
}

int GK_STL_End(GK_STL_FILE* pSTLFile)
{
    if (!pSTLFile) return GK_ILLEGAL("(pSTLFile != NULL) failed");
    if (!pSTLFile->pFile) return GK_ILLEGAL("(pSTLFile->pFile != NULL) failed");
    if (!(pSTLFile->facet_count >= 0)) return GK_ILLEGAL("(pSTLFile->facet_count >= 0) failed");
    FILE* f = pSTLFile->pFile;
    if (!pSTLFile->binary) {
        if (!write_all("endsolid OBJECT\r\n", 17, f)) return GK_UNABLE_TO_WRITE;
        return std::fflush(f) == 0 ? 0 : GK_UNABLE_TO_WRITE;
    }
    if (std::fflush(f) != 0) return GK_UNABLE_TO_WRITE;
    if (std::fseek(f, kHeaderSize, SEEK_SET) != 0) return GK_UNABLE_TO_SEEK;
    if (GK_STL_WriteInt(static_cast<unsigned int>(pSTLFile->facet_count), f) != 0)
        return GK_UNABLE_TO_WRITE;
    if (std::fseek(f, 0, SEEK_END) != 0) return GK_UNABLE_TO_SEEK;
    return std::fflush(f) == 0 ? 0 : GK_UNABLE_TO_WRITE;
}
