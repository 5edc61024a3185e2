// gk_io.cpp - the chunk container of the native geometry file: file start,
// comment chunk, value and data chunks with patched lengths, strings and
// CRC-checked bodies.
//
// Reading is hardened for files from outside: lengths are checked against
// what the file (or the enclosing chunk) still holds before anything is
// allocated or skipped, and a container's reader is bounded by the
// container's own end.
#include "gk/gk_io.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gki.h"

// Eight entries a row, as CRC tables are usually printed.
// clang-format off
const unsigned short GK_IO_CRC_TABLE[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
    0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE,
    0x2462, 0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4, 0x5485,
    0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4,
    0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC,
    0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B,
    0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12,
    0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41,
    0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, 0x8D68, 0x9D49,
    0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78,
    0x9188, 0x81A9, 0xB1CA, 0xA1EB, 0xD10C, 0xC12D, 0xF14E, 0xE16F,
    0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E,
    0x02B1, 0x1290, 0x22F3, 0x32D2, 0x4235, 0x5214, 0x6277, 0x7256,
    0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405,
    0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E, 0xC71D, 0xD73C,
    0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB,
    0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3,
    0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92,
    0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9,
    0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8,
    0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};
// clang-format on

namespace {

constexpr char kFileStart[] = "3D Geometry File Format        1";  // 32 characters
constexpr int kFileStartSize = 32;
constexpr int kSignatureSize = 24;  // "3D Geometry File Format "

void encode_le32(unsigned int v, unsigned char* b)
{
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

unsigned int decode_le32(const unsigned char* b)
{
    return static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8 |
           static_cast<unsigned int>(b[2]) << 16 | static_cast<unsigned int>(b[3]) << 24;
}

// The register is (register x^8 + byte) mod the polynomial per byte, so
// sixteen bytes b1..b16 at once give (register x^128 + b1 x^120 + ... +
// b16) mod it.  S[k][i] is i x^(16 + 8k) mod the polynomial (S[0] is the
// table), worked out bit by bit when compiling.
constexpr int kSliceCount = 16;
struct CrcSlices {
    unsigned short S[kSliceCount][256];
};

constexpr unsigned times_x8(unsigned v)
{
    for (int b = 0; b < 8; ++b) v = ((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1) & 0xFFFF;
    return v;
}

constexpr CrcSlices make_slices()
{
    CrcSlices c{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = times_x8(i << 8);
        c.S[0][i] = static_cast<unsigned short>(v);
        for (int k = 1; k < kSliceCount; ++k)
            c.S[k][i] = static_cast<unsigned short>(v = times_x8(v));
    }
    return c;
}

constexpr CrcSlices kSlices = make_slices();

// Likewise m bytes at once, 2 <= m <= 16: the register's bytes go through
// S[m - 1] and S[m - 2], byte j of the first m - 2 through S[m - 3 - j], the
// last two are added as they stand.
template <size_t M> unsigned fold_fixed(unsigned crc, const unsigned char* p)
{
    static_assert(M >= 2 && M <= kSliceCount);
    const auto& S = kSlices.S;
    unsigned next =
        S[M - 1][crc >> 8] ^ S[M - 2][crc & 0xFF] ^ (unsigned{p[M - 2]} << 8 | p[M - 1]);
    for (size_t j = 0; j + 2 < M; ++j) next ^= S[M - 3 - j][p[j]];
    return next;
}

// The sixteen bytes at p as two words, byte k of the run in bits 8k on.
inline void load_le(const unsigned char* p, uint64_t* a, uint64_t* b)
{
    std::memcpy(a, p, 8);
    std::memcpy(b, p + 8, 8);
    if constexpr (std::endian::native == std::endian::big) {
        *a = __builtin_bswap64(*a);
        *b = __builtin_bswap64(*b);
    }
}

unsigned fold_table(unsigned crc, const unsigned char* p, size_t n)
{
    const auto& S = kSlices.S;
    for (; n >= 16; n -= 16, p += 16) {
        // Two word loads rather than sixteen byte loads.
        uint64_t a, b;
        load_le(p, &a, &b);
        crc = S[15][crc >> 8] ^ S[14][crc & 0xFF] ^ S[13][a & 0xFF] ^ S[12][a >> 8 & 0xFF] ^
              S[11][a >> 16 & 0xFF] ^ S[10][a >> 24 & 0xFF] ^ S[9][a >> 32 & 0xFF] ^
              S[8][a >> 40 & 0xFF] ^ S[7][a >> 48 & 0xFF] ^ S[6][a >> 56] ^ S[5][b & 0xFF] ^
              S[4][b >> 8 & 0xFF] ^ S[3][b >> 16 & 0xFF] ^ S[2][b >> 24 & 0xFF] ^
              S[1][b >> 32 & 0xFF] ^ S[0][b >> 40 & 0xFF] ^
              static_cast<unsigned>((b >> 48 & 0xFF) << 8 | b >> 56);
    }
    switch (n) {
    case 0: return crc;
    case 1: return GK_IO_UpdateCRC(static_cast<unsigned short>(crc), p[0]);
    case 2: return fold_fixed<2>(crc, p);
    case 3: return fold_fixed<3>(crc, p);
    case 4: return fold_fixed<4>(crc, p);
    case 5: return fold_fixed<5>(crc, p);
    case 6: return fold_fixed<6>(crc, p);
    case 7: return fold_fixed<7>(crc, p);
    case 8: return fold_fixed<8>(crc, p);
    case 9: return fold_fixed<9>(crc, p);
    case 10: return fold_fixed<10>(crc, p);
    case 11: return fold_fixed<11>(crc, p);
    case 12: return fold_fixed<12>(crc, p);
    case 13: return fold_fixed<13>(crc, p);
    case 14: return fold_fixed<14>(crc, p);
    default: return fold_fixed<15>(crc, p);
    }
}

#if defined(__x86_64__)
// Long runs with carry-less products (P is the polynomial, x^16 + 0x1021).
// Sixteen bytes read high byte first
// are a polynomial A of degree < 128; moving it d bits further along the
// message multiplies it by x^d, and since only the remainder mod the
// polynomial counts, A x^d may be replaced by A_hi (x^(d+64) mod P) +
// A_lo (x^d mod P), with A_hi and A_lo its halves: two products of 64 by
// 16 bits, under 80 bits, so the running value stays within 128 bits and is
// never reduced until the end.  Four such values run side by side, 64 bytes
// apart, to keep the multiplier busy.
constexpr unsigned x_to(int bits)  // x^bits mod P, bits a multiple of 8
{
    unsigned v = 1;
    for (int k = 0; k < bits / 8; ++k) v = times_x8(v);
    return v;
}

#define GK_IO_WIDE __attribute__((target("pclmul,ssse3")))

// Sixteen bytes as a polynomial, the first byte highest.
GK_IO_WIDE inline __m128i load_high_first(const unsigned char* q)
{
    const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), swap);
}

// a moved along: k's low lane multiplies a's low half, its high lane a's high.
GK_IO_WIDE inline __m128i ahead(__m128i a, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// Needs n >= 64.  The register enters as (crc x^16 mod P) added into the
// first two bytes: crc x^(8n) = (crc x^16) x^(8(n - 2)).
GK_IO_WIDE unsigned fold_wide(unsigned crc, const unsigned char* p, size_t n)
{
    const __m128i k512 = _mm_set_epi64x(x_to(576), x_to(512));
    const __m128i k128 = _mm_set_epi64x(x_to(192), x_to(128));
    const unsigned lead = times_x8(times_x8(crc));
    __m128i a0 = _mm_xor_si128(load_high_first(p),
                               _mm_set_epi64x(static_cast<long long>(uint64_t{lead} << 48), 0));
    __m128i a1 = load_high_first(p + 16);
    __m128i a2 = load_high_first(p + 32);
    __m128i a3 = load_high_first(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        a0 = _mm_xor_si128(ahead(a0, k512), load_high_first(p));
        a1 = _mm_xor_si128(ahead(a1, k512), load_high_first(p + 16));
        a2 = _mm_xor_si128(ahead(a2, k512), load_high_first(p + 32));
        a3 = _mm_xor_si128(ahead(a3, k512), load_high_first(p + 48));
    }
    __m128i a = _mm_xor_si128(ahead(a0, k128), a1);
    a = _mm_xor_si128(ahead(a, k128), a2);
    a = _mm_xor_si128(ahead(a, k128), a3);
    for (; n >= 16; n -= 16, p += 16) a = _mm_xor_si128(ahead(a, k128), load_high_first(p));
    // Back to bytes, high first, and their remainder through the table from 0.
    const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    unsigned char last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(a, swap));
    return fold_table(fold_table(0, last, 16), p, n);
}

bool wide_crc()
{
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul") != 0 &&
                                                        __builtin_cpu_supports("ssse3") != 0);
    return wide;
}
#undef GK_IO_WIDE
#endif

