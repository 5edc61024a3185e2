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

// Lanes of doubles (or floats) operated on together, the compiler's vector
// extension: two doubles make one SSE register on every x86-64, four one
// register of the 256-bit path.  Only lane-wise adds, multiplies, divisions
// and square roots (no fused multiply-adds), so every lane gets the bits
// facet_cross and normalise give it.
typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));

// (Out arguments: a D4 passed by value to a call left outside the 256-bit
// path would change the calling convention.)
__attribute__((always_inline)) inline void sqrt_lanes(const D2& v, D2& root)
{
#ifdef __SSE2__
    root = _mm_sqrt_pd(v);
#else
    root = D2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

__attribute__((always_inline)) inline void sqrt_lanes(const D4& v, D4& root)
{
    // Two 128-bit square roots cost what one 256-bit one does.
    D2 lo, hi;
    sqrt_lanes(D2{v[0], v[1]}, lo);
    sqrt_lanes(D2{v[2], v[3]}, hi);
    root = D4{lo[0], lo[1], hi[0], hi[1]};
}

// The unit normals of facets side by side, X[k][i] holding coordinate i of
// vertex k: facet_cross and normalise lane by lane (the comparisons false
// for NaN, as there).
template <class D>
__attribute__((always_inline)) inline void unit_normals(const D (&X)[3][3], D (&N)[3])
{
    D E[3][3], L[3];  // E[k]: from vertex k to vertex k + 1
    for (int k = 0; k < 3; ++k) {
        const int m = k == 2 ? 0 : k + 1;
        for (int i = 0; i < 3; ++i) E[k][i] = X[m][i] - X[k][i];
        L[k] = E[k][0] * E[k][0] + E[k][1] * E[k][1] + E[k][2] * E[k][2];
    }
    const auto ge01 = L[0] >= L[1];
    const auto k0 = ge01 & (L[0] >= L[2]);
    const auto k1 = ~ge01 & (L[1] >= L[2]);
    D u[3], w[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = k0 ? E[2][i] : k1 ? E[0][i] : E[1][i];
        w[i] = k0 ? E[1][i] : k1 ? E[2][i] : E[0][i];
    }
    D c[3];
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        c[i] = w[i1] * u[i2] - w[i2] * u[i1];
    }
    D l;
    sqrt_lanes(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], l);
    const D r = 1.0 / l;
    const auto zero = l == 0.0;
    for (int i = 0; i < 3; ++i) N[i] = zero ? D{} : c[i] * r;  // +0, never -0
}

// x's two lanes, then y's, rounded to floats.
__attribute__((always_inline)) inline F4 to_floats(const D2& x, const D2& y)
{
    const float f[4] = {static_cast<float>(x[0]), static_cast<float>(x[1]),
                        static_cast<float>(y[0]), static_cast<float>(y[1])};
    F4 r;
    std::memcpy(&r, f, sizeof r);
    return r;
}

// Four facets made at once: Q[f][k] is vertex k of facet f (after the
// transform).  Normal and vertices are rounded to floats in file order,
// four facets side by side, and each facet's 48 bytes stored whole.  WIDE:
// one 256-bit register per quantity, else two 128-bit ones.
template <bool WIDE>
__attribute__((always_inline)) inline void pack4(const double* const Q[4][3], unsigned char* out)
{
    F4 F[12];  // F[v]: the facet's float v, facet by facet
    if constexpr (WIDE) {
        D4 X[3][3], N[3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) {
                const double lanes[4] = {Q[0][k][i], Q[1][k][i], Q[2][k][i], Q[3][k][i]};
                std::memcpy(&X[k][i], lanes, sizeof lanes);
            }
        unit_normals(X, N);
        for (int i = 0; i < 3; ++i) F[i] = __builtin_convertvector(N[i], F4);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) F[3 + 3 * k + i] = __builtin_convertvector(X[k][i], F4);
    } else {
        D2 X[2][3][3], N[2][3];  // facets 0 and 1, then 2 and 3
        for (int h = 0; h < 2; ++h) {
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) X[h][k][i] = D2{Q[2 * h][k][i], Q[2 * h + 1][k][i]};
            unit_normals(X[h], N[h]);
        }
        for (int i = 0; i < 3; ++i) F[i] = to_floats(N[0][i], N[1][i]);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) F[3 + 3 * k + i] = to_floats(X[0][k][i], X[1][k][i]);
    }
    if constexpr (std::endian::native == std::endian::little) {
        // Four rows of four floats turned into four facets' runs at a time.
        for (int g = 0; g < 3; ++g) {
            const F4 *a = F + 4 * g, *b = a + 1, *c = a + 2, *d = a + 3;
            const F4 t0 = __builtin_shufflevector(*a, *b, 0, 4, 1, 5);
            const F4 t1 = __builtin_shufflevector(*a, *b, 2, 6, 3, 7);
            const F4 t2 = __builtin_shufflevector(*c, *d, 0, 4, 1, 5);
            const F4 t3 = __builtin_shufflevector(*c, *d, 2, 6, 3, 7);
            const F4 run[4] = {__builtin_shufflevector(t0, t2, 0, 1, 4, 5),
                               __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
                               __builtin_shufflevector(t1, t3, 0, 1, 4, 5),
                               __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
            for (int f = 0; f < 4; ++f) std::memcpy(out + f * kFacetSize + 16 * g, &run[f], 16);
        }
    } else {
        for (int f = 0; f < 4; ++f)
            for (int v = 0; v < 12; ++v) put_float(F[v][f], out + f * kFacetSize + 4 * v);
    }
    for (int f = 0; f < 4; ++f) out[f * kFacetSize + 48] = out[f * kFacetSize + 49] = 0;
}

// The vertices of m facets (1 to 4) from tri, the last one repeated to
// make four, through the record's transform (X holds them then).
void gather4(const GK_STL_FILE* stl, const double* points, const int* tri, int m,
             double (&X)[4][3][3], const double* (&Q)[4][3])
{
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) {
            Q[f][k] = points + 3 * static_cast<size_t>(tri[3 * (f < m ? f : m - 1) + k]);
            if (stl->has_xform) {
                GK_Xform3DPoint(stl->xform, Q[f][k], X[f][k]);
                Q[f][k] = X[f][k];
            }
        }
}

// Packs facets tri[0 .. 3n - 1] into out, four at a time; a last group of
// fewer goes through a scratch run of four.
template <bool WIDE>
__attribute__((always_inline)) inline void pack_run(const GK_STL_FILE* stl, const double* points,
                                                    const int* tri, int n, unsigned char* out)
{
    const int whole = n - n % 4;
    if (!stl->has_xform) {
        for (int j = 0; j < whole; j += 4) {
            const int* v = tri + 3 * static_cast<size_t>(j);
            const double* Q[4][3];
            for (int f = 0; f < 4; ++f)
                for (int k = 0; k < 3; ++k) Q[f][k] = points + 3 * static_cast<size_t>(v[3 * f + k]);
            pack4<WIDE>(Q, out + static_cast<size_t>(j) * kFacetSize);
        }
    }
    double X[4][3][3];
    const double* Q[4][3];
    for (int j = stl->has_xform ? 0 : whole; j < whole; j += 4) {
        gather4(stl, points, tri + 3 * static_cast<size_t>(j), 4, X, Q);
        pack4<WIDE>(Q, out + static_cast<size_t>(j) * kFacetSize);
    }
    if (whole < n) {
        unsigned char last[4 * kFacetSize];
        gather4(stl, points, tri + 3 * static_cast<size_t>(whole), n - whole, X, Q);
        pack4<WIDE>(Q, last);
        std::memcpy(out + static_cast<size_t>(whole) * kFacetSize, last,
                    static_cast<size_t>(n - whole) * kFacetSize);
    }
}

void pack_narrow(const GK_STL_FILE* stl, const double* points, const int* tri, int n,
                 unsigned char* out)
{
    pack_run<false>(stl, points, tri, n, out);
}

#if defined(__x86_64__)
// The same code for processors with 256-bit vectors.
__attribute__((target("avx2"))) void pack_wide(const GK_STL_FILE* stl, const double* points,
                                               const int* tri, int n, unsigned char* out)
{
    pack_run<true>(stl, points, tri, n, out);
}

bool wide_vectors()
{
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return wide;
}
#endif

int wide_allowed = 1;  // the test hook's setting

void pack_facets(const GK_STL_FILE* stl, const double* points, const int* tri, int n,
                 unsigned char* out)
{
#if defined(__x86_64__)
    if (wide_allowed && wide_vectors()) return pack_wide(stl, points, tri, n, out);
#endif
    pack_narrow(stl, points, tri, n, out);
}

char* put_text(char* p, const char* text)
{
    const size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

}  // namespace

int GK_STL_Wide(int on)
{
    const int was = wide_allowed;
    wide_allowed = on ? 1 : 0;
    return was;
}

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
    // Facets are packed straight into blocks of 256 KB (64 KB when that
    // cannot be had), which stay in the processor's cache until the write
    // has copied them: larger blocks measured slower, smaller ones pay more
    // calls.  After a short write the count takes the facets that reached
    // the stream in full.
    constexpr int kSmallFacets = 1311, kLargeFacets = 5243;
    unsigned char small[kSmallFacets * kFacetSize];
    unsigned char* large = count > kSmallFacets
                               ? static_cast<unsigned char*>(std::malloc(kLargeFacets * kFacetSize))
                               : nullptr;
    unsigned char* const block = large ? large : small;
    const int block_facets = large ? kLargeFacets : kSmallFacets;
    int rc = 0;
    for (int t = 0; t < count;) {
        const int n = count - t < block_facets ? count - t : block_facets;
        pack_facets(pSTLFile, points, triangles + 3 * static_cast<size_t>(t), n, block);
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