// Below this the table is as quick.
constexpr size_t kWideMin = 128;
int wide_crc_allowed = 1;  // the test hook's setting

void fold(GK_IO_HEADER* header, const unsigned char* p, size_t n)
{
    unsigned crc = header->crc;
#if defined(__x86_64__)
    if (n >= kWideMin && wide_crc_allowed && wide_crc())
        crc = fold_wide(crc, p, n);
    else
#endif
        crc = fold_table(crc, p, n);
    header->crc = static_cast<unsigned short>(crc);
}

int write_text(const char* text, GK_IO_HEADER* header)
{
    return GK_IO_WriteByte(static_cast<int>(std::strlen(text)), text, header);
}

// The version field: a decimal number after optional white space, as a
// scan of an int would read it; 0 when there is none.
int scan_version(const unsigned char* field, int n)
{
    int i = 0;
    while (i < n && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    int sign = 1;
    if (i < n && (field[i] == '+' || field[i] == '-')) sign = field[i++] == '-' ? -1 : 1;
    int v = 0;  // at most 8 digits: no overflow
    for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) v = v * 10 + (field[i] - '0');
    return sign * v;
}

// ------------------------------------------------------ memory stage
// One stream per thread may be staged (the stage is described in gk_io.h).
// Writing: the part before the first chunk still open goes to the stream
// in large blocks.  Reading: a window rather than the whole file: fresh
// memory for a copy of a large file costs more than the reads themselves.
using gk_io_stage::g_stage;
using gk_io_stage::Stage;

constexpr int kOpenChunks = static_cast<int>(sizeof Stage::open / sizeof Stage::open[0]);

constexpr size_t kFlushBytes = size_t{1} << 20;
constexpr size_t kReadWindow = size_t{1} << 18;

inline Stage* staged(FILE* file)
{
    return file && g_stage.file == file ? &g_stage : nullptr;
}

// What the in-line writes may add: up to the buffer's end, and short of
// the size at which a block is looked for.
void set_room(Stage& s)
{
    size_t limit = s.flush_at - 1 < s.cap ? s.flush_at - 1 : s.cap;
    s.room = s.writing && limit > s.size ? limit - s.size : 0;
}

// Writes buf[0, n) to the stream and drops it from the buffer.
bool flush_front(Stage& s, size_t n)
{
    if (n == 0) return true;
    if (std::fwrite(s.buf, 1, n, s.file) != n) return false;
    std::memmove(s.buf, s.buf + n, s.size - n);
    s.size -= n;
    s.base += static_cast<long long>(n);
    set_room(s);
    return true;
}

int stage_put(Stage& s, const void* data, size_t n)
{
    if (n > s.cap - s.size) {
        size_t cap = s.cap ? s.cap : kFlushBytes + 4096;
        while (n > cap - s.size) {
            if (cap > SIZE_MAX / 2) return GK_OUT_OF_MEMORY;
            cap *= 2;
        }
        auto* b = static_cast<unsigned char*>(gk_realloc(s.buf, cap));
        if (!b) return GK_OUT_OF_MEMORY;
        s.buf = b;
        s.cap = cap;
    }
    std::memcpy(s.buf + s.size, data, n);
    s.size += n;
    if (s.size >= s.flush_at) {
        // Everything before the outermost open length field is final.  Only
        // a front of at least half the buffer is written, so that what is
        // moved down stays smaller than what went out.  While a chunk much
        // larger than a block stays open, the next look is a quarter block
        // on rather than at every write.
        const size_t front = s.depth > 0 ? static_cast<size_t>(s.open[0] - s.base) : s.size;
        if (front >= s.size / 2 && !flush_front(s, front)) {
            // The next write tries again; none may run past the buffer.
            set_room(s);
            return GK_UNABLE_TO_WRITE;
        }
        s.flush_at = s.size < kFlushBytes ? kFlushBytes : s.size + kFlushBytes / 4;
    }
    set_room(s);
    return GK_SUCCESS;
}

// A 4-byte length at stream position at, already written out or still in
// the buffer.
int stage_patch(Stage& s, long long at, const unsigned char b[4])
{
    if (at >= s.base) {
        std::memcpy(s.buf + (at - s.base), b, 4);
        return GK_SUCCESS;
    }
    // A chunk begun before the stage started: patch the stream itself.
    const long long end = s.base;
    if (std::fseek(s.file, static_cast<long>(at), SEEK_SET) != 0) return GK_UNABLE_TO_SEEK;
    if (std::fwrite(b, 1, 4, s.file) != 4) return GK_UNABLE_TO_WRITE;
    return std::fseek(s.file, static_cast<long>(end), SEEK_SET) == 0 ? GK_SUCCESS
                                                                     : GK_UNABLE_TO_SEEK;
}

// The n bytes at position pos, which lie within the size, from the read
// window, refilled from pos when they are not all in it; null when they do
// not fit in it or the stream no longer gives them.
const unsigned char* window(Stage& s, long long pos, size_t n)
{
    if (pos >= s.base && static_cast<size_t>(pos - s.base) <= s.filled &&
        n <= s.filled - static_cast<size_t>(pos - s.base))
        return s.buf + (pos - s.base);
    if (n > s.cap) return nullptr;
    s.base = pos;
    s.filled = 0;
    if (std::fseek(s.file, static_cast<long>(pos), SEEK_SET) != 0) return nullptr;
    const size_t left = s.size - static_cast<size_t>(pos);
    s.filled = std::fread(s.buf, 1, left < s.cap ? left : s.cap, s.file);
    return s.filled >= n ? s.buf : nullptr;
}

void stage_clear(Stage& s)
{
    gk_free(s.buf);
    s = Stage{};
}

// Bytes from the current position to the end of the stream, or -1 when the
// stream cannot tell.  The position is kept.
long long bytes_left(FILE* file)
{
    if (const Stage* s = staged(file)) {
        const long long size = static_cast<long long>(s->size);
        return s->writing || size < s->pos ? -1 : size - s->pos;
    }
    const long pos = std::ftell(file);
    if (pos < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    if (std::fseek(file, pos, SEEK_SET) != 0 || size < pos) return -1;
    return static_cast<long long>(size) - pos;
}

}  // namespace

constinit thread_local gk_io_stage::Stage gk_io_stage::g_stage;

void gk_io_stage::Fold(GK_IO_HEADER* header, const unsigned char* p, size_t n)
{
    fold(header, p, n);
}

// ------------------------------------------------------ memory stage

int GK_IO_StageWrites(FILE* file)
{
    if (!file) return GK_ILLEGAL("!file");
    if (g_stage.file) return GK_NOT_SUPPORTED;
    const long pos = std::ftell(file);
    if (pos < 0) return GK_UNABLE_TO_SEEK;
    g_stage.file = file;
    g_stage.writing = true;
    g_stage.base = pos;
    g_stage.flush_at = kFlushBytes;
    return GK_SUCCESS;
}

int GK_IO_FinishWrites(FILE* file)
{
    Stage* s = staged(file);
    if (!s || !s->writing) return GK_ILLEGAL("the stream has no staged writes");
    const int rc = flush_front(*s, s->size) ? GK_SUCCESS : GK_UNABLE_TO_WRITE;
    stage_clear(*s);
    return rc;
}

int GK_IO_StageReads(FILE* file)
{
    if (!file) return GK_ILLEGAL("!file");
    if (g_stage.file) return GK_NOT_SUPPORTED;
    const long pos = std::ftell(file);
    if (pos < 0 || std::fseek(file, 0, SEEK_END) != 0) return GK_UNABLE_TO_SEEK;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, pos, SEEK_SET) != 0) return GK_UNABLE_TO_SEEK;
    Stage s;
    s.file = file;
    s.size = static_cast<size_t>(size);
    s.cap = s.size < kReadWindow ? s.size : kReadWindow;
    s.buf = static_cast<unsigned char*>(gk_alloc(s.cap ? s.cap : 1));
    s.pos = pos;
    if (!s.buf) return GK_OUT_OF_MEMORY;
    // The first window now, so that a stream that cannot be read is not
    // staged.
    int rc = GK_SUCCESS;
    if (pos < size && !window(s, pos, 1)) rc = GK_UNABLE_TO_READ;
    if (std::fseek(file, pos, SEEK_SET) != 0 && rc == GK_SUCCESS) rc = GK_UNABLE_TO_SEEK;
    if (rc != GK_SUCCESS) {
        gk_free(s.buf);
        return rc;
    }
    g_stage = s;
    return GK_SUCCESS;
}

int GK_IO_EndReads(FILE* file)
{
    Stage* s = staged(file);
    if (!s || s->writing) return GK_ILLEGAL("the stream has no staged reads");
    const long long pos = s->pos;
    stage_clear(*s);
    return std::fseek(file, static_cast<long>(pos), SEEK_SET) == 0 ? GK_SUCCESS : GK_UNABLE_TO_SEEK;
}

// A staged stream's position is answered in line.
long long gk_io_stage::Tell(FILE* file)
{
    return file ? std::ftell(file) : -1;
}

long long GK_IO_Size(FILE* file)
{
    if (const Stage* s = staged(file))
        return s->writing ? s->base + static_cast<long long>(s->size)
                          : static_cast<long long>(s->size);
    const long long left = file ? bytes_left(file) : -1;
    return left < 0 ? -1 : std::ftell(file) + left;
}

int GK_IO_Seek(FILE* file, long long pos)
{
    if (pos < 0 || !file) return GK_UNABLE_TO_SEEK;
    if (Stage* s = staged(file)) {
        if (s->writing) return GK_NOT_SUPPORTED;
        s->pos = pos;
        return GK_SUCCESS;
    }
    return std::fseek(file, static_cast<long>(pos), SEEK_SET) == 0 ? GK_SUCCESS : GK_UNABLE_TO_SEEK;
}

// ------------------------------------------------------------- writing

int gk_io_stage::WriteByte(int count, const void* data, GK_IO_HEADER* header)
{
    if (count == 0) return GK_SUCCESS;
    if (count < 0) return GK_ILLEGAL("count < 0");
    const size_t n = static_cast<size_t>(count);
    if (Stage* s = staged(header->file)) {
        if (!s->writing) return GK_UNABLE_TO_WRITE;
        if (const int rc = stage_put(*s, data, n)) return rc;
    } else if (std::fwrite(data, 1, n, header->file) != n) {
        return GK_UNABLE_TO_WRITE;
    }
    if (header->crc_on) fold(header, static_cast<const unsigned char*>(data), n);
    return GK_SUCCESS;
}

int GK_IO_WriteString(const char* string, GK_IO_HEADER* header)
{
    const size_t n = string ? std::strlen(string) : 0;
    if (n > static_cast<size_t>(INT_MAX)) return GK_ILLEGAL("strlen(string) > INT_MAX");
    const int count = static_cast<int>(n);
    int rc = GK_IO_WriteInt(count, header);
    if (rc == GK_SUCCESS && count > 0) rc = GK_IO_WriteByte(count, string, header);
    return rc;
}

int GK_IO_BeginChunk(unsigned int typecode, int value, GK_IO_HEADER* header, FILE* file)
{
    if (!header) return GK_ILLEGAL("!header");
    std::memset(header, 0, sizeof *header);
    if (!file) return GK_ILLEGAL("!file");
    header->file = file;
    Stage& g = g_stage;
    if (file == g.file && g.room >= 8) {
        // Both fields with one step in the buffer: what the writes below do
        // when the buffer has the room.
        const size_t size = g.size;
        const long long offset = g.base + static_cast<long long>(size) + 4;
        unsigned char fields[8];
        encode_le32(typecode, fields);
        encode_le32(static_cast<unsigned int>(value), fields + 4);
        std::memcpy(g.buf + size, fields, 8);
        g.size = size + 8;
        g.room -= 8;
        if (!(typecode & GK_IO_VALUE_BIT) && g.depth < kOpenChunks) g.open[g.depth++] = offset;
        header->offset = offset;
        header->typecode = typecode;
        header->length = value;
        return GK_SUCCESS;
    }
    int rc = GK_IO_WriteInt(static_cast<int>(typecode), header);
    if (rc != GK_SUCCESS) return rc;
    const long long pos = GK_IO_Tell(file);
    if (pos < 4) {
        header->offset = 0;
        return GK_UNABLE_TO_SEEK;
    }
    header->offset = pos;
    Stage* s = staged(file);
    if (s && !(typecode & GK_IO_VALUE_BIT) && s->depth < kOpenChunks) s->open[s->depth++] = pos;
    rc = GK_IO_WriteInt(value, header);
    if (rc != GK_SUCCESS) return rc;
    header->typecode = typecode;
    header->length = value;
    return GK_SUCCESS;
}

int GK_IO_EndChunk(GK_IO_HEADER* header)
{
    if (!header) return GK_ILLEGAL("!header");
    if (!header->file) return GK_ILLEGAL("!header->file");
    const long long pos = GK_IO_Tell(header->file);
    if (pos < 0) return GK_UNABLE_TO_SEEK;
    const long long d = pos - header->offset;
    if (static_cast<unsigned long long>(d) < 4) return GK_UNABLE_TO_SEEK;
    // The length field is a signed 32-bit number: refuse rather than wrap.
    if (d - 4 > INT_MAX) return GK_NOT_SUPPORTED;
    if (Stage* s = staged(header->file)) {
        if (!s->writing) return GK_UNABLE_TO_WRITE;
        // This chunk and any begun inside it and left open are done with.
        while (s->depth > 0 && s->open[s->depth - 1] >= header->offset) --s->depth;
        const int length = static_cast<int>(d - 4);
        unsigned char b[4];
        encode_le32(static_cast<unsigned int>(length), b);
        const int rc = stage_patch(*s, header->offset, b);
        if (rc != GK_SUCCESS) return rc;
        if (header->crc_on) fold(header, b, 4);
        header->length = length;
        return GK_SUCCESS;
    }
    if (std::fseek(header->file, -static_cast<long>(d), SEEK_CUR) != 0) return GK_UNABLE_TO_SEEK;
    const int length = static_cast<int>(d - 4);
    const int rc = GK_IO_WriteInt(length, header);
    if (rc != GK_SUCCESS) return rc;
    if (std::fseek(header->file, length, SEEK_CUR) != 0) return GK_UNABLE_TO_SEEK;
    header->length = length;
    return GK_SUCCESS;
}

int GK_IO_WideCRC(int on)
{
    const int was = wide_crc_allowed;
    wide_crc_allowed = on ? 1 : 0;
    return was;
}

int GK_IO_BeginCRC(GK_IO_HEADER* header)
{
    if (!header) return GK_ILLEGAL("!header");
    if (!header->file) return GK_ILLEGAL("!header->file");
    header->crc = 1;
    header->crc_on = 1;
    return GK_SUCCESS;
}

void GK_IO_FlushCRC(unsigned short* crc)
{
    *crc = GK_IO_UpdateCRC(*crc, 0);
    *crc = GK_IO_UpdateCRC(*crc, 0);
}

int GK_IO_WriteCRC(GK_IO_HEADER* header)
{
    if (!header) return GK_ILLEGAL("!header");
    if (!header->file) return GK_ILLEGAL("!header->file");
    unsigned short crc = header->crc;
    GK_IO_FlushCRC(&crc);
    const unsigned char b[2] = {static_cast<unsigned char>(crc >> 8),
                                static_cast<unsigned char>(crc)};
    // Through the register, so that it must come back to 0: a check that
    // the bytes written are the CRC of what went before.
    int rc = GK_IO_WriteByte(1, &b[0], header);
    if (rc == GK_SUCCESS) rc = GK_IO_WriteByte(1, &b[1], header);
    if (rc != GK_SUCCESS) return rc;
    return header->crc == 0 ? GK_SUCCESS : GK_CRC_FAILED;
}

int GK_IO_WriteFileHeader(int unit_system, const char* interface_text, const char* notes,
                          int contact_block, FILE* file)
{
    if (!file) return GK_ILLEGAL("!file");
    GK_IO_HEADER start{};
    start.file = file;
    int rc = GK_IO_WriteByte(kFileStartSize, kFileStart, &start);
    if (rc != GK_SUCCESS) return rc;

    GK_IO_HEADER comment;
    rc = GK_IO_BeginChunk(GK_IO_COMMENT_TYPECODE, 0, &comment, file);
    if (rc != GK_SUCCESS) return rc;
    rc = write_text("\nLast modified: ", &comment);
    if (rc != GK_SUCCESS) return rc;

    char line[128];
    int year, month, date, hour, minute, second;
    if (GK_GetCurrentTime(&year, &month, &date, &hour, &minute, &second) == 0) {
        char when[32];
        GK_GetTimeString(year, month, date, hour, minute, second, when);
        std::snprintf(line, sizeof line, "%4d%02d%02d.%02d%02d%02d UCT  %s\n", year, month, date,
                      hour, minute, second, when);
    } else {
        std::snprintf(line, sizeof line, "Not available\n");
    }
    if ((rc = write_text(line, &comment)) != GK_SUCCESS) return rc;

    char unit_name[32] = "Unknown";
    GK_GetUnitName(1, 0, unit_system, unit_name);
    std::snprintf(line, sizeof line, "Units:         %s\n", unit_name);
    if ((rc = write_text(line, &comment)) != GK_SUCCESS) return rc;

    std::snprintf(line, sizeof line, "Preprocessor:  Gorsk Geometry file IO (%s)\n", __DATE__);
    if ((rc = write_text(line, &comment)) != GK_SUCCESS) return rc;

    // The line buffer holds 111 characters of interface text.
    const char* shown = interface_text && interface_text[0] ? interface_text : "Not available";
    std::snprintf(line, sizeof line, "Interface:     %.111s\n", shown);
    if ((rc = write_text(line, &comment)) != GK_SUCCESS) return rc;

    if (contact_block) {
        static const char kContact[] = "  Gorsk Geometry Software\n"
                                       "  12 Quarry Road\n"
                                       "  Eastbridge EB4 7QT, Northland\n"
                                       "  Fax:    +00 100 555 0199\n"
                                       "  E-mail: geometry@gorsk.example\n"
                                       "  Web:    http://www.gorsk.example/\n";
        if ((rc = write_text(kContact, &comment)) != GK_SUCCESS) return rc;
    }
    if (notes && notes[0]) {
        if ((rc = write_text(notes, &comment)) != GK_SUCCESS) return rc;
        if ((rc = write_text("\n\n", &comment)) != GK_SUCCESS) return rc;
    }
    return GK_IO_EndChunk(&comment);
}

// ------------------------------------------------------------- reading

int gk_io_stage::ReadByte(int count, void* data, GK_IO_HEADER* header)
{
    if (count == 0) return GK_SUCCESS;
    if (count < 0) return GK_ILLEGAL("count < 0");
    const size_t n = static_cast<size_t>(count);
    if (Stage* s = staged(header->file)) {
        if (s->writing) return GK_UNABLE_TO_READ;
        // Most reads are a few bytes inside the window.
        const size_t off = static_cast<size_t>(s->pos - s->base);
        if (s->pos >= s->base && off <= s->filled && n <= s->filled - off) {
            // Fixed sizes copy without a call.
            const unsigned char* from = s->buf + off;
            if (n == 8)
                std::memcpy(data, from, 8);
            else if (n == 4)
                std::memcpy(data, from, 4);
            else
                std::memcpy(data, from, n);
            s->pos += static_cast<long long>(n);
            if (header->crc_on) fold(header, static_cast<const unsigned char*>(data), n);
            return GK_SUCCESS;
        }
        const long long size = static_cast<long long>(s->size);
        if (s->pos >= size || static_cast<long long>(n) > size - s->pos) {
            // As a short read would: the stream stops at the end.
            if (s->pos < size) s->pos = size;
            return count == 4 ? GK_END_OF_FILE : GK_UNABLE_TO_READ;
        }
        if (n > s->cap) {
            // Longer than the window: straight from the stream.
            if (std::fseek(s->file, static_cast<long>(s->pos), SEEK_SET) != 0 ||
                std::fread(data, 1, n, s->file) != n)
                return GK_UNABLE_TO_READ;
        } else {
            const unsigned char* p = window(*s, s->pos, n);
            if (!p) return GK_UNABLE_TO_READ;
            std::memcpy(data, p, n);
        }
        s->pos += static_cast<long long>(n);
    } else if (std::fread(data, 1, n, header->file) != n) {
        // A 4-byte item that found the end: the end of the file, unless a
        // further byte is there after all (then the read itself failed).
        if (count == 4 && std::fgetc(header->file) == EOF) return GK_END_OF_FILE;
        return GK_UNABLE_TO_READ;
    }
    if (header->crc_on) fold(header, static_cast<const unsigned char*>(data), n);
    return GK_SUCCESS;
}

int GK_IO_ReadString(int count, char* buffer, GK_IO_HEADER* header)
{
    if (count < 1) return GK_SUCCESS;
    return GK_IO_ReadByte(count, buffer, header);
}

int GK_IO_Skip(int count, GK_IO_HEADER* header)
{
    if (count == 0) return GK_SUCCESS;
    if (Stage* s = staged(header->file)) {
        if (s->writing) return GK_UNABLE_TO_SEEK;
        if (count < 0) {
            if (s->pos + count < 0) return GK_UNABLE_TO_SEEK;
            s->pos += count;
            return GK_SUCCESS;
        }
        // As on a file: the seek succeeds, the last byte passed over must be
        // there.
        s->pos += count - 1;
        if (s->pos >= static_cast<long long>(s->size)) return GK_UNABLE_TO_READ;
        ++s->pos;
        return GK_SUCCESS;
    }
    if (count < 0)
        return std::fseek(header->file, count, SEEK_CUR) == 0 ? GK_SUCCESS : GK_UNABLE_TO_SEEK;
    // A seek past the end succeeds on a file, so land on the last byte
    // passed over and read it: a chunk cut off by the end of the file is a
    // failure, not a quiet end.
    if (std::fseek(header->file, count - 1, SEEK_CUR) != 0) return GK_UNABLE_TO_SEEK;
    if (std::fgetc(header->file) == EOF) return GK_UNABLE_TO_READ;
    return GK_SUCCESS;
}

int GK_IO_SkipChunk(GK_IO_HEADER* gooheader)
{
    if (!gooheader) return GK_ILLEGAL("!gooheader");
    if (!gooheader->file) return GK_ILLEGAL("!gooheader->file");
    if (gooheader->typecode & GK_IO_VALUE_BIT) return GK_SUCCESS;
    // Our own writer makes empty data chunks (empty strings, empty
    // containers): they skip nothing and must read back.
    if (gooheader->length < 0) return GK_ILLEGAL_INPUT;
    return GK_IO_Skip(gooheader->length, gooheader);
}

int GK_IO_ReadChunkHeader(GK_IO_HEADER* header, FILE* file)
{
    if (!header) return GK_ILLEGAL("!header");
    std::memset(header, 0, sizeof *header);
    if (!file) return GK_ILLEGAL("!file");
    header->file = file;
    if (Stage* s = staged(file)) {
        // Both fields in the buffer: what the two reads below would do.
        const unsigned char* p = nullptr;
        if (!s->writing && s->pos >= 0 && s->pos <= static_cast<long long>(s->size) - 8)
            p = window(*s, s->pos, 8);
        if (p) {
            header->typecode = decode_le32(p);
            header->length = static_cast<int>(decode_le32(p + 4));
            s->pos += 8;
            const bool data = !(header->typecode & GK_IO_VALUE_BIT) && header->length > 0;
            header->end = s->pos + (data ? header->length : 0);
            return GK_SUCCESS;
        }
    }
    int typecode = 0, length = 0;
    int rc = GK_IO_ReadInt(&typecode, header);
    if (rc != GK_SUCCESS) return rc;
    rc = GK_IO_ReadInt(&length, header);
    // A file cut inside the length field lost data; only a cut at the
    // boundary or inside the typecode is the normal end.
    if (rc == GK_END_OF_FILE) return GK_UNABLE_TO_READ;
    if (rc != GK_SUCCESS) return rc;
    header->typecode = static_cast<unsigned int>(typecode);
    header->length = length;
    const long long pos = GK_IO_Tell(file);
    if (pos >= 0) {
        const bool data = !(header->typecode & GK_IO_VALUE_BIT) && length > 0;
        header->end = static_cast<long long>(pos) + (data ? length : 0);
    }
    return GK_SUCCESS;
}

int GK_IO_ReadInnerChunkHeader(const GK_IO_HEADER* parent, GK_IO_HEADER* header)
{
    if (!parent) return GK_ILLEGAL("!parent");
    if (!header) return GK_ILLEGAL("!header");
    if (!parent->file) return GK_ILLEGAL("!parent->file");
    if (parent->end > 0) {
        const long long pos = GK_IO_Tell(parent->file);
        if (pos < 0) return GK_UNABLE_TO_SEEK;
        if (pos == parent->end) {
            std::memset(header, 0, sizeof *header);
            header->file = parent->file;
            return GK_END_OF_FILE;
        }
        if (parent->end - pos < 8) return GK_UNEXPECTED_VALUE;
    }
    int rc = GK_IO_ReadChunkHeader(header, parent->file);
    if (rc == GK_END_OF_FILE) return GK_UNABLE_TO_READ;  // the file ended inside the container
    if (rc != GK_SUCCESS) return rc;
    if (parent->end > 0 && !(header->typecode & GK_IO_VALUE_BIT) &&
        (header->length < 0 || header->end > parent->end))
        return GK_UNEXPECTED_VALUE;
    return GK_SUCCESS;
}

int GK_IO_ReadCRC(GK_IO_HEADER* header)
{
    if (!header) return GK_ILLEGAL("!header");
    if (!header->file) return GK_ILLEGAL("!header->file");
    unsigned char b[2];
    const int rc = GK_IO_ReadByte(2, b, header);
    if (rc != GK_SUCCESS) return rc;
    return header->crc == 0 ? GK_SUCCESS : GK_CRC_FAILED;
}

int GK_IO_ReadFileHeader(int* version, GK_IO_COMMENT_FUNC callback, FILE* file)
{
    if (!file || !version) return GK_ILLEGAL("!file || !version");
    GK_IO_HEADER start{};
    start.file = file;
    unsigned char head[kFileStartSize];
    int rc = GK_IO_ReadByte(kFileStartSize, head, &start);
    if (rc != GK_SUCCESS) return rc;
    if (std::memcmp(head, kFileStart, kSignatureSize) != 0) return GK_UNEXPECTED_VALUE;
    *version = 0;
    const int v = scan_version(head + kSignatureSize, kFileStartSize - kSignatureSize);
    if (v <= 0) return GK_UNEXPECTED_VALUE;
    *version = v;

    GK_IO_HEADER comment;
    rc = GK_IO_ReadChunkHeader(&comment, file);
    if (rc != GK_SUCCESS) return rc;
    if (comment.typecode != GK_IO_COMMENT_TYPECODE || comment.length < 0)
        return GK_UNEXPECTED_VALUE;
    if (!callback) return GK_IO_Skip(comment.length, &comment);
    if (comment.length == 0) {
        callback("");
        return GK_SUCCESS;
    }
    // The length comes from the file: nothing is allocated for more text
    // than the file still holds.
    const long long left = bytes_left(file);
    if (left < 0) return GK_UNABLE_TO_SEEK;
    if (comment.length > left) return GK_UNEXPECTED_VALUE;
    const size_t n = static_cast<size_t>(comment.length);
    char* text = static_cast<char*>(gk_alloc(n + 1));
    if (!text) return GK_OUT_OF_MEMORY;
    rc = GK_IO_ReadByte(comment.length, text, &comment);
    if (rc == GK_SUCCESS) {
        text[n] = 0;
        callback(text);
    }
    gk_free(text);
    return rc;
}
